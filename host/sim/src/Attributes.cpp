/*
 * Keeps the project's fill, surface, building material and composite attributes in the shared
 * SimState tables, and adds, deletes, lists and looks them up by name. Every public function here
 * holds the state's recursive mutex for its whole body, so the tables and the hole-reuse and
 * failed-create flags change only under that lock. New attributes go through AddUnique, which
 * requires a non-empty, unused name and returns the index the table reports. User data and carried
 * classification data are addressed by the pair of attribute type constant and index, which
 * UserDataSlot maps onto a table entry.
 */
#include "hostsim/Attributes.hpp"

#include <stdexcept>

#include "simstate/LibrarySim.hpp"

namespace hostsim {

namespace detail {

// Returns a pointer into the matching table's entry, so writing through it changes the stored
// attribute. The pointer is nullptr for a type outside the four attribute kinds or for an index
// with no attribute. Both callers use it while holding the state mutex and do nothing else to the
// table in between.
std::optional<AttributeUserData>* UserDataSlot(SimState& s, int type, int index)
{
    switch (type) {
    case kFillType:
        if (auto* a = s.fills.At(index)) return &a->userData;
        break;
    case kCompositeType:
        if (auto* a = s.composites.At(index)) return &a->userData;
        break;
    case kSurfaceType:
        if (auto* a = s.surfaces.At(index)) return &a->userData;
        break;
    case kBuildingMaterialType:
        if (auto* a = s.buildingMaterials.At(index)) return &a->userData;
        break;
    default:
        break;
    }
    return nullptr;
}

}  // namespace detail

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Validates before inserting: an empty name, or one the table's Find already knows, throws
// std::invalid_argument and leaves the table untouched. The result is the index field of the entry
// that Add reports. reuseHoles is passed straight through, so the project-wide setting governs how
// the index is chosen.
template <class T>
int AddUnique(detail::AttributeTable<T>& table, T value, bool reuseHoles)
{
    if (value.name.empty()) throw std::invalid_argument("an attribute needs a name");
    if (table.Find(value.name) != nullptr) throw std::invalid_argument("the project already has an attribute named \"" + value.name + "\"");
    return table.Add(std::move(value), reuseHoles).index;
}

}  // namespace

int AddFill(const std::string& name)
{
    // Only the name is set; every other fill field keeps its default unless a master script later
    // defines a fill of the same name.
    auto& s = detail::State();
    Guard guard(s.mutex);
    FillAttribute f;
    f.name = name;
    return AddUnique(s.fills, std::move(f), s.reuseAttributeHoles);
}

int AddSurface(const std::string& name, const std::optional<std::filesystem::path>& textureFile)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    SurfaceAttribute a;
    a.name = name;
    // Without a texture file the texture fields stay at their defaults. With one, the texture name
    // is the path's last component as UTF-8, e.g. /lib/brick.jpg gives brick.jpg.
    if (textureFile) {
        a.textureFile = *textureFile;
        a.textureName = textureFile->filename().u8string();
    }
    return AddUnique(s.surfaces, std::move(a), s.reuseAttributeHoles);
}

int AddBuildingMaterial(BuildingMaterialAttribute material)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Unlike the other adders, the caller builds the whole attribute, and only its name is checked
    // here.
    return AddUnique(s.buildingMaterials, std::move(material), s.reuseAttributeHoles);
}

int AddComposite(const std::string& name, std::vector<CompositeSkin> skins)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    CompositeAttribute c;
    c.name = name;
    // Skins are moved in as given, without any check on their content.
    c.skins = std::move(skins);
    return AddUnique(s.composites, std::move(c), s.reuseAttributeHoles);
}

bool DeleteAttribute(int type, int index)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Carried classifications and properties for the pair are dropped first, even when the type is
    // unknown or no attribute has that index. A later attribute that receives the same index
    // therefore starts without them.
    s.carried.erase({type, index});
    switch (type) {
    case kFillType: return s.fills.Remove(index);
    case kCompositeType: return s.composites.Remove(index);
    case kSurfaceType: return s.surfaces.Remove(index);
    case kBuildingMaterialType: return s.buildingMaterials.Remove(index);
    // An unknown type deletes nothing and reports false.
    default: return false;
    }
}

void SetAttributeHoleReuse(bool reuse)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Affects only indices handed out by later adds and master-script definitions; indices that
    // already exist stay as they are.
    s.reuseAttributeHoles = reuse;
}

void SetFailedCreateWritesIndex(bool write)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Only stores the flag; ResetProject sets it back to false.
    s.failedCreateWritesIndex = write;
}

std::optional<AttributeUserData> UserDataOf(int type, int index)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    auto* slot = detail::UserDataSlot(s, type, index);
    // A missing attribute and an attribute without user data both give std::nullopt, so the result
    // cannot tell the two apart.
    return slot == nullptr ? std::nullopt : *slot;
}

void SetUserDataOf(int type, int index, std::optional<AttributeUserData> data)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    auto* slot = detail::UserDataSlot(s, type, index);
    // Unlike UserDataOf, a missing attribute is an error here. Passing std::nullopt clears the
    // stored user data.
    if (slot == nullptr) throw std::invalid_argument("no attribute of type " + std::to_string(type) + " with index " + std::to_string(index));
    *slot = std::move(data);
}

std::vector<FillAttribute> Fills()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    // Returns a copy made under the lock, so the caller can iterate it after the lock is released.
    return s.fills.All();
}

std::vector<SurfaceAttribute> Surfaces()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.surfaces.All();
}

std::vector<BuildingMaterialAttribute> BuildingMaterials()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.buildingMaterials.All();
}

std::vector<CompositeAttribute> Composites()
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    return s.composites.All();
}

std::optional<FillAttribute> FindFill(const std::string& name)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    const auto* a = s.fills.Find(name);
    // Returns a copy rather than a pointer into the table, so the result stays valid once the lock
    // is released.
    return a == nullptr ? std::nullopt : std::optional<FillAttribute>(*a);
}

std::optional<SurfaceAttribute> FindSurface(const std::string& name)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    const auto* a = s.surfaces.Find(name);
    return a == nullptr ? std::nullopt : std::optional<SurfaceAttribute>(*a);
}

std::optional<BuildingMaterialAttribute> FindBuildingMaterial(const std::string& name)
{
    auto& s = detail::State();
    Guard guard(s.mutex);
    const auto* a = s.buildingMaterials.Find(name);
    return a == nullptr ? std::nullopt : std::optional<BuildingMaterialAttribute>(*a);
}

}  // namespace hostsim
