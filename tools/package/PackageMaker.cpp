/*
 * Makes texture packages in memory. MakeMetadata writes the JSON text, MakeJpeg draws a brick
 * picture with gd and encodes it, and MakeHatch returns a fixed hatch text. MakePackage zips them
 * through ZipBuilder, which collects entries and, in Finish, writes the archive into libzip's
 * buffer source and copies it out as a string. File names in the metadata and in the archive both
 * come from FirstWord, so the two agree.
 */
#include "package/PackageMaker.hpp"

#include <gd.h>
#include <zip.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace tbtools {

namespace {

// Gives the text before the first space, or the whole role when it has no space: "albedo texture"
// gives "albedo".
std::string FirstWord(const std::string& role) { return role.substr(0, role.find(' ')); }

// Builds the archive in memory through libzip's buffer source.
class ZipBuilder {
public:
    ZipBuilder()
    {
        zip_error_init(&error);
        source = zip_source_buffer_create(nullptr, 0, 0, &error);
        archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
        if (archive == nullptr) throw std::runtime_error("cannot start a zip archive");
        // This raises the source's reference count so that zip_close or zip_discard does not free
        // it. Finish can then read the written archive back, and the destructor's zip_source_free
        // drops that extra reference.
        zip_source_keep(source);
    }
    ~ZipBuilder()
    {
        if (archive) zip_discard(archive);
        if (source) zip_source_free(source);
        zip_error_fini(&error);
    }
    void Add(const std::string& name, const std::string& bytes)
    {
        // With a freep of 0 libzip does not free these bytes, so a copy is kept in contents for
        // the builder's lifetime.
        contents.push_back(bytes);
        zip_source_t* s = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        // Without an overwrite flag, zip_file_add refuses a name already in the archive, so a
        // duplicate name throws here.
        if (s == nullptr || zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("cannot add " + name);
    }
    std::string Finish()
    {
        // zip_close writes the archive into the buffer source and frees the archive. Clearing the
        // pointer keeps the destructor from discarding it a second time, so Add must not follow
        // Finish.
        if (zip_close(archive) != 0) throw std::runtime_error("cannot write the zip archive");
        archive = nullptr;
        zip_stat_t st;
        if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0) throw std::runtime_error("cannot read the zip archive");
        // st.size is the finished archive's length, and the whole of it is read back in one call.
        std::string out(static_cast<std::size_t>(st.size), '\0');
        zip_source_read(source, out.data(), st.size);
        zip_source_close(source);
        return out;
    }

private:
    zip_error_t error;
    zip_source_t* source = nullptr;
    zip_t* archive = nullptr;
    std::vector<std::string> contents;
};

}  // namespace

std::string MakeJpeg(int width, int height, unsigned seed)
{
    gdImagePtr image = gdImageCreateTrueColor(width, height);
    if (image == nullptr) throw std::runtime_error("cannot make a picture");
    // Bricks of 32 x 16 pixels with a mortar line, coloured by the seed, with grain like a
    // photographed surface so the JPEG is as large as a real map.
    unsigned grain = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Seed 1 starts grain at 2654435762. Each pixel then takes one linear congruential
            // step, and the top five bits give the noise.
            grain = grain * 1664525u + 1013904223u;
            const int noise = static_cast<int>(grain >> 27);  // 0..31
            // Every 16th row is mortar, and on odd brick rows the vertical joints shift by 16. At
            // y=20 the joints are at x=16 and 48; at y=5 they are at x=0 and 32.
            const bool mortar = (y % 16 == 0) || ((x + (y / 16 % 2) * 16) % 32 == 0);
            // Brick green is 40 + (seed*17)%60, so seed 1 gives 57 and seed 2 gives 74. Channels
            // peak at 201, below 256.
            const int colour = mortar ? gdTrueColor(170 + noise, 170 + noise, 165 + noise)
                                      : gdTrueColor(130 + noise * 2, static_cast<int>(40 + (seed * 17) % 60) + noise, 30 + noise);
            gdImageSetPixel(image, x, y, colour);
        }
    }
    int size = 0;
    // The quality is 85. gd allocates the returned buffer, and it is freed with gdFree once it has
    // been copied.
    void* bytes = gdImageJpegPtr(image, &size, 85);
    std::string out(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    gdImageDestroy(image);
    return out;
}

std::string MakeMetadata(const PackageSample& sample)
{
    std::ostringstream json;
    json << R"({"TextureId":")" << sample.textureId << R"(","Url":"https://generator.example.com/t/)" << sample.textureId
         << R"(","TimeStampUtc":"2026-12-01T10:00:00Z","Seed":42,"Tileable":true,"Facade":true,"Paver":false,)"
         << R"("ProductType":")" << sample.productType << R"(",)";
    // When patternType is empty its key is left out altogether, and mainColorHex is handled the
    // same way.
    if (!sample.patternType.empty()) json << R"("PatternType":")" << sample.patternType << R"(",)";
    json << R"("Joint":{"Id":1,"Name":")" << sample.jointName << R"(","BedSize":)" << sample.bedSize << R"(,"PerpendSize":)"
         << sample.perpendSize << "},";
    json << R"("Files":[)";
    // first tells whether a comma is needed, so the hatch entry gets a leading comma only after at
    // least one map. With no roles and no hatch, Files is [].
    bool first = true;
    for (const auto& role : sample.imageRoles) {
        json << (first ? "" : ",") << R"({"MimeType":"image/jpeg","Type":")" << role << R"(","Filename":")" << FirstWord(role)
             << R"(.jpg","ResolutionX":)" << sample.imageSize << R"(,"ResolutionY":)" << sample.imageSize
             << R"(,"Width":1.2,"Height":0.6})";
        first = false;
    }
    if (sample.withHatch) json << (first ? "" : ",") << R"({"MimeType":"text/plain","Type":"vector hatch single","Filename":"hatch.txt"})";
    json << "],";
    json << R"("ArticleMix":[)";
    // Article i gets CollectionId and ArticleCode 100+i and an equal share of the quantity, so two
    // colours give 0.5 each. No colours write no articles and no division.
    for (std::size_t i = 0; i < sample.colours.size(); ++i) {
        json << (i ? "," : "") << R"({"CollectionId":)" << 100 + i << R"(,"ArticleCode":"A-)" << 100 + i << R"(","ColorName":")"
             << sample.colours[i] << R"(","FormatName":")" << sample.formatName << R"(","Quantity":)" << 1.0 / static_cast<double>(sample.colours.size())
             << R"(,"TechnicalInfo":[)";
        for (std::size_t d = 0; d < sample.technicalInfo.size(); ++d) {
            const TechnicalDatum& t = sample.technicalInfo[d];
            json << (d ? "," : "") << R"({"Id":")" << t.id << R"(","Value":")" << t.value << R"(","Label":")" << t.label << R"(","Unit":")" << t.unit << R"("})";
        }
        json << "]}";
    }
    json << "],";
    if (!sample.mainColorHex.empty()) json << R"("MainColorHex":")" << sample.mainColorHex << R"(",)";
    // The key is spelt TexureName as it stands; its value is the product type followed by "
    // sample".
    json << R"("TexureName":")" << sample.productType << R"( sample","ValidUntil":"2030-12-31T00:00:00Z"})";
    return json.str();
}

std::string MakeHatch()
{
    return "; vector hatch\n; units: metres\n; label, start x, start y, repeat x, repeat y, offset x, offset y, dash\n"
           "h1, 0, 0, 0.24, 0, 0, 0.065, 1\n"
           "v1, 0, 0, 0, 0.065, 0.12, 0.065, 0.5\n"
           "; end\n";
}

std::string MakePackage(const PackageSample& sample)
{
    ZipBuilder zip;
    zip.Add("meta.json", MakeMetadata(sample));
    // Seeds count up from 1, so the maps within a package differ from each other, but packages
    // with the same roles get the same pictures.
    unsigned seed = 1;
    for (const auto& role : sample.imageRoles) zip.Add(FirstWord(role) + ".jpg", MakeJpeg(sample.imageSize, sample.imageSize, seed++));
    // The archive order is meta.json, then the maps in role order, then hatch.txt, the same order
    // as the Files list.
    if (sample.withHatch) zip.Add("hatch.txt", MakeHatch());
    return zip.Finish();
}

}  // namespace tbtools
