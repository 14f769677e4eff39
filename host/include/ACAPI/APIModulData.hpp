// The add-on's own project data: named records that the host keeps with the open project and
// saves and opens with it. Another project never sees them.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"
#include "GSRoot/MemoryHandle.hpp"

// No record of that name is stored with the project.
constexpr GSErrCode APIERR_NOMODULEDATA = -2130300031;

// One record: a version and a platform sign of the add-on's choosing, and a data block.
struct API_ModulData {
    Int32 dataVersion;
    UInt16 platformSign;
    GSHandle dataHdl;  // may be null: a record without data
};

// Stores a copy of the record and of its block under `name`, replacing a record of that name.
// The caller keeps its block.
GSErrCode ACAPI_ModulData_Store(const API_ModulData* info, const GS::UniString& name = GS::UniString());

// Fills the record stored under `name`. `dataHdl` becomes a new block holding exactly the
// stored bytes (the caller frees it with BMKillHandle), or null when the record has no data.
// APIERR_NOMODULEDATA when there is no such record; the record is not touched then.
GSErrCode ACAPI_ModulData_Get(API_ModulData* info, const GS::UniString& name = GS::UniString());
