/*
 * Serves element queries for walls and zones (lists, headers, full records and quantities) from
 * the simulated project returned by hostsim::detail::Project(). Every public call first checks the
 * main thread, then lets an injected fault fail it, then validates its pointers, and only then
 * takes the project mutex for the lookup. Elements are found by GUID through byGuid, which maps to
 * a position in the elements vector. Any element that is not a wall is treated as a zone when
 * records are filled.
 */
#include "ACAPI/APIElements.hpp"

#include <algorithm>

#include "simstate/ProjectSim.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"

namespace {

using Guard = std::lock_guard<std::mutex>;
using hostsim::detail::ElementEntry;

// Must be called with p.mutex held; the returned pointer points into p.elements and stays valid
// only while the lock is held and the vector is unchanged.
const ElementEntry* FindLocked(const hostsim::detail::ProjectState& p, const API_Guid& guid)
{
    auto it = p.byGuid.find(guid);
    return it == p.byGuid.end() ? nullptr : &p.elements[it->second];
}

API_Elem_Head HeadOf(const ElementEntry& e)
{
    API_Elem_Head head{};
    head.typeID = e.type;
    head.guid = e.guid;
    // The story comes from the per-type record: walls use wall.story, and every other type falls
    // back to zone.story.
    head.floorInd = e.type == API_WallID ? e.wall.story : e.zone.story;
    return head;
}

// A field is asked for when all of its mask bytes are set.
bool Selected(const double& maskField)
{
    // Compares raw bytes rather than values, because an all-ones bit pattern is a NaN that
    // compares unequal to everything; a partly set mask field counts as not asked for.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&maskField);
    return std::all_of(bytes, bytes + sizeof(double), [](unsigned char b) { return b == 0xFF; });
}

void Give(bool all, const double& maskField, double* target, double value)
{
    // Fields that are neither forced by all nor selected keep whatever the caller had in them;
    // they are not cleared.
    if (all || Selected(maskField)) *target = value;
}

}  // namespace

GSErrCode ACAPI_Element_GetElemList(API_ElemTypeID type, GS::Array<API_Guid>* guids)
{
    hostsim::CheckMainThread("ACAPI_Element_GetElemList");
    if (GSErrCode e = hostsim::Fault("ACAPI_Element_GetElemList")) return e;
    if (guids == nullptr) return APIERR_BADPARS;
    if (type != API_WallID && type != API_ZoneID) return APIERR_NOTSUPPORTED;
    auto& p = hostsim::detail::Project();
    Guard guard(p.mutex);
    // The array is cleared only after validation, so a rejected call leaves it untouched; results
    // follow the project's element order.
    guids->Clear();
    for (const auto& e : p.elements)
        if (e.type == type) guids->Push(e.guid);
    return NoError;
}

GSErrCode ACAPI_Element_GetHeader(API_Elem_Head* header)
{
    hostsim::CheckMainThread("ACAPI_Element_GetHeader");
    if (GSErrCode e = hostsim::Fault("ACAPI_Element_GetHeader")) return e;
    if (header == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    Guard guard(p.mutex);
    const ElementEntry* e = FindLocked(p, header->guid);
    if (e == nullptr) return APIERR_BADID;
    *header = HeadOf(*e);
    return NoError;
}

GSErrCode ACAPI_Element_Get(API_Element* element)
{
    hostsim::CheckMainThread("ACAPI_Element_Get");
    if (GSErrCode e = hostsim::Fault("ACAPI_Element_Get")) return e;
    if (element == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    Guard guard(p.mutex);
    const ElementEntry* e = FindLocked(p, element->header.guid);
    if (e == nullptr) return APIERR_BADID;
    *element = API_Element{};
    element->header = HeadOf(*e);
    if (e->type == API_WallID) {
        element->wall.modelElemStructureType = static_cast<API_ModelElemStructureType>(e->wall.structure);
        element->wall.buildingMaterial = e->wall.buildingMaterial;
        element->wall.composite = e->wall.composite;
        // Height and thickness are fixed values not taken from the entry; only endX carries the
        // stored length.
        element->wall.height = 3;
        element->wall.thickness = 0.3;
        element->wall.endX = e->wall.length;
    } else {
        const GS::UniString name(e->zone.name, CC_UTF8);
        // One unit is kept for the terminator, so a longer name is cut to API_UniLongNameLen - 1
        // units.
        const UIndex n = std::min<UIndex>(name.GetLength(), API_UniLongNameLen - 1);
        for (UIndex i = 0; i < n; ++i) element->zone.roomName[i] = name[i];
    }
    return NoError;
}

GSErrCode ACAPI_Element_GetQuantities(API_Guid elemGuid, const API_QuantityPar* params, API_Quantities* quantities,
                                      const API_QuantitiesMask* mask)
{
    hostsim::CheckMainThread("ACAPI_Element_GetQuantities");
    if (GSErrCode e = hostsim::Fault("ACAPI_Element_GetQuantities")) return e;
    // Results are written through quantities->elements, so it must point to caller storage.
    if (params == nullptr || quantities == nullptr || quantities->elements == nullptr || mask == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    Guard guard(p.mutex);
    const ElementEntry* e = FindLocked(p, elemGuid);
    if (e == nullptr) return APIERR_BADID;
    // When the project is set not to follow the mask, every quantity of the element's type is
    // written, whatever the mask holds.
    const bool all = !p.quantitiesFollowMask;
    const API_ElementQuantity& m = mask->elements;
    API_ElementQuantity& q = *quantities->elements;
    if (e->type == API_WallID) {
        Give(all, m.wall.surface1, &q.wall.surface1, e->wall.surface1);
        Give(all, m.wall.surface2, &q.wall.surface2, e->wall.surface2);
        Give(all, m.wall.surface3, &q.wall.surface3, e->wall.surface3);
        Give(all, m.wall.volume, &q.wall.volume, e->wall.volume);
        Give(all, m.wall.length, &q.wall.length, e->wall.length);
    } else {
        Give(all, m.zone.area, &q.zone.area, e->zone.area);
        Give(all, m.zone.perimeter, &q.zone.perimeter, e->zone.perimeter);
        Give(all, m.zone.volume, &q.zone.volume, e->zone.volume);
    }
    return NoError;
}
