/*
 * Tests the download handler end to end against a loopback HTTPS server and a simulated host. Each
 * test sets the status and package bytes the fixture's server returns, calls ProcessDownload
 * through Import, and then checks the request sent, the page line ResultWindow records, the files
 * written under the embedded library, the part's sections, the surfaces and fills, the debug log
 * and stdout. The fixture resets the project, the palette controller and the temporary folder when
 * it is built and destroyed, and FreshLibrary clears them between cases inside one test. Host
 * calls can be failed by name and call index through hostsim, which the fault-driven tests rely
 * on.
 */
#include "services/DownloadHandler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "common/TempDir.hpp"
#include "config/MessageStore.hpp"
#include "hostsim/AddOn.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/ScriptErrorsFailTest.hpp"
#include "json/Converter.hpp"
#include "package/PackageMaker.hpp"
#include "package/ZipWriter.hpp"
#include "registry/ctrl_PaletteControler.hpp"
#include "support/LoopbackHttps.hpp"
#include "support/StubBrowserWindow.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::downloads::DownloadHandler;
using pemtrix::controllers::PaletteController;
using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;

// Texture id carried by the default sample package; the tests expect it in every renamed image,
// the part file name and the surface name.
const std::string kId = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
// The exact page line ResultWindow records when an import fails without a refusal; it is compared
// whole, so any change to the wording or JSON key order of the message breaks every failure case.
const std::string kFailedShown =
    R"(https://app.example.com/import-texture-complete {"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})";
// Page line for a package the archive check refuses; it differs from kFailedShown only in the
// message text.
const std::string kRefusedShown =
    R"(https://app.example.com/import-texture-complete {"message":"Failed: the package was refused as unsafe or broken","isError":true,"msgType":"TEXTURE_DOWNLOAD"})";
// The only debug log line a refused package may add; a Failed case must add none.
const std::string kRefusedLogged = "texture import failed: the package was refused as unsafe or broken";

// Concatenates part the given number of times; a zero or negative count gives an empty string. For
// example, Repeat("a/", 3) + "f" is "a/a/a/f", which is how the very deep entry names below are
// built.
std::string Repeat(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

std::string ReadAll(const fs::path& p)
{
    // Binary mode keeps image bytes exact for comparison; a file that cannot be opened reads as an
    // empty string rather than throwing.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Metadata of the default sample with only its colour list replaced, so odd colour names can be
// fed into the folder path.
std::string MetaWithColours(std::vector<std::string> colours)
{
    tbtools::PackageSample pkg;
    pkg.colours = std::move(colours);
    return tbtools::MakeMetadata(pkg);
}

// The import result window: records what the message store held when it was shown.
class ResultWindow : public testsupport::StubBrowserWindow {
public:
    // shown points into the fixture, whose destructor destroys the controller, and with it the
    // windows its factory made, before the vector goes.
    explicit ResultWindow(std::vector<std::string>* shown) : StubBrowserWindow(false), shown(shown) {}
    // Only the URL is kept; it opens each recorded line, so tests also see which page was shown.
    void InitBrowserControl(const GS::UniString& url, short, short, const GS::UniString&) override { page = url.ToUtf8(); }
    bool ShowIt() override
    {
        // The message is read at show time, so the line holds whatever the handler stored just
        // before showing the window; an empty store records "none".
        auto message = pemtrix::services::MessageStore::get_Instance()->get_message();
        shown->push_back(page + " " + (message.HasValue() ? pemtrix::json::Converter<pemtrix::models::Message>::ToString(message.Get(), true).ToUtf8() : "none"));
        return true;
    }

private:
    std::vector<std::string>* shown;
    std::string page;
};

// Lists regular files relative to root with forward slashes and sorts them so comparisons do not
// depend on directory iteration order. A missing root gives an empty list, and folders count for
// nothing, so a tree of empty folders also reads as empty.
std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

class DownloadHandlerTest : public ::testing::Test {
protected:
    DownloadHandlerTest()
    {
        // Every request is answered through Answer, so a test changes the reply by setting status
        // or package before calling Import. The certificate is for files.example.com, the host all
        // default addresses use.
        https.Serve(https.certs.leaf({"files.example.com"}), [this](const tbtools::RecordedRequest& r) { return Answer(r); },
                    tbtools::TlsServer::Mode::Serve, "files.example.com");
        fs::create_directories(library);
        fs::create_directories(temp);
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        // The import writes its archive and unpacked folder into this folder, as the first test
        // checks; clearing it is how a case takes the temporary folder away.
        hostsim::SetSpecialFolder(12, temp);
        // Destroyed first so a controller left by an earlier test, whose factory captured an
        // earlier fixture, cannot be reused.
        PaletteController::DestroyInstance();
        // The factory captures this fixture, so every result window the handler opens appends to
        // this test's shown.
        PaletteController::getInstance()->RegisterFactory(Kind::ImportComplete, [this] { return std::make_shared<ResultWindow>(&shown); });
        PaletteController::getInstance()->SetConfiguration_Url(Kind::ImportComplete, [] { return GS::UniString("https://app.example.com/import-texture-complete"); });
    }
    ~DownloadHandlerTest() override
    {
        // The controller goes before the members are destroyed, so no window or factory outlives
        // the shown vector it writes to.
        PaletteController::DestroyInstance();
        hostsim::SetSpecialFolder(12, {});
        hostsim::ResetProject();
    }

    // The request is ignored; the reply always uses the current status and package fields.
    tbtools::ServerReply Answer(const tbtools::RecordedRequest&)
    {
        tbtools::ServerReply reply;
        reply.status = status;
        reply.body = package;
        return reply;
    }

    // An empty embedded library in a project without parts, fills or surfaces, and an empty
    // temporary folder.
    void FreshLibrary()
    {
        // Both folders are emptied and recreated, so a case never sees files an earlier case wrote
        // or unpacked.
        for (const fs::path& folder : {library, temp}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        // The project is reset before the library is set again, the same order the constructor
        // uses.
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
    }

    // The default address carries a query with an escaped slash; the first test checks that it
    // reaches the server unchanged.
    bool Import(const std::string& address = "https://files.example.com/p/pkg.zip?sig=a%2Fb&x=1")
    {
        return DownloadHandler::ProcessDownload(GS::UniString(address.c_str()));
    }

    // Declared before library and temp because their initialisers read dir.path(), and members are
    // built in declaration order.
    tbtools::TempDir dir;
    fs::path library = dir.path() / "embedded";
    fs::path temp = dir.path() / "tmp";
    hostsim::FaultScope faults;
    std::vector<std::string> shown;
    // Defaults give a successful download of the sample package; tests overwrite these before
    // Import.
    int status = 200;
    std::string package = tbtools::MakePackage(tbtools::PackageSample{});
    // After what its handler reads: the server stops before that goes.
    testsupport::LoopbackHttps https;
    // Gives access to the requests the server has recorded, which tests count and inspect.
    tbtools::TlsServer& server() { return https.server(); }
};

TEST_F(DownloadHandlerTest, APackageBecomesImagesAPartAndASurface)
{
    ASSERT_TRUE(Import());
    EXPECT_EQ(shown, (std::vector<std::string>{
                         R"(https://app.example.com/import-texture-complete {"message":"Facing brick","isError":false,"msgType":"TEXTURE_DOWNLOAD"})"}));

    // Exactly one request must be made, and its path and query, %2F included, are sent unchanged
    // with the host in the Host header.
    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET /p/pkg.zip?sig=a%2Fb&x=1 HTTP/1.1");
    EXPECT_EQ(requests[0].values("Host"), (std::vector<std::string>{"files.example.com"}));

    // The part sits three folder levels deep, built from colours, pattern and joint, and is named
    // from the product type and the texture id; a later test derives these levels.
    const std::string partFile = "Red-Blue/Stretcher - WF/Grey 1.20-1.00/Facing brick_" + kId + ".lpart";
    EXPECT_EQ(FilesBelow(library), (std::vector<std::string>{
                                       partFile,
                                       "korvelin/rawimages/" + kId + "_albedo.jpg",
                                       "korvelin/rawimages/" + kId + "_alpha.jpg",
                                       "korvelin/rawimages/" + kId + "_ao.jpg",
                                       "korvelin/rawimages/" + kId + "_diffuse.jpg",
                                       "korvelin/rawimages/" + kId + "_normal.jpg",
                                   }));
    const hostsim::PartFile part = hostsim::ReadPartFile(library / partFile);
    // The KRV1 section holds the renamed metadata: the first record now names the id-prefixed
    // albedo image, while the last, the hatch, keeps its own name.
    ASSERT_NE(part.Find("KRV1"), nullptr);
    const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(part.Find("KRV1")->bytes.c_str());
    EXPECT_EQ(meta.Files.Get()[0].Filename.Get().ToUtf8(), kId + "_albedo.jpg");
    EXPECT_EQ(meta.Files.Get().GetLast().Filename.Get().ToUtf8(), "hatch.txt");

    const auto surface = hostsim::FindSurface("Facing brick_" + kId);
    ASSERT_TRUE(surface.has_value());
    ASSERT_TRUE(surface->textureFile.has_value());
    // The surface's texture is the renamed diffuse image inside the library, not the copy in the
    // temporary folder.
    EXPECT_EQ(*surface->textureFile, library / "korvelin" / "rawimages" / (kId + "_diffuse.jpg"));
    EXPECT_TRUE(hostsim::FindFill("Stretcher - WF - 1.20-1.00").has_value());

    // The downloaded archive and the unpacked folder stay in the temporary folder.
    EXPECT_TRUE(fs::exists(temp / "Untitled.zip"));
    EXPECT_TRUE(fs::exists(temp / "Untitled" / "meta.json"));
}

TEST_F(DownloadHandlerTest, SchemeAndPortOfTheAddressAreNotUsed)
{
    // An http scheme and port 8080 still reach the loopback HTTPS server, so only the host and the
    // path with its query are taken from the address.
    ASSERT_TRUE(Import("http://files.example.com:8080/other.zip"));
    ASSERT_EQ(server().requests().size(), 1u);
    EXPECT_EQ(server().requests()[0].requestLine, "GET /other.zip HTTP/1.1");
}

TEST_F(DownloadHandlerTest, ADownloadThatIsNot200EndsQuietly)
{
    pemtrix::models::Message earlier;
    earlier.message.Set("earlier");
    pemtrix::services::MessageStore::get_Instance()->set_message(earlier);
    // The first address gets a 404 and the second names a host that cannot resolve; both must
    // return false without showing a page.
    for (const char* address : {"https://files.example.com/missing.zip", "https://nowhere.invalid/p.zip"}) {
        status = 404;
        EXPECT_FALSE(Import(address)) << address;
    }
    EXPECT_TRUE(shown.empty());
    // The earlier message survives, so this path never writes to the message store.
    EXPECT_EQ(pemtrix::services::MessageStore::get_Instance()->get_message().Get().message.Get(), GS::UniString("earlier"));
    EXPECT_TRUE(FilesBelow(library).empty());
}

// Names in a package come from outside; none of them may place or read a file outside its
// folder. Such a package fails as a whole and leaves the library untouched.
TEST_F(DownloadHandlerTest, HostilePackagesFailWithoutWritingIntoTheLibrary)
{
    const std::string meta = tbtools::MakeMetadata(tbtools::PackageSample{});
    // Builds a well-formed package, then appends each extra entry with the given Unix mode;
    // 0100644 is a regular file and 0120777 a symbolic link.
    auto withMeta = [](const std::string& metadata, const std::vector<std::pair<std::string, std::uint32_t>>& extra = {}) {
        tbtools::ZipWriter zip;
        zip.Add("meta.json", metadata);
        for (const char* image : {"albedo.jpg", "diffuse.jpg", "normal.jpg", "ao.jpg", "alpha.jpg"})
            zip.Add(image, tbtools::MakeJpeg(16, 16, 1));
        zip.Add("hatch.txt", tbtools::MakeHatch());
        for (const auto& [name, mode] : extra) zip.Add(name, "x", mode);
        return zip.Bytes();
    };
    // Replaces the first match in the sample metadata; if the text is absent the test fails and
    // the metadata is returned unchanged, so a changed sample cannot make a case pass silently.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = meta;
        const auto at = text.find(from);
        if (at == std::string::npos) ADD_FAILURE() << "not in the metadata: " << from;
        else text.replace(at, from.size(), to);
        return text;
    };
    // A whole package under a second directory: the archive check sees the package and 39
    // notes; libzip, led by an earlier end record or a zip64 locator, sees the package and 39
    // more names for the bytes of its first image.
    auto behindAnotherDirectory = [&](tbtools::zipbytes::Lead lead) {
        // Both writers start from the same seven entries, so the two directories differ only in
        // the 39 trailing entries each adds.
        tbtools::ZipWriter checked, unpacked;
        for (tbtools::ZipWriter* zip : {&checked, &unpacked}) {
            zip->Add("meta.json", meta);
            for (const char* image : {"albedo.jpg", "diffuse.jpg", "normal.jpg", "ao.jpg", "alpha.jpg"})
                zip->Add(image, tbtools::MakeJpeg(16, 16, 1));
            zip->Add("hatch.txt", tbtools::MakeHatch());
        }
        for (int i = 0; i < 39; ++i) {
            checked.Add("note" + std::to_string(i) + ".txt", "x");
            unpacked.AddAlias("copy" + std::to_string(i) + ".jpg", 1);
        }
        return tbtools::zipbytes::TwoDirectories(checked, unpacked, lead);
    };
    // Gives count names, each under its own numbered top folder and depth further levels;
    // deepNames(2, 1) gives "0/a/f" and "1/a/f", and deepNames(21, 498) gives 21 names 499 folders
    // deep.
    auto deepNames = [&](int count, int depth) {
        std::vector<std::pair<std::string, std::uint32_t>> names;
        for (int i = 0; i < count; ++i) names.emplace_back(std::to_string(i) + "/" + Repeat("a/", depth) + "f", 0100644);
        return names;
    };
    // Archives that the archive check refuses say so; the page and the debug log learn that the
    // package was refused, not that it holds no metadata file.
    enum Outcome { Refused, Failed };
    // outcome picks both the page line expected and whether the refusal log line must appear.
    struct Case { const char* why; std::string bytes; Outcome outcome; };
    const Case kCases[] = {
        {"entry outside the folder", withMeta(meta, {{"../escape.jpg", 0100644}}), Refused},
        {"a second end record", behindAnotherDirectory(tbtools::zipbytes::Lead::EarlierEndRecord), Refused},
        {"a zip64 locator", behindAnotherDirectory(tbtools::zipbytes::Lead::Zip64Locator), Refused},
        {"link entry", withMeta(meta, {{"link.jpg", 0120777}}), Refused},
        {"duplicate metadata entries", withMeta(meta, {{"meta.json", 0100644}}), Refused},
        {"a name with a line break", withMeta(meta, {{"a.jpg\r\nExtracted: b.jpg", 0100644}}), Refused},
        {"a name with a tab", withMeta(meta, {{"a\tb.jpg", 0100644}}), Refused},
        {"a name \"a/\" x 32766 + \"f\"", withMeta(meta, {{Repeat("a/", 32766) + "f", 0100644}}), Refused},
        {"30 names \"<i>/\" + \"a/\" x 1900 + \"f\"", withMeta(meta, deepNames(30, 1900)), Refused},
        {"more files and folders than the bound", withMeta(meta, deepNames(21, 498)), Refused},
        {"a name part longer than the system holds", withMeta(meta, {{std::string(256, 'x') + ".jpg", 0100644}}), Refused},
        {"not an archive", "<html>gateway</html>", Refused},
        {"image name with a parent part", withMeta(replaced(R"("Filename":"albedo.jpg")", R"("Filename":"../albedo.jpg")")), Failed},
        {"absolute image name", withMeta(replaced(R"("Filename":"albedo.jpg")", R"("Filename":"/etc/hosts")")), Failed},
        {"type whose first word leaves the folder", withMeta(replaced(R"("Type":"albedo texture")", R"("Type":"../../x texture")")), Failed},
        {"colour folder ..", withMeta(MetaWithColours({".."})), Failed},
        {"colour folder .", withMeta(MetaWithColours({"."})), Failed},
        {"colours joined into a path", withMeta(MetaWithColours({"a", "/b"})), Failed},
        {"pattern with a slash", withMeta(replaced(R"("PatternType":"Stretcher")", R"("PatternType":"a/../../b")")), Failed},
        {"joint name with a backslash", withMeta(replaced(R"("Name":"Grey")", R"("Name":"..\\x")")), Failed},
        {"product type with a slash", withMeta(replaced(R"("ProductType":"Facing brick")", R"("ProductType":"../brick")")), Failed},
        {"no metadata", [] { tbtools::ZipWriter z; z.Add("a.jpg", "x"); return z.Bytes(); }(), Failed},
        {"metadata with a capital extension", [&] { tbtools::ZipWriter z; z.Add("meta.JSON", meta); return z.Bytes(); }(), Failed},
        {"main colour with #", withMeta(replaced(R"("MainColorHex":"A0522D")", R"("MainColorHex":"#A0522D")")), Failed},
    };
    // The library is not reset between cases, so every case except the last must leave it empty
    // for the next one to be checked.
    for (const auto& c : kCases) {
        shown.clear();
        package = c.bytes;
        // The log's size before the import lets only the lines this case adds be compared.
        const std::size_t logged = hostsim::DebugLog().size();
        // The handler prints an "Extracted:" line for each unpacked entry, so empty captured
        // output proves a refused package was never unpacked.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Import()) << c.why;
        const std::string progress = testing::internal::GetCapturedStdout();
        EXPECT_EQ(shown, (std::vector<std::string>{c.outcome == Refused ? kRefusedShown : kFailedShown})) << c.why;
        const std::vector<std::string> log = hostsim::DebugLog();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()),
                  c.outcome == Refused ? std::vector<std::string>{kRefusedLogged} : std::vector<std::string>{})
            << c.why;
        if (c.outcome == Refused) {
            EXPECT_EQ(progress, "") << c.why << ": a refused package is refused before anything is unpacked";
        }
        // This case may leave files in the library, and it is last in the table, so whatever it
        // leaves reaches no later case.
        if (std::string(c.why) != "main colour with #") {
            EXPECT_TRUE(FilesBelow(library).empty()) << c.why;
        }
        // The package is unpacked into a fresh folder in the temporary folder, so "../" would
        // land in the temporary folder itself.
        EXPECT_FALSE(fs::exists(temp / "escape.jpg")) << c.why;
    }
}

TEST_F(DownloadHandlerTest, FolderLevelsFollowArticlesPatternAndJoint)
{
    // Up to two colours are joined with "-" ("Red", "Blue", "Green" gives "Red-Blue"), the pattern
    // is followed by " - WF", and an empty pattern leaves just "WF".
    struct Case { std::vector<std::string> colours; std::string pattern; std::string folder; };
    const Case kCases[] = {
        {{"Red"}, "Stretcher", "Red/Stretcher - WF/Grey 1.20-1.00"},
        {{"Red", "Blue", "Green"}, "Stretcher", "Red-Blue/Stretcher - WF/Grey 1.20-1.00"},
        {{"Red"}, "", "Red/WF/Grey 1.20-1.00"},
    };
    for (const auto& c : kCases) {
        tbtools::PackageSample sample;
        sample.colours = c.colours;
        sample.patternType = c.pattern;
        const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(tbtools::MakeMetadata(sample).c_str());
        EXPECT_EQ(DownloadHandler::PartFolderPath(meta).ToUtf8(), c.folder);
    }
}

TEST_F(DownloadHandlerTest, FolderLevelsAreJudgedAsTheFolderTheyMake)
{
    struct Case { std::vector<std::string> colours; std::string pattern, joint, folder; };
    // Each level is judged after joining: an empty first colour gives "-Blue", ".." as a second
    // colour gives "Red-..", and "..." or ".. - WF" are ordinary names, so all three import,
    // unlike a lone ".." or ".".
    const Case kCases[] = {
        {{"", "Blue"}, "Stretcher", "Grey", "-Blue/Stretcher - WF/Grey 1.20-1.00"},
        {{"Red", ".."}, "Stretcher", "Grey", "Red-../Stretcher - WF/Grey 1.20-1.00"},
        {{"..."}, "..", "..", ".../.. - WF/.. 1.20-1.00"},
    };
    for (const auto& c : kCases) {
        // Each case imports the same texture id, so the library is emptied first.
        FreshLibrary();
        tbtools::PackageSample pkg;
        pkg.colours = c.colours;
        pkg.patternType = c.pattern;
        pkg.jointName = c.joint;
        package = tbtools::MakePackage(pkg);
        EXPECT_TRUE(Import()) << c.folder;
        EXPECT_TRUE(fs::exists(library / c.folder / ("Facing brick_" + kId + ".lpart"))) << c.folder;
    }
}

// Two records of one role: the first file takes the new name, the second keeps its own, and
// both images reach the library whole, whatever the host's rename does with a taken name.
TEST_F(DownloadHandlerTest, NoImageIsLostToARename)
{
    tbtools::PackageSample pkg;
    std::string meta = tbtools::MakeMetadata(pkg);
    // 24 is the length of "Type":"diffuse texture"; after the change two records share the albedo
    // role.
    meta.replace(meta.find(R"("Type":"diffuse texture")"), 24, R"("Type":"albedo texture")");
    // Different seeds make the two images distinguishable, so a swapped or overwritten file shows
    // up as wrong bytes.
    const std::string albedo = tbtools::MakeJpeg(16, 16, 1), diffuse = tbtools::MakeJpeg(16, 16, 2);
    tbtools::ZipWriter zip;
    zip.Add("meta.json", meta);
    zip.Add("albedo.jpg", albedo);
    zip.Add("diffuse.jpg", diffuse);
    for (const char* image : {"normal.jpg", "ao.jpg", "alpha.jpg"}) zip.Add(image, tbtools::MakeJpeg(16, 16, 3));
    zip.Add("hatch.txt", tbtools::MakeHatch());
    package = zip.Bytes();

    // Runs once with a host move that replaces an existing target and once with one that does not.
    for (bool replaces : {true, false}) {
        hostsim::MoveReplacesTargetScope move(replaces);
        FreshLibrary();
        ASSERT_TRUE(Import()) << replaces;
        const fs::path images = library / "korvelin" / "rawimages";
        // The first albedo-role record takes the id-prefixed name; the second, diffuse.jpg, keeps
        // its own name and bytes.
        EXPECT_EQ(ReadAll(images / (kId + "_albedo.jpg")), albedo) << replaces;
        EXPECT_EQ(ReadAll(images / "diffuse.jpg"), diffuse) << replaces;
        const hostsim::PartFile part = hostsim::ReadPartFile(library / "Red-Blue/Stretcher - WF/Grey 1.20-1.00" / ("Facing brick_" + kId + ".lpart"));
        ASSERT_NE(part.Find("KRV1"), nullptr) << replaces;
        const auto stored = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(part.Find("KRV1")->bytes.c_str());
        EXPECT_EQ(stored.Files.Get()[0].Filename.Get().ToUtf8(), kId + "_albedo.jpg") << replaces;
        EXPECT_EQ(stored.Files.Get()[1].Filename.Get().ToUtf8(), "diffuse.jpg") << replaces;
    }
}

TEST_F(DownloadHandlerTest, NothingIsUnpackedWithoutATemporaryFolderOfItsOwn)
{
    struct Case { const char* why; std::function<void()> arrange; };
    // Each case takes away the temporary folder or the import's own folder in it; the trailing 1
    // fails the second GenerateUnusedName call, the one naming the folder.
    const Case kCases[] = {
        {"no temporary folder", [] { hostsim::SetSpecialFolder(12, {}); }},
        {"no name for the archive", [] { hostsim::FailCall("IO::Folder::GenerateUnusedName", IO::FileSystem::AccessDenied); }},
        {"no name for the folder", [] { hostsim::FailCall("IO::Folder::GenerateUnusedName", IO::FileSystem::AccessDenied, 1); }},
        {"the folder cannot be made", [] { hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied); }},
    };
    const fs::path cwd = fs::current_path();
    for (const auto& c : kCases) {
        // The previous case's arrangement is undone first, since each arrange changes faults or
        // the temporary folder.
        hostsim::ClearFaults();
        hostsim::SetSpecialFolder(12, temp);
        shown.clear();
        c.arrange();
        EXPECT_FALSE(Import()) << c.why;
        EXPECT_EQ(shown, (std::vector<std::string>{kFailedShown})) << c.why;
        EXPECT_TRUE(FilesBelow(library).empty()) << c.why;
        // No metadata in the working directory shows nothing fell back to unpacking there.
        EXPECT_FALSE(fs::exists(cwd / "meta.json")) << c.why;
        // Only files may remain in the temporary folder; a leftover folder would mean unpacking
        // had begun.
        for (const auto& e : fs::directory_iterator(temp)) EXPECT_FALSE(e.is_directory()) << c.why << ": " << e.path();
    }
}

// Whichever write of the master script fails, the import either saves the whole part or ends
// with "Failed" and saves none. The stand-in reads every saved script and fails the test on one
// without its closing NUL or without the material its pictures are for.
TEST_F(DownloadHandlerTest, ACutShortMasterScriptIsNeverSavedAsComplete)
{
    const std::string partFile = "Red-Blue/Stretcher - WF/Grey 1.20-1.00/Facing brick_" + kId + ".lpart";
    ASSERT_TRUE(Import());
    const hostsim::PartFile first = hostsim::ReadPartFile(library / partFile);
    ASSERT_NE(first.Find("1DSC"), nullptr);
    // The section from an unfaulted import is the reference every saved part must match byte for
    // byte.
    const std::string whole = first.Find("1DSC")->bytes;
    ASSERT_EQ(whole.back(), '\0');
    for (const char* point : {"GS::OChannel::Write", "ACAPI_LibPart_NewSection", "ACAPI_LibPart_WriteSection", "ACAPI_LibPart_EndSection"}) {
        hostsim::ClearFaults();
        FreshLibrary();
        ASSERT_TRUE(Import());
        // The number of calls in a clean import bounds which call indices can be failed.
        const int calls = hostsim::CallCount(point);
        ASSERT_GT(calls, 0) << point;
        // The writers stop at their first failed write (their own tests fail each one); here
        // every write of the fill, a spread through the material and its last writes (the
        // closing NUL among them) keep the loop short enough for the sanitizer builds.
        for (int n = 0; n < calls; n += (n < 40 || n >= calls - 8) ? 1 : 29) {
            hostsim::ClearFaults();
            FreshLibrary();
            shown.clear();
            hostsim::FailCall(point, IO::FileSystem::GeneralIOError, n);
            const bool imported = Import();
            const bool saved = fs::exists(library / partFile);
            // A part that was saved must be complete and come with its surface.
            if (saved) {
                const hostsim::PartFile part = hostsim::ReadPartFile(library / partFile);
                ASSERT_NE(part.Find("1DSC"), nullptr) << point << " " << n;
                EXPECT_EQ(part.Find("1DSC")->bytes, whole) << point << " " << n;
                EXPECT_TRUE(hostsim::FindSurface("Facing brick_" + kId).has_value()) << point << " " << n;
            }
            // A failed import must show Failed and leave neither the part file nor any library
            // part.
            if (!imported) {
                EXPECT_EQ(shown, (std::vector<std::string>{kFailedShown})) << point << " " << n;
                EXPECT_FALSE(saved) << point << " " << n;
                EXPECT_TRUE(hostsim::LibraryParts().empty()) << point << " " << n;
            }
            // Only a failed metadata section costs a finished import its part.
            if (imported && !saved) {
                EXPECT_STRNE(point, "GS::OChannel::Write") << n;
            }
        }
    }
}

// The same package zipped by the tools people use: every one imports, with the same bytes.
TEST_F(DownloadHandlerTest, PackagesFromCommonArchiversImportAlike)
{
    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "docs");
    tbtools::PackageSample pkg;
    // The tree holds the package files plus docs/readme.txt, so each archiver also stores a nested
    // folder.
    std::ofstream(src / "meta.json", std::ios::binary) << tbtools::MakeMetadata(pkg);
    unsigned seed = 1;
    // Seeds 1 to 5 make every image distinct, so a role mapped to the wrong file fails the byte
    // comparison.
    for (const char* image : {"albedo.jpg", "diffuse.jpg", "normal.jpg", "ao.jpg", "alpha.jpg"})
        std::ofstream(src / image, std::ios::binary) << tbtools::MakeJpeg(32, 32, seed++);
    std::ofstream(src / "hatch.txt", std::ios::binary) << tbtools::MakeHatch();
    std::ofstream(src / "docs" / "readme.txt", std::ios::binary) << "read me";

    // The script zips each file with its path relative to the working folder; "-" writes to
    // stdout, which the streamed case pipes through cat, so the archive is written to a stream
    // that cannot seek.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string zipfile =
        "import os, sys, zipfile\n"
        "out = sys.stdout.buffer if sys.argv[1] == '-' else open(sys.argv[1], 'wb')\n"
        "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk('.'):\n"
        "        for f in sorted(files):\n"
        "            with open(os.path.join(root, f), 'rb') as i, z.open(os.path.relpath(os.path.join(root, f)), 'w') as o:\n"
        "                o.write(i.read())\n";
    std::ofstream(dir.path() / "pack.py") << zipfile;
    const std::string out = (dir.path() / "out.zip").string();
    const std::string inner = (dir.path() / "inner.zip").string();
    const std::string script = (dir.path() / "pack.py").string();
    struct Case { const char* tool; std::string command; };
    const Case kCases[] = {
        {"zip, deflate", "zip -q -r '" + out + "' ."},
        {"zip, stored", "zip -q -r -0 '" + out + "' ."},
        {"zip, zip64", "zip -q -r -fz '" + out + "' ."},
        // Info-ZIP stores a zip as it is: the package's tail holds the inner end record too.
        {"zip, a stored zip64 zip last",
         "rm -f '" + inner + "' && zip -q -fz '" + inner + "' hatch.txt && zip -q -r '" + out + "' . && zip -q -j '" + out + "' '" + inner + "'"},
        {"zip, a stored empty zip last", "rm -f '" + inner + "' && zip -q '" + inner + "' hatch.txt && zip -q -d '" + inner + "' hatch.txt && zip -q -r '" + out +
                                             "' . && zip -q -j '" + out + "' '" + inner + "'"},
        {"python zipfile", python + " '" + script + "' '" + out + "'"},
        {"python zipfile, streamed", python + " '" + script + "' - | cat > '" + out + "'"},
        {"bsdtar", "bsdtar -a -cf '" + out + "' ."},
        {"7z", "7z a -bd -bso0 -tzip '" + out + "' ."},
    };
    for (const auto& c : kCases) {
        fs::remove(out);
        // Commands run inside the source folder so entry names are relative, such as
        // "docs/readme.txt".
        const std::string command = "cd '" + src.string() + "' && " + c.command;
        ASSERT_EQ(std::system(command.c_str()), 0) << c.tool << ": " << command << " (make deps installs the archivers)";
        package = ReadAll(out);
        FreshLibrary();
        EXPECT_TRUE(Import()) << c.tool;
        const fs::path images = library / "korvelin" / "rawimages";
        for (const char* role : {"albedo", "diffuse", "normal", "ao", "alpha"})
            EXPECT_EQ(ReadAll(images / (kId + "_" + role + ".jpg")), ReadAll(src / (std::string(role) + ".jpg"))) << c.tool << " " << role;
        EXPECT_TRUE(hostsim::FindSurface("Facing brick_" + kId).has_value()) << c.tool;
    }
}

TEST_F(DownloadHandlerTest, RenamingKeepsTheWordAsWrittenAndSkipsTheHatch)
{
    const fs::path folderPath = dir.path() / "unpacked";
    fs::create_directories(folderPath);
    // missing.jpg is named in the metadata but not created.
    for (const char* name : {"albedo.JPG", "d.jpg", "hatch.txt"}) std::ofstream(folderPath / name) << "x";
    auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(
        (R"({"TextureId":")" + kId +
         R"(","Files":[{"Type":"albedo texture","Filename":"albedo.JPG"},{"Type":"Diffuse Texture","Filename":"d.jpg"},)"
         R"({"Type":"normal texture","Filename":"missing.jpg"},{"Type":"vector hatch single","Filename":"hatch.txt"},{"Filename":"x"}]})")
            .c_str());
    IO::Folder folder(IO::Location(GS::UniString(folderPath.string().c_str())));
    // Only records whose file exists and that are not the hatch are renamed, using the type's
    // first word as written: "Diffuse Texture" with d.jpg becomes the id plus "_Diffuse.jpg", and
    // the extension keeps its case, as in "albedo.JPG".
    const auto renamed = DownloadHandler::RenameFiles(&folder, meta);
    std::vector<std::string> names;
    for (const auto& f : renamed.Files.Get()) names.push_back(f.Filename.Get().ToUtf8());
    EXPECT_EQ(names, (std::vector<std::string>{kId + "_albedo.JPG", kId + "_Diffuse.jpg", "missing.jpg", "hatch.txt", "x"}));
    // Sorted by byte: "_Diffuse" comes before "_albedo" because 'D' sorts before 'a', and names
    // starting with the id's leading '5' come before "hatch.txt".
    EXPECT_EQ(FilesBelow(folderPath), (std::vector<std::string>{kId + "_Diffuse.jpg", kId + "_albedo.JPG", "hatch.txt"}));
}

TEST_F(DownloadHandlerTest, ProgressLinesCountOnAcrossImports)
{
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Import());
    ASSERT_TRUE(Import());
    const std::string out = testing::internal::GetCapturedStdout();
    // Seven entries per package: the metadata, five maps and the hatch.
    std::vector<int> counts;
    std::istringstream lines(out);
    // Each line must start with "Extracted: " and the temporary folder path, and end with " of
    // 2)"; stoi reads the number after the last " (" and stops at the space.
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.rfind(" (");
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        ASSERT_EQ(line.rfind("Extracted: " + temp.string(), 0), 0u) << line;
        ASSERT_NE(open, std::string::npos) << line;
        ASSERT_EQ(line.substr(line.size() - 6), " of 2)") << line;
        counts.push_back(std::stoi(line.substr(open + 2)));
    }
    ASSERT_EQ(counts.size(), 14u) << out;
    // The count continues from one import into the next instead of restarting: if the first line
    // reads 5, the fourteenth reads 18.
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts[i - 1] + 1);
}

}  // namespace
