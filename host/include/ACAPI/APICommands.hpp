// Add-on commands: an add-on registers the commands it serves, installs their handlers, and any
// add-on (itself included) posts a command with a parameter list to the host's event loop, which
// runs the handler on the main thread and then the poster's completion callback.
//
// Threads: ACAPI_Command_CallFromEventLoop and the parameter-list goodies ICLP, ACLP and FCLP
// may be called from any thread (an add-on's own threads post work to the main thread with
// them). Every other call here belongs to the main thread.
#pragma once

#include "ACAPI/APIGoodies.hpp"
#include "ACAPI/APITypes.hpp"
#include "GSRoot/MemoryHandle.hpp"

// A command handler: the posted list (which the handler does not free), a result block and the
// silent-mode flag of the post. Its result is handed to the completion callback.
using APIModulCommandProc = GSErrCode(GSHandle paramHandle, GSPtr resultData, bool silentMode);

// Called on the main thread once a posted command has run (or could not be run: then with the
// error), with a pointer to the posted list. The poster frees the list here.
using APICommandCallBackProc = void(GSHandle* paramHandle, GSPtr resultData, GSErrCode returnCode);

// Declares that the add-on serves command `cmdID` of `cmdVersion`.
GSErrCode ACAPI_Register_SupportedService(GSType cmdID, Int32 cmdVersion);

// Makes `handlerProc` the handler of a command the add-on registered (APIERR_BADID otherwise).
GSErrCode ACAPI_Install_ModulCommandHandler(GSType cmdID, Int32 cmdVersion, APIModulCommandProc* handlerProc);

// Queues the command for the main thread and returns at once; the handler never runs inside this
// call. Fails without queueing when no loaded add-on has the module id (APIERR_MODULNOTINSTALLED)
// or serves that command and version (APIERR_MODULCMDNOTSUPPORTED). On success the host owns
// nothing: the list stays the poster's, to be freed in `callbackProc` (or by the poster when the
// post fails). A command still queued when its add-on is unloaded is dropped and its list freed
// by the host.
GSErrCode ACAPI_Command_CallFromEventLoop(const API_ModulID* mdid, GSType cmdID, Int32 cmdVersion, GSHandle paramsHandle,
                                          bool silentMode, APICommandCallBackProc* callbackProc);

constexpr GSErrCode APIERR_MODULNOTINSTALLED = -2130300020;
constexpr GSErrCode APIERR_MODULCMDNOTSUPPORTED = -2130300021;

// Parameter lists of add-on commands, managed through ACAPI_Goodies.
// par1 GSHandle*: receives a new empty list.
constexpr API_GoodiesID APIAny_InitMDCLParameterListID = FourCC("ICLP");
// par1 GSHandle: the list; par2 const API_MDCLParameter*: appended (name and string copied).
constexpr API_GoodiesID APIAny_AddMDCLParameterID = FourCC("ACLP");
// par1 GSHandle: the list; par2 Int32*: receives the number of parameters.
constexpr API_GoodiesID APIAny_GetMDCLParameterNumID = FourCC("NCLP");
// par1 GSHandle: the list; par2 API_MDCLParameter*: fills the parameter at `index`. Pointers in
// the filled record stay valid while the list lives.
constexpr API_GoodiesID APIAny_GetMDCLParameterID = FourCC("GCLP");
// par1 GSHandle*: frees the list and clears the handle.
constexpr API_GoodiesID APIAny_FreeMDCLParameterListID = FourCC("FCLP");

// Value types of a parameter.
constexpr Int32 MDCLPar_int = 1;
constexpr Int32 MDCLPar_bool = 2;
constexpr Int32 MDCLPar_float = 3;
constexpr Int32 MDCLPar_pointer = 4;
constexpr Int32 MDCLPar_string = 5;

// One parameter. Callers zero the record before use. `index` numbers the parameters of a list in
// the host's numbering, which no caller may assume: the stand-in gives the first one the index 1,
// or 0 when a test says so (hostsim::SetFirstParameterIndex). GCLP for an index the list does not
// have fails with APIERR_BADINDEX.
struct API_MDCLParameter {
    Int32 index;
    const char* name;  // NUL-terminated, at most 31 bytes
    Int32 type;        // MDCLPar_...
    Int32 int_par;
    bool bool_par;
    double float_par;
    void* ptr_par;
    const char* string_par;
};
