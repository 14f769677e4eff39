// File and folder operations shared by the settings, the import and the library part writer:
// locations below the host's special folders, existence tests, whole-file reading and writing,
// JSON files, and names for temporary files and folders. Every operation is static.
#pragma once

#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"
#include "json/Converter.hpp"

namespace pemtrix::extensions {

class FolderExtensions {
public:
    FolderExtensions() = delete;

    // The location of `relativePath` ("/" between parts) below the special folder, with every
    // folder on the way created. A new location the caller owns, or null when the host has no
    // such special folder. Throws GS::GSException "Failed to ensure directory <part>" when a
    // folder cannot be made; folders made before stay.
    static IO::Location* GenerateLocation(IO::FileSystem::SpecLocId folder, const GS::UniString& relativePath);

    // False only when the host says the entry does not exist; any other answer counts as there.
    static bool FileExists(const IO::Location* location);
    static bool EnsureDirectory(const IO::Location* location);
    // A file at the location, created when missing; an existing file is left unchanged.
    static bool EnsureFile(const IO::Location* location);
    // An empty writable file at the location; an existing file is replaced, a folder refused.
    static bool EnsureNewFile(const IO::Location* location);

    // Writes the handle's bytes from the start of the file (made when missing). False when any
    // step fails.
    static bool WriteToFile(const IO::Location* location, GSHandle data);
    // The file's bytes in a new handle the caller owns; null for an empty or unreadable file,
    // and for one of 4 GiB or more, which the host cannot read whole.
    static GSHandle ReadFromFile(const IO::Location* location);
    static GS::UniString ReadFromFileReadToEnd(const IO::Location* location, GSCharCode code);

    // No value when the file does not exist; otherwise a record, with nothing set when the text
    // is empty or does not parse.
    template <typename T>
    static GS::Optional<T> ReadJsonFromFile(const IO::Location* location, GSCharCode code)
    {
        if (!FileExists(location)) return GS::NoValue;
        const GS::UniString text = ReadFromFileReadToEnd(location, CC_UTF8);
        return pemtrix::json::Converter<T>::FromString(text, code);
    }

    // Replaces the file with the record's compact JSON text (members without a value left
    // out). The new text is written beside the file and then renamed over it (on a host whose
    // rename does not replace, the old file is renamed aside first and removed last), so a
    // failed or interrupted write leaves the old file whole: in its place, or, when the process
    // ended between the two renames, beside it for RecoverInterruptedReplace. False when anything
    // fails.
    template <typename T>
    static bool StoreJsonInFile(const IO::Location* location, const T& record)
    {
        return ReplaceFileContent(location, pemtrix::json::Converter<T>::ToString(record, true).ToUtf8());
    }

    static bool ReplaceFileContent(const IO::Location* location, const std::string& bytes);

    // Undoes what a ReplaceFileContent that was cut short (the process ended) left at the
    // location. When no file is there but the old one that the replacement had moved aside is
    // (the last such copy, when several were left), it is moved back. Then the copies left beside
    // the file are removed: every new text that was written beside it, which may be cut short
    // and is never taken back, and, once a file stands at the location, every old one moved aside.
    // Only names that ReplaceFileContent makes are touched; failures leave things as they were.
    static void RecoverInterruptedReplace(const IO::Location* location);

    // A name in the temporary folder (special folder 12, or 13 when `alternate`) that no entry
    // has yet, with the extension. Nothing is created: callers create the file before asking
    // for another name. An empty location when the host has no temporary folder.
    static IO::Location GenerateTempFile(const GS::UniString& extension, bool alternate);
    // A new folder in the temporary folder.
    static IO::Location GenerateTempFolder(bool alternate);
};

}  // namespace pemtrix::extensions
