// The elements of the open project that the add-on reads: walls and zones, their headers, and
// the quantities the host computes for them.
#pragma once

#include <cstring>

#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"

// The kind of an element.
using API_ElemTypeID = Int32;
constexpr API_ElemTypeID API_ZombieElemID = 0;
constexpr API_ElemTypeID API_WallID = 1;
constexpr API_ElemTypeID API_ZoneID = 17;

enum API_ModelElemStructureType : Int32 {
    API_BasicStructure = 0,      // one building material
    API_CompositeStructure = 1,  // a composite's skins
    API_ProfileStructure = 2,
};

constexpr USize API_UniLongNameLen = 256;

struct API_Elem_Head {
    API_ElemTypeID typeID;
    API_Guid guid;
    Int16 floorInd;  // the story number the element belongs to (API_StoryType::index)
    Int32 layer;
};

struct API_WallType {
    API_ModelElemStructureType modelElemStructureType;
    // Attribute indices. A wall keeps both, whichever structure it has now.
    Int32 buildingMaterial;
    Int32 composite;
    double thickness;
    double height;
    double begX, begY, endX, endY;
};

struct API_ZoneType {
    GS::UniChar roomName[API_UniLongNameLen];  // NUL-terminated
    char roomNoStr[32];                        // NUL-terminated
};

// One element: the header and the part of its kind (the other kinds' parts are all zero).
struct API_Element {
    API_Elem_Head header;
    API_WallType wall;
    API_ZoneType zone;
};

// The GUIDs of every element of that kind in the project, on every story. The order is the
// host's own: callers must not rely on it.
GSErrCode ACAPI_Element_GetElemList(API_ElemTypeID type, GS::Array<API_Guid>* guids);

// The header of the element with `header->guid`; APIERR_BADID when there is none.
GSErrCode ACAPI_Element_GetHeader(API_Elem_Head* header);

// The element with `element->header.guid`; APIERR_BADID when there is none.
GSErrCode ACAPI_Element_Get(API_Element* element);

// Settings of the quantity computation (opening and surface thresholds); zero is the default.
struct API_QuantityPar {
    double minOpeningSize;
    double minSurfaceSize;
};

struct API_WallQuantity {
    double surface1;  // the surface on the side of the reference line
    double surface2;  // the surface on the opposite side
    double surface3;  // the surface of the wall's ends and top
    double volume;
    double length;
};

struct API_ZoneAllQuantity {
    double area;
    double perimeter;
    double volume;
};

struct API_ElementQuantity {
    API_WallQuantity wall;
    API_ZoneAllQuantity zone;
};

struct API_Quantities {
    API_ElementQuantity* elements;
};

// Selects quantities: a field whose bytes are all set is asked for.
struct API_QuantitiesMask {
    API_ElementQuantity elements;
};

#define ACAPI_ELEMENT_QUANTITY_MASK_CLEAR(mask) std::memset(&(mask), 0, sizeof(mask))
#define ACAPI_ELEMENT_QUANTITY_MASK_SET(mask, elemPart, field) \
    std::memset(&(mask).elements.elemPart.field, 0xFF, sizeof((mask).elements.elemPart.field))

// Computes the quantities that `mask` selects for the element and writes them into
// `quantities->elements`, in the part of the element's kind. Fields that are not selected are
// not written (the stand-in can be switched to write every field: hostsim::SetQuantitiesFollowMask).
// APIERR_BADID for an unknown element, APIERR_BADPARS for a missing argument.
GSErrCode ACAPI_Element_GetQuantities(API_Guid elemGuid, const API_QuantityPar* params, API_Quantities* quantities,
                                      const API_QuantitiesMask* mask);
