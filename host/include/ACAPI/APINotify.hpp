// Notifications to an add-on: project events and changes of the selection. The host calls the
// handlers on its main thread; installing them belongs to the main thread too.
#pragma once

#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APITypes.hpp"

// Project events, one bit each, so that a mask can name several.
enum API_NotifyEventID : UInt32 {
    APINotify_New = 0x1,          // a new project was created
    APINotify_NewAndReset = 0x2,  // a new project was created after a reset
    APINotify_Open = 0x4,         // a project was opened
    APINotify_Save = 0x10,        // the project was saved
};

using APIProjectEventHandlerProc = GSErrCode(API_NotifyEventID notifID, Int32 param);

// Installs the handler for the events in `eventTypes` (a mask of API_NotifyEventID bits); a later
// call replaces handler and mask. The host calls it only for events in the mask.
GSErrCode ACAPI_Notify_CatchProjectEvent(UInt32 eventTypes, APIProjectEventHandlerProc* handlerProc);

// What is selected: its kind first (0: nothing), then the element's GUID. Callers start from an
// all-zero record.
using API_NeigID = Int32;
constexpr API_NeigID APINeig_None = 0;

struct API_Neig {
    API_NeigID neigID;
    API_Guid guid;
    Int32 inIndex;
};

// The host calls it with the record of the selected element, or with kind 0 when the selection
// becomes empty. It may call it again for a selection that has not changed.
using APISelectionChangeHandlerProc = GSErrCode(const API_Neig* selElemNeig);

GSErrCode ACAPI_Notify_CatchSelectionChange(APISelectionChangeHandlerProc* handlerProc);
