// The stand-in host's open project beyond its libraries and attributes: where it is saved, its
// stories and notes, its walls and zones with the quantities the host gives for them, and the
// add-on's project data. Tests build projects here; SaveProject / OpenProject keep all of this
// (not the libraries or attributes) in a project file, so a test can save, close and reopen.
// ResetProject (hostsim/Library.hpp) drops it all and leaves one story numbered 0.
//
// Host calls of this area pass fault points named after them: "ACAPI_ModulData_Store",
// "ACAPI_ModulData_Get", "ACAPI_Environment/PROJ", "/GSTO", "/GPRN",
// "ACAPI_Element_GetElemList", "ACAPI_Element_GetHeader", "ACAPI_Element_Get",
// "ACAPI_Element_GetQuantities".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GSRoot/Guid.hpp"

namespace hostsim {

struct Story {
    std::int16_t index = 0;
    std::string name;
    double level = 0;
};
// Replaces the stories (any order; the host lists them by number). At least one is needed.
void SetStories(std::vector<Story> stories);
std::vector<Story> Stories();

// Texts in UTF-8, the stand-in's default code page.
struct ProjectNotes {
    std::string client, projectName, company, street, city, country, code, architect, notes;
};
void SetProjectNotes(const ProjectNotes& notes);
ProjectNotes GetProjectNotes();

// The shared project's location, which a project file has besides its own.
void SetSharedProject(const std::optional<std::filesystem::path>& location);
// The project file: set by SaveProject and OpenProject, empty for a new project.
std::optional<std::filesystem::path> ProjectFile();

struct Wall {
    std::int16_t story = 0;
    int structure = 0;         // API_ModelElemStructureType
    int buildingMaterial = 0;  // attribute indices
    int composite = 0;
    double surface1 = 0, surface2 = 0, surface3 = 0, volume = 0, length = 0;  // its quantities
};
struct Zone {
    std::int16_t story = 0;
    std::string name;
    double area = 0, perimeter = 0, volume = 0;  // its quantities
};
// Adds an element and returns its new GUID.
GS::Guid AddWall(const Wall& wall);
GS::Guid AddZone(const Zone& zone);
// Removes every wall and zone.
void ClearElements();
// How many elements of each kind the project holds.
std::size_t WallCount();
std::size_t ZoneCount();

// On (the default), ACAPI_Element_GetQuantities writes only the fields its mask selects; off,
// it writes every quantity of the element's kind, as a host may.
void SetQuantitiesFollowMask(bool follow);

// The add-on's project data under a name, as ACAPI_ModulData_Store left it.
struct ModuleDataRecord {
    std::int32_t version = 0;
    std::uint16_t platformSign = 0;
    std::optional<std::string> data;  // no value: stored without a data block
};
std::optional<ModuleDataRecord> ModuleData(const std::string& name = {});
// Plants a record (a test's way to give the project odd data); no value removes it.
void SetModuleData(const std::string& name, const std::optional<ModuleDataRecord>& record);

// Writes the project into `file` (replaced) and makes it the project's file. False when the
// file cannot be written.
bool SaveProject(const std::filesystem::path& file);
// Closes the project: as ResetProject.
void CloseProject();
// Closes the project and opens the one saved in `file`. False (and an empty project) when the
// file cannot be read.
bool OpenProject(const std::filesystem::path& file);

}  // namespace hostsim
