// Classification systems and their items, property groups, definitions and values, the
// classifications and property values of attributes, and undoable commands.
//
// Contract of the stand-in (what the add-on may rely on):
// - A system is found by name and edition version (exact comparison) when the record's id is
//   null, else by its id. A system's name and edition together are unique.
// - Whether a creation writes the new id into the record (systems, items, groups) is the
//   host's: the stand-in does by default; hostsim::SetCreationFillsIds(false) makes it leave the
//   record's id as it was, while the item is still made under an id of the host's choosing.
// - Group names are unique with exact comparison: "korvelin" and "Korvelin" may both exist.
// - An attribute holds at most one item of each system: adding another item of the same system
//   replaces it. Setting a value of a definition the attribute already has replaces it.
// - Main thread only.
#pragma once

#include <functional>

#include "ACAPI/APIAttributes.hpp"
#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"

// A calendar date with time of day; a new record is 1 January 1970, midnight.
struct API_ClassificationDate {
    Int32 year = 1970;
    Int32 month = 1;
    Int32 day = 1;
    Int32 hour = 0;
    Int32 minute = 0;
    Int32 second = 0;
};

struct API_ClassificationSystem {
    API_Guid guid;
    GS::UniString name;
    GS::UniString description;
    GS::UniString source;
    GS::UniString editionVersion;
    API_ClassificationDate editionDate;
};

struct API_ClassificationItem {
    API_Guid guid;
    GS::UniString id;
    GS::UniString name;
    GS::UniString description;
};

GSErrCode ACAPI_Classification_GetClassificationSystem(API_ClassificationSystem& system);
// The root items of a system, in creation order.
GSErrCode ACAPI_Classification_GetClassificationSystemRootItems(const API_Guid& systemGuid, GS::Array<API_ClassificationItem>& items);
GSErrCode ACAPI_Classification_CreateClassificationSystem(API_ClassificationSystem& system);
// Finds an item by `item.guid` and fills the record; APIERR_BADID when there is none.
GSErrCode ACAPI_Classification_GetClassificationItem(API_ClassificationItem& item);
// Creates an item in the system below `parentGuid` (null: a root item), before `nextItemGuid`
// (null: at the end). A null `item.guid` gets a new id; any other id is used when it is free.
GSErrCode ACAPI_Classification_CreateClassificationItem(API_ClassificationItem& item, const API_Guid& systemGuid,
                                                        const API_Guid& parentGuid, const API_Guid& nextItemGuid);

// The (system id, item id) pairs of an attribute, in the order they were added.
GSErrCode ACAPI_Attribute_GetClassificationItems(const API_Attr_Head& head, GS::Array<GS::Pair<API_Guid, API_Guid>>& systemItemPairs);
GSErrCode ACAPI_Attribute_AddClassificationItem(const API_Attr_Head& head, const API_Guid& itemGuid);

using API_PropertyGroupType = Int32;
constexpr API_PropertyGroupType API_PropertyStaticBuiltInGroupType = 0;
constexpr API_PropertyGroupType API_PropertyDynamicBuiltInGroupType = 1;
constexpr API_PropertyGroupType API_PropertyCustomGroupType = 2;

using API_PropertyCollectionType = Int32;
constexpr API_PropertyCollectionType API_PropertyUndefinedCollectionType = 0;
constexpr API_PropertyCollectionType API_PropertySingleCollectionType = 1;
constexpr API_PropertyCollectionType API_PropertyListCollectionType = 2;

// The type of a definition's values and of a variant.
using API_VariantType = Int32;
constexpr API_VariantType API_PropertyUndefinedValueType = 0;
constexpr API_VariantType API_PropertyIntegerValueType = 1;
constexpr API_VariantType API_PropertyRealValueType = 2;
constexpr API_VariantType API_PropertyStringValueType = 3;
constexpr API_VariantType API_PropertyBooleanValueType = 4;

struct API_Variant {
    API_VariantType type = API_PropertyUndefinedValueType;
    Int32 intValue = 0;
    double doubleValue = 0;
    bool boolValue = false;
    GS::UniString uniStringValue;
};

struct API_SingleVariant {
    API_Variant variant;
};

using API_VariantStatus = Int32;
constexpr API_VariantStatus API_VariantStatusNull = 0;
constexpr API_VariantStatus API_VariantStatusNormal = 1;

struct API_PropertyValue {
    API_VariantStatus variantStatus = API_VariantStatusNormal;
    API_SingleVariant singleVariant;
};

struct API_PropertyDefaultValue {
    API_PropertyValue basicValue;
};

struct API_PropertyGroup {
    API_Guid guid;
    API_PropertyGroupType groupType = API_PropertyCustomGroupType;
    GS::UniString name;
    GS::UniString description;
};

struct API_PropertyDefinition {
    API_Guid guid;
    API_Guid groupGuid;
    GS::UniString name;
    GS::UniString description;
    API_PropertyCollectionType collectionType = API_PropertyUndefinedCollectionType;
    API_VariantType valueType = API_PropertyUndefinedValueType;
    bool canValueBeEditable = true;
    API_PropertyDefaultValue defaultValue;
    GS::Array<API_Guid> availability;  // the classification items whose elements get it
};

struct API_Property {
    API_PropertyDefinition definition;
    API_PropertyValue value;
    bool isDefault = true;
};

GSErrCode ACAPI_Property_GetPropertyGroups(GS::Array<API_PropertyGroup>& groups);
GSErrCode ACAPI_Property_CreatePropertyGroup(API_PropertyGroup& group);
// The definitions of one group, in creation order; APIERR_BADID for an unknown group.
GSErrCode ACAPI_Property_GetPropertyDefinitions(const API_Guid& groupGuid, GS::Array<API_PropertyDefinition>& definitions);
// Creates a definition in `definition.groupGuid` and fills in its new id.
GSErrCode ACAPI_Property_CreatePropertyDefinition(API_PropertyDefinition& definition);
// Sets one value (of the definition `property.definition.guid`) on an attribute.
GSErrCode ACAPI_Attribute_SetProperty(const API_Attr_Head& head, const API_Property& property);

// Runs `command` as one undoable step named `undoString` and returns its result. The stand-in
// records every step with what changed in it (hostsim::UndoSteps). Exceptions of the command
// pass to the caller after the step is recorded.
GSErrCode ACAPI_CallUndoableCommand(const GS::UniString& undoString, const std::function<GSErrCode()>& command);
