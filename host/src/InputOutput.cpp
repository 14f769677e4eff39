/*
 * Implements the IO layer on std::filesystem and C stdio. Location holds a slash-separated path
 * text that PathOf turns into a filesystem path. FileSystem performs whole-entry operations, File
 * and FileOChannel wrap a FILE handle, and Folder builds on FileSystem. Most operations first
 * consult the armed fault for their name, then map std::error_code or errno values to FileSystem
 * codes through FromErrno. URI splits an address text into scheme, host, port, path, query and
 * fragment.
 */
#include "InputOutput/InputOutput.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "hostsim/Faults.hpp"
#include "hostsim/Folders.hpp"

namespace fs = std::filesystem;

namespace IO {

FileSystem fileSystem;
const GS::UniString Folder::DefaultBase("Untitled");

namespace {

fs::path PathOf(const Location& loc) { return fs::u8path(loc.ToUtf8Path()); }

// Maps errno values to the nearest FileSystem code; any value not listed becomes GeneralIOError.
GSErrCode FromErrno(int e)
{
    switch (e) {
        case ENOENT: case ENOTDIR: return FileSystem::TargetNotFound;
        case EACCES: case EPERM: case EROFS: return FileSystem::AccessDenied;
        case EEXIST: return FileSystem::TargetExists;
        default: return FileSystem::GeneralIOError;
    }
}

GSErrCode FromError(const std::error_code& ec) { return ec ? FromErrno(ec.value()) : NoError; }

}  // namespace

GS::UniString Name::GetExtension() const
{
    // A dot at index 0, as in ".profile", does not start an extension. E.g. "a.b.txt" gives
    // extension "txt" and base "a.b".
    UIndex dot = text.FindLast(u'.');
    if (dot == MaxUIndex || dot == 0) return GS::UniString();
    return text.GetSubstring(dot + 1, text.GetLength() - dot - 1);
}

GS::UniString Name::GetBase() const
{
    UIndex dot = text.FindLast(u'.');
    if (dot == MaxUIndex || dot == 0) return text;
    return text.GetPrefix(dot);
}

GSErrCode Location::AppendToLocal(const Name& name)
{
    if (name.IsEmpty()) return Error;
    // Adds a separator only when the path lacks one, so "/tmp" and "/tmp/" both give "/tmp/x".
    if (!path.EndsWith("/")) path += "/";
    path += name.ToString();
    return NoError;
}

GSErrCode Location::DeleteLastLocalName()
{
    UIndex slash = path.FindLast(u'/');
    // A slash at index 0 is refused, so "/a" cannot be cut back to the root; "/a/b" becomes "/a".
    if (slash == MaxUIndex || slash == 0) return Error;
    path = path.GetPrefix(slash);
    return NoError;
}

GSErrCode Location::GetLastLocalName(Name* name) const
{
    UIndex slash = path.FindLast(u'/');
    if (slash == MaxUIndex) return Error;
    *name = Name(path.GetSubstring(slash + 1, path.GetLength()));
    return NoError;
}

GSErrCode FileSystem::GetSpecialLocation(SpecLocId id, Location* result) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::GetSpecialLocation")) return e;
    auto folder = hostsim::GetSpecialFolder(id);
    if (!folder) return TargetNotFound;
    *result = Location(GS::UniString(folder->u8string(), CC_UTF8));
    return NoError;
}

GSErrCode FileSystem::GetType(const Location& loc, EntryType* type) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::GetType")) return e;
    std::error_code ec;
    auto st = fs::status(PathOf(loc), ec);
    // not_found is tested before ec, so a missing path gives TargetNotFound whatever error code
    // status set.
    if (st.type() == fs::file_type::not_found) return TargetNotFound;
    if (ec) return FromError(ec);
    *type = st.type() == fs::file_type::directory ? Folder : File;
    return NoError;
}

GSErrCode FileSystem::CreateFolder(const Location& loc, AccessDeniedTreatment) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::CreateFolder")) return e;
    std::error_code ec;
    // Any existing entry, file or folder, gives TargetExists before creation is tried.
    if (fs::exists(PathOf(loc), ec)) return TargetExists;
    fs::create_directory(PathOf(loc), ec);
    return FromError(ec);
}

GSErrCode FileSystem::CreateFile(const Location& loc) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::CreateFile")) return e;
    std::error_code ec;
    if (fs::exists(PathOf(loc), ec)) return TargetExists;
    // Opening with "wb" and closing at once leaves an empty file.
    std::FILE* f = std::fopen(PathOf(loc).c_str(), "wb");
    if (f == nullptr) return FromErrno(errno);
    std::fclose(f);
    return NoError;
}

GSErrCode FileSystem::Delete(const Location& loc, DataSafety, AccessDeniedTreatment) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::Delete")) return e;
    std::error_code ec;
    if (!fs::exists(PathOf(loc), ec)) return TargetNotFound;
    // remove_all deletes a folder together with all its contents.
    fs::remove_all(PathOf(loc), ec);
    return FromError(ec);
}

GSErrCode FileSystem::Copy(const Location& from, const Location& to) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::Copy")) return e;
    std::error_code ec;
    // Copies folders recursively and overwrites existing targets, so Copy never returns
    // TargetExists.
    fs::copy(PathOf(from), PathOf(to), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return FromError(ec);
}

GSErrCode FileSystem::Move(const Location& from, const Location& to) const
{
    if (GSErrCode e = hostsim::Fault("IO::FileSystem::Move")) return e;
    std::error_code ec;
    // symlink_status makes even a dangling link at the target count as existing. The check is
    // skipped when the simulation lets a move replace its target.
    if (!hostsim::MoveReplacesTarget() && fs::symlink_status(PathOf(to), ec).type() != fs::file_type::not_found) return TargetExists;
    fs::rename(PathOf(from), PathOf(to), ec);
    return FromError(ec);
}

File::File(const Location& loc, OnNotFound mode) : location(loc)
{
    std::error_code ec;
    if (!fs::exists(PathOf(loc), ec)) {
        // Only a missing entry sets status. In Create mode an empty file is made through
        // CreateFile, which has its own fault point; otherwise status becomes TargetNotFound.
        status = mode == Create ? fileSystem.CreateFile(loc) : FileSystem::TargetNotFound;
    }
}

File::~File() { Close(); }

GSErrCode File::Open(OpenMode mode, FileSystem::AccessDeniedTreatment)
{
    if (GSErrCode e = hostsim::Fault("IO::File::Open")) return e;
    // Opening an already open File is refused.
    if (handle != nullptr) return Error;
    const char* m = mode == ReadMode ? "rb" : "r+b";
    handle = std::fopen(PathOf(location).c_str(), m);
    // Write modes keep existing content by opening with "r+b". They fall back to "w+b", which
    // creates the file, only when it is missing.
    if (handle == nullptr && mode != ReadMode && errno == ENOENT) handle = std::fopen(PathOf(location).c_str(), "w+b");
    return handle == nullptr ? FromErrno(errno) : NoError;
}

GSErrCode File::Close()
{
    if (handle == nullptr) return NoError;
    // The handle is closed and cleared even under an armed fault, so the destructor never closes
    // it twice. The fault code takes precedence over the fclose result.
    GSErrCode e = hostsim::Fault("IO::File::Close");
    int rc = std::fclose(handle);
    handle = nullptr;
    if (e != NoError) return e;
    return rc == 0 ? NoError : FileSystem::GeneralIOError;
}

GSErrCode File::GetDataLength(UInt64* length) const
{
    if (GSErrCode e = hostsim::Fault("IO::File::GetDataLength")) return e;
    std::error_code ec;
    // Asks the filesystem for the size by path, so it works whether or not the File is open.
    auto size = fs::file_size(PathOf(location), ec);
    if (ec) return FromError(ec);
    *length = size;
    return NoError;
}

GSErrCode File::ReadBin(char* buffer, USize count, USize* read)
{
    // *read is reset before the fault check, so every failure path reports 0 bytes. A short read
    // still reports its count but returns GeneralIOError; e.g. asking for 10 bytes 4 before the
    // end gives *read 4.
    if (read != nullptr) *read = 0;
    if (GSErrCode e = hostsim::Fault("IO::File::ReadBin")) return e;
    if (handle == nullptr) return Error;
    std::size_t n = std::fread(buffer, 1, count, handle);
    if (read != nullptr) *read = static_cast<USize>(n);
    return n == count ? NoError : FileSystem::GeneralIOError;
}

GSErrCode File::WriteBin(const char* buffer, USize count)
{
    if (GSErrCode e = hostsim::Fault("IO::File::WriteBin")) return e;
    if (handle == nullptr) return Error;
    return std::fwrite(buffer, 1, count, handle) == count ? NoError : FileSystem::GeneralIOError;
}

GSErrCode File::Flush()
{
    if (GSErrCode e = hostsim::Fault("IO::File::Flush")) return e;
    if (handle == nullptr) return Error;
    return std::fflush(handle) == 0 ? NoError : FileSystem::GeneralIOError;
}

GSErrCode File::SeekTo(UInt64 position)
{
    if (handle == nullptr) return Error;
    // Has no fault point, unlike the other handle operations.
    return std::fseek(handle, static_cast<long>(position), SEEK_SET) == 0 ? NoError : FileSystem::GeneralIOError;
}

GSErrCode File::ClearWriteProtection()
{
    if (GSErrCode e = hostsim::Fault("IO::File::ClearWriteProtection")) return e;
    std::error_code ec;
    // Adds owner write permission and leaves the other permission bits as they are.
    fs::permissions(PathOf(location), fs::perms::owner_write, fs::perm_options::add, ec);
    return FromError(ec);
}

FileOChannel::FileOChannel(const Location& loc)
{
    // A fault or a failed open is kept in status, which WriteBytes returns later.
    if ((status = hostsim::Fault("IO::FileOChannel::Open")) != NoError) return;
    handle = std::fopen(PathOf(loc).c_str(), "wb");
    if (handle == nullptr) status = FromErrno(errno);
}

FileOChannel::~FileOChannel() { Close(); }

GSErrCode FileOChannel::Close()
{
    if (handle == nullptr) return NoError;
    int rc = std::fclose(handle);
    handle = nullptr;
    return rc == 0 ? NoError : FileSystem::GeneralIOError;
}

GSErrCode FileOChannel::WriteBytes(const char* bytes, USize length)
{
    if (handle == nullptr) return status != NoError ? status : Error;
    return std::fwrite(bytes, 1, length, handle) == length ? NoError : FileSystem::GeneralIOError;
}

Folder::Folder(const Location& loc, OnNotFound mode) : location(loc)
{
    FileSystem::EntryType type;
    GSErrCode e = fileSystem.GetType(loc, &type);
    // A missing folder is created only in Create mode; an existing file at the location sets
    // status to Error.
    if (e == FileSystem::TargetNotFound && mode == Create) e = fileSystem.CreateFolder(loc);
    else if (e == NoError && type != FileSystem::Folder) e = Error;
    status = e;
}

GSErrCode Folder::GenerateUnusedName(Name* result, const GS::UniString& base, const GS::UniString& extension) const
{
    if (GSErrCode e = hostsim::Fault("IO::Folder::GenerateUnusedName")) return e;
    // Tries the plain name first, then numbered ones; e.g. base "Report" with extension "txt"
    // gives "Report.txt", then "Report 1.txt", then "Report 2.txt". An empty base uses
    // DefaultBase. The loop returns only when it finds a free name.
    const GS::UniString stem = base.IsEmpty() ? DefaultBase : base;
    const GS::UniString suffix = extension.IsEmpty() ? GS::UniString() : "." + extension;
    for (UInt32 n = 0;; ++n) {
        GS::UniString candidate = stem;
        if (n > 0) candidate += GS::UniString(" " + std::to_string(n));
        candidate += suffix;
        Location probe = location;
        probe.AppendToLocal(Name(candidate));
        std::error_code ec;
        if (!fs::exists(PathOf(probe), ec)) {
            *result = Name(candidate);
            return NoError;
        }
    }
}

GSErrCode Folder::CreateFolder(const Name& name, FileSystem::AccessDeniedTreatment adt)
{
    Location sub = location;
    sub.AppendToLocal(name);
    return fileSystem.CreateFolder(sub, adt);
}

GSErrCode Folder::Enumerate(const std::function<bool(const Name&, bool isFolder)>& visitor) const
{
    if (GSErrCode e = hostsim::Fault("IO::Folder::Enumerate")) return e;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // All entries are read before any visitor call and then sorted by file name. The order
    // therefore does not depend on the filesystem, and the visitor may change the folder while it
    // runs.
    for (fs::directory_iterator it(PathOf(location), ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return FromError(ec);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::error_code tec;
        // An error from is_directory is not returned; the entry is then passed as not a folder.
        bool isFolder = entry.is_directory(tec);
        if (!visitor(Name(GS::UniString(entry.path().filename().u8string(), CC_UTF8)), isFolder)) break;
    }
    return NoError;
}

namespace URI {

URI::URI(const GS::UniString& t) : text(t)
{
    GS::UniString rest = t;
    UIndex colon = rest.FindFirst(GS::UniString("://"));
    if (colon != MaxUIndex) {
        scheme = rest.GetPrefix(colon);
        rest = rest.GetSubstring(colon + 3, rest.GetLength());
    }
    UIndex hash = rest.FindFirst(u'#');
    if (hash != MaxUIndex) {
        fragment = rest.GetSubstring(hash + 1, rest.GetLength());
        rest = rest.GetPrefix(hash);
    }
    UIndex pathStart = rest.FindFirst(u'/');
    UIndex queryStart = rest.FindFirst(u'?');
    // min picks whichever of '/' and '?' comes first; if neither is present, MaxUIndex leaves the
    // whole rest as authority.
    UIndex authEnd = std::min(pathStart, queryStart);
    GS::UniString authority = authEnd == MaxUIndex ? rest : rest.GetPrefix(authEnd);
    GS::UniString tail = authEnd == MaxUIndex ? GS::UniString() : rest.GetSubstring(authEnd, rest.GetLength());
    UIndex at = authority.FindLast(u'@');
    if (at != MaxUIndex) authority = authority.GetSubstring(at + 1, authority.GetLength());
    UIndex portColon = authority.FindLast(u':');
    if (portColon != MaxUIndex && authority.FindLast(u']') == MaxUIndex) {
        port = authority.GetSubstring(portColon + 1, authority.GetLength());
        authority = authority.GetPrefix(portColon);
    }
    host = authority;
    UIndex q = tail.FindFirst(u'?');
    if (q != MaxUIndex) {
        path = tail.GetPrefix(q);
        query = tail.GetSubstring(q + 1, tail.GetLength());
    } else {
        path = tail;
    }
}

GS::UniString URI::GetPathAndQuery() const
{
    GS::UniString r = path.IsEmpty() ? GS::UniString("/") : path;
    if (!query.IsEmpty()) r += "?" + query;
    return r;
}

}  // namespace URI

}  // namespace IO
