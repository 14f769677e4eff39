// Texture packages made on the spot, as the texture generator would send them: JPEG maps,
// a metadata file and a vector hatch text, zipped. Used by the tests, the local texture
// service of `make run` and the benchmarks.
#pragma once

#include <string>
#include <vector>

namespace tbtools {

// One technical datum of an article: "Id", "Value", "Label", "Unit".
struct TechnicalDatum {
    std::string id, value, label, unit;
};

struct PackageSample {
    std::string textureId = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
    std::string productType = "Facing brick";
    std::string patternType = "Stretcher";
    std::vector<std::string> colours = {"Red", "Blue"};
    std::string formatName = "WF";
    std::string jointName = "Grey";
    double bedSize = 0.012;
    double perpendSize = 0.01;
    std::string mainColorHex = "A0522D";
    int imageSize = 64;  // width and height of every JPEG map, in pixels
    // The maps, by role; each becomes "<first word>.jpg".
    std::vector<std::string> imageRoles = {"albedo texture", "diffuse texture", "normal texture", "ao texture", "alpha texture"};
    bool withHatch = true;
    // The technical data of every article.
    std::vector<TechnicalDatum> technicalInfo = {{"KODE11", "1800", "Density", "kg/m3"}, {"KODE13", "0.9", "Thermal conductivity", "W/mK"}};
};

// A JPEG picture of the given size whose pixels follow from the seed.
std::string MakeJpeg(int width, int height, unsigned seed);

std::string MakeMetadata(const PackageSample& sample);
// A hatch text: three header lines, two hatch lines, a closing line.
std::string MakeHatch();

// The zip archive of a whole package: meta.json, the maps and hatch.txt.
std::string MakePackage(const PackageSample& sample);

}  // namespace tbtools
