/*
 * Models the library side of the host. It covers the single SimState returned by State, the loaded
 * library folders and the index of part files found in them. It also covers the text format of
 * those part files and applying a part's master script to the project's fills and surfaces.
 * Changing the library list rebuilds the whole part index, with parts numbered from 1 in library
 * order and then in path order. Part files are a magic line followed by length-prefixed records;
 * they are written under a temporary name that indexing skips and then renamed into place. Public
 * functions lock the state's recursive mutex, while the detail helpers take the state as an
 * argument and lock nothing.
 */
#include "hostsim/Library.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "simstate/LibrarySim.hpp"
#include "simstate/ProjectSim.hpp"
#include "hostsim/WorkTally.hpp"

namespace fs = std::filesystem;

namespace hostsim {

namespace detail {

// A function-local static, so every caller in the process shares one SimState, built on first use.
SimState& State()
{
    static SimState s;
    return s;
}

std::optional<fs::path> EmbeddedFolder(const SimState& s)
{
    // The embedded library is kept last in the list, because SetEmbeddedLibrary appends it and
    // AddLoadedLibrary inserts in front of it, so only the last entry needs checking.
    if (s.libraries.empty() || !s.libraries.back().embedded) return std::nullopt;
    return s.libraries.back().folder;
}

// Compares whole path components after resolving the path: with folder /lib/a, the path /lib/ab/x
// is outside, while /lib/a/x and /lib/a itself are inside. Empty and relative paths, and paths
// that cannot be resolved, count as outside. folder is used as given, so it must be in resolved
// form, as CanonicalFolder produces it.
bool IsInside(const fs::path& folder, const fs::path& path)
{
    if (path.empty() || !path.is_absolute()) return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto p = resolved.begin();
    for (const auto& part : folder) {
        if (p == resolved.end() || part != *p) return false;
        ++p;
    }
    return true;
}

fs::path PartFileFor(const fs::path& folder, const std::string& name)
{
    // Document names may hold any character; the file name keeps what a file system takes and
    // falls back to a shortened name with a hash of the whole name when it cannot.
    std::string file;
    for (char c : name) file += (c == '/' || c == '\0') ? '_' : c;
    const std::string ext = ".lpart";
    // Example: a 300-byte name keeps 120 bytes, then '~' and 16 hex digits of the hash, 143 bytes
    // once the extension is added; '.' and '..' become just '~' plus the hash.
    if (file == "." || file == ".." || file.size() + ext.size() > 200) {
        // A 64-bit hash over the name as given, before '/' and NUL are replaced.
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : name) { h ^= c; h *= 1099511628211ull; }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        std::size_t keep = std::min<std::size_t>(file.size(), 120);
        while (keep > 0 && (static_cast<unsigned char>(file[keep]) & 0xC0) == 0x80) --keep;  // whole UTF-8 characters
        file = (file == "." || file == ".." ? std::string() : file.substr(0, keep)) + "~" + hex;
    }
    return folder / fs::u8path(file + ext);
}

// The temporary file sits in the same folder under a '.writing-' prefix, which IndexFolder skips,
// and the inner scope closes it before the rename. False is returned when the temporary file
// cannot be opened or flushed. When the rename fails, the temporary file is removed.
bool WritePartFileAtomically(const fs::path& file, const PartFile& part)
{
    const fs::path temp = file.parent_path() / fs::u8path(".writing-" + file.filename().u8string());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string bytes = SerializePartFile(part);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

namespace {

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsPicture(const fs::path& p)
{
    // The extension check ignores letter case, so photo.Jpg counts as a picture.
    const std::string ext = Upper(p.extension().u8string());
    return ext == ".JPG" || ext == ".JPEG" || ext == ".PNG" || ext == ".GIF" || ext == ".TIF" || ext == ".TIFF" || ext == ".BMP";
}

// The picture that a texture names: the first library (in load order) holding a picture whose
// name, or name without extension, is the texture's picture name; within a library the first
// such file in path order.
std::optional<fs::path> FindPicture(const SimState& s, const std::string& name)
{
    // A folder that cannot be walked, or fails partway through, contributes only what was found
    // before the error.
    for (const auto& lib : s.libraries) {
        std::vector<fs::path> hits;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(lib.folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code tec;
            if (!it->is_regular_file(tec) || !IsPicture(it->path())) continue;
            const std::string file = it->path().filename().u8string();
            if (file == name || it->path().stem().u8string() == name) hits.push_back(it->path());
        }
        if (!hits.empty()) return *std::min_element(hits.begin(), hits.end());
    }
    return std::nullopt;
}

// Without a handler, the message goes to stderr and the process aborts; with one, the caller
// continues after the handler returns.
void ReportScriptError(SimState& s, const std::string& message)
{
    if (s.scriptErrorHandler) {
        s.scriptErrorHandler(message);
        return;
    }
    std::fprintf(stderr, "stand-in host: master script cannot be read: %s\n", message.c_str());
    std::abort();
}

// Collects the .lpart files below the folder, leaving out temporary '.writing-' files, and sorts
// them so indices do not depend on directory order. Files that fail to parse or resolve are
// skipped without a report. Only the header is kept, since the sections are cleared. Each entry
// gets the next 1-based index across all libraries: two parts in the first library take 1 and 2,
// and the next library starts at 3. Parts outside the embedded library are marked read-only.
void IndexFolder(SimState& s, const LoadedLibrary& lib)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(lib.folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code tec;
        if (it->is_regular_file(tec) && it->path().extension() == ".lpart" &&
            it->path().filename().u8string().rfind(".writing-", 0) != 0)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        PartEntry e;
        try {
            e.head = ReadPartFile(f);
        } catch (const std::exception&) {
            continue;  // not one of ours: the host skips what it cannot load
        }
        e.head.sections.clear();
        e.file = fs::canonical(f, ec);
        if (ec) continue;
        e.folder = e.file.parent_path();
        e.readOnly = !lib.embedded;
        e.index = static_cast<std::int32_t>(s.parts.size() + 1);
        s.parts.push_back(std::move(e));
    }
}

// Rebuilds from nothing, so a part's index can change whenever the library list changes.
void Reindex(SimState& s)
{
    s.parts.clear();
    ForgetPartIndex(s);
    for (const auto& lib : s.libraries) IndexFolder(s, lib);
}

fs::path CanonicalFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::path c = fs::canonical(folder, ec);
    // Throws std::invalid_argument when the folder does not exist or is not a directory.
    if (ec || !fs::is_directory(c)) throw std::invalid_argument("not an existing folder: " + folder.string());
    return c;
}

// What the master script defines replaces the attribute of that name in place, keeping its index
// and what add-ons stored on it, or else is added under a free index.
template <class T>
void Define(AttributeTable<T>& table, T value, bool reuseHoles)
{
    if (const T* old = table.Find(value.name)) {
        value.index = old->index;
        value.userData = old->userData;
        table.Replace(std::move(value));
    } else {
        table.Add(std::move(value), reuseHoles);
    }
}

}  // namespace

// Does nothing for a part without a 1DSC section. On a parse error, the error is reported and no
// attribute changes. Before anything is defined, every material's fill reference must name a fill
// that the project or the script has, so a bad reference also leaves the project untouched. Fills
// are defined before surfaces so that a material can refer to a fill from the same script.
void RunMasterScript(SimState& s, const PartFile& part)
{
    // The timer covers the whole run under Work::MasterScript, including the early returns.
    const WorkTimer timer(Work::MasterScript);
    const PartSection* section = part.Find("1DSC");
    if (section == nullptr) return;
    gdl::Script script;
    try {
        script = gdl::ParseMasterScript(section->bytes);
    } catch (const gdl::ScriptError& e) {
        ReportScriptError(s, "library part \"" + part.name + "\": " + e.what());
        return;
    }
    auto fillIndexOf = [&](const std::string& name) {
        const FillAttribute* f = s.fills.Find(name);
        // 0 is the result for a name the project does not have.
        return f == nullptr ? 0 : f->index;
    };
    for (const auto& m : script.materials) {
        const gdl::MaterialParam& p = m.params[gdl::MaterialDef::FillIndex];
        if (p.kind != gdl::MaterialParam::Kind::FillRef) continue;
        bool known = fillIndexOf(p.name) != 0;
        // The script's own fills count too, matched by exact name.
        for (const auto& f : script.fills) known = known || f.name == p.name;
        if (!known) {
            ReportScriptError(s, "library part \"" + part.name + "\": material \"" + m.name + "\" uses fill \"" + p.name + "\", which neither the script nor the project defines");
            return;
        }
    }

    for (const auto& def : script.fills) {
        FillAttribute f;
        f.name = def.name;
        f.pattern = def.pattern;
        f.spacing = def.spacing;
        f.angle = def.angle;
        f.lines = def.lines;
        Define(s.fills, std::move(f), s.reuseAttributeHoles);
    }
    for (const auto& m : script.materials) {
        SurfaceAttribute a;
        a.name = m.name;
        auto num = [&](int i) { return m.params[static_cast<std::size_t>(i)].number; };
        using M = gdl::MaterialDef;
        a.red = num(M::SurfaceRed);
        a.green = num(M::SurfaceGreen);
        a.blue = num(M::SurfaceBlue);
        a.ambient = num(M::Ambient);
        a.diffuse = num(M::Diffuse);
        a.specular = num(M::Specular);
        a.transparency = num(M::Transparent);
        a.shining = num(M::Shining);
        a.transparencyAttenuation = num(M::TransparencyAttenuation);
        a.specularRed = num(M::SpecularRed);
        a.specularGreen = num(M::SpecularGreen);
        a.specularBlue = num(M::SpecularBlue);
        a.emissionRed = num(M::EmissionRed);
        a.emissionGreen = num(M::EmissionGreen);
        a.emissionBlue = num(M::EmissionBlue);
        a.emissionAttenuation = num(M::EmissionAttenuation);
        const auto& fill = m.params[M::FillIndex];
        // A fill given by reference resolves through the project's table, which by now holds the
        // script's fills; a plain number is cast and used as the fill index.
        a.fillIndex = fill.kind == gdl::MaterialParam::Kind::FillRef ? fillIndexOf(fill.name) : static_cast<int>(fill.number);
        a.fillColorIndex = static_cast<int>(num(M::FillColorIndex));
        const auto& tex = m.params[M::TextureIndex];
        // At most one script texture matches, because the parser rejects duplicate texture names
        // in any letter case. When the picture cannot be found, textureFile stays empty.
        if (tex.kind == gdl::MaterialParam::Kind::TextureRef) {
            for (const auto& t : script.textures) {
                if (Upper(t.name) != Upper(tex.name)) continue;
                a.textureName = t.file;
                a.textureFile = FindPicture(s, t.file);
                a.textureWidth = t.width;
                a.textureHeight = t.height;
                a.textureMask = t.mask;
                a.textureAngle = t.angle;
            }
        }
        a.additionalData = m.additionalData;
        // Every material in a script gets the script's full list of file dependences.
        a.fileDependences = script.fileDependences;
        a.libPartName = part.name;
        Define(s.surfaces, std::move(a), s.reuseAttributeHoles);
    }
}

}  // namespace detail

using detail::State;

// Unpacks the 32-bit type into four characters, highest byte first. ParsePartFile packs them back
// in the same order, so the two round-trip.
std::string PartSection::TypeText() const
{
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i) t[static_cast<std::size_t>(i)] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    return t;
}

// Returns the first section that matches both the type text and the sub-identifier, or nullptr.
const PartSection* PartFile::Find(const std::string& typeText, std::int16_t subIdent) const
{
    for (const auto& s : sections)
        if (s.TypeText() == typeText && s.subIdent == subIdent) return &s;
    return nullptr;
}

namespace {

// Every part file starts with these bytes, and RecordReader starts reading right after them,
// excluding the terminating NUL.
const char kMagic[] = "TBLIBPART 1\n";

// A record is its key, a space, the byte count and a line feed, then exactly that many bytes and
// one more line feed; name "Door" becomes "name 4\nDoor\n". The count lets values hold line feeds
// or any other bytes.
void PutRecord(std::string& out, const std::string& key, const std::string& bytes)
{
    out += key + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

class RecordReader {
public:
    explicit RecordReader(const std::string& b) : bytes(b) {}
    // The key is everything before the last space of the head line, so keys may themselves contain
    // spaces. The count must be 1 to 12 decimal digits, and the value must be followed by its line
    // feed. Returns false on the end record after consuming it, so AtEnd can then check that
    // nothing follows.
    bool Next(std::string* key, std::string* value)
    {
        std::size_t nl = bytes.find('\n', pos);
        if (nl == std::string::npos) throw std::runtime_error("part file: a record head without a line end");
        const std::string head = bytes.substr(pos, nl - pos);
        std::size_t sp = head.rfind(' ');
        if (sp == std::string::npos || sp + 1 == head.size()) throw std::runtime_error("part file: a malformed record head");
        *key = head.substr(0, sp);
        const std::string count = head.substr(sp + 1);
        if (count.find_first_not_of("0123456789") != std::string::npos || count.size() > 12) throw std::runtime_error("part file: a malformed byte count");
        const std::size_t n = std::stoull(count);
        pos = nl + 1;
        if (bytes.size() - pos < n + 1 || bytes[pos + n] != '\n') throw std::runtime_error("part file: record \"" + *key + "\" is cut short");
        *value = bytes.substr(pos, n);
        pos += n + 1;
        return *key != "end";
    }
    bool AtEnd() const { return pos == bytes.size(); }

private:
    // Held by reference, so the string passed in must outlive the reader.
    const std::string& bytes;
    std::size_t pos = sizeof kMagic - 1;
};

// The whole text must be a number that fits in 32 bits. std::invalid_argument and
// std::out_of_range from stoll, and the exception thrown here, all derive from std::logic_error
// and become one runtime_error that names the key.
std::int32_t ToInt(const std::string& key, const std::string& text)
{
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used);
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(text);
        return static_cast<std::int32_t>(v);
    } catch (const std::logic_error&) {
        throw std::runtime_error("part file: \"" + key + "\" is not a number");
    }
}

}  // namespace

std::string SerializePartFile(const PartFile& part)
{
    std::string out = kMagic;
    // The head records always come in this order, which ParsePartFile requires.
    PutRecord(out, "type", std::to_string(part.typeID));
    PutRecord(out, "placeable", part.isPlaceable ? "1" : "0");
    PutRecord(out, "template", part.isTemplate ? "1" : "0");
    PutRecord(out, "name", part.name);
    PutRecord(out, "unid", part.ownUnID);
    PutRecord(out, "parent", part.parentUnID);
    PutRecord(out, "owner", std::to_string(part.ownerID));
    for (const auto& s : part.sections) PutRecord(out, "section:" + s.TypeText() + ":" + std::to_string(s.subIdent), s.bytes);
    PutRecord(out, "end", "");
    return out;
}

// Requires the magic line, then the seven head records in the order SerializePartFile writes them,
// then any section records, then the end record as the last bytes.
PartFile ParsePartFile(const std::string& bytes)
{
    if (bytes.compare(0, sizeof kMagic - 1, kMagic) != 0) throw std::runtime_error("part file: not a library part of the stand-in host");
    PartFile p;
    RecordReader r(bytes);
    const char* const heads[] = {"type", "placeable", "template", "name", "unid", "parent", "owner"};
    std::string key, value;
    for (const char* expected : heads) {
        if (!r.Next(&key, &value) || key != expected) throw std::runtime_error(std::string("part file: expected the record \"") + expected + "\"");
        if (key == "type") p.typeID = ToInt(key, value);
        else if (key == "placeable") p.isPlaceable = ToInt(key, value) != 0;
        else if (key == "template") p.isTemplate = ToInt(key, value) != 0;
        else if (key == "name") p.name = value;
        else if (key == "unid") p.ownUnID = value;
        else if (key == "parent") p.parentUnID = value;
        else p.ownerID = ToInt(key, value);
    }
    while (r.Next(&key, &value)) {
        // "section:" TYPE ":" SUB, where TYPE is exactly four bytes
        if (key.size() < 14 || key.compare(0, 8, "section:") != 0 || key[12] != ':') throw std::runtime_error("part file: unexpected record \"" + key + "\"");
        PartSection s;
        // Packs the four type bytes highest first, the inverse of TypeText; the key section:1DSC:0
        // gives type text "1DSC" and sub-identifier 0.
        for (int i = 0; i < 4; ++i) s.type = (s.type << 8) | static_cast<unsigned char>(key[8 + static_cast<std::size_t>(i)]);
        const std::int32_t sub = ToInt(key, key.substr(13));
        // The sub-identifier is parsed as 32-bit and then range-checked, because PartSection keeps
        // it as int16.
        if (sub < INT16_MIN || sub > INT16_MAX) throw std::runtime_error("part file: sub-identifier out of range");
        s.subIdent = static_cast<std::int16_t>(sub);
        s.bytes = value;
        p.sections.push_back(std::move(s));
    }
    // Reached after the end record, so any bytes after it are rejected.
    if (!r.AtEnd()) throw std::runtime_error("part file: bytes after the end record");
    return p;
}

PartFile ReadPartFile(const fs::path& file)
{
    // Reads the whole file in binary mode, so CR LF pairs and NUL bytes inside sections are kept
    // as they are.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("part file: cannot open " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParsePartFile(bytes);
}

// Returns the whole project to its start state: no libraries or parts, empty attribute tables,
// hole reuse on and failed-create indices off. ResetProjectData runs before this function takes
// the lock.
void ResetProject()
{
    detail::ResetProjectData();
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.libraries.clear();
    s.parts.clear();
    detail::ForgetPartIndex(s);
    s.searchGivesLastMatch = false;
    s.overwrite = false;
    s.open.reset();
    s.dropped = 0;
    s.fills.Clear();
    s.surfaces.Clear();
    s.buildingMaterials.Clear();
    s.composites.Clear();
    s.reuseAttributeHoles = true;
    s.failedCreateWritesIndex = false;
    detail::ResetClassification(s);
    s.reports.clear();
}

void SetEmbeddedLibrary(const fs::path& folder)
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    // Any previous embedded library is dropped first, and an empty folder leaves none. A new one
    // goes last, where EmbeddedFolder looks for it.
    if (!s.libraries.empty() && s.libraries.back().embedded) s.libraries.pop_back();
    if (!folder.empty()) s.libraries.push_back(LoadedLibrary{detail::CanonicalFolder(folder), "Embedded Library", true});
    detail::Reindex(s);
}

void AddLoadedLibrary(const fs::path& folder, const std::string& name)
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    // Without a name, the folder's last path component serves as the library name.
    LoadedLibrary lib{detail::CanonicalFolder(folder), name.empty() ? folder.filename().u8string() : name, false};
    // Inserted in front of the embedded library when there is one, which keeps the embedded
    // library last.
    auto at = (!s.libraries.empty() && s.libraries.back().embedded) ? s.libraries.end() - 1 : s.libraries.end();
    s.libraries.insert(at, std::move(lib));
    detail::Reindex(s);
}

std::vector<LoadedLibrary> Libraries()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    return s.libraries;
}

std::vector<IndexedPart> LibraryParts()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    std::vector<IndexedPart> out;
    // Copies only the index, file, name and unique id of each part, under the lock.
    for (const auto& p : s.parts) out.push_back(IndexedPart{p.index, p.file, p.head.name, p.head.ownUnID});
    return out;
}

void SetPartSearchGivesLastMatch(bool last)
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.searchGivesLastMatch = last;
}

bool IsPartOpen()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    return s.open.has_value();
}

bool OverwriteMode()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    return s.overwrite;
}

int DroppedParts()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    return s.dropped;
}

void SetScriptErrorHandler(ScriptErrorHandler handler)
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.scriptErrorHandler = std::move(handler);
}

std::vector<Report> Reports()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    return s.reports;
}

void ClearReports()
{
    auto& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.reports.clear();
}

}  // namespace hostsim
