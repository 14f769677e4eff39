/*
 * Implements classification systems and items, property groups and definitions, the attachment of
 * classifications and property values to attributes, and undoable commands, all over a shared
 * simulated state. Each call first returns any error from Enter, then locks the state's mutex.
 * Items are kept as a flat list per system, with parent GUIDs marking the hierarchy.
 * Classifications and property values of an attribute live in s.carried, keyed by type and index,
 * and an attribute is treated as existing when UserDataSlot finds it. Most creation calls log a
 * change and write the new GUID back only when s.creationFillsIds is set.
 */
#include "ACAPI/APIClassification.hpp"

#include "simstate/HostCall.hpp"

using hostcall::Enter;
using hostcall::Guard;
using hostcall::S;
using hostcall::SimState;

namespace {

std::string U8(const GS::UniString& text) { return text.ToUtf8(); }
GS::UniString Uni(const std::string& text) { return GS::UniString::FromUtf8(text); }

// Linear search in creation order; the first system with the GUID wins.
hostsim::ClassificationSystemData* SystemById(SimState& s, const API_Guid& guid)
{
    for (auto& system : s.systems)
        if (system.guid == guid) return &system;
    return nullptr;
}

hostsim::ClassificationItemData* ItemById(SimState& s, const API_Guid& guid, hostsim::ClassificationSystemData** owner = nullptr)
{
    // A null GUID never matches, even though items hold null parents.
    if (guid.IsNull()) return nullptr;
    // Every system is searched, so item GUIDs are treated as unique across systems; owner, when
    // requested, receives the system that holds the match.
    for (auto& system : s.systems)
        for (auto& item : system.items)
            if (item.guid == guid) {
                if (owner != nullptr) *owner = &system;
                return &item;
            }
    return nullptr;
}

const hostsim::PropertyGroupData* GroupById(const SimState& s, const API_Guid& guid)
{
    for (const auto& group : s.groups)
        if (group.guid == guid) return &group;
    return nullptr;
}

void PutSystem(const hostsim::ClassificationSystemData& d, API_ClassificationSystem& r)
{
    r.guid = d.guid;
    r.name = Uni(d.name);
    r.description = Uni(d.description);
    r.source = Uni(d.source);
    r.editionVersion = Uni(d.editionVersion);
    // The edition date is copied field by field, from year down to second.
    r.editionDate = API_ClassificationDate{d.year, d.month, d.day, d.hour, d.minute, d.second};
}

void PutItem(const hostsim::ClassificationItemData& d, API_ClassificationItem& r)
{
    r.guid = d.guid;
    r.id = Uni(d.id);
    r.name = Uni(d.name);
    r.description = Uni(d.description);
}

void PutDefinition(const hostsim::PropertyDefinitionData& d, API_PropertyDefinition& r)
{
    // The record is reset first, so fields not copied are defaults and availability starts empty
    // before the pushes.
    r = API_PropertyDefinition{};
    r.guid = d.guid;
    r.groupGuid = d.group;
    r.name = Uni(d.name);
    r.description = Uni(d.description);
    r.collectionType = d.collectionType;
    r.valueType = d.valueType;
    r.canValueBeEditable = d.canValueBeEditable;
    // Of the default value, only the variant type and the string value are kept.
    r.defaultValue.basicValue.singleVariant.variant.type = d.defaultVariantType;
    r.defaultValue.basicValue.singleVariant.variant.uniStringValue = Uni(d.defaultText);
    for (const auto& g : d.availability) r.availability.Push(g);
}

bool AttributeExists(SimState& s, const API_Attr_Head& head)
{
    // This is the same test the user-data calls use to return APIERR_BADINDEX.
    return hostsim::detail::UserDataSlot(s, head.typeID, head.index) != nullptr;
}

std::string AttributeText(const API_Attr_Head& head)
{
    return "attribute " + std::to_string(head.typeID) + "/" + std::to_string(head.index);
}

}  // namespace

GSErrCode ACAPI_Classification_GetClassificationSystem(API_ClassificationSystem& system)
{
    if (GSErrCode e = Enter("ACAPI_Classification_GetClassificationSystem")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    for (const auto& d : s.systems) {
        // A null GUID switches the lookup to name plus edition version; otherwise only the GUID
        // counts. The first match in creation order is copied back over the caller's record.
        const bool match = system.guid.IsNull() ? (d.name == U8(system.name) && d.editionVersion == U8(system.editionVersion)) : d.guid == system.guid;
        if (!match) continue;
        PutSystem(d, system);
        return NoError;
    }
    return APIERR_BADID;
}

GSErrCode ACAPI_Classification_GetClassificationSystemRootItems(const API_Guid& systemGuid, GS::Array<API_ClassificationItem>& items)
{
    if (GSErrCode e = Enter("ACAPI_Classification_GetClassificationSystemRootItems")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    const auto* system = SystemById(s, systemGuid);
    if (system == nullptr) return APIERR_BADID;
    // The array is cleared only after the system is found, so on APIERR_BADID the caller's array
    // is unchanged. Items without a parent are roots, returned in stored order.
    items.Clear();
    for (const auto& d : system->items) {
        if (!d.parent.IsNull()) continue;
        API_ClassificationItem r;
        PutItem(d, r);
        items.Push(r);
    }
    return NoError;
}

GSErrCode ACAPI_Classification_CreateClassificationSystem(API_ClassificationSystem& system)
{
    if (GSErrCode e = Enter("ACAPI_Classification_CreateClassificationSystem")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (system.name.IsEmpty()) return APIERR_BADNAME;
    for (const auto& d : s.systems)
        if (d.name == U8(system.name) && d.editionVersion == U8(system.editionVersion)) return APIERR_NAMEALREADYUSED;
    hostsim::ClassificationSystemData d;
    // The caller's GUID is kept unless it is null or already taken by a system, in which case a
    // new one is generated.
    d.guid = system.guid.IsNull() || SystemById(s, system.guid) != nullptr ? API_Guid::Generate() : system.guid;
    d.name = U8(system.name);
    d.description = U8(system.description);
    d.source = U8(system.source);
    d.editionVersion = U8(system.editionVersion);
    const auto& date = system.editionDate;
    // Comma operators: six assignments copying the date.
    d.year = date.year, d.month = date.month, d.day = date.day, d.hour = date.hour, d.minute = date.minute, d.second = date.second;
    s.systems.push_back(d);
    hostsim::detail::RecordChange(s, "create classification system \"" + d.name + "\" \"" + d.editionVersion + "\"");
    // Without the flag, the caller's record keeps its old GUID, which can be null or differ from
    // the stored one.
    if (s.creationFillsIds) system.guid = d.guid;
    return NoError;
}

GSErrCode ACAPI_Classification_GetClassificationItem(API_ClassificationItem& item)
{
    if (GSErrCode e = Enter("ACAPI_Classification_GetClassificationItem")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    const auto* d = ItemById(s, item.guid);
    if (d == nullptr) return APIERR_BADID;
    PutItem(*d, item);
    return NoError;
}

GSErrCode ACAPI_Classification_CreateClassificationItem(API_ClassificationItem& item, const API_Guid& systemGuid,
                                                        const API_Guid& parentGuid, const API_Guid& nextItemGuid)
{
    if (GSErrCode e = Enter("ACAPI_Classification_CreateClassificationItem")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    auto* system = SystemById(s, systemGuid);
    if (system == nullptr) return APIERR_BADID;
    // The parent may belong to any system, since ItemById searches them all.
    if (!parentGuid.IsNull() && ItemById(s, parentGuid) == nullptr) return APIERR_BADID;
    // A GUID already used by any item is reported as a name clash.
    if (!item.guid.IsNull() && ItemById(s, item.guid) != nullptr) return APIERR_NAMEALREADYUSED;
    hostsim::ClassificationItemData d;
    d.guid = item.guid.IsNull() ? API_Guid::Generate() : item.guid;
    d.id = U8(item.id);
    d.name = U8(item.name);
    d.description = U8(item.description);
    d.parent = parentGuid;
    // The new item goes before nextItemGuid, or last when that GUID is null or not found; the loop
    // does not stop, so the last match wins. Example: items A, B, C with next B give A, new, B, C.
    auto at = system->items.end();
    for (auto it = system->items.begin(); it != system->items.end(); ++it)
        if (!nextItemGuid.IsNull() && it->guid == nextItemGuid) at = it;
    system->items.insert(at, d);
    hostsim::detail::RecordChange(s, "create classification item \"" + d.name + "\" in \"" + system->name + "\"");
    if (s.creationFillsIds) item.guid = d.guid;
    return NoError;
}

GSErrCode ACAPI_Attribute_GetClassificationItems(const API_Attr_Head& head, GS::Array<GS::Pair<API_Guid, API_Guid>>& systemItemPairs)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_GetClassificationItems")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (!AttributeExists(s, head)) return APIERR_BADINDEX;
    systemItemPairs.Clear();
    // An attribute with no carried entry yields an empty array rather than an error.
    auto it = s.carried.find({head.typeID, head.index});
    if (it != s.carried.end())
        for (const auto& [system, item] : it->second.classifications) systemItemPairs.Push(GS::Pair<API_Guid, API_Guid>(system, item));
    return NoError;
}

GSErrCode ACAPI_Attribute_AddClassificationItem(const API_Attr_Head& head, const API_Guid& itemGuid)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_AddClassificationItem")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (!AttributeExists(s, head)) return APIERR_BADINDEX;
    hostsim::ClassificationSystemData* system = nullptr;
    const auto* item = ItemById(s, itemGuid, &system);
    if (item == nullptr) return APIERR_BADID;
    // operator[] creates the carried entry on first use.
    auto& pairs = s.carried[{head.typeID, head.index}].classifications;
    bool replaced = false;
    // An attribute holds one item per system: classifying as Y in a system that already gave it X
    // replaces X, while an item from another system is appended.
    for (auto& pair : pairs)
        if (pair.first == system->guid) {
            pair.second = item->guid;
            replaced = true;
        }
    if (!replaced) pairs.emplace_back(system->guid, item->guid);
    hostsim::detail::RecordChange(s, "classify " + AttributeText(head) + " as \"" + item->name + "\"");
    return NoError;
}

GSErrCode ACAPI_Property_GetPropertyGroups(GS::Array<API_PropertyGroup>& groups)
{
    if (GSErrCode e = Enter("ACAPI_Property_GetPropertyGroups")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    // All groups are listed in creation order.
    groups.Clear();
    for (const auto& d : s.groups) {
        API_PropertyGroup r;
        r.guid = d.guid;
        r.groupType = d.groupType;
        r.name = Uni(d.name);
        r.description = Uni(d.description);
        groups.Push(r);
    }
    return NoError;
}

GSErrCode ACAPI_Property_CreatePropertyGroup(API_PropertyGroup& group)
{
    if (GSErrCode e = Enter("ACAPI_Property_CreatePropertyGroup")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (group.name.IsEmpty()) return APIERR_BADNAME;
    // Group names must be unique across all groups, whatever their type.
    for (const auto& d : s.groups)
        if (d.name == U8(group.name)) return APIERR_NAMEALREADYUSED;
    hostsim::PropertyGroupData d;
    // The caller's GUID is ignored; a new one is always generated.
    d.guid = API_Guid::Generate();
    d.groupType = group.groupType;
    d.name = U8(group.name);
    d.description = U8(group.description);
    s.groups.push_back(d);
    hostsim::detail::RecordChange(s, "create property group \"" + d.name + "\"");
    if (s.creationFillsIds) group.guid = d.guid;
    return NoError;
}

GSErrCode ACAPI_Property_GetPropertyDefinitions(const API_Guid& groupGuid, GS::Array<API_PropertyDefinition>& definitions)
{
    if (GSErrCode e = Enter("ACAPI_Property_GetPropertyDefinitions")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (GroupById(s, groupGuid) == nullptr) return APIERR_BADID;
    definitions.Clear();
    for (const auto& d : s.definitions) {
        if (d.group != groupGuid) continue;
        API_PropertyDefinition r;
        PutDefinition(d, r);
        definitions.Push(r);
    }
    return NoError;
}

GSErrCode ACAPI_Property_CreatePropertyDefinition(API_PropertyDefinition& definition)
{
    if (GSErrCode e = Enter("ACAPI_Property_CreatePropertyDefinition")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    const auto* group = GroupById(s, definition.groupGuid);
    if (group == nullptr) return APIERR_BADID;
    // Names are not checked for uniqueness, and the GUID is written back regardless of
    // s.creationFillsIds.
    if (definition.name.IsEmpty()) return APIERR_BADNAME;
    hostsim::PropertyDefinitionData d;
    d.guid = API_Guid::Generate();
    d.group = definition.groupGuid;
    d.name = U8(definition.name);
    d.description = U8(definition.description);
    d.collectionType = definition.collectionType;
    d.valueType = definition.valueType;
    d.canValueBeEditable = definition.canValueBeEditable;
    d.defaultVariantType = definition.defaultValue.basicValue.singleVariant.variant.type;
    d.defaultText = U8(definition.defaultValue.basicValue.singleVariant.variant.uniStringValue);
    for (const auto& g : definition.availability) d.availability.push_back(g);
    s.definitions.push_back(d);
    hostsim::detail::RecordChange(s, "create property \"" + d.name + "\" in \"" + group->name + "\"");
    definition.guid = d.guid;
    return NoError;
}

GSErrCode ACAPI_Attribute_SetProperty(const API_Attr_Head& head, const API_Property& property)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_SetProperty")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (!AttributeExists(s, head)) return APIERR_BADINDEX;
    const hostsim::PropertyDefinitionData* definition = nullptr;
    // The loop does not stop, so if GUIDs repeat, the last definition wins.
    for (const auto& d : s.definitions)
        if (d.guid == property.definition.guid) definition = &d;
    if (definition == nullptr) return APIERR_BADID;
    const API_Variant& v = property.value.singleVariant.variant;
    // The value's variant type must equal the definition's value type, or the call fails with
    // APIERR_BADPARS.
    if (v.type != definition->valueType) return APIERR_BADPARS;
    hostsim::PropertyValueData value;
    value.definition = definition->guid;
    value.variantStatus = property.value.variantStatus;
    value.variantType = v.type;
    // Text is kept only for string values; other types store empty text.
    value.text = v.type == API_PropertyStringValueType ? U8(v.uniStringValue) : std::string();
    value.isDefault = property.isDefault;
    auto& values = s.carried[{head.typeID, head.index}].properties;
    bool replaced = false;
    // Values are keyed by definition, so setting the same property again replaces the earlier
    // value.
    for (auto& old : values)
        if (old.definition == value.definition) {
            old = value;
            replaced = true;
        }
    if (!replaced) values.push_back(value);
    hostsim::detail::RecordChange(s, "set property \"" + definition->name + "\" of " + AttributeText(head) + " to \"" + value.text + "\"");
    return NoError;
}

GSErrCode ACAPI_CallUndoableCommand(const GS::UniString& undoString, const std::function<GSErrCode()>& command)
{
    if (GSErrCode e = Enter("ACAPI_CallUndoableCommand")) return e;
    if (!command) return APIERR_BADPARS;
    auto& s = S();
    {
        Guard guard(s.mutex);
        // Only the outermost call opens an undo step; nested calls add to it and only raise the
        // depth.
        if (s.undoDepth == 0) s.undoSteps.push_back(hostsim::UndoStep{U8(undoString), 0, {}});
        ++s.undoDepth;
    }
    struct Close {
        SimState& s;
        // Runs even if command throws, so the depth always drops back. It is destroyed after the
        // guard below, so the mutex is already free when this takes it.
        ~Close()
        {
            Guard guard(s.mutex);
            --s.undoDepth;
        }
    } close{s};
    const GSErrCode result = command();
    Guard guard(s.mutex);
    // The result is stored only at depth 1, the outermost call. For example, a nested call sees
    // depth 2 and stores nothing, and the outer call then records its own result.
    if (s.undoDepth == 1) s.undoSteps.back().result = result;
    return result;
}
