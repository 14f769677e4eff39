// What the stand-in host keeps of the loaded add-on: shared by the host calls (host/src) and the
// control surface and loader (hostsim/AddOn.hpp). One mutex guards it all; it is never held
// while add-on code runs.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/AddOn.hpp"

namespace hostsim::detail {

struct MenuEntry {
    RegisteredMenu menu;
    APIMenuCommandProc* handler = nullptr;
};

struct Parameter {
    std::string name;
    Int32 type = 0;
    Int32 intValue = 0;
    bool boolValue = false;
    double floatValue = 0;
    void* pointer = nullptr;
    std::string text;  // MDCLPar_string
};

struct QueuedCommand {
    unsigned long long id = 0;
    GSType cmdID = 0;
    Int32 version = 0;
    GSHandle params = nullptr;
    bool silent = false;
    APICommandCallBackProc* callback = nullptr;
};

struct AddOnState {
    std::mutex mutex;
    std::optional<API_ModulID> moduleId;  // while an add-on is loaded
    std::vector<MenuEntry> menus;
    std::optional<UInt32> eventMask;
    APIProjectEventHandlerProc* eventHandler = nullptr;
    APISelectionChangeHandlerProc* selectionHandler = nullptr;
    std::vector<CommandKey> services;
    std::vector<std::pair<CommandKey, APIModulCommandProc*>> commandHandlers;
    std::deque<QueuedCommand> queued;
    unsigned long long nextCommand = 1;
    std::vector<RanCommand> ran;
    std::map<GSHandle, std::vector<Parameter>> lists;
    Int32 firstIndex = 1;
    std::vector<std::string> debugLog;
    std::vector<bool> keepInMemory;
};

AddOnState& AddOn();

// Frees a parameter list the host knows; false for any other handle. Caller holds the mutex.
bool FreeList(AddOnState& s, GSHandle handle);

// ICLP, ACLP, NCLP, GCLP and FCLP of ACAPI_Goodies.
GSErrCode ParameterListCall(GSType code, void* par1, void* par2);

// Forgets the add-on's registrations and drops its queued commands, freeing their lists.
void ForgetAddOn();

}  // namespace hostsim::detail
