/*
 * Exercises FolderExtensions against a simulated host file system. Each test points special folder
 * 9 at a fresh temporary directory and 12 at its tmp subfolder, checks the real files there
 * through std::filesystem, and uses hostsim fault injection to make chosen host calls fail. The
 * tests cover building settings paths and their folders, the ensure operations, whole-file and
 * JSON reading and writing, and saves that must leave the old file whole on any failure. They also
 * cover recovery from an interrupted replace, the 4 GiB read limit and temporary names.
 */
#include "extensions/FolderExtensions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"
#include "models/MetaFile.hpp"

namespace {

namespace fs = std::filesystem;
using korvelin::models::MetaFile;
using pemtrix::extensions::FolderExtensions;

// Builds a host location from the path's UTF-8 text, so it can be compared with the locations that
// FolderExtensions returns.
IO::Location Loc(const fs::path& p) { return IO::Location(GS::UniString(p.u8string(), CC_UTF8)); }

// Reads in binary mode, so embedded NULs and the exact bytes are compared as they were written.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Gives each test its own directory as special folder 9 and its tmp subfolder as special folder
// 12. It unsets both afterwards, so no later test is pointed at a removed directory.
class FolderExtensionsTest : public ::testing::Test {
protected:
    FolderExtensionsTest()
    {
        hostsim::SetSpecialFolder(9, dir.path());
        hostsim::SetSpecialFolder(12, dir.path() / "tmp");
        // The tmp subfolder must exist before any test asks for temporary names inside it.
        fs::create_directory(dir.path() / "tmp");
    }
    ~FolderExtensionsTest() override
    {
        hostsim::SetSpecialFolder(9, {});
        hostsim::SetSpecialFolder(12, {});
    }
    tbtools::TempDir dir;
    hostsim::FaultScope faults;
};

TEST_F(FolderExtensionsTest, GenerateLocationMakesTheFoldersButNotTheFile)
{
    std::unique_ptr<IO::Location> loc(FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, "A/B/c.json"));
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(*loc, Loc(dir.path() / "A" / "B" / "c.json"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "A" / "B"));
    EXPECT_FALSE(fs::exists(dir.path() / "A" / "B" / "c.json"));

    // Both folders exist now, so the second request for the same path is expected to return an
    // equal location without a single CreateFolder call.
    hostsim::ClearFaults();
    std::unique_ptr<IO::Location> again(FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, "A/B/c.json"));
    EXPECT_EQ(*again, *loc);
    EXPECT_EQ(hostsim::CallCount("IO::FileSystem::CreateFolder"), 0);

    // With the base folder unset there is nothing to build on, and the result is null rather than
    // an exception.
    hostsim::SetSpecialFolder(9, {});
    EXPECT_EQ(FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, "A/B/c.json"), nullptr);
}

TEST_F(FolderExtensionsTest, GenerateLocationNamesTheFolderItCouldNotMake)
{
    fs::create_directory(dir.path() / "A");
    // A regular file named B where a folder is needed makes GenerateLocation throw, and the
    // message names only that last folder, not the whole path.
    WriteAll(dir.path() / "A" / "B", "a file in the way");
    try {
        delete FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, "A/B/c.json");
        FAIL() << "no exception";
    } catch (const GS::GSException& e) {
        EXPECT_EQ(e.GetMessage(), GS::UniString("Failed to ensure directory B"));
    }
    // Now CreateFolder itself fails, and the check below expects that not even the first folder,
    // X, was made.
    hostsim::FailCall("IO::FileSystem::CreateFolder", IO::FileSystem::AccessDenied);
    EXPECT_THROW(delete FolderExtensions::GenerateLocation(IO::FileSystem::UserSettingsFolder, "X/Y/z"), GS::GSException);
    EXPECT_FALSE(fs::exists(dir.path() / "X"));
}

TEST_F(FolderExtensionsTest, EnsureOperationsRespectWhatIsThere)
{
    fs::create_directory(dir.path() / "folder");
    WriteAll(dir.path() / "file", "content");
    const IO::Location folder = Loc(dir.path() / "folder"), file = Loc(dir.path() / "file"), none = Loc(dir.path() / "none");

    EXPECT_TRUE(FolderExtensions::FileExists(&folder));
    EXPECT_FALSE(FolderExtensions::FileExists(&none));
    EXPECT_FALSE(FolderExtensions::EnsureFile(&folder));
    // Neither ensure operation turns a folder into a file; the next check shows the folder is
    // still there.
    EXPECT_FALSE(FolderExtensions::EnsureNewFile(&folder));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(FolderExtensions::EnsureDirectory(&file));

    EXPECT_TRUE(FolderExtensions::EnsureFile(&file));
    EXPECT_EQ(ReadAll(dir.path() / "file"), "content");
    // EnsureNewFile empties an existing file, while EnsureFile above kept its content.
    EXPECT_TRUE(FolderExtensions::EnsureNewFile(&file));
    EXPECT_EQ(ReadAll(dir.path() / "file"), "");
    EXPECT_TRUE(FolderExtensions::EnsureNewFile(&none));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "none"));

    // Any answer but "not found" counts as there; other errors make the ensure operations fail.
    hostsim::FailCall("IO::FileSystem::GetType", IO::FileSystem::AccessDenied, 0, -1);
    const IO::Location other = Loc(dir.path() / "other");
    EXPECT_TRUE(FolderExtensions::FileExists(&other));
    EXPECT_FALSE(FolderExtensions::EnsureDirectory(&other));
    EXPECT_FALSE(FolderExtensions::EnsureFile(&other));
    EXPECT_FALSE(FolderExtensions::EnsureNewFile(&other));
}

TEST_F(FolderExtensionsTest, WholeFileReadingAndWriting)
{
    const IO::Location loc = Loc(dir.path() / "data");
    GSHandle h = BMAllocateHandle(4, 0, 0);
    // Four bytes with a NUL in the middle show that writing and reading pass binary data whole,
    // not as a C string.
    std::memcpy(*h, "a\0bc", 4);
    EXPECT_TRUE(FolderExtensions::WriteToFile(&loc, h));
    BMKillHandle(&h);
    EXPECT_EQ(ReadAll(dir.path() / "data"), std::string("a\0bc", 4));

    GSHandle back = FolderExtensions::ReadFromFile(&loc);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(*back, static_cast<std::size_t>(BMGetHandleSize(back))), std::string("a\0bc", 4));
    BMKillHandle(&back);

    WriteAll(dir.path() / "empty", "");
    const IO::Location empty = Loc(dir.path() / "empty");
    // An empty file reads as no handle at all, and as an empty string through
    // ReadFromFileReadToEnd.
    EXPECT_EQ(FolderExtensions::ReadFromFile(&empty), nullptr);
    EXPECT_EQ(FolderExtensions::ReadFromFileReadToEnd(&empty, CC_UTF8), GS::UniString());

    // A read that fails gives nothing rather than a buffer that only looks like the file.
    hostsim::FailCall("IO::File::ReadBin", IO::FileSystem::GeneralIOError);
    EXPECT_EQ(FolderExtensions::ReadFromFile(&loc), nullptr);
    // A write that fails is reported.
    hostsim::FailCall("IO::File::WriteBin", IO::FileSystem::GeneralIOError);
    GSHandle one = BMAllocateHandle(1, 0, 0);
    EXPECT_FALSE(FolderExtensions::WriteToFile(&loc, one));
    BMKillHandle(&one);
}

TEST_F(FolderExtensionsTest, JsonFilesReadAndStore)
{
    const IO::Location loc = Loc(dir.path() / "meta.json");
    // A missing file gives no value, while the empty file below gives a value with no field set.
    EXPECT_FALSE(FolderExtensions::ReadJsonFromFile<MetaFile>(&loc, CC_UTF8).HasValue());

    WriteAll(dir.path() / "meta.json", "");
    auto empty = FolderExtensions::ReadJsonFromFile<MetaFile>(&loc, CC_UTF8);
    ASSERT_TRUE(empty.HasValue());
    EXPECT_FALSE(empty.Get().Url.HasValue());

    EXPECT_TRUE(FolderExtensions::StoreJsonInFile(&loc, MetaFile()));
    // A default MetaFile is stored as {} with no whitespace.
    EXPECT_EQ(ReadAll(dir.path() / "meta.json"), "{}");

    MetaFile m;
    // A value with a multibyte UTF-8 character is written as those same bytes and reads back
    // equal.
    m.PatternType.Set(GS::UniString::FromUtf8("Bl\xC3\xB6" "ckverband"));
    EXPECT_TRUE(FolderExtensions::StoreJsonInFile(&loc, m));
    EXPECT_EQ(ReadAll(dir.path() / "meta.json"), "{\"PatternType\":\"Bl\xC3\xB6" "ckverband\"}");
    EXPECT_EQ(FolderExtensions::ReadJsonFromFile<MetaFile>(&loc, CC_UTF8).Get().PatternType.Get(), m.PatternType.Get());

    const IO::Location folder = Loc(dir.path());
    // Storing to a location that is a folder reports failure.
    EXPECT_FALSE(FolderExtensions::StoreJsonInFile(&folder, m));
}

// The settings file must survive a failed save: whichever step of the write fails, the old file
// stays whole and no partial file is left beside it.
TEST_F(FolderExtensionsTest, AFailedStoreLeavesTheOldFileWhole)
{
    const std::string old = R"({"PatternType":"old"})";
    MetaFile m;
    m.PatternType.Set("new");
    const IO::Location loc = Loc(dir.path() / "settings.json");
    // The host calls a store goes through; the loop below makes each of them fail in turn.
    const char* kPoints[] = {"IO::FileSystem::CreateFile", "IO::File::Open", "IO::File::WriteBin", "IO::File::Flush",
                             "IO::File::Close", "IO::FileSystem::Move", "IO::Folder::GenerateUnusedName"};
    // A host whose rename refuses a taken name takes a second and third rename (the old file
    // aside, the new one in); each of them may fail too.
    struct Case { const char* point; int skip; bool replaces; };
    std::vector<Case> cases;
    // Each point is tried with a rename that replaces its target and with one that refuses a taken
    // name, which gives 14 cases.
    for (bool replaces : {true, false})
        for (const char* point : kPoints) cases.push_back({point, 0, replaces});
    // Two more cases for the refusing host let one or two Move calls through before one fails,
    // which makes 16 cases in all.
    for (int skip : {1, 2}) cases.push_back({"IO::FileSystem::Move", skip, false});
    for (const auto& c : cases) {
        hostsim::MoveReplacesTargetScope move(c.replaces);
        // The old content is rewritten and the faults cleared before each case, so no case sees
        // what an earlier one left.
        WriteAll(dir.path() / "settings.json", old);
        hostsim::ClearFaults();
        hostsim::FailCall(c.point, IO::FileSystem::GeneralIOError, c.skip);
        EXPECT_FALSE(FolderExtensions::StoreJsonInFile(&loc, m)) << c.point << c.skip << c.replaces;
        EXPECT_EQ(ReadAll(dir.path() / "settings.json"), old) << c.point << c.skip << c.replaces;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
            << c.point << c.skip << c.replaces;  // tmp/ and the file
    }
    hostsim::ClearFaults();
    // With no fault, both kinds of rename must put in the new content and still leave only tmp/
    // and the file.
    for (bool replaces : {true, false}) {
        hostsim::MoveReplacesTargetScope move(replaces);
        WriteAll(dir.path() / "settings.json", old);
        EXPECT_TRUE(FolderExtensions::StoreJsonInFile(&loc, m)) << replaces;
        EXPECT_EQ(ReadAll(dir.path() / "settings.json"), R"({"PatternType":"new"})") << replaces;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << replaces;
    }
}

// What replacements cut short leave beside "s.json": a missing file comes back from the last old
// copy moved aside, never from a written one; the copies go; names of other files stay.
TEST_F(FolderExtensionsTest, RecoveringTakesBackTheOldCopyAndClearsTheRest)
{
    using Files = std::map<std::string, std::string>;  // name -> content; a name ending in "/" is a folder
    // The folder's files before RecoverInterruptedReplace runs, the files that must be there after
    // it, and at most one host call made to fail during it.
    struct Case {
        const char* what;
        Files before;
        Files after;
        const char* failingPoint = nullptr;
    };
    // Names close to the leftover patterns that belong to none of them: another suffix, another
    // base name, an extra part, or a folder. Recovery must leave each one alone.
    const Files kForeign = {{"s.json.bak", "b"}, {"s.jsonx.previous", "x"}, {"t.json.previous", "t"},
                            {"s.json.old.previous", "o"}, {"s.json 1.partial/", ""}, {"s.json.partial.tmp", "p"}};
    auto with = [](Files files, const Files& more) {
        files.insert(more.begin(), more.end());
        return files;
    };
    // In "the last of several old copies", "s.json 2.previous" carries the highest number, so its
    // content "old" becomes s.json and every other copy goes. In the next case the copy numbered
    // -12 wins over (1) in the same way. An existing s.json is kept, and a partial file alone is
    // deleted with nothing restored.
    const Case kCases[] = {
        {"nothing left", {{"s.json", "now"}}, {{"s.json", "now"}}},
        {"ended between the moves", {{"s.json.previous", "old"}, {"s.json.partial", "new"}}, {{"s.json", "old"}}},
        {"ended before the first move", {{"s.json", "old"}, {"s.json.partial", "new"}}, {{"s.json", "old"}}},
        {"ended before the old copy went", {{"s.json", "new"}, {"s.json.previous", "old"}}, {{"s.json", "new"}}},
        {"only a written copy", {{"s.json.partial", "{\"cut"}}, {}},
        {"the last of several old copies",
         {{"s.json.previous", "oldest"}, {"s.json 2.previous", "old"}, {"s.json 1.previous", "older"}, {"s.json 3.partial", "new"}},
         {{"s.json", "old"}}},
        {"other hosts' numbering", {{"s.json(1).previous", "older"}, {"s.json-12.previous", "old"}}, {{"s.json", "old"}}},
        {"other names stay", with(kForeign, {{"s.json.previous", "old"}}), with(kForeign, {{"s.json", "old"}})},
        {"an old copy that cannot be moved back stays",
         {{"s.json.previous", "old"}, {"s.json.partial", "new"}}, {{"s.json.previous", "old"}}, "IO::FileSystem::Move"},
        {"nothing is seen when the folder cannot be listed",
         {{"s.json.previous", "old"}, {"s.json.partial", "new"}}, {{"s.json.previous", "old"}, {"s.json.partial", "new"}},
         "IO::Folder::Enumerate"},
    };
    const fs::path folder = dir.path() / "settings";
    const IO::Location loc = Loc(folder / "s.json");
    for (const Case& c : kCases) {
        // Each case starts from an empty settings folder.
        fs::remove_all(folder);
        fs::create_directory(folder);
        for (const auto& [name, content] : c.before) {
            if (name.back() == '/') fs::create_directory(folder / name);
            else WriteAll(folder / name, content);
        }
        hostsim::ClearFaults();
        // A failing Move leaves the old copy under its own name; a failing Enumerate leaves every
        // file as it was.
        if (c.failingPoint != nullptr) hostsim::FailCall(c.failingPoint, IO::FileSystem::GeneralIOError);
        FolderExtensions::RecoverInterruptedReplace(&loc);
        hostsim::ClearFaults();
        Files after;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // Folders are recorded with a trailing slash, as the cases name them.
            if (entry.is_directory()) after[name + "/"] = "";
            else after[name] = ReadAll(entry.path());
        }
        EXPECT_EQ(after, c.after) << c.what;
    }
}

// The host reads at most 4 GiB - 1 bytes at once. A longer file is not handed out as its first
// (length mod 4 GiB) bytes in a zero-filled buffer: there is no buffer, and a JSON reader sees no
// text. The file is sparse, so the test writes only its first bytes.
TEST_F(FolderExtensionsTest, FilesOf4GiBOrMoreAreNotRead)
{
    const fs::path big = dir.path() / "big.json";
    WriteAll(big, R"({"PatternType":"cut"})");
    std::error_code ec;
    // The 21 bytes written are exactly the JSON text, and (2^32 + 21) mod 4 GiB is 21. A read
    // whose length wrapped would see the whole text and find PatternType, and the checks below
    // expect that it does not.
    fs::resize_file(big, (std::uint64_t{1} << 32) + 21, ec);
    ASSERT_FALSE(ec) << ec.message();
    const IO::Location loc = Loc(big);
    EXPECT_EQ(FolderExtensions::ReadFromFile(&loc), nullptr);
    EXPECT_TRUE(FolderExtensions::ReadFromFileReadToEnd(&loc, CC_UTF8).IsEmpty());
    // The JSON reader still returns a value, as it does for an empty file, but with no field set.
    const auto read = FolderExtensions::ReadJsonFromFile<MetaFile>(&loc, CC_UTF8);
    ASSERT_TRUE(read.HasValue());
    EXPECT_FALSE(read.Get().PatternType.HasValue());
}

TEST_F(FolderExtensionsTest, TemporaryNamesAreUnusedAndFoldersAreMade)
{
    // Nothing is created, so two calls return the same free name, and another name is chosen only
    // once a file takes that one.
    const IO::Location a = FolderExtensions::GenerateTempFile("zip", false);
    const IO::Location b = FolderExtensions::GenerateTempFile("zip", false);
    EXPECT_EQ(a, b) << "nothing is created, so the name is still free";
    EXPECT_TRUE(a.ToDisplayText().EndsWith(".zip"));
    EXPECT_FALSE(fs::exists(fs::u8path(a.ToUtf8Path())));
    WriteAll(fs::u8path(a.ToUtf8Path()), "x");
    EXPECT_NE(FolderExtensions::GenerateTempFile("zip", false), a);

    // Folders are created at once, so two calls give different folders, both inside special folder
    // 12's directory.
    const IO::Location f1 = FolderExtensions::GenerateTempFolder(false);
    const IO::Location f2 = FolderExtensions::GenerateTempFolder(false);
    EXPECT_NE(f1, f2);
    EXPECT_TRUE(fs::is_directory(fs::u8path(f1.ToUtf8Path())));
    EXPECT_EQ(fs::u8path(f1.ToUtf8Path()).parent_path(), dir.path() / "tmp");

    EXPECT_TRUE(FolderExtensions::GenerateTempFile("raw", true).IsEmpty()) << "no folder 13 was given";
}

}  // namespace
