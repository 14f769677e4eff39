#include "zipextract/zip_extract.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "common/TempDir.hpp"
#include "package/PackageMaker.hpp"
#include "package/ZipWriter.hpp"
#include "zipextract/TimeZone.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tbtools::zipbytes;
using zipextracttest::TimeZone;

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

std::uint32_t CrcOf(const std::string& s)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A stored entry's local record and its directory entry, at a version needed, time and date.
std::string LocalRecord(const std::string& name, const std::string& content, unsigned version, unsigned time, unsigned date)
{
    return Le(0x04034b50, 4) + Le(version, 2) + Le(0, 2) + Le(0, 2) + Le(time, 2) + Le(date, 2) + Le(CrcOf(content), 4) + Le(content.size(), 4) +
           Le(content.size(), 4) + Le(name.size(), 2) + Le(0, 2) + name + content;
}
std::string DirectoryEntry(const std::string& name, const std::string& content, std::size_t offset, unsigned time, unsigned date)
{
    return Le(0x02014b50, 4) + Le(0x0314, 2) + Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(time, 2) + Le(date, 2) + Le(CrcOf(content), 4) +
           Le(content.size(), 4) + Le(content.size(), 4) + Le(name.size(), 2) + Le(0, 8) + Le(0100644u << 16, 4) + Le(offset, 4) + name;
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

// What libzip may read of an archive of this size.
std::uint64_t ReadBudget(std::size_t archiveSize) { return ZIP_EXTRACT_READ_BUDGET_FACTOR * archiveSize + ZIP_EXTRACT_READ_BUDGET_BYTES; }

// The archive with `extra` added to the directory entry of its last entry; `edit` may then
// change that entry's directory fields (at `entry`) and local header (at `local`).
std::string WithExtraOnLast(const tbtools::ZipWriter& zip, const std::string& extra,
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
    int Extract(const tbtools::ZipWriter& zip) { return Extract(zip.Bytes()); }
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
    tbtools::ZipWriter inner;
    inner.Add("readme.txt", "read me");
    tbtools::ZipWriter zip;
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
    tbtools::ZipWriter zip;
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
    using tbtools::ZipWriter;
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
        {"absolute", files({{(dir.path() / "escape.txt").string(), 0100644}})},
        {"backslash", files({{"..\\escape.txt", 0100644}})},
        {"drive letter", files({{"C:escape.txt", 0100644}})},
        {"link", files({{"link", 0120777}})},
        {"duplicate", files({{"meta.json", 0100644}, {"meta.json", 0100644}})},
        {"duplicate once the dot part is dropped", files({{"meta.json", 0100644}, {"./meta.json", 0100644}})},
        {"file where a folder must go", files({{"a", 0100644}, {"a/b", 0100644}})},
        {"a file named only by dots", files({{"./.", 0100644}})},
        // A name is printed and shown; a line break in it would forge a line of its own.
        {"carriage return in a name", files({{"ok.txt", 0100644}, {"a\rb.txt", 0100644}})},
        {"line feed in a name", files({{"a\nb.txt", 0100644}})},
        {"tab in a name", files({{"a\tb.txt", 0100644}})},
        {"a control character in a name", files({{"\x01.txt", 0100644}})},
        {"delete in a name", files({{"a\x7f.txt", 0100644}})},
        {"line feed in a folder's name", files({{"maps\n/a.jpg", 0100644}})},
        // libzip reads these bytes as code page 437, each one two bytes in UTF-8: 767 bytes as
        // stored, 1,529 once read, in parts of 254; and a part of 128 bytes, 256 once read.
        {"a name past the length bound once read as UTF-8",
         files({{[] {
                     std::string name(127, '\x81');
                     for (int i = 0; i < 5; ++i) name += "/" + std::string(127, '\x81');
                     return name;
                 }(),
                 0100644}})},
        {"a name part past its bound once read as UTF-8", files({{std::string(128, '\x81'), 0100644}})},
        {"local header names another file", zip([](ZipWriter& z) { z.Add("a.txt", "x"); z.SetLocalName("b.txt"); })},
        {"local header names another method",
         [&] {
             std::string bytes = text.Whole();
             Put(&bytes, 8, 0, 2);  // stored, where the directory says deflated
             return bytes;
         }},
        {"two names, one local header", zip([](ZipWriter& z) { z.Add("a.txt", "x"); z.AddAlias("b.txt", 0); })},
        {"an entry inside another", zip([](ZipWriter& z) { z.AddQuotingNext("outer.jpg"); z.Add("inner.jpg", "x"); })},
        // libzip, weighing two directories (the package's and the stored zip's), merges each local
        // header's fields into its directory entry's, comparing every field with every one kept.
        {"a local header of 65 extra fields, an empty zip stored last",
         [&] {
             ZipWriter z;
             z.Add("a.txt", "x");
             z.Add("empty.zip", EndRecord(0, 0, 0));
             Parts p(z);
             std::string fields;
             for (int i = 0; i < 65; ++i) fields += Le(0x1000 + i, 2) + Le(0, 2);
             p.locals.insert(30 + 5, fields);
             Put(&p.locals, 28, fields.size(), 2);
             const std::size_t second = 46 + 5;  // the second directory entry, after "a.txt"'s
             Put(&p.central, second + 42, Get(p.central, second + 42, 4) + fields.size(), 4);
             return p.Whole();
         }},
        {"an entry whose data runs into the directory",
         [&] {
             Parts p = text;
             const std::size_t compSize = Get(p.central, 20, 4) + 8;
             Put(&p.locals, 18, compSize, 4);
             Put(&p.central, 20, compSize, 4);
             return p.Whole();
         }},
        // The second entry's whole local record is the first one's local extra field; the data of
        // each starts where libzip finds it, so both unpack unless the check counts the field.
        {"an entry hidden in another's local extra field",
         [&] {
             const std::string inner = LocalRecord("b.txt", "bbb", 20, 0, 0);
             const std::string locals = Le(0x04034b50, 4) + Le(20, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(CrcOf("aaa"), 4) + Le(3, 4) + Le(3, 4) +
                                        Le(5, 2) + Le(4 + inner.size(), 2) + "a.txt" + Le(0xCAFE, 2) + Le(inner.size(), 2) + inner + "aaa";
             const std::string directory = DirectoryEntry("a.txt", "aaa", 0, 0, 0) + DirectoryEntry("b.txt", "bbb", 30 + 5 + 4, 0, 0);
             return locals + directory + EndRecord(2, directory.size(), locals.size());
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
        // Each end record in the tail costs a walk of the directory it names: the package's own
        // and those of 16 empty zips stored in it are more than any package holds.
        {"17 end records in the tail",
         zip([](ZipWriter& z) {
             z.Add("meta.json", "{}");
             for (int i = 0; i < 16; ++i) z.Add("empty" + std::to_string(i) + ".zip", EndRecord(0, 0, 0));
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
        EXPECT_EQ(zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen), ZIP_EXTRACT_REFUSED) << c.why;
        EXPECT_LT(BytesWritten() - before, 64u << 10) << c.why;
        EXPECT_EQ(Written(), 0u) << c.why;
        if (!c.whileWriting) {
            EXPECT_TRUE(seen.empty()) << c.why;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "escape.txt")) << c.why;
    }
}

TEST_F(ZipExtractTest, NeedsAnExistingDestination)
{
    tbtools::ZipWriter zip;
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
    EXPECT_EQ(zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen), ZIP_EXTRACT_REFUSED);
    EXPECT_EQ(zip_extract((dir.path() / "missing.zip").c_str(), out.c_str(), Record, &seen), ZIP_EXTRACT_CANNOT_OPEN);
    EXPECT_EQ(Written(), 0u);
}

// Folders count toward the entry bound and names toward the length bound, so what an archive
// makes stays bounded however deep its names go; a refused one leaves nothing behind.
TEST_F(ZipExtractTest, NamesOfAnyDepthMakeABoundedNumberOfFolders)
{
    auto repeat = [](const std::string& part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += part;
        return out;
    };
    // `count` names "<i>/" + "a/" x `depth` + "f": depth + 2 files and folders each.
    auto deep = [&](int count, int depth) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back((i < 10 ? "0" : "") + std::to_string(i) + "/" + repeat("a/", depth) + "f");
        return names;
    };
    const std::string longestPart(ZIP_EXTRACT_MAX_NAME_PART_LENGTH, 'x');
    const std::string longest = repeat(longestPart + "/", 3) + std::string(254, 'y') + "/z";
    ASSERT_EQ(longest.size(), static_cast<std::size_t>(ZIP_EXTRACT_MAX_NAME_LENGTH));
    struct Case {
        const char* why;
        std::vector<std::string> names;
        int result;
    };
    const Case kCases[] = {
        {"one name \"a/\" x 32766 + \"f\"", {repeat("a/", 32766) + "f"}, ZIP_EXTRACT_REFUSED},
        {"30 names \"<i>/\" + \"a/\" x 1900 + \"f\"", deep(30, 1900), ZIP_EXTRACT_REFUSED},
        {"one name of 64 KiB in one part", {std::string(65535, 'x')}, ZIP_EXTRACT_REFUSED},
        {"a name one byte past the bound", {longest + "y"}, ZIP_EXTRACT_REFUSED},
        // The system holds no longer name part; writing it would fail half-way.
        {"one name of 1,024 bytes in one part", {std::string(ZIP_EXTRACT_MAX_NAME_LENGTH, 'x')}, ZIP_EXTRACT_REFUSED},
        {"a part one byte past its bound", {"a/" + longestPart + "x/b"}, ZIP_EXTRACT_REFUSED},
        // 20 x 500 files and folders, and one file more.
        {"10,001 files and folders from 21 names", [&] { auto n = deep(20, 498); n.push_back("x"); return n; }(), ZIP_EXTRACT_REFUSED},
        {"a name at the bound, in parts of up to 255 bytes", {longest}, ZIP_EXTRACT_OK},
        {"124 files and folders from 2 names", deep(2, 60), ZIP_EXTRACT_OK},
    };
    for (const auto& c : kCases) {
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        tbtools::ZipWriter zip;
        for (const std::string& name : c.names) zip.Add(name, "");
        ASSERT_EQ(Extract(zip), c.result) << c.why;
        if (c.result != ZIP_EXTRACT_OK) {
            EXPECT_EQ(Written(), 0u) << c.why;
            EXPECT_TRUE(seen.empty()) << c.why;
            continue;
        }
        for (const std::string& name : c.names) EXPECT_TRUE(fs::is_regular_file(out / name)) << c.why << ": " << name.substr(0, 40);
        EXPECT_EQ(seen.size(), c.names.size()) << c.why;
    }
}

// Info-ZIP stores a zip inside a zip as it is, so the package's tail holds the inner end record
// too. The package's own directory is the one that counts, as it is for libzip.
TEST_F(ZipExtractTest, APackageEndingInAStoredZipUnpacks)
{
    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "maps");
    std::ofstream(src / "meta.json") << "{}";
    std::ofstream(src / "maps" / "d.jpg", std::ios::binary) << std::string("\xFF\xD8\0x", 4);
    std::ofstream(src / "x.txt") << "inner";
    const std::string zip64Inner = "zip -q -fz inner.zip x.txt";
    const std::string emptyInner = "zip -q inner.zip x.txt && zip -q -d inner.zip x.txt";
    struct Case { const char* why; std::string command; };
    const Case kCases[] = {
        {"a zip64 zip last", zip64Inner + " && zip -q pkg.zip meta.json maps/d.jpg inner.zip"},
        {"an empty zip last", emptyInner + " && zip -q pkg.zip meta.json maps/d.jpg inner.zip"},
        {"a zip64 package, a zip64 zip last", zip64Inner + " && zip -q -fz pkg.zip meta.json maps/d.jpg inner.zip"},
        {"a zip64 package, an empty zip last", emptyInner + " && zip -q -fz pkg.zip meta.json maps/d.jpg inner.zip"},
        {"a zip added to a package last", emptyInner + " && zip -q -r pkg.zip meta.json maps && zip -q pkg.zip inner.zip"},
    };
    for (const auto& c : kCases) {
        fs::remove(src / "inner.zip");
        fs::remove(src / "pkg.zip");
        const std::string command = "cd '" + src.string() + "' && " + c.command;
        ASSERT_EQ(std::system(command.c_str()), 0) << c.why << ": " << command << " (make deps installs zip)";
        if (c.command.rfind(emptyInner, 0) == 0) {
            ASSERT_EQ(fs::file_size(src / "inner.zip"), 22u) << c.why << ": an end record alone";
        }
        fs::remove_all(out);
        fs::create_directory(out);
        ASSERT_EQ(Extract(ReadAll(src / "pkg.zip")), ZIP_EXTRACT_OK) << c.why;
        EXPECT_LE(zip_extract_last_check_cost().libzip_bytes, ReadBudget(fs::file_size(src / "pkg.zip"))) << c.why;
        EXPECT_EQ(ReadAll(out / "meta.json"), "{}") << c.why;
        EXPECT_EQ(ReadAll(out / "maps" / "d.jpg"), ReadAll(src / "maps" / "d.jpg")) << c.why;
        EXPECT_EQ(ReadAll(out / "inner.zip"), ReadAll(src / "inner.zip")) << c.why;
    }
}

// The folder may hold things already: the unpacking neither writes through a link nor replaces
// or truncates a file, and takes back what it wrote before it met one.
TEST_F(ZipExtractTest, NeverWritesThroughOrOverWhatTheFolderHolds)
{
    const fs::path outside = dir.path() / "outside";
    tbtools::ZipWriter zip;
    zip.Add("a.txt", "first");
    zip.Add("meta.json", "{}");
    zip.Add("maps/d.jpg", "d");
    struct Case { const char* why; std::function<void()> arrange; };
    const Case kCases[] = {
        {"a link where a folder goes", [&] { fs::create_directory_symlink(outside, out / "maps"); }},
        {"a link where a file goes", [&] { fs::create_symlink(outside / "secret", out / "meta.json"); }},
        {"a link to nothing where a file goes", [&] { fs::create_symlink(outside / "new", out / "meta.json"); }},
        {"a file where a file goes", [&] { std::ofstream(out / "meta.json") << "kept"; }},
        {"a file where a folder goes", [&] { std::ofstream(out / "maps") << "kept"; }},
    };
    // Every entry below `root`: its path, and a link's target or a file's bytes.
    auto snapshot = [](const fs::path& root) {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string what = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : e.is_regular_file() ? ReadAll(e.path()) : "/";
            found.push_back(fs::relative(e.path(), root).string() + " " + what);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    for (const auto& c : kCases) {
        for (const fs::path& folder : {out, outside}) {
            fs::remove_all(folder);
            fs::create_directory(folder);
        }
        std::ofstream(outside / "secret") << "secret";
        seen.clear();
        c.arrange();
        const auto before = snapshot(out);
        EXPECT_EQ(Extract(zip), ZIP_EXTRACT_CANNOT_WRITE) << c.why;
        EXPECT_EQ(snapshot(out), before) << c.why;
        EXPECT_EQ(snapshot(outside), std::vector<std::string>{"secret secret"}) << c.why;
    }
}

// libzip looks for end records in the last 65,578 bytes and, in a file that long, not in the
// first 20 of them (room for a zip64 locator). The last directory's local header disagrees with
// it, so an earlier directory that libzip sees wins; one before its tail does not count.
TEST_F(ZipExtractTest, AnEndRecordBeforeTheTailLibzipReadsDoesNotCount)
{
    constexpr std::size_t kTail = 65536 + 22 + 20;
    auto record = [](const std::string& name, const std::string& content, std::size_t offset, unsigned localVersion, std::string* locals,
                     std::string* central) {
        *locals += LocalRecord(name, content, localVersion, 0, 0x5021);
        *central += DirectoryEntry(name, content, offset, 0, 0x5021);
    };
    for (std::size_t into : {0, 10, 19, 20, 21}) {
        std::string bytes, central;
        record("first.bin", "first", 0, 20, &bytes, &central);
        const std::string first = bytes + central + EndRecord(1, central.size(), bytes.size());
        std::string locals, last;
        const std::string name = "last.bin";
        const std::size_t fixed = 30 + name.size() + 46 + name.size() + 22;
        record(name, std::string(kTail - into - 22 - fixed, 'l'), first.size(), 45, &locals, &last);
        bytes = first + locals + last + EndRecord(1, last.size(), first.size() + locals.size());
        ASSERT_EQ(bytes.size() - kTail + into, first.size() - 22) << into << ": where the first end record starts";
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        EXPECT_EQ(Extract(bytes), ZIP_EXTRACT_OK) << into;
        EXPECT_EQ(seen, std::vector<std::string>{(out / (into < 20 ? "last.bin" : "first.bin")).string()}) << into;
    }
}

// An archive may hold several directories, each after its local records and before its end
// record, and libzip keeps one of them by rules of its own (a directory on another disk, a count
// that disagrees, local headers that disagree, the span the entries cover). Whichever it keeps
// must be the one the check judged: zip_extract unpacks exactly the entries libzip names, and
// refuses what libzip cannot open. The rounds are seeded, so every run builds the same archives.
TEST_F(ZipExtractTest, TheDirectoryThatCountsIsTheOneLibzipReads)
{
    constexpr int kRounds = 300;
    std::mt19937 random(26);
    auto chance = [&](unsigned n) { return random() % n == 0; };
    auto local = [](const std::string& name, const std::string& content, unsigned version, unsigned time) {
        return LocalRecord(name, content, version, time, 0x5021);
    };
    int unpacked = 0, refused = 0, several = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A large first record pushes the first end records out of the tail that libzip reads.
        std::string bytes = chance(10) ? local("pad.bin", std::string(70000, 'p'), 20, 0x6000) : "";
        const int directories = 1 + static_cast<int>(random() % 3);
        std::vector<std::size_t> lengths;  // of the last directory's contents
        for (int d = 0; d < directories; ++d) {
            std::string central;
            // Now and then a directory as wide as the one before: the earlier one stays.
            if (d == 0 || !chance(3)) {
                lengths.resize(random() % 4);
                for (std::size_t& length : lengths) length = random() % 30;
            }
            const auto count = static_cast<unsigned>(lengths.size());
            for (unsigned i = 0; i < count; ++i) {
                const std::string name = std::to_string(round) + "-" + std::to_string(d) + "-" + std::to_string(i) + ".txt";
                const std::string content(lengths[i], static_cast<char>('a' + random() % 26));
                const std::size_t offset = bytes.size();
                bytes += local(name, content, chance(8) ? 45 : 20, chance(8) ? 0x6001 : 0x6000);
                central += DirectoryEntry(name, content, offset, 0x6000, 0x5021);
            }
            const std::size_t directory = bytes.size();
            bytes += central;
            const std::size_t declared = chance(10) ? count + 1 : count;
            if (chance(3)) {
                const std::size_t record = bytes.size();
                bytes += Zip64EndRecord(declared, central.size(), directory) + Zip64Locator(record) + EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
            } else {
                bytes += EndRecord(declared, central.size(), directory, chance(10) ? 1 : 0);
            }
            if (chance(6)) {
                const std::size_t comment = random() % 20;
                Put(&bytes, bytes.size() - 2, comment, 2);
                bytes += std::string(comment, 'c');
            }
        }
        std::ofstream(dir.path() / "a.zip", std::ios::binary | std::ios::trunc) << bytes;
        several += directories > 1;

        int error = 0;
        zip_t* archive = zip_open((dir.path() / "a.zip").c_str(), ZIP_RDONLY, &error);
        std::vector<std::string> libzipNames;
        for (zip_int64_t i = 0; archive != nullptr && i < zip_get_num_entries(archive, 0); ++i)
            libzipNames.push_back((out / zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)).string());
        if (archive != nullptr) zip_discard(archive);

        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        const int result = zip_extract((dir.path() / "a.zip").c_str(), out.c_str(), Record, &seen);
        if (archive == nullptr) {
            ++refused;
            EXPECT_EQ(result, ZIP_EXTRACT_REFUSED) << "round " << round;
            EXPECT_EQ(Written(), 0u) << "round " << round;
            continue;
        }
        unpacked += !libzipNames.empty();
        EXPECT_EQ(result, ZIP_EXTRACT_OK) << "round " << round;
        EXPECT_EQ(seen, libzipNames) << "round " << round;
    }
    // The rounds cover both outcomes, and archives of several directories.
    EXPECT_GT(unpacked, kRounds / 4);
    EXPECT_GT(refused, kRounds / 20);
    EXPECT_GT(several, kRounds / 2);
}

// Checking an archive costs reads in proportion to its size, however its records point at one
// another: each local header is read once however many entries point at it (one that would
// share bytes with another is refused before it is read), each directory once however many end
// records name it, and the end records come from one read of the file's tail. Counted, not
// timed: each row bounds the bytes read and the local headers parsed.
TEST_F(ZipExtractTest, CheckingReadsEachPartOfTheArchiveOnce)
{
    const std::string oneField = Le(0x9999, 2) + Le(65528, 2) + std::string(65528, '\0');
    std::string emptyFields;
    for (int i = 0; i < 16383; ++i) emptyFields += Le(0x9999, 2) + Le(0, 2);
    // 1,000 local headers 40 bytes apart, each in the one before's extra field, which reaches to
    // the end of the last; an entry for each, listed first to last or last to first (each header
    // read would then reach over the ones already read).
    auto nested = [](bool lastToFirst) {
        constexpr std::size_t kCount = 1000, kStep = 40, kSpan = kCount * kStep;
        std::string locals, central;
        for (std::size_t i = 0; i < kCount; ++i) {
            const std::size_t extra = kSpan - i * kStep - 31;
            locals += Le(0x04034b50, 4) + Le(20, 2) + std::string(20, '\0') + Le(1, 2) + Le(extra, 2) + "a" + Le(0x9999, 2) + Le(extra - 4, 2) +
                      std::string(5, '\0');
            central += DirectoryEntry("a", "", (lastToFirst ? kCount - 1 - i : i) * kStep, 0, 0);
        }
        return locals + central + EndRecord(kCount, central.size(), locals.size());
    };
    const std::string nestedFirstToLast = nested(false), nestedLastToFirst = nested(true);
    // 10,000 entries with a local header each under 16 directories, the widest kept and refused.
    tbtools::ZipWriter many;
    for (int i = 0; i < ZIP_EXTRACT_MAX_ENTRIES; ++i) many.Add(std::to_string(i), "");
    const std::size_t directorySize = Parts(many).central.size();
    const std::string tails = DirectoryTails(many, 16);
    // 16 directory entries with a comment of 64 KiB each, over 1,000 bytes of local records.
    const std::string comments = [] {
        tbtools::ZipWriter z;
        for (int i = 0; i < 16; ++i) z.Add(std::to_string(i), std::string(60, 'c'));
        Parts p(z);
        for (std::size_t k = 0, at = 0; k < 16; ++k, at += 46 + Get(p.central, at + 28, 2) + 65535) {
            Put(&p.central, at + 32, 65535, 2);
            p.central.insert(at + 46 + Get(p.central, at + 28, 2), 65535, 'c');
        }
        return p.Whole();
    }();
    std::string signatures;
    while (signatures.size() < 65536) signatures += Le(0x06054b50, 4);
    struct Case {
        const char* why;
        const std::string& bytes;
        std::uint64_t maxBytes;
        std::uint64_t maxParsed;  // local headers
        int result = ZIP_EXTRACT_REFUSED;
    };
    const std::string shared = SharedLocalHeader(1000, oneField, 16), sharedFields = SharedLocalHeader(1000, emptyFields, 16),
                      sharedOnce = SharedLocalHeader(1000, oneField, 1);
    const Case kCases[] = {
        {"1,000 entries on one local header with a 64 KiB field, 16 end records", shared, 3 * shared.size(), 1},
        {"the same header with 16,383 empty fields", sharedFields, 3 * sharedFields.size(), 1},
        {"the same with one end record", sharedOnce, 3 * sharedOnce.size(), 1},
        {"1,000 local headers, each in the one before's extra field", nestedFirstToLast, 3 * nestedFirstToLast.size(), 1},
        {"the same listed last to first", nestedLastToFirst, 3 * nestedLastToFirst.size(), 1},
        {"64 KiB of end record signatures", signatures, 3 * signatures.size(), 0},
        // The tail, read before the directory, is the directory's end.
        {"16 directory entries with 64 KiB comments", comments, comments.size() + 65536 + 22 + 20, 16, ZIP_EXTRACT_OK},
        // The tail and the local headers once, each directory once.
        {"16 end records naming 16 directories of up to 10,000 entries", tails, tails.size() + 16 * directorySize, ZIP_EXTRACT_MAX_ENTRIES},
    };
    for (const auto& c : kCases) {
        fs::remove_all(out);
        fs::create_directory(out);
        EXPECT_EQ(Extract(c.bytes), c.result) << c.why;
        const zip_extract_check_cost cost = zip_extract_last_check_cost();
        EXPECT_GT(cost.reads, 0u) << c.why;
        EXPECT_LE(cost.bytes, c.maxBytes) << c.why << " (archive " << c.bytes.size() << " bytes)";
        EXPECT_LE(cost.local_headers_parsed, c.maxParsed) << c.why;
        if (c.result != ZIP_EXTRACT_OK) {
            EXPECT_EQ(Written(), 0u) << c.why;
        }
    }
}

// libzip weighs every directory that an end record names against its local headers, reading the
// local header of each entry again for each directory and keeping a copy of its extra fields:
// 1,000 entries on one header of 64 KiB, named by 15 end records, would make it read about 1 GB.
// The check reads that header once and passes the archive (its last directory, the one that
// counts, is sound); libzip's reads then pass their budget, and the archive is refused. A few
// entries on that header cost libzip little, and the archive unpacks. Counted, not timed.
TEST_F(ZipExtractTest, LibzipReadsAnArchiveOnlyWithinItsBudget)
{
    struct Case {
        const char* why;
        std::string bytes;
        int result;
    };
    const Case kCases[] = {
        {"1,000 entries on one local header of 64 KiB, 15 end records", JunkDirectoriesBeforeTheReal(1000, 15), ZIP_EXTRACT_REFUSED},
        {"3 entries on that header, one end record", JunkDirectoriesBeforeTheReal(3, 1), ZIP_EXTRACT_OK},
    };
    for (const auto& c : kCases) {
        fs::remove_all(out);
        fs::create_directory(out);
        seen.clear();
        EXPECT_EQ(Extract(c.bytes), c.result) << c.why;
        const zip_extract_check_cost cost = zip_extract_last_check_cost();
        EXPECT_EQ(cost.local_headers_parsed, 2u) << c.why << ": the check parses \"a\" and \"b\" once each";
        EXPECT_GT(cost.libzip_bytes, c.bytes.size()) << c.why << ": libzip reads parts of the archive again";
        EXPECT_LE(cost.libzip_bytes, ReadBudget(c.bytes.size())) << c.why << " (archive " << c.bytes.size() << " bytes)";
        if (c.result == ZIP_EXTRACT_OK) {
            EXPECT_EQ(ReadAll(out / "a"), std::string(100, 'a')) << c.why;
            EXPECT_EQ(ReadAll(out / "b"), "bbb") << c.why;
        } else {
            EXPECT_EQ(Written(), 0u) << c.why;
            EXPECT_TRUE(seen.empty()) << c.why;
        }
    }
}

// libzip reads a real writer's package once, and its last 64 KiB once more: far below its budget,
// whether the package is stored or deflated, zip64, with data descriptors or "./" names.
TEST_F(ZipExtractTest, PackagesOfRealWritersUnpackWithinTheBudget)
{
    tbtools::PackageSample sample;
    sample.imageSize = 1024;  // maps of about 400 KB: a package of 2 MB, more than the budget's constant
    const fs::path src = dir.path() / "src";
    fs::create_directories(src / "maps");
    std::ofstream(src / "meta.json") << tbtools::MakeMetadata(sample);
    std::ofstream(src / "hatch.txt") << tbtools::MakeHatch();
    std::vector<std::string> files = {"meta.json", "hatch.txt"};
    for (unsigned i = 0; i < 5; ++i) {
        files.push_back("maps/" + std::to_string(i) + ".jpg");
        std::ofstream(src / files.back(), std::ios::binary) << tbtools::MakeJpeg(sample.imageSize, sample.imageSize, i);
    }
    struct Case {
        const char* writer;
        std::string command;  // run in `src`, writes pkg.zip
    };
    const Case kCases[] = {
        {"zip", "zip -qr pkg.zip ."},
        {"zip, stored", "zip -qr0 pkg.zip ."},
        {"zip, zip64", "zip -qr -fz pkg.zip ."},
        {"7z", "7z a -tzip -bso0 -bsp0 pkg.zip ."},
        {"7z, stored", "7z a -tzip -mx0 -bso0 -bsp0 pkg.zip ."},
        {"bsdtar", "bsdtar -a -cf pkg.zip ."},
        {"bsdtar, stored", "bsdtar --format zip --options zip:compression=store -cf pkg.zip ."},
    };
    for (const auto& c : kCases) {
        fs::remove(src / "pkg.zip");
        const std::string command = "cd '" + src.string() + "' && " + c.command;
        ASSERT_EQ(std::system(command.c_str()), 0) << c.writer << ": " << command << " (make deps installs zip, p7zip-full and libarchive-tools)";
        const std::string bytes = ReadAll(src / "pkg.zip");
        fs::remove(src / "pkg.zip");
        fs::remove_all(out);
        fs::create_directory(out);
        ASSERT_EQ(Extract(bytes), ZIP_EXTRACT_OK) << c.writer;
        for (const std::string& file : files) EXPECT_EQ(ReadAll(out / file), ReadAll(src / file)) << c.writer << ": " << file;
        EXPECT_LE(zip_extract_last_check_cost().libzip_bytes, ReadBudget(bytes.size())) << c.writer << " (package " << bytes.size() << " bytes)";
    }
    // The package tool's own, written by libzip.
    fs::remove_all(out);
    fs::create_directory(out);
    const std::string own = tbtools::MakePackage(sample);
    ASSERT_EQ(Extract(own), ZIP_EXTRACT_OK);
    EXPECT_LE(zip_extract_last_check_cost().libzip_bytes, ReadBudget(own.size()));
}

// libzip weighs several directories by comparing each entry's time with its local header's,
// both through mktime, which for an hour that the local clock repeats or skips answers by its
// earlier calls. Three directories: X, whose two entries are both at `date` and `time` and agree
// with their local headers, the widest; Y, the same names and sizes in winter, where a.txt's data
// is b.txt's whole local record; Z, an entry whose local time is in summer. libzip converts X's
// directory times, then Y's, then X's local times: in New York, where 01:30 came twice on
// 2020-11-01, it may find X inconsistent and unpack Y.
const std::string kAData(38, 'a'), kBData = "bbb";
std::string ThreeDirectories(unsigned date, unsigned time)
{
    constexpr unsigned kWinter = 0x502F, kSummer = 0x50EF, kNoon = 0x6000;  // 2020-01-15, 2020-07-15, 12:00
    std::string bytes, central;
    auto close = [&](std::size_t count) {
        const std::size_t at = bytes.size();
        bytes += central + EndRecord(count, central.size(), at);
    };
    bytes = LocalRecord("a.txt", kAData, 20, time, date);
    central = DirectoryEntry("a.txt", kAData, 0, time, date) + DirectoryEntry("b.txt", kBData, bytes.size(), time, date);
    bytes += LocalRecord("b.txt", kBData, 20, time, date);
    close(2);
    const std::string bRecord = LocalRecord("b.txt", kBData, 20, kNoon, kWinter);
    const std::size_t y = bytes.size();
    bytes += LocalRecord("a.txt", bRecord, 20, kNoon, kWinter);
    central = DirectoryEntry("a.txt", bRecord, y, kNoon, kWinter) + DirectoryEntry("b.txt", kBData, y + 30 + 5, kNoon, kWinter);
    close(2);
    const std::size_t z = bytes.size();
    bytes += LocalRecord("c.txt", "c", 20, kNoon, kSummer);
    central = DirectoryEntry("c.txt", "c", z, kNoon, kWinter);
    close(1);
    return bytes;
}

// Whatever the zone and whatever ran before, the check unpacks X of ThreeDirectories or refuses
// the archive.
TEST_F(ZipExtractTest, TheDirectoryIsTheSameInEveryTimeZone)
{
    constexpr unsigned kWinter = 0x502F, kSummer = 0x50EF;  // 2020-01-15, 2020-07-15
    struct Case {
        const char* zone;
        unsigned date, time;
        bool unpacks;
        const char* why;
    };
    const Case kCases[] = {
        {"UTC", 0x5161, 0x0BC0, true, "2020-11-01 01:30 comes once in UTC"},
        {"America/New_York", 0x5161, 0x0BC0, false, "01:30 comes twice that night in New York"},
        {"America/New_York", 0x5161, 0x1BC0, true, "03:30 comes once"},
        {"America/New_York", 0x5068, 0x13C0, false, "2020-03-08 02:30 never comes in New York"},
        {"Europe/Berlin", 0x5159, 0x13C0, false, "2020-10-25 02:30 comes twice in Berlin"},
        {"Europe/Berlin", 0x5161, 0x0BC0, true, "New York's repeated hour comes once in Berlin"},
        // glibc's mktime reads 62 seconds as 59 and adds 3: 01:59:59 comes twice.
        {"America/New_York", 0x5161, 0x0F7F, false, "2020-11-01 01:59:62 is read as 01:59:59 in New York"},
    };
    for (const auto& c : kCases) {
        ASSERT_TRUE(fs::exists(fs::path("/usr/share/zoneinfo") / c.zone)) << c.zone << ": the package tzdata holds the zones";
        const TimeZone zone(c.zone);
        for (const unsigned before : {kWinter, kSummer}) {
            fs::remove_all(out);
            fs::create_directory(out);
            seen.clear();
            // What mktime answered last is where it starts from next.
            std::tm earlier{};
            earlier.tm_isdst = -1;
            earlier.tm_year = 120;
            earlier.tm_mon = before == kWinter ? 0 : 6;
            earlier.tm_mday = 15;
            std::mktime(&earlier);
            const int result = Extract(ThreeDirectories(c.date, c.time));
            if (c.unpacks) {
                ASSERT_EQ(result, ZIP_EXTRACT_OK) << c.zone << ": " << c.why;
                EXPECT_EQ(ReadAll(out / "a.txt"), kAData) << c.zone << ": " << c.why;
                EXPECT_EQ(ReadAll(out / "b.txt"), kBData) << c.zone << ": " << c.why;
            } else {
                EXPECT_EQ(result, ZIP_EXTRACT_REFUSED) << c.zone << ": " << c.why;
                EXPECT_EQ(Written(), 0u) << c.zone << ": " << c.why;
            }
        }
    }
}

// A host may set TZ and call nothing else: mktime, which libzip calls, reads TZ anew each time,
// while the C library's other calls may keep the zone they read first. The check decides in the
// zone that TZ names when zip_extract is called, whichever zone the C library read before and
// whether or not tzset was called since.
TEST_F(ZipExtractTest, TheZoneIsTheOneTheEnvironmentNamesWithOrWithoutTzset)
{
    struct Case {
        const char* read;  // the zone that the C library read before
        const char* zone;  // the zone that TZ names at the call
        unsigned date, time;
        bool unpacks;
        const char* why;
    };
    const Case kCases[] = {
        {"UTC", "America/New_York", 0x5161, 0x0BC0, false, "2020-11-01 01:30 comes twice in New York"},
        {"Europe/Berlin", "America/New_York", 0x5161, 0x0BC0, false, "and once in Berlin"},
        {"America/New_York", "UTC", 0x5161, 0x0BC0, true, "and once in UTC"},
        {"America/New_York", "Europe/Berlin", 0x5159, 0x13C0, false, "2020-10-25 02:30 comes twice in Berlin, once in New York"},
    };
    for (const auto& c : kCases) {
        for (const bool tzsetCalled : {true, false}) {
            fs::remove_all(out);
            fs::create_directory(out);
            int result = 0;
            {
                const TimeZone read(c.read);
                setenv("TZ", c.zone, 1);
                if (tzsetCalled) tzset();
                result = Extract(ThreeDirectories(c.date, c.time));
            }
            const std::string what = std::string(c.zone) + " after " + c.read + (tzsetCalled ? ", tzset called: " : ", no tzset: ") + c.why;
            EXPECT_EQ(result, c.unpacks ? ZIP_EXTRACT_OK : ZIP_EXTRACT_REFUSED) << what;
            if (c.unpacks) {
                EXPECT_EQ(ReadAll(out / "a.txt"), kAData) << what;
            } else {
                EXPECT_EQ(Written(), 0u) << what;
            }
        }
    }
}

}  // namespace
