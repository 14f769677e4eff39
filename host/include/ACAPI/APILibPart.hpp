// Library parts of the open project: creating and saving a new part section by section, and
// reading and changing the parts that the loaded libraries hold. Every call here belongs to the
// main thread.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"

// The kind of a library part. The add-on writes only objects.
using API_LibTypeID = Int32;
constexpr API_LibTypeID APILib_ObjectID = 4;

// Room for a unique-id text "{MAIN-GUID}-{REVISION-GUID}" with its terminator.
constexpr USize API_UnIDLength = 128;
// Room for a document name: 255 UTF-16 units and the terminator.
constexpr USize API_DocNameLength = 256;

// One library part. Callers start from an all-zero record. The record has no constructor or
// destructor of its own, so it may be cleared byte by byte.
struct API_LibPart {
    API_LibTypeID typeID;
    Int32 index;                                // 1..ACAPI_LibPart_GetNum once the part is in the index
    bool isPlaceable;                           // may be placed in the plan
    bool isTemplate;                            // serves as a base for other parts, not placed itself
    GS::UniChar docu_UName[API_DocNameLength];  // document name, NUL-terminated
    char ownUnID[API_UnIDLength];               // "{MAIN}-{REVISION}", NUL-terminated
    char parentUnID[API_UnIDLength];            // the parent's unique id, or empty
    Int32 ownerID;                              // the owning add-on's developer id
    IO::Location* location;                     // see ACAPI_LibPart_Create and ACAPI_LibPart_Save
};

// A section head: its four-character type and sub-identifier. Callers start from all zero.
struct API_LibPartSection {
    GSType sectType;
    Int16 subIdent;
    Int16 reserved[3];
};

// Starts a new part from the record: type, flags, document name, unique ids and owner, and
// `location`, the folder of the embedded library that the part goes into. One part is open at
// a time; creating another drops the open one unsaved. A part of the same document name in
// the same folder makes the call fail unless the overwrite mode (ACAPI_Environment "OWLP") is
// on now, in which case ACAPI_LibPart_Save replaces that part. The document name must be a
// valid file name (not empty, no "/", not "." or ".."). The record is not changed.
GSErrCode ACAPI_LibPart_Create(const API_LibPart* libPart);

// Opens a section of the open part; sections are written one after the other.
GSErrCode ACAPI_LibPart_NewSection(const API_LibPartSection* section);
// Appends bytes to the open section.
GSErrCode ACAPI_LibPart_WriteSection(Int32 nByte, const char* data);
// Closes the open section.
GSErrCode ACAPI_LibPart_EndSection();

// Saves the open part into its folder and runs its master script ("1DSC"), which creates or
// replaces the fill and surface attributes that the script defines. On success the part is in
// the index (a replaced part keeps its index) and `libPart->location` is set to a new
// IO::Location of the saved part that the caller owns and deletes; on failure the record is
// left as it was and the part stays open.
GSErrCode ACAPI_LibPart_Save(API_LibPart* libPart);

// The number of library parts in the loaded libraries; they have the indices 1..count.
GSErrCode ACAPI_LibPart_GetNum(Int32* count);

// Fills the record of the part with index `libPart->index`: type, flags, document name, unique
// ids (its own and its parent's) and owner. `location` is left as the caller set it.
GSErrCode ACAPI_LibPart_Get(API_LibPart* libPart);

// Finds a part by `libPart->ownUnID` and fills the record as ACAPI_LibPart_Get does. A unique id
// whose revision GUID is null finds the part by its main GUID alone. Which of several matching
// parts is given (revisions of one part, or copies in two libraries) is not stated by the host,
// nor what `skipDuplicates` changes: the stand-in gives the one with the lowest index, and
// hostsim::SetPartSearchGivesLastMatch(true) the one with the highest. The stand-in never
// creates a part: with `createIfMissing` true a missing part fails with APIERR_NOTSUPPORTED.
GSErrCode ACAPI_LibPart_Search(API_LibPart* libPart, bool createIfMissing, bool skipDuplicates = false);

// The heads of the part's sections, in their order in the part.
GSErrCode ACAPI_LibPart_GetSectionList(Int32 libInd, GS::Array<API_LibPartSection>* sections);

// The bytes of the first section of the part with the head's type and sub-identifier, as a new
// memory block that the caller frees with BMKillHandle (a block of size 0 for an empty section).
GSErrCode ACAPI_LibPart_GetSection(Int32 libInd, const API_LibPartSection* section, GSHandle* data);

// Replaces the bytes of the first section with the head's type and sub-identifier. Fails for a
// section the part does not have and for a part outside the embedded library. Replacing the
// master script runs it again.
GSErrCode ACAPI_LibPart_UpdateSection(Int32 libInd, const API_LibPartSection* section, Int32 nByte, const char* data);
