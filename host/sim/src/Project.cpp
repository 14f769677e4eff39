/*
 * Holds one process-wide project state behind a mutex and saves and loads it as a text file. Each
 * public accessor locks the mutex for its whole body. SaveProject writes a magic line and then
 * nested length-prefixed records to a temporary file, then renames it over the target. OpenProject
 * reads the whole file, parses it under the lock and resets the state again if parsing throws, so
 * a bad file never leaves half-loaded data. Walls and zones get generated GUIDs and are indexed by
 * GUID into the element list.
 */
#include "hostsim/Project.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "simstate/ProjectSim.hpp"
#include "hostsim/Library.hpp"

namespace fs = std::filesystem;

namespace hostsim {

namespace detail {

ProjectState& Project()
{
    // A function-local static, built on first use.
    static ProjectState state;
    return state;
}

namespace {

// The caller must hold p.mutex. A single default story is put back because ParseInto and
// SetStories treat a project without stories as invalid.
void ResetLocked(ProjectState& p)
{
    p.stories = {Story{0, "Ground Floor", 0}};
    p.notes = {};
    p.file.reset();
    p.shared.reset();
    p.elements.clear();
    p.byGuid.clear();
    p.quantitiesFollowMask = true;
    p.moduleData.clear();
}

}  // namespace

void ResetProjectData()
{
    auto& p = Project();
    std::lock_guard<std::mutex> guard(p.mutex);
    ResetLocked(p);
}

}  // namespace detail

namespace {

using Guard = std::lock_guard<std::mutex>;
using detail::ElementEntry;

// Records of the project file: <key> " " <byte count> "\n" <bytes> "\n", nested for groups.
class RecordWriter {
public:
    // The byte count lets values hold spaces and newlines; Put("name", "Ground Floor") writes
    // "name 12\nGround Floor\n". Nesting works by putting another writer's Text() as bytes.
    RecordWriter& Put(const std::string& key, const std::string& bytes)
    {
        out << key << ' ' << bytes.size() << '\n' << bytes << '\n';
        return *this;
    }
    // Values are space-separated with a trailing space, at 17 significant digits so doubles read
    // back unchanged; Numbers("n", 2, 3.5) puts "n 6\n2 3.5 \n".
    template <typename... T>
    RecordWriter& Numbers(const std::string& key, T... values)
    {
        std::ostringstream text;
        text.precision(17);
        ((text << values << ' '), ...);
        return Put(key, text.str());
    }
    std::string Text() const { return out.str(); }

private:
    std::ostringstream out;
};

class RecordReader {
public:
    explicit RecordReader(std::string bytes) : in(std::move(bytes)) {}
    // False at the end; throws on anything malformed.
    bool Next(std::string* key, std::string* bytes)
    {
        // The end is only accepted exactly at a record boundary; truncated input fails inside the
        // checks below.
        if (in.peek() == std::char_traits<char>::eof()) return false;
        std::size_t size = 0;
        // The key is read with >>, so keys cannot contain whitespace, and exactly one newline must
        // follow the count.
        if (!(in >> *key >> size) || in.get() != '\n') throw std::runtime_error("bad project record");
        bytes->assign(size, '\0');
        // Exactly size bytes are taken, then the closing newline is required, so a wrong count is
        // caught as malformed.
        if (!in.read(bytes->data(), static_cast<std::streamsize>(size)) || in.get() != '\n') throw std::runtime_error("bad project record");
        return true;
    }

private:
    std::istringstream in;
};

constexpr const char* kMagic = "TBPROJECT 1\n";

// The caller must hold p.mutex. Records go out in the order stories, notes, shared location,
// elements, module data.
std::string SerializeLocked(const detail::ProjectState& p)
{
    RecordWriter w;
    for (const auto& s : p.stories) w.Put("story", RecordWriter().Numbers("n", s.index, s.level).Put("name", s.name).Text());
    const auto& n = p.notes;
    w.Put("notes", RecordWriter()
                       .Put("client", n.client).Put("projectName", n.projectName).Put("company", n.company)
                       .Put("street", n.street).Put("city", n.city).Put("country", n.country).Put("code", n.code)
                       .Put("architect", n.architect).Put("notes", n.notes)
                       .Text());
    if (p.shared) w.Put("shared", p.shared->u8string());
    for (const auto& e : p.elements) {
        const std::string guid = e.guid.ToUniString().ToUtf8();
        // Any element that is not a wall is written as a zone.
        if (e.type == API_WallID) {
            const Wall& x = e.wall;
            w.Put("wall", RecordWriter().Put("guid", guid)
                              .Numbers("n", x.story, x.structure, x.buildingMaterial, x.composite, x.surface1, x.surface2,
                                       x.surface3, x.volume, x.length)
                              .Text());
        } else {
            const Zone& x = e.zone;
            w.Put("zone", RecordWriter().Put("guid", guid).Numbers("n", x.story, x.area, x.perimeter, x.volume).Put("name", x.name).Text());
        }
    }
    for (const auto& [name, r] : p.moduleData) {
        RecordWriter m;
        m.Put("name", name).Numbers("n", r.version, r.platformSign);
        // A record without data is written without a "data" entry, so reading it back leaves the
        // optional empty.
        if (r.data) m.Put("data", *r.data);
        w.Put("module", m.Text());
    }
    return kMagic + w.Text();
}

// The caller must hold p.mutex. Unknown top-level and inner keys are skipped. Numeric fields that
// fail to read are left as they were, without an error.
void ParseInto(detail::ProjectState& p, const std::string& text)
{
    if (text.compare(0, std::string(kMagic).size(), kMagic) != 0) throw std::runtime_error("not a project file");
    RecordReader r(text.substr(std::string(kMagic).size()));
    std::string key, bytes;
    // Stories are cleared first so the file's stories replace the default one instead of being
    // appended to it.
    p.stories.clear();
    while (r.Next(&key, &bytes)) {
        RecordReader sub(bytes);
        std::string k, v;
        if (key == "story") {
            Story s;
            while (sub.Next(&k, &v)) {
                if (k == "n") std::istringstream(v) >> s.index >> s.level;
                else if (k == "name") s.name = v;
            }
            p.stories.push_back(s);
        } else if (key == "notes") {
            auto& n = p.notes;
            std::map<std::string, std::string*> fields{{"client", &n.client},     {"projectName", &n.projectName},
                                                       {"company", &n.company},   {"street", &n.street},
                                                       {"city", &n.city},         {"country", &n.country},
                                                       {"code", &n.code},         {"architect", &n.architect},
                                                       {"notes", &n.notes}};
            while (sub.Next(&k, &v))
                if (fields.count(k)) *fields[k] = v;
        } else if (key == "shared") {
            p.shared = fs::u8path(bytes);
        } else if (key == "wall" || key == "zone") {
            ElementEntry e;
            e.type = key == "wall" ? API_WallID : API_ZoneID;
            while (sub.Next(&k, &v)) {
                std::istringstream in(v);
                if (k == "guid") e.guid = GS::Guid(v.c_str());
                else if (k == "name") e.zone.name = v;
                else if (key == "wall") {
                    Wall& x = e.wall;
                    in >> x.story >> x.structure >> x.buildingMaterial >> x.composite >> x.surface1 >> x.surface2 >> x.surface3 >> x.volume >> x.length;
                } else {
                    Zone& x = e.zone;
                    in >> x.story >> x.area >> x.perimeter >> x.volume;
                }
            }
            // byGuid maps to the position in elements; a repeated GUID points at the later entry.
            p.byGuid[e.guid] = p.elements.size();
            p.elements.push_back(e);
        } else if (key == "module") {
            std::string name;
            ModuleDataRecord m;
            while (sub.Next(&k, &v)) {
                if (k == "name") name = v;
                else if (k == "n") std::istringstream(v) >> m.version >> m.platformSign;
                else if (k == "data") m.data = v;
            }
            p.moduleData[name] = m;
        }
    }
    // Checked after the loop, so a file with no story records is rejected as a whole.
    if (p.stories.empty()) throw std::runtime_error("a project without stories");
}

GS::Guid AddElement(ElementEntry entry)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    // Any GUID already in entry is replaced by a fresh one.
    entry.guid = GS::Guid::Generate();
    p.byGuid[entry.guid] = p.elements.size();
    p.elements.push_back(entry);
    return entry.guid;
}

std::size_t CountOf(API_ElemTypeID type)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    std::size_t n = 0;
    for (const auto& e : p.elements) n += e.type == type ? 1 : 0;
    return n;
}

}  // namespace

void SetStories(std::vector<Story> stories)
{
    // Checked before taking the lock, so an empty list leaves the state untouched.
    if (stories.empty()) throw std::invalid_argument("a project has at least one story");
    auto& p = detail::Project();
    Guard guard(p.mutex);
    p.stories = std::move(stories);
}

std::vector<Story> Stories()
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    return p.stories;
}

void SetProjectNotes(const ProjectNotes& notes)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    p.notes = notes;
}

ProjectNotes GetProjectNotes()
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    return p.notes;
}

void SetSharedProject(const std::optional<fs::path>& location)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    p.shared = location;
}

std::optional<fs::path> ProjectFile()
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    return p.file;
}

GS::Guid AddWall(const Wall& wall)
{
    ElementEntry e;
    e.type = API_WallID;
    e.wall = wall;
    return AddElement(e);
}

GS::Guid AddZone(const Zone& zone)
{
    ElementEntry e;
    e.type = API_ZoneID;
    e.zone = zone;
    return AddElement(e);
}

void ClearElements()
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    p.elements.clear();
    p.byGuid.clear();
}

std::size_t WallCount() { return CountOf(API_WallID); }
std::size_t ZoneCount() { return CountOf(API_ZoneID); }

void SetQuantitiesFollowMask(bool follow)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    p.quantitiesFollowMask = follow;
}

std::optional<ModuleDataRecord> ModuleData(const std::string& name)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    auto it = p.moduleData.find(name);
    if (it == p.moduleData.end()) return std::nullopt;
    return it->second;
}

void SetModuleData(const std::string& name, const std::optional<ModuleDataRecord>& record)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    // An empty record removes the name's entry; a present one replaces it.
    if (record) p.moduleData[name] = *record;
    else p.moduleData.erase(name);
}

// The whole save runs under the lock, so no other accessor can change the project mid-write.
bool SaveProject(const fs::path& file)
{
    auto& p = detail::Project();
    Guard guard(p.mutex);
    const fs::path temp = file.string() + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << SerializeLocked(p);
        // Returning here, before the rename, leaves an existing target file unchanged.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    // rename replaces the target in one step, so the file is never half-written.
    fs::rename(temp, file, ec);
    if (ec) return false;
    // The project file is only updated when the save succeeded.
    p.file = file;
    return true;
}

void CloseProject() { ResetProject(); }

bool OpenProject(const fs::path& file)
{
    ResetProject();
    // The file is read before the lock is taken; only parsing runs under it.
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto& p = detail::Project();
    Guard guard(p.mutex);
    try {
        ParseInto(p, text);
    } catch (const std::exception&) {
        // Whatever ParseInto stored before failing is discarded, and file stays unset.
        detail::ResetLocked(p);
        return false;
    }
    p.file = file;
    return true;
}

}  // namespace hostsim
