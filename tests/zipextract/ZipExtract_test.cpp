#include "zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TempDir.hpp"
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

TEST_F(ZipExtractTest, HarmlessNamePartsAreDropped)
{
    // bsdtar and others write "./" before every name and a "./" entry for the folder itself.
    testsupport::ZipWriter zip;
    zip.AddFolder("./");
    zip.Add("./meta.json", "{}");
    zip.AddFolder("./maps/");
    zip.Add("./maps/./d.jpg", "d");
    zip.Add("maps//n.jpg", "n");
    ASSERT_EQ(Extract(zip), 0);
    EXPECT_EQ(ReadAll(out / "meta.json"), "{}");
    EXPECT_EQ(ReadAll(out / "maps" / "d.jpg"), "d");
    EXPECT_EQ(ReadAll(out / "maps" / "n.jpg"), "n");
    EXPECT_EQ(seen, (std::vector<std::string>{(out / "meta.json").string(), (out / "maps").string(), (out / "maps" / "d.jpg").string(),
                                              (out / "maps" / "n.jpg").string()}));
}

// Every refused archive leaves the folder as it was, also one refused half-way through.
TEST_F(ZipExtractTest, RefusesWholeArchivesThatReachOutsideTheFolderOrCouldFillTheDisk)
{
    const std::string zeros(1 << 20, '\0');
    constexpr std::int64_t kGiB = 1LL << 30;
    struct Case {
        const char* why;
        std::function<void(testsupport::ZipWriter&)> make;
        bool whileWriting = false;
    };
    auto files = [](std::vector<std::pair<std::string, std::uint32_t>> entries) {
        return [entries](testsupport::ZipWriter& zip) {
            for (const auto& [name, mode] : entries) zip.Add(name, "/etc/passwd", mode);
        };
    };
    const Case kCases[] = {
        {"parent part", files({{"ok.txt", 0100644}, {"../escape.txt", 0100644}})},
        {"nested parent part", files({{"a/../../escape.txt", 0100644}})},
        {"parent after a dot part", files({{"./../escape.txt", 0100644}})},
        {"absolute", files({{"/tmp/escape.txt", 0100644}})},
        {"backslash", files({{"..\\escape.txt", 0100644}})},
        {"drive letter", files({{"C:escape.txt", 0100644}})},
        {"link", files({{"link", 0120777}})},
        {"duplicate", files({{"meta.json", 0100644}, {"meta.json", 0100644}})},
        {"duplicate once the dot part is dropped", files({{"meta.json", 0100644}, {"./meta.json", 0100644}})},
        {"file where a folder must go", files({{"a", 0100644}, {"a/b", 0100644}})},
        {"a file named only by dots", files({{"./.", 0100644}})},
        {"local header names another file", [](testsupport::ZipWriter& zip) { zip.Add("a.txt", "x"); zip.SetLocalName("b.txt"); }},
        {"two names, one local header", [](testsupport::ZipWriter& zip) { zip.Add("a.txt", "x"); zip.AddAlias("b.txt", 0); }},
        {"an entry inside another", [](testsupport::ZipWriter& zip) { zip.AddQuotingNext("outer.jpg"); zip.Add("inner.jpg", "x"); }},
        {"declared total past the bound",
         [&](testsupport::ZipWriter& zip) {
             zip.Add("first.txt", "ok");
             zip.AddDeflated("a.bin", "x", kGiB + 1);
             zip.AddDeflated("b.bin", "x", kGiB);
         }},
        {"one stream behind 2,000 names declaring 20 GB",
         [&](testsupport::ZipWriter& zip) {
             zip.AddDeflated("0.bin", zeros, 10'000'000);
             for (int i = 1; i < 2000; ++i) zip.AddAlias(std::to_string(i) + ".bin", 0, 10'000'000);
         }},
        {"more entries than the bound",
         [](testsupport::ZipWriter& zip) {
             for (int i = 0; i <= ZIP_EXTRACT_MAX_ENTRIES; ++i) zip.Add(std::to_string(i), "");
         }},
        {"an entry that unpacks to more than it declares",
         [&](testsupport::ZipWriter& zip) { zip.Add("first.txt", "ok"); zip.AddFolder("deep/"); zip.AddDeflated("deep/zeros.bin", zeros, 10); },
         true},
        {"an entry that unpacks to less than it declares",
         [&](testsupport::ZipWriter& zip) { zip.Add("first.txt", "ok"); zip.AddDeflated("short.bin", "abc", 1000); },
         true},
    };
    for (const auto& c : kCases) {
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        testsupport::ZipWriter zip;
        c.make(zip);
        EXPECT_LT(Extract(zip), 0) << c.why;
        EXPECT_EQ(Written(), 0u) << c.why;
        if (!c.whileWriting) {
            EXPECT_TRUE(seen.empty()) << c.why;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "escape.txt")) << c.why;
        EXPECT_FALSE(fs::exists("/tmp/escape.txt")) << c.why;
    }
}

TEST_F(ZipExtractTest, NeedsAnExistingDestination)
{
    testsupport::ZipWriter zip;
    zip.Add("meta.json", "{}");
    zip.WriteTo((dir.path() / "a.zip").string());
    for (const char* destination : {static_cast<const char*>(nullptr), ""})
        EXPECT_LT(zip_extract((dir.path() / "a.zip").c_str(), destination, Record, &seen), 0);
    EXPECT_LT(zip_extract((dir.path() / "a.zip").c_str(), (dir.path() / "missing").c_str(), Record, &seen), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_FALSE(fs::exists("meta.json")) << "an empty destination is not the working folder";
    EXPECT_TRUE(seen.empty());
}

TEST_F(ZipExtractTest, NotAnArchive)
{
    std::ofstream(dir.path() / "a.zip") << "<html>not found</html>";
    EXPECT_LT(zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen), 0);
    EXPECT_LT(zip_extract((dir.path() / "missing.zip").c_str(), out.c_str(), Record, &seen), 0);
    EXPECT_EQ(Written(), 0u);
}

}  // namespace
