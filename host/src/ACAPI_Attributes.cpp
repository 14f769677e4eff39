/*
 * Implements the attribute entry points over a shared simulated state that holds four attribute
 * tables: fills, composites, surfaces and building materials. Almost every call first passes its
 * own name to Enter, and all but the dispose call lock the state's mutex before touching a table.
 * Reads copy one table entry into the union member of the caller's record that matches its type,
 * converting names and texts between UTF-8 strings and GS::UniString. Creation checks the name,
 * builds an entry and writes the index the table assigns back into the header. Composite skins and
 * user data cross the boundary as memory-manager handles.
 */
#include "ACAPI/APIAttributes.hpp"

#include <cstring>

#include "simstate/HostCall.hpp"

using hostcall::Enter;
using hostcall::Guard;
using hostcall::S;
using hostcall::SimState;

namespace {

// Cuts UTF-8 text to fit `size` bytes with a terminator, at a character boundary.
void PutName(char* field, USize size, const std::string& text)
{
    // The byte count is capped at size - 1 to leave room for the terminator, then walked back
    // while it points at a UTF-8 continuation byte, so no character is split. Example: "abé" is
    // bytes a, b, 0xC3, 0xA9 and size is 4; n starts at 3, text[3] is a continuation byte so n
    // becomes 2, text[2] is a lead byte so the loop stops, and "ab" is copied.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, text.data(), n);
    // Zero-filling the rest both terminates the field and clears any bytes left over from an
    // earlier, longer name.
    std::memset(field + n, 0, size - n);
}

// The fixed name field may get a shortened name, but the caller's UniString, when one is supplied,
// receives the full text.
void PutHead(API_Attr_Head* head, int index, const std::string& name)
{
    head->index = index;
    PutName(head->name, API_AttrNameLen, name);
    if (head->uniStringNamePtr != nullptr) *head->uniStringNamePtr = GS::UniString::FromUtf8(name);
}

// The name a record asks for: the whole text behind `uniStringNamePtr`, else `name` up to its
// terminator. False when `name` holds no terminator.
bool NameOf(const API_Attr_Head& head, std::string* name)
{
    // The UniString takes priority whenever it is supplied, even if the fixed field also holds
    // text.
    if (head.uniStringNamePtr != nullptr) {
        *name = head.uniStringNamePtr->ToUtf8();
        return true;
    }
    // The search is bounded to the field's length, so an unterminated field is reported as
    // unreadable and never read past its end.
    const void* end = std::memchr(head.name, 0, API_AttrNameLen);
    if (end == nullptr) return false;
    *name = std::string(head.name, static_cast<const char*>(end));
    return true;
}

// A null pointer reads as empty text, so creating with an absent text field stores "".
std::string TextOf(const GS::UniString* text) { return text == nullptr ? std::string() : text->ToUtf8(); }
void PutText(GS::UniString* target, const std::string& text)
{
    // Null targets are skipped, so the caller chooses which text fields to receive by pointing
    // them at strings.
    if (target != nullptr) *target = GS::UniString::FromUtf8(text);
}

// APIERR_BADINDEX beyond the count, APIERR_DELETED for a hole.
template <class T>
GSErrCode Lookup(hostsim::detail::AttributeTable<T>& table, int index, T** out)
{
    // Indices are 1-based, and Count() is the highest slot, deleted ones included. With Count() 3,
    // index 0 or 4 gives APIERR_BADINDEX, and index 2 whose slot At() returns as null gives
    // APIERR_DELETED.
    if (index < 1 || index > table.Count()) return APIERR_BADINDEX;
    *out = table.At(index);
    return *out == nullptr ? APIERR_DELETED : NoError;
}

template <class T>
GSErrCode CheckNewName(hostsim::detail::AttributeTable<T>& table, const std::string& name)
{
    // An empty name is refused before the table is searched, so it reports APIERR_BADNAME rather
    // than a clash.
    if (name.empty()) return APIERR_BADNAME;
    if (table.Find(name) != nullptr) return APIERR_NAMEALREADYUSED;
    return NoError;
}

}  // namespace

// The count reported is the table's slot count, which includes deleted slots, so callers can
// iterate 1..count and skip the APIERR_DELETED ones.
GSErrCode ACAPI_Attribute_GetNum(API_AttrTypeID typeID, API_AttributeIndex* count)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_GetNum")) return e;
    if (count == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    switch (typeID) {
    case API_FilltypeID: *count = s.fills.Count(); return NoError;
    case API_CompWallID: *count = s.composites.Count(); return NoError;
    case API_MaterialID: *count = s.surfaces.Count(); return NoError;
    case API_BuildingMaterialID: *count = s.buildingMaterials.Count(); return NoError;
    default: return APIERR_BADPARS;
    }
}

GSErrCode ACAPI_Attribute_Get(API_Attribute* attr)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_Get")) return e;
    if (attr == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    // Only header.index and header.typeID are read; the union member for that type is then filled,
    // and the other members are left as the caller set them.
    const int index = attr->header.index;
    switch (attr->header.typeID) {
    case API_FilltypeID: {
        hostsim::FillAttribute* f = nullptr;
        if (GSErrCode e = Lookup(s.fills, index, &f)) return e;
        API_FilltypeType& r = attr->filltype;
        PutHead(&r.head, f->index, f->name);
        // The table keeps a single spacing, so both axes report the same value.
        r.hXSpac = f->spacing;
        r.hYSpac = f->spacing;
        r.hAngle = f->angle;
        return NoError;
    }
    case API_CompWallID: {
        hostsim::CompositeAttribute* c = nullptr;
        if (GSErrCode e = Lookup(s.composites, index, &c)) return e;
        API_CompWallType& r = attr->compWall;
        PutHead(&r.head, c->index, c->name);
        // The skin count is narrowed to Int16.
        r.nComps = static_cast<Int16>(c->skins.size());
        // Reset first because the record may arrive holding caller data; for example, skins of 0.1
        // and 0.25 give 0.35.
        r.totalThick = 0;
        for (const auto& skin : c->skins) r.totalThick += skin.thickness;
        return NoError;
    }
    case API_MaterialID: {
        hostsim::SurfaceAttribute* a = nullptr;
        if (GSErrCode e = Lookup(s.surfaces, index, &a)) return e;
        API_MaterialType& r = attr->material;
        PutHead(&r.head, a->index, a->name);
        r.surfaceRed = a->red;
        r.surfaceGreen = a->green;
        r.surfaceBlue = a->blue;
        r.ifill = a->fillIndex;
        // The texture location is written only when the caller supplied a fileLoc; an entry with
        // no texture file gives a default Location.
        if (r.texture.fileLoc != nullptr)
            *r.texture.fileLoc = a->textureFile ? IO::Location(GS::UniString::FromUtf8(a->textureFile->u8string())) : IO::Location();
        r.texture.xSize = a->textureWidth;
        r.texture.ySize = a->textureHeight;
        r.texture.rotAng = a->textureAngle;
        r.texture.status = a->textureMask;
        return NoError;
    }
    case API_BuildingMaterialID: {
        hostsim::BuildingMaterialAttribute* m = nullptr;
        if (GSErrCode e = Lookup(s.buildingMaterials, index, &m)) return e;
        API_BuildingMaterialType& r = attr->buildingMaterial;
        PutHead(&r.head, m->index, m->name);
        PutText(r.id, m->id);
        PutText(r.manufacturer, m->manufacturer);
        PutText(r.description, m->description);
        r.cutFill = m->cutFill;
        r.cutSurface = m->cutSurface;
        // Pens and connection priority are narrowed to Int16 in the record.
        r.cutFillPen = static_cast<Int16>(m->cutFillPen);
        r.cutFillBackgroundPen = static_cast<Int16>(m->cutFillBackgroundPen);
        r.connPriority = static_cast<Int16>(m->connPriority);
        r.thermalConductivity = m->thermalConductivity;
        r.density = m->density;
        r.heatCapacity = m->heatCapacity;
        return NoError;
    }
    default:
        return APIERR_BADPARS;
    }
}

namespace {

// The name is resolved before the type switch, so an unterminated name field fails with
// APIERR_BADPARS for every type. Each branch passes s.reuseAttributeHoles to Add and writes the
// index it returns into header.index.
GSErrCode Create(SimState& s, API_Attribute* attr, API_AttributeDefExt* defs)
{
    std::string name;
    if (!NameOf(attr->header, &name)) return APIERR_BADPARS;
    switch (attr->header.typeID) {
    case API_FilltypeID: {
        if (GSErrCode e = CheckNewName(s.fills, name)) return e;
        hostsim::FillAttribute f;
        f.name = name;
        // Only hXSpac is read; hYSpac is ignored, which matches Get writing one spacing to both
        // fields.
        f.spacing = attr->filltype.hXSpac;
        f.angle = attr->filltype.hAngle;
        attr->header.index = s.fills.Add(std::move(f), s.reuseAttributeHoles).index;
        return NoError;
    }
    case API_CompWallID: {
        if (GSErrCode e = CheckNewName(s.composites, name)) return e;
        const API_CompWallType& r = attr->compWall;
        // Zero components is allowed and makes a composite with no skins, which needs no defs.
        if (r.nComps < 0) return APIERR_BADPARS;
        hostsim::CompositeAttribute c;
        c.name = name;
        if (r.nComps > 0) {
            if (defs == nullptr || defs->cwall_compItems == nullptr) return APIERR_BADPARS;
            const GSHandle block = reinterpret_cast<GSHandle>(defs->cwall_compItems);
            // The handle must be large enough for nComps components before any is read. For
            // example, nComps 3 needs at least 3 * sizeof(API_CWallComponent) bytes.
            if (BMGetHandleSize(block) < static_cast<GSSize>(r.nComps * sizeof(API_CWallComponent))) return APIERR_BADPARS;
            for (Int16 i = 0; i < r.nComps; ++i) {
                const API_CWallComponent& skin = (*defs->cwall_compItems)[i];
                c.skins.push_back(hostsim::CompositeSkin{skin.buildingMaterial, skin.fillThick});
            }
        }
        attr->header.index = s.composites.Add(std::move(c), s.reuseAttributeHoles).index;
        return NoError;
    }
    case API_MaterialID:
        // Surfaces can be read and counted but not created.
        return APIERR_NOTSUPPORTED;
    case API_BuildingMaterialID: {
        if (GSErrCode e = CheckNewName(s.buildingMaterials, name)) return e;
        const API_BuildingMaterialType& r = attr->buildingMaterial;
        hostsim::BuildingMaterialAttribute m;
        m.name = name;
        m.id = TextOf(r.id);
        m.manufacturer = TextOf(r.manufacturer);
        m.description = TextOf(r.description);
        m.cutFill = r.cutFill;
        m.cutSurface = r.cutSurface;
        m.cutFillPen = r.cutFillPen;
        m.cutFillBackgroundPen = r.cutFillBackgroundPen;
        m.connPriority = r.connPriority;
        m.thermalConductivity = r.thermalConductivity;
        m.density = r.density;
        m.heatCapacity = r.heatCapacity;
        attr->header.index = s.buildingMaterials.Add(std::move(m), s.reuseAttributeHoles).index;
        // Of the creations here, only a building material logs a change.
        hostsim::detail::RecordChange(s, "create building material \"" + name + "\"");
        return NoError;
    }
    default:
        return APIERR_BADPARS;
    }
}

// The index of an existing attribute of the record's type: the one of the record's name, else
// the highest in use (0 when the type has none).
template <class T>
int ExistingIndex(hostsim::detail::AttributeTable<T>& table, const API_Attr_Head& head)
{
    std::string name;
    if (NameOf(head, &name))
        if (const T* same = table.Find(name)) return same->index;
    return table.Count();
}

int ExistingIndex(SimState& s, const API_Attr_Head& head)
{
    switch (head.typeID) {
    case API_FilltypeID: return ExistingIndex(s.fills, head);
    case API_CompWallID: return ExistingIndex(s.composites, head);
    case API_MaterialID: return ExistingIndex(s.surfaces, head);
    case API_BuildingMaterialID: return ExistingIndex(s.buildingMaterials, head);
    // For an unknown type, the caller's own index is returned unchanged.
    default: return head.index;
    }
}

}  // namespace

GSErrCode ACAPI_Attribute_Create(API_Attribute* attr, API_AttributeDefExt* defs)
{
    // An Enter error is held rather than returned at once, so the index write-back below still
    // happens for it.
    GSErrCode e = Enter("ACAPI_Attribute_Create");
    // With no record there is nothing to write back, so Enter's error wins, else APIERR_BADPARS.
    if (attr == nullptr) return e != NoError ? e : APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    if (e == NoError) e = Create(s, attr, defs);
    // On failure, and only when the state asks for it, the header gets an existing index. Example:
    // with five fill slots and "Brick" at 2, a duplicate "Brick" returns APIERR_NAMEALREADYUSED
    // with index 2, while an empty name returns APIERR_BADNAME with index 5.
    if (e != NoError && s.failedCreateWritesIndex) attr->header.index = ExistingIndex(s, attr->header);
    return e;
}

GSErrCode ACAPI_Attribute_GetDefExt(API_AttrTypeID typeID, API_AttributeIndex index, API_AttributeDefExt* defs)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_GetDefExt")) return e;
    if (defs == nullptr) return APIERR_BADPARS;
    *defs = API_AttributeDefExt{};
    auto& s = S();
    Guard guard(s.mutex);
    // Only composites carry extra definitions; the other known types succeed with the cleared
    // defs.
    if (typeID != API_CompWallID) return typeID == API_FilltypeID || typeID == API_MaterialID || typeID == API_BuildingMaterialID ? NoError : APIERR_BADPARS;
    hostsim::CompositeAttribute* c = nullptr;
    if (GSErrCode e = Lookup(s.composites, index, &c)) return e;
    // The caller owns the new handle until it passes defs to ACAPI_DisposeAttrDefsHdlsExt.
    GSHandle block = BMAllocateHandle(static_cast<GSSize>(c->skins.size() * sizeof(API_CWallComponent)), 0, 0);
    if (block == nullptr) return APIERR_MEMFULL;
    auto* skins = reinterpret_cast<API_CWallComponent*>(*block);
    for (std::size_t i = 0; i < c->skins.size(); ++i) {
        // Each component is value-initialized so that the fields not copied below are zeroed.
        skins[i] = API_CWallComponent{};
        skins[i].buildingMaterial = c->skins[i].buildingMaterial;
        skins[i].fillThick = c->skins[i].thickness;
    }
    defs->cwall_compItems = reinterpret_cast<API_CWallComponent**>(block);
    return NoError;
}

GSErrCode ACAPI_DisposeAttrDefsHdlsExt(API_AttributeDefExt* defs)
{
    // No state is touched here, so the mutex is not taken; the composite handle is freed and defs
    // is reset.
    if (GSErrCode e = Enter("ACAPI_DisposeAttrDefsHdlsExt")) return e;
    if (defs == nullptr) return APIERR_BADPARS;
    GSHandle block = reinterpret_cast<GSHandle>(defs->cwall_compItems);
    BMKillHandle(&block);
    *defs = API_AttributeDefExt{};
    return NoError;
}

GSErrCode ACAPI_Attribute_GetUserData(const API_Attr_Head* head, API_UserData* data)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_GetUserData")) return e;
    if (head == nullptr || data == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    // A null slot means the type or index names no attribute; an existing slot may still be empty.
    auto* slot = hostsim::detail::UserDataSlot(s, head->typeID, head->index);
    if (slot == nullptr) return APIERR_BADINDEX;
    if (!slot->has_value()) return APIERR_NOUSERDATA;
    const hostsim::AttributeUserData& u = **slot;
    // The caller gets a fresh copy in a handle it owns; the stored bytes stay untouched.
    GSHandle block = BMAllocateHandle(static_cast<GSSize>(u.bytes.size()), 0, 0);
    if (block == nullptr) return APIERR_MEMFULL;
    // The copy is skipped for empty data, so a zero-length handle is returned as is.
    if (!u.bytes.empty()) std::memcpy(*block, u.bytes.data(), u.bytes.size());
    data->dataVersion = u.version;
    data->platformSign = u.platformSign;
    data->dataHdl = block;
    return NoError;
}

GSErrCode ACAPI_Attribute_SetUserData(const API_Attr_Head* head, const API_UserData* data)
{
    if (GSErrCode e = Enter("ACAPI_Attribute_SetUserData")) return e;
    if (head == nullptr || data == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    // The whole slot is replaced, not merged.
    auto* slot = hostsim::detail::UserDataSlot(s, head->typeID, head->index);
    if (slot == nullptr) return APIERR_BADINDEX;
    hostsim::AttributeUserData u;
    u.version = data->dataVersion;
    u.platformSign = data->platformSign;
    // The byte count comes from the handle's size; a null handle stores no bytes, but the slot is
    // still filled, so a later get returns an empty handle instead of APIERR_NOUSERDATA.
    if (data->dataHdl != nullptr) u.bytes.assign(*data->dataHdl, static_cast<std::size_t>(BMGetHandleSize(data->dataHdl)));
    *slot = std::move(u);
    hostsim::detail::RecordChange(s, "set user data of attribute " + std::to_string(head->typeID) + "/" + std::to_string(head->index));
    return NoError;
}
