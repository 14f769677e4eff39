// Environment requests to the host: the project's libraries and changes to the embedded
// library (folders, copied files, the overwrite mode of new library parts), and the open
// project's file, stories and notes.
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"
#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/InputOutput.hpp"

using API_EnvironmentID = GSType;

// par1 GS::Array<API_LibraryInfo>*: the project's libraries in load order;
// par2 Int32*: the index of the embedded library in that array, -1 when there is none.
constexpr API_EnvironmentID APIEnv_GetLibrariesID = FourCC("GLIB");
// par1 const IO::Location*: a folder inside the embedded library, created when it is missing.
// A folder that already exists is success; its parent must exist.
constexpr API_EnvironmentID APIEnv_CreateFolderInLibraryID = FourCC("CFOL");
// par1 const IO::Location*: an existing folder inside the embedded library; par2 const
// GS::Array<IO::Location>*: the files to copy into it under their own names; par3 const bool*:
// overwrite files of the same name. Nothing is copied when a source is not a file, or when a
// target exists and overwriting is off.
constexpr API_EnvironmentID APIEnv_CopyFilesIntoLibraryID = FourCC("CFIL");
// par1 const bool*: switches the overwrite mode of ACAPI_LibPart_Create on or off.
constexpr API_EnvironmentID APIEnv_OverwriteLibPartID = FourCC("OWLP");

// par1 API_ProjectInfo*: where the open project lives.
constexpr API_EnvironmentID APIEnv_ProjectID = FourCC("PROJ");
// par1 API_StoryInfo*: the project's stories.
constexpr API_EnvironmentID APIEnv_GetStorySettingsID = FourCC("GSTO");
// par1 API_ProjectNoteInfo*: the project notes.
constexpr API_EnvironmentID APIEnv_GetProjectNotesID = FourCC("GPRN");

// The open project's file. Each location is new and owned by the caller, who deletes it; null
// when the project has no such location (a never saved project has neither; a shared project
// has the shared one and may have a local file too).
struct API_ProjectInfo {
    bool untitled;                // never saved
    bool teamwork;                // a shared project
    IO::Location* location;       // the project file
    IO::Location* location_team;  // the shared project
};

// One story. Its number is `index`; element headers name their story by it.
struct API_StoryType {
    Int16 index;
    Int32 floorId;
    double level;
    GS::UniChar uName[256];  // NUL-terminated
};

// The stories from `firstStory` to `lastStory` (numbers; either may be negative), in `data`,
// a block of (lastStory - firstStory + 1) records in ascending number, which the caller frees
// with BMKillHandle. A project always has at least one story.
struct API_StoryInfo {
    Int16 firstStory;
    Int16 lastStory;
    Int16 actStory;
    API_StoryType** data;
};

// The project notes: 8-bit texts in the host's default code page, each NUL-terminated and cut
// to fit its field.
struct API_ProjectNoteInfo {
    char client[256];
    char projectName[256];
    char company[256];
    char street[256];
    char city[256];
    char country[256];
    char code[256];
    char architect[256];
    char notes[1024];
};

struct API_LibraryInfo {
    IO::Location location;
    GS::UniString name;
    bool readOnly = false;
};

// Runs one environment request; unknown codes give APIERR_NOTSUPPORTED.
GSErrCode ACAPI_Environment(API_EnvironmentID code, void* par1 = nullptr, void* par2 = nullptr, void* par3 = nullptr);
