// The texture update check: tells the texture service which of its textures the open project
// uses (a building material carries the texture id as user data and the texture's library part
// is in the project) and applies the service's verdict to the texture library parts. Main
// thread only; the request blocks the calling thread until the answer arrives.
#pragma once

#include <memory>
#include <mutex>

#include "ACAPI/APIGuid.hpp"
#include "GSRoot/GSRoot.hpp"
#include "models/MetaFile.hpp"
#include "models/ServiceRecords.hpp"

namespace korvelin::services {

class UpdateService {
public:
    using TextureInUse = GS::Pair<GS::UniString, korvelin::models::MetaFile>;  // building material name, metadata
    using RemovedTexture = GS::Pair<GS::UniString, API_Guid>;                   // building material name, texture id

    static std::shared_ptr<UpdateService> getInstance();

    // The whole check. No value: no texture is in use and nothing was sent. Otherwise one pair
    // per answer item in state "Removed" that named a texture in use, in answer order; empty
    // when nothing was removed or no usable answer came (failed request, status other than 200,
    // no address or no credential configured). Host exceptions pass to the caller.
    GS::Optional<GS::Array<RemovedTexture>> UpdateTextures();

    // One pair per building material (index order) whose texture user data names the texture
    // id of a texture library part (a part whose parent is built-in part 186 and that has a
    // "KRV1" section). Several building materials may carry one texture.
    GS::Array<TextureInUse> extractKorvelinTextures();

    // Sends the ids of the textures in use (repeats kept, in order) to the update service and
    // returns its answer items that carry an id, in answer order and no more than ids were sent
    // (elements that are not objects are dropped); empty unless the answer came with status 200
    // and is one whole JSON array. Sends nothing when the settings name no update address or
    // no service credential is configured.
    GS::Array<korvelin::models::UpdateResponseItem> getTextureStates(const GS::Array<TextureInUse>& textures);

    // Sets "ValidUntil" and rewrites the part's "KRV1" section with the record's compact JSON
    // (members without a value left out). Nothing happens when the part is not found.
    void UpdateTextureValidity(korvelin::models::MetaFile metaFile, int validUntil);
    // Replaces the part's "CTXT" section with the removed notice. Nothing happens when the part
    // is not found.
    void UpdateTextureSetRemovedState(korvelin::models::MetaFile metaFile);

private:
    static std::shared_ptr<UpdateService> instance;
    static std::mutex instanceLock;
};

}  // namespace korvelin::services
