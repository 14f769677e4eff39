/*
 * Static file helpers built on the host's IO layer: locations below special folders, tests and
 * creation of entries, whole-file reading and writing, replacement of a file's content by rename,
 * and names in the temporary folder. ReplaceFileContent writes the new bytes to a sibling named
 * with a "partial" extension, then MoveOver renames it onto the target. When the host refuses to
 * replace the target, MoveOver first parks the old file under a "previous" name.
 * RecoverInterruptedReplace later scans the folder for those two kinds of names, puts the newest
 * parked file back if the target is gone, and deletes the leftovers.
 */
#include "extensions/FolderExtensions.hpp"

#include <limits>
#include <vector>

namespace pemtrix::extensions {

namespace {

// The status goes back to the caller so a missing entry (TargetNotFound) can be told apart from
// other errors, which callers refuse rather than create over.
bool GetType(const IO::Location* location, GSErrCode* status, IO::FileSystem::EntryType* type)
{
    *status = IO::fileSystem.GetType(*location, type);
    return *status == NoError;
}

// True once the host has created the entry; clearing write protection afterwards does not change
// the result.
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
    // Any result other than TargetExists ends here: NoError is success, and every other error is a
    // failure with no second attempt.
    if (moved != IO::FileSystem::TargetExists) return moved == NoError;

    IO::Location aside;
    IO::Name toName, asideName;
    folder.GetLocation(&aside);
    // The aside name uses "previous" as its extension, which is the suffix
    // RecoverInterruptedReplace looks for.
    if (to.GetLastLocalName(&toName) != NoError || folder.GenerateUnusedName(&asideName, toName.ToString(), "previous") != NoError)
        return false;
    aside.AppendToLocal(asideName);
    if (IO::fileSystem.Move(to, aside) != NoError) return false;
    // If the new file cannot take the target's place, the old file is moved back so the target
    // reads as before.
    if (IO::fileSystem.Move(from, to) != NoError) {
        IO::fileSystem.Move(aside, to);
        return false;
    }
    // The old file is deleted only after the new one stands at `to`; if the process ends first,
    // the aside copy remains for recovery.
    IO::fileSystem.Delete(aside);
    return true;
}

// The number that Folder::GenerateUnusedName put between a file's name and the extension of a
// copy made for it: 0 for none, -1 when the text between is something else (another file's name).
long CopyNumber(const GS::UniString& between)
{
    // Examples: "" gives 0; "(2)" gives 2; "()" gives -1 because it is not empty but holds no
    // digit; "x" gives -1.
    long number = 0;
    bool digits = false;
    for (UIndex i = 0; i < between.GetLength(); ++i) {
        const GS::UniChar c = between[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            // Digits stop accumulating once the number reaches 100000000, so a long run of digits
            // cannot overflow; the value stays below 10^9.
            if (number < 100000000) number = number * 10 + (c - u'0');
        } else if (c != u' ' && c != u'(' && c != u')' && c != u'-' && c != u'_') {
            return -1;
        }
    }
    return between.IsEmpty() || digits ? number : -1;
}

// `alternate` selects the user's temporary folder. If the host has no such folder, the location
// stays empty, and callers treat that as no folder.
IO::Location TemporaryFolder(bool alternate)
{
    IO::Location folder;
    IO::fileSystem.GetSpecialLocation(alternate ? IO::FileSystem::UserTemporaryFolder : IO::FileSystem::TemporaryFolder, &folder);
    return folder;
}

}  // namespace

// Example "a/b/c.json": "a" and "b" are appended and ensured as folders, while "c.json" is
// appended without being created. An empty path yields the special folder itself.
IO::Location* FolderExtensions::GenerateLocation(IO::FileSystem::SpecLocId folder, const GS::UniString& relativePath)
{
    auto* location = new IO::Location();
    GS::Array<GS::UniString> parts;
    relativePath.Split("/", GS::UniString::SkipEmptyParts, &parts);
    if (IO::fileSystem.GetSpecialLocation(folder, location) != NoError) {
        delete location;
        return nullptr;
    }
    // Writing i + 1 < size, rather than i < size - 1, keeps the loop from underflowing when there
    // are no parts.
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
    // Access errors and any status other than TargetNotFound count as existing.
    return IO::fileSystem.GetType(*location, &type) != IO::FileSystem::TargetNotFound;
}

bool FolderExtensions::EnsureDirectory(const IO::Location* location)
{
    GSErrCode status;
    IO::FileSystem::EntryType type;
    // An existing entry of the wrong kind gives false and is not touched.
    if (GetType(location, &status, &type)) return type == IO::FileSystem::Folder;
    // Only a confirmed missing entry is created, so nothing is made over an entry whose type could
    // not be read.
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
    // A file already there is deleted and made again, which leaves it empty.
    if (IO::fileSystem.Delete(*location, IO::FileSystem::FastDelete, IO::FileSystem::ForceOnAccessDenied) != NoError) return false;
    return CreateWritableFile(location);
}

bool FolderExtensions::WriteToFile(const IO::Location* location, GSHandle data)
{
    if (!EnsureFile(location)) return false;
    IO::File file(*location, IO::File::Fail);
    if (file.Open(IO::File::WriteMode, IO::FileSystem::ForceOnAccessDenied) != NoError) return false;
    const GSSize size = BMGetHandleSize(data);
    // Flush and Close run even after a failed write, so the file is never left open. Each failure
    // still makes the result false.
    bool ok = size == 0 || file.WriteBin(*data, static_cast<USize>(size)) == NoError;
    ok = file.Flush() == NoError && ok;
    return file.Close() == NoError && ok;
}

GSHandle FolderExtensions::ReadFromFile(const IO::Location* location)
{
    IO::File file(*location, IO::File::Fail);
    UInt64 length = 0;
    // An empty file gives null, just as an unreadable one does, so ReadFromFileReadToEnd returns
    // an empty string in both cases.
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
    // The text is decoded from the handle's bytes with `code` before the handle is freed.
    GS::UniString text(*data, static_cast<std::size_t>(BMGetHandleSize(data)), code);
    BMKillHandle(&data);
    return text;
}

bool FolderExtensions::ReplaceFileContent(const IO::Location* location, const std::string& bytes)
{
    IO::FileSystem::EntryType type;
    const GSErrCode status = IO::fileSystem.GetType(*location, &type);
    // A folder at the location, or any error other than not found, stops the call before anything
    // is written.
    if (status == NoError && type != IO::FileSystem::File) return false;
    if (status != NoError && status != IO::FileSystem::TargetNotFound) return false;

    IO::Location folderLocation = *location;
    IO::Name fileName;
    if (folderLocation.GetLastLocalName(&fileName) != NoError || folderLocation.DeleteLastLocalName() != NoError) return false;
    IO::Folder folder(folderLocation);
    IO::Name partName;
    // The partial name is one no entry has yet, built from the file's name with a "partial"
    // extension.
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
    // Any failure removes the partial file. The target was left as it was, or was moved back by
    // MoveOver.
    if (!ok) IO::fileSystem.Delete(partial);
    return ok;
}

void FolderExtensions::RecoverInterruptedReplace(const IO::Location* location)
{
    IO::Location folderLocation = *location;
    IO::Name fileName;
    if (folderLocation.GetLastLocalName(&fileName) != NoError || folderLocation.DeleteLastLocalName() != NoError) return;
    const GS::UniString& base = fileName.ToString();

    struct Copy {
        IO::Location location;
        bool movedAside;  // the old file; otherwise a new text written beside it
        long number;
    };
    std::vector<Copy> copies;
    const IO::Folder folder(folderLocation);
    if (folder.GetStatus() != NoError) return;
    folder.Enumerate([&](const IO::Name& name, bool isFolder) {
        if (isFolder) return true;
        const GS::UniString& text = name.ToString();
        for (const bool movedAside : {true, false}) {
            const GS::UniString extension = movedAside ? ".previous" : ".partial";
            // The length test comes first, so the substring between prefix and suffix never has a
            // negative length when the two would overlap.
            if (text.GetLength() < base.GetLength() + extension.GetLength() || !text.BeginsWith(base) || !text.EndsWith(extension))
                continue;
            // Example: base "s.json" and name "s.json2.previous" give the text "2" in between, so
            // number 2, recorded as moved aside.
            const long number =
                CopyNumber(text.GetSubstring(base.GetLength(), text.GetLength() - base.GetLength() - extension.GetLength()));
            if (number < 0) continue;
            IO::Location at = folderLocation;
            at.AppendToLocal(name);
            copies.push_back({at, movedAside, number});
        }
        return true;
    });
    if (copies.empty()) return;

    IO::FileSystem::EntryType type;
    // The target is restored only when it is missing. The restored copy is erased from the list so
    // the deletions below keep it.
    if (IO::fileSystem.GetType(*location, &type) == IO::FileSystem::TargetNotFound) {
        // Names are numbered from the lowest free one, so a higher number was made later.
        auto last = copies.end();
        for (auto it = copies.begin(); it != copies.end(); ++it) {
            if (it->movedAside && (last == copies.end() || it->number > last->number)) last = it;
        }
        // If the move fails, the copy stays in the list; fileStands is then false, so the copy
        // survives.
        if (last != copies.end() && IO::fileSystem.Move(last->location, *location) == NoError) copies.erase(last);
    }
    // An old file moved aside is the only whole copy while no file stands at the location.
    const bool fileStands = IO::fileSystem.GetType(*location, &type) == NoError && type == IO::FileSystem::File;
    for (const Copy& copy : copies) {
        // Partial copies are always deleted. Moved-aside ones are deleted only when a file stands
        // at the location.
        if (!copy.movedAside || fileStands) IO::fileSystem.Delete(copy.location);
    }
}

IO::Location FolderExtensions::GenerateTempFile(const GS::UniString& extension, bool alternate)
{
    IO::Location folderLocation = TemporaryFolder(alternate);
    if (folderLocation.IsEmpty()) return IO::Location();
    IO::Folder folder(folderLocation);
    IO::Name name;
    // An empty base with the extension; nothing is created here, so the name is free only until
    // another entry takes it.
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
