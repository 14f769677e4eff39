// The add-on entry protocol: the four functions the host looks up in a loaded add-on, the record
// CheckEnvironment fills, and the add-on's request to stay loaded between calls.
//
// Contract of the stand-in (the order is the host's; what it does on failure is our choice and
// hostsim can switch the one point that varies, see hostsim/AddOn.hpp):
// - the host looks up all four names before it calls any; a module that lacks one is not loaded;
// - it calls CheckEnvironment, then RegisterInterface only when the add-on type is
//   APIAddon_Normal, then Initialize only when RegisterInterface returned NoError;
// - handlers run only after Initialize has been called; FreeData is the last call into the add-on.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/UniString.hpp"

enum API_AddonType : Int32 {
    APIAddon_DontRegister = 0,  // the host unloads the add-on at once
    APIAddon_Normal = 2,        // registers its interface and is initialised
};

struct API_AddOnInfo {
    GS::UniString name;
    GS::UniString description;
};

struct API_EnvirParams {
    API_AddOnInfo addOnInfo;
};

// Main thread. With true the host keeps the add-on loaded between calls; the stand-in records
// every request.
GSErrCode ACAPI_KeepInMemory(bool keepIt);

#define TB_ADDON_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points an add-on defines; the host finds them by these unmangled names.
TB_ADDON_EXPORT API_AddonType CheckEnvironment(API_EnvirParams* envir);
TB_ADDON_EXPORT GSErrCode RegisterInterface();
TB_ADDON_EXPORT GSErrCode Initialize();
TB_ADDON_EXPORT GSErrCode FreeData();
