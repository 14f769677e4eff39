// The host's file-system services: locations, names, files, folders, special folders and URI
// splitting. Every call that touches the disk passes a fault point named after it
// (e.g. "IO::FileSystem::CreateFolder"), so tests can make it fail.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "GSRoot/GSRoot.hpp"

namespace IO {

class Name {
public:
    Name() = default;
    Name(const GS::UniString& text) : text(text) {}
    Name(const char* text) : text(text) {}
    const GS::UniString& ToString() const { return text; }
    bool IsEmpty() const { return text.IsEmpty(); }
    // The extension after the last dot ("" when there is none).
    GS::UniString GetExtension() const;
    GS::UniString GetBase() const;

private:
    GS::UniString text;
};

// A file-system location: an absolute path made of local names.
class Location {
public:
    Location() = default;
    explicit Location(const GS::UniString& path) : path(path) {}
    explicit Location(const char* path) : path(path) {}

    GSErrCode AppendToLocal(const Name& name);
    GSErrCode DeleteLastLocalName();
    GSErrCode GetLastLocalName(Name* name) const;
    GSErrCode ToPath(GS::UniString* out) const { *out = path; return NoError; }
    GS::UniString ToDisplayText() const { return path; }
    std::string ToUtf8Path() const { return path.ToUtf8(); }
    bool IsEmpty() const { return path.IsEmpty(); }

    bool operator==(const Location& o) const { return path == o.path; }
    bool operator!=(const Location& o) const { return path != o.path; }

private:
    GS::UniString path;
};

class FileSystem {
public:
    enum SpecLocId : Int32 {
        UserSettingsFolder = 9,
        TemporaryFolder = 12,
        UserTemporaryFolder = 13,
    };
    enum EntryType : Int32 { File = 0, Folder = 1 };
    enum AccessDeniedTreatment : Int32 { FailOnAccessDenied = 0, AskOnAccessDenied = 1, ForceOnAccessDenied = 2 };
    enum DataSafety : Int32 { FastDelete = 0, SafeDelete = 1 };

    static constexpr GSErrCode TargetNotFound = static_cast<GSErrCode>(0x81010303u);
    static constexpr GSErrCode AccessDenied = static_cast<GSErrCode>(0x81010306u);
    static constexpr GSErrCode TargetExists = static_cast<GSErrCode>(0x81010307u);
    static constexpr GSErrCode GeneralIOError = static_cast<GSErrCode>(0x81010300u);

    GSErrCode GetSpecialLocation(SpecLocId id, Location* result) const;
    GSErrCode GetType(const Location& loc, EntryType* type) const;
    GSErrCode CreateFolder(const Location& loc, AccessDeniedTreatment adt = FailOnAccessDenied) const;
    GSErrCode CreateFile(const Location& loc) const;
    GSErrCode Delete(const Location& loc, DataSafety safety = FastDelete, AccessDeniedTreatment adt = FailOnAccessDenied) const;
    GSErrCode Copy(const Location& from, const Location& to) const;
    // Moves (renames) the entry at `from` to `to`. What happens when an entry is already at
    // `to` is not promised: a host may replace it or refuse with TargetExists, leaving both as
    // they were. The add-on relies on neither: it moves only onto a free name, or moves the old
    // entry aside first. The stand-in does either (hostsim::SetMoveReplacesTarget).
    GSErrCode Move(const Location& from, const Location& to) const;
};

extern FileSystem fileSystem;

class File {
public:
    enum OnNotFound : Int32 { Fail = 0, Create = 1 };
    enum OpenMode : Int32 { ReadMode = 0, WriteMode = 1, ReadWriteMode = 2 };

    explicit File(const Location& loc, OnNotFound mode = Fail);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    GSErrCode GetStatus() const { return status; }
    GSErrCode GetLocation(Location* loc) const { *loc = location; return NoError; }
    GSErrCode Open(OpenMode mode, FileSystem::AccessDeniedTreatment adt = FileSystem::FailOnAccessDenied);
    GSErrCode Close();
    GSErrCode GetDataLength(UInt64* length) const;
    GSErrCode ReadBin(char* buffer, USize count, USize* read = nullptr);
    GSErrCode WriteBin(const char* buffer, USize count);
    GSErrCode Flush();
    GSErrCode SeekTo(UInt64 position);
    GSErrCode ClearWriteProtection();
    bool IsOpen() const { return handle != nullptr; }

private:
    Location location;
    GSErrCode status = NoError;
    std::FILE* handle = nullptr;
};

// An output channel into a file, created or emptied on construction.
class FileOChannel : public GS::OChannel {
public:
    explicit FileOChannel(const Location& loc);
    ~FileOChannel() override;
    GSErrCode GetStatus() const { return status; }
    GSErrCode Close();

protected:
    GSErrCode WriteBytes(const char* bytes, USize length) override;

private:
    std::FILE* handle = nullptr;
    GSErrCode status = NoError;
};

class Folder {
public:
    enum OnNotFound : Int32 { Fail = 0, Create = 1 };
    static const GS::UniString DefaultBase;

    explicit Folder(const Location& loc, OnNotFound mode = Fail);
    GSErrCode GetStatus() const { return status; }
    GSErrCode GetLocation(Location* loc) const { *loc = location; return NoError; }

    // A name that no entry of the folder has yet: base (or DefaultBase when empty) with a
    // number when needed, and the extension after a dot when it is not empty.
    GSErrCode GenerateUnusedName(Name* result, const GS::UniString& base, const GS::UniString& extension) const;
    GSErrCode CreateFolder(const Name& name, FileSystem::AccessDeniedTreatment adt = FileSystem::FailOnAccessDenied);
    // Calls the visitor with each entry's name and whether it is a folder, in name order.
    // The visitor returns false to stop.
    GSErrCode Enumerate(const std::function<bool(const Name&, bool isFolder)>& visitor) const;

private:
    Location location;
    GSErrCode status = NoError;
};

namespace URI {

// A parsed address: scheme://[user@]host[:port]/path?query#fragment
class URI {
public:
    URI() = default;
    explicit URI(const GS::UniString& text);
    GS::UniString GetScheme() const { return scheme; }
    GS::UniString GetHost() const { return host; }
    GS::UniString GetPort() const { return port; }
    GS::UniString GetPath() const { return path; }
    GS::UniString GetQuery() const { return query; }
    // The path (at least "/") followed by "?" and the query when there is one.
    GS::UniString GetPathAndQuery() const;
    const GS::UniString& ToString() const { return text; }

private:
    GS::UniString text, scheme, host, port, path, query, fragment;
};

}  // namespace URI

}  // namespace IO
