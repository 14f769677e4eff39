/*
 * Holds the project's classification systems, property groups and definitions, the classifications
 * and properties carried by attributes, and the recorded undo steps, all inside the shared
 * SimState. Each public function here locks the state's recursive mutex, then either appends a
 * record under a freshly generated GUID or returns a copy of a list. Attribute-carried data is
 * looked up by the same (type, index) pair that DeleteAttribute erases. RecordChange and
 * ResetClassification take the state as an argument and lock nothing themselves.
 */
#include "hostsim/Classification.hpp"

#include <stdexcept>

#include "simstate/LibrarySim.hpp"

namespace hostsim {

namespace detail {

// Appends to the newest step only while undoDepth is above zero and a step exists; any other
// change is discarded without an error.
void RecordChange(SimState& s, const std::string& change)
{
    if (s.undoDepth > 0 && !s.undoSteps.empty()) s.undoSteps.back().changes.push_back(change);
}

// Returns this part of the state to its start: every list is emptied, the undo depth goes back to
// zero and creationFillsIds goes back to true.
void ResetClassification(SimState& s)
{
    s.systems.clear();
    s.groups.clear();
    s.definitions.clear();
    s.carried.clear();
    s.creationFillsIds = true;
    s.undoSteps.clear();
    s.undoDepth = 0;
}

}  // namespace detail

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

GS::Guid AddClassificationSystem(const std::string& name, const std::string& editionVersion)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    ClassificationSystemData system;
    // Names need not be unique; each call adds another system under a new GUID.
    system.guid = GS::Guid::Generate();
    system.name = name;
    system.editionVersion = editionVersion;
    s.systems.push_back(system);
    return system.guid;
}

GS::Guid AddClassificationItem(const GS::Guid& systemGuid, const std::string& name, const std::string& id)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Linear search; the item goes into the first system whose GUID matches.
    for (auto& system : s.systems) {
        if (system.guid != systemGuid) continue;
        ClassificationItemData item;
        item.guid = GS::Guid::Generate();
        item.id = id;
        item.name = name;
        system.items.push_back(item);
        return item.guid;
    }
    // Reached only when no system matched, so nothing has been added.
    throw std::invalid_argument("no classification system with that id");
}

std::vector<ClassificationSystemData> ClassificationSystems()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.systems;
}

GS::Guid AddPropertyGroup(const std::string& name)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    PropertyGroupData group;
    group.guid = GS::Guid::Generate();
    // Every group made here gets the same fixed group type.
    group.groupType = 2;
    group.name = name;
    s.groups.push_back(group);
    return group.guid;
}

GS::Guid AddPropertyDefinition(const GS::Guid& group, const std::string& name, const std::string& description)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    PropertyDefinitionData d;
    d.guid = GS::Guid::Generate();
    // The group GUID is stored as given, without checking that such a group exists.
    d.group = group;
    d.name = name;
    d.description = description;
    // Collection type and value type are the same fixed pair for every definition made here.
    d.collectionType = 1;
    d.valueType = 3;
    s.definitions.push_back(d);
    return d.guid;
}

std::vector<PropertyGroupData> PropertyGroups()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.groups;
}

std::vector<PropertyDefinitionData> PropertyDefinitions()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.definitions;
}

std::vector<std::pair<GS::Guid, GS::Guid>> ClassificationsOf(int type, int index)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    auto it = s.carried.find({type, index});
    // An attribute without a carried entry yields an empty list, not an error.
    return it == s.carried.end() ? std::vector<std::pair<GS::Guid, GS::Guid>>{} : it->second.classifications;
}

std::vector<PropertyValueData> PropertiesOf(int type, int index)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    auto it = s.carried.find({type, index});
    return it == s.carried.end() ? std::vector<PropertyValueData>{} : it->second.properties;
}

void SetCreationFillsIds(bool fill)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Only stores the flag; ResetClassification turns it back on.
    s.creationFillsIds = fill;
}

std::vector<UndoStep> UndoSteps()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Returns a copy, so later changes recorded into the steps do not reach the caller's vector.
    return s.undoSteps;
}

}  // namespace hostsim
