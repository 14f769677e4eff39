#include "ACAPI/APIEnvironment.hpp"

#include <system_error>

#include "../sim/src/LibrarySim.hpp"
#include "hostsim/Faults.hpp"

namespace fs = std::filesystem;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

fs::path PathOf(const IO::Location& loc) { return fs::u8path(loc.ToUtf8Path()); }

GSErrCode GetLibraries(void* par1, void* par2)
{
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
        info.readOnly = !lib.embedded;
        list->Push(info);
    }
    return NoError;
}

// A location inside the embedded library; APIERR_NOLIB when there is none or it lies outside.
GSErrCode InsideEmbedded(const IO::Location* loc, fs::path* path)
{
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
    if (st.type() == fs::file_type::directory) return NoError;
    if (st.type() != fs::file_type::not_found) return APIERR_NAMEALREADYUSED;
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
    for (const auto& src : *sources) {
        const fs::path from = PathOf(src);
        if (!fs::is_regular_file(from, ec)) return APIERR_BADPARS;
        const fs::path to = folder / from.filename();
        const auto st = fs::symlink_status(to, ec);
        if (st.type() != fs::file_type::not_found && (!overwrite || st.type() != fs::file_type::regular)) return APIERR_NAMEALREADYUSED;
        copies.emplace_back(from, to);
    }
    for (const auto& c : copies) {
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
    s.overwrite = *static_cast<const bool*>(par1);
    return NoError;
}

}  // namespace

GSErrCode ACAPI_Environment(API_EnvironmentID code, void* par1, void* par2, void* par3)
{
    const std::string fourcc{static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code)};
    if (GSErrCode e = hostsim::Fault(("ACAPI_Environment/" + fourcc).c_str())) return e;
    switch (code) {
        case APIEnv_GetLibrariesID: return GetLibraries(par1, par2);
        case APIEnv_CreateFolderInLibraryID: return CreateFolder(par1);
        case APIEnv_CopyFilesIntoLibraryID: return CopyFiles(par1, par2, par3);
        case APIEnv_OverwriteLibPartID: return SetOverwrite(par1);
        default: return APIERR_NOTSUPPORTED;
    }
}
