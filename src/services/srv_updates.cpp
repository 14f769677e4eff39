#include "services/srv_updates.hpp"

#include <cstdio>

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APILibPart.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "json/Converter.hpp"
#include "library/HandleGuard.hpp"
#include "library/SurfaceGenerator.hpp"
#include "net/jsonSslMultiObjectWebRequest.hpp"
#include "services/ServiceEndpoint.hpp"

namespace korvelin::services {

std::shared_ptr<UpdateService> UpdateService::instance;
std::mutex UpdateService::instanceLock;

namespace {

using korvelin::models::MetaFile;
using korvelin::models::UpdateResponseItem;
using pemtrix::libraryTools::HandleGuard;

constexpr const char* kRemovedNotice = "Korvelin texture no longer available";

std::string BytesOf(GSHandle handle)
{
    if (handle == nullptr) return {};
    return std::string(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
}

// The main GUID text of a unique id "{MAIN}-{REVISION}"; empty for anything else.
GS::UniString MainGuidText(const char* unID)
{
    BL::LibPartUnID parsed;
    if (!BL::LibPartUnID::Parse(GS::UniString(unID, CC_UTF8), &parsed)) return {};
    return parsed.mainGuid.ToUniString();
}

// The metadata of every texture library part, in index order; no value when the library parts
// cannot be counted.
GS::Optional<GS::Array<GS::Pair<API_Guid, MetaFile>>> KnownTextures()
{
    GS::Array<GS::Pair<API_Guid, MetaFile>> known;
    const GS::UniString parentText = pemtrix::libraryTools::TexturePartParent().mainGuid.ToUniString();
    Int32 count = 0;
    if (ACAPI_LibPart_GetNum(&count) != NoError) return GS::NoValue;
    for (Int32 index = 1; index <= count; ++index) {
        API_LibPart part{};
        part.index = index;
        if (ACAPI_LibPart_Get(&part) != NoError) continue;
        if (MainGuidText(part.parentUnID) != parentText) continue;
        GS::Array<API_LibPartSection> sections;
        if (ACAPI_LibPart_GetSectionList(index, &sections) != NoError) continue;
        for (const auto& section : sections) {
            if (section.sectType != FourCC("KRV1")) continue;
            HandleGuard data;
            if (ACAPI_LibPart_GetSection(index, &section, &data.handle) != NoError) continue;
            const std::string bytes = BytesOf(data.handle);
            MetaFile meta = pemtrix::json::Converter<MetaFile>::FromString(GS::UniString(bytes, CC_UTF8), CC_UTF8);
            // Metadata without a texture id can match no building material.
            if (meta.TextureId.HasValue()) known.Push({meta.TextureId.Get(), meta});
        }
    }
    return known;
}

// The texture id in a building material's user data, when it carries one.
GS::Optional<API_Guid> TextureIdOf(const API_Attr_Head& head)
{
    API_UserData data{};
    if (ACAPI_Attribute_GetUserData(&head, &data) != NoError) return GS::NoValue;
    HandleGuard guard{data.dataHdl};
    const std::string bytes = BytesOf(data.dataHdl);
    const API_Guid id(GS::UniString(bytes, CC_UTF8));
    if (id.IsNull()) return GS::NoValue;
    return id;
}

// Searches the texture's library part by its unique id "{G}-{G}"; its index, or none.
GS::Optional<Int32> FindTexturePart(const MetaFile& meta)
{
    if (!meta.TextureId.HasValue()) return GS::NoValue;
    const GS::UniString g = APIGuidToString(meta.TextureId.Get());
    const std::string unID = ("{" + g + "}-{" + g + "}").ToCStr().Str();
    API_LibPart part{};
    std::snprintf(part.ownUnID, sizeof part.ownUnID, "%s", unID.c_str());
    if (ACAPI_LibPart_Search(&part, false) != NoError) return GS::NoValue;
    return part.index;
}

void ReplaceSection(Int32 partIndex, GSType type, const std::string& bytes)
{
    API_LibPartSection section{};
    section.sectType = type;
    section.subIdent = 0;
    // The replacement's outcome is not examined: there is nothing the check could do about it.
    ACAPI_LibPart_UpdateSection(partIndex, &section, static_cast<Int32>(bytes.size()), bytes.data());
}

}  // namespace

std::shared_ptr<UpdateService> UpdateService::getInstance()
{
    if (!instance) {
        std::lock_guard<std::mutex> guard(instanceLock);
        if (!instance) instance = std::make_shared<UpdateService>();
    }
    return instance;
}

GS::Array<UpdateService::TextureInUse> UpdateService::extractKorvelinTextures()
{
    GS::Array<TextureInUse> inUse;
    const auto known = KnownTextures();
    // Without the library parts no building material can be matched: none is read.
    if (!known.HasValue()) return inUse;
    API_AttributeIndex count = 0;
    if (ACAPI_Attribute_GetNum(API_BuildingMaterialID, &count) != NoError) return inUse;
    for (API_AttributeIndex index = 1; index <= count; ++index) {
        API_Attribute attr{};
        GS::UniString name;
        attr.header.typeID = API_BuildingMaterialID;
        attr.header.index = index;
        attr.header.uniStringNamePtr = &name;
        if (ACAPI_Attribute_Get(&attr) != NoError) continue;
        const auto id = TextureIdOf(attr.header);
        if (!id.HasValue()) continue;
        for (const auto& texture : known.Get()) {
            if (texture.first == id.Get()) {
                inUse.Push({name, texture.second});
                break;
            }
        }
    }
    return inUse;
}

GS::Array<UpdateResponseItem> UpdateService::getTextureStates(const GS::Array<TextureInUse>& textures)
{
    const auto endpoint = detail::FindEndpoint(&pemtrix::pluginConfig::LanguageConfiguration::updatesUrl);
    if (!endpoint.HasValue()) return {};
    GS::Array<API_Guid> ids;
    for (const auto& texture : textures) ids.Push(texture.second.TextureId.Get());
    pemtrix::httpClient::jsonSslMultiObjectWebRequest<UpdateResponseItem> request;
    request.AddHeader("Authorization", endpoint->authorization);
    // The answer costs what was asked: an item without an id names no texture, and no more
    // items are kept than ids were sent, however long the answer.
    auto response = request.Post(endpoint->address, pemtrix::json::Converter<API_Guid>::ToString(ids, true), ids.GetSize(),
                                 [](const UpdateResponseItem& item) { return item.Id.HasValue(); });
    if (response.getStatusCode() != 200) return {};
    auto items = std::move(response).getResult();
    return std::move(items.Get());
}

GS::Optional<GS::Array<UpdateService::RemovedTexture>> UpdateService::UpdateTextures()
{
    const auto inUse = extractKorvelinTextures();
    if (inUse.IsEmpty()) return GS::NoValue;
    const auto states = getTextureStates(inUse);
    GS::Array<RemovedTexture> removed;
    for (const auto& item : states) {
        // An item without an id names no texture; one without a state matches no rule.
        if (!item.Id.HasValue() || !item.State.HasValue()) continue;
        const TextureInUse* match = nullptr;
        for (const auto& texture : inUse) {
            if (texture.second.TextureId.Get() == item.Id.Get()) {
                match = &texture;
                break;
            }
        }
        if (match == nullptr) continue;
        const MetaFile& meta = match->second;
        const GS::UniString state = item.State.Get();
        if (state == "Valid") {
            // Without a time there is nothing to extend the validity to.
            if (!item.ValidUntil.HasValue()) continue;
            if (!meta.ValidUntil.HasValue() || meta.ValidUntil.Get() < item.ValidUntil.Get())
                UpdateTextureValidity(meta, item.ValidUntil.Get());
        } else if (state == "Removed") {
            UpdateTextureSetRemovedState(meta);
            removed.Push({match->first, meta.TextureId.Get()});
        }
    }
    return removed;
}

void UpdateService::UpdateTextureValidity(MetaFile metaFile, int validUntil)
{
    const auto part = FindTexturePart(metaFile);
    if (!part.HasValue()) return;
    metaFile.ValidUntil.Set(validUntil);
    ReplaceSection(part.Get(), FourCC("KRV1"), pemtrix::json::Converter<MetaFile>::ToString(metaFile, true).ToUtf8());
}

void UpdateService::UpdateTextureSetRemovedState(MetaFile metaFile)
{
    const auto part = FindTexturePart(metaFile);
    if (!part.HasValue()) return;
    ReplaceSection(part.Get(), FourCC("CTXT"), kRemovedNotice);
}

}  // namespace korvelin::services
