/*
 * Tests the library-part calls against a simulated host with a temporary embedded library. A part
 * is built with Create, then pairs of NewSection, WriteSection and EndSection for each section,
 * then Save. It is read back through GetNum, Get, Search, GetSectionList and GetSection, and
 * changed in place with UpdateSection. `Write` runs the whole create-and-save sequence, switching
 * overwrite mode on around Create only, and returns the file Save reports. The checks compare both
 * the file parsed by `hostsim::ReadPartFile` and what the read calls return. Other tests cover
 * folder containment, search by whole id or main id, the fills and surfaces produced by a saved
 * master script, fault injection for every call and calls made off the main thread.
 */
#include "ACAPI/APILibPart.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "ACAPI/APIEnvironment.hpp"
#include "ACAPI/BuiltInLibrary.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"

namespace {

namespace fs = std::filesystem;

// Both ids use the `{main}-{revision}` form the calls expect, with the two halves equal; they only
// need to differ from each other.
const char kUnID[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const char kOtherUnID[] = "{11111111-2222-4333-8444-555555555555}-{11111111-2222-4333-8444-555555555555}";

IO::Location Loc(const fs::path& p) { return IO::Location(GS::UniString(p.u8string(), CC_UTF8)); }

API_LibPartSection SectionHead(const std::string& type, Int16 sub = 0)
{
    API_LibPartSection s{};
    // Packs the characters big-endian, first character in the highest byte: for "AB" the value
    // goes 0, then 0x41, then 0x4142. The cast to unsigned char keeps bytes above 0x7F from
    // sign-extending into the upper bits.
    for (char c : type) s.sectType = (s.sectType << 8) | static_cast<unsigned char>(c);
    s.subIdent = sub;
    return s;
}

struct Section {
    const char* type;
    // Held as `std::string` so embedded NUL bytes are kept; the size comes from `size()`, not from
    // a terminator.
    std::string bytes;
};

// Every library-part call, in the order the add-on makes them, each on state of its own: part "A"
// written, part "B" to be created beside it. Run in order, each call also does its work.
struct EveryCall {
    struct Case {
        const char* point;
        // `point` is both the fault key given to `FailCall` and the name the off-thread check
        // records, so it must equal the function's name.
        std::function<GSErrCode()> call;
    };

    explicit EveryCall(IO::Location folder) : where(std::move(folder)) {}
    // Frees the handle left by the last GetSection lambda; `h` stays null if that lambda never
    // ran.
    ~EveryCall() { BMKillHandle(&h); }

    // Tests point `rec.location` at this member, so it must outlive every Save call made through
    // `rec`.
    IO::Location where;
    API_LibPart rec{};
    API_LibPartSection head{};
    GSHandle h = nullptr;
    GS::Array<API_LibPartSection> heads;
    Int32 n = 0;

    std::vector<Case> Cases()
    {
        // The lambdas capture `this`, so the EveryCall object must stay in place while the list is
        // used. The order matters: index 1 is the part written before the list is built, and the
        // last four calls write into the part that the Create entry opens.
        return {
            {"ACAPI_LibPart_GetNum", [this] { return ACAPI_LibPart_GetNum(&n); }},
            {"ACAPI_LibPart_Get", [] { API_LibPart p{}; p.index = 1; return ACAPI_LibPart_Get(&p); }},
            {"ACAPI_LibPart_Search", [] { API_LibPart p{}; std::strcpy(p.ownUnID, kUnID); return ACAPI_LibPart_Search(&p, false); }},
            {"ACAPI_LibPart_GetSectionList", [this] { return ACAPI_LibPart_GetSectionList(1, &heads); }},
            {"ACAPI_LibPart_GetSection", [this] { BMKillHandle(&h); return ACAPI_LibPart_GetSection(1, &head, &h); }},
            {"ACAPI_LibPart_UpdateSection", [this] { return ACAPI_LibPart_UpdateSection(1, &head, 1, "y"); }},
            {"ACAPI_LibPart_Create", [this] { return ACAPI_LibPart_Create(&rec); }},
            {"ACAPI_LibPart_NewSection", [this] { return ACAPI_LibPart_NewSection(&head); }},
            {"ACAPI_LibPart_WriteSection", [] { return ACAPI_LibPart_WriteSection(3, "abc"); }},
            {"ACAPI_LibPart_EndSection", [] { return ACAPI_LibPart_EndSection(); }},
            {"ACAPI_LibPart_Save", [this] { return ACAPI_LibPart_Save(&rec); }},
        };
    }
};

class LibPartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostsim::ResetProject();
        fs::create_directories(lib);
        hostsim::SetEmbeddedLibrary(lib);
        // The handler captures `this`, which is why TearDown removes it before the fixture is
        // destroyed.
        hostsim::SetScriptErrorHandler([this](const std::string& m) { scriptErrors.push_back(m); });
    }
    void TearDown() override
    {
        hostsim::SetScriptErrorHandler(nullptr);
        hostsim::ResetProject();
        // Undoes `SetMainThread` and clears recorded calls so the off-thread test cannot affect
        // later tests.
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
    }

    API_LibPart Record(const std::u16string& name, const char* unid, IO::Location* folder)
    {
        API_LibPart p;
        // Zeroing the whole record terminates the UTF-16 name and the id buffers, since the name
        // copy below writes no terminator.
        std::memset(&p, 0, sizeof p);
        p.typeID = APILib_ObjectID;
        p.isTemplate = true;
        std::copy(name.begin(), name.end(), p.docu_UName);
        std::strcpy(p.ownUnID, unid);
        // The parent id is the built-in library's id for entry 186 with a null revision; the
        // saved-file check later expects its text.
        std::strcpy(p.parentUnID, BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(186).ToUniString().ToUtf8().c_str());
        p.ownerID = 0x4B52;
        // The folder is borrowed; the caller keeps it alive until Create and Save have finished
        // with it.
        p.location = folder;
        return p;
    }

    // Creates and saves a part; returns the saved file.
    fs::path Write(const std::u16string& name, const char* unid, const fs::path& folder, const std::vector<Section>& sections)
    {
        IO::Location where = Loc(folder);
        API_LibPart p = Record(name, unid, &where);
        bool on = true, off = false;
        // Overwrite mode is on only for Create, so a same-named part is replaced. It is switched
        // off at once so every later call runs in the default mode.
        EXPECT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &on), NoError);
        EXPECT_EQ(ACAPI_LibPart_Create(&p), NoError);
        EXPECT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &off), NoError);
        for (const auto& s : sections) {
            API_LibPartSection head = SectionHead(s.type);
            EXPECT_EQ(ACAPI_LibPart_NewSection(&head), NoError);
            EXPECT_EQ(ACAPI_LibPart_WriteSection(static_cast<Int32>(s.bytes.size()), s.bytes.data()), NoError);
            EXPECT_EQ(ACAPI_LibPart_EndSection(), NoError);
        }
        EXPECT_EQ(ACAPI_LibPart_Save(&p), NoError);
        EXPECT_NE(p.location, &where) << "the host hands back the saved part's location";
        // Save swaps in a new location the caller owns. It is adopted only when it differs from
        // `&where`, so a failed save never deletes the stack object. In that case the result is an
        // empty path.
        std::unique_ptr<IO::Location> saved(p.location != &where ? p.location : nullptr);
        return saved ? fs::u8path(saved->ToUtf8Path()) : fs::path();
    }

    std::string SectionBytes(Int32 index, const std::string& type)
    {
        API_LibPartSection head = SectionHead(type);
        GSHandle h = nullptr;
        EXPECT_EQ(ACAPI_LibPart_GetSection(index, &head, &h), NoError);
        // When GetSection leaves the handle null, the empty literal is used as the source pointer,
        // so no null handle is dereferenced.
        std::string bytes(h != nullptr ? *h : "", static_cast<std::size_t>(BMGetHandleSize(h)));
        BMKillHandle(&h);
        return bytes;
    }

    hostsim::FaultScope faults;
    tbtools::TempDir dir;
    fs::path lib = dir.path() / "Embedded";
    std::vector<std::string> scriptErrors;
};

TEST_F(LibPartTest, SavedPartHoldsEveryFieldAndSectionByteForByte)
{
    // The explicit length of 4 keeps both NULs, which a C-string constructor would cut at the
    // first one.
    const std::string withNuls("a\0b\0", 4);
    // The `%1` in the name must come back verbatim, and the zero-length KWRD section must still be
    // stored as a section.
    const fs::path file = Write(u"Brick_%1", kUnID, lib, {{"CTXT", "comment"}, {"KRV1", withNuls}, {"KWRD", ""}});

    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(file.parent_path(), fs::canonical(lib));
    const hostsim::PartFile part = hostsim::ReadPartFile(file);
    EXPECT_EQ(part.typeID, APILib_ObjectID);
    EXPECT_FALSE(part.isPlaceable);
    EXPECT_TRUE(part.isTemplate);
    EXPECT_EQ(part.name, "Brick_%1");
    EXPECT_EQ(part.ownUnID, kUnID);
    EXPECT_EQ(part.parentUnID, "{6C1F0E52-93A4-4B7D-8E25-D04A7B39F1C6}-{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(part.ownerID, 0x4B52);
    ASSERT_EQ(part.sections.size(), 3u);
    EXPECT_EQ(part.sections[0].TypeText(), "CTXT");
    EXPECT_EQ(part.sections[1].bytes, withNuls);
    EXPECT_EQ(part.sections[2].bytes, "");

    Int32 count = 0;
    ASSERT_EQ(ACAPI_LibPart_GetNum(&count), NoError);
    EXPECT_EQ(count, 1);
    API_LibPart got{};
    got.index = 1;
    ASSERT_EQ(ACAPI_LibPart_Get(&got), NoError);
    EXPECT_EQ(std::u16string(got.docu_UName), u"Brick_%1");
    EXPECT_STREQ(got.ownUnID, kUnID);
    EXPECT_STREQ(got.parentUnID, part.parentUnID.c_str());
    EXPECT_EQ(got.location, nullptr) << "Get leaves the location alone";

    GS::Array<API_LibPartSection> heads;
    ASSERT_EQ(ACAPI_LibPart_GetSectionList(1, &heads), NoError);
    ASSERT_EQ(heads.GetSize(), 3u);
    EXPECT_EQ(heads[0].sectType, FourCC("CTXT"));
    EXPECT_EQ(heads[2].sectType, FourCC("KWRD"));
    EXPECT_EQ(SectionBytes(1, "KRV1"), withNuls);
    EXPECT_EQ(SectionBytes(1, "KWRD"), "");

    API_LibPartSection missing = SectionHead("GIFF");
    GSHandle h = nullptr;
    // An absent section type gives APIERR_BADID and leaves the output handle null.
    EXPECT_EQ(ACAPI_LibPart_GetSection(1, &missing, &h), APIERR_BADID);
    EXPECT_EQ(h, nullptr);
    got.index = 2;
    // Indices start at 1, so with one part index 2 is out of range.
    EXPECT_EQ(ACAPI_LibPart_Get(&got), APIERR_BADINDEX);
}

TEST_F(LibPartTest, SameNameInSameFolderIsReplacedOnlyInOverwriteMode)
{
    Write(u"Brick", kUnID, lib, {{"CTXT", "first"}});
    fs::create_directories(lib / "Other");
    // The same name in a subfolder is a separate part and does not conflict.
    Write(u"Brick", kOtherUnID, lib / "Other", {{"CTXT", "elsewhere"}});

    IO::Location where = Loc(lib);
    API_LibPart p = Record(u"Brick", kUnID, &where);
    // Overwrite mode is off here, so Create refuses the taken name and opens no part.
    EXPECT_EQ(ACAPI_LibPart_Create(&p), APIERR_NAMEALREADYUSED);
    EXPECT_FALSE(hostsim::IsPartOpen());

    Write(u"Brick", kUnID, lib, {{"CTXT", "second"}});
    const auto parts = hostsim::LibraryParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].index, 1);
    EXPECT_EQ(SectionBytes(1, "CTXT"), "second") << "the replaced part keeps its index";
    EXPECT_EQ(SectionBytes(2, "CTXT"), "elsewhere");
    // The replacing save writes a file holding only its own single section.
    EXPECT_EQ(hostsim::ReadPartFile(parts[0].file).sections.size(), 1u);
}

TEST_F(LibPartTest, CallsOutOfOrderAreRefused)
{
    API_LibPartSection head = SectionHead("CTXT");
    EXPECT_EQ(ACAPI_LibPart_NewSection(&head), APIERR_REFUSEDCMD);
    EXPECT_EQ(ACAPI_LibPart_WriteSection(1, "x"), APIERR_REFUSEDCMD);
    EXPECT_EQ(ACAPI_LibPart_EndSection(), APIERR_REFUSEDCMD);
    IO::Location where = Loc(lib);
    API_LibPart p = Record(u"A", kUnID, &where);
    EXPECT_EQ(ACAPI_LibPart_Save(&p), APIERR_REFUSEDCMD);

    ASSERT_EQ(ACAPI_LibPart_Create(&p), NoError);
    // Create opened the part, but writing still needs an open section.
    EXPECT_EQ(ACAPI_LibPart_WriteSection(1, "x"), APIERR_REFUSEDCMD) << "no section is open";
    ASSERT_EQ(ACAPI_LibPart_NewSection(&head), NoError);
    EXPECT_EQ(ACAPI_LibPart_NewSection(&head), APIERR_REFUSEDCMD);
    // A negative length is rejected as bad parameters, not as a call out of order.
    EXPECT_EQ(ACAPI_LibPart_WriteSection(-1, "x"), APIERR_BADPARS);
    EXPECT_EQ(ACAPI_LibPart_Save(&p), APIERR_REFUSEDCMD) << "a section is still open";
    // A refused Save leaves the caller's location pointer as it was.
    EXPECT_EQ(p.location, &where);

    // A new part drops the unsaved one: nothing of it reaches the library.
    API_LibPart q = Record(u"B", kOtherUnID, &where);
    ASSERT_EQ(ACAPI_LibPart_Create(&q), NoError);
    EXPECT_EQ(hostsim::DroppedParts(), 1);
    ASSERT_EQ(ACAPI_LibPart_Save(&q), NoError);
    // Save handed back a new location that the test owns and must delete.
    delete q.location;
    const auto parts = hostsim::LibraryParts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "B");
    EXPECT_TRUE(hostsim::ReadPartFile(parts[0].file).sections.empty());
}

TEST_F(LibPartTest, CreateRefusesRecordsAndPlacesItCannotUse)
{
    const fs::path outside = dir.path() / "Outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, lib / "link");
    IO::Location inLib = Loc(lib), up = Loc(lib / ".." / "Outside"), elsewhere = Loc(outside), viaLink = Loc(lib / "link"),
                 missing = Loc(lib / "missing");
    struct Case {
        const char* what;
        std::u16string name;
        const char* unid;
        IO::Location* where;
        GSErrCode expected;
    };
    // Folders that resolve outside the library give APIERR_NOLIB, a missing or null folder gives
    // APIERR_BADPARS, an empty name gives APIERR_BADNAME, and an id without braces or with a null
    // main id gives APIERR_BADID. No case may leave a part open.
    const Case cases[] = {
        {"folder above the library", u"A", kUnID, &up, APIERR_NOLIB},
        {"folder outside", u"A", kUnID, &elsewhere, APIERR_NOLIB},
        {"link out of the library", u"A", kUnID, &viaLink, APIERR_NOLIB},
        {"missing folder", u"A", kUnID, &missing, APIERR_BADPARS},
        {"no folder", u"A", kUnID, nullptr, APIERR_BADPARS},
        {"empty name", u"", kUnID, &inLib, APIERR_BADNAME},
        {"unique id without braces", u"A", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", &inLib, APIERR_BADID},
        {"null main id", u"A", "{00000000-0000-0000-0000-000000000000}-{00000000-0000-0000-0000-000000000000}", &inLib, APIERR_BADID},
    };
    for (const auto& c : cases) {
        API_LibPart p = Record(c.name, c.unid, c.where);
        EXPECT_EQ(ACAPI_LibPart_Create(&p), c.expected) << c.what;
        EXPECT_FALSE(hostsim::IsPartOpen()) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(outside));

    hostsim::SetEmbeddedLibrary({});
    API_LibPart p = Record(u"A", kUnID, &inLib);
    EXPECT_EQ(ACAPI_LibPart_Create(&p), APIERR_NOLIB);
}

TEST_F(LibPartTest, AnyDocumentNameStaysAFileInsideItsFolder)
{
    // Each name contains `..` or a slash, or is 255 copies of é, which is 510 bytes in UTF-8. The
    // file must still land directly in the library while the part keeps the exact name.
    const std::u16string names[] = {u"../../escape", u"..", std::u16string(255, u'\u00e9'), u"a/b"};
    const char* unids[] = {kUnID, kOtherUnID, "{22222222-2222-4333-8444-555555555555}-{22222222-2222-4333-8444-555555555555}",
                           "{33333333-2222-4333-8444-555555555555}-{33333333-2222-4333-8444-555555555555}"};
    for (int i = 0; i < 4; ++i) {
        const fs::path file = Write(names[i], unids[i], lib, {});
        EXPECT_EQ(file.parent_path(), fs::canonical(lib)) << file;
        EXPECT_EQ(hostsim::ReadPartFile(file).name, GS::Utf16ToUtf8(names[i]));
    }
    EXPECT_EQ(hostsim::LibraryParts().size(), 4u);
    // The fixture creates only the Embedded folder, so a count of one proves no name wrote beside
    // the library.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "nothing beside the library";
}

TEST_F(LibPartTest, SearchFindsByUniqueIdOrByMainIdAlone)
{
    Write(u"A", kOtherUnID, lib, {});
    Write(u"B", kUnID, lib, {});
    struct Case {
        const char* unid;
        bool create;
        GSErrCode expected;
        Int32 index;
    };
    const Case cases[] = {
        {kUnID, false, NoError, 2},
        {"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}-{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", false, NoError, 2},
        {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{00000000-0000-0000-0000-000000000000}", true, NoError, 2},
        {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{11111111-2222-4333-8444-555555555555}", false, APIERR_BADID, 0},
        {"{99999999-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{00000000-0000-0000-0000-000000000000}", true, APIERR_NOTSUPPORTED, 0},
        {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}", false, APIERR_BADPARS, 0},
    };
    for (const auto& c : cases) {
        API_LibPart p{};
        std::strcpy(p.ownUnID, c.unid);
        EXPECT_EQ(ACAPI_LibPart_Search(&p, c.create, true), c.expected) << c.unid;
        EXPECT_EQ(p.index, c.index) << c.unid;
        if (c.expected == NoError) {
            EXPECT_EQ(std::u16string(p.docu_UName), u"B");
        }
    }
    EXPECT_EQ(hostsim::LibraryParts().size(), 2u) << "search never creates";
}

TEST_F(LibPartTest, SeveralPartsOfOneMainIdGiveTheLowestIndexOrWhenSwitchedTheHighest)
{
    const char revision[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{11111111-2222-4333-8444-555555555555}";
    const char byMain[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}-{00000000-0000-0000-0000-000000000000}";
    const char otherByMain[] = "{11111111-2222-4333-8444-555555555555}-{00000000-0000-0000-0000-000000000000}";
    auto found = [](const char* unid) {
        API_LibPart p{};
        std::strcpy(p.ownUnID, unid);
        return ACAPI_LibPart_Search(&p, false, true) == NoError ? p.index : 0;
    };
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "highest" : "lowest");
        // Each round resets the project and empties the library, so the three writes get indices
        // 1, 2 and 3.
        hostsim::ResetProject();
        hostsim::SetEmbeddedLibrary(lib);
        for (const auto& entry : fs::directory_iterator(lib)) fs::remove_all(entry.path());
        hostsim::SetPartSearchGivesLastMatch(last);
        Write(u"A", kUnID, lib, {});
        Write(u"B", kOtherUnID, lib, {});
        Write(u"C", revision, lib, {});
        // A at 1 and C at 3 share the main id, so a main-id-only search gives 1 in the default
        // mode and 3 when the last match is requested.
        EXPECT_EQ(found(byMain), last ? 3 : 1);
        EXPECT_EQ(found(kUnID), 1) << "a whole unique id matches one part";
        EXPECT_EQ(found(revision), 3);

        // A part saved over with another main id moves to that id's matches at once.
        Write(u"A", kOtherUnID, lib, {});
        EXPECT_EQ(found(byMain), 3);
        EXPECT_EQ(found(otherByMain), last ? 2 : 1);
    }
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(lib);
    EXPECT_EQ(found(otherByMain), 1) << "ResetProject gives the lowest index again";
}

TEST_F(LibPartTest, UpdateSectionReplacesOneSectionOfAnEmbeddedPart)
{
    Write(u"A", kUnID, lib, {{"CTXT", "old"}, {"KRV1", "{}"}});
    const std::string fresh = "{\"ValidUntil\":1}";
    API_LibPartSection krv = SectionHead("KRV1"), giff = SectionHead("GIFF"), sub1 = SectionHead("KRV1", 1);
    ASSERT_EQ(ACAPI_LibPart_UpdateSection(1, &krv, static_cast<Int32>(fresh.size()), fresh.data()), NoError);
    EXPECT_EQ(SectionBytes(1, "KRV1"), fresh);
    EXPECT_EQ(SectionBytes(1, "CTXT"), "old");
    EXPECT_EQ(ACAPI_LibPart_UpdateSection(1, &giff, 1, "x"), APIERR_BADID);
    // Sections are matched by type and sub-identifier together, so a KRV1 with subIdent 1 counts
    // as missing.
    EXPECT_EQ(ACAPI_LibPart_UpdateSection(1, &sub1, 1, "x"), APIERR_BADID);
    EXPECT_EQ(ACAPI_LibPart_UpdateSection(2, &krv, 1, "x"), APIERR_BADINDEX);

    // Reopening the project finds the saved part; a part of a loaded library cannot be changed.
    const fs::path loaded = dir.path() / "Loaded";
    fs::create_directories(loaded);
    fs::copy_file(hostsim::LibraryParts()[0].file, loaded / "copy.lpart");
    hostsim::ResetProject();
    hostsim::SetEmbeddedLibrary(lib);
    // The loaded library is listed first after the reopen, so the embedded part moves to index 2
    // and index 1 is the read-only copy.
    hostsim::AddLoadedLibrary(loaded);
    const auto parts = hostsim::LibraryParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].file.parent_path(), fs::canonical(loaded)) << "loaded libraries come before the embedded one";
    EXPECT_EQ(SectionBytes(2, "KRV1"), fresh);
    EXPECT_EQ(ACAPI_LibPart_UpdateSection(1, &krv, 1, "x"), APIERR_READONLY);
}

// A master script of the shape the add-on writes, with the colour and picture to use.
std::string Script(const std::string& rgb, const std::string& picture)
{
    // The script mixes `\n` and `\r\n` line ends, tabs, backquoted and double-quoted strings, and
    // a trailing NUL byte. `rgb` is spliced into the material's values, and `picture` is used in
    // the texture, the additional data and file_dependence.
    return "DEFINE FILL \"F\" 85, 255, 136, 255, 34, 255, 136, 255, \n0.001, 0, 1, \n0.5, 45, 0, 0.25, 1, 1.414214\n\n"
           "define texture \"Texture1\" `" + picture + "`,        2.981,        3.024,  514,          0\r\n"
           "define material\t\"Mat\" 20,\r\n" + rgb + ",\r\n 0.7,  0.83,  0.08,     0,      0,     0,\r\n"
           " 0.992157,   0.968627,    0.94902,\r\n 0,          0,          0,\r\n0, ind(fill, `F`),    -1,\r\n"
           "ind(texture, \"Texture1\")\t\tADDITIONAL_DATA\tC4D_SHIMAGE_FILE_1 = `" + picture + "`\r\n\r\n"
           "file_dependence `" + picture + "`\r\n" + std::string(1, '\0');
}

TEST_F(LibPartTest, SavingRunsTheMasterScriptIntoFillAndSurface)
{
    fs::create_directories(lib / "korvelin" / "rawimages");
    std::ofstream(lib / "korvelin" / "rawimages" / "G_diffuse.jpg") << "jpeg";
    // A same-stem file with a non-picture extension must be passed over in favour of the JPEG.
    std::ofstream(lib / "korvelin" / "rawimages" / "G_diffuse.txt") << "not a picture";

    Write(u"Mat", kUnID, lib, {{"1DSC", Script("0.2,0.4,0.6", "G_diffuse")}});
    // gtest builds the message only when the assertion fails, so `scriptErrors[0]` is read only
    // when the list is not empty.
    ASSERT_TRUE(scriptErrors.empty()) << scriptErrors[0];
    const auto fill = hostsim::FindFill("F");
    ASSERT_TRUE(fill);
    ASSERT_EQ(fill->lines.size(), 1u);
    const auto surface = hostsim::FindSurface("Mat");
    ASSERT_TRUE(surface);
    EXPECT_DOUBLE_EQ(surface->green, 0.4);
    EXPECT_EQ(surface->fillIndex, fill->index);
    EXPECT_EQ(surface->fillColorIndex, -1);
    EXPECT_EQ(surface->textureName, "G_diffuse");
    ASSERT_TRUE(surface->textureFile);
    EXPECT_EQ(*surface->textureFile, fs::canonical(lib / "korvelin" / "rawimages" / "G_diffuse.jpg"));
    EXPECT_EQ(surface->libPartName, "Mat");

    // Saving it again replaces fill and surface in place, keeping what add-ons stored on each;
    // a picture nobody has leaves no file.
    hostsim::SetUserDataOf(hostsim::kSurfaceType, surface->index, hostsim::AttributeUserData{1, 0x5757, "G"});
    hostsim::SetUserDataOf(hostsim::kFillType, fill->index, hostsim::AttributeUserData{1, 0x5757, "F"});
    // No file named `G_missing` exists, so the re-saved surface must have no texture file.
    Write(u"Mat", kUnID, lib, {{"1DSC", Script("1,1,1", "G_missing")}});
    ASSERT_TRUE(hostsim::Surfaces()[0].userData);
    EXPECT_EQ(hostsim::Surfaces()[0].userData->bytes, "G");
    ASSERT_EQ(hostsim::Surfaces().size(), 1u);
    ASSERT_EQ(hostsim::Fills().size(), 1u);
    EXPECT_EQ(hostsim::Fills()[0].index, fill->index);
    ASSERT_TRUE(hostsim::Fills()[0].userData);
    EXPECT_EQ(hostsim::Fills()[0].userData->bytes, "F");
    EXPECT_EQ(hostsim::Surfaces()[0].index, surface->index);
    EXPECT_DOUBLE_EQ(hostsim::Surfaces()[0].green, 1.0);
    EXPECT_FALSE(hostsim::Surfaces()[0].textureFile);

    // Replacing the script through UpdateSection runs it again.
    const std::string again = Script("0,0,0", "G_diffuse");
    API_LibPartSection dsc = SectionHead("1DSC");
    ASSERT_EQ(ACAPI_LibPart_UpdateSection(1, &dsc, static_cast<Int32>(again.size()), again.data()), NoError);
    EXPECT_DOUBLE_EQ(hostsim::Surfaces()[0].green, 0.0);
    EXPECT_TRUE(hostsim::Surfaces()[0].textureFile);
}

TEST_F(LibPartTest, AnUnreadableScriptIsReportedAndMakesNothing)
{
    // With two colour values instead of three, every later value moves up one place. The reader
    // therefore meets IND(fill, ...) where a number is expected and rejects the whole script.
    Write(u"Bad", kUnID, lib, {{"1DSC", Script("0.2,0.4", "G")}});
    ASSERT_EQ(scriptErrors.size(), 1u);
    EXPECT_NE(scriptErrors[0].find("library part \"Bad\": line 11: IND(fill, ...) in place of material value 16"), std::string::npos) << scriptErrors[0];
    EXPECT_TRUE(hostsim::Fills().empty());
    EXPECT_TRUE(hostsim::Surfaces().empty());
    EXPECT_EQ(hostsim::LibraryParts().size(), 1u) << "the part is saved all the same";

    // A material may use a fill that neither the script nor the project has.
    std::string script = Script("1,1,1", "G");
    // The 15 characters replaced are exactly `DEFINE FILL "F"`, so the defined fill becomes H
    // while the material still refers to F.
    script.replace(script.find("DEFINE FILL \"F\""), 15, "DEFINE FILL \"H\"");
    scriptErrors.clear();
    Write(u"Bad", kUnID, lib, {{"1DSC", script}});
    ASSERT_EQ(scriptErrors.size(), 1u);
    EXPECT_NE(scriptErrors[0].find("uses fill \"F\", which neither"), std::string::npos) << scriptErrors[0];
    EXPECT_TRUE(hostsim::Fills().empty());
}

TEST_F(LibPartTest, EveryCallCanBeMadeToFail)
{
    Write(u"A", kUnID, lib, {{"CTXT", "x"}});
    EveryCall calls{Loc(lib)};
    calls.rec = Record(u"B", kOtherUnID, &calls.where);
    calls.head = SectionHead("CTXT");
    const std::vector<EveryCall::Case> cases = calls.Cases();
    // The reading calls and the creation: each fails once, then works.
    for (std::size_t i = 0; i < 7; ++i) {
        const auto& c = cases[i];
        hostsim::FailCall(c.point, -77);
        EXPECT_EQ(c.call(), -77) << c.point;
        EXPECT_EQ(c.call(), NoError) << c.point << " fails once only";
    }
    EXPECT_EQ(SectionBytes(1, "CTXT"), "y");

    // The part opened by the creation: each writing step fails; then all are made again.
    for (std::size_t i = 7; i < cases.size(); ++i) {
        hostsim::FailCall(cases[i].point, -78);
        EXPECT_EQ(cases[i].call(), -78) << cases[i].point;
    }
    EXPECT_EQ(calls.rec.location, &calls.where) << "a failed save hands nothing back";
    EXPECT_EQ(hostsim::LibraryParts().size(), 1u);
    for (std::size_t i = 7; i < cases.size(); ++i) ASSERT_EQ(cases[i].call(), NoError) << cases[i].point;
    // Save has now handed back a new location, which the test takes ownership of.
    std::unique_ptr<IO::Location> saved(calls.rec.location);
    EXPECT_EQ(SectionBytes(2, "CTXT"), "abc") << "a failed write adds nothing";
}

TEST(BuiltInLibrary, GivesTheTextureParentAndRefusesUnknownParts)
{
    const auto& c = BL::BuiltInLibraryMainGuidContainer::GetInstance();
    const BL::LibPartUnID id = c.GetUnIDWithNullRevGuid(186);
    EXPECT_EQ(id.mainGuid, c.GetMainGuid(186));
    EXPECT_EQ(id.ToUniString().ToUtf8(), "{6C1F0E52-93A4-4B7D-8E25-D04A7B39F1C6}-{00000000-0000-0000-0000-000000000000}");
    BL::LibPartUnID parsed;
    ASSERT_TRUE(BL::LibPartUnID::Parse(id.ToUniString(), &parsed));
    EXPECT_EQ(parsed.mainGuid, id.mainGuid);
    EXPECT_TRUE(parsed.revGuid.IsNull());
    // Non-hex characters in the main id make parsing fail, and entry 185 is expected to throw
    // rather than return an id.
    EXPECT_FALSE(BL::LibPartUnID::Parse("{ZZ1F0E52-93A4-4B7D-8E25-D04A7B39F1C6}-{00000000-0000-0000-0000-000000000000}", &parsed));
    EXPECT_THROW(c.GetMainGuid(185), GS::GeneralException);
}

TEST_F(LibPartTest, EveryCallMadeOffTheMainThreadIsRecorded)
{
    Write(u"A", kUnID, lib, {{"CTXT", "x"}});
    EveryCall calls{Loc(lib)};
    calls.rec = Record(u"B", kOtherUnID, &calls.where);
    calls.head = SectionHead("CTXT");
    const std::vector<EveryCall::Case> cases = calls.Cases();
    // The check records the call and lets it go on.
    hostsim::SetMainThread();
    // The lambda captures by reference, and `join` keeps the thread from outliving `cases` and
    // `calls`.
    std::thread([&] {
        for (const auto& c : cases) EXPECT_EQ(c.call(), NoError) << c.point;
    }).join();
    std::unique_ptr<IO::Location> saved(calls.rec.location != &calls.where ? calls.rec.location : nullptr);

    // SectionBytes runs on the main thread, so it must not appear in the recorded list, which must
    // hold each of the eleven calls once, in order.
    EXPECT_EQ(SectionBytes(2, "CTXT"), "abc") << "the main thread's own call is not recorded";
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.point);
    EXPECT_EQ(hostsim::WrongThreadCalls(), expected);
}

}  // namespace
