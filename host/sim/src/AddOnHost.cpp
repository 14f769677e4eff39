/*
 * Loads one add-on from a shared library and its resource file, records its module id in the
 * shared add-on state, and drives its entry points in the order a host does: Open, then Start
 * (CheckEnvironment, RegisterInterface, Initialize), then Unload (FreeData and teardown). The
 * other functions give tests a view of what the add-on registered and let them act as the user or
 * project would: choose a menu item, raise a project event, change the selection. Every function
 * that reaches into the add-on copies the handler under the mutex, releases it, and only then
 * calls the add-on.
 */
#include <dlfcn.h>

#include "simstate/AddOnState.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"

namespace hostsim {

namespace detail {

AddOnState& AddOn()
{
    // One state for the whole process, built on first use.
    static AddOnState s;
    return s;
}

// Only handles kept in `lists` are freed; any other handle is left untouched and false is
// returned. The map entry is erased before the handle is killed.
bool FreeList(AddOnState& s, GSHandle handle)
{
    auto it = s.lists.find(handle);
    if (it == s.lists.end()) return false;
    s.lists.erase(it);
    BMKillHandle(&handle);
    return true;
}

// Unlike ResetAddOnHost, this also drops the module id. The run record, debug log, keep-in-memory
// requests and first index stay, so a test can still read them after unloading.
void ForgetAddOn()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.moduleId.reset();
    s.menus.clear();
    s.eventMask.reset();
    s.eventHandler = nullptr;
    s.selectionHandler = nullptr;
    s.services.clear();
    s.commandHandlers.clear();
    // A queued command would call into a module that is gone; its list is freed here instead of
    // by the add-on's callback.
    for (auto& command : s.queued) FreeList(s, command.params);
    s.queued.clear();
}

}  // namespace detail

using detail::AddOn;

std::vector<RegisteredMenu> Menus()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    std::vector<RegisteredMenu> menus;
    for (const auto& entry : s.menus) menus.push_back(entry.menu);
    return menus;
}

std::optional<RegisteredMenu> FindMenu(short menuResID)
{
    // Works on a copy from Menus(), so the lock is held only while copying; the first match wins.
    for (auto& menu : Menus()) {
        if (menu.menuResID == menuResID) return menu;
    }
    return std::nullopt;
}

GSErrCode ChooseMenuItem(short menuResID, Int32 itemIndex)
{
    CheckMainThread("hostsim::ChooseMenuItem");
    APIMenuCommandProc* handler = nullptr;
    {
        auto& s = AddOn();
        std::lock_guard<std::mutex> guard(s.mutex);
        // There is no break, so if two entries share a menuResID, the handler registered last is
        // the one called.
        for (const auto& entry : s.menus) {
            if (entry.menu.menuResID == menuResID) handler = entry.handler;
        }
    }
    if (handler == nullptr) return APIERR_BADID;
    API_MenuParams params{};
    params.menuItemRef.menuResID = menuResID;
    params.menuItemRef.itemIndex = itemIndex;
    // Called after the guard is gone, so the handler may make host calls that take this same
    // non-recursive mutex.
    return handler(&params);
}

std::optional<GSErrCode> RaiseProjectEvent(API_NotifyEventID event, Int32 param)
{
    CheckMainThread("hostsim::RaiseProjectEvent");
    APIProjectEventHandlerProc* handler = nullptr;
    {
        auto& s = AddOn();
        std::lock_guard<std::mutex> guard(s.mutex);
        // The handler is chosen only when one is installed and its mask shares a bit with the
        // event. For example, mask 0x3 and event 0x4 give nullopt: the event is not delivered.
        if (s.eventHandler != nullptr && s.eventMask && (*s.eventMask & event) != 0) handler = s.eventHandler;
    }
    if (handler == nullptr) return std::nullopt;
    return handler(event, param);
}

std::optional<UInt32> ProjectEventMask()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // A mask set without a handler reads as no mask.
    return s.eventHandler != nullptr ? s.eventMask : std::nullopt;
}

std::optional<GSErrCode> ChangeSelection(const API_Neig& neig)
{
    CheckMainThread("hostsim::ChangeSelection");
    APISelectionChangeHandlerProc* handler = nullptr;
    {
        auto& s = AddOn();
        std::lock_guard<std::mutex> guard(s.mutex);
        handler = s.selectionHandler;
    }
    if (handler == nullptr) return std::nullopt;
    return handler(&neig);
}

bool HasSelectionHandler()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.selectionHandler != nullptr;
}

std::vector<CommandKey> SupportedServices()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.services;
}

std::vector<CommandKey> InstalledCommandHandlers()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    std::vector<CommandKey> keys;
    for (const auto& entry : s.commandHandlers) keys.push_back(entry.first);
    return keys;
}

std::optional<API_ModulID> LoadedModuleId()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.moduleId;
}

std::size_t QueuedCommands()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.queued.size();
}

std::vector<RanCommand> RanCommands()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.ran;
}

std::size_t LiveParameterLists()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.lists.size();
}

void SetFirstParameterIndex(Int32 first)
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.firstIndex = first;
}

std::vector<std::string> DebugLog()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.debugLog;
}

std::vector<bool> KeepInMemoryRequests()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.keepInMemory;
}

void ResetAddOnHost()
{
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.menus.clear();
    s.eventMask.reset();
    s.eventHandler = nullptr;
    s.selectionHandler = nullptr;
    s.services.clear();
    s.commandHandlers.clear();
    // The module id is kept here, so a loaded add-on stays loaded. Queued commands' lists are
    // freed with the queue.
    for (auto& command : s.queued) detail::FreeList(s, command.params);
    s.queued.clear();
    s.ran.clear();
    s.firstIndex = 1;
    s.debugLog.clear();
    s.keepInMemory.clear();
}

// ---- loading ----

std::unique_ptr<AddOnModule> AddOnModule::Open(const std::filesystem::path& module, const std::filesystem::path& resources,
                                               std::string* error, LoadOptions options)
{
    // Reports the reason through `error` when given and yields the null result that every failed
    // Open returns.
    auto fail = [error](const std::string& what) {
        if (error != nullptr) *error = what;
        return std::unique_ptr<AddOnModule>();
    };
    // Only one add-on at a time: a set module id is what marks one as loaded.
    if (LoadedModuleId()) return fail("an add-on is loaded already");

    std::string resourceError;
    const GSResModule res = LoadResourceFile(resources, &resourceError);
    if (res == InvalidResModule) return fail(resourceError);
    const auto moduleId = GetModuleId(res);
    if (!moduleId) {
        // Each failure after the resources are loaded unloads them again before returning.
        UnloadResourceModule(res);
        return fail(resources.filename().string() + ": no [mdid] block: the add-on has no module id");
    }

    // RTLD_NOW resolves every symbol at open, so an unresolved one fails here instead of at the
    // first call. RTLD_LOCAL keeps the module's symbols out of later lookups.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        UnloadResourceModule(res);
        const char* message = dlerror();
        return fail(message != nullptr ? message : "cannot open " + module.string());
    }
    std::unique_ptr<AddOnModule> loaded(new AddOnModule());
    loaded->handle = handle;
    loaded->options = options;
    loaded->resources = res;

    // Every entry point is looked up before any is called: a module lacking one is never entered.
    const char* names[] = {"CheckEnvironment", "RegisterInterface", "Initialize", "FreeData"};
    void* symbols[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Clears any earlier message, so the one read after a null result belongs to this lookup.
        dlerror();
        symbols[i] = dlsym(handle, names[i]);
        if (symbols[i] == nullptr) {
            // The loader's message lives only until its next call, dlclose included.
            const char* message = dlerror();
            const std::string what = std::string("entry point ") + names[i] + " is missing" + (message != nullptr ? std::string(": ") + message : "");
            // Marks the module as already unloaded, so the destructor's Unload returns at once
            // instead of calling FreeData, ForgetAddOn and dlclose a second time.
            loaded->unloaded = true;
            dlclose(handle);
            UnloadResourceModule(res);
            return fail(what);
        }
    }
    loaded->checkEnvironment = reinterpret_cast<API_AddonType (*)(API_EnvirParams*)>(symbols[0]);
    loaded->registerInterface = reinterpret_cast<GSErrCode (*)()>(symbols[1]);
    loaded->initialize = reinterpret_cast<GSErrCode (*)()>(symbols[2]);
    loaded->freeData = reinterpret_cast<GSErrCode (*)()>(symbols[3]);

    // Host resource lookups now go to the add-on's module; Unload puts the saved one back.
    loaded->previousResources = GetOwnResModule();
    SetOwnResModule(res);
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Recorded last and only on success, so a failed Open never blocks the next one.
    s.moduleId = API_ModulID{moduleId->first, moduleId->second};
    return loaded;
}

API_AddonType AddOnModule::CallCheckEnvironment(API_EnvirParams* envir)
{
    CheckMainThread("hostsim::AddOnModule::CheckEnvironment");
    return checkEnvironment(envir);
}

GSErrCode AddOnModule::CallRegisterInterface()
{
    CheckMainThread("hostsim::AddOnModule::RegisterInterface");
    return registerInterface();
}

GSErrCode AddOnModule::CallInitialize()
{
    CheckMainThread("hostsim::AddOnModule::Initialize");
    initializeCalled = true;
    initializeResult = initialize();
    return initializeResult;
}

bool AddOnModule::Start(std::string* error)
{
    API_EnvirParams envir;
    const API_AddonType type = CallCheckEnvironment(&envir);
    // Stops at the first failing step. If RegisterInterface fails, Initialize is never called, and
    // Unload will then skip FreeData.
    if (type != APIAddon_Normal) {
        if (error != nullptr) *error = "CheckEnvironment gave add-on type " + std::to_string(type);
        return false;
    }
    if (GSErrCode e = CallRegisterInterface()) {
        if (error != nullptr) *error = "RegisterInterface failed: " + std::to_string(e);
        return false;
    }
    if (GSErrCode e = CallInitialize()) {
        if (error != nullptr) *error = "Initialize failed: " + std::to_string(e);
        return false;
    }
    return true;
}

GSErrCode AddOnModule::Unload()
{
    // Safe to call more than once: the destructor calls it again after an explicit Unload.
    if (unloaded) return NoError;
    unloaded = true;
    GSErrCode result = NoError;
    // FreeData runs only after Initialize ran and succeeded, or when the option asks for it after
    // a failure. With Initialize returning an error and the option off, FreeData is skipped, but
    // the teardown below still runs and NoError is returned.
    if (initializeCalled && (initializeResult == NoError || options.freeDataAfterFailedInitialize)) {
        CheckMainThread("hostsim::AddOnModule::FreeData");
        freeDataCalled = true;
        result = freeData();
    }
    // Registrations are dropped before the library is closed, so no handler pointer into unmapped
    // code stays reachable, and queued commands' lists are freed here.
    detail::ForgetAddOn();
    // The previous resource module is restored before this one is unloaded, so the current module
    // never refers to an unloaded one.
    SetOwnResModule(previousResources);
    UnloadResourceModule(resources);
    dlclose(handle);
    handle = nullptr;
    return result;
}

AddOnModule::~AddOnModule()
{
    // An AddOnModule that is dropped without an explicit Unload still runs the whole teardown.
    Unload();
}

}  // namespace hostsim
