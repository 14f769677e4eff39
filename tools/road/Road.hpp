// The whole road of a texture, as a user of the add-on walks it, in the stand-in host: the add-on
// module loaded as the host loads it, a local texture service and a relay on loopback TLS (real
// host names through the connection settings, a certificate made for the run), scripted pages
// and the "Open" program playing the user's browser. `make run` and the road test both walk it
// through RunRoad, so the two cannot drift apart.
//
// The steps: first start (settings written); the consent item and its page accepting; the
// generator item, the browser opening the generator, which makes two textures and sends their
// package addresses through the relay; their imports and result windows; the surfaces the host
// made; a timer tick making the building materials; the verify item and its update check (the
// first texture "Valid", the second "Removed" and reported); the import item and its page
// importing a third texture; the timer's scan of that one too; the settings item and its page
// changing the language (menus and the open palette retitled); a save; unloading.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace tbroad {

// What the road's service knows and serves.
inline constexpr const char* kApiHost = "api.generator.example.com";
inline constexpr const char* kPackageHost = "packages.example.com";
inline constexpr const char* kGeneratorHost = "generator.example.com";
inline constexpr const char* kRelayHost = "relay.example.com";
inline constexpr const char* kGeneratorPath = "/nl-be/generator";
inline constexpr const char* kRelayIdText = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
inline constexpr const char* kProjectId = "7D9A4C21-0B3E-4F55-8E6A-1C2B3D4E5F60";
// The two textures the generator makes, and the one the import page imports.
inline constexpr const char* kValidTexture = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
inline constexpr const char* kRemovedTexture = "8E2B0F13-4A6C-4D7E-8F90-1A2B3C4D5E6F";
inline constexpr const char* kImportedTexture = "1F3E5D7C-9B8A-4765-8432-10FEDCBA9876";
inline constexpr const char* kValidUntil = "2031-05-01T00:00:00Z";
inline constexpr const char* kNewLanguage = "de-DE";

// The file by which a run knows a work folder as one that a run made.
inline constexpr const char* kWorkMarker = ".tb-run";

struct RoadOptions {
    std::filesystem::path work;       // the run's folder, made ready by ClaimWorkFolder
    std::filesystem::path module;     // the add-on module
    std::filesystem::path resources;  // its resource file
    std::filesystem::path opener;     // the "Open" program, put first on PATH for the run
    std::ostream* out = nullptr;      // where each step is told, as a user sees it; null: nowhere
    // Where the final state is written, after unloading: one fact a line, its fields separated
    // by tabs (see Road.cpp, WriteState). Empty: not written.
    std::filesystem::path stateFile;
};

// Makes `work` ready for a run and marks it as the run's: a folder that does not exist yet is
// made, an empty one is taken, and one that an earlier run made (it holds kWorkMarker) loses
// what that run put there, nothing else. Anything else is refused: an empty result means ready,
// otherwise it is the one line that says why not. Never deletes what no run made.
std::string ClaimWorkFolder(const std::filesystem::path& work);

// The folders of a run below its work folder.
std::filesystem::path SettingsFile(const std::filesystem::path& work);
std::filesystem::path EmbeddedLibrary(const std::filesystem::path& work);

// Walks the road; true when every step went as the user expects. A failed step is told and ends
// the walk; the add-on is unloaded and the state written either way.
bool RunRoad(const RoadOptions& options);

}  // namespace tbroad
