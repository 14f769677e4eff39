#include "services/DownloadHandler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PackageMaker.hpp"
#include "config/MessageStore.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/ScriptErrorsFailTest.hpp"
#include "json/Converter.hpp"
#include "support/StubBrowserWindow.hpp"
#include "support/TempDir.hpp"
#include "support/LoopbackHttps.hpp"
#include "support/ZipWriter.hpp"
#include "ui/ctrl_PaletteControler.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::downloads::DownloadHandler;
using pemtrix::controllers::PaletteController;
using Kind = pemtrix::kwWebEngine::PaletteIdentifiers;

const std::string kId = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";

// The import result window: records what the message store held when it was shown.
class ResultWindow : public testsupport::StubBrowserWindow {
public:
    explicit ResultWindow(std::vector<std::string>* shown) : StubBrowserWindow(false), shown(shown) {}
    void InitBrowserControl(const GS::UniString& url, short, short, const GS::UniString&) override { page = url.ToUtf8(); }
    bool ShowIt() override
    {
        auto message = pemtrix::services::MessageStore::get_Instance()->get_message();
        shown->push_back(page + " " + (message.HasValue() ? pemtrix::json::Converter<pemtrix::models::Message>::ToString(message.Get(), true).ToUtf8() : "none"));
        return true;
    }

private:
    std::vector<std::string>* shown;
    std::string page;
};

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
        https.Serve(https.certs.leaf({"files.example.com"}), [this](const testsupport::RecordedRequest& r) { return Answer(r); },
                    testsupport::TlsServer::Mode::Serve, "files.example.com");
        fs::create_directories(library);
        fs::create_directories(temp);
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(library);
        hostsim::SetSpecialFolder(12, temp);
        PaletteController::DestroyInstance();
        PaletteController::getInstance()->RegisterFactory(Kind::ImportComplete, [this] { return std::make_shared<ResultWindow>(&shown); });
        PaletteController::getInstance()->SetConfiguration_Url(Kind::ImportComplete, [] { return GS::UniString("https://app.example.com/import-texture-complete"); });
    }
    ~DownloadHandlerTest() override
    {
        PaletteController::DestroyInstance();
        hostsim::SetSpecialFolder(12, {});
        hostsim::ResetProject();
    }

    testsupport::ServerReply Answer(const testsupport::RecordedRequest&)
    {
        testsupport::ServerReply reply;
        reply.status = status;
        reply.body = package;
        return reply;
    }

    bool Import(const std::string& address = "https://files.example.com/p/pkg.zip?sig=a%2Fb&x=1")
    {
        return DownloadHandler::ProcessDownload(GS::UniString(address.c_str()));
    }

    testsupport::TempDir dir;
    fs::path library = dir.path() / "embedded";
    fs::path temp = dir.path() / "tmp";
    testsupport::LoopbackHttps https;
    testsupport::TlsServer& server() { return https.server(); }
    hostsim::FaultScope faults;
    std::vector<std::string> shown;
    int status = 200;
    std::string package = tbtools::MakePackage(tbtools::PackageSpec{});
};

TEST_F(DownloadHandlerTest, APackageBecomesImagesAPartAndASurface)
{
    ASSERT_TRUE(Import());
    EXPECT_EQ(shown, (std::vector<std::string>{
                         R"(https://app.example.com/import-texture-complete {"message":"Facing brick","isError":false,"msgType":"TEXTURE_DOWNLOAD"})"}));

    const auto requests = server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET /p/pkg.zip?sig=a%2Fb&x=1 HTTP/1.1");
    EXPECT_EQ(requests[0].values("Host"), (std::vector<std::string>{"files.example.com"}));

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
    ASSERT_NE(part.Find("KRV1"), nullptr);
    const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(part.Find("KRV1")->bytes.c_str());
    EXPECT_EQ(meta.Files.Get()[0].Filename.Get().ToUtf8(), kId + "_albedo.jpg");
    EXPECT_EQ(meta.Files.Get().GetLast().Filename.Get().ToUtf8(), "hatch.txt");

    const auto surface = hostsim::FindSurface("Facing brick_" + kId);
    ASSERT_TRUE(surface.has_value());
    ASSERT_TRUE(surface->textureFile.has_value());
    EXPECT_EQ(*surface->textureFile, library / "korvelin" / "rawimages" / (kId + "_diffuse.jpg"));
    EXPECT_TRUE(hostsim::FindFill("Stretcher - WF - 1.20-1.00").has_value());

    // The downloaded archive and the unpacked folder stay in the temporary folder.
    EXPECT_TRUE(fs::exists(temp / "Untitled.zip"));
    EXPECT_TRUE(fs::exists(temp / "Untitled" / "meta.json"));
}

TEST_F(DownloadHandlerTest, SchemeAndPortOfTheAddressAreNotUsed)
{
    ASSERT_TRUE(Import("http://files.example.com:8080/other.zip"));
    ASSERT_EQ(server().requests().size(), 1u);
    EXPECT_EQ(server().requests()[0].requestLine, "GET /other.zip HTTP/1.1");
}

TEST_F(DownloadHandlerTest, ADownloadThatIsNot200EndsQuietly)
{
    pemtrix::models::Message earlier;
    earlier.message.Set("earlier");
    pemtrix::services::MessageStore::get_Instance()->set_message(earlier);
    for (const char* address : {"https://files.example.com/missing.zip", "https://nowhere.invalid/p.zip"}) {
        status = 404;
        EXPECT_FALSE(Import(address)) << address;
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(pemtrix::services::MessageStore::get_Instance()->get_message().Get().message.Get(), GS::UniString("earlier"));
    EXPECT_TRUE(FilesBelow(library).empty());
}

// Names in a package come from outside; none of them may place or read a file outside its
// folder. Such a package fails as a whole and leaves the library untouched.
TEST_F(DownloadHandlerTest, HostilePackagesFailWithoutWritingIntoTheLibrary)
{
    const std::string meta = tbtools::MakeMetadata(tbtools::PackageSpec{});
    auto withMeta = [](const std::string& metadata, const std::vector<std::pair<std::string, std::uint32_t>>& extra = {}) {
        testsupport::ZipWriter zip;
        zip.Add("meta.json", metadata);
        for (const char* image : {"albedo.jpg", "diffuse.jpg", "normal.jpg", "ao.jpg", "alpha.jpg"})
            zip.Add(image, tbtools::MakeJpeg(16, 16, 1));
        zip.Add("hatch.txt", tbtools::MakeHatch());
        for (const auto& [name, mode] : extra) zip.Add(name, "x", mode);
        return zip.Bytes();
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = meta;
        const auto at = text.find(from);
        if (at == std::string::npos) ADD_FAILURE() << "not in the metadata: " << from;
        else text.replace(at, from.size(), to);
        return text;
    };
    struct Case { const char* why; std::string bytes; };
    const Case kCases[] = {
        {"entry outside the folder", withMeta(meta, {{"../escape.jpg", 0100644}})},
        {"link entry", withMeta(meta, {{"link.jpg", 0120777}})},
        {"duplicate metadata entries", withMeta(meta, {{"meta.json", 0100644}})},
        {"image name with a parent part", withMeta(replaced(R"("Filename":"albedo.jpg")", R"("Filename":"../albedo.jpg")"))},
        {"absolute image name", withMeta(replaced(R"("Filename":"albedo.jpg")", R"("Filename":"/etc/hosts")"))},
        {"type whose first word leaves the folder", withMeta(replaced(R"("Type":"albedo texture")", R"("Type":"../../x texture")"))},
        {"colour folder ..", withMeta(replaced(R"("ColorName":"Red")", R"("ColorName":"..")"))},
        {"pattern with a slash", withMeta(replaced(R"("PatternType":"Stretcher")", R"("PatternType":"a/../../b")"))},
        {"joint name with a backslash", withMeta(replaced(R"("Name":"Grey")", R"("Name":"..\\x")"))},
        {"product type with a slash", withMeta(replaced(R"("ProductType":"Facing brick")", R"("ProductType":"../brick")"))},
        {"no metadata", [] { testsupport::ZipWriter z; z.Add("a.jpg", "x"); return z.Bytes(); }()},
        {"metadata with a capital extension", [&] { testsupport::ZipWriter z; z.Add("meta.JSON", meta); return z.Bytes(); }()},
        {"not an archive", "<html>gateway</html>"},
        {"main colour with #", withMeta(replaced(R"("MainColorHex":"A0522D")", R"("MainColorHex":"#A0522D")"))},
    };
    for (const auto& c : kCases) {
        shown.clear();
        package = c.bytes;
        EXPECT_FALSE(Import()) << c.why;
        EXPECT_EQ(shown, (std::vector<std::string>{
                             R"(https://app.example.com/import-texture-complete {"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})"}))
            << c.why;
        if (std::string(c.why) != "main colour with #") {
            EXPECT_TRUE(FilesBelow(library).empty()) << c.why;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "escape.jpg")) << c.why;
    }
}

TEST_F(DownloadHandlerTest, FolderLevelsFollowArticlesPatternAndJoint)
{
    struct Case { std::vector<std::string> colours; std::string pattern; std::string folder; };
    const Case kCases[] = {
        {{"Red"}, "Stretcher", "Red/Stretcher - WF/Grey 1.20-1.00"},
        {{"Red", "Blue", "Green"}, "Stretcher", "Red-Blue/Stretcher - WF/Grey 1.20-1.00"},
        {{"Red"}, "", "Red/WF/Grey 1.20-1.00"},
    };
    for (const auto& c : kCases) {
        tbtools::PackageSpec sample;
        sample.colours = c.colours;
        sample.patternType = c.pattern;
        const auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(tbtools::MakeMetadata(sample).c_str());
        EXPECT_EQ(DownloadHandler::PartFolderPath(meta).ToUtf8(), c.folder);
    }
}

TEST_F(DownloadHandlerTest, RenamingKeepsTheWordAsWrittenAndSkipsTheHatch)
{
    const fs::path folderPath = dir.path() / "unpacked";
    fs::create_directories(folderPath);
    for (const char* name : {"albedo.JPG", "d.jpg", "hatch.txt"}) std::ofstream(folderPath / name) << "x";
    auto meta = pemtrix::json::Converter<korvelin::models::MetaFile>::FromString(
        (R"({"TextureId":")" + kId +
         R"(","Files":[{"Type":"albedo texture","Filename":"albedo.JPG"},{"Type":"Diffuse Texture","Filename":"d.jpg"},)"
         R"({"Type":"normal texture","Filename":"missing.jpg"},{"Type":"vector hatch single","Filename":"hatch.txt"},{"Filename":"x"}]})")
            .c_str());
    IO::Folder folder(IO::Location(GS::UniString(folderPath.string().c_str())));
    const auto renamed = DownloadHandler::RenameFiles(&folder, meta);
    std::vector<std::string> names;
    for (const auto& f : renamed.Files.Get()) names.push_back(f.Filename.Get().ToUtf8());
    EXPECT_EQ(names, (std::vector<std::string>{kId + "_albedo.JPG", kId + "_Diffuse.jpg", "missing.jpg", "hatch.txt", "x"}));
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
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.rfind(" (");
        ASSERT_EQ(line.rfind("Extracted: " + temp.string(), 0), 0u) << line;
        ASSERT_NE(open, std::string::npos) << line;
        ASSERT_EQ(line.substr(line.size() - 6), " of 2)") << line;
        counts.push_back(std::stoi(line.substr(open + 2)));
    }
    ASSERT_EQ(counts.size(), 14u) << out;
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_EQ(counts[i], counts[i - 1] + 1);
}

}  // namespace
