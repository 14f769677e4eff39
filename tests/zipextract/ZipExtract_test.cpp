#include "zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TempDir.hpp"
#include "support/ZipWriter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport::zipbytes;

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

// Bytes this process has written so far (all files, all descriptors).
std::uint64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "wchar:") return value;
    }
    ADD_FAILURE() << "no write count in /proc/self/io";
    return 0;
}

// The archive with `extra` added to the directory entry of its last entry; `edit` may then
// change that entry's directory fields (at `entry`) and local header (at `local`).
std::string WithExtraOnLast(const testsupport::ZipWriter& zip, const std::string& extra,
                            const std::function<void(std::string* central, std::size_t entry, std::string* locals, std::size_t local)>& edit = {})
{
    Parts p(zip);
    const std::size_t last = p.LastEntry();
    p.central.insert(last + 46 + Get(p.central, last + 28, 2), extra);
    Put(&p.central, last + 30, Get(p.central, last + 30, 2) + extra.size(), 2);
    if (edit) edit(&p.central, last, &p.locals, Get(p.central, last + 42, 4));
    return p.Whole();
}

class ZipExtractTest : public ::testing::Test {
protected:
    ZipExtractTest() { fs::create_directory(out); }
    int Extract(const testsupport::ZipWriter& zip) { return Extract(zip.Bytes()); }
    int Extract(const std::string& bytes)
    {
        std::ofstream(dir.path() / "a.zip", std::ios::binary) << bytes;
        return zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen);
    }
    std::size_t Written() const
    {
        return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(out), fs::recursive_directory_iterator()));
    }
    tbtools::TempDir dir;
    fs::path out = dir.path() / "out";
    std::vector<std::string> seen;
};

// The last entry is an archive itself: its end record, inside the tail, is not the archive's.
TEST_F(ZipExtractTest, UnpacksFilesAndFoldersAndReportsEachEntry)
{
    testsupport::ZipWriter inner;
    inner.Add("readme.txt", "read me");
    testsupport::ZipWriter zip;
    zip.Add("meta.json", "{}");
    zip.AddFolder("maps/");
    zip.Add("maps/d.jpg", std::string("\xFF\xD8\0x", 4));
    zip.Add("docs.zip", inner.Bytes());
    ASSERT_EQ(Extract(zip), 0);
    EXPECT_EQ(ReadAll(out / "meta.json"), "{}");
    EXPECT_EQ(ReadAll(out / "maps" / "d.jpg"), std::string("\xFF\xD8\0x", 4));
    EXPECT_EQ(ReadAll(out / "docs.zip"), inner.Bytes());
    EXPECT_EQ(seen, (std::vector<std::string>{(out / "meta.json").string(), (out / "maps").string(), (out / "maps" / "d.jpg").string(),
                                              (out / "docs.zip").string()}));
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

// Every refused archive leaves the folder as it was, also one refused half-way through; and an
// entry that unpacks to more than it declared is stopped there, not written out first.
TEST_F(ZipExtractTest, RefusesWholeArchivesThatReachOutsideTheFolderOrCouldFillTheDisk)
{
    const std::string zeros(1 << 20, '\0');
    constexpr std::int64_t kGiB = 1LL << 30;
    struct Case {
        std::string why;
        std::function<std::string()> bytes;
        bool whileWriting = false;
    };
    using testsupport::ZipWriter;
    auto zip = [](std::function<void(ZipWriter&)> make) {
        return [make] {
            ZipWriter z;
            make(z);
            return z.Bytes();
        };
    };
    auto files = [&](std::vector<std::pair<std::string, std::uint32_t>> entries) {
        return zip([entries](ZipWriter& z) {
            for (const auto& [name, mode] : entries) z.Add(name, "/etc/passwd", mode);
        });
    };
    // 40 names behind one stream, and directories that a reader might check instead: the same
    // stream and 39 small notes, the same 40 entries each with a stream of its own, or the
    // stream alone.
    ZipWriter bomb, notes, same, alone;
    bomb.AddDeflated("0.bin", zeros);
    notes.AddDeflated("0.bin", zeros);
    alone.AddDeflated("0.bin", zeros);
    for (int i = 0; i < 40; ++i) same.AddDeflated(std::to_string(i) + ".bin", zeros);
    for (int i = 1; i < 40; ++i) {
        bomb.AddAlias(std::to_string(i) + ".bin", 0);
        notes.Add("note" + std::to_string(i) + ".txt", "x");
    }
    // A one-entry archive, for the rows that change one of its fields.
    const ZipWriter textEntry = [] { ZipWriter z; z.AddDeflated("a.txt", "some text to deflate"); return z; }();
    const Parts text(textEntry);

    std::vector<Case> cases = {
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
        {"local header names another file", zip([](ZipWriter& z) { z.Add("a.txt", "x"); z.SetLocalName("b.txt"); })},
        {"local header names another method",
         [&] {
             std::string bytes = text.Whole();
             Put(&bytes, 8, 0, 2);  // stored, where the directory says deflated
             return bytes;
         }},
        {"two names, one local header", zip([](ZipWriter& z) { z.Add("a.txt", "x"); z.AddAlias("b.txt", 0); })},
        {"an entry inside another", zip([](ZipWriter& z) { z.AddQuotingNext("outer.jpg"); z.Add("inner.jpg", "x"); })},
        {"an entry whose data runs into the directory",
         [&] {
             Parts p = text;
             const std::size_t compSize = Get(p.central, 20, 4) + 8;
             Put(&p.locals, 18, compSize, 4);
             Put(&p.central, 20, compSize, 4);
             return p.Whole();
         }},
        {"bytes between the directory and its end record", [&] { return text.locals + text.central + "PK" + EndRecord(1, text.central.size(), text.locals.size()); }},
        // libzip names the entry after this field when its checksum matches the name.
        {"an extra field that renames the entry",
         [&] { return WithExtraOnLast(textEntry, Le(0x7075, 2) + Le(10, 2) + Le(1, 1) + Le(crc32(0, reinterpret_cast<const Bytef*>("a.txt"), 5), 4) + "b.txt"); }},
        // libzip reads the method from this field; the entry before it is never written.
        {"an extra field that gives another method",
         [&] {
             ZipWriter z;
             z.Add("first.txt", "ok");
             z.AddDeflated("a.txt", "some text to deflate");
             return WithExtraOnLast(z, Le(0x9901, 2) + Le(7, 2) + Le(2, 2) + "AE" + Le(3, 1) + Le(8, 2),
                                    [](std::string* central, std::size_t entry, std::string* locals, std::size_t local) {
                                        Put(central, entry + 10, 99, 2);
                                        Put(locals, local + 8, 99, 2);
                                    });
         }},
        // libzip takes the first zip64 field; a reader that fills each value from any field
        // still holding the marker takes the second.
        {"a zip64 field that libzip reads otherwise",
         [&] {
             ZipWriter z;
             z.Add("first.txt", "ok");
             z.AddDeflated("a.txt", "some text to deflate");
             const std::size_t compSize = Get(Parts(z).central, Parts(z).LastEntry() + 20, 4);
             return WithExtraOnLast(z, Le(1, 2) + Le(8, 2) + Le(0xFFFFFFFF, 8) + Le(1, 2) + Le(8, 2) + Le(compSize, 8),
                                    [](std::string* central, std::size_t entry, std::string*, std::size_t) { Put(central, entry + 20, 0xFFFFFFFF, 4); });
         }},
        {"declared total past the bound",
         zip([&](ZipWriter& z) {
             z.Add("first.txt", "ok");
             z.AddDeflated("a.bin", "x", kGiB + 1);
             z.AddDeflated("b.bin", "x", kGiB);
         })},
        {"one stream behind 2,000 names declaring 20 GB",
         zip([&](ZipWriter& z) {
             z.AddDeflated("0.bin", zeros, 10'000'000);
             for (int i = 1; i < 2000; ++i) z.AddAlias(std::to_string(i) + ".bin", 0, 10'000'000);
         })},
        {"more entries than the bound",
         zip([](ZipWriter& z) {
             for (int i = 0; i <= ZIP_EXTRACT_MAX_ENTRIES; ++i) z.Add(std::to_string(i), "");
         })},
        {"an entry that unpacks to more than it declares",
         zip([&](ZipWriter& z) { z.Add("first.txt", "ok"); z.AddFolder("deep/"); z.AddDeflated("deep/zeros.bin", zeros, 10); }), true},
        {"an entry that unpacks to less than it declares", zip([&](ZipWriter& z) { z.Add("first.txt", "ok"); z.AddDeflated("short.bin", "abc", 1000); }), true},
    };
    for (const auto& [lead, leadName] : {std::pair{Lead::EarlierEndRecord, "an earlier end record"}, {Lead::Zip64Locator, "a zip64 locator"}})
        for (const auto& [checked, checkedName] : {std::pair{&notes, "39 notes"}, {&same, "the same names elsewhere"}, {&alone, "the stream alone"}})
            cases.push_back({std::string("40 names behind one stream, led to by ") + leadName + ", beside " + checkedName,
                             [&, lead = lead, checked = checked] { return TwoDirectories(*checked, bomb, lead); }});
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        const std::string bytes = c.bytes();
        std::ofstream(dir.path() / "a.zip", std::ios::binary) << bytes;
        const std::uint64_t before = BytesWritten();
        EXPECT_LT(zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen), 0) << c.why;
        EXPECT_LT(BytesWritten() - before, 64u << 10) << c.why;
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
