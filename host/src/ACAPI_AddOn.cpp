// The host calls of an add-on's frame: menus, notifications, commands and their parameter lists,
// keep-in-memory requests and the debug log, over the state in simstate/AddOnState.hpp.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "simstate/AddOnState.hpp"
#include "simstate/Format.hpp"
#include "ACAPI/APIAddOn.hpp"
#include "ACAPI/APICommands.hpp"
#include "ACAPI/APIMenus.hpp"
#include "ACAPI/APINotify.hpp"
#include "GSRoot/Debug.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"
#include "hostsim/Resources.hpp"

using hostsim::detail::AddOn;
using hostsim::detail::AddOnState;

namespace {

// Splits a four-character code into its bytes, most significant first. For example, 0x41424344
// gives "ABCD", which is used in check and fault names.
std::string CodeText(GSType code)
{
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code)};
}

// Linear search by menu resource id. Every caller holds s.mutex while calling it.
hostsim::detail::MenuEntry* FindMenu(AddOnState& s, short menuResID)
{
    for (auto& entry : s.menus) {
        if (entry.menu.menuResID == menuResID) return &entry;
    }
    return nullptr;
}

// Takes the command out of the queue and picks its handler under the lock. It then calls the
// handler and the callback outside the lock, so they can call back into these functions without
// relocking the non-recursive mutex.
void RunQueuedCommand(unsigned long long id)
{
    hostsim::CheckMainThread("event loop: add-on command");
    auto& s = AddOn();
    hostsim::detail::QueuedCommand command;
    APIModulCommandProc* handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        auto it = s.queued.begin();
        while (it != s.queued.end() && it->id != id) ++it;
        if (it == s.queued.end()) return;  // dropped when its add-on was unloaded
        command = *it;
        s.queued.erase(it);
        for (const auto& [key, proc] : s.commandHandlers) {
            if (key == hostsim::CommandKey{command.cmdID, command.version}) handler = proc;
        }
    }
    // A command with no installed handler yields APIERR_MODULCMDNOTSUPPORTED and is still recorded
    // in `ran`, marked as unhandled.
    const GSErrCode result = handler != nullptr ? handler(command.params, nullptr, command.silent) : APIERR_MODULCMDNOTSUPPORTED;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        s.ran.push_back(hostsim::RanCommand{command.cmdID, command.version, result, handler != nullptr});
    }
    // The callback gets a pointer to the params handle in the local copy of the command.
    if (command.callback != nullptr) command.callback(&command.params, nullptr, result);
}

}  // namespace

GSErrCode ACAPI_KeepInMemory(bool keepIt)
{
    hostsim::CheckMainThread("ACAPI_KeepInMemory");
    if (GSErrCode e = hostsim::Fault("ACAPI_KeepInMemory")) return e;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Each call is appended, so repeated requests are all kept, in order.
    s.keepInMemory.push_back(keepIt);
    return NoError;
}

void DBPrintf(const char* format, ...)
{
    // A null format is ignored and nothing is logged.
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // The text is formatted before the lock is taken, keeping the critical section short.
    std::string text = hostsim::detail::FormatV(format, args);
    va_end(args);
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.debugLog.push_back(std::move(text));
}

GSErrCode ACAPI_Register_Menu(short menuStrResID, short promptStrResID, APIMenuCodeID, Int32)
{
    hostsim::CheckMainThread("ACAPI_Register_Menu");
    if (GSErrCode e = hostsim::Fault("ACAPI_Register_Menu")) return e;
    const GSResModule own = hostsim::GetOwnResModule();
    auto strings = hostsim::GetMenuStrings(own, menuStrResID);
    // The menu strings must exist in the add-on's own resource module; otherwise the call fails
    // with APIERR_BADID.
    if (!strings) return APIERR_BADID;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Registering the same menu id twice fails with APIERR_NAMEALREADYUSED.
    if (FindMenu(s, menuStrResID) != nullptr) return APIERR_NAMEALREADYUSED;
    hostsim::detail::MenuEntry entry;
    entry.menu.menuResID = menuStrResID;
    entry.menu.promptResID = promptStrResID;
    entry.menu.itemTexts = strings->items;
    // Each item starts with flags 0.
    entry.menu.itemFlags.assign(strings->items.size(), 0);
    s.menus.push_back(entry);
    return NoError;
}

GSErrCode ACAPI_Install_MenuHandler(short menuStrResID, APIMenuCommandProc* handlerProc)
{
    hostsim::CheckMainThread("ACAPI_Install_MenuHandler");
    if (GSErrCode e = hostsim::Fault("ACAPI_Install_MenuHandler")) return e;
    if (handlerProc == nullptr) return APIERR_BADPARS;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto* entry = FindMenu(s, menuStrResID);
    // A handler needs a menu registered first; installing again replaces the earlier handler.
    if (entry == nullptr) return APIERR_BADID;
    entry->handler = handlerProc;
    entry->menu.hasHandler = true;
    return NoError;
}

GSErrCode ACAPI_Interface(API_InterfaceID code, void* par1, void* par2, void* par3)
{
    // Check and fault names include the code, so a fault can target a single interface call.
    hostsim::CheckMainThread(("ACAPI_Interface/" + CodeText(code)).c_str());
    if (GSErrCode e = hostsim::Fault(("ACAPI_Interface/" + CodeText(code)).c_str())) return e;
    if (code != APIIo_SetMenuItemTextID && code != APIIo_GetMenuItemFlagsID && code != APIIo_SetMenuItemFlagsID)
        return APIERR_NOTSUPPORTED;
    const auto* ref = static_cast<const API_MenuItemRef*>(par1);
    if (ref == nullptr) return APIERR_BADPARS;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto* entry = FindMenu(s, ref->menuResID);
    if (entry == nullptr) return APIERR_BADID;
    // itemIndex is 1-based: index 1 maps to itemTexts[0], and 0 or any index past the item count
    // gives APIERR_BADINDEX.
    if (ref->itemIndex < 1 || static_cast<std::size_t>(ref->itemIndex) > entry->menu.itemTexts.size()) return APIERR_BADINDEX;
    const std::size_t at = static_cast<std::size_t>(ref->itemIndex - 1);
    switch (code) {
        case APIIo_SetMenuItemTextID: {
            const auto* bytes = static_cast<const char*>(par2);
            const auto* text = static_cast<const GS::UniString*>(par3);
            if (bytes == nullptr && text == nullptr) return APIERR_BADPARS;
            // When both are given, the byte string wins over the UniString.
            entry->menu.itemTexts[at] = bytes != nullptr ? GS::UniString(bytes) : *text;
            return NoError;
        }
        case APIIo_GetMenuItemFlagsID:
            if (par2 == nullptr) return APIERR_BADPARS;
            *static_cast<Int32*>(par2) = entry->menu.itemFlags[at];
            return NoError;
        // Only APIIo_SetMenuItemFlagsID can reach this branch, since every other code has already
        // returned.
        default:
            if (par2 == nullptr) return APIERR_BADPARS;
            entry->menu.itemFlags[at] = *static_cast<const Int32*>(par2);
            return NoError;
    }
}

GSErrCode ACAPI_Notify_CatchProjectEvent(UInt32 eventTypes, APIProjectEventHandlerProc* handlerProc)
{
    hostsim::CheckMainThread("ACAPI_Notify_CatchProjectEvent");
    if (GSErrCode e = hostsim::Fault("ACAPI_Notify_CatchProjectEvent")) return e;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Another call replaces the mask and the handler instead of adding to them.
    s.eventMask = eventTypes;
    s.eventHandler = handlerProc;
    return NoError;
}

GSErrCode ACAPI_Notify_CatchSelectionChange(APISelectionChangeHandlerProc* handlerProc)
{
    hostsim::CheckMainThread("ACAPI_Notify_CatchSelectionChange");
    if (GSErrCode e = hostsim::Fault("ACAPI_Notify_CatchSelectionChange")) return e;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.selectionHandler = handlerProc;
    return NoError;
}

GSErrCode ACAPI_Register_SupportedService(GSType cmdID, Int32 cmdVersion)
{
    hostsim::CheckMainThread("ACAPI_Register_SupportedService");
    if (GSErrCode e = hostsim::Fault(("ACAPI_Register_SupportedService/" + CodeText(cmdID)).c_str())) return e;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Duplicates are not filtered out; each call appends.
    s.services.push_back(hostsim::CommandKey{cmdID, cmdVersion});
    return NoError;
}

GSErrCode ACAPI_Install_ModulCommandHandler(GSType cmdID, Int32 cmdVersion, APIModulCommandProc* handlerProc)
{
    hostsim::CheckMainThread("ACAPI_Install_ModulCommandHandler");
    if (GSErrCode e = hostsim::Fault(("ACAPI_Install_ModulCommandHandler/" + CodeText(cmdID)).c_str())) return e;
    if (handlerProc == nullptr) return APIERR_BADPARS;
    auto& s = AddOn();
    std::lock_guard<std::mutex> guard(s.mutex);
    const hostsim::CommandKey key{cmdID, cmdVersion};
    bool supported = false;
    for (const auto& service : s.services) supported = supported || service == key;
    // A handler can be installed only for a service registered first. For a key that already has a
    // handler, the handler is replaced in place.
    if (!supported) return APIERR_BADID;
    for (auto& [installed, proc] : s.commandHandlers) {
        if (installed == key) {
            proc = handlerProc;
            return NoError;
        }
    }
    s.commandHandlers.emplace_back(key, handlerProc);
    return NoError;
}

GSErrCode ACAPI_Command_CallFromEventLoop(const API_ModulID* mdid, GSType cmdID, Int32 cmdVersion, GSHandle paramsHandle,
                                          bool silentMode, APICommandCallBackProc* callbackProc)
{
    // This function has no main-thread check: the shared state is touched only under s.mutex, and
    // the command itself runs in a task posted to the main loop.
    if (GSErrCode e = hostsim::Fault(("ACAPI_Command_CallFromEventLoop/" + CodeText(cmdID)).c_str())) return e;
    if (mdid == nullptr) return APIERR_BADPARS;
    auto& s = AddOn();
    unsigned long long id = 0;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Only this add-on's own module id is accepted; a command addressed to any other module is
        // refused.
        if (!s.moduleId || s.moduleId->developerID != mdid->developerID || s.moduleId->localID != mdid->localID)
            return APIERR_MODULNOTINSTALLED;
        bool supported = false;
        for (const auto& service : s.services) supported = supported || service == hostsim::CommandKey{cmdID, cmdVersion};
        if (!supported) return APIERR_MODULCMDNOTSUPPORTED;
        // Ids keep rising, and RunQueuedCommand finds its command by id, so a command removed from
        // the queue turns the posted task into a no-op.
        id = s.nextCommand++;
        s.queued.push_back(hostsim::detail::QueuedCommand{id, cmdID, cmdVersion, paramsHandle, silentMode, callbackProc});
    }
    hostsim::PostToMainLoop([id] { RunQueuedCommand(id); });
    return NoError;
}

namespace hostsim::detail {

// The handle from BMAllocateHandle serves only as the key of a list in s.lists. AddMDCL and
// GetMDCL find the list by casting par1 itself, while FreeMDCL reads the handle through par1.
GSErrCode ParameterListCall(GSType code, void* par1, void* par2)
{
    auto& s = AddOn();
    switch (code) {
        case APIAny_InitMDCLParameterListID: {
            auto* out = static_cast<GSHandle*>(par1);
            if (out == nullptr) return APIERR_BADPARS;
            GSHandle handle = BMAllocateHandle(1, 0, 0);
            if (handle == nullptr) return APIERR_MEMFULL;
            std::lock_guard<std::mutex> guard(s.mutex);
            // operator[] creates an empty list for the new handle.
            s.lists[handle];
            *out = handle;
            return NoError;
        }
        case APIAny_AddMDCLParameterID: {
            const auto* par = static_cast<const API_MDCLParameter*>(par2);
            // The name is required and must be at most 31 characters long.
            if (par == nullptr || par->name == nullptr || std::strlen(par->name) > 31) return APIERR_BADPARS;
            std::lock_guard<std::mutex> guard(s.mutex);
            auto list = s.lists.find(static_cast<GSHandle>(par1));
            if (list == s.lists.end()) return APIERR_BADPARS;
            Parameter p;
            p.name = par->name;
            p.type = par->type;
            p.intValue = par->int_par;
            p.boolValue = par->bool_par;
            p.floatValue = par->float_par;
            p.pointer = par->ptr_par;
            // The string is copied only for string parameters with a non-null pointer.
            if (par->type == MDCLPar_string && par->string_par != nullptr) p.text = par->string_par;
            list->second.push_back(std::move(p));
            return NoError;
        }
        case APIAny_GetMDCLParameterNumID: {
            // Only the reading codes check for the main thread.
            CheckMainThread("ACAPI_Goodies/NCLP");
            auto* count = static_cast<Int32*>(par2);
            if (count == nullptr) return APIERR_BADPARS;
            std::lock_guard<std::mutex> guard(s.mutex);
            auto list = s.lists.find(static_cast<GSHandle>(par1));
            if (list == s.lists.end()) return APIERR_BADPARS;
            *count = static_cast<Int32>(list->second.size());
            return NoError;
        }
        case APIAny_GetMDCLParameterID: {
            CheckMainThread("ACAPI_Goodies/GCLP");
            auto* par = static_cast<API_MDCLParameter*>(par2);
            if (par == nullptr) return APIERR_BADPARS;
            std::lock_guard<std::mutex> guard(s.mutex);
            auto list = s.lists.find(static_cast<GSHandle>(par1));
            if (list == s.lists.end()) return APIERR_BADPARS;
            // Indices are offset by firstIndex: if it is 1, index 1 maps to the first stored
            // parameter.
            const long at = static_cast<long>(par->index) - s.firstIndex;
            if (at < 0 || at >= static_cast<long>(list->second.size())) return APIERR_BADINDEX;
            const Parameter& p = list->second[static_cast<std::size_t>(at)];
            // name and string_par point into the stored parameter, not into copies.
            par->name = p.name.c_str();
            par->type = p.type;
            par->int_par = p.intValue;
            par->bool_par = p.boolValue;
            par->float_par = p.floatValue;
            par->ptr_par = p.pointer;
            par->string_par = p.type == MDCLPar_string ? p.text.c_str() : nullptr;
            return NoError;
        }
        case APIAny_FreeMDCLParameterListID: {
            auto* handle = static_cast<GSHandle*>(par1);
            if (handle == nullptr) return APIERR_BADPARS;
            std::lock_guard<std::mutex> guard(s.mutex);
            // An unknown handle gives APIERR_BADPARS. On success the caller's handle is set to
            // null.
            if (!FreeList(s, *handle)) return APIERR_BADPARS;
            *handle = nullptr;
            return NoError;
        }
        default: return APIERR_NOTSUPPORTED;
    }
}

}  // namespace hostsim::detail
