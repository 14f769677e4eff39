/*
 * Checks the simulated host's project state through the public ACAPI calls: module data records
 * kept by name and carried through save, close and open, environment queries for project location,
 * stories and notes, element lists, headers and quantities, and the recording of calls made off
 * the main thread. Each test runs against a project reset by the fixture, and injected failures
 * make chosen calls return given error codes.
 */
#include "hostsim/Project.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "ACAPI/APIElements.hpp"
#include "ACAPI/APIEnvironment.hpp"
#include "ACAPI/APIModulData.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/MainLoop.hpp"

namespace {

// The constructor and destructor both reset the project, so each test starts empty and leaves
// nothing for the next; the temporary directory holds the project files the tests write.
class ProjectTest : public ::testing::Test {
protected:
    ProjectTest() { hostsim::ResetProject(); }
    ~ProjectTest() override { hostsim::ResetProject(); }
    hostsim::FaultScope faults;
    tbtools::TempDir dir;
};

// Returns the record's bytes, or "(none)" when the call fails or the record has no data handle;
// err is always written. The handle handed back belongs to the caller, so it is freed after
// copying. The byte length comes from the handle size, so embedded NULs survive.
std::string GetData(const GS::UniString& name, GSErrCode* err)
{
    API_ModulData info{};
    *err = ACAPI_ModulData_Get(&info, name);
    if (*err != NoError || info.dataHdl == nullptr) return "(none)";
    std::string bytes(*info.dataHdl, static_cast<std::size_t>(BMGetHandleSize(info.dataHdl)));
    BMKillHandle(&info.dataHdl);
    return bytes;
}

TEST_F(ProjectTest, ModuleDataIsKeptByNameAndSavedWithTheProject)
{
    GSErrCode err = NoError;
    // Before anything is stored, the unnamed record does not exist, and the call reports
    // APIERR_NOMODULEDATA.
    EXPECT_EQ(GetData("", &err), "(none)");
    EXPECT_EQ(err, APIERR_NOMODULEDATA);

    API_ModulData info{};
    info.dataVersion = 3;
    info.platformSign = 0x6D6D;
    info.dataHdl = BMAllocateHandle(5, 0, 0);
    // The five bytes hold embedded NULs, so the comparison further down builds the expected string
    // with an explicit length.
    std::memcpy(*info.dataHdl, "a\0b\0c", 5);
    ASSERT_EQ(ACAPI_ModulData_Store(&info, ""), NoError);
    BMKillHandle(&info.dataHdl);
    info.dataVersion = 4;
    // The handle was killed just above, so this stores only dataVersion 4 under the second name.
    ASSERT_EQ(ACAPI_ModulData_Store(&info, "other"), NoError);  // a record without data

    const auto file = dir.path() / "p.pln";
    ASSERT_TRUE(hostsim::SaveProject(file));
    hostsim::CloseProject();
    // Closing drops the in-memory records, so the reopen below proves the data came back from the
    // file itself.
    EXPECT_EQ(GetData("", &err), "(none)");
    ASSERT_TRUE(hostsim::OpenProject(file));
    EXPECT_EQ(GetData("", &err), std::string("a\0b\0c", 5));
    API_ModulData other{};
    ASSERT_EQ(ACAPI_ModulData_Get(&other, "other"), NoError);
    EXPECT_EQ(other.dataVersion, 4);
    EXPECT_EQ(other.dataHdl, nullptr);
    EXPECT_EQ(hostsim::ProjectFile(), file);

    // With this failure injected, GetData reports APIERR_GENERAL and "(none)" even though the
    // record exists.
    hostsim::FailCall("ACAPI_ModulData_Get", APIERR_GENERAL);
    EXPECT_EQ(GetData("", &err), "(none)");
    EXPECT_EQ(err, APIERR_GENERAL);

    // The file has a valid header line but a broken body; the test only requires that opening it
    // is refused.
    std::ofstream(dir.path() / "bad.pln") << "TBPROJECT 1\nstory 99\nshort";
    EXPECT_FALSE(hostsim::OpenProject(dir.path() / "bad.pln"));
    EXPECT_FALSE(hostsim::ModuleData("").has_value());
    // A refused open leaves an empty project rather than the previous one: no module data and the
    // single default story.
    EXPECT_EQ(hostsim::Stories().size(), 1u) << "an empty project";
}

TEST_F(ProjectTest, EnvironmentGivesLocationsStoriesAndNotes)
{
    API_ProjectInfo info{};
    ASSERT_EQ(ACAPI_Environment(APIEnv_ProjectID, &info), NoError);
    // An untitled project reports no location, and no team location, in either pointer.
    EXPECT_TRUE(info.untitled);
    EXPECT_EQ(info.location, nullptr);
    EXPECT_EQ(info.location_team, nullptr);
    hostsim::SetSharedProject(dir.path() / "shared");
    ASSERT_TRUE(hostsim::SaveProject(dir.path() / "p.pln"));
    ASSERT_EQ(ACAPI_Environment(APIEnv_ProjectID, &info), NoError);
    // The environment call hands out newly owned IO::Location objects, so the test takes ownership
    // to free them.
    std::unique_ptr<IO::Location> file(info.location), shared(info.location_team);
    ASSERT_TRUE(file && shared);
    EXPECT_EQ(file->ToUtf8Path(), (dir.path() / "p.pln").string());
    EXPECT_EQ(shared->ToUtf8Path(), (dir.path() / "shared").string());

    // The stories are given out of index order. The reply is sorted, so firstStory is -1,
    // lastStory is 2, and the entries run from -1 to 2.
    hostsim::SetStories({{2, "Two", 6}, {-1, "Cellar", -3}, {0, "Ground", 0}});
    API_StoryInfo stories{};
    ASSERT_EQ(ACAPI_Environment(APIEnv_GetStorySettingsID, &stories), NoError);
    EXPECT_EQ(stories.firstStory, -1);
    EXPECT_EQ(stories.lastStory, 2);
    // The handle holds exactly one API_StoryType per story, three here, and the caller frees it
    // after use.
    ASSERT_EQ(BMGetHandleSize(reinterpret_cast<GSHandle>(stories.data)), static_cast<GSSize>(3 * sizeof(API_StoryType)));
    EXPECT_EQ((*stories.data)[0].index, -1);
    EXPECT_EQ((*stories.data)[2].index, 2);
    BMKillHandle(reinterpret_cast<GSHandle*>(&stories.data));

    hostsim::ProjectNotes notes;
    // The expected result is the 254 x's alone, so a multibyte character that does not fit whole
    // is dropped rather than split.
    notes.projectName = std::string(254, 'x') + "é";  // 256 bytes: the "é" does not fit whole
    notes.country = "België";
    hostsim::SetProjectNotes(notes);
    API_ProjectNoteInfo read{};
    ASSERT_EQ(ACAPI_Environment(APIEnv_GetProjectNotesID, &read), NoError);
    EXPECT_EQ(std::string(read.projectName), std::string(254, 'x'));
    EXPECT_EQ(std::string(read.country), "België");

    for (const char* code : {"PROJ", "GSTO", "GPRN"}) {
        hostsim::FailCall(std::string("ACAPI_Environment/") + code, -7);
        // The cast lets FourCC take the four-letter code as a char array. The failure is looked up
        // under "ACAPI_Environment/" plus that code, so each of the three queries can be failed on
        // its own.
        EXPECT_EQ(ACAPI_Environment(FourCC(reinterpret_cast<const char(&)[5]>(*code)), &read), -7) << code;
    }
}

TEST_F(ProjectTest, ElementsAndTheirQuantities)
{
    hostsim::Wall w;
    w.story = 1;
    w.structure = API_CompositeStructure;
    w.buildingMaterial = 3;
    w.composite = 2;
    w.surface1 = 12.5;
    w.surface2 = 13.5;
    const GS::Guid wall = hostsim::AddWall(w);
    const GS::Guid zone = hostsim::AddZone({2, "Kitchen", 20, 18, 55});

    GS::Array<API_Guid> list;
    ASSERT_EQ(ACAPI_Element_GetElemList(API_WallID, &list), NoError);
    EXPECT_EQ(list, (GS::Array<API_Guid>{wall}));
    ASSERT_EQ(ACAPI_Element_GetElemList(API_ZoneID, &list), NoError);
    EXPECT_EQ(list, (GS::Array<API_Guid>{zone}));

    API_Elem_Head head{};
    head.guid = zone;
    ASSERT_EQ(ACAPI_Element_GetHeader(&head), NoError);
    EXPECT_EQ(head.typeID, API_ZoneID);
    EXPECT_EQ(head.floorInd, 2);
    API_Element element{};
    element.header.guid = wall;
    ASSERT_EQ(ACAPI_Element_Get(&element), NoError);
    EXPECT_EQ(element.wall.buildingMaterial, 3);
    EXPECT_EQ(element.wall.composite, 2);
    element.header.guid = GS::Guid::Generate();
    EXPECT_EQ(ACAPI_Element_Get(&element), APIERR_BADID);

    // With the follow switch on, only fields set in the mask are filled: wall surface2 stays 0.
    // Because the mask names only a wall field, the zone's area stays 0 too. With the switch off,
    // every quantity is filled.
    for (bool follow : {true, false}) {
        hostsim::SetQuantitiesFollowMask(follow);
        API_QuantitiesMask mask;
        ACAPI_ELEMENT_QUANTITY_MASK_CLEAR(mask);
        ACAPI_ELEMENT_QUANTITY_MASK_SET(mask, wall, surface1);
        API_ElementQuantity q{};
        API_Quantities quantities{&q};
        const API_QuantityPar params{};
        ASSERT_EQ(ACAPI_Element_GetQuantities(wall, &params, &quantities, &mask), NoError);
        EXPECT_EQ(q.wall.surface1, 12.5);
        EXPECT_EQ(q.wall.surface2, follow ? 0 : 13.5) << "only what the mask asks, unless switched";
        ASSERT_EQ(ACAPI_Element_GetQuantities(zone, &params, &quantities, &mask), NoError);
        EXPECT_EQ(q.zone.area, follow ? 0 : 20);
    }
    // Null parameter, output and mask pointers are refused with APIERR_BADPARS.
    EXPECT_EQ(ACAPI_Element_GetQuantities(wall, nullptr, nullptr, nullptr), APIERR_BADPARS);
}

TEST_F(ProjectTest, CallsFromAnotherThreadAreRecorded)
{
    // This marks the test thread as the main thread. Calls from the spawned thread are then
    // recorded by function name, in call order.
    hostsim::SetMainThread();
    hostsim::ClearWrongThreadCalls();
    std::thread([] {
        API_ModulData info{};
        ACAPI_ModulData_Get(&info, "");
        GS::Array<API_Guid> list;
        ACAPI_Element_GetElemList(API_WallID, &list);
    }).join();
    EXPECT_EQ(hostsim::WrongThreadCalls(), (std::vector<std::string>{"ACAPI_ModulData_Get", "ACAPI_Element_GetElemList"}));
    hostsim::ClearWrongThreadCalls();
    // Clearing the record and resetting the main loop keep the thread state from leaking into
    // later tests.
    hostsim::ResetMainLoop();
}

}  // namespace
