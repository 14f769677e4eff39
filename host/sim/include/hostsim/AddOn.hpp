// The stand-in host's side of an add-on: loading its module the way a host loads a plug-in, and
// the control surface over what the add-on registered (menus, notification handlers, command
// handlers, posted commands, parameter lists, the debug log, keep-in-memory requests). Tests and
// tools drive the add-on through these, on the main thread (hostsim/MainLoop.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ACAPI/APIAddOn.hpp"
#include "ACAPI/APICommands.hpp"
#include "ACAPI/APIMenus.hpp"
#include "ACAPI/APINotify.hpp"
#include "RS/RS.hpp"

namespace hostsim {

// What the host does where hosts differ.
struct LoadOptions {
    // Whether FreeData is called when Initialize was called but failed. Off: FreeData follows
    // only an Initialize that returned NoError.
    bool freeDataAfterFailedInitialize = false;
};

// One loaded add-on module. Only one is loaded at a time.
class AddOnModule {
public:
    // Loads the resource file as the add-on's own resource module (its [mdid] block is the
    // add-on's module id), opens the module and looks up all four entry points before calling
    // any. Null, with `error` naming the missing entry point or passing on the loader's message,
    // when any step fails.
    static std::unique_ptr<AddOnModule> Open(const std::filesystem::path& module, const std::filesystem::path& resources,
                                             std::string* error, LoadOptions options = {});

    // The entry points one by one, for tests of each step. Main thread.
    API_AddonType CallCheckEnvironment(API_EnvirParams* envir);
    GSErrCode CallRegisterInterface();
    GSErrCode CallInitialize();

    // CheckEnvironment, RegisterInterface and Initialize in order, as the host starts an add-on;
    // stops at the first that fails and names it in `error`.
    bool Start(std::string* error);

    // FreeData when the rules above call for it (its result, or NoError when it was not
    // called), then forgets everything the add-on registered, drops its queued commands (freeing
    // their lists), unloads its resources and closes the module. No call into the add-on follows.
    // The destructor does this when it has not been done.
    GSErrCode Unload();
    ~AddOnModule();

    AddOnModule(const AddOnModule&) = delete;
    AddOnModule& operator=(const AddOnModule&) = delete;

    bool InitializeCalled() const { return initializeCalled; }
    bool FreeDataCalled() const { return freeDataCalled; }

private:
    AddOnModule() = default;

    void* handle = nullptr;
    LoadOptions options;
    GSResModule resources = 0;
    GSResModule previousResources = 0;
    API_AddonType (*checkEnvironment)(API_EnvirParams*) = nullptr;
    GSErrCode (*registerInterface)() = nullptr;
    GSErrCode (*initialize)() = nullptr;
    GSErrCode (*freeData)() = nullptr;
    bool initializeCalled = false;
    GSErrCode initializeResult = NoError;
    bool freeDataCalled = false;
    bool unloaded = false;
};

// Menus the add-on registered, in registration order.
struct RegisteredMenu {
    short menuResID = 0;
    short promptResID = 0;
    std::vector<GS::UniString> itemTexts;  // item 1 first
    std::vector<Int32> itemFlags;
    bool hasHandler = false;
};
std::vector<RegisteredMenu> Menus();
std::optional<RegisteredMenu> FindMenu(short menuResID);

// Chooses an item as the user does: runs the menu's handler on the calling (main) thread and
// returns its result; APIERR_BADID when the menu has no handler.
GSErrCode ChooseMenuItem(short menuResID, Int32 itemIndex);

// Raises a project event: the handler runs when the event is in its mask. Returns the handler's
// result, or nothing when no handler was called.
std::optional<GSErrCode> RaiseProjectEvent(API_NotifyEventID event, Int32 param = 0);
std::optional<UInt32> ProjectEventMask();

// The selection changes to `neig` (kind 0: nothing selected); the handler, when one is
// installed, runs on the calling thread.
std::optional<GSErrCode> ChangeSelection(const API_Neig& neig);
bool HasSelectionHandler();

// Commands the add-on declared and those it has handlers for, as (code, version) pairs.
struct CommandKey {
    GSType cmdID = 0;
    Int32 version = 0;
    bool operator==(const CommandKey& o) const { return cmdID == o.cmdID && version == o.version; }
};
std::vector<CommandKey> SupportedServices();
std::vector<CommandKey> InstalledCommandHandlers();

// The loaded add-on's module id; none while no add-on is loaded.
std::optional<API_ModulID> LoadedModuleId();

// Posted commands not yet run, and the commands that have run, oldest first.
std::size_t QueuedCommands();
struct RanCommand {
    GSType cmdID = 0;
    Int32 version = 0;
    GSErrCode result = NoError;
    bool hadHandler = false;
};
std::vector<RanCommand> RanCommands();

// Parameter lists made with ICLP and not yet freed.
std::size_t LiveParameterLists();
// The index GCLP gives the first parameter of a list (1 unless set).
void SetFirstParameterIndex(Int32 first);

// DBPrintf lines, oldest first.
std::vector<std::string> DebugLog();
// Every ACAPI_KeepInMemory call, in order.
std::vector<bool> KeepInMemoryRequests();

// Forgets everything of this header except the loaded module's own registration state: menus,
// handlers, queued and ran commands, debug log, keep-in-memory requests, the first index (back
// to 1). Parameter lists stay, so that a leak still shows. For test isolation.
void ResetAddOnHost();

}  // namespace hostsim
