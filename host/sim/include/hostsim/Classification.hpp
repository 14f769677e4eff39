// The stand-in host's classification systems, property groups and definitions, what attributes
// carry of them, and the record of undoable steps. Tests build a project's systems, items and
// groups here and read back what the add-on made. ResetProject drops all of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "GSRoot/Guid.hpp"

namespace hostsim {

struct ClassificationItemData {
    GS::Guid guid;
    std::string id;
    std::string name;
    std::string description;
    GS::Guid parent;  // null for a root item
};

struct ClassificationSystemData {
    GS::Guid guid;
    std::string name;
    std::string description;
    std::string source;
    std::string editionVersion;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::vector<ClassificationItemData> items;  // in creation order
};

GS::Guid AddClassificationSystem(const std::string& name, const std::string& editionVersion);
// A root item of the system.
GS::Guid AddClassificationItem(const GS::Guid& system, const std::string& name, const std::string& id = {});
std::vector<ClassificationSystemData> ClassificationSystems();

struct PropertyGroupData {
    GS::Guid guid;
    int groupType = 0;
    std::string name;
    std::string description;
};

struct PropertyDefinitionData {
    GS::Guid guid;
    GS::Guid group;
    std::string name;
    std::string description;
    int collectionType = 0;
    int valueType = 0;
    bool canValueBeEditable = false;
    int defaultVariantType = 0;
    std::string defaultText;
    std::vector<GS::Guid> availability;
};

GS::Guid AddPropertyGroup(const std::string& name);
GS::Guid AddPropertyDefinition(const GS::Guid& group, const std::string& name, const std::string& description);
std::vector<PropertyGroupData> PropertyGroups();
std::vector<PropertyDefinitionData> PropertyDefinitions();  // of every group, in creation order

struct PropertyValueData {
    GS::Guid definition;
    int variantStatus = 0;
    int variantType = 0;
    std::string text;
    bool isDefault = false;
};

// What an attribute carries: (system, item) pairs and property values, in the order set.
std::vector<std::pair<GS::Guid, GS::Guid>> ClassificationsOf(int type, int index);
std::vector<PropertyValueData> PropertiesOf(int type, int index);

// Whether creations write the new id into the caller's record (default true; see
// ACAPI/APIClassification.hpp). Reset by ResetProject.
void SetCreationFillsIds(bool fill);

// One undoable command: its name, its result and one line per change made inside it.
struct UndoStep {
    std::string name;
    int result = 0;
    std::vector<std::string> changes;
};
std::vector<UndoStep> UndoSteps();

}  // namespace hostsim
