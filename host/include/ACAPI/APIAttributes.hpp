// The project's attributes: fills, composites, surfaces and building materials, and the add-on's
// own user data on an attribute.
//
// Contract of the stand-in (what the add-on may rely on):
// - Attributes of one type have the indices 1..count, count being what ACAPI_Attribute_GetNum
//   gives (the highest index in use). A deleted attribute leaves a hole: reading its index fails
//   with APIERR_DELETED. A new attribute takes the lowest hole, or the index after the highest;
//   hostsim::SetAttributeHoleReuse(false) makes it always take the index after the highest.
// - Names are unique within a type; creating a second attribute of a name fails with
//   APIERR_NAMEALREADYUSED and leaves the record as it was.
// - A surface that a library part's master script replaces (same name) keeps its index and the
//   add-ons' user data.
// - Every record below has no constructor or destructor of its own and is meant to start all
//   zero; the pointer members are the caller's (the host writes through them, never frees them).
// - Main thread only.
#pragma once

#include "ACAPI/APIGuid.hpp"
#include "ACAPI/APITypes.hpp"
#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"

using API_AttrTypeID = Int32;
constexpr API_AttrTypeID API_FilltypeID = 4;
constexpr API_AttrTypeID API_CompWallID = 5;
constexpr API_AttrTypeID API_MaterialID = 6;  // surfaces
constexpr API_AttrTypeID API_BuildingMaterialID = 16;

using API_AttributeIndex = Int32;

constexpr GSErrCode APIERR_DELETED = -2130300012;     // the index names a deleted attribute
constexpr GSErrCode APIERR_NOUSERDATA = -2130300013;  // the attribute carries no user data

// Room for an attribute name in UTF-8 with its terminator; longer names are cut in `name`
// (whole characters) and given whole through `uniStringNamePtr`.
constexpr USize API_AttrNameLen = 256;

struct API_Attr_Head {
    API_AttrTypeID typeID;
    API_AttributeIndex index;
    char name[API_AttrNameLen];         // UTF-8, NUL-terminated
    GS::UniString* uniStringNamePtr;    // when set: Get writes the whole name there, Create reads it
    UInt32 flags;
};

// A surface's texture. `fileLoc`, when the caller sets it, receives the location of the texture's
// picture file, or an empty location when the surface has no texture or its picture was not
// found in the loaded libraries.
struct API_Texture {
    IO::Location* fileLoc;
    double xSize, ySize;
    double rotAng;
    Int32 status;
};

struct API_MaterialType {
    API_Attr_Head head;
    double surfaceRed, surfaceGreen, surfaceBlue;
    Int32 ifill;  // the fill's index, 0 for none
    API_Texture texture;
};

struct API_BuildingMaterialType {
    API_Attr_Head head;
    GS::UniString* id;            // optional texts; Get writes them when set, Create reads them
    GS::UniString* manufacturer;
    GS::UniString* description;
    API_AttributeIndex cutFill;
    API_AttributeIndex cutSurface;
    Int16 cutFillPen;
    Int16 cutFillBackgroundPen;
    Int16 connPriority;
    double thermalConductivity;
    double density;
    double heatCapacity;
};

struct API_CompWallType {
    API_Attr_Head head;
    Int16 nComps;  // the number of skins
    double totalThick;
};

struct API_FilltypeType {
    API_Attr_Head head;
    double hXSpac, hYSpac, hAngle;
};

union API_Attribute {
    API_Attr_Head header;
    API_MaterialType material;
    API_BuildingMaterialType buildingMaterial;
    API_CompWallType compWall;
    API_FilltypeType filltype;
};

// One skin of a composite: its building material and thickness.
struct API_CWallComponent {
    API_AttributeIndex buildingMaterial;
    Int16 framePen;
    Int16 flagBits;
    double fillThick;
};

// The extended definition of an attribute. For a composite, `cwall_compItems` is a memory block
// (a handle in the sense of BMAllocateHandle) of `nComps` skins in order.
struct API_AttributeDefExt {
    API_CWallComponent** cwall_compItems;
};

// The add-on's own user data on an attribute. `dataHdl` is a memory block (BMAllocateHandle).
struct API_UserData {
    Int16 dataVersion;
    UInt16 platformSign;
    GSHandle dataHdl;
};

// The number of attributes of the type (the highest index in use, 0 for none).
GSErrCode ACAPI_Attribute_GetNum(API_AttrTypeID typeID, API_AttributeIndex* count);

// Fills the record of the attribute `attr->header.typeID`, `attr->header.index`: the head
// (name) and the fields of its type. The pointer members set by the caller are written
// through; everything else of the record is overwritten.
GSErrCode ACAPI_Attribute_Get(API_Attribute* attr);

// Creates an attribute of type `attr->header.typeID` from the record (a composite also takes
// `defs->cwall_compItems` with `nComps` skins) and fills in its new index. Surfaces are
// made by master scripts only: creating one is APIERR_NOTSUPPORTED.
GSErrCode ACAPI_Attribute_Create(API_Attribute* attr, API_AttributeDefExt* defs);

// The extended definition of an attribute; for a composite, a new block of its skins that the
// caller releases with ACAPI_DisposeAttrDefsHdlsExt. The record is cleared first.
GSErrCode ACAPI_Attribute_GetDefExt(API_AttrTypeID typeID, API_AttributeIndex index, API_AttributeDefExt* defs);
// Releases the blocks of an extended definition and clears the record.
GSErrCode ACAPI_DisposeAttrDefsHdlsExt(API_AttributeDefExt* defs);

// The add-on's user data on the attribute named by the head's type and index. On success
// `data->dataHdl` is a new block the caller frees with BMKillHandle (size 0 for empty data).
// Fails with APIERR_NOUSERDATA when the attribute carries none.
GSErrCode ACAPI_Attribute_GetUserData(const API_Attr_Head* head, API_UserData* data);
// Replaces the add-on's user data on the attribute with a copy of the record (a null block is
// empty data).
GSErrCode ACAPI_Attribute_SetUserData(const API_Attr_Head* head, const API_UserData* data);
