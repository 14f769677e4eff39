// The stand-in host's project libraries and library parts. The embedded library is a real
// folder that the test chooses; saved library parts are files in it (format below) so a test
// can read every section back. Host calls of this area pass fault points named after them
// ("ACAPI_LibPart_Create", "ACAPI_Environment/GLIB", ...; see FaultPoints below).
//
// Part file format (extension ".lpart", named after the document name, UTF-8):
//   "TBLIBPART 1\n"
//   then records, each  <key> " " <byte count> "\n" <bytes> "\n"
//   keys in this order: "type", "placeable", "template", "name", "unid", "parent", "owner"
//   (numbers in decimal text), then one record per section in part order with the key
//   "section:" <four-character type> ":" <sub-identifier>, then "end 0\n\n".
// Byte counts make every section binary-safe (NULs included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

struct LoadedLibrary {
    std::filesystem::path folder;
    std::string name;
    bool embedded = false;
};

// Drops the project: libraries, library parts, the open part and overwrite mode, attributes
// and reports. Fault settings are not touched (see FaultScope).
void ResetProject();

// Makes `folder` (an existing folder) the embedded library; an empty path leaves the project
// without one. The embedded library comes after every other loaded library in the list.
void SetEmbeddedLibrary(const std::filesystem::path& folder);
// Adds a read-only library (an existing folder) to the loaded libraries.
void AddLoadedLibrary(const std::filesystem::path& folder, const std::string& name = {});
std::vector<LoadedLibrary> Libraries();

// Both calls above index the part files already in the folder (path order) without running
// their master scripts, as a project that is opened again finds its libraries.

struct PartSection {
    std::uint32_t type = 0;   // four-character code, first character highest
    std::int16_t subIdent = 0;
    std::string bytes;
    std::string TypeText() const;
};

struct PartFile {
    std::int32_t typeID = 0;
    bool isPlaceable = false;
    bool isTemplate = false;
    std::string name;        // document name, UTF-8
    std::string ownUnID;
    std::string parentUnID;
    std::int32_t ownerID = 0;
    std::vector<PartSection> sections;

    // The first section of that type ("CTXT") and sub-identifier, or null.
    const PartSection* Find(const std::string& type, std::int16_t subIdent = 0) const;
};

std::string SerializePartFile(const PartFile& part);
// Reads the format above; throws std::runtime_error for anything else.
PartFile ParsePartFile(const std::string& bytes);
PartFile ReadPartFile(const std::filesystem::path& file);

struct IndexedPart {
    std::int32_t index = 0;  // as ACAPI_LibPart_Get numbers it
    std::filesystem::path file;
    std::string name;
    std::string ownUnID;
};

// The library parts of the loaded libraries, by index.
std::vector<IndexedPart> LibraryParts();

// Which part ACAPI_LibPart_Search gives when several match: the lowest index (false, the
// default; reset by ResetProject) or the highest.
void SetPartSearchGivesLastMatch(bool last);

// The state of part creation.
bool IsPartOpen();
bool OverwriteMode();
// How many unsaved parts were dropped because another part was created.
int DroppedParts();

// Called when a saved part's master script cannot be read, with the part's name and the
// reader's message. The default prints the message and aborts, so the test (or tool) that
// wrote the script fails; tests install their own (see ScriptErrorsFailTest.hpp). The part is
// saved anyway, and the script makes no attributes. A null handler restores the default.
using ScriptErrorHandler = std::function<void(const std::string& message)>;
void SetScriptErrorHandler(ScriptErrorHandler handler);

}  // namespace hostsim
