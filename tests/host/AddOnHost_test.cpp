/*
 * Loads a probe add-on through hostsim::AddOnModule and checks the host side of the add-on
 * interface. It covers the order and failure handling of the four entry points, parsing of the
 * text resource file, menus built from resources, project event masks, commands posted to the main
 * loop with their MDCL parameter lists, and the recording of main-thread-only calls made from
 * other threads. The fixture resets the main loop, the thread record and the add-on host around
 * each test. It marks the test thread as main and rewrites the resource file, because some tests
 * overwrite it. TearDown fails any test that leaves wrong-thread calls unconsumed.
 */
#include "hostsim/AddOn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "GSRoot/Debug.hpp"
#include "common/ScopedEnv.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"

namespace {

// The service code that the command tests register, install a handler for, and post.
constexpr GSType kCommand = FourCC("TST1");

// The mdid block gives developer 7 and local 9, the pair later expected from LoadedModuleId and
// used as the poster's own module ID. Menu 32501 has two items, and its prompts are under 32527.
const char* kResources = R"(
[mdid 32500]
developer = 7
local = 9

[menu 32501]
title = Probe
1 = First
2 = Second

[prompts 32527]
1 = Does the first thing
)";

class AddOnHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostsim::ResetMainLoop();
        hostsim::ClearWrongThreadCalls();
        // Marking the main thread before any API call is what lets calls from other threads be
        // told apart.
        hostsim::SetMainThread();
        hostsim::ResetAddOnHost();
        std::ofstream(resources()) << kResources;
    }
    void TearDown() override
    {
        hostsim::ResetAddOnHost();
        hostsim::ResetMainLoop();
        // Tests that deliberately call from other threads clear the record before returning, or
        // this check fails them.
        EXPECT_TRUE(hostsim::WrongThreadCalls().empty());
    }

    std::filesystem::path resources() const { return dir.path() / "probe.txt"; }

    // The loader's error text goes into the expectation message. On failure, the returned pointer
    // is null.
    std::unique_ptr<hostsim::AddOnModule> Open(const char* module = PROBE_MODULE, hostsim::LoadOptions options = {})
    {
        std::string error;
        auto loaded = hostsim::AddOnModule::Open(module, resources(), &error, options);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    hostsim::FaultScope faults;
    tbtools::TempDir dir;
};

// ---- loading ----

TEST_F(AddOnHostTest, LoaderCallsTheEntryPointsInOrderAndFreeDataLast)
{
    auto addOn = Open();
    std::string error;
    // Start runs CheckEnvironment, RegisterInterface and Initialize. FreeData appears in the log
    // only after Unload, which also clears the loaded module ID.
    ASSERT_TRUE(addOn->Start(&error)) << error;
    ASSERT_TRUE(hostsim::LoadedModuleId());
    EXPECT_EQ(hostsim::LoadedModuleId()->developerID, 7u);
    EXPECT_EQ(hostsim::LoadedModuleId()->localID, 9u);
    EXPECT_EQ(addOn->Unload(), NoError);
    EXPECT_EQ(hostsim::DebugLog(), (std::vector<std::string>{"CheckEnvironment", "RegisterInterface", "Initialize", "FreeData"}));
    EXPECT_FALSE(hostsim::LoadedModuleId());
}

TEST_F(AddOnHostTest, LoaderStopsAtTheFirstFailingStep)
{
    struct Case {
        const char* variable;
        const char* value;
        std::vector<std::string> calls;
    };
    // Each environment setting makes the probe fail at one step, so the log shows every step up to
    // and including the failing one, and nothing after it.
    const Case cases[] = {
        {"PROBE_TYPE", "0", {"CheckEnvironment"}},
        {"PROBE_REGISTER", "-7003", {"CheckEnvironment", "RegisterInterface"}},
        {"PROBE_INIT", "-7003", {"CheckEnvironment", "RegisterInterface", "Initialize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        // The expected logs start fresh, so resetting the host per case also clears the debug log.
        hostsim::ResetAddOnHost();
        tbtools::ScopedEnv env(c.variable, c.value);
        auto addOn = Open();
        std::string error;
        EXPECT_FALSE(addOn->Start(&error));
        EXPECT_FALSE(error.empty());
        // Destroying the module unloads it; even so, FreeData must not appear after a failed step.
        addOn.reset();
        EXPECT_EQ(hostsim::DebugLog(), c.calls) << "no FreeData after a failed step, unless the host is told so";
    }
}

TEST_F(AddOnHostTest, FreeDataAfterAFailedInitializeFollowsTheHostSwitch)
{
    tbtools::ScopedEnv env("PROBE_INIT", "-7003");
    for (bool callIt : {false, true}) {
        SCOPED_TRACE(callIt);
        hostsim::ResetAddOnHost();
        hostsim::LoadOptions options;
        options.freeDataAfterFailedInitialize = callIt;
        auto addOn = Open(PROBE_MODULE, options);
        // CallInitialize returns the probe's own result code; whether Unload then calls FreeData
        // depends only on the option.
        EXPECT_EQ(addOn->CallInitialize(), -7003);
        addOn->Unload();
        EXPECT_EQ(addOn->FreeDataCalled(), callIt);
    }
}

TEST_F(AddOnHostTest, AModuleWithoutAllFourEntryPointsIsNeverEntered)
{
    std::string error;
    // A module missing FreeData is refused before any entry point runs, so the log stays empty and
    // no module ID is set.
    EXPECT_FALSE(hostsim::AddOnModule::Open(PROBE_MODULE_NOFREE, resources(), &error));
    EXPECT_NE(error.find("entry point FreeData is missing"), std::string::npos) << error;
    EXPECT_TRUE(hostsim::DebugLog().empty());
    EXPECT_FALSE(hostsim::LoadedModuleId());
}

TEST_F(AddOnHostTest, LoaderNamesWhatIsWrongWithTheFiles)
{
    std::string error;
    EXPECT_FALSE(hostsim::AddOnModule::Open(dir.path() / "none.so", resources(), &error));
    EXPECT_NE(error.find("none.so"), std::string::npos) << error;

    // Overwriting the resources with a block of another kind leaves no mdid block, which the
    // loader names in its error.
    std::ofstream(resources()) << "[strings 32000]\n1 = no module id\n";
    EXPECT_FALSE(hostsim::AddOnModule::Open(PROBE_MODULE, resources(), &error));
    EXPECT_NE(error.find("no [mdid] block"), std::string::npos) << error;
}

TEST_F(AddOnHostTest, TheModuleIdBlockIsReadWholeOrRefused)
{
    struct Case {
        const char* text;
        const char* error;  // null: parses
    };
    const Case cases[] = {
        {"[mdid 1]\ndeveloper = 7\nlocal = 9\n", nullptr},
        {"[mdid 1]\ndeveloper = 7\n", "t:1: module id needs both \"developer = N\" and \"local = N\""},
        {"[mdid 1]\ndeveloper = 7\nlocal = 9\n[mdid 2]\ndeveloper = 7\nlocal = 9\n", "t:4: resource mdid 2 is defined twice"},
        {"[mdid 1]\ndeveloper = 0x4B\nlocal = 9\n", "t:2: developer must be a decimal number"},
        {"[mdid 1]\nowner = 7\n", "t:2: unknown module id entry \"owner\"; use developer or local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        hostsim::ResourceFile file;
        std::string error;
        EXPECT_EQ(hostsim::ParseResources(c.text, "t", &file, &error), c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        } else {
            // moduleIds is keyed by the resource number, and each value is the pair (developer,
            // local).
            EXPECT_EQ(file.moduleIds.at(1), (std::pair<UInt32, UInt32>{7, 9}));
        }
    }
}

// ---- menus ----

GSErrCode RecordMenu(const API_MenuParams* params);
// Each call adds (menu resource, item index). Returning 42 lets the test see that ChooseMenuItem
// passes the handler's result through.
std::vector<std::pair<short, Int32>> chosen;
GSErrCode RecordMenu(const API_MenuParams* params)
{
    chosen.emplace_back(params->menuItemRef.menuResID, params->menuItemRef.itemIndex);
    return 42;
}

TEST_F(AddOnHostTest, MenusComeFromTheResourcesAndTheirItemsChangeThroughTheInterface)
{
    auto addOn = Open();
    // Menu 32502 is not in the resources, so registering it or installing a handler for it fails
    // with APIERR_BADID.
    EXPECT_EQ(ACAPI_Register_Menu(32502, 32528, MenuCode_UserDef, 0), APIERR_BADID);
    ASSERT_EQ(ACAPI_Register_Menu(32501, 32527, MenuCode_UserDef, 0), NoError);
    EXPECT_EQ(ACAPI_Install_MenuHandler(32502, RecordMenu), APIERR_BADID);
    ASSERT_EQ(ACAPI_Install_MenuHandler(32501, RecordMenu), NoError);

    API_MenuItemRef ref{};
    ref.menuResID = 32501;
    ref.itemIndex = 2;
    const GS::UniString text("Zweite");
    // Item indices are 1-based here: index 2 replaces the text "Second". The interface takes a
    // non-const string pointer, hence the const_cast.
    EXPECT_EQ(ACAPI_Interface(APIIo_SetMenuItemTextID, &ref, nullptr, const_cast<GS::UniString*>(&text)), NoError);
    Int32 flags = API_MenuItemChecked | API_MenuItemDisabled;
    EXPECT_EQ(ACAPI_Interface(APIIo_SetMenuItemFlagsID, &ref, &flags), NoError);
    Int32 read = 0;
    EXPECT_EQ(ACAPI_Interface(APIIo_GetMenuItemFlagsID, &ref, &read), NoError);
    EXPECT_EQ(read, API_MenuItemChecked | API_MenuItemDisabled);

    ref.itemIndex = 3;
    // The menu has only two items, so index 3 gives APIERR_BADINDEX; an unknown menu gives
    // APIERR_BADID.
    EXPECT_EQ(ACAPI_Interface(APIIo_GetMenuItemFlagsID, &ref, &read), APIERR_BADINDEX);
    ref.menuResID = 32502;
    ref.itemIndex = 1;
    EXPECT_EQ(ACAPI_Interface(APIIo_GetMenuItemFlagsID, &ref, &read), APIERR_BADID);

    const auto menu = hostsim::FindMenu(32501);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->promptResID, 32527);
    EXPECT_EQ(menu->itemTexts, (std::vector<GS::UniString>{"First", "Zweite"}));
    // The first item was never touched, so its flags stay 0.
    EXPECT_EQ(menu->itemFlags, (std::vector<Int32>{0, API_MenuItemChecked | API_MenuItemDisabled}));

    chosen.clear();
    EXPECT_EQ(hostsim::ChooseMenuItem(32501, 2), 42);
    EXPECT_EQ(chosen, (std::vector<std::pair<short, Int32>>{{32501, 2}}));
    EXPECT_EQ(hostsim::ChooseMenuItem(32502, 1), APIERR_BADID);

    addOn.reset();
    EXPECT_TRUE(hostsim::Menus().empty()) << "unloading forgets the add-on's menus";
}

// ---- notifications ----

std::vector<API_NotifyEventID> events;
GSErrCode RecordEvent(API_NotifyEventID event, Int32)
{
    events.push_back(event);
    return NoError;
}

TEST_F(AddOnHostTest, ProjectEventsReachTheHandlerOnlyWhenInItsMask)
{
    events.clear();
    // With no handler installed, raising an event reports that nothing received it.
    EXPECT_FALSE(hostsim::RaiseProjectEvent(APINotify_Open));
    ASSERT_EQ(ACAPI_Notify_CatchProjectEvent(APINotify_Open | APINotify_Save, RecordEvent), NoError);
    EXPECT_TRUE(hostsim::RaiseProjectEvent(APINotify_Open));
    // APINotify_New is outside the installed mask, so it is neither delivered nor recorded.
    EXPECT_FALSE(hostsim::RaiseProjectEvent(APINotify_New));
    EXPECT_TRUE(hostsim::RaiseProjectEvent(APINotify_Save));
    EXPECT_EQ(events, (std::vector<API_NotifyEventID>{APINotify_Open, APINotify_Save}));
    EXPECT_EQ(hostsim::ProjectEventMask(), static_cast<UInt32>(APINotify_Open | APINotify_Save));
}

// ---- commands and parameter lists ----

struct Ran {
    std::thread::id thread;
    std::vector<std::string> names;
    bool inCallback = false;
};
std::vector<Ran> ran;
// Atomic because the RunUntil predicate polls it while the main loop runs the callbacks.
std::atomic<int> callbacks{0};

// Reads the parameter count, then each parameter by index from 1, the default first index, keeping
// the names it can read. Returning 5 lets the test check that the callback receives the handler's
// result.
GSErrCode RecordCommand(GSHandle params, GSPtr, bool)
{
    Ran r;
    r.thread = std::this_thread::get_id();
    Int32 count = 0;
    ACAPI_Goodies(APIAny_GetMDCLParameterNumID, params, &count);
    for (Int32 i = 1; i <= count; ++i) {
        API_MDCLParameter par{};
        par.index = i;
        if (ACAPI_Goodies(APIAny_GetMDCLParameterID, params, &par) == NoError) r.names.push_back(par.name);
    }
    ran.push_back(r);
    return 5;
}

GSErrCode lastCallbackCode = NoError;
// The callback takes over the parameter list and frees it, which is why no live lists remain after
// the command has run.
void FreeInCallback(GSHandle* params, GSPtr, GSErrCode code)
{
    lastCallbackCode = code;
    ++callbacks;
    ACAPI_Goodies(APIAny_FreeMDCLParameterListID, params);
}

// Builds a new list holding one pointer-type parameter with the given name. The caller owns the
// list until it frees it or hands it to a post.
GSHandle ListWith(const char* name)
{
    GSHandle list = nullptr;
    EXPECT_EQ(ACAPI_Goodies(APIAny_InitMDCLParameterListID, &list), NoError);
    API_MDCLParameter par{};
    par.name = name;
    par.type = MDCLPar_pointer;
    EXPECT_EQ(ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &par), NoError);
    return list;
}

TEST_F(AddOnHostTest, ACommandPostedFromAnotherThreadRunsOnTheMainLoopThenItsCallback)
{
    auto addOn = Open();
    ASSERT_EQ(ACAPI_Register_SupportedService(kCommand, 1), NoError);
    ASSERT_EQ(ACAPI_Install_ModulCommandHandler(kCommand, 1, RecordCommand), NoError);
    ran.clear();
    callbacks = 0;

    const API_ModulID own{7, 9};
    GSErrCode posted = Error;
    // Posting from this thread must not be recorded as a wrong-thread call, or TearDown would fail
    // the test.
    std::thread poster([&] { posted = ACAPI_Command_CallFromEventLoop(&own, kCommand, 1, ListWith("Name"), false, FreeInCallback); });
    poster.join();
    ASSERT_EQ(posted, NoError);
    EXPECT_TRUE(ran.empty()) << "posting only queues";
    EXPECT_EQ(hostsim::QueuedCommands(), 1u);

    // RunUntil drives the main loop until the callback has run once; the handler therefore runs on
    // the test's own thread.
    EXPECT_TRUE(hostsim::RunUntil([] { return callbacks == 1; }));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].thread, std::this_thread::get_id());
    EXPECT_EQ(ran[0].names, std::vector<std::string>{"Name"});
    EXPECT_EQ(lastCallbackCode, 5) << "the callback gets the handler's result";
    EXPECT_EQ(hostsim::LiveParameterLists(), 0u);
}

TEST_F(AddOnHostTest, PostsThatNoLoadedAddOnServesFailAndQueueNothing)
{
    const API_ModulID own{7, 9};
    GSHandle list = ListWith("Name");
    // A refused post does not take the list, so the same list is reused for every failed post and
    // freed at the end.
    EXPECT_EQ(ACAPI_Command_CallFromEventLoop(&own, kCommand, 1, list, false, FreeInCallback), APIERR_MODULNOTINSTALLED)
        << "no add-on is loaded";

    auto addOn = Open();
    ASSERT_EQ(ACAPI_Register_SupportedService(kCommand, 1), NoError);
    const API_ModulID other{7, 10};
    // Local ID 10 matches no loaded add-on. Version 2 and code TST2 were never registered, so they
    // are reported as not supported rather than not installed.
    EXPECT_EQ(ACAPI_Command_CallFromEventLoop(&other, kCommand, 1, list, false, FreeInCallback), APIERR_MODULNOTINSTALLED);
    EXPECT_EQ(ACAPI_Command_CallFromEventLoop(&own, kCommand, 2, list, false, FreeInCallback), APIERR_MODULCMDNOTSUPPORTED);
    EXPECT_EQ(ACAPI_Command_CallFromEventLoop(&own, FourCC("TST2"), 1, list, false, FreeInCallback), APIERR_MODULCMDNOTSUPPORTED);
    EXPECT_EQ(hostsim::QueuedCommands(), 0u);
    EXPECT_EQ(hostsim::PendingJobs(), 0u);
    EXPECT_EQ(ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list), NoError);
    // Freeing the list also nulls the caller's handle.
    EXPECT_EQ(list, nullptr);
}

TEST_F(AddOnHostTest, CommandsStillQueuedAtUnloadAreDroppedWithTheirLists)
{
    auto addOn = Open();
    ASSERT_EQ(ACAPI_Register_SupportedService(kCommand, 1), NoError);
    ASSERT_EQ(ACAPI_Install_ModulCommandHandler(kCommand, 1, RecordCommand), NoError);
    const API_ModulID own{7, 9};
    ASSERT_EQ(ACAPI_Command_CallFromEventLoop(&own, kCommand, 1, ListWith("Name"), false, FreeInCallback), NoError);
    ran.clear();
    callbacks = 0;
    // Unloading frees the lists of still-queued commands, and RunPending afterwards finds nothing
    // to run.
    addOn.reset();
    EXPECT_EQ(hostsim::LiveParameterLists(), 0u);
    hostsim::RunPending();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(callbacks, 0) << "nothing calls into an unloaded module";
}

TEST_F(AddOnHostTest, ParameterIndicesFollowTheHostsNumbering)
{
    GSHandle list = ListWith("A");
    API_MDCLParameter second{};
    second.name = "B";
    second.type = MDCLPar_string;
    second.string_par = "text";
    ASSERT_EQ(ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &second), NoError);
    // Valid indices run from first to first+1. With first 0, indices 0 and 1 read back, while -1,
    // 2 and 3 give APIERR_BADINDEX; with first 1, indices 1 and 2 read back.
    for (Int32 first : {1, 0}) {
        SCOPED_TRACE(first);
        hostsim::SetFirstParameterIndex(first);
        std::vector<std::string> read;
        for (Int32 index = -1; index <= 3; ++index) {
            API_MDCLParameter par{};
            par.index = index;
            const GSErrCode err = ACAPI_Goodies(APIAny_GetMDCLParameterID, list, &par);
            const bool inList = index >= first && index < first + 2;
            EXPECT_EQ(err, inList ? NoError : APIERR_BADINDEX) << index;
            if (err == NoError) read.push_back(std::string(par.name) + (par.string_par ? par.string_par : ""));
        }
        EXPECT_EQ(read, (std::vector<std::string>{"A", "Btext"}));
    }
    API_MDCLParameter tooLong{};
    // This name is 35 bytes, over the 31-byte limit, so it is refused with APIERR_BADPARS.
    tooLong.name = "a-name-longer-than-thirty-one-bytes";
    EXPECT_EQ(ACAPI_Goodies(APIAny_AddMDCLParameterID, list, &tooLong), APIERR_BADPARS);
    ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list);
    // The first free nulled the handle, so freeing it again is refused.
    EXPECT_EQ(ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list), APIERR_BADPARS) << "a freed list is gone";
}

TEST_F(AddOnHostTest, MainThreadCallsFromAnotherThreadAreRecordedByName)
{
    std::thread other([] {
        ACAPI_KeepInMemory(true);
        GSHandle list = ListWith("fine from any thread");
        ACAPI_Goodies(APIAny_FreeMDCLParameterListID, &list);
        DBPrintf("so is the debug log");
    });
    other.join();
    // Only ACAPI_KeepInMemory is recorded: building and freeing parameter lists and DBPrintf are
    // accepted from any thread. The record is cleared so that TearDown passes.
    EXPECT_EQ(hostsim::WrongThreadCalls(), std::vector<std::string>{"ACAPI_KeepInMemory"});
    hostsim::ClearWrongThreadCalls();
}

}  // namespace
