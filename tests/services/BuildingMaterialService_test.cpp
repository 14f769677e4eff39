/*
 * Tests that a scan of the project's surfaces makes one building material for each surface whose
 * picture lies in the embedded library's image folder and has a readable library part. The scan
 * marks both attributes with the texture id as user data and attaches the firm's classification
 * and properties in one undoable step. ScanAfterImportTest gets its texture by downloading a
 * package over loopback HTTPS through DownloadHandler. ScanTest writes library parts through the
 * host API and adds surfaces itself. Each fixture resets the project, BuildingMaterialService and
 * ClassificationService first, and hostsim faults make chosen host calls fail so the tests can
 * check what a failure leaves behind.
 */
#include "services/Sev_BuildingMaterialService.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ACAPI/ACAPI.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Classification.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/Reports.hpp"
#include "hostsim/ScriptErrorsFailTest.hpp"
#include "json/Converter.hpp"
#include "package/PackageMaker.hpp"
#include "registry/ctrl_PaletteControler.hpp"
#include "services/ClassificationAndPropertyService.hpp"
#include "services/DownloadHandler.hpp"
#include "support/LoopbackHttps.hpp"
#include "support/StubBrowserWindow.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::services::BuildingMaterialService;
using korvelin::services::ClassificationService;
using pemtrix::controllers::PaletteController;
using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;

// Texture id used by most tests; the surface's picture path, the library part's unique id and the
// expected user-data bytes are all built from it.
const std::string kId = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
// A second texture id, for tests that need two textures side by side.
const std::string kId2 = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// One scan through the singleton. Whether it reads any surface depends on the surface count it saw
// last, as ScansRunOnlyWhenTheSurfaceCountChanges shows.
void Scan() { BuildingMaterialService::getInstance()->TriggerUpdates(); }

// Linear search by guid. The returned pointer points into defs, so it is valid only while that
// vector lives unchanged, which is why callers keep it in a local.
const hostsim::PropertyDefinitionData* DefinitionOf(const std::vector<hostsim::PropertyDefinitionData>& defs, const GS::Guid& guid)
{
    for (const auto& d : defs)
        if (d.guid == guid) return &d;
    return nullptr;
}

// The bytes of the add-on's user data on an attribute, or "(none)".
std::string MarkOf(int type, int index)
{
    const auto data = hostsim::UserDataOf(type, index);
    // A missing mark becomes readable text, so EXPECT_EQ against kId fails with a clear message
    // instead of dereferencing an empty result.
    return data ? data->bytes : "(none)";
}

using Pairs = std::vector<std::pair<GS::Guid, GS::Guid>>;
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// (definition name, value) of every property an attribute carries.
NamedValues NamedProperties(int type, int index)
{
    // Definitions are fetched once, then each value is resolved to its definition's name. "?"
    // stands for a value whose definition is not found, so a comparison fails visibly instead of
    // crashing.
    const auto defs = hostsim::PropertyDefinitions();
    NamedValues out;
    for (const auto& v : hostsim::PropertiesOf(type, index)) {
        const auto* d = DefinitionOf(defs, v.definition);
        out.emplace_back(d ? d->name : "?", v.text);
    }
    return out;
}

// Window for the import-complete palette that shows nothing and reports success, so an import can
// finish without a real browser control.
class ResultWindow : public testsupport::StubBrowserWindow {
public:
    ResultWindow() : StubBrowserWindow(false) {}
    void InitBrowserControl(const GS::UniString&, short, short, const GS::UniString&) override {}
    bool ShowIt() override { return true; }
};

// A texture imported the way users get one: a package downloaded and imported, then the scan.
class ScanAfterImportTest : public ::testing::Test {
protected:
    // Order matters: the server is started first, folders exist before hostsim is pointed at them,
    // and the services are reset only after the project is.
    ScanAfterImportTest()
    {
        // The reply builds the package from pkg when the request arrives, so a test may change pkg
        // after construction as long as it does so before Import().
        https.Serve(https.certs.leaf({"files.example.com"}), [this](const tbtools::RecordedRequest&) {
            tbtools::ServerReply reply;
            reply.status = 200;
            reply.body = tbtools::MakePackage(pkg);
            return reply;
        }, tbtools::TlsServer::Mode::Serve, "files.example.com");
        fs::create_directories(library);
        fs::create_directories(temp);
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        hostsim::SetSpecialFolder(12, temp);
        hostsim::AddFill("Solid");
        // Destroying the controller first drops whatever an earlier test registered, so the
        // factory and URL below are the only ones for the import-complete palette.
        PaletteController::DestroyInstance();
        PaletteController::getInstance()->RegisterFactory(Kind::ImportComplete, [] { return std::make_shared<ResultWindow>(); });
        PaletteController::getInstance()->SetConfiguration_Url(Kind::ImportComplete, [] { return GS::UniString("https://app.example.com/done"); });
        // Clears the service's remembered surface count, so the first scan of each test reads
        // every surface.
        BuildingMaterialService::Reset();
        ClassificationService::ResetOnDocumentChange();
        // One colour gives one article, which the tests need for classification. The ids mix case
        // on purpose: "kode11" in lower case must still give the density, and KODE30 has no label.
        pkg.colours = {"Red"};
        pkg.technicalInfo = {{"kode11", "1800,5", "Density", "kg/m3"},
                              {"KODE13", "0,75", "Thermal conductivity", "W/mK"},
                              {"KODE20", "Rood", "Colour", ""},
                              {"KODE30", "WF", "", ""}};  // no label: the definition takes the id
    }
    // Undoes the constructor's setup, so the next test does not see this test's folder, palette
    // registration or project.
    ~ScanAfterImportTest() override
    {
        PaletteController::DestroyInstance();
        hostsim::SetSpecialFolder(12, {});
        hostsim::ResetProject();
        ClassificationService::ResetOnDocumentChange();
    }

    // The URL's host matches the name in the served certificate. The call returns whether the
    // package was downloaded and imported.
    bool Import() { return korvelin::downloads::DownloadHandler::ProcessDownload("https://files.example.com/p/pkg.zip"); }

    tbtools::TempDir dir;
    fs::path library = dir.path() / "embedded";
    fs::path temp = dir.path() / "tmp";
    hostsim::FaultScope faults;
    tbtools::PackageSample pkg;
    // After what its handler reads: the server stops before that goes.
    testsupport::LoopbackHttps https;
};

TEST_F(ScanAfterImportTest, OneScanMakesOneClassifiedBuildingMaterialAndMarksBoth)
{
    ASSERT_TRUE(Import());
    // The import names the surface with a prefix, an underscore and the texture id; the test finds
    // it by that name.
    const auto surface = hostsim::FindSurface("Facing brick_" + kId);
    ASSERT_TRUE(surface);
    Scan();

    const auto materials = hostsim::BuildingMaterials();
    ASSERT_EQ(materials.size(), 1u);
    const auto& m = materials[0];
    // The material takes the surface's name and uses that surface as its cut surface.
    EXPECT_EQ(m.name, surface->name);
    EXPECT_EQ(m.manufacturer, "korvelin");
    EXPECT_EQ(m.cutSurface, surface->index);
    EXPECT_EQ(m.cutFill, 1);
    // "1800,5" gives 1800.5 because the comma is read as a decimal point, and the lower-case id is
    // still matched as the density code.
    EXPECT_DOUBLE_EQ(m.density, 1800.5) << "a lower-case id still gives the density";
    EXPECT_DOUBLE_EQ(m.thermalConductivity, 0.75);

    // The surface and the material get identical user data: version 1, the same platform sign, and
    // the 36 characters of kId.
    for (int type : {hostsim::kSurfaceType, hostsim::kBuildingMaterialType}) {
        const auto data = hostsim::UserDataOf(type, type == hostsim::kSurfaceType ? surface->index : m.index);
        ASSERT_TRUE(data) << type;
        EXPECT_EQ(data->version, 1);
        EXPECT_EQ(data->platformSign, 0x5757);
        EXPECT_EQ(data->bytes, kId) << "the GUID text without a terminating zero";
    }

    const auto systems = hostsim::ClassificationSystems();
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].name, "korvelin");
    EXPECT_EQ(systems[0].editionVersion, "v1");
    EXPECT_EQ(systems[0].description, "Korvelin Extra Material Properties");
    EXPECT_EQ((std::vector<int>{systems[0].year, systems[0].month, systems[0].day}), (std::vector<int>{2023, 1, 23}));
    // The system gets two root items, but the material is classified under the first one only.
    ASSERT_EQ(systems[0].items.size(), 2u);
    EXPECT_EQ(systems[0].items[0].name, "GevelStenen");
    EXPECT_EQ(systems[0].items[0].id, "gevelstenen");
    EXPECT_EQ(systems[0].items[1].name, "StraatStenen");
    EXPECT_EQ(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, m.index),
              (Pairs{{systems[0].guid, systems[0].items[0].guid}}));

    // "KODE13" (exact) never becomes a property; "kode11" in lower case does.
    EXPECT_EQ(NamedProperties(hostsim::kBuildingMaterialType, m.index),
              (NamedValues{{"Density", "1800,5"}, {"Colour", "Rood"}, {"KODE30", "WF"}}));
    const auto groups = hostsim::PropertyGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Korvelin");
    EXPECT_EQ(groups[0].groupType, 2);
    // Every definition the scan made sits in the single group and is available to both items.
    for (const auto& d : hostsim::PropertyDefinitions()) {
        EXPECT_EQ(d.group, groups[0].guid);
        EXPECT_EQ(d.collectionType, 1);
        EXPECT_EQ(d.valueType, 3);
        EXPECT_EQ(d.defaultVariantType, 3);
        EXPECT_EQ(d.defaultText, "");
        EXPECT_EQ(d.availability, (std::vector<GS::Guid>{systems[0].items[0].guid, systems[0].items[1].guid}));
    }
    for (const auto& v : hostsim::PropertiesOf(hostsim::kBuildingMaterialType, m.index)) {
        EXPECT_FALSE(v.isDefault);
        EXPECT_EQ(v.variantType, 3);
    }

    // Classification and properties went in as one undoable step.
    const auto steps = hostsim::UndoSteps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].name, "props");
    EXPECT_EQ(steps[0].result, NoError);
    // 1 + 2 + 1 + 1 + 3 + 3 = 11 changes in one step; the three definitions and three values match
    // the three properties checked above.
    EXPECT_EQ(steps[0].changes.size(), 1u + 2u + 1u + 1u + 3u + 3u) << "system, items, facade item, group, definitions, values";
    // No reports, because no host call refused anything in this run.
    EXPECT_TRUE(hostsim::Reports().empty());

    // Nothing changed: the next scan costs one host call and makes nothing.
    hostsim::ClearFaults();
    // The surface count is the same as at the last scan, so the scan reads the count and stops.
    Scan();
    EXPECT_EQ(hostsim::TotalCallCount(), 1);
    EXPECT_EQ(hostsim::CallCount("ACAPI_Attribute_GetNum"), 1);
    EXPECT_EQ(hostsim::BuildingMaterials().size(), 1u);
}

TEST_F(ScanAfterImportTest, TwoArticlesGiveABareBuildingMaterialWithoutUndoStep)
{
    // Two colours make two articles. With two articles the scan makes a material without numbers,
    // classification or properties, but it still marks it.
    pkg.colours = {"Red", "Blue"};
    ASSERT_TRUE(Import());
    Scan();
    const auto materials = hostsim::BuildingMaterials();
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].density, 0);
    EXPECT_EQ(materials[0].thermalConductivity, 0);
    EXPECT_TRUE(hostsim::UndoSteps().empty());
    EXPECT_TRUE(hostsim::ClassificationSystems().empty());
    EXPECT_TRUE(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, materials[0].index).empty());
    EXPECT_TRUE(hostsim::UserDataOf(hostsim::kBuildingMaterialType, materials[0].index));
}

// Projects built in the stand-in: texture parts written through the host, surfaces added.
class ScanTest : public ::testing::Test {
protected:
    // Only the lower-case "korvelin/rawimages" folder is made, because that is the folder the scan
    // accepts.
    void SetUp() override
    {
        hostsim::ResetProject();
        fs::create_directories(library / "korvelin" / "rawimages");
        hostsim::SetEmbeddedLibrary(library);
        hostsim::AddFill("Solid");
        BuildingMaterialService::Reset();
        ClassificationService::ResetOnDocumentChange();
    }
    void TearDown() override
    {
        hostsim::ResetProject();
        ClassificationService::ResetOnDocumentChange();
    }

    // Builds metadata JSON with one ArticleMix entry per article, each holding the same technical
    // info. For example, articles = 2 gives two entries separated by a comma.
    static std::string Meta(const std::string& id, const std::string& technicalInfo, int articles = 1)
    {
        std::string mix;
        for (int i = 0; i < articles; ++i) mix += std::string(i ? "," : "") + R"({"ArticleCode":"A","TechnicalInfo":[)" + technicalInfo + "]}";
        return R"({"TextureId":")" + id + R"(","ArticleMix":[)" + mix + "]}";
    }

    // Saves a texture library part holding the metadata. Its unique id is the texture id twice,
    // or the texture id with another revision.
    void WritePart(const std::string& id, const std::string& meta, const std::string& revision = {})
    {
        API_LibPart p;
        // Zeroing leaves every field not set below empty.
        std::memset(&p, 0, sizeof p);
        p.typeID = APILib_ObjectID;
        const std::string docName = "Part " + id + (revision.empty() ? "" : " " + revision);
        const std::u16string name(docName.begin(), docName.end());
        std::copy(name.begin(), name.end(), p.docu_UName);
        // The unique id is "{id}-{id}", or "{id}-{revision}" when a revision is given, so two
        // parts can share one texture id.
        std::strcpy(p.ownUnID, ("{" + id + "}-{" + (revision.empty() ? id : revision) + "}").c_str());
        IO::Location where(GS::UniString::FromUtf8(library.u8string()));
        p.location = &where;
        bool overwrite = true;
        // Allows a part with an existing unique id to replace the earlier one. The two-parts test
        // relies on this when it writes the same id twice.
        ASSERT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &overwrite), NoError);
        ASSERT_EQ(ACAPI_LibPart_Create(&p), NoError);
        API_LibPartSection head{};
        // The metadata goes into a KRV1 section. The scan reads it back through
        // ACAPI_LibPart_GetSection, which FailuresSkipQuietly makes fail.
        head.sectType = FourCC("KRV1");
        ASSERT_EQ(ACAPI_LibPart_NewSection(&head), NoError);
        ASSERT_EQ(ACAPI_LibPart_WriteSection(static_cast<Int32>(meta.size()), meta.data()), NoError);
        ASSERT_EQ(ACAPI_LibPart_EndSection(), NoError);
        ASSERT_EQ(ACAPI_LibPart_Save(&p), NoError);
        delete p.location;
    }

    // Writes the part, then adds a surface whose picture has the path the scan accepts, and
    // returns the surface's index.
    int AddTexture(const std::string& surface, const std::string& id, const std::string& technicalInfo = {}, int articles = 1)
    {
        WritePart(id, Meta(id, technicalInfo, articles));
        return hostsim::AddSurface(surface, Picture(id));
    }

    // The scan takes the text before the first underscore of the file name as the texture id.
    // "<id>_diffuse.jpg" therefore yields <id>.
    fs::path Picture(const std::string& id) const { return library / "korvelin" / "rawimages" / (id + "_diffuse.jpg"); }

    // A fresh project for one round of a loop of cases.
    void Restart()
    {
        // Removing the library drops the parts of the earlier round. Clearing faults last keeps
        // faults from the earlier round out of the new one.
        TearDown();
        fs::remove_all(library);
        SetUp();
        hostsim::ClearFaults();
    }

    tbtools::TempDir dir;
    fs::path library = dir.path() / "embedded";
    hostsim::FaultScope faults;
};

TEST_F(ScanTest, OnlySurfacesWithAPartInTheImageFolderAreHandled)
{
    // A capitalised sibling folder, used to show that the folder name must match in case.
    fs::create_directories(library / "Korvelin" / "rawimages");
    AddTexture("Good", kId);
    WritePart(kId2, Meta(kId2, ""));
    hostsim::AddSurface("Capital folder", library / "Korvelin" / "rawimages" / (kId2 + "_diffuse.jpg"));
    hostsim::AddSurface("No texture");
    hostsim::AddSurface("Elsewhere", dir.path() / "pictures" / (kId2 + "_diffuse.jpg"));
    hostsim::AddSurface("No underscore", library / "korvelin" / "rawimages" / (kId2 + ".jpg"));
    // This id has no library part, so the surface is skipped.
    hostsim::AddSurface("Part deleted", library / "korvelin" / "rawimages" / "11111111-2222-4333-8444-555555555555_diffuse.jpg");
    Scan();
    ASSERT_EQ(hostsim::BuildingMaterials().size(), 1u);
    EXPECT_EQ(hostsim::BuildingMaterials()[0].name, "Good");
    // Only the handled surface carries a mark; every skipped surface is left untouched.
    for (const auto& s : hostsim::Surfaces()) EXPECT_EQ(s.userData.has_value(), s.name == "Good") << s.name;
}

TEST_F(ScanTest, TechnicalNumbersReadLikeTheCLibraryWithACommaAsPoint)
{
    struct Case {
        const char* value;
        double number;
    } cases[] = {{"0,75", 0.75}, {"1.234,5", 1.234}, {"1800", 1800}, {" -2,5e1x", -25}, {"abc", 0}, {"", 0}, {",", 0}, {"inf", 0}, {"0x10", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(BuildingMaterialService::TechnicalNumber(c.value), c.number) << c.value;

    struct IdCase {
        const char* location;
        const char* id;
    } ids[] = {{"/a/korvelin/rawimages/ABC_diffuse_x.jpg", "ABC"}, {"/a/korvelin/rawimages/ABC.jpg", "ABC.jpg"}, {"/a_b/c", "c"}};
    for (const auto& c : ids) EXPECT_EQ(BuildingMaterialService::TextureIdText(c.location).ToUtf8(), c.id);
}

TEST_F(ScanTest, ScansRunOnlyWhenTheSurfaceCountChanges)
{
    AddTexture("A", kId);
    Scan();
    ASSERT_EQ(hostsim::BuildingMaterials().size(), 1u);

    // Deleted and another added: the same count, so the new surface waits.
    ASSERT_TRUE(hostsim::DeleteAttribute(hostsim::kSurfaceType, 1));
    AddTexture("B", kId2);
    Scan();
    EXPECT_EQ(hostsim::BuildingMaterials().size(), 1u);

    // After a reset every surface is read; the marked one is skipped.
    BuildingMaterialService::Reset();
    Scan();
    ASSERT_EQ(hostsim::BuildingMaterials().size(), 2u);
    EXPECT_EQ(hostsim::BuildingMaterials()[1].name, "B");

    // A host that appends rather than filling the hole changes the count: the next scan sees it.
    hostsim::SetAttributeHoleReuse(false);
    // Appending grows the count, so this scan runs. Deleting index 1 and appending D grows it
    // again, and that scan must step over the empty index 1.
    AddTexture("C", "22222222-2222-4333-8444-555555555555");
    Scan();
    ASSERT_EQ(hostsim::BuildingMaterials().size(), 3u);
    ASSERT_TRUE(hostsim::DeleteAttribute(hostsim::kSurfaceType, 1));
    AddTexture("D", "33333333-2222-4333-8444-555555555555");
    Scan();
    EXPECT_EQ(hostsim::BuildingMaterials().size(), 4u) << "the hole is skipped, the new surface handled";
}

TEST_F(ScanTest, FailuresSkipQuietly)
{
    AddTexture("A", kId, R"({"Id":"KODE20","Value":"x","Label":"L"})");

    // GetNum fails, so the scan stops before reading any surface.
    hostsim::FailCall("ACAPI_Attribute_GetNum", APIERR_GENERAL);
    Scan();
    EXPECT_TRUE(hostsim::BuildingMaterials().empty()) << "counting failed: nothing happens";
    hostsim::ClearFaults();
    Scan();
    // The failed count was not remembered, so this scan reads the surfaces again.
    EXPECT_EQ(hostsim::BuildingMaterials().size(), 1u) << "the count was not taken as seen";

    // Unreadable metadata: a bare building material, no classification.
    Restart();
    AddTexture("B", kId2, R"({"Id":"KODE11","Value":"5"})");
    // The part's section cannot be read, so the metadata is missing; the material is still made,
    // but without numbers or properties.
    hostsim::FailCall("ACAPI_LibPart_GetSection", APIERR_GENERAL);
    Scan();
    ASSERT_EQ(hostsim::BuildingMaterials().size(), 1u);
    EXPECT_EQ(hostsim::BuildingMaterials()[0].density, 0);
    EXPECT_TRUE(hostsim::UndoSteps().empty());
}

// A building material record with only its name set; every other field keeps the record's default.
hostsim::BuildingMaterialAttribute Named(const std::string& name)
{
    hostsim::BuildingMaterialAttribute m;
    m.name = name;
    return m;
}

// What the host leaves in the record's index after a failed creation is not stated, so the scan
// must not use it: under either host behaviour the other attribute receives nothing.
TEST_F(ScanTest, ABuildingMaterialThatCannotBeMadeGetsNothingAndNothingLandsElsewhere)
{
    struct Case {
        const char* what;
        bool nameTaken;  // else the host fails the creation
        bool hostWritesIndex;
    } cases[] = {{"host fault", false, false},
                 {"host fault, an index written", false, true},
                 {"name in use", true, false},
                 {"name in use, its index written", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        hostsim::SetFailedCreateWritesIndex(c.hostWritesIndex);
        // The other material either takes the surface's name, so the host refuses to create "A",
        // or has an unrelated name while creation is made to fail.
        const int other = hostsim::AddBuildingMaterial(Named(c.nameTaken ? "A" : "Unrelated"));
        AddTexture("A", kId, R"({"Id":"KODE20","Value":"x","Label":"L"})");
        if (!c.nameTaken) hostsim::FailCall("ACAPI_Attribute_Create", APIERR_GENERAL);
        Scan();

        // Only the other material exists; nothing was created for the surface.
        EXPECT_EQ(hostsim::BuildingMaterials().size(), 1u);
        EXPECT_FALSE(hostsim::UserDataOf(hostsim::kBuildingMaterialType, other)) << "never user data on another attribute";
        EXPECT_TRUE(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, other).empty());
        EXPECT_TRUE(hostsim::PropertiesOf(hostsim::kBuildingMaterialType, other).empty());
        EXPECT_TRUE(hostsim::UndoSteps().empty()) << "no \"props\" command without a building material";
        const auto mark = hostsim::UserDataOf(hostsim::kSurfaceType, 1);
        ASSERT_TRUE(mark) << "the surface is marked all the same";
        EXPECT_EQ(mark->bytes, kId);

        // Marked, so it is not tried again.
        BuildingMaterialService::Reset();
        Scan();
        EXPECT_EQ(hostsim::CallCount("ACAPI_Attribute_Create"), 1);
    }
}

// Two library parts of one texture: each surface gets one building material, from the part
// that the host's search gives. Which one that is, is the host's, so both answers are tried.
TEST_F(ScanTest, TwoPartsOfOneTextureGiveOneBuildingMaterialPerSurface)
{
    // The two metadata texts differ in density and colour, and only the older has Size, so the
    // results show which part the scan read.
    const std::string current = Meta(kId, R"({"Id":"KODE11","Value":"1000"},{"Id":"KODE20","Value":"Rood","Label":"Colour"})");
    const std::string older = Meta(kId, R"({"Id":"KODE11","Value":"2000"},{"Id":"KODE20","Value":"Blauw","Label":"Colour"},)"
                                        R"({"Id":"KODE30","Value":"WF","Label":"Size"})");
    struct Case {
        const char* what;
        bool olderCopyInLoadedLibrary;  // else an older revision beside it in the embedded library
        bool lastMatch;
        bool givesOlder;
    } cases[] = {{"another revision, lowest index", false, false, false},
                 {"another revision, highest index", false, true, true},
                 {"a copy in another library, lowest index", true, false, true},
                 {"a copy in another library, highest index", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        // Chooses whether the host's part search returns the first or the last matching part.
        hostsim::SetPartSearchGivesLastMatch(c.lastMatch);
        if (c.olderCopyInLoadedLibrary) {
            // A library of an earlier project that holds the same part, loaded beside the
            // embedded one (which comes last).
            WritePart(kId, older);
            const fs::path elsewhere = dir.path() / "earlier project";
            fs::remove_all(elsewhere);
            fs::create_directories(elsewhere);
            fs::copy(hostsim::LibraryParts().at(0).file, elsewhere);
            WritePart(kId, current);
            hostsim::AddLoadedLibrary(elsewhere);
        } else {
            WritePart(kId, current);
            WritePart(kId, older, "99999999-2222-4333-8444-555555555555");
        }
        // Both branches end with exactly two parts of the same texture id.
        ASSERT_EQ(hostsim::LibraryParts().size(), 2u);
        hostsim::AddSurface("Brick", Picture(kId));
        hostsim::AddSurface("Brick copy", Picture(kId));
        Scan();

        const auto materials = hostsim::BuildingMaterials();
        ASSERT_EQ(materials.size(), 2u);
        const auto systems = hostsim::ClassificationSystems();
        ASSERT_EQ(systems.size(), 1u);
        for (const auto& m : materials) {
            SCOPED_TRACE(m.name);
            // Both materials come from the same part in each case, so their numbers agree.
            EXPECT_DOUBLE_EQ(m.density, c.givesOlder ? 2000 : 1000);
            EXPECT_EQ(MarkOf(hostsim::kBuildingMaterialType, m.index), kId);
            EXPECT_EQ(MarkOf(hostsim::kSurfaceType, m.cutSurface), kId);
            EXPECT_EQ(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, m.index), (Pairs{{systems[0].guid, systems[0].items[0].guid}}));
            EXPECT_EQ(NamedProperties(hostsim::kBuildingMaterialType, m.index),
                      c.givesOlder ? (NamedValues{{"Colour", "Blauw"}, {"Size", "WF"}}) : (NamedValues{{"Colour", "Rood"}}));
        }
        EXPECT_EQ(materials[0].name, "Brick");
        EXPECT_EQ(materials[1].name, "Brick copy");
        // The older data defines Colour and Size, the current data only Colour. The second
        // material reuses the definitions the first one made.
        EXPECT_EQ(hostsim::PropertyDefinitions().size(), c.givesOlder ? 2u : 1u) << "the second material finds the definitions of the first";
        // One undoable step for each material.
        EXPECT_EQ(hostsim::UndoSteps().size(), 2u);

        // Both surfaces are marked: a full scan again makes nothing.
        BuildingMaterialService::Reset();
        Scan();
        EXPECT_EQ(hostsim::BuildingMaterials().size(), 2u);
    }
}

// Every host call of the classification service fails in turn, through the scan, in a project
// without anything of the firm's and in one that holds the system, its items and the group.
// Whatever fails, the new building material keeps what the scan gives it, nothing reaches the
// other attribute, and whatever is attached names things that exist.
TEST_F(ScanTest, AnyFailingClassificationCallLeavesASoundProject)
{
    // The host calls the classification service makes; each occurrence of each call is failed in
    // turn below.
    const char* const points[] = {
        "ACAPI_CallUndoableCommand",
        "ACAPI_Classification_GetClassificationSystem",
        "ACAPI_Classification_GetClassificationSystemRootItems",
        "ACAPI_Classification_CreateClassificationSystem",
        "ACAPI_Classification_GetClassificationItem",
        "ACAPI_Classification_CreateClassificationItem",
        "ACAPI_Attribute_GetClassificationItems",
        "ACAPI_Attribute_AddClassificationItem",
        "ACAPI_Property_GetPropertyGroups",
        "ACAPI_Property_CreatePropertyGroup",
        "ACAPI_Property_GetPropertyDefinitions",
        "ACAPI_Property_CreatePropertyDefinition",
        "ACAPI_Attribute_SetProperty",
    };
    // KODE11 gives the density and is not a property; the other three data become properties, with
    // KODE40 having no label.
    const std::string data = R"({"Id":"KODE11","Value":"1800"},{"Id":"KODE20","Value":"Rood","Label":"Colour"},)"
                             R"({"Id":"KODE30","Value":"WF","Label":"Size"},{"Id":"KODE40","Value":"40"})";
    // Expected values keyed by datum id. A definition's description holds that id, as the check on
    // v.text relies on.
    const std::map<std::string, std::string> values = {{"KODE20", "Rood"}, {"KODE30", "WF"}, {"KODE40", "40"}};

    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "system and group exist" : "empty project");
        // Builds the project; returns the index of the other building material.
        auto build = [&] {
            Restart();
            const int other = hostsim::AddBuildingMaterial(Named("Other"));
            if (existing) {
                // The existing layout gives the service a system, both items, the group and one
                // definition to find instead of create.
                const GS::Guid system = hostsim::AddClassificationSystem("korvelin", "v1");
                hostsim::AddClassificationItem(system, "GevelStenen");
                hostsim::AddClassificationItem(system, "StraatStenen");
                hostsim::AddPropertyDefinition(hostsim::AddPropertyGroup("Korvelin"), "Colour", "KODE20");
            }
            AddTexture("A", kId, data);
            hostsim::ClearFaults();
            return other;
        };
        // A run without faults gives the expected properties and records how often each call is
        // made. The loop then fails each occurrence once.
        build();
        Scan();
        const auto sound = hostsim::FindBuildingMaterial("A");
        ASSERT_TRUE(sound);
        EXPECT_EQ(NamedProperties(hostsim::kBuildingMaterialType, sound->index),
                  (NamedValues{{"Colour", "Rood"}, {"Size", "WF"}, {"KODE40", "40"}}))
            << "a datum without a label is named after its id";
        EXPECT_TRUE(hostsim::Reports().empty());
        std::map<std::string, int> calls;
        for (const char* point : points) calls[point] = hostsim::CallCount(point);

        for (const char* point : points)
            for (int n = 0; n < calls[point]; ++n) {
                SCOPED_TRACE(std::string(point) + " call " + std::to_string(n + 1) + " fails");
                const int other = build();
                // The last argument is the zero-based occurrence to fail, so n = 0 fails the first
                // call.
                hostsim::FailCall(point, APIERR_GENERAL, n);
                Scan();
                // Confirms the scan reached the failing occurrence, so the round really tested a
                // failure.
                ASSERT_GT(hostsim::CallCount(point), n) << "the fault fired";

                EXPECT_FALSE(hostsim::UserDataOf(hostsim::kBuildingMaterialType, other));
                EXPECT_TRUE(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, other).empty());
                EXPECT_TRUE(hostsim::PropertiesOf(hostsim::kBuildingMaterialType, other).empty());

                const auto made = hostsim::FindBuildingMaterial("A");
                ASSERT_TRUE(made);
                // Density, mark and cut-surface mark come from the scan itself, so any
                // classification failure leaves them in place.
                EXPECT_DOUBLE_EQ(made->density, 1800);
                EXPECT_EQ(MarkOf(hostsim::kBuildingMaterialType, made->index), kId);
                EXPECT_EQ(MarkOf(hostsim::kSurfaceType, made->cutSurface), kId);

                const auto systems = hostsim::ClassificationSystems();
                // Every attached classification must name an existing item of the firm's system,
                // never a half-made one.
                for (const auto& [system, item] : hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, made->index)) {
                    bool known = false;
                    for (const auto& s : systems)
                        for (const auto& i : s.items) known = known || (s.guid == system && i.guid == item && s.name == "korvelin");
                    EXPECT_TRUE(known) << "a classification names an item of the firm's system";
                }
                const auto groups = hostsim::PropertyGroups();
                const auto defs = hostsim::PropertyDefinitions();
                // Every property must point to an existing definition in the firm's group and
                // carry that datum's value.
                for (const auto& v : hostsim::PropertiesOf(hostsim::kBuildingMaterialType, made->index)) {
                    const auto* d = DefinitionOf(defs, v.definition);
                    ASSERT_NE(d, nullptr);
                    bool inGroup = false;
                    for (const auto& g : groups) inGroup = inGroup || (g.guid == d->group && g.name == "Korvelin");
                    EXPECT_TRUE(inGroup) << d->name;
                    EXPECT_EQ(v.text, values.at(d->description)) << d->name;
                }

                // A datum whose definition the host refused is never lost silently.
                if (std::string(point) != "ACAPI_CallUndoableCommand")
                    for (const auto& [id, value] : values) {
                        bool defined = false;
                        for (const auto& d : defs) defined = defined || d.description == id;
                        bool reported = false;
                        for (const auto& r : hostsim::Reports()) reported = reported || r.text.find("(" + id + ")") != std::string::npos;
                        EXPECT_TRUE(defined || reported) << id << " has no definition and no report";
                    }

                const auto steps = hostsim::UndoSteps();
                // Unless the command call itself fails, there is exactly one step, and it ends
                // with NoError even when a call inside it failed.
                if (std::string(point) == "ACAPI_CallUndoableCommand") {
                    EXPECT_TRUE(steps.empty());
                } else {
                    ASSERT_EQ(steps.size(), 1u);
                    EXPECT_EQ(steps[0].name, "props");
                    EXPECT_EQ(steps[0].result, NoError);
                }
            }
    }
}

// The classification service against projects that already hold some of what it needs.
class ClassificationTest : public ScanTest {};

TEST_F(ClassificationTest, ExistingSystemsAndGroupsAreUsedAsFound)
{
    // The matching system has only the facade item. A v2 system and a lower-case group sit beside
    // it as near misses that must not be picked.
    const GS::Guid system = hostsim::AddClassificationSystem("korvelin", "v1");
    const GS::Guid facade = hostsim::AddClassificationItem(system, "GevelStenen");
    hostsim::AddClassificationSystem("korvelin", "v2");
    hostsim::AddPropertyGroup("korvelin");
    const GS::Guid group = hostsim::AddPropertyGroup("Korvelin");
    // An existing definition for KODE20 under another name; the scan must reuse it instead of
    // making a "Colour" definition.
    hostsim::AddPropertyDefinition(group, "Old", "KODE20");

    AddTexture("A", kId, R"({"Id":"KODE20","Value":"a","Label":"Colour"},{"Id":"KODE30","Value":"b","Label":"Size"})");
    Scan();

    EXPECT_EQ(hostsim::ClassificationSystems().size(), 2u) << "nothing created, not even the missing paving item";
    EXPECT_EQ(hostsim::ClassificationSystems()[0].items.size(), 1u);
    // The material goes into the found system's facade item at index 1, the first building
    // material.
    EXPECT_EQ(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, 1), (Pairs{{system, facade}}));
    EXPECT_EQ(hostsim::PropertyGroups().size(), 2u) << "the lower-case group is not used, nor a new one made";
    const auto defs = hostsim::PropertyDefinitions();
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1].name, "Size");
    EXPECT_EQ(defs[1].group, group) << "a new datum's definition goes into the existing group";
    // Availability names the paving item by its fixed id even though that item does not exist in
    // the project.
    EXPECT_EQ(defs[1].availability, (std::vector<GS::Guid>{facade, GS::Guid("194B39FF-0ABD-480C-98A8-B649256458CE")}))
        << "the paving item keeps its preset id";
    // KODE20 is stored under the reused "Old" definition; only Size gets a new one.
    EXPECT_EQ(NamedProperties(hostsim::kBuildingMaterialType, 1), (NamedValues{{"Old", "a"}, {"Size", "b"}}));
}

TEST_F(ClassificationTest, ASystemOfAnotherEditionGetsANewOneBesideIt)
{
    // In both cases a v0 system does not match, so a v1 system is created beside it. The flag
    // decides whether creation reports back the new system's and items' ids.
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "host fills ids" : "host leaves ids");
        Restart();
        hostsim::AddClassificationSystem("korvelin", "v0");
        // Set after the v0 system is added, so it only affects what the scan creates.
        hostsim::SetCreationFillsIds(fill);
        AddTexture("A", kId, R"({"Id":"KODE20","Value":"a","Label":"Colour"})");
        Scan();
        const auto systems = hostsim::ClassificationSystems();
        ASSERT_EQ(systems.size(), 2u);
        EXPECT_EQ(systems[1].editionVersion, "v1");
        if (fill) {
            ASSERT_EQ(systems[1].items.size(), 2u);
            EXPECT_EQ(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, 1),
                      (Pairs{{systems[1].guid, systems[1].items[0].guid}}));
            EXPECT_EQ(NamedProperties(hostsim::kBuildingMaterialType, 1).size(), 1u);
        } else {
            // Without the ids nothing can be attached: the service goes on with what it has.
            EXPECT_TRUE(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, 1).empty());
        }
    }
}

TEST_F(ClassificationTest, TheFacadeItemIsAddedOnceAndTwoArticlesTouchNoProperty)
{
    // The material is made directly, without a surface or scan, so the service is called on its
    // own.
    const int bm = hostsim::AddBuildingMaterial([] { hostsim::BuildingMaterialAttribute m; m.name = "M"; return m; }());
    // Zeroed, then only the type and index are set; these identify the attribute to the service.
    API_Attr_Head head;
    std::memset(&head, 0, sizeof head);
    head.typeID = API_BuildingMaterialID;
    head.index = bm;
    const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(
        Meta(kId, R"({"Id":"KODE20","Value":"a","Label":"Colour"})", 2).c_str());
    auto service = ClassificationService::getInstance();
    // Called twice with two-article metadata. The second call finds the facade classification
    // already attached and does not add it again.
    service->SetPropertiesOnAttribute(head, meta);
    service->SetPropertiesOnAttribute(head, meta);
    EXPECT_EQ(hostsim::ClassificationsOf(hostsim::kBuildingMaterialType, bm).size(), 1u);
    EXPECT_EQ(hostsim::CallCount("ACAPI_Attribute_AddClassificationItem"), 1);
    // Two articles give no property group and no properties, even though the metadata has a
    // labelled datum.
    EXPECT_TRUE(hostsim::PropertyGroups().empty());
    EXPECT_TRUE(hostsim::PropertiesOf(hostsim::kBuildingMaterialType, bm).empty());
}

}  // namespace
