// Environment requests to the host: the project's libraries and changes to the embedded
// library (folders, copied files, the overwrite mode of new library parts).
#pragma once

#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"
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

struct API_LibraryInfo {
    IO::Location location;
    GS::UniString name;
    bool readOnly = false;
};

// Runs one environment request; unknown codes give APIERR_NOTSUPPORTED.
GSErrCode ACAPI_Environment(API_EnvironmentID code, void* par1 = nullptr, void* par2 = nullptr, void* par3 = nullptr);
