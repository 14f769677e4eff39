/*
 * Tests the IO API as the host tests provide it, on a real temporary folder. The tests cover
 * special folder lookup, entry type queries, creating, writing and reading files, naming and
 * enumerating in a folder, and splitting URIs. Each fixture test gets its own tbtools::TempDir and
 * a hostsim::FaultScope, under which FailCall makes a named IO call return an injected code. Loc
 * turns a std::filesystem path into an IO::Location through its UTF-8 text.
 */
#include "InputOutput/InputOutput.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"

namespace {

namespace fs = std::filesystem;

IO::Location Loc(const fs::path& p) { return IO::Location(GS::UniString(p.u8string(), CC_UTF8)); }

class InputOutputTest : public ::testing::Test {
protected:
    tbtools::TempDir dir;
    hostsim::FaultScope faults;
};

TEST_F(InputOutputTest, SpecialFoldersAreWhatTheTestChose)
{
    // Setting special folder 12 is what makes TemporaryFolder resolve to the test directory.
    // Clearing it to an empty path makes the lookup report TargetNotFound.
    hostsim::SetSpecialFolder(12, dir.path());
    IO::Location loc;
    ASSERT_EQ(IO::fileSystem.GetSpecialLocation(IO::FileSystem::TemporaryFolder, &loc), NoError);
    EXPECT_EQ(loc, Loc(dir.path()));
    hostsim::SetSpecialFolder(12, {});
    EXPECT_EQ(IO::fileSystem.GetSpecialLocation(IO::FileSystem::TemporaryFolder, &loc), IO::FileSystem::TargetNotFound);
}

TEST_F(InputOutputTest, GetTypeTellsFileFolderAndMissing)
{
    fs::create_directory(dir.path() / "sub");
    std::ofstream(dir.path() / "f.txt") << "x";
    IO::FileSystem::EntryType type;
    ASSERT_EQ(IO::fileSystem.GetType(Loc(dir.path() / "sub"), &type), NoError);
    EXPECT_EQ(type, IO::FileSystem::Folder);
    ASSERT_EQ(IO::fileSystem.GetType(Loc(dir.path() / "f.txt"), &type), NoError);
    EXPECT_EQ(type, IO::FileSystem::File);
    // A missing entry gives this exact error code, not TargetNotFound.
    EXPECT_EQ(IO::fileSystem.GetType(Loc(dir.path() / "none"), &type), static_cast<GSErrCode>(0x81010303u));

    hostsim::FailCall("IO::FileSystem::GetType", 1234);
    EXPECT_EQ(IO::fileSystem.GetType(Loc(dir.path() / "sub"), &type), 1234);
    // The count is the three earlier calls plus the failed one, so calls that fail by injection
    // are counted too.
    EXPECT_EQ(hostsim::CallCount("IO::FileSystem::GetType"), 4);
}

TEST_F(InputOutputTest, FileWritesReadsAndFailsOnDemand)
{
    IO::Location loc = Loc(dir.path() / "data.bin");
    ASSERT_EQ(IO::fileSystem.CreateFile(loc), NoError);
    // A second CreateFile on the same path reports TargetExists.
    EXPECT_EQ(IO::fileSystem.CreateFile(loc), IO::FileSystem::TargetExists);
    {
        IO::File f(loc);
        ASSERT_EQ(f.Open(IO::File::WriteMode), NoError);
        EXPECT_EQ(f.WriteBin("hello", 5), NoError);
        hostsim::FailCall("IO::File::WriteBin", 55);
        // The failed write adds nothing to the file, as the length of 5 below shows.
        EXPECT_EQ(f.WriteBin("!!", 2), 55);
        EXPECT_EQ(f.Close(), NoError);
    }
    IO::File f(loc);
    UInt64 len = 0;
    // GetDataLength is called on a file object that has not been opened.
    ASSERT_EQ(f.GetDataLength(&len), NoError);
    EXPECT_EQ(len, 5u);
    ASSERT_EQ(f.Open(IO::File::ReadMode), NoError);
    char buf[5];
    EXPECT_EQ(f.ReadBin(buf, 5), NoError);
    EXPECT_EQ(std::string(buf, 5), "hello");

    IO::File missing(Loc(dir.path() / "missing"));
    // Building a File on a missing path still gives an object, and GetStatus then reports
    // TargetNotFound.
    EXPECT_EQ(missing.GetStatus(), IO::FileSystem::TargetNotFound);
}

TEST_F(InputOutputTest, FolderMakesUnusedNamesAndEnumeratesInOrder)
{
    IO::Folder folder(Loc(dir.path()));
    ASSERT_EQ(folder.GetStatus(), NoError);
    IO::Name name;
    // An empty base name becomes Untitled. Once Untitled.zip exists, the next name adds a space
    // and 1 before the extension.
    ASSERT_EQ(folder.GenerateUnusedName(&name, "", "zip"), NoError);
    EXPECT_EQ(name.ToString(), GS::UniString("Untitled.zip"));
    std::ofstream(dir.path() / "Untitled.zip") << "x";
    ASSERT_EQ(folder.GenerateUnusedName(&name, "", "zip"), NoError);
    EXPECT_EQ(name.ToString(), GS::UniString("Untitled 1.zip"));
    EXPECT_EQ(name.GetExtension(), GS::UniString("zip"));

    ASSERT_EQ(folder.CreateFolder(IO::Name("b")), NoError);
    std::vector<std::string> seen;
    // The callback gets each entry's name and whether it is a folder. Returning true continues the
    // enumeration, and folder names are marked with a slash for the comparison.
    folder.Enumerate([&](const IO::Name& n, bool isFolder) {
        seen.push_back(n.ToString().ToUtf8() + (isFolder ? "/" : ""));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"Untitled.zip", "b/"}));
}

TEST(URI, SplitsHostAndPathAndQuery)
{
    // port is empty when the URI names none. User info and the fragment are dropped, and a missing
    // path becomes "/" in front of the query.
    struct Case { const char* text; const char* host; const char* pathAndQuery; const char* port; };
    const Case kCases[] = {
        {"https://files.example.com/p/a.zip?sig=1&x=2", "files.example.com", "/p/a.zip?sig=1&x=2", ""},
        {"http://files.example.com:8443/a.zip", "files.example.com", "/a.zip", "8443"},
        {"https://user@h.example.com?q=1#frag", "h.example.com", "/?q=1", ""},
        {"https://h.example.com", "h.example.com", "/", ""},
    };
    for (const auto& c : kCases) {
        IO::URI::URI uri{GS::UniString(c.text)};
        EXPECT_EQ(uri.GetHost().ToUtf8(), c.host) << c.text;
        EXPECT_EQ(uri.GetPathAndQuery().ToUtf8(), c.pathAndQuery) << c.text;
        EXPECT_EQ(uri.GetPort().ToUtf8(), c.port) << c.text;
    }
}

}  // namespace
