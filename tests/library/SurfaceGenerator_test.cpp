/*
 * Tests SurfaceGenerator against hostsim, a simulated host whose embedded library and folders live
 * under a temporary directory and whose calls can be made to fail. The fixture fills a package
 * folder with the images and hatch file named in kMeta, parses that metadata into meta, and points
 * the library at Embedded and a special folder at Temp. Each test edits meta, the package files or
 * the armed faults, then calls Generate or InsertImages. It checks the saved library part and its
 * sections, and the surface and fill the host built from the part's master script.
 */
#include "library/SurfaceGenerator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "ACAPI/ACAPI.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/Pictures.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/ScriptErrorsFailTest.hpp"
#include "json/Converter.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::models::MetaFile;
using pemtrix::libraryTools::SurfaceGenerator;

// The texture id; it names the images, the part, its keyword section and its own id.
const std::string G = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const char kPartFolder[] = "Red/Stretcher - WF/Grey 1.20-1.00";
const char kPattern[] = "Stretcher - WF - 1.20-1.00";
const std::string kPartName = "Facing brick_" + G;
// Text of the single alert expected whenever no preview can be attached.
const char kPreviewAlert[] = "Error while attaching preview picture!";

// Metadata as the import hands it over: images already renamed after the texture id.
const std::string kMeta =
    R"({"TextureId":")" + G + R"(","ProductType":"Facing brick","PatternType":"Stretcher",)"
    R"("Joint":{"Name":"Grey","BedSize":0.012,"PerpendSize":0.01},"Files":[)"
    R"({"Type":"diffuse texture","Filename":")" + G + R"(_diffuse.jpg"},)"
    R"({"Type":"ao texture","Filename":")" + G + R"(_ao.jpg"},)"
    R"({"Type":"alpha texture","Filename":")" + G + R"(_alpha.jpg"},)"
    R"({"Type":"normal texture","Filename":")" + G + R"(_normal.jpg"},)"
    R"({"MimeType":"image/jpeg","Type":"albedo texture","Filename":")" + G + R"(_albedo.jpg","Width":1.5,"Height":0.75},)"
    R"({"Type":"vector hatch single","Filename":"hatch.txt"}],)"
    R"("ArticleMix":[{"ColorName":"Red","FormatName":"WF"}],"MainColorHex":"a0b1c2","ValidUntil":"2031-01-01T00:00:00Z"})";

// Three header lines come before the hatch lines, and an end line closes them. The host's fill is
// expected to hold exactly two lines, from h1 and h2, the first at 45 degrees from h1's repeat
// vector (1, 1).
const char kHatch[] = "header 1\nheader 2\nheader 3\nh1, 0, 0.25, 1, 1, 0, 0.5, 0.75\nh2, 0, 0, 1, 0, 0, 0.2, 1\nend\n";

std::string Slurp(const fs::path& p)
{
    // Binary mode keeps the saved script's NUL and line endings, so it compares byte for byte with
    // the section.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

IO::Location Loc(const fs::path& p) { return IO::Location(GS::UniString(p.u8string(), CC_UTF8)); }

// Returns the first additional-data entry with that name, or null, so callers assert presence
// before reading text.
const hostsim::gdl::Value* Entry(const hostsim::SurfaceAttribute& s, const std::string& name)
{
    for (const auto& e : s.additionalData)
        if (e.first == name) return &e.second;
    return nullptr;
}

class SurfaceGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One test calls SetUp by hand to restart between cases, so it resets the project first;
        // create_directories does nothing for folders that already exist.
        hostsim::ResetProject();
        for (const auto& d : {lib, pkg, tmp}) fs::create_directories(d);
        hostsim::SetEmbeddedLibrary(lib);
        hostsim::SetSpecialFolder(12, tmp);
        // Each texture file holds only its kind as text, while the albedo is a real 64 by 32 JPEG,
        // the size the preview is later checked against.
        for (const char* kind : {"diffuse", "ao", "alpha", "normal"}) std::ofstream(pkg / (G + "_" + kind + ".jpg")) << kind;
        std::ofstream(pkg / (G + "_albedo.jpg"), std::ios::binary) << hostsim::MakeJpeg(64, 32, 0xA0B1C2);
        std::ofstream(pkg / "hatch.txt", std::ios::binary) << kHatch;
        // meta is parsed afresh on every SetUp, so one case's edits do not carry into the next.
        meta = pemtrix::json::Converter<MetaFile>::FromString(kMeta.c_str());
        ASSERT_TRUE(meta.TextureId.HasValue());
    }
    void TearDown() override
    {
        // Unsets the special folder before the temporary directory it points into is removed.
        hostsim::SetSpecialFolder(12, {});
        hostsim::ResetProject();
    }

    // A new SurfaceGenerator is made per call, so only the simulated host carries state between
    // calls; the defaults are the folder and name most assertions expect.
    int Generate(const GS::UniString& folder = kPartFolder, const GS::UniString& name = GS::UniString(kPartName, CC_UTF8))
    {
        IO::Folder package(Loc(pkg));
        return SurfaceGenerator().GenerateTexture(folder, name, meta, &package);
    }
    // Copies the diffuse and albedo images into folder inside the embedded library; with overwrite
    // false an existing file of the same name makes the call fail.
    int InsertImages(const GS::UniString& folder, bool overwrite)
    {
        GS::Array<std::shared_ptr<IO::File>> files;
        for (const char* kind : {"diffuse", "albedo"}) files.Push(std::make_shared<IO::File>(Loc(pkg / (G + "_" + kind + ".jpg"))));
        return SurfaceGenerator().InsertJpegs(folder, files, overwrite);
    }
    // An empty embedded library and no armed faults.
    void FreshProject()
    {
        hostsim::ResetProject();
        hostsim::ClearFaults();
        // Removing and recreating the library folder drops parts saved by earlier loop passes, so
        // LibraryParts counts only the current pass.
        fs::remove_all(lib);
        fs::create_directories(lib);
        hostsim::SetEmbeddedLibrary(lib);
    }
    hostsim::PartFile OnlyPart()
    {
        const auto parts = hostsim::LibraryParts();
        // Throws rather than asserting, because ASSERT cannot be used in a function that returns a
        // value.
        if (parts.size() != 1) throw std::runtime_error("expected one part, found " + std::to_string(parts.size()));
        return hostsim::ReadPartFile(parts[0].file);
    }
    // Matches Type exactly and returns a reference into meta, so edits through it change what the
    // next Generate reads.
    korvelin::models::File& FileOfRole(const char* role)
    {
        for (auto& f : meta.Files.GetByRef())
            if (f.Type.Get() == role) return f;
        throw std::logic_error(role);
    }

    // Members are built in declaration order, so dir exists before lib, pkg and tmp are derived
    // from its path; faults, declared first, is destroyed last.
    hostsim::FaultScope faults;
    tbtools::TempDir dir;
    fs::path lib = dir.path() / "Embedded";
    fs::path pkg = dir.path() / "Package";
    fs::path tmp = dir.path() / "Temp";
    MetaFile meta;
};

TEST_F(SurfaceGeneratorTest, WritesThePartAndTheHostMakesItsSurface)
{
    // Images go in first because the surface's texture file is expected at the copied path under
    // rawimages.
    ASSERT_EQ(InsertImages("korvelin/rawimages", true), NoError);
    EXPECT_TRUE(fs::exists(lib / "korvelin" / "rawimages" / (G + "_diffuse.jpg")));
    ASSERT_EQ(Generate(), NoError);

    const auto parts = hostsim::LibraryParts();
    ASSERT_EQ(parts.size(), 1u);
    // The slash-separated folder argument becomes nested folders inside the embedded library.
    EXPECT_EQ(parts[0].file.parent_path(), fs::canonical(lib / "Red" / "Stretcher - WF" / "Grey 1.20-1.00"));
    const hostsim::PartFile part = hostsim::ReadPartFile(parts[0].file);
    EXPECT_EQ(part.typeID, 4);
    EXPECT_FALSE(part.isPlaceable);
    EXPECT_TRUE(part.isTemplate);
    EXPECT_EQ(part.name, kPartName);
    EXPECT_EQ(part.ownUnID, "{" + G + "}-{" + G + "}");
    EXPECT_EQ(part.parentUnID, BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(186).ToUniString().ToUtf8());
    EXPECT_EQ(part.ownerID, pemtrix::libraryTools::kAddOnDeveloperId);

    std::vector<std::string> order;
    for (const auto& s : part.sections) {
        order.push_back(s.TypeText());
        EXPECT_EQ(s.subIdent, 0);
    }
    // Sections appear in this order, each with sub-identifier 0; the failure test below indexes
    // its faults by the same order.
    EXPECT_EQ(order, (std::vector<std::string>{"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "KRV1"}));
    EXPECT_EQ(part.Find("CTXT")->bytes, "Library Part written by korvelin texture generator");
    EXPECT_EQ(part.Find("KWRD")->bytes, G);
    EXPECT_EQ(part.Find("CPYR")->bytes, "Copyright korvelin");
    EXPECT_EQ(part.Find("KRV1")->bytes, pemtrix::json::Converter<MetaFile>::ToString(meta, true).ToUtf8());
    EXPECT_EQ(part.Find("KRV1")->bytes.back(), '}');

    const std::string& script = part.Find("1DSC")->bytes;
    EXPECT_EQ(script.rfind(std::string("DEFINE FILL \"") + kPattern + "\"", 0), 0u);
    // The script ends in exactly one NUL, while the metadata section ends in its closing brace
    // with none.
    EXPECT_EQ(script.find('\0'), script.size() - 1) << "one NUL, at the end";
    std::vector<fs::path> raw;
    for (const auto& e : fs::directory_iterator(tmp)) raw.push_back(e.path());
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].extension(), ".raw");
    // The temporary folder holds only the assembled script, as one .raw file identical to the 1DSC
    // section.
    EXPECT_EQ(Slurp(raw[0]), script) << "the assembled script stays in the temporary folder";

    const std::string& preview = part.Find("GIFF")->bytes;
    // The preview section is the MIME type with its terminating NUL, ten bytes, followed by a GIF
    // of the albedo's 64 by 32 pixels.
    EXPECT_EQ(preview.substr(0, 10), std::string("image/gif\0", 10));
    EXPECT_EQ(hostsim::GifSize(preview.substr(10)), std::make_pair(64, 32));
    EXPECT_TRUE(hostsim::Reports().empty());

    // What the host made of the master script.
    const auto fill = hostsim::FindFill(kPattern);
    ASSERT_TRUE(fill);
    ASSERT_EQ(fill->lines.size(), 2u);
    EXPECT_DOUBLE_EQ(fill->lines[0].direction, 45);
    const auto surface = hostsim::FindSurface(kPartName);
    ASSERT_TRUE(surface);
    // The hex a0b1c2 splits into 160, 177 and 194, each divided by 255.
    EXPECT_NEAR(surface->red, 160 / 255.0, 1e-6);
    EXPECT_NEAR(surface->green, 177 / 255.0, 1e-6);
    EXPECT_NEAR(surface->blue, 194 / 255.0, 1e-6);
    EXPECT_EQ(surface->fillIndex, fill->index);
    EXPECT_EQ(surface->textureName, G + "_diffuse");
    ASSERT_TRUE(surface->textureFile);
    EXPECT_EQ(*surface->textureFile, fs::canonical(lib / "korvelin" / "rawimages" / (G + "_diffuse.jpg")));
    // Each image item holds the file name without extension, quoted with backticks; the alpha
    // image fills two items.
    const std::pair<const char*, std::string> images[] = {
        {"C4D_SHIMAGE_FILE_1", G + "_diffuse"}, {"C4D_SHIMAGE_FILE_3", G + "_ao"},    {"C4D_SHIMAGE_FILE_42", G + "_alpha"},
        {"C4D_SHIMAGE_FILE_38", G + "_alpha"},  {"C4D_SHIMAGE_FILE_40", G + "_normal"},
    };
    for (const auto& [item, value] : images) {
        const auto* v = Entry(*surface, item);
        ASSERT_NE(v, nullptr) << item;
        EXPECT_EQ(v->text, value) << item;
        EXPECT_EQ(v->quote, '`') << item;
    }
    // Width 1.5 and Height 0.75 from the albedo record, printed with six decimals.
    EXPECT_EQ(Entry(*surface, "C4D_CHSIZE_HORSIZE")->text, "1.500000");
    EXPECT_EQ(Entry(*surface, "C4D_CHSIZE_VERSIZE")->text, "0.750000");
}

TEST_F(SurfaceGeneratorTest, RolesIgnoreCaseAndTheFirstRecordWins)
{
    auto& files = meta.Files.GetByRef();
    files[0].Type.Set("Diffuse Texture");
    korvelin::models::File secondAlpha = files[2];
    secondAlpha.Filename.Set("other_alpha.jpg");
    files.Push(secondAlpha);
    files[3].Filename = korvelin::models::File().Filename;  // normal texture without a file name
    // Deleting index 5 before index 1 keeps index 5 on the hatch record when it is removed.
    files.Delete(5);                                         // no hatch
    files.Delete(1);                                         // no ao
    ASSERT_EQ(Generate(), NoError);

    const auto surface = hostsim::FindSurface(kPartName);
    ASSERT_TRUE(surface);
    // The role "Diffuse Texture" still matched despite its case, and the pushed second alpha
    // record lost to the first.
    EXPECT_EQ(Entry(*surface, "C4D_SHIMAGE_FILE_1")->text, G + "_diffuse");
    EXPECT_EQ(Entry(*surface, "C4D_SHIMAGE_FILE_42")->text, G + "_alpha");
    EXPECT_EQ(Entry(*surface, "C4D_SHIMAGE_FILE_38")->text, G + "_alpha");
    // A normal record without a file name, or no ao record, falls back to a fixed default image
    // name instead of leaving the item out.
    EXPECT_EQ(Entry(*surface, "C4D_SHIMAGE_FILE_40")->text, "KRV_Texture_Selbeck Rilled_Normal_1");
    EXPECT_EQ(Entry(*surface, "C4D_SHIMAGE_FILE_3")->text, "KRV_Texture_Selbeck Rilled_Occlusion_1");
    ASSERT_TRUE(hostsim::FindFill(kPattern));
    // Without a hatch record the fill is still defined, only with no lines.
    EXPECT_TRUE(hostsim::FindFill(kPattern)->lines.empty());
}

TEST_F(SurfaceGeneratorTest, MainColourIsReadAsHexadecimal)
{
    struct Case {
        const char* hex;  // null: no main colour
        int r, g, b;
    };
    // Case and a 0x prefix are accepted, leading blanks skipped and text after the digits ignored.
    // A short value fills from the low byte, so ff is blue 255; no colour gives grey 100.
    const Case cases[] = {
        {"a0b1c2", 160, 177, 194}, {"A0B1C2", 160, 177, 194}, {"0xa0b1c2", 160, 177, 194},
        {"  a0b1c2 and more", 160, 177, 194}, {"ff", 0, 0, 255}, {nullptr, 100, 100, 100},
    };
    for (const auto& c : cases) {
        // A missing colour is made by copying the unset member of a default MetaFile.
        if (c.hex != nullptr) meta.MainColorHex.Set(c.hex);
        else meta.MainColorHex = MetaFile().MainColorHex;
        ASSERT_EQ(Generate(), NoError);
        const auto s = hostsim::FindSurface(kPartName);
        ASSERT_TRUE(s) << (c.hex ? c.hex : "none");
        EXPECT_NEAR(s->red, c.r / 255.0, 1e-6) << (c.hex ? c.hex : "none");
        EXPECT_NEAR(s->green, c.g / 255.0, 1e-6) << (c.hex ? c.hex : "none");
        EXPECT_NEAR(s->blue, c.b / 255.0, 1e-6) << (c.hex ? c.hex : "none");
        EXPECT_EQ(s->fillIndex != 0, c.hex != nullptr) << "the material uses the fill only with a main colour";
    }
    // Every pass used the same folder and name, so each Generate replaced the part, surface and
    // fill instead of adding new ones.
    EXPECT_EQ(hostsim::LibraryParts().size(), 1u) << "each import replaced the part";
    EXPECT_EQ(hostsim::Surfaces().size(), 1u);
    EXPECT_EQ(hostsim::Fills().size(), 1u);
}

TEST_F(SurfaceGeneratorTest, AnUnreadableMainColourLeavesThePartUnsaved)
{
    // A leading # throws std::invalid_argument and nine hex digits throw std::out_of_range; in
    // both cases Generate fails before any part or surface is made.
    meta.MainColorHex.Set("#a0b1c2");
    EXPECT_THROW(Generate(), std::invalid_argument);
    meta.MainColorHex.Set("1a0b1c2ff");
    EXPECT_THROW(Generate(), std::out_of_range);
    EXPECT_TRUE(hostsim::LibraryParts().empty());
    EXPECT_TRUE(hostsim::Surfaces().empty());
}

TEST_F(SurfaceGeneratorTest, PatternNameAlwaysHasBothSeparators)
{
    struct Case {
        const char* pattern;  // null: none
        const char* format;   // null: no article
        double bed, perpend;
        const char* expected;
    };
    // Joint sizes are multiplied by 100 and printed with two decimals: 0.012 gives 1.20, 0.0 gives
    // 0.00 and 0.00999 rounds to 1.00. A missing pattern or article leaves an empty piece, but
    // both " - " separators stay.
    const Case cases[] = {
        {"Stretcher", "WF", 0.012, 0.01, "Stretcher - WF - 1.20-1.00"},
        {nullptr, "WF", 0.012, 0.01, " - WF - 1.20-1.00"},
        {"Stretcher", nullptr, 0.012, 0.01, "Stretcher -  - 1.20-1.00"},
        {"Cross", "DF", 0.0, 0.00999, "Cross - DF - 0.00-1.00"},
    };
    for (const auto& c : cases) {
        MetaFile m = meta;
        if (c.pattern == nullptr) m.PatternType = MetaFile().PatternType;
        else m.PatternType.Set(c.pattern);
        if (c.format == nullptr) m.ArticleMix.GetByRef().Clear();
        else m.ArticleMix.GetByRef()[0].FormatName.Set(c.format);
        korvelin::models::Joint j = m.Joint.Get();
        j.BedSize.Set(c.bed);
        j.PerpendSize.Set(c.perpend);
        m.Joint.Set(j);
        EXPECT_EQ(SurfaceGenerator().GeneratePatternName(m).ToUtf8(), c.expected);
    }
    MetaFile noJoint = meta;
    noJoint.Joint = MetaFile().Joint;
    // Without a joint there are no sizes to print, so an exception escapes.
    EXPECT_ANY_THROW(SurfaceGenerator().GeneratePatternName(noJoint));
}

TEST_F(SurfaceGeneratorTest, NoLibraryOrFolderMeansNothingIsWritten)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int expected;
    };
    const Case cases[] = {
        {"no embedded library", [this] { hostsim::SetEmbeddedLibrary({}); }, APIERR_NOLIB},
        {"libraries unknown", [] { hostsim::FailCall("ACAPI_Environment/GLIB", -5, 0, -1); }, -5},
        {"last level not made", [] { hostsim::FailCall("ACAPI_Environment/CFOL", -6, 2, -1); }, -6},
        {"a folder name that steps out", [] {}, APIERR_BADNAME},
    };
    for (const auto& c : cases) {
        // Faults and the library are reset every pass so one case's arrangement does not leak into
        // the next.
        hostsim::ClearFaults();
        hostsim::SetEmbeddedLibrary(lib);
        c.arrange();
        const GS::UniString folder = std::string(c.what) == "a folder name that steps out" ? "Red/../../Outside" : kPartFolder;
        EXPECT_EQ(Generate(folder), c.expected) << c.what;
        EXPECT_EQ(InsertImages(folder, true), c.expected) << c.what;
        EXPECT_EQ(hostsim::CallCount("ACAPI_LibPart_Create"), 0) << c.what;
        EXPECT_EQ(hostsim::CallCount("ACAPI_Environment/CFIL"), 0) << c.what;
        EXPECT_FALSE(fs::exists(lib / "Red" / "Stretcher - WF" / "Grey 1.20-1.00")) << c.what;
        // Red/../.. climbs out of Embedded, so Outside would land beside it in the temporary
        // directory; it must not be made.
        EXPECT_FALSE(fs::exists(dir.path() / "Outside")) << c.what;
    }
    EXPECT_TRUE(hostsim::LibraryParts().empty());
}

TEST_F(SurfaceGeneratorTest, AFailedCreationWritesNothingAndStillReturnsZero)
{
    hostsim::FailCall("ACAPI_LibPart_Create", -7);
    // A failed creation is swallowed: NoError, no section written, overwrite mode off again,
    // though the folder made before creation remains.
    EXPECT_EQ(Generate(), NoError);
    EXPECT_EQ(hostsim::CallCount("ACAPI_LibPart_NewSection"), 0);
    EXPECT_FALSE(hostsim::OverwriteMode()) << "the overwrite mode is switched off again";
    EXPECT_TRUE(hostsim::LibraryParts().empty());
    EXPECT_TRUE(fs::is_directory(lib / "Red" / "Stretcher - WF" / "Grey 1.20-1.00"));
}

TEST_F(SurfaceGeneratorTest, EachFailedSectionWriteLosesOnlyThatSectionButScriptOrMetadataLoseThePart)
{
    const char* const order[] = {"CTXT", "KWRD", "CPYR", "1DSC", "GIFF", "KRV1"};
    for (int n = 0; n < 6; ++n) {
        FreshProject();
        // The WriteSection call at position n fails once with -9, so the section at order[n] is
        // the one lost.
        hostsim::FailCall("ACAPI_LibPart_WriteSection", -9, n, 1);
        if (n == 3) {
            EXPECT_THROW(Generate(), GS::GeneralException) << "a part without its master script is not saved as complete";
        } else {
            ASSERT_EQ(Generate(), NoError) << order[n];
        }
        // Losing the script throws and losing the metadata returns NoError, but in both cases
        // nothing is saved. Any other loss still saves six sections, with the failed one empty,
        // and the surface is made.
        if (n == 3 || n == 5) {
            EXPECT_TRUE(hostsim::LibraryParts().empty()) << order[n];
            EXPECT_EQ(hostsim::CallCount("ACAPI_LibPart_Save"), 0) << order[n];
            continue;
        }
        const hostsim::PartFile part = OnlyPart();
        ASSERT_EQ(part.sections.size(), 6u) << order[n];
        EXPECT_EQ(part.sections[static_cast<std::size_t>(n)].TypeText(), order[n]);
        EXPECT_TRUE(part.sections[static_cast<std::size_t>(n)].bytes.empty()) << order[n];
        EXPECT_TRUE(hostsim::FindSurface(kPartName).has_value()) << order[n];
    }
    // A failed save hands no location back; nothing may be released then.
    FreshProject();
    hostsim::FailCall("ACAPI_LibPart_Save", -10);
    EXPECT_EQ(Generate(), NoError);
    EXPECT_TRUE(hostsim::LibraryParts().empty());
}

TEST_F(SurfaceGeneratorTest, APreviewThatCannotBeMadeGivesOneAlertAndAPartWithoutIt)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"not a JPEG", [this] { std::ofstream(pkg / (G + "_albedo.jpg"), std::ios::trunc) << "text"; }},
        {"conversion refused", [] { hostsim::FailCall("ACAPI_Goodies/CMPI", -11); }},
        {"no albedo record", [this] { meta.Files.GetByRef().Delete(4); }},
        {"albedo file missing", [this] { fs::remove(pkg / (G + "_albedo.jpg")); }},
    };
    for (const auto& c : cases) {
        // SetUp and TearDown run per case to restart from the original package and metadata; gtest
        // also runs them once around the whole test.
        SetUp();
        c.arrange();
        ASSERT_EQ(Generate(), NoError) << c.what;
        const hostsim::PartFile part = OnlyPart();
        // Each failure drops only the preview: the part keeps its metadata and a single report,
        // shown with a dialog, carries kPreviewAlert.
        EXPECT_EQ(part.Find("GIFF"), nullptr) << c.what;
        EXPECT_NE(part.Find("KRV1"), nullptr) << c.what;
        const auto reports = hostsim::Reports();
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_EQ(reports[0].text, kPreviewAlert);
        EXPECT_TRUE(reports[0].withDialog);
        TearDown();
    }
}

TEST_F(SurfaceGeneratorTest, FileNamesThatLeaveThePackageCountAsMissing)
{
    const fs::path outside = dir.path() / "Outside";
    fs::create_directories(outside);
    std::ofstream(outside / "hatch.txt", std::ios::binary) << kHatch;
    std::ofstream(outside / "albedo.jpg", std::ios::binary) << hostsim::MakeJpeg(8, 8, 0);
    fs::create_symlink(outside / "hatch.txt", pkg / "linked_hatch.txt");
    fs::create_directory_symlink(outside, pkg / "linked_dir");
    // The hatch and albedo are named by a path with .., by an absolute path, or by links in the
    // package pointing outside. All must count as missing even though the targets exist and are
    // valid.
    const std::pair<std::string, std::string> cases[] = {
        {"../Outside/hatch.txt", "../Outside/albedo.jpg"},
        {(outside / "hatch.txt").string(), (outside / "albedo.jpg").string()},
        {"linked_hatch.txt", "linked_dir/albedo.jpg"},
    };
    for (const auto& [hatchName, albedoName] : cases) {
        // Clearing the reports keeps the expected count of one alert per pass.
        hostsim::ClearReports();
        FileOfRole("vector hatch single").Filename.Set(GS::UniString(hatchName, CC_UTF8));
        FileOfRole("albedo texture").Filename.Set(GS::UniString(albedoName, CC_UTF8));
        ASSERT_EQ(Generate(), NoError) << hatchName;
        EXPECT_TRUE(hostsim::FindFill(kPattern)->lines.empty()) << hatchName << ": the hatch outside is not read";
        EXPECT_EQ(OnlyPart().Find("GIFF"), nullptr) << albedoName;
        EXPECT_EQ(hostsim::Reports().size(), 1u) << albedoName;
    }
}

TEST_F(SurfaceGeneratorTest, NamesArriveAsGivenAndTheDocumentNameIsCutTo255Units)
{
    // An empty folder puts the images in the library root.
    ASSERT_EQ(InsertImages("", true), NoError);
    EXPECT_TRUE(fs::exists(lib / (G + "_albedo.jpg"))) << "an empty path is the embedded library itself";
    // Copying the same images again without overwrite fails on the existing names.
    EXPECT_EQ(InsertImages("", false), APIERR_NAMEALREADYUSED);

    // The name holds a non-ASCII letter and printf-style markers that must pass through literally,
    // and it runs past 255 UTF-16 units.
    const std::u16string longName = u"Br\u00efck %s %d_" + std::u16string(300, u'x');
    ASSERT_EQ(Generate("", GS::UniString(longName)), NoError);
    const auto parts = hostsim::LibraryParts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].file.parent_path(), fs::canonical(lib));
    // The cut is counted in UTF-16 units, taken here with substr before conversion to UTF-8.
    EXPECT_EQ(parts[0].name, GS::Utf16ToUtf8(longName.substr(0, 255)));
    EXPECT_TRUE(hostsim::FindSurface(GS::Utf16ToUtf8(longName))) << "the material keeps the whole name";
}

}  // namespace
