// The stand-in host's attributes that master scripts make: fills and surfaces. A saved library
// part's script creates each fill and surface it defines, or replaces the one of the same name
// in place (its index stays). Indices count from 1 in creation order.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/Gdl.hpp"

namespace hostsim {

struct FillAttribute {
    int index = 0;
    std::string name;
    std::array<int, 8> pattern{};
    double spacing = 0;
    double angle = 0;
    std::vector<gdl::FillLineDef> lines;
};

struct SurfaceAttribute {
    int index = 0;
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

std::vector<FillAttribute> Fills();
std::vector<SurfaceAttribute> Surfaces();
std::optional<FillAttribute> FindFill(const std::string& name);
std::optional<SurfaceAttribute> FindSurface(const std::string& name);

}  // namespace hostsim
