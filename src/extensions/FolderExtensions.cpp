#include "extensions/FolderExtensions.hpp"

#include <limits>

namespace pemtrix::extensions {

namespace {

bool GetType(const IO::Location* location, GSErrCode* status, IO::FileSystem::EntryType* type)
{
    *status = IO::fileSystem.GetType(*location, type);
    return *status == NoError;
}

bool CreateWritableFile(const IO::Location* location)
{
    if (IO::fileSystem.CreateFile(*location) != NoError) return false;
    IO::File file(*location, IO::File::Fail);
    file.ClearWriteProtection();
    return true;
}

// Puts `from` in the place of the file `to`. The host does not promise that a move replaces an
// existing target; when it refuses, the old file is moved aside first and removed only once the
// new one is in place, so a whole file stands at `to` or beside it at every moment.
bool MoveOver(const IO::Folder& folder, const IO::Location& from, const IO::Location& to)
{
    const GSErrCode moved = IO::fileSystem.Move(from, to);
    if (moved != IO::FileSystem::TargetExists) return moved == NoError;

    IO::Location aside;
    IO::Name toName, asideName;
    folder.GetLocation(&aside);
    if (to.GetLastLocalName(&toName) != NoError || folder.GenerateUnusedName(&asideName, toName.ToString(), "previous") != NoError)
        return false;
    aside.AppendToLocal(asideName);
    if (IO::fileSystem.Move(to, aside) != NoError) return false;
    if (IO::fileSystem.Move(from, to) != NoError) {
        IO::fileSystem.Move(aside, to);
        return false;
    }
    IO::fileSystem.Delete(aside);
    return true;
}

IO::Location TemporaryFolder(bool alternate)
{
    IO::Location folder;
    IO::fileSystem.GetSpecialLocation(alternate ? IO::FileSystem::UserTemporaryFolder : IO::FileSystem::TemporaryFolder, &folder);
    return folder;
}

}  // namespace

IO::Location* FolderExtensions::GenerateLocation(IO::FileSystem::SpecLocId folder, const GS::UniString& relativePath)
{
    auto* location = new IO::Location();
    GS::Array<GS::UniString> parts;
    relativePath.Split("/", GS::UniString::SkipEmptyParts, &parts);
    if (IO::fileSystem.GetSpecialLocation(folder, location) != NoError) {
        delete location;
        return nullptr;
    }
    for (UIndex i = 0; i + 1 < parts.GetSize(); ++i) {
        location->AppendToLocal(IO::Name(parts[i]));
        if (!EnsureDirectory(location)) {
            delete location;
            throw GS::GSException("Failed to ensure directory " + parts[i]);
        }
    }
    if (!parts.IsEmpty()) location->AppendToLocal(IO::Name(parts.GetLast()));
    return location;
}

bool FolderExtensions::FileExists(const IO::Location* location)
{
    IO::FileSystem::EntryType type;
    return IO::fileSystem.GetType(*location, &type) != IO::FileSystem::TargetNotFound;
}

bool FolderExtensions::EnsureDirectory(const IO::Location* location)
{
    GSErrCode status;
    IO::FileSystem::EntryType type;
    if (GetType(location, &status, &type)) return type == IO::FileSystem::Folder;
    if (status != IO::FileSystem::TargetNotFound) return false;
    return IO::fileSystem.CreateFolder(*location, IO::FileSystem::ForceOnAccessDenied) == NoError;
}

bool FolderExtensions::EnsureFile(const IO::Location* location)
{
    GSErrCode status;
    IO::FileSystem::EntryType type;
    if (GetType(location, &status, &type)) return type == IO::FileSystem::File;
    if (status != IO::FileSystem::TargetNotFound) return false;
    return CreateWritableFile(location);
}

bool FolderExtensions::EnsureNewFile(const IO::Location* location)
{
    GSErrCode status;
    IO::FileSystem::EntryType type;
    if (!GetType(location, &status, &type)) return status == IO::FileSystem::TargetNotFound && CreateWritableFile(location);
    if (type != IO::FileSystem::File) return false;
    if (IO::fileSystem.Delete(*location, IO::FileSystem::FastDelete, IO::FileSystem::ForceOnAccessDenied) != NoError) return false;
    return CreateWritableFile(location);
}

bool FolderExtensions::WriteToFile(const IO::Location* location, GSHandle data)
{
    if (!EnsureFile(location)) return false;
    IO::File file(*location, IO::File::Fail);
    if (file.Open(IO::File::WriteMode, IO::FileSystem::ForceOnAccessDenied) != NoError) return false;
    const GSSize size = BMGetHandleSize(data);
    bool ok = size == 0 || file.WriteBin(*data, static_cast<USize>(size)) == NoError;
    ok = file.Flush() == NoError && ok;
    return file.Close() == NoError && ok;
}

GSHandle FolderExtensions::ReadFromFile(const IO::Location* location)
{
    IO::File file(*location, IO::File::Fail);
    UInt64 length = 0;
    if (file.GetDataLength(&length) != NoError || length == 0) return nullptr;
    // The host reads at most a USize at once; a longer file would come back as its first
    // (length mod 4 GiB) bytes in a buffer of the full length, the rest zero.
    if (length > std::numeric_limits<USize>::max()) return nullptr;
    if (file.Open(IO::File::ReadMode, IO::FileSystem::ForceOnAccessDenied) != NoError) return nullptr;
    GSHandle data = BMAllocateHandle(static_cast<GSSize>(length), 0, 0);
    if (data == nullptr) return nullptr;
    // A short or failed read would hand out a buffer that looks like the file but is not.
    if (file.ReadBin(*data, static_cast<USize>(length)) != NoError) BMKillHandle(&data);
    file.Close();
    return data;
}

GS::UniString FolderExtensions::ReadFromFileReadToEnd(const IO::Location* location, GSCharCode code)
{
    GSHandle data = ReadFromFile(location);
    if (data == nullptr) return GS::UniString();
    GS::UniString text(*data, static_cast<std::size_t>(BMGetHandleSize(data)), code);
    BMKillHandle(&data);
    return text;
}

bool FolderExtensions::ReplaceFileContent(const IO::Location* location, const std::string& bytes)
{
    IO::FileSystem::EntryType type;
    const GSErrCode status = IO::fileSystem.GetType(*location, &type);
    if (status == NoError && type != IO::FileSystem::File) return false;
    if (status != NoError && status != IO::FileSystem::TargetNotFound) return false;

    IO::Location folderLocation = *location;
    IO::Name fileName;
    if (folderLocation.GetLastLocalName(&fileName) != NoError || folderLocation.DeleteLastLocalName() != NoError) return false;
    IO::Folder folder(folderLocation);
    IO::Name partName;
    if (folder.GetStatus() != NoError || folder.GenerateUnusedName(&partName, fileName.ToString(), "partial") != NoError) return false;
    IO::Location partial = folderLocation;
    partial.AppendToLocal(partName);
    if (!EnsureNewFile(&partial)) return false;

    bool ok = false;
    {
        IO::File file(partial, IO::File::Fail);
        if (file.Open(IO::File::WriteMode, IO::FileSystem::ForceOnAccessDenied) == NoError) {
            ok = bytes.empty() || file.WriteBin(bytes.data(), static_cast<USize>(bytes.size())) == NoError;
            ok = file.Flush() == NoError && ok;
            ok = file.Close() == NoError && ok;
        }
    }
    if (ok) ok = MoveOver(folder, partial, *location);
    if (!ok) IO::fileSystem.Delete(partial);
    return ok;
}

IO::Location FolderExtensions::GenerateTempFile(const GS::UniString& extension, bool alternate)
{
    IO::Location folderLocation = TemporaryFolder(alternate);
    if (folderLocation.IsEmpty()) return IO::Location();
    IO::Folder folder(folderLocation);
    IO::Name name;
    if (folder.GenerateUnusedName(&name, GS::UniString(), extension) != NoError) return IO::Location();
    folderLocation.AppendToLocal(name);
    return folderLocation;
}

IO::Location FolderExtensions::GenerateTempFolder(bool alternate)
{
    IO::Location folderLocation = TemporaryFolder(alternate);
    if (folderLocation.IsEmpty()) return IO::Location();
    IO::Folder folder(folderLocation);
    IO::Name name;
    if (folder.GenerateUnusedName(&name, IO::Folder::DefaultBase, GS::UniString()) != NoError) return IO::Location();
    folder.CreateFolder(name, IO::FileSystem::ForceOnAccessDenied);
    folderLocation.AppendToLocal(name);
    return folderLocation;
}

}  // namespace pemtrix::extensions
