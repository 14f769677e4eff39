// The firm's classification system "korvelin" "v1" with its facade and paving items, and the
// property group "Korvelin" whose text properties carry an article's technical data. Used by
// the building-material scan inside its undoable command; main thread only.
#pragma once

#include <memory>
#include <mutex>

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APIGuid.hpp"
#include "models/MetaFile.hpp"

namespace korvelin::services {

class ClassificationService {
public:
    // The instance, made (and the classification system ensured) on first use.
    static std::shared_ptr<ClassificationService> getInstance();
    // Forgets the instance, so that the next use looks everything up in the new project.
    static void ResetOnDocumentChange();

    // Finds the system and its two root items, or creates the system with both items.
    void EnsureClassificationSystem();
    // Gives the attribute the facade item and, for a texture of one article, one property value
    // per technical datum that has a definition.
    void SetPropertiesOnAttribute(const API_Attr_Head& attribute, const korvelin::models::MetaFile& metaFile);
    // Finds or creates the group and the definitions the first article's technical data need.
    void EnsureCustomProperties(const korvelin::models::MetaFile& metaFile);

private:
    ClassificationService();

    API_Guid classificationSystemGuid;
    API_Guid facadeItemGuid;
    API_Guid paverItemGuid;
    API_Guid propertyGroupGuid;

    static std::shared_ptr<ClassificationService> instance;
    static std::mutex instanceLock;
};

}  // namespace korvelin::services
