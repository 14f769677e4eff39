#include "zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.hpp"
#include "support/ZipWriter.hpp"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Record(const char* path, void* arg)
{
    static_cast<std::vector<std::string>*>(arg)->push_back(path);
    return 0;
}

class ZipExtractTest : public ::testing::Test {
protected:
    ZipExtractTest() { fs::create_directory(out); }
    int Extract(const testsupport::ZipWriter& zip)
    {
        zip.WriteTo((dir.path() / "a.zip").string());
        return zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen);
    }
    std::size_t Written() const
    {
        return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(out), fs::recursive_directory_iterator()));
    }
    testsupport::TempDir dir;
    fs::path out = dir.path() / "out";
    std::vector<std::string> seen;
};

TEST_F(ZipExtractTest, UnpacksFilesAndFoldersAndReportsEachEntry)
{
    testsupport::ZipWriter zip;
    zip.Add("meta.json", "{}");
    zip.AddFolder("maps/");
    zip.Add("maps/d.jpg", std::string("\xFF\xD8\0x", 4));
    ASSERT_EQ(Extract(zip), 0);
    EXPECT_EQ(ReadAll(out / "meta.json"), "{}");
    EXPECT_EQ(ReadAll(out / "maps" / "d.jpg"), std::string("\xFF\xD8\0x", 4));
    EXPECT_EQ(seen, (std::vector<std::string>{(out / "meta.json").string(), (out / "maps").string(), (out / "maps" / "d.jpg").string()}));
}

TEST_F(ZipExtractTest, RefusesWholeArchivesThatReachOutsideTheFolder)
{
    struct Case { const char* why; std::vector<std::pair<std::string, std::uint32_t>> entries; };
    const Case kCases[] = {
        {"parent part", {{"ok.txt", 0100644}, {"../escape.txt", 0100644}}},
        {"nested parent part", {{"a/../../escape.txt", 0100644}}},
        {"absolute", {{"/tmp/escape.txt", 0100644}}},
        {"backslash", {{"..\\escape.txt", 0100644}}},
        {"drive letter", {{"C:escape.txt", 0100644}}},
        {"link", {{"link", 0120777}}},
        {"duplicate", {{"meta.json", 0100644}, {"meta.json", 0100644}}},
        {"file where a folder must go", {{"a", 0100644}, {"a/b", 0100644}}},
        {"empty part", {{"a//b", 0100644}}},
    };
    for (const auto& c : kCases) {
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        testsupport::ZipWriter zip;
        for (const auto& [name, mode] : c.entries) zip.Add(name, "/etc/passwd", mode);
        EXPECT_LT(Extract(zip), 0) << c.why;
        EXPECT_EQ(Written(), 0u) << c.why;
        EXPECT_TRUE(seen.empty()) << c.why;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
}

TEST_F(ZipExtractTest, NotAnArchive)
{
    std::ofstream(dir.path() / "a.zip") << "<html>not found</html>";
    EXPECT_LT(zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen), 0);
    EXPECT_LT(zip_extract((dir.path() / "missing.zip").c_str(), out.c_str(), Record, &seen), 0);
    EXPECT_EQ(Written(), 0u);
}

}  // namespace
