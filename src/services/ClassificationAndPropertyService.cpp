/*
 * Keeps the add-on's classification system, its two root items and a custom group of text
 * properties in the open project, and writes a texture's technical data onto a building material.
 * The constructor starts from fixed GUIDs; EnsureClassificationSystem then looks up or creates the
 * system and replaces them with the GUIDs it finds or gets. SetPropertiesOnAttribute tags the
 * attribute with the facade item, calls EnsureCustomProperties so the group and definitions exist,
 * and matches each datum to a definition by the id kept in the definition's description. The
 * instance holds GUIDs of one project, so ResetOnDocumentChange drops it when the document
 * changes.
 */
#include "services/ClassificationAndPropertyService.hpp"

#include "ACAPI/APIClassification.hpp"
#include "ACAPI/APIReport.hpp"

namespace korvelin::services {

namespace {

const GS::UniString kSystemName("korvelin");
const GS::UniString kSystemEdition("v1");
const GS::UniString kFacadeName("GevelStenen");
const GS::UniString kPaverName("StraatStenen");
const GS::UniString kGroupName("Korvelin");
// The firm's web address as the system's source. It is only shown to users browsing the
// system, so a fixed address of ours under the reserved example domain serves.
const GS::UniString kSystemSource("https://www.korvelin.example.com/");

// A text member of the metadata, empty when the package left it out.
GS::UniString TextOf(const pemtrix::json::SimpleProperty<GS::UniString>& member) { return member.HasValue() ? member.Get() : GS::UniString(); }

// The data that go into the building material itself, never into a property.
bool IsPhysicalDatum(const GS::UniString& id) { return id == "KODE11" || id == "KODE13"; }

// Leaves *itemGuid as it is when an item with that GUID already exists; otherwise creates the item
// in the system at its root, where EnsureClassificationSystem later looks for items by name, and
// stores the GUID the host gave it.
void EnsureItem(API_Guid* itemGuid, const API_Guid& system, const char* id, const GS::UniString& name)
{
    API_ClassificationItem existing;
    existing.guid = *itemGuid;
    if (ACAPI_Classification_GetClassificationItem(existing) == NoError) return;
    API_ClassificationItem item;
    item.id = id;
    item.name = name;
    item.description = name;
    ACAPI_Classification_CreateClassificationItem(item, system, APINULLGuid, APINULLGuid);
    *itemGuid = item.guid;
}

}  // namespace

std::shared_ptr<ClassificationService> ClassificationService::instance;
std::mutex ClassificationService::instanceLock;

// These GUIDs are only starting values: EnsureClassificationSystem replaces the system and item
// GUIDs with those of the project, and EnsureCustomProperties replaces the group GUID.
ClassificationService::ClassificationService()
    : classificationSystemGuid(APIGuidFromString("3ACDD378-6E8D-49E7-990B-C6E6FA0CC2E2")),
      facadeItemGuid(APIGuidFromString("DC7253AD-E5ED-4C45-9B56-6BBAAB5BFF8D")),
      paverItemGuid(APIGuidFromString("194B39FF-0ABD-480C-98A8-B649256458CE")),
      propertyGroupGuid(APIGuidFromString("C9848325-0CA9-450A-A570-68FF93253D2C"))
{
    EnsureClassificationSystem();
}

std::shared_ptr<ClassificationService> ClassificationService::getInstance()
{
    if (!instance) {
        std::lock_guard<std::mutex> guard(instanceLock);
        if (!instance) instance.reset(new ClassificationService());
    }
    return instance;
}

void ClassificationService::ResetOnDocumentChange() { instance.reset(); }

void ClassificationService::EnsureClassificationSystem()
{
    API_ClassificationSystem system;
    system.name = kSystemName;
    system.editionVersion = kSystemEdition;
    // The system is looked up by name and edition. When it exists, its root items are matched by
    // name only, so an item whose name differs keeps the GUID it had before, and a failed root
    // lookup leaves both item GUIDs unchanged.
    if (ACAPI_Classification_GetClassificationSystem(system) == NoError) {
        classificationSystemGuid = system.guid;
        GS::Array<API_ClassificationItem> roots;
        if (ACAPI_Classification_GetClassificationSystemRootItems(classificationSystemGuid, roots) != NoError) return;
        for (const API_ClassificationItem& item : roots) {
            if (item.name == kFacadeName) facadeItemGuid = item.guid;
            if (item.name == kPaverName) paverItemGuid = item.guid;
        }
        return;
    }

    // Reached only when no such system exists; each item is then created only when no item with
    // its current GUID is found.
    API_ClassificationSystem created;
    created.name = kSystemName;
    created.description = "Korvelin Extra Material Properties";
    created.source = kSystemSource;
    created.editionVersion = kSystemEdition;
    created.editionDate.year = 2023;
    created.editionDate.month = 1;
    created.editionDate.day = 23;
    ACAPI_Classification_CreateClassificationSystem(created);
    classificationSystemGuid = created.guid;
    EnsureItem(&facadeItemGuid, classificationSystemGuid, "gevelstenen", kFacadeName);
    EnsureItem(&paverItemGuid, classificationSystemGuid, "straatstenen", kPaverName);
}

void ClassificationService::SetPropertiesOnAttribute(const API_Attr_Head& attribute, const korvelin::models::MetaFile& metaFile)
{
    GS::Array<GS::Pair<API_Guid, API_Guid>> classifications;
    ACAPI_Attribute_GetClassificationItems(attribute, classifications);
    // The pair holds system and item GUID, so an attribute already tagged with the facade item is
    // not tagged a second time on a later scan.
    if (!classifications.Contains(GS::Pair<API_Guid, API_Guid>(classificationSystemGuid, facadeItemGuid)))
        ACAPI_Attribute_AddClassificationItem(attribute, facadeItemGuid);

    const auto& articles = metaFile.ArticleMix.Get();
    // Values are written only for a texture of exactly one article; a mix of two articles gets the
    // facade item but neither definitions nor values, since EnsureCustomProperties runs after this
    // check.
    if (articles.GetSize() != 1) return;

    EnsureCustomProperties(metaFile);

    GS::Array<API_PropertyDefinition> definitions;
    ACAPI_Property_GetPropertyDefinitions(propertyGroupGuid, definitions);
    for (const korvelin::models::TechnicalInfo& datum : articles[0].TechnicalInfo.Get()) {
        if (!datum.Id.HasValue()) continue;
        const GS::UniString id = datum.Id.Get();
        const API_PropertyDefinition* definition = nullptr;
        // A datum with no definition of that description, such as a physical one or one whose
        // definition could not be made, is skipped.
        for (const API_PropertyDefinition& d : definitions)
            if (d.description == id) { definition = &d; break; }
        if (definition == nullptr) continue;

        API_Property property;
        property.definition = *definition;
        property.isDefault = false;
        property.value.singleVariant.variant.type = API_PropertyStringValueType;
        // A datum without a value is written as empty text.
        property.value.singleVariant.variant.uniStringValue = TextOf(datum.Value);
        ACAPI_Attribute_SetProperty(attribute, property);
    }
}

void ClassificationService::EnsureCustomProperties(const korvelin::models::MetaFile& metaFile)
{
    GS::Array<API_PropertyGroup> groups;
    bool found = false;
    // The first group with this name is used; when the lookup fails or finds none, a new group is
    // created.
    if (ACAPI_Property_GetPropertyGroups(groups) == NoError)
        for (const API_PropertyGroup& group : groups)
            if (group.name == kGroupName) {
                propertyGroupGuid = group.guid;
                found = true;
                break;
            }
    if (!found) {
        API_PropertyGroup group;
        group.name = kGroupName;
        group.groupType = API_PropertyCustomGroupType;
        ACAPI_Property_CreatePropertyGroup(group);
        propertyGroupGuid = group.guid;
    }

    GS::Array<API_PropertyDefinition> definitions;
    // After a failed lookup every datum counts as new, so a definition is tried for each one.
    if (ACAPI_Property_GetPropertyDefinitions(propertyGroupGuid, definitions) != NoError) definitions.Clear();

    const auto& articles = metaFile.ArticleMix.Get();
    // Only the first article's data get definitions.
    if (articles.IsEmpty()) return;
    for (const korvelin::models::TechnicalInfo& datum : articles[0].TechnicalInfo.Get()) {
        if (!datum.Id.HasValue()) continue;
        const GS::UniString id = datum.Id.Get();
        if (IsPhysicalDatum(id)) continue;
        bool known = false;
        // For example, with a definition described "KODE20" already in the group, a datum "KODE20"
        // is skipped and a datum "KODE21" gets a new definition.
        for (const API_PropertyDefinition& d : definitions) known = known || d.description == id;
        if (known) continue;

        API_PropertyDefinition definition;
        // The host refuses a definition without a name, and the datum's value would be lost with
        // it: a datum without a label is named after its id.
        definition.name = TextOf(datum.Label).IsEmpty() ? id : TextOf(datum.Label);
        definition.description = id;
        definition.groupGuid = propertyGroupGuid;
        // The definition is offered to both items, so materials classified as paving can carry it
        // too.
        definition.availability.Push(facadeItemGuid);
        definition.availability.Push(paverItemGuid);
        definition.collectionType = API_PropertySingleCollectionType;
        definition.valueType = API_PropertyStringValueType;
        definition.defaultValue.basicValue.singleVariant.variant.type = API_PropertyStringValueType;
        definition.defaultValue.basicValue.singleVariant.variant.uniStringValue = GS::UniString();
        // The datum's value cannot be kept without its definition: the user is told which one.
        if (const GSErrCode err = ACAPI_Property_CreatePropertyDefinition(definition))
            ACAPI_WriteReport("The property \"%s\" (%s) could not be made (error %d): its value is not kept.", false,
                              definition.name.ToUtf8().c_str(), id.ToUtf8().c_str(), static_cast<int>(err));
    }
}

}  // namespace korvelin::services
