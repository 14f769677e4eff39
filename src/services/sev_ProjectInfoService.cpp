/*
 * Builds the project-data report and sends it when the project holds the user's consent.
 * GetCurrentProjectId names the file, and GetProjectData gathers story, zone and note data, then
 * the wall area per texture. PostProjectData sends the report and returns the id that becomes the
 * kept projectId. Texture ids come from the user data of building materials, as written by the
 * building-material scan, and composites reach them through their skins. Consent lives in the
 * add-on's module data as a four-byte integer, and the singleton instance carries projectId
 * between calls.
 */
#include "services/sev_ProjectInfoService.hpp"

#include <cstring>
#include <exception>

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APIEnvironment.hpp"
#include "ACAPI/APIModulData.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "config/Srv_ConfigurationService.hpp"
#include "json/Converter.hpp"
#include "library/HandleGuard.hpp"
#include "net/jsonSslSingleObjectWebRequest.hpp"
#include "services/ServiceEndpoint.hpp"

namespace korvelin::services {

std::shared_ptr<ProjectInfoService> ProjectInfoService::instance;
std::mutex ProjectInfoService::instanceLock;

namespace {

using korvelin::models::ProjectData;
using korvelin::models::ProjectResponse;
using korvelin::models::TextureData;

using pemtrix::libraryTools::HandleGuard;

// Written with every consent record; GetConsentStatus checks only the data size and value, not
// version or sign.
constexpr Int32 kConsentVersion = 1;
constexpr UInt16 kConsentPlatformSign = 0x6D6D;
// The start value of the minimum search, and the result when no story numbered 1 to 98 exists.
constexpr Int16 kNoReferenceStory = 99;

// An 8-bit text of the host that may fill its field without a terminator.
template <std::size_t N>
GS::UniString NoteText(const char (&field)[N])
{
    // strnlen stops at N, so a full field such as char[4] "ABCD" gives all four characters.
    return GS::UniString(field, ::strnlen(field, N), CC_Default);
}

// Takes ownership: the location is deleted after reading, so the caller must not use the pointer
// afterwards.
GS::UniString DisplayTextOf(IO::Location* location)
{
    GS::UniString text = location->ToDisplayText();
    delete location;
    return text;
}

// The smallest story number from 1 to 98, or 99 when there is none; no value when the
// stories cannot be read.
GS::Optional<Int16> ReferenceStory()
{
    API_StoryInfo info{};
    if (ACAPI_Environment(APIEnv_GetStorySettingsID, &info) != NoError) return GS::NoValue;
    HandleGuard guard{reinterpret_cast<GSHandle>(info.data)};
    // The block, not the numbers, says how many records there are.
    const GSSize blockCount = static_cast<GSSize>(BMGetHandleSize(guard.handle) / static_cast<GSSize>(sizeof(API_StoryType)));
    // Example: stories -1 to 3 give 5 records, but if the block holds only 4, only 4 are read.
    const GSSize count = std::min<GSSize>(blockCount, static_cast<GSSize>(info.lastStory) - info.firstStory + 1);
    Int16 reference = kNoReferenceStory;
    // Example: stories -1, 0, 1, 2 give 1; only -1 and 0 give 99.
    for (GSSize i = count - 1; i >= 0; --i) {
        const Int16 number = (*info.data)[i].index;
        if (number > 0 && number < reference) reference = number;
    }
    return reference;
}

// The area and volume totals of the zones on the story; no value when the zones cannot be listed.
GS::Optional<GS::Pair<double, double>> ZoneTotals(Int16 story)
{
    GS::Array<API_Guid> zones;
    // Every zone of the project is listed, then filtered by story below.
    if (ACAPI_Element_GetElemList(API_ZoneID, &zones) != NoError) return GS::NoValue;
    double area = 0;
    double volume = 0;
    for (const auto& guid : zones) {
        API_Elem_Head head{};
        head.guid = guid;
        // Zones whose header, element or quantities cannot be read are skipped silently; the
        // totals cover the rest.
        if (ACAPI_Element_GetHeader(&head) != NoError || head.floorInd != story) continue;
        API_Element element{};
        element.header.guid = guid;
        if (ACAPI_Element_Get(&element) != NoError) continue;
        element = API_Element{};
        element.header = head;
        if (ACAPI_Element_Get(&element) != NoError) continue;

        API_QuantitiesMask mask;
        ACAPI_ELEMENT_QUANTITY_MASK_CLEAR(mask);
        ACAPI_ELEMENT_QUANTITY_MASK_SET(mask, zone, area);
        ACAPI_ELEMENT_QUANTITY_MASK_SET(mask, zone, volume);
        API_ElementQuantity quantity{};
        API_Quantities quantities{&quantity};
        const API_QuantityPar params{};
        if (ACAPI_Element_GetQuantities(element.header.guid, &params, &quantities, &mask) != NoError) continue;
        area += quantity.zone.area;
        volume += quantity.zone.volume;
    }
    // A story without zones still gives a value, (0, 0).
    return GS::Pair<double, double>(area, volume);
}

// Building-material index to the texture id its user data carries.
bool TexturedBuildingMaterials(GS::HashTable<int, API_Guid>* textured)
{
    API_AttributeIndex count = 0;
    if (ACAPI_Attribute_GetNum(API_BuildingMaterialID, &count) != NoError) return false;
    for (API_AttributeIndex index = 1; index <= count; ++index) {
        API_Attr_Head head{};
        head.typeID = API_BuildingMaterialID;
        head.index = index;
        API_UserData data{};
        if (ACAPI_Attribute_GetUserData(&head, &data) != NoError) continue;
        HandleGuard guard{data.dataHdl};
        const GSSize size = BMGetHandleSize(data.dataHdl);
        // Empty user data names no texture.
        if (size < 1) continue;
        // The bytes are read as UTF-8 text and parsed as a GUID.
        const API_Guid id(GS::UniString(*data.dataHdl, static_cast<std::size_t>(size), CC_UTF8));
        // Text that is no GUID names no texture; reporting it would send an undefined id.
        if (!id.IsNull()) textured->Put(index, id);
    }
    return true;
}

// Composite index to the building-material indices of its textured skins, repeats kept.
bool TexturedComposites(const GS::HashTable<int, API_Guid>& textured, GS::HashTable<int, GS::Array<int>>* composites)
{
    API_AttributeIndex count = 0;
    if (ACAPI_Attribute_GetNum(API_CompWallID, &count) != NoError) return false;
    for (API_AttributeIndex index = 1; index <= count; ++index) {
        API_Attribute attr{};
        attr.header.typeID = API_CompWallID;
        attr.header.index = index;
        if (ACAPI_Attribute_Get(&attr) != NoError) continue;
        API_AttributeDefExt defs{};
        if (ACAPI_Attribute_GetDefExt(API_CompWallID, index, &defs) != NoError) continue;
        GS::Array<int> skins;
        if (defs.cwall_compItems != nullptr) {
            const GSSize inBlock = BMGetHandleSize(reinterpret_cast<GSHandle>(defs.cwall_compItems)) /
                                   static_cast<GSSize>(sizeof(API_CWallComponent));
            // The count is capped by both the component number and the handle size. Example:
            // nComps 5 with a block of 3 reads 3.
            const GSSize n = std::min<GSSize>(inBlock, attr.compWall.nComps);
            for (GSSize i = 0; i < n; ++i) {
                const int material = (*defs.cwall_compItems)[i].buildingMaterial;
                // Only skins whose building material carries a texture id are kept; a material
                // used twice is pushed twice.
                if (textured.ContainsKey(material)) skins.Push(material);
            }
        }
        // Released for every composite, whether or not it had textured skins.
        ACAPI_DisposeAttrDefsHdlsExt(&defs);
        if (!skins.IsEmpty()) composites->Put(index, skins);
    }
    return true;
}

// Adds to the texture's running total, starting it at the first surface.
void AddArea(GS::HashTable<API_Guid, double>* areas, const API_Guid& texture, double surface)
{
    if (areas->ContainsKey(texture)) areas->Get(texture) += surface;
    else areas->Put(texture, surface);
}

}  // namespace

std::shared_ptr<ProjectInfoService> ProjectInfoService::GetInstance()
{
    if (!instance) {
        std::lock_guard<std::mutex> guard(instanceLock);
        // Checked again under the lock, so that only one instance is made.
        if (!instance) instance = std::make_shared<ProjectInfoService>();
    }
    return instance;
}

void ProjectInfoService::SetConsentStatus(bool consent)
{
    API_ModulData record{};
    // The record's data is one Int32: 1 for consent, 0 for refusal.
    record.dataHdl = BMAllocateHandle(sizeof(Int32), 0, 0);
    if (record.dataHdl == nullptr) return;
    const Int32 value = consent ? 1 : 0;
    std::memcpy(*record.dataHdl, &value, sizeof value);
    record.dataVersion = kConsentVersion;
    record.platformSign = kConsentPlatformSign;
    // Not examined: the next GetConsentStatus reads whatever the project holds.
    ACAPI_ModulData_Store(&record, GS::UniString());
    // The store call has finished with the block here, so it is freed.
    BMKillHandle(&record.dataHdl);
}

bool ProjectInfoService::GetConsentStatus()
{
    API_ModulData record{};
    // No record at all reads as no consent.
    if (ACAPI_ModulData_Get(&record, GS::UniString()) != NoError) return false;
    HandleGuard guard{record.dataHdl};
    if (record.dataHdl == nullptr || BMGetHandleSize(record.dataHdl) < static_cast<GSSize>(sizeof(Int32))) return false;
    Int32 value = 0;
    std::memcpy(&value, *record.dataHdl, sizeof value);
    return value == 1;
}

GS::Optional<API_Guid> ProjectInfoService::GetCurrentProjectId(const GS::UniString& trigger)
{
    // "Untitled" is kept only when the project info cannot be read. The team location is read
    // first and the local location overrides it, and with neither the name is empty.
    GS::UniString fileName("Untitled");
    API_ProjectInfo info{};
    if (ACAPI_Environment(APIEnv_ProjectID, &info) == NoError) {
        fileName = GS::UniString();
        if (info.location_team != nullptr) fileName = DisplayTextOf(info.location_team);
        if (info.location != nullptr) fileName = DisplayTextOf(info.location);
    }
    auto report = GetProjectData(fileName, trigger);
    if (report.HasValue()) {
        const auto id = PostProjectData(report.Get());
        // Only a successful report replaces the kept id; every failure returns the earlier one.
        if (id.HasValue()) projectId = id;
    }
    return projectId;
}

GS::Optional<ProjectData> ProjectInfoService::GetProjectData(const GS::UniString& fileName, const GS::UniString& trigger)
{
    const auto story = ReferenceStory();
    // Without stories or zones no report is made and nothing is sent.
    if (!story.HasValue()) return GS::NoValue;
    const auto totals = ZoneTotals(story.Get());
    if (!totals.HasValue()) return GS::NoValue;

    ProjectData data;
    API_ProjectNoteInfo notes{};
    if (ACAPI_Environment(APIEnv_GetProjectNotesID, &notes) == NoError) {
        data.ProjectName.Set(NoteText(notes.projectName));
        data.Address.Set(NoteText(notes.country) + "|" + NoteText(notes.city) + "|" + NoteText(notes.street));
        data.TotalArea.Set(totals->first);
        data.TotalVolume.Set(totals->second);
        data.Trigger.Set(trigger);
        data.FileName.Set(fileName);
    }
    // An unset or empty project name is sent as "not set".
    if (!data.ProjectName.HasValue() || data.ProjectName.Get().IsEmpty()) data.ProjectName.Set("not set");
    data.PluginVersion.Set(pemtrix::services::ConfigurationService::get_Instance()->get_PluginVersion());

    GS::HashTable<int, API_Guid> textured;
    // From here a failure returns the report without textures instead of no report.
    if (!TexturedBuildingMaterials(&textured)) return data;
    GS::HashTable<int, GS::Array<int>> composites;
    if (!TexturedComposites(textured, &composites)) return data;
    GS::Array<API_Guid> walls;
    if (ACAPI_Element_GetElemList(API_WallID, &walls) != NoError) return data;

    GS::HashTable<API_Guid, double> areas;
    for (const auto& guid : walls) {
        API_Element wall{};
        wall.header.guid = guid;
        if (ACAPI_Element_Get(&wall) != NoError) continue;
        // A wall whose building material carries a texture id adds its surface to that texture.
        if (textured.ContainsKey(wall.wall.buildingMaterial))
            AddArea(&areas, textured.Get(wall.wall.buildingMaterial), GetWallSurface(wall));
        if (composites.ContainsKey(wall.wall.composite)) {
            const double surface = GetWallSurface(wall);
            // A composite wall adds its surface once per textured skin. Example: skins A, B, A
            // with A on texture T1, B on T2 and a surface of 10 give T1 20 and T2 10.
            for (int material : composites.Get(wall.wall.composite)) AddArea(&areas, textured.Get(material), surface);
        }
    }
    GS::Array<TextureData> textures;
    // One record per texture id, with its summed area.
    for (const auto& entry : areas) {
        TextureData texture;
        texture.TextureId.Set(entry.key);
        texture.Area.Set(entry.value);
        textures.Push(texture);
    }
    data.Textures.Set(textures);
    return data;
}

GS::Optional<API_Guid> ProjectInfoService::PostProjectData(ProjectData& data)
{
    // Consent is checked before the settings are read, so without it nothing else happens.
    if (!GetConsentStatus()) return GS::NoValue;
    const auto endpoint = detail::FindEndpoint(&pemtrix::pluginConfig::LanguageConfiguration::projectDataUrl);
    if (!endpoint.HasValue()) return GS::NoValue;
    try {
        pemtrix::httpClient::jsonSslSingleObjectWebRequest<ProjectResponse> request;
        request.AddHeader("Authorization", endpoint->authorization);
        // The call blocks until the answer arrives, and its failures are caught below.
        const auto response = request.Postx(endpoint->address, pemtrix::json::Converter<ProjectData>::ToString(data, false));
        // Any other status, 200 included, gives no id.
        if (response.getStatusCode() != 201) return GS::NoValue;
        const ProjectResponse answer = response.getResult().Get();
        // A 201 without a project id keeps the id from before rather than an undefined one. Text
        // that is no GUID reads as the null GUID, which names no project either: it would go into
        // the generator's and the services' addresses.
        if (!answer.ProjectId.HasValue() || answer.ProjectId.Get().IsNull()) return GS::NoValue;
        return answer.ProjectId.Get();
    } catch (const std::exception&) {
        // The report is a side matter of opening, saving or browsing: no failure of it may
        // reach the user's action, and nothing is shown.
        return GS::NoValue;
    }
}

double ProjectInfoService::GetWallSurface(const API_Element& wall)
{
    API_QuantitiesMask mask;
    ACAPI_ELEMENT_QUANTITY_MASK_CLEAR(mask);
    // Only the surface on the reference-line side is requested, with default quantity parameters.
    ACAPI_ELEMENT_QUANTITY_MASK_SET(mask, wall, surface1);
    API_ElementQuantity quantity{};
    API_Quantities quantities{&quantity};
    const API_QuantityPar params{};
    if (ACAPI_Element_GetQuantities(wall.header.guid, &params, &quantities, &mask) != NoError) return 0;
    return quantity.wall.surface1;
}

}  // namespace korvelin::services
