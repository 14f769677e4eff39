/*
 * Scans the project's surfaces and turns each one whose texture picture lies in the add-on's image
 * folder into a building material. TriggerUpdates drives the scan. It takes the texture id from
 * the picture's file name with TextureIdText, skips surfaces that already carry user data, and
 * reads the texture library part's metadata with ReadMetadata. The new material takes the
 * surface's name and index, and FindNumber with TechnicalNumber supplies its physical values.
 * WriteUserData then marks the surface and the material. lastSurfaceCount on the single instance
 * decides whether a scan runs at all, and Reset clears it.
 */
#include "services/Sev_BuildingMaterialService.hpp"

#include <charconv>
#include <cstring>
#include <string>

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APIClassification.hpp"
#include "ACAPI/APILibPart.hpp"
#include "InputOutput/InputOutput.hpp"
#include "json/Converter.hpp"
#include "models/MetaFile.hpp"
#include "services/ClassificationAndPropertyService.hpp"

namespace korvelin::services {

namespace {

using korvelin::models::MetaFile;

// A picture counts as the add-on's when this text appears anywhere in its location's display text;
// other surfaces are skipped.
const GS::UniString kImageFolderMark("/korvelin/");
const char kManufacturer[] = "korvelin";
// Written with every mark; HasUserData does not compare version or sign, so any user data on an
// attribute counts as a mark.
constexpr Int16 kUserDataVersion = 1;
constexpr UInt16 kUserDataSign = 0x5757;
// Fill attribute index 1 is the cut fill of every building material made here.
constexpr API_AttributeIndex kCutFill = 1;

// Only the presence of user data matters, so the returned handle is freed at once, unread.
bool HasUserData(const API_Attr_Head& head)
{
    API_UserData data{};
    if (ACAPI_Attribute_GetUserData(&head, &data) != NoError) return false;
    BMKillHandle(&data.dataHdl);
    return true;
}

// When the handle cannot be allocated nothing is written, and the attribute stays unmarked. An
// empty id still writes an empty handle, which HasUserData counts as a mark.
void WriteUserData(const API_Attr_Head& head, const std::string& idBytes)
{
    API_UserData data{};
    data.dataVersion = kUserDataVersion;
    data.platformSign = kUserDataSign;
    data.dataHdl = BMAllocateHandle(static_cast<GSSize>(idBytes.size()), 0, 0);
    if (data.dataHdl == nullptr) return;
    if (!idBytes.empty()) std::memcpy(*data.dataHdl, idBytes.data(), idBytes.size());
    ACAPI_Attribute_SetUserData(&head, &data);
    BMKillHandle(&data.dataHdl);
}

// The texture library part's metadata, found by the texture's main id alone. False when no
// part is found; a part whose metadata cannot be read gives an empty record.
bool ReadMetadata(const API_Guid& textureId, MetaFile* metaFile)
{
    API_LibPart part;
    std::memset(&part, 0, sizeof part);
    // The unique id is the texture GUID followed by the null GUID. strncpy leaves the last byte of
    // the zeroed record as its terminator.
    const std::string unid = ("{" + APIGuidToString(textureId) + "}-{" + APIGuidToString(APINULLGuid) + "}").ToCStr().Str();
    std::strncpy(part.ownUnID, unid.c_str(), API_UnIDLength - 1);
    if (ACAPI_LibPart_Search(&part, false, true) != NoError) return false;

    API_LibPartSection section{};
    section.sectType = FourCC("KRV1");
    section.subIdent = 0;
    GSHandle bytes = nullptr;
    *metaFile = MetaFile();
    if (ACAPI_LibPart_GetSection(part.index, &section, &bytes) == NoError && bytes != nullptr) {
        // The whole section is read as UTF-8 text, with no terminator needed.
        const GS::UniString text(*bytes, static_cast<std::size_t>(BMGetHandleSize(bytes)), CC_UTF8);
        *metaFile = pemtrix::json::Converter<MetaFile>::FromString(text, CC_UTF8);
    }
    BMKillHandle(&bytes);
    return true;
}

// The number of the first datum of the article whose id matches, ignoring case.
bool FindNumber(const korvelin::models::Article& article, const char* id, double* number)
{
    for (const korvelin::models::TechnicalInfo& datum : article.TechnicalInfo.Get()) {
        if (!datum.Id.HasValue() || !datum.Id.Get().IsEqual(GS::UniString(id), GS::UniString::CaseInsensitive)) continue;
        *number = BuildingMaterialService::TechnicalNumber(datum.Value.HasValue() ? datum.Value.Get() : GS::UniString());
        return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<BuildingMaterialService> BuildingMaterialService::instance;
std::mutex BuildingMaterialService::instanceLock;

std::shared_ptr<BuildingMaterialService> BuildingMaterialService::getInstance()
{
    if (!instance) {
        std::lock_guard<std::mutex> guard(instanceLock);
        // Checked again under the lock, so that only one instance is made.
        if (!instance) instance.reset(new BuildingMaterialService());
    }
    return instance;
}

void BuildingMaterialService::Reset()
{
    // Zero differs from any nonzero surface count, so the next scan runs.
    if (instance) instance->lastSurfaceCount = 0;
}

// Example: " 1,5e3kg" becomes "1.5e3kg" and parses "1.5e3" as 1500. "2e" gives 2, because an
// exponent counts only with a digit after it. "-.5" gives -0.5, and "abc" gives 0.
double BuildingMaterialService::TechnicalNumber(const GS::UniString& value)
{
    GS::UniString dotted(value);
    dotted.ReplaceAll(",", ".");
    const std::string text = dotted.ToUtf8();
    // Like atof, but only decimal numbers and independent of the process's locale.
    std::size_t at = 0;
    while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) != nullptr) ++at;
    const std::size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++digits;
    if (digits == 0) return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
            while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
            at = e;
        }
    }
    // The sign is stripped and applied here because std::from_chars does not accept a leading '+'.
    const bool negative = text[start] == '-';
    const std::size_t from = (text[start] == '+' || text[start] == '-') ? start + 1 : start;
    double number = 0;
    // The result is ignored; on a range error from_chars leaves number at 0.
    std::from_chars(text.data() + from, text.data() + at, number);
    return negative ? -number : number;
}

// Example: "C:/lib/korvelin/ABC_diffuse.png" gives "ABC". Without a '/' the whole text is the file
// name; without a '_' the whole file name, extension included, is returned.
GS::UniString BuildingMaterialService::TextureIdText(const GS::UniString& displayText)
{
    const UIndex slash = displayText.FindLast(GS::UniChar('/'));
    const GS::UniString fileName = slash == MaxUIndex ? displayText : displayText.GetSuffix(displayText.GetLength() - slash - 1);
    const UIndex underscore = fileName.FindFirst(GS::UniChar('_'));
    return underscore == MaxUIndex ? fileName : fileName.GetPrefix(underscore);
}

void BuildingMaterialService::TriggerUpdates()
{
    API_AttributeIndex count = 0;
    // A failed count query also returns and leaves lastSurfaceCount as it was.
    if (ACAPI_Attribute_GetNum(API_MaterialID, &count) != NoError || count == lastSurfaceCount) return;
    // Saved before the loop, so surfaces skipped below are tried again only after the count
    // changes.
    lastSurfaceCount = count;

    for (API_AttributeIndex index = 1; index <= count; ++index) {
        API_Attribute surface;
        std::memset(&surface, 0, sizeof surface);
        GS::UniString surfaceName;
        IO::Location textureFile;
        surface.header.typeID = API_MaterialID;
        surface.header.index = index;
        // The host fills in the name and the texture location only through these pointers, into
        // locals that live for one iteration.
        surface.header.uniStringNamePtr = &surfaceName;
        surface.material.texture.fileLoc = &textureFile;
        if (ACAPI_Attribute_Get(&surface) != NoError || textureFile.IsEmpty()) continue;

        const GS::UniString displayText = textureFile.ToDisplayText();
        if (!displayText.Contains(kImageFolderMark)) continue;
        const GS::UniString idText = TextureIdText(displayText);
        // Surfaces already marked were handled by an earlier scan.
        if (HasUserData(surface.header)) continue;

        MetaFile metaFile;
        // Without a library part the surface is not marked.
        if (!ReadMetadata(API_Guid(idText), &metaFile)) continue;

        const auto& articles = metaFile.ArticleMix.Get();
        // Only a texture of exactly one article gives physical values and classification; with
        // none or several, the material gets name, manufacturer and fills only.
        const bool oneArticle = articles.GetSize() == 1;
        API_Attribute material;
        std::memset(&material, 0, sizeof material);
        GS::UniString manufacturer(kManufacturer);
        material.header.typeID = API_BuildingMaterialID;
        material.header.uniStringNamePtr = &surfaceName;
        material.buildingMaterial.manufacturer = &manufacturer;
        material.buildingMaterial.cutFill = kCutFill;
        // The surface the material was made from becomes its cut surface.
        material.buildingMaterial.cutSurface = index;
        if (oneArticle) {
            // A missing datum leaves the zeroed field at 0.
            FindNumber(articles[0], "KODE13", &material.buildingMaterial.thermalConductivity);
            FindNumber(articles[0], "KODE11", &material.buildingMaterial.density);
        }
        // A building material that could not be made has no index of its own: nothing may be
        // classified or marked in its name, or another attribute would receive it. The surface
        // is still marked, so it is not tried again on every scan.
        const bool created = ACAPI_Attribute_Create(&material, nullptr) == NoError && material.header.index > 0;
        material.header.uniStringNamePtr = nullptr;

        if (created && oneArticle) {
            // Runs as an undoable command that always returns NoError, whatever the classification
            // service does.
            ACAPI_CallUndoableCommand("props", [&]() -> GSErrCode {
                ClassificationService::getInstance()->SetPropertiesOnAttribute(material.header, metaFile);
                return NoError;
            });
        }

        // The same id bytes mark both attributes; the project-data report reads them back from the
        // building material.
        const std::string idBytes = idText.ToCStr(CC_Default).Str();
        WriteUserData(surface.header, idBytes);
        if (created) WriteUserData(material.header, idBytes);
    }
}

}  // namespace korvelin::services
