/*
 * Drives the classification, property and undo calls of the add-on API against the simulated host.
 * The fixture seeds one building material, one classification system holding one item, and one
 * property group holding one definition, keeping their ids and the material's header so the tests
 * and their lambdas can use them. Snapshot renders systems, items, groups, definitions, each
 * building material's classifications and values, and the recorded undo steps as one text; a test
 * takes it before and after a call to show that a refused or failed call left the project as it
 * was. Tests gather their calls as named lambdas and run each one under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "ACAPI/APIClassification.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "hostsim/Attributes.hpp"
#include "hostsim/Classification.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"

namespace {

using Pairs = std::vector<std::pair<GS::Guid, GS::Guid>>;

// A well-formed id the fixture never creates, used wherever a call must find nothing.
const API_Guid kUnknown("11111111-2222-4333-8444-555555555555");

// Zeroes the header and sets only type and index; this bare header is what the classification and
// property calls take to address an attribute.
API_Attr_Head Head(API_AttrTypeID type, API_AttributeIndex index)
{
    API_Attr_Head head;
    std::memset(&head, 0, sizeof head);
    head.typeID = type;
    head.index = index;
    return head;
}

// Builds a string value for one definition; a test can change the variant type afterwards to make
// the value disagree with its definition.
API_Property TextValue(const API_Guid& definition, const char* text)
{
    API_Property p;
    p.definition.guid = definition;
    p.value.singleVariant.variant.type = API_PropertyStringValueType;
    p.value.singleVariant.variant.uniStringValue = text;
    // Marked as not default so the test reading the stored value back can see the flag was kept.
    p.isDefault = false;
    return p;
}

// Everything of classification and properties in the project, as one text, so a test can see
// that a refused or failed call changed nothing.
std::string Snapshot()
{
    std::ostringstream out;
    // Systems and items are written with their ids, so a changed name, edition or id, or any added
    // item, alters the text.
    for (const auto& system : hostsim::ClassificationSystems()) {
        out << "system " << system.name << "/" << system.editionVersion << " " << system.guid.ToUniString().ToUtf8() << "\n";
        for (const auto& item : system.items) out << " item " << item.name << " " << item.guid.ToUniString().ToUtf8() << "\n";
    }
    for (const auto& group : hostsim::PropertyGroups()) out << "group " << group.name << "\n";
    for (const auto& d : hostsim::PropertyDefinitions()) out << "definition " << d.name << "\n";
    // Classifications and values are gathered only for building materials, the one attribute type
    // the fixture seeds.
    for (const auto& bm : hostsim::BuildingMaterials()) {
        for (const auto& [system, item] : hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, bm.index))
            out << bm.name << " classified " << item.ToUniString().ToUtf8() << "\n";
        for (const auto& v : hostsim::PropertiesOf(hostsim::kBuildingMaterialType, bm.index)) out << bm.name << " value " << v.text << "\n";
    }
    // Each step is written with its change count, so an extra change recorded inside an existing
    // step also alters the text.
    for (const auto& step : hostsim::UndoSteps()) out << "step " << step.name << " " << step.changes.size() << "\n";
    return out.str();
}

class ClassificationHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostsim::ResetProject();
        hostsim::BuildingMaterialAttribute m;
        m.name = "Brick";
        // AddBuildingMaterial returns the new index, which goes straight into the header the tests
        // pass to the API.
        brick = Head(API_BuildingMaterialID, hostsim::AddBuildingMaterial(m));
        system = hostsim::AddClassificationSystem("korvelin", "v1");
        facade = hostsim::AddClassificationItem(system, "GevelStenen", "gevelstenen");
        group = hostsim::AddPropertyGroup("Korvelin");
        // The definition is made in the seeded group, so listing that group's definitions finds
        // it.
        definition = hostsim::AddPropertyDefinition(group, "Colour", "KODE20");
    }
    void TearDown() override
    {
        // Resetting after the test also clears the main loop and the wrong-thread log, which the
        // thread check below fills.
        hostsim::ResetProject();
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
    }

    API_Attr_Head brick;
    GS::Guid system, facade, group, definition;
    hostsim::FaultScope faults;
};

TEST_F(ClassificationHostTest, EveryCallPassesAFaultPointThatChangesNothingAndTheMainThreadCheck)
{
    struct Case {
        const char* point;
        std::function<GSErrCode()> call;
    };
    // Lambdas capturing by reference read the fixture's ids; the undoable case wraps a
    // classification call so both the command and the call run inside it are checked.
    const std::vector<Case> cases = {
        {"ACAPI_Classification_GetClassificationSystem", [] { API_ClassificationSystem s; s.name = "korvelin"; s.editionVersion = "v1"; return ACAPI_Classification_GetClassificationSystem(s); }},
        {"ACAPI_Classification_GetClassificationSystemRootItems", [&] { GS::Array<API_ClassificationItem> items; return ACAPI_Classification_GetClassificationSystemRootItems(system, items); }},
        {"ACAPI_Classification_CreateClassificationSystem", [] { API_ClassificationSystem s; s.name = "other"; return ACAPI_Classification_CreateClassificationSystem(s); }},
        {"ACAPI_Classification_GetClassificationItem", [&] { API_ClassificationItem i; i.guid = facade; return ACAPI_Classification_GetClassificationItem(i); }},
        {"ACAPI_Classification_CreateClassificationItem", [&] { API_ClassificationItem i; i.name = "New"; return ACAPI_Classification_CreateClassificationItem(i, system, APINULLGuid, APINULLGuid); }},
        {"ACAPI_Attribute_GetClassificationItems", [&] { GS::Array<GS::Pair<API_Guid, API_Guid>> pairs; return ACAPI_Attribute_GetClassificationItems(brick, pairs); }},
        {"ACAPI_Attribute_AddClassificationItem", [&] { return ACAPI_Attribute_AddClassificationItem(brick, facade); }},
        {"ACAPI_Property_GetPropertyGroups", [] { GS::Array<API_PropertyGroup> groups; return ACAPI_Property_GetPropertyGroups(groups); }},
        {"ACAPI_Property_CreatePropertyGroup", [] { API_PropertyGroup g; g.name = "Other"; return ACAPI_Property_CreatePropertyGroup(g); }},
        {"ACAPI_Property_GetPropertyDefinitions", [&] { GS::Array<API_PropertyDefinition> defs; return ACAPI_Property_GetPropertyDefinitions(group, defs); }},
        {"ACAPI_Property_CreatePropertyDefinition", [&] { API_PropertyDefinition d; d.name = "Size"; d.groupGuid = group; return ACAPI_Property_CreatePropertyDefinition(d); }},
        {"ACAPI_Attribute_SetProperty", [&] { return ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Red")); }},
        {"ACAPI_CallUndoableCommand", [&] { return ACAPI_CallUndoableCommand("step", [&] { return ACAPI_Attribute_AddClassificationItem(brick, facade); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // Taken before arming the fault, so the comparison covers everything the failing call
        // might have touched.
        const std::string before = Snapshot();
        hostsim::FailCall(c.point, APIERR_MEMFULL);
        EXPECT_EQ(c.call(), APIERR_MEMFULL);
        EXPECT_EQ(Snapshot(), before) << "a failed call changes nothing";
        // The failed first call had no effect, so the repeat is the first real run; that is why a
        // creation with a fixed name such as other still succeeds here.
        EXPECT_EQ(c.call(), NoError) << "the fault fires once";
    }

    // Marks the test thread as main, so every call from the spawned thread counts as a
    // wrong-thread call.
    hostsim::SetMainThread();
    std::thread([&] {
        // Return values are ignored here; only the log of point names matters.
        for (const auto& c : cases) c.call();
    }).join();
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.point);
    expected.push_back("ACAPI_Attribute_AddClassificationItem");  // the undoable command's own call
    // One entry per case in case order, with the undoable command's inner call logged right after
    // the command itself.
    EXPECT_EQ(hostsim::WrongThreadCalls(), expected);
}

TEST_F(ClassificationHostTest, MisuseIsRefusedAndChangesNothing)
{
    // Copied into a local so the lambdas capture a named variable, as they do with the fixture's
    // ids.
    API_Guid missingSystem = kUnknown;
    struct Case {
        const char* what;
        GSErrCode expected;
        std::function<GSErrCode()> call;
    };
    // Where a case gives both an id and a name, as the unknown-id lookup does, the id decides:
    // that name and edition match the seeded system yet the call fails. Indices 0 and 2 name no
    // building material, as the fixture made just one, and no surface exists at all.
    const std::vector<Case> cases = {
        {"system of an unknown name", APIERR_BADID, [] { API_ClassificationSystem s; s.name = "korvelin"; s.editionVersion = "v2"; return ACAPI_Classification_GetClassificationSystem(s); }},
        {"system of an unknown id", APIERR_BADID, [] { API_ClassificationSystem s; s.guid = kUnknown; s.name = "korvelin"; s.editionVersion = "v1"; return ACAPI_Classification_GetClassificationSystem(s); }},
        {"system without a name", APIERR_BADNAME, [] { API_ClassificationSystem s; s.editionVersion = "v1"; return ACAPI_Classification_CreateClassificationSystem(s); }},
        {"second system of a name and edition", APIERR_NAMEALREADYUSED, [] { API_ClassificationSystem s; s.name = "korvelin"; s.editionVersion = "v1"; return ACAPI_Classification_CreateClassificationSystem(s); }},
        {"root items of an unknown system", APIERR_BADID, [&] { GS::Array<API_ClassificationItem> items; return ACAPI_Classification_GetClassificationSystemRootItems(missingSystem, items); }},
        {"item by the null id", APIERR_BADID, [] { API_ClassificationItem i; return ACAPI_Classification_GetClassificationItem(i); }},
        {"item in an unknown system", APIERR_BADID, [&] { API_ClassificationItem i; i.name = "X"; return ACAPI_Classification_CreateClassificationItem(i, missingSystem, APINULLGuid, APINULLGuid); }},
        {"item below an unknown parent", APIERR_BADID, [&] { API_ClassificationItem i; i.name = "X"; return ACAPI_Classification_CreateClassificationItem(i, system, kUnknown, APINULLGuid); }},
        {"item under an id in use", APIERR_NAMEALREADYUSED, [&] { API_ClassificationItem i; i.guid = facade; i.name = "X"; return ACAPI_Classification_CreateClassificationItem(i, system, APINULLGuid, APINULLGuid); }},
        {"classifications of a missing attribute", APIERR_BADINDEX, [] { GS::Array<GS::Pair<API_Guid, API_Guid>> p; return ACAPI_Attribute_GetClassificationItems(Head(API_BuildingMaterialID, 2), p); }},
        {"classifying a missing attribute", APIERR_BADINDEX, [&] { return ACAPI_Attribute_AddClassificationItem(Head(API_BuildingMaterialID, 0), facade); }},
        {"classifying with an unknown item", APIERR_BADID, [&] { return ACAPI_Attribute_AddClassificationItem(brick, kUnknown); }},
        {"group without a name", APIERR_BADNAME, [] { API_PropertyGroup g; return ACAPI_Property_CreatePropertyGroup(g); }},
        {"second group of a name", APIERR_NAMEALREADYUSED, [] { API_PropertyGroup g; g.name = "Korvelin"; return ACAPI_Property_CreatePropertyGroup(g); }},
        {"definitions of an unknown group", APIERR_BADID, [] { GS::Array<API_PropertyDefinition> d; return ACAPI_Property_GetPropertyDefinitions(kUnknown, d); }},
        {"definition in an unknown group", APIERR_BADID, [] { API_PropertyDefinition d; d.name = "X"; d.groupGuid = kUnknown; return ACAPI_Property_CreatePropertyDefinition(d); }},
        {"definition without a name", APIERR_BADNAME, [&] { API_PropertyDefinition d; d.groupGuid = group; return ACAPI_Property_CreatePropertyDefinition(d); }},
        {"value on a missing attribute", APIERR_BADINDEX, [&] { return ACAPI_Attribute_SetProperty(Head(API_MaterialID, 1), TextValue(definition, "x")); }},
        {"value of an unknown definition", APIERR_BADID, [&] { return ACAPI_Attribute_SetProperty(brick, TextValue(kUnknown, "x")); }},
        {"value of another type than its definition", APIERR_BADPARS, [&] {
             // Only the declared type changes from string to real, so the value is refused for its
             // type alone.
             API_Property p = TextValue(definition, "x");
             p.value.singleVariant.variant.type = API_PropertyRealValueType;
             return ACAPI_Attribute_SetProperty(brick, p);
         }},
        {"undoable step without a command", APIERR_BADPARS, [] { return ACAPI_CallUndoableCommand("empty", nullptr); }},
    };
    // Every case runs against the fixture's state, because refused calls change nothing and the
    // snapshot comparison asserts that after each one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Snapshot();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(ClassificationHostTest, SystemsAreFoundByNameAndEditionOrByIdAndCreationsFillIdsUnlessSwitchedOff)
{
    API_ClassificationSystem byName;
    byName.name = "korvelin";
    byName.editionVersion = "v1";
    ASSERT_EQ(ACAPI_Classification_GetClassificationSystem(byName), NoError);
    EXPECT_EQ(byName.guid, system);
    API_ClassificationSystem byId;
    byId.guid = system;
    // A wrong name beside a valid id: the id wins and the name is overwritten with the system's
    // own.
    byId.name = "ignored";
    ASSERT_EQ(ACAPI_Classification_GetClassificationSystem(byId), NoError);
    EXPECT_EQ(byId.name.ToUtf8(), "korvelin");
    API_ClassificationSystem upper;
    upper.name = "Korvelin";
    upper.editionVersion = "v1";
    EXPECT_EQ(ACAPI_Classification_GetClassificationSystem(upper), APIERR_BADID) << "names compare exactly";

    // Root items in creation order; an item before another, and one below a root item.
    const GS::Guid paver = hostsim::AddClassificationItem(system, "StraatStenen");
    API_ClassificationItem first;
    first.name = "First";
    // A null parent makes First a root item; facade in the last argument places it before facade.
    ASSERT_EQ(ACAPI_Classification_CreateClassificationItem(first, system, APINULLGuid, facade), NoError);
    API_ClassificationItem child;
    child.name = "Child";
    // paver as parent makes Child a sub-item, so it does not appear among the roots.
    ASSERT_EQ(ACAPI_Classification_CreateClassificationItem(child, system, paver, APINULLGuid), NoError);
    GS::Array<API_ClassificationItem> roots;
    ASSERT_EQ(ACAPI_Classification_GetClassificationSystemRootItems(system, roots), NoError);
    std::vector<std::string> names;
    for (const auto& item : roots) names.push_back(item.name.ToUtf8());
    EXPECT_EQ(names, (std::vector<std::string>{"First", "GevelStenen", "StraatStenen"}));
    API_ClassificationItem again;
    // child.guid was filled in by the create call above.
    again.guid = child.guid;
    ASSERT_EQ(ACAPI_Classification_GetClassificationItem(again), NoError);
    EXPECT_EQ(again.name.ToUtf8(), "Child");

    // With filling switched off the host still makes each thing under an id of its own but leaves
    // the caller's guid null.
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "ids filled" : "ids left");
        hostsim::SetCreationFillsIds(fill);
        API_ClassificationSystem s;
        // Names differ per pass so the second pass's system and group do not clash with the
        // first's; the item name may repeat, as both creations are expected to succeed.
        s.name = fill ? "a" : "b";
        API_ClassificationItem i;
        i.name = "I";
        API_PropertyGroup g;
        g.name = fill ? "A" : "B";
        ASSERT_EQ(ACAPI_Classification_CreateClassificationSystem(s), NoError);
        ASSERT_EQ(ACAPI_Classification_CreateClassificationItem(i, system, APINULLGuid, APINULLGuid), NoError);
        ASSERT_EQ(ACAPI_Property_CreatePropertyGroup(g), NoError);
        const auto systems = hostsim::ClassificationSystems();
        const auto groups = hostsim::PropertyGroups();
        EXPECT_EQ(s.guid, fill ? systems.back().guid : APINULLGuid);
        // systems[0] is the fixture's system, which received both items.
        EXPECT_EQ(i.guid, fill ? systems[0].items.back().guid : APINULLGuid);
        EXPECT_EQ(g.guid, fill ? groups.back().guid : APINULLGuid);
        EXPECT_FALSE(systems.back().guid.IsNull()) << "the host made it under an id of its own";
    }
    hostsim::ResetProject();
    API_ClassificationSystem fresh;
    fresh.name = "c";
    ASSERT_EQ(ACAPI_Classification_CreateClassificationSystem(fresh), NoError);
    // The reset restores id filling after the last pass switched it off, and the project holds
    // only this new system.
    EXPECT_FALSE(fresh.guid.IsNull()) << "ResetProject switches id filling back on";
    EXPECT_EQ(hostsim::ClassificationSystems().size(), 1u);
}

TEST_F(ClassificationHostTest, AnAttributeCarriesOneItemPerSystemAndOneValuePerDefinition)
{
    const GS::Guid paver = hostsim::AddClassificationItem(system, "StraatStenen");
    const GS::Guid other = hostsim::AddClassificationSystem("other", "1");
    const GS::Guid otherItem = hostsim::AddClassificationItem(other, "X");
    // paver belongs to the same system as facade, so it replaces facade, while otherItem belongs
    // to another system and stays beside it.
    ASSERT_EQ(ACAPI_Attribute_AddClassificationItem(brick, facade), NoError);
    ASSERT_EQ(ACAPI_Attribute_AddClassificationItem(brick, otherItem), NoError);
    ASSERT_EQ(ACAPI_Attribute_AddClassificationItem(brick, paver), NoError);
    GS::Array<GS::Pair<API_Guid, API_Guid>> pairs;
    // A leftover pair sits in the list before the call so the size check can show it was removed.
    pairs.Push(GS::Pair<API_Guid, API_Guid>(kUnknown, kUnknown));
    ASSERT_EQ(ACAPI_Attribute_GetClassificationItems(brick, pairs), NoError);
    ASSERT_EQ(pairs.GetSize(), 2u) << "the list is cleared first; an item replaces the one of its system";
    // Each pair is a system id followed by its item id, with the fixture's system first.
    EXPECT_TRUE(pairs[0] == (GS::Pair<API_Guid, API_Guid>(system, paver)));
    EXPECT_TRUE(pairs[1] == (GS::Pair<API_Guid, API_Guid>(other, otherItem)));

    ASSERT_EQ(ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Red")), NoError);
    // A second value for the same definition replaces the first rather than adding another.
    ASSERT_EQ(ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Blue")), NoError);
    const auto values = hostsim::PropertiesOf(hostsim::kBuildingMaterialType, brick.index);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, "Blue");
    EXPECT_FALSE(values[0].isDefault);
    EXPECT_EQ(values[0].variantType, API_PropertyStringValueType);

    // What an attribute carried goes with it: an attribute made in its hole starts bare.
    ASSERT_TRUE(hostsim::DeleteAttribute(hostsim::kBuildingMaterialType, brick.index));
    hostsim::BuildingMaterialAttribute m;
    m.name = "Other";
    // Hole reuse is back on after the fixture's reset, so the new material takes the deleted
    // index.
    ASSERT_EQ(hostsim::AddBuildingMaterial(m), brick.index);
    EXPECT_TRUE(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, brick.index).empty());
    EXPECT_TRUE(hostsim::PropertiesOf(hostsim::kBuildingMaterialType, brick.index).empty());
}

TEST_F(ClassificationHostTest, UndoableCommandsAreRecordedAsOneStepEachWithTheirChanges)
{
    ASSERT_EQ(ACAPI_Attribute_AddClassificationItem(brick, facade), NoError);
    // The message states the rule: only changes made inside an undoable command are recorded as
    // steps.
    EXPECT_TRUE(hostsim::UndoSteps().empty()) << "a change outside a command is no step";

    // The outer lambda returns whatever the inner command returns, so the inner command's error
    // becomes the outer result.
    const GSErrCode result = ACAPI_CallUndoableCommand("props", [&] {
        // Its result is ignored; only the nested command's result is passed back.
        ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Red"));
        // A command run inside another belongs to the outer step.
        return ACAPI_CallUndoableCommand("inner", [&] {
            API_PropertyGroup g;
            g.name = "More";
            ACAPI_Property_CreatePropertyGroup(g);
            // A failing result still keeps the step and its changes, as the expected step list
            // shows.
            return APIERR_GENERAL;
        });
    });
    EXPECT_EQ(result, APIERR_GENERAL);
    // The change before the throw is recorded, and the exception passes out of the call unchanged.
    EXPECT_THROW(ACAPI_CallUndoableCommand("throws", [&]() -> GSErrCode {
                     ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Blue"));
                     throw std::runtime_error("host exception");
                 }),
                 std::runtime_error);

    const auto steps = hostsim::UndoSteps();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "props");
    EXPECT_EQ(steps[0].result, APIERR_GENERAL);
    // Both changes, including the one made in the nested command, sit in the single outer step, in
    // the order they were made.
    EXPECT_EQ(steps[0].changes, (std::vector<std::string>{"set property \"Colour\" of attribute 16/1 to \"Red\"", "create property group \"More\""}));
    EXPECT_EQ(steps[1].name, "throws");
    EXPECT_EQ(steps[1].changes.size(), 1u) << "the step is recorded before the exception passes";

    // The step is closed after the exception: the next change is outside any step.
    ASSERT_EQ(ACAPI_Attribute_SetProperty(brick, TextValue(definition, "Green")), NoError);
    EXPECT_EQ(hostsim::UndoSteps().size(), 2u);
    EXPECT_EQ(hostsim::UndoSteps()[1].changes.size(), 1u);

    // The reset clears undo steps together with systems, groups and definitions.
    hostsim::ResetProject();
    EXPECT_TRUE(hostsim::UndoSteps().empty());
    EXPECT_TRUE(hostsim::ClassificationSystems().empty());
    EXPECT_TRUE(hostsim::PropertyGroups().empty());
    EXPECT_TRUE(hostsim::PropertyDefinitions().empty());
}

}  // namespace
