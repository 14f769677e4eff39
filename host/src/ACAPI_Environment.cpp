/*
 * Dispatches ACAPI_Environment requests for libraries, project information, stories and project
 * notes against the simulated library and project state. Library operations lock the library
 * state's recursive mutex and confine file-system changes to the embedded library's folder, while
 * project queries take the project's own mutex. The dispatcher builds a four-character name from
 * the request code, labels the main-thread check and fault lookup with it, then routes to one
 * handler; unknown codes return APIERR_NOTSUPPORTED. Some handlers allocate locations or handles
 * that pass to the caller through the output structure.
 */
#include "ACAPI/APIEnvironment.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "simstate/LibrarySim.hpp"
#include "simstate/ProjectSim.hpp"
#include "hostsim/Faults.hpp"
#include "hostsim/MainLoop.hpp"

namespace fs = std::filesystem;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

fs::path PathOf(const IO::Location& loc) { return fs::u8path(loc.ToUtf8Path()); }

GSErrCode GetLibraries(void* par1, void* par2)
{
    // par1 receives the list and par2 receives the embedded library's position in it, or -1 when
    // no library is embedded; with several embedded libraries the last one wins.
    auto* list = static_cast<GS::Array<API_LibraryInfo>*>(par1);
    auto* embeddedIndex = static_cast<Int32*>(par2);
    if (list == nullptr || embeddedIndex == nullptr) return APIERR_BADPARS;
    auto& s = hostsim::detail::State();
    Guard guard(s.mutex);
    list->Clear();
    *embeddedIndex = -1;
    for (const auto& lib : s.libraries) {
        if (lib.embedded) *embeddedIndex = static_cast<Int32>(list->GetSize());
        API_LibraryInfo info;
        info.location = IO::Location(GS::UniString(lib.folder.u8string(), CC_UTF8));
        info.name = GS::UniString(lib.name, CC_UTF8);
        // Only the embedded library is writable; every other library is reported read-only.
        info.readOnly = !lib.embedded;
        list->Push(info);
    }
    return NoError;
}

// A location inside the embedded library; APIERR_NOLIB when there is none or it lies outside.
GSErrCode InsideEmbedded(const IO::Location* loc, fs::path* path)
{
    // Reads the library state without locking it, so callers must already hold s.mutex; both
    // callers do. path is filled before the inside check, so it is set even when APIERR_NOLIB is
    // returned for a location outside.
    if (loc == nullptr) return APIERR_BADPARS;
    auto& s = hostsim::detail::State();
    auto embedded = hostsim::detail::EmbeddedFolder(s);
    if (!embedded) return APIERR_NOLIB;
    *path = PathOf(*loc);
    return hostsim::detail::IsInside(*embedded, *path) ? NoError : APIERR_NOLIB;
}

GSErrCode CreateFolder(void* par1)
{
    auto& s = hostsim::detail::State();
    Guard guard(s.mutex);
    fs::path folder;
    if (GSErrCode e = InsideEmbedded(static_cast<const IO::Location*>(par1), &folder)) return e;
    std::error_code ec;
    const auto st = fs::status(folder, ec);
    // An existing folder counts as success, so repeating the call is harmless; any other kind of
    // entry at that path is a name clash.
    if (st.type() == fs::file_type::directory) return NoError;
    if (st.type() != fs::file_type::not_found) return APIERR_NAMEALREADYUSED;
    // Only one level is created, so the parent must already be a directory.
    if (!fs::is_directory(folder.parent_path(), ec)) return APIERR_BADPARS;
    fs::create_directory(folder, ec);
    return ec ? APIERR_GENERAL : NoError;
}

GSErrCode CopyFiles(void* par1, void* par2, void* par3)
{
    auto& s = hostsim::detail::State();
    Guard guard(s.mutex);
    fs::path folder;
    if (GSErrCode e = InsideEmbedded(static_cast<const IO::Location*>(par1), &folder)) return e;
    const auto* sources = static_cast<const GS::Array<IO::Location>*>(par2);
    const bool overwrite = par3 != nullptr && *static_cast<const bool*>(par3);
    std::error_code ec;
    if (sources == nullptr || !fs::is_directory(folder, ec)) return APIERR_BADPARS;
    std::vector<std::pair<fs::path, fs::path>> copies;
    // This first pass only checks each source and target, so a bad entry anywhere rejects the
    // whole batch before any file is copied.
    for (const auto& src : *sources) {
        const fs::path from = PathOf(src);
        if (!fs::is_regular_file(from, ec)) return APIERR_BADPARS;
        const fs::path to = folder / from.filename();
        // symlink_status makes a link at the target count as its own non-regular entry, so it is
        // refused even with overwrite set; an existing regular file is replaced only when par3
        // points to true.
        const auto st = fs::symlink_status(to, ec);
        if (st.type() != fs::file_type::not_found && (!overwrite || st.type() != fs::file_type::regular)) return APIERR_NAMEALREADYUSED;
        copies.emplace_back(from, to);
    }
    for (const auto& c : copies) {
        // Overwriting is allowed here because the first pass already refused every target that
        // must not be replaced.
        fs::copy_file(c.first, c.second, fs::copy_options::overwrite_existing, ec);
        if (ec) return APIERR_GENERAL;
    }
    return NoError;
}

GSErrCode SetOverwrite(void* par1)
{
    if (par1 == nullptr) return APIERR_BADPARS;
    auto& s = hostsim::detail::State();
    Guard guard(s.mutex);
    // ACAPI_LibPart_Create captures this flag when it opens a part, so a later change does not
    // affect a part that is already open.
    s.overwrite = *static_cast<const bool*>(par1);
    return NoError;
}

IO::Location* NewLocation(const std::optional<fs::path>& path)
{
    // The location is heap-allocated and owned by whoever receives it; an absent path yields null.
    return path ? new IO::Location(GS::UniString(path->u8string(), CC_UTF8)) : nullptr;
}

GSErrCode GetProjectInfo(void* par1)
{
    auto* info = static_cast<API_ProjectInfo*>(par1);
    if (info == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    std::lock_guard<std::mutex> guard(p.mutex);
    *info = API_ProjectInfo{};
    // A project without a file is untitled, and one with a shared location is teamwork.
    info->untitled = !p.file.has_value();
    info->teamwork = p.shared.has_value();
    info->location = NewLocation(p.file);
    info->location_team = NewLocation(p.shared);
    return NoError;
}

GSErrCode GetStories(void* par1)
{
    auto* info = static_cast<API_StoryInfo*>(par1);
    if (info == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    std::lock_guard<std::mutex> guard(p.mutex);
    std::vector<hostsim::Story> stories = p.stories;
    // Sorting a copy leaves the project's stored order alone; floorId is then the 1-based position
    // in this order, e.g. indices -1, 0, 2 get floorIds 1, 2, 3.
    std::sort(stories.begin(), stories.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    // One handle holds all records; it is returned in info->data and the caller owns it.
    GSHandle block = BMAllocateHandle(static_cast<GSSize>(stories.size() * sizeof(API_StoryType)), 0, 0);
    if (block == nullptr) return APIERR_MEMFULL;
    auto* records = reinterpret_cast<API_StoryType*>(*block);
    for (std::size_t i = 0; i < stories.size(); ++i) {
        records[i].index = stories[i].index;
        records[i].floorId = static_cast<Int32>(i + 1);
        records[i].level = stories[i].level;
        const GS::UniString name(stories[i].name, CC_UTF8);
        // Story names are cut to 255 UTF-16 units.
        const UIndex n = std::min<UIndex>(name.GetLength(), 255);
        for (UIndex c = 0; c < n; ++c) records[i].uName[c] = name[c];
    }
    *info = API_StoryInfo{};
    info->firstStory = stories.front().index;
    info->lastStory = stories.back().index;
    // The active story is reported as the one with the lowest index.
    info->actStory = stories.front().index;
    info->data = reinterpret_cast<API_StoryType**>(block);
    return NoError;
}

// Cuts UTF-8 text to fit `size` bytes with its terminator, never inside a character.
void CopyNote(char* target, std::size_t size, const std::string& text)
{
    // size must be at least 1. The loop backs off over UTF-8 continuation bytes (10xxxxxx): with
    // size 3 and text "aéb" (bytes 61 C3 A9 62), n starts at 2, text[2] is a continuation byte, so
    // n becomes 1 and only "a" is kept.
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

GSErrCode GetProjectNotes(void* par1)
{
    auto* info = static_cast<API_ProjectNoteInfo*>(par1);
    if (info == nullptr) return APIERR_BADPARS;
    auto& p = hostsim::detail::Project();
    std::lock_guard<std::mutex> guard(p.mutex);
    const auto& n = p.notes;
    *info = API_ProjectNoteInfo{};
    CopyNote(info->client, sizeof info->client, n.client);
    CopyNote(info->projectName, sizeof info->projectName, n.projectName);
    CopyNote(info->company, sizeof info->company, n.company);
    CopyNote(info->street, sizeof info->street, n.street);
    CopyNote(info->city, sizeof info->city, n.city);
    CopyNote(info->country, sizeof info->country, n.country);
    CopyNote(info->code, sizeof info->code, n.code);
    CopyNote(info->architect, sizeof info->architect, n.architect);
    CopyNote(info->notes, sizeof info->notes, n.notes);
    return NoError;
}

}  // namespace

GSErrCode ACAPI_Environment(API_EnvironmentID code, void* par1, void* par2, void* par3)
{
    // Takes the code's four bytes from high to low, so a code built from four characters reads
    // back in the same order.
    const std::string fourcc{static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code)};
    hostsim::CheckMainThread(("ACAPI_Environment/" + fourcc).c_str());
    if (GSErrCode e = hostsim::Fault(("ACAPI_Environment/" + fourcc).c_str())) return e;
    switch (code) {
        case APIEnv_GetLibrariesID: return GetLibraries(par1, par2);
        case APIEnv_CreateFolderInLibraryID: return CreateFolder(par1);
        case APIEnv_CopyFilesIntoLibraryID: return CopyFiles(par1, par2, par3);
        case APIEnv_OverwriteLibPartID: return SetOverwrite(par1);
        case APIEnv_ProjectID: return GetProjectInfo(par1);
        case APIEnv_GetStorySettingsID: return GetStories(par1);
        case APIEnv_GetProjectNotesID: return GetProjectNotes(par1);
        default: return APIERR_NOTSUPPORTED;
    }
}
