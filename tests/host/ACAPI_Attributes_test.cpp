/*
 * Drives the attribute calls of the add-on API against a simulated host. Each test seeds the
 * project through hostsim helpers, then reads, creates or annotates attributes through the ACAPI
 * functions, and checks both the returned error codes and the host's stored state. The fixture
 * resets the project before and after each test, and afterwards also resets the main loop and the
 * wrong-thread log, so seeded attributes, the hole-reuse switch and recorded calls never reach the
 * next test. Head builds a zeroed record addressed by type and index, Count wraps the count query,
 * and a hostsim::FaultScope member lives for the duration of each test.
 */
#include "ACAPI/APIAttributes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"

namespace {

namespace fs = std::filesystem;

// Builds a building material that carries only a name, with every other field left at its default,
// for seeding the host directly instead of going through Create.
hostsim::BuildingMaterialAttribute Material(const std::string& name)
{
    hostsim::BuildingMaterialAttribute m;
    m.name = name;
    return m;
}

class AttributesTest : public ::testing::Test {
protected:
    void SetUp() override { hostsim::ResetProject(); }
    // Resetting again on teardown is what keeps settings a test changes, such as hole reuse, and
    // the recorded thread violations from leaking into later tests.
    void TearDown() override
    {
        hostsim::ResetProject();
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
    }

    // The whole record is zeroed first so every name buffer, pointer and counter the host may read
    // starts at zero or null, and only type and index address the attribute; index 0 is used below
    // for records about to be created.
    static API_Attribute Head(API_AttrTypeID type, API_AttributeIndex index)
    {
        API_Attribute a;
        std::memset(&a, 0, sizeof a);
        a.header.typeID = type;
        a.header.index = index;
        return a;
    }

    // Starts at -1 so a call that fails without writing leaves a value no real count matches;
    // EXPECT_EQ records the failure but still returns n, so the caller sees -1 rather than the
    // test stopping.
    static API_AttributeIndex Count(API_AttrTypeID type)
    {
        API_AttributeIndex n = -1;
        EXPECT_EQ(ACAPI_Attribute_GetNum(type, &n), NoError);
        return n;
    }

    hostsim::FaultScope faults;
};

// Checks that the name arrives both in the fixed header buffer and in the optional UniString, and
// that the texture path is written into the caller's own IO::Location.
TEST_F(AttributesTest, SurfacesGiveNameAndTextureLocation)
{
    hostsim::AddSurface("Plain");
    hostsim::AddSurface("Brick \xC3\xA9", fs::path("/lib/korvelin/rawimages/0A1B_diffuse.jpg"));
    ASSERT_EQ(Count(API_MaterialID), 2);

    struct Case {
        API_AttributeIndex index;
        const char* name;
        const char* location;
    } cases[] = {{1, "Plain", ""}, {2, "Brick \xC3\xA9", "/lib/korvelin/rawimages/0A1B_diffuse.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        API_Attribute a = Head(API_MaterialID, c.index);
        // Prefilled with a stale path so that the surface without a texture proves the host writes
        // empty text rather than leaving the old value.
        IO::Location loc("/stale");
        GS::UniString name;
        a.material.texture.fileLoc = &loc;
        a.header.uniStringNamePtr = &name;
        ASSERT_EQ(ACAPI_Attribute_Get(&a), NoError);
        EXPECT_STREQ(a.header.name, c.name);
        EXPECT_EQ(name.ToUtf8(), c.name);
        EXPECT_EQ(loc.ToDisplayText().ToUtf8(), c.location) << "no texture empties the caller's location";
        // The host writes through the pointer; the pointer itself must still point at the caller's
        // object.
        EXPECT_EQ(a.material.texture.fileLoc, &loc);
    }
    // Index 3 is one past the two seeded surfaces.
    API_Attribute none = Head(API_MaterialID, 3);
    EXPECT_EQ(ACAPI_Attribute_Get(&none), APIERR_BADINDEX);
}

TEST_F(AttributesTest, LongNamesAreCutAtACharacterBoundaryButGivenWholeAsText)
{
    // The plain prefix leaves room for just one more byte before the terminator, so the first
    // two-byte character cannot fit whole and must be dropped together with everything after it.
    std::string name(API_AttrNameLen - 2, 'a');
    name += "\xC3\xA9\xC3\xA9";  // the first two-byte character straddles the end of the field
    hostsim::AddSurface(name);
    API_Attribute a = Head(API_MaterialID, 1);
    GS::UniString whole;
    a.header.uniStringNamePtr = &whole;
    ASSERT_EQ(ACAPI_Attribute_Get(&a), NoError);
    EXPECT_EQ(std::string(a.header.name), std::string(API_AttrNameLen - 2, 'a'));
    // The UniString is not bound by the buffer size, so it keeps all four trailing bytes.
    EXPECT_EQ(whole.ToUtf8(), name);
}

TEST_F(AttributesTest, BuildingMaterialsAreCreatedAndReadBackWithEveryField)
{
    hostsim::AddFill("Solid");
    hostsim::AddSurface("Brick");

    // Index 0 on a record to be created; on success the host writes the new index back into the
    // header.
    API_Attribute bm = Head(API_BuildingMaterialID, 0);
    GS::UniString name("Brick"), maker("korvelin");
    // The name comes through the UniString here while header.name stays zeroed.
    bm.header.uniStringNamePtr = &name;
    bm.buildingMaterial.manufacturer = &maker;
    // Fill 1 and surface 1 are the ones seeded at the top of the test.
    bm.buildingMaterial.cutFill = 1;
    bm.buildingMaterial.cutSurface = 1;
    bm.buildingMaterial.thermalConductivity = 0.75;
    bm.buildingMaterial.density = 1800;
    ASSERT_EQ(ACAPI_Attribute_Create(&bm, nullptr), NoError);
    EXPECT_EQ(bm.header.index, 1);

    const auto stored = hostsim::FindBuildingMaterial("Brick");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->manufacturer, "korvelin");
    EXPECT_EQ(stored->id, "");
    EXPECT_EQ(stored->cutFill, 1);
    EXPECT_EQ(stored->cutSurface, 1);
    EXPECT_DOUBLE_EQ(stored->thermalConductivity, 0.75);
    EXPECT_DOUBLE_EQ(stored->density, 1800);

    API_Attribute back = Head(API_BuildingMaterialID, 1);
    // readId is prefilled so an empty result shows the host cleared it instead of skipping it.
    GS::UniString readMaker, readId("stale");
    back.buildingMaterial.manufacturer = &readMaker;
    back.buildingMaterial.id = &readId;
    ASSERT_EQ(ACAPI_Attribute_Get(&back), NoError);
    EXPECT_STREQ(back.header.name, "Brick");
    EXPECT_EQ(readMaker.ToUtf8(), "korvelin");
    EXPECT_TRUE(readId.IsEmpty());
    EXPECT_DOUBLE_EQ(back.buildingMaterial.density, 1800);

    // A second one of that name is refused and the record keeps its index field.
    API_Attribute twin = Head(API_BuildingMaterialID, 0);
    // This create gives its name through header.name alone, with no UniString.
    std::strcpy(twin.header.name, "Brick");
    EXPECT_EQ(ACAPI_Attribute_Create(&twin, nullptr), APIERR_NAMEALREADYUSED);
    EXPECT_EQ(twin.header.index, 0);
    // Neither header.name nor a UniString is set, so the name is empty.
    API_Attribute unnamed = Head(API_BuildingMaterialID, 0);
    EXPECT_EQ(ACAPI_Attribute_Create(&unnamed, nullptr), APIERR_BADNAME);
    API_Attribute surface = Head(API_MaterialID, 0);
    std::strcpy(surface.header.name, "New");
    EXPECT_EQ(ACAPI_Attribute_Create(&surface, nullptr), APIERR_NOTSUPPORTED) << "surfaces come from master scripts";
    // Only the first creation counted; the three refused ones added nothing.
    EXPECT_EQ(Count(API_BuildingMaterialID), 1);
}

TEST_F(AttributesTest, CompositeSkinsComeAsABlockThatIsDisposed)
{
    const int brick = hostsim::AddBuildingMaterial(Material("Brick"));
    const int air = hostsim::AddBuildingMaterial(Material("Air"));
    // Brick appears twice so the test can see that skins keep their order and are not merged by
    // material.
    hostsim::AddComposite("Cavity", {{brick, 0.1}, {air, 0.05}, {brick, 0.1}});

    API_Attribute c = Head(API_CompWallID, 1);
    ASSERT_EQ(ACAPI_Attribute_Get(&c), NoError);
    EXPECT_EQ(c.compWall.nComps, 3);
    // Zero-initialised so every handle the host does not fill stays null.
    API_AttributeDefExt defs{};
    ASSERT_EQ(ACAPI_Attribute_GetDefExt(API_CompWallID, 1, &defs), NoError);
    ASSERT_NE(defs.cwall_compItems, nullptr);
    EXPECT_EQ((*defs.cwall_compItems)[0].buildingMaterial, brick);
    EXPECT_EQ((*defs.cwall_compItems)[1].buildingMaterial, air);
    EXPECT_EQ((*defs.cwall_compItems)[2].buildingMaterial, brick);
    EXPECT_DOUBLE_EQ((*defs.cwall_compItems)[1].fillThick, 0.05);

    // The block goes back into a new composite as it came.
    API_Attribute copy = Head(API_CompWallID, 0);
    std::strcpy(copy.header.name, "Copy");
    // Matches the three skins in the block handed to Create alongside it.
    copy.compWall.nComps = 3;
    ASSERT_EQ(ACAPI_Attribute_Create(&copy, &defs), NoError);
    // The block is still owned by defs after Create; disposing frees it and resets the handle
    // field to null.
    ASSERT_EQ(ACAPI_DisposeAttrDefsHdlsExt(&defs), NoError);
    EXPECT_EQ(defs.cwall_compItems, nullptr);
    // Position 1 holds the copy, after the seeded composite.
    EXPECT_EQ(hostsim::Composites().at(1).skins.size(), 3u);
    EXPECT_EQ(hostsim::Composites().at(1).skins[2].buildingMaterial, brick);

    API_Attribute tooMany = Head(API_CompWallID, 0);
    std::strcpy(tooMany.header.name, "Broken");
    // A non-zero skin count paired with no defs block is refused.
    tooMany.compWall.nComps = 2;
    EXPECT_EQ(ACAPI_Attribute_Create(&tooMany, nullptr), APIERR_BADPARS) << "skins promised but none given";
}

TEST_F(AttributesTest, UserDataIsCopiedInAndOut)
{
    hostsim::AddSurface("S");
    API_Attribute a = Head(API_MaterialID, 1);

    API_UserData none{};
    EXPECT_EQ(ACAPI_Attribute_GetUserData(&a.header, &none), APIERR_NOUSERDATA);

    API_UserData in{};
    in.dataVersion = 1;
    in.platformSign = 0x5757;
    // Three bytes with a NUL in the middle show the copy is byte-wise, not string-wise.
    in.dataHdl = BMAllocateHandle(3, 0, 0);
    std::memcpy(*in.dataHdl, "A\0B", 3);
    ASSERT_EQ(ACAPI_Attribute_SetUserData(&a.header, &in), NoError);
    // Freeing the caller's block right after Set shows the host kept a copy of its own.
    BMKillHandle(&in.dataHdl);

    API_UserData out{};
    ASSERT_EQ(ACAPI_Attribute_GetUserData(&a.header, &out), NoError);
    EXPECT_EQ(out.dataVersion, 1);
    EXPECT_EQ(out.platformSign, 0x5757);
    // The host hands back a fresh block, which the test then frees.
    ASSERT_EQ(BMGetHandleSize(out.dataHdl), 3);
    EXPECT_EQ(std::string(*out.dataHdl, 3), std::string("A\0B", 3));
    BMKillHandle(&out.dataHdl);

    // A null block is empty data, which is still data.
    API_UserData empty{};
    // empty.dataHdl is null.
    ASSERT_EQ(ACAPI_Attribute_SetUserData(&a.header, &empty), NoError);
    ASSERT_EQ(ACAPI_Attribute_GetUserData(&a.header, &out), NoError);
    EXPECT_EQ(BMGetHandleSize(out.dataHdl), 0);
    BMKillHandle(&out.dataHdl);

    // No building material was seeded, so index 1 of that type does not exist.
    API_Attribute missing = Head(API_BuildingMaterialID, 1);
    EXPECT_EQ(ACAPI_Attribute_SetUserData(&missing.header, &in), APIERR_BADINDEX);
    EXPECT_EQ(ACAPI_Attribute_GetUserData(&missing.header, &out), APIERR_BADINDEX);
}

TEST_F(AttributesTest, DeletingLeavesAHoleThatTheNextAttributeTakesUnlessSwitchedOff)
{
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "holes reused" : "always appended");
        // Each pass starts from an empty project so the first pass's D cannot shift the second
        // pass's indices.
        hostsim::ResetProject();
        hostsim::SetAttributeHoleReuse(reuse);
        hostsim::AddSurface("A");
        hostsim::AddSurface("B");
        hostsim::AddSurface("C");
        // User data set on B lets the check below show that D, when it takes B's index, does not
        // receive B's data.
        hostsim::SetUserDataOf(hostsim::kSurfaceType, 2, hostsim::AttributeUserData{1, 0x5757, "B"});
        ASSERT_TRUE(hostsim::DeleteAttribute(hostsim::kSurfaceType, 2));
        // A hole in the middle still counts, so the count stays at the highest index.
        EXPECT_EQ(Count(API_MaterialID), 3);
        API_Attribute hole = Head(API_MaterialID, 2);
        EXPECT_EQ(ACAPI_Attribute_Get(&hole), APIERR_DELETED);

        const int d = hostsim::AddSurface("D");
        // With reuse D fills hole 2 and the count stays 3; without it D goes to 4 and the count
        // grows.
        EXPECT_EQ(d, reuse ? 2 : 4);
        EXPECT_EQ(Count(API_MaterialID), reuse ? 3 : 4);
        EXPECT_FALSE(hostsim::UserDataOf(hostsim::kSurfaceType, d)) << "a new attribute never inherits user data";
    }
    // Holes at the end lower the count.
    hostsim::ResetProject();
    hostsim::AddFill("F1");
    hostsim::AddFill("F2");
    // Deleting F2, the last one, leaves a count of 1.
    hostsim::DeleteAttribute(hostsim::kFillType, 2);
    EXPECT_EQ(Count(API_FilltypeID), 1);
}

TEST_F(AttributesTest, ResetProjectDropsEveryAttribute)
{
    hostsim::AddFill("F");
    hostsim::AddSurface("S");
    hostsim::AddBuildingMaterial(Material("B"));
    hostsim::AddComposite("C", {{1, 0.2}});
    // Switched off just before the reset so the hole reuse below proves the reset restored the
    // default.
    hostsim::SetAttributeHoleReuse(false);
    hostsim::ResetProject();
    for (API_AttrTypeID t : {API_FilltypeID, API_CompWallID, API_MaterialID, API_BuildingMaterialID}) EXPECT_EQ(Count(t), 0);
    hostsim::AddSurface("A");
    hostsim::AddSurface("B");
    hostsim::DeleteAttribute(hostsim::kSurfaceType, 1);
    EXPECT_EQ(hostsim::AddSurface("C"), 1) << "hole reuse is back to its default";
    // B is still alive after C took hole 1, so a second surface named B is refused by throwing.
    EXPECT_THROW(hostsim::AddSurface("B"), std::invalid_argument);
}

TEST_F(AttributesTest, EveryCallPassesAFaultPointAndTheMainThreadCheck)
{
    hostsim::AddSurface("S");
    // A composite with no skins gives the GetDefExt case an index to read.
    hostsim::AddComposite("C", {});
    struct Case {
        const char* point;
        std::function<GSErrCode()> call;
    };
    const std::vector<Case> cases = {
        {"ACAPI_Attribute_GetNum", [] { API_AttributeIndex n; return ACAPI_Attribute_GetNum(API_MaterialID, &n); }},
        {"ACAPI_Attribute_Get", [] { API_Attribute a = Head(API_MaterialID, 1); return ACAPI_Attribute_Get(&a); }},
        {"ACAPI_Attribute_Create", [] { API_Attribute a = Head(API_FilltypeID, 0); std::strcpy(a.header.name, "F"); return ACAPI_Attribute_Create(&a, nullptr); }},
        {"ACAPI_Attribute_GetDefExt", [] {
             API_AttributeDefExt d{};
             GSErrCode e = ACAPI_Attribute_GetDefExt(API_CompWallID, 1, &d);
             // The block comes back as a typed handle and is freed as a plain GSHandle so the case
             // leaves nothing allocated.
             GSHandle h = reinterpret_cast<GSHandle>(d.cwall_compItems);
             BMKillHandle(&h);
             return e;
         }},
        {"ACAPI_DisposeAttrDefsHdlsExt", [] { API_AttributeDefExt d{}; return ACAPI_DisposeAttrDefsHdlsExt(&d); }},
        {"ACAPI_Attribute_GetUserData", [] { API_Attribute a = Head(API_MaterialID, 1); API_UserData u{}; GSErrCode e = ACAPI_Attribute_GetUserData(&a.header, &u); BMKillHandle(&u.dataHdl); return e; }},
        {"ACAPI_Attribute_SetUserData", [] { API_Attribute a = Head(API_MaterialID, 1); API_UserData u{}; return ACAPI_Attribute_SetUserData(&a.header, &u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // The injected error answers only the next call through this point; the repeat goes
        // through normally.
        hostsim::FailCall(c.point, APIERR_MEMFULL);
        EXPECT_EQ(c.call(), APIERR_MEMFULL);
        EXPECT_NE(c.call(), APIERR_MEMFULL) << "the fault fires once";
    }
    // The Create case ran twice with the first run failing; F at index 1 shows the failed run made
    // nothing first.
    EXPECT_EQ(hostsim::FindFill("F")->index, 1) << "a failed call changes nothing";

    // Marks the test thread as main, so every call from the spawned thread counts as a
    // wrong-thread call.
    hostsim::SetMainThread();
    std::thread([&] {
        for (const auto& c : cases) c.call();
    }).join();
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.point);
    // Each call must be logged once by point name, in the order made.
    EXPECT_EQ(hostsim::WrongThreadCalls(), expected);
}

}  // namespace
