// Internal state of the simulated project's libraries, shared by the host calls (host/src) and
// the control surface (hostsim/Library.hpp, Attributes.hpp, Reports.hpp). Not visible to tests.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simstate/AttributeTable.hpp"
#include "hostsim/Attributes.hpp"
#include "hostsim/Classification.hpp"
#include "hostsim/Library.hpp"
#include "hostsim/Reports.hpp"

namespace hostsim::detail {

struct PartEntry {
    std::int32_t index = 0;
    std::filesystem::path file;    // canonical
    std::filesystem::path folder;  // canonical
    PartFile head;                 // everything but the sections
    bool readOnly = false;
};

struct OpenPart {
    PartFile part;
    std::filesystem::path folder;  // canonical
    bool replace = false;          // the overwrite mode was on at creation
    bool sectionOpen = false;
};

struct SimState {
    std::recursive_mutex mutex;
    std::vector<LoadedLibrary> libraries;  // the embedded library, when there is one, last
    std::vector<PartEntry> parts;          // by index
    // Part indices by main GUID in index order, for ACAPI_LibPart_Search in projects of many
    // parts. Whatever changes `parts` calls ForgetPartIndex; the next search rebuilds it.
    std::map<GS::Guid, std::vector<std::int32_t>> partsByMainGuid;
    bool partsIndexed = false;
    bool searchGivesLastMatch = false;
    bool overwrite = false;
    std::optional<OpenPart> open;
    int dropped = 0;
    AttributeTable<FillAttribute> fills;
    AttributeTable<SurfaceAttribute> surfaces;
    AttributeTable<BuildingMaterialAttribute> buildingMaterials;
    AttributeTable<CompositeAttribute> composites;
    bool reuseAttributeHoles = true;
    bool failedCreateWritesIndex = false;
    // Classification, properties and what attributes carry of them, by (type, index).
    std::vector<ClassificationSystemData> systems;
    std::vector<PropertyGroupData> groups;
    std::vector<PropertyDefinitionData> definitions;
    struct Carried {
        std::vector<std::pair<GS::Guid, GS::Guid>> classifications;
        std::vector<PropertyValueData> properties;
    };
    std::map<std::pair<int, int>, Carried> carried;
    bool creationFillsIds = true;
    std::vector<UndoStep> undoSteps;
    int undoDepth = 0;
    std::vector<Report> reports;
    ScriptErrorHandler scriptErrorHandler;
};

SimState& State();

// The embedded library's folder (canonical), when the project has one.
std::optional<std::filesystem::path> EmbeddedFolder(const SimState& s);

// `path` resolved through the links of its existing part; it names `folder` itself or lies
// below it. `folder` must be canonical.
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// The file a new part of that document name gets in `folder`.
std::filesystem::path PartFileFor(const std::filesystem::path& folder, const std::string& name);

// Writes the part file through a temporary file in the same folder, so a reader never sees
// half a part. Returns false when the file could not be written.
bool WritePartFileAtomically(const std::filesystem::path& file, const PartFile& part);

// Runs a saved part's master script: creates or replaces its fills and surfaces. A script that
// cannot be read goes to the script error handler and changes nothing.
void RunMasterScript(SimState& s, const PartFile& part);

// Drops the index by main GUID after `parts` changed.
inline void ForgetPartIndex(SimState& s)
{
    s.partsByMainGuid.clear();
    s.partsIndexed = false;
}

// The user-data slot of the attribute of that type and index; null when there is no such
// attribute (an unknown type, an index out of range or a hole).
std::optional<AttributeUserData>* UserDataSlot(SimState& s, int type, int index);

// Notes a change of the project in the undoable step that is running, if any.
void RecordChange(SimState& s, const std::string& change);

// Drops everything of classification and properties (part of ResetProject).
void ResetClassification(SimState& s);

}  // namespace hostsim::detail
