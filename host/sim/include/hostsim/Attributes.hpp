// The stand-in host's project attributes: fills, surfaces, building materials and composites,
// each type with its own indices from 1. A saved library part's script creates each fill and
// surface it defines, or replaces the one of the same name in place (its index and user data
// stay). Tests build the rest of a project with the Add* calls below and read back what the
// add-on made. Deleting leaves a hole in the indices (see ACAPI/APIAttributes.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/Gdl.hpp"

namespace hostsim {

// Attribute type numbers, as the host's calls take them.
constexpr int kFillType = 4;
constexpr int kCompositeType = 5;
constexpr int kSurfaceType = 6;
constexpr int kBuildingMaterialType = 16;

// The add-on's own user data on an attribute.
struct AttributeUserData {
    std::int16_t version = 0;
    std::uint16_t platformSign = 0;
    std::string bytes;
};

struct FillAttribute {
    int index = 0;
    std::optional<AttributeUserData> userData;
    std::string name;
    std::array<int, 8> pattern{};
    double spacing = 0;
    double angle = 0;
    std::vector<gdl::FillLineDef> lines;
};

struct SurfaceAttribute {
    int index = 0;
    std::optional<AttributeUserData> userData;
    std::string name;                  // the material's name
    double red = 0, green = 0, blue = 0;
    double ambient = 0, diffuse = 0, specular = 0, transparency = 0, shining = 0, transparencyAttenuation = 0;
    double specularRed = 0, specularGreen = 0, specularBlue = 0;
    double emissionRed = 0, emissionGreen = 0, emissionBlue = 0, emissionAttenuation = 0;
    int fillIndex = 0;                 // 0: no fill
    int fillColorIndex = 0;
    std::string textureName;           // the picture name of its texture; empty: no texture
    // The picture of that name found in the loaded libraries; absent when none was found.
    std::optional<std::filesystem::path> textureFile;
    double textureWidth = 0, textureHeight = 0;
    int textureMask = 0;
    double textureAngle = 0;
    std::vector<std::pair<std::string, gdl::Value>> additionalData;
    std::vector<std::string> fileDependences;  // of the script that made it
    std::string libPartName;                   // the part whose script made it
};

struct BuildingMaterialAttribute {
    int index = 0;
    std::optional<AttributeUserData> userData;
    std::string name;
    std::string id;
    std::string manufacturer;
    std::string description;
    int cutFill = 0;
    int cutSurface = 0;
    int cutFillPen = 0;
    int cutFillBackgroundPen = 0;
    int connPriority = 0;
    double thermalConductivity = 0;
    double density = 0;
    double heatCapacity = 0;
};

struct CompositeSkin {
    int buildingMaterial = 0;
    double thickness = 0;
};

struct CompositeAttribute {
    int index = 0;
    std::optional<AttributeUserData> userData;
    std::string name;
    std::vector<CompositeSkin> skins;
};

// Building a project. Each returns the new attribute's index; a name already used within the
// type throws std::invalid_argument. A surface's texture file may lie anywhere (inside the
// embedded library's "korvelin/rawimages" or not); absent: a surface without texture.
int AddFill(const std::string& name);
int AddSurface(const std::string& name, const std::optional<std::filesystem::path>& textureFile = std::nullopt);
int AddBuildingMaterial(BuildingMaterialAttribute material);  // its index is ignored
int AddComposite(const std::string& name, std::vector<CompositeSkin> skins);
// Deletes an attribute, leaving a hole at its index. False when there was none.
bool DeleteAttribute(int type, int index);
// Whether a new attribute takes the lowest hole (the default; reset by ResetProject) or always
// the index after the highest.
void SetAttributeHoleReuse(bool reuse);

// The add-on's user data on an attribute (absent: none, or no such attribute), and setting it.
std::optional<AttributeUserData> UserDataOf(int type, int index);
void SetUserDataOf(int type, int index, std::optional<AttributeUserData> data);

// The attributes in index order (holes left out).
std::vector<FillAttribute> Fills();
std::vector<SurfaceAttribute> Surfaces();
std::optional<FillAttribute> FindFill(const std::string& name);
std::vector<BuildingMaterialAttribute> BuildingMaterials();
std::vector<CompositeAttribute> Composites();
std::optional<SurfaceAttribute> FindSurface(const std::string& name);
std::optional<BuildingMaterialAttribute> FindBuildingMaterial(const std::string& name);

}  // namespace hostsim
