// The building-material scan: every surface whose texture picture lies in the add-on's image
// folder gets a building material named after it, with the texture's physical values and, for a
// texture of one article, the firm's classification and properties. Surface and building
// material are marked with the texture id as user data. Main thread only.
#pragma once

#include <memory>
#include <mutex>

#include "GSRoot/GSRoot.hpp"

namespace korvelin::services {

class BuildingMaterialService {
public:
    static std::shared_ptr<BuildingMaterialService> getInstance();
    // Makes the next scan read every surface again; never creates the instance.
    static void Reset();

    // One scan; it does nothing while the number of surfaces stays as the last scan saw it.
    void TriggerUpdates();

    // A technical datum's value as a number: "," read as ".", then the longest leading decimal
    // number (0 when there is none).
    static double TechnicalNumber(const GS::UniString& value);
    // The texture id text of a texture picture's location: its file name up to the first "_".
    static GS::UniString TextureIdText(const GS::UniString& displayText);

private:
    BuildingMaterialService() = default;

    int lastSurfaceCount = 0;

    static std::shared_ptr<BuildingMaterialService> instance;
    static std::mutex instanceLock;
};

}  // namespace korvelin::services
