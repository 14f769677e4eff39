/*
 * Runs the environment, goodies and report entry points against a simulated host and checks their
 * error codes, the files they leave on disk and what the simulator records. Each fixture test
 * resets the simulated project and registers a fresh temporary folder as the embedded library. The
 * helpers then pass arguments in the same shapes an add-on uses. `hostsim::FailCall` names a call
 * point and an error code, and the test then expects that call to return exactly that code and
 * change nothing. The report tests check printf-style formatting, the dialog flag, a dropped
 * report and a call made from a second thread.
 */
#include "ACAPI/APIEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ACAPI/APIGoodies.hpp"
#include "ACAPI/APIReport.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Pictures.hpp"
#include "hostsim/Reports.hpp"

namespace {

namespace fs = std::filesystem;

// Goes through the path's UTF-8 spelling, tagged as UTF-8, so non-ASCII folder names reach the API
// with the same characters the filesystem uses.
IO::Location Loc(const fs::path& p) { return IO::Location(GS::UniString(p.u8string(), CC_UTF8)); }

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // If the file cannot be opened, the stream is in a failed state and the iterator range is
    // empty, so a missing file reads as an empty string rather than throwing.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EnvironmentTest : public ::testing::Test {
protected:
    // Reset comes first so no embedded library or injected fault from an earlier test survives.
    // The folders are created before registration because later checks call `fs::canonical(lib)`,
    // which requires the folder to exist.
    void SetUp() override
    {
        hostsim::ResetProject();
        fs::create_directories(lib);
        fs::create_directories(src);
        hostsim::SetEmbeddedLibrary(lib);
    }
    void TearDown() override { hostsim::ResetProject(); }

    GSErrCode CreateFolder(const fs::path& p)
    {
        IO::Location loc = Loc(p);
        // The return code is passed through untouched, so each case compares it directly with the
        // expected API error.
        return ACAPI_Environment(APIEnv_CreateFolderInLibraryID, &loc);
    }
    GSErrCode Copy(const fs::path& folder, const std::vector<fs::path>& files, bool overwrite)
    {
        IO::Location target = Loc(folder);
        // Sources keep the order given. The all-or-nothing test relies on this by putting the
        // conflicting file second, after one that could have been copied.
        GS::Array<IO::Location> sources;
        for (const auto& f : files) sources.Push(Loc(f));
        return ACAPI_Environment(APIEnv_CopyFilesIntoLibraryID, &target, &sources, &overwrite);
    }

    hostsim::FaultScope faults;
    tbtools::TempDir dir;
    // `lib` and `src` are declared after `dir` because their initializers call `dir.path()`, and
    // members are initialized in declaration order.
    fs::path lib = dir.path() / "Embedded";
    fs::path src = dir.path() / "Package";
};

TEST_F(EnvironmentTest, LibrariesListTheEmbeddedOneLast)
{
    const fs::path other = dir.path() / "Other";
    fs::create_directories(other);
    hostsim::AddLoadedLibrary(other, "Other");
    GS::Array<API_LibraryInfo> libs;
    // The output starts at 99 rather than -1 or 1, so the checks prove the call actually wrote it.
    Int32 embedded = 99;
    ASSERT_EQ(ACAPI_Environment(APIEnv_GetLibrariesID, &libs, &embedded), NoError);
    ASSERT_EQ(libs.GetSize(), 2u);
    EXPECT_EQ(embedded, 1);
    // With one loaded library added, the embedded one is expected at index 1 and reported as
    // writable, while the loaded one comes first and is read-only.
    EXPECT_EQ(libs[1].location.ToUtf8Path(), fs::canonical(lib).u8string());
    EXPECT_FALSE(libs[1].readOnly);
    EXPECT_EQ(libs[0].name, "Other");
    EXPECT_TRUE(libs[0].readOnly);

    // Clearing the embedded library leaves only the loaded one and reports -1 as the embedded
    // index.
    hostsim::SetEmbeddedLibrary({});
    ASSERT_EQ(ACAPI_Environment(APIEnv_GetLibrariesID, &libs, &embedded), NoError);
    EXPECT_EQ(libs.GetSize(), 1u);
    EXPECT_EQ(embedded, -1);

    // The fault applies to the next GetLibraries call only; an unknown call ID is then answered
    // with APIERR_NOTSUPPORTED.
    hostsim::FailCall("ACAPI_Environment/GLIB", -5);
    EXPECT_EQ(ACAPI_Environment(APIEnv_GetLibrariesID, &libs, &embedded), -5);
    EXPECT_EQ(ACAPI_Environment(FourCC("XXXX")), APIERR_NOTSUPPORTED);
}

TEST_F(EnvironmentTest, FoldersAreMadeOnlyInsideTheEmbeddedLibrary)
{
    EXPECT_EQ(CreateFolder(lib / "korvelin"), NoError);
    EXPECT_EQ(CreateFolder(lib / "korvelin" / "rawimages"), NoError);
    // Creating a folder that already exists must succeed, so callers can ensure a folder without
    // checking first.
    EXPECT_EQ(CreateFolder(lib / "korvelin"), NoError) << "an existing folder is no error";
    EXPECT_TRUE(fs::is_directory(lib / "korvelin" / "rawimages"));

    const fs::path outside = dir.path() / "Outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, lib / "link");
    std::ofstream(lib / "file") << "x";
    struct Case {
        fs::path folder;
        GSErrCode expected;
    };
    // Anything that resolves outside the library, including a relative path, gives APIERR_NOLIB.
    // An existing file of the same name gives APIERR_NAMEALREADYUSED. A missing parent gives
    // APIERR_BADPARS, so each call creates one level only.
    const Case cases[] = {
        {lib / ".." / "escaped", APIERR_NOLIB},
        {lib / "a" / ".." / ".." / "escaped", APIERR_NOLIB},
        {dir.path() / "escaped", APIERR_NOLIB},
        {lib / "link" / "escaped", APIERR_NOLIB},
        {fs::path("relative"), APIERR_NOLIB},
        {lib / "file", APIERR_NAMEALREADYUSED},
        {lib / "missing" / "child", APIERR_BADPARS},
    };
    for (const auto& c : cases) EXPECT_EQ(CreateFolder(c.folder), c.expected) << c.folder;
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ACAPI_Environment(APIEnv_CreateFolderInLibraryID, nullptr), APIERR_BADPARS);

    hostsim::SetEmbeddedLibrary({});
    EXPECT_EQ(CreateFolder(lib / "new"), APIERR_NOLIB);
    // The embedded library is still unset here, yet the injected -6 is returned rather than
    // APIERR_NOLIB, so the fault is answered before the library check.
    hostsim::FailCall("ACAPI_Environment/CFOL", -6);
    EXPECT_EQ(CreateFolder(lib / "new"), -6);
}

TEST_F(EnvironmentTest, CopyTakesAllFilesOrNone)
{
    std::ofstream(src / "a.jpg") << "A";
    std::ofstream(src / "b.jpg") << "B";
    ASSERT_EQ(Copy(lib, {src / "a.jpg", src / "b.jpg"}, false), NoError);
    EXPECT_EQ(Slurp(lib / "b.jpg"), "B");

    // `ofstream` truncates, so `a.jpg` in the source folder now holds "A2" and differs from the
    // copy already in the library.
    std::ofstream(src / "a.jpg") << "A2";
    std::ofstream(src / "c.jpg") << "C";
    EXPECT_EQ(Copy(lib, {src / "c.jpg", src / "a.jpg"}, false), APIERR_NAMEALREADYUSED);
    EXPECT_FALSE(fs::exists(lib / "c.jpg")) << "nothing is copied when one target is in the way";
    // A missing source fails the whole call even with overwrite on, and the valid `c.jpg` is still
    // not copied.
    EXPECT_EQ(Copy(lib, {src / "c.jpg", src / "missing.jpg"}, true), APIERR_BADPARS);
    EXPECT_FALSE(fs::exists(lib / "c.jpg"));
    EXPECT_EQ(Copy(lib, {src}, true), APIERR_BADPARS) << "a folder is not a file";
    ASSERT_EQ(Copy(lib, {src / "c.jpg", src / "a.jpg"}, true), NoError);
    EXPECT_EQ(Slurp(lib / "a.jpg"), "A2");

    EXPECT_EQ(Copy(dir.path(), {src / "c.jpg"}, true), APIERR_NOLIB);
    // A target folder inside the library that does not exist is refused with APIERR_BADPARS, not
    // created on the fly.
    EXPECT_EQ(Copy(lib / "missing", {src / "c.jpg"}, true), APIERR_BADPARS);
    hostsim::FailCall("ACAPI_Environment/CFIL", -7);
    EXPECT_EQ(Copy(lib, {src / "c.jpg"}, true), -7);
}

TEST_F(EnvironmentTest, OverwriteModeFollowsTheLastSwitch)
{
    bool on = true, off = false;
    ASSERT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &on), NoError);
    EXPECT_TRUE(hostsim::OverwriteMode());
    hostsim::FailCall("ACAPI_Environment/OWLP", -8);
    EXPECT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &off), -8);
    EXPECT_TRUE(hostsim::OverwriteMode()) << "a failed switch changes nothing";
    ASSERT_EQ(ACAPI_Environment(APIEnv_OverwriteLibPartID, &off), NoError);
    EXPECT_FALSE(hostsim::OverwriteMode());
}

GSHandle Block(const std::string& bytes)
{
    // The handle is sized to the exact byte count and is owned by the caller, who must free it
    // with `BMKillHandle`.
    GSHandle h = BMAllocateHandle(static_cast<GSSize>(bytes.size()), 0, 0);
    std::copy(bytes.begin(), bytes.end(), *h);
    return h;
}

TEST(ConvertPicture, TurnsAJpegIntoARealGif)
{
    hostsim::FaultScope faults;
    GSHandle jpeg = Block(hostsim::MakeJpeg(40, 30, 0xA0B1C2));
    API_MimePicture pic{"image/jpeg", jpeg, "image/gif", nullptr, false, -1};
    ASSERT_EQ(ACAPI_Goodies(APIAny_ConvertMimePictureID, &pic), NoError);
    ASSERT_NE(pic.targetData, nullptr);
    const std::string gif(*pic.targetData, static_cast<std::size_t>(BMGetHandleSize(pic.targetData)));
    // The output must be a genuine GIF, starting with the GIF87a signature and keeping the
    // source's 40 by 30 size.
    EXPECT_EQ(gif.substr(0, 6), "GIF87a");
    EXPECT_EQ(hostsim::GifSize(gif), std::make_pair(40, 30));
    BMKillHandle(&pic.targetData);

    struct Case {
        const char* from;
        std::string bytes;
        const char* to;
        GSErrCode expected;
    };
    // Undecodable JPEG data gives APIERR_GENERAL, while an unsupported source type or a same-type
    // conversion gives APIERR_BADPARS; no case may leave a target handle behind.
    const Case cases[] = {
        {"image/jpeg", "not a jpeg at all", "image/gif", APIERR_GENERAL},
        {"image/tiff", "x", "image/gif", APIERR_BADPARS},
        {"image/jpeg", "x", "image/jpeg", APIERR_BADPARS},
    };
    for (const auto& c : cases) {
        GSHandle h = Block(c.bytes);
        API_MimePicture bad{c.from, h, c.to, nullptr, false, -1};
        EXPECT_EQ(ACAPI_Goodies(APIAny_ConvertMimePictureID, &bad), c.expected) << c.from << " " << c.bytes;
        EXPECT_EQ(bad.targetData, nullptr);
        BMKillHandle(&h);
    }
    hostsim::FailCall("ACAPI_Goodies/CMPI", -9);
    EXPECT_EQ(ACAPI_Goodies(APIAny_ConvertMimePictureID, &pic), -9);
    EXPECT_EQ(pic.targetData, nullptr);
    EXPECT_EQ(ACAPI_Goodies(FourCC("XXXX"), &pic), APIERR_NOTSUPPORTED);
    BMKillHandle(&jpeg);
}

TEST(Report, IsFormattedAndLogged)
{
    hostsim::FaultScope faults;
    hostsim::ClearReports();
    // The argument is UTF-8 and must pass through byte for byte; `%%` in the second call must
    // print a single percent sign.
    ACAPI_WriteReport("failed\n %s", true, "b\xC3\xA4" "d");
    ACAPI_WriteReport("%d%%", false, 42);
    hostsim::FailCall("ACAPI_WriteReport", -1);
    ACAPI_WriteReport("lost", true);
    const auto reports = hostsim::Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "failed\n b\xC3\xA4" "d");
    EXPECT_TRUE(reports[0].withDialog);
    EXPECT_EQ(reports[1].text, "42%");
    EXPECT_FALSE(reports[1].withDialog);
}

TEST(Report, WrittenOffTheMainThreadIsRecordedAndStillKept)
{
    hostsim::ClearReports();
    hostsim::SetMainThread();
    ACAPI_WriteReport("on the main thread", false);
    std::thread([] { ACAPI_WriteReport("from %s", false, "elsewhere"); }).join();
    // The recorded calls are copied out and the main loop reset before any assertion, so an early
    // return from the ASSERT below cannot leave the main-thread setting active for later tests.
    const auto wrongThread = hostsim::WrongThreadCalls();
    hostsim::ResetMainLoop();
    hostsim::ClearWrongThreadCalls();
    EXPECT_EQ(wrongThread, std::vector<std::string>{"ACAPI_WriteReport"});
    const auto reports = hostsim::Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].text, "from elsewhere");
}

}  // namespace
