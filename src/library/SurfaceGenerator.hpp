// Turns one unpacked texture package into content of the project's embedded library: the
// package's images copied into a library folder, and the texture library part whose master
// script defines the texture's fill, texture and surface. The host makes the surface from that
// script; nothing here creates attributes.
#pragma once

#include <memory>

#include "ACAPI/BuiltInLibrary.hpp"
#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"
#include "models/MetaFile.hpp"

namespace pemtrix::libraryTools {

// The developer half of the add-on's own module identifier: the owner of its library parts.
// The add-on's module identifier uses the same developer id.
constexpr Int32 kAddOnDeveloperId = 0x4B52;

// The parent of every texture library part: the host's built-in part 186 with the null revision.
// The writer gives it to each part it makes, and the update check knows the parts by it.
BL::LibPartUnID TexturePartParent();

class SurfaceGenerator {
public:
    // Copies the files, in order, into `folderPath` ("/" between folder names; empty: the
    // embedded library itself), creating its folders. Returns 0, the host's error of the
    // library lookup or of the last folder level, or of the copy (which copies all or none).
    // A folder name "." or ".." is refused before anything is made.
    int InsertJpegs(const GS::UniString& folderPath, GS::Array<std::shared_ptr<IO::File>>& files, bool overwrite) const;

    // Writes and saves the texture library part `partName` into `folderPath`. Returns non-zero
    // only when the embedded library or a folder level cannot be had (nothing is created then);
    // whether the part was created and saved is not reported. Exceptions pass through: a
    // missing joint or texture id, a main colour or hatch number that cannot be read, a name
    // the master script cannot hold, a master script that could not be written whole; a part
    // opened before such an exception is not saved.
    // Files are looked up by "Filename" in `packageFolder`; a name that would reach outside it
    // (absolute, "..", through a link) counts as a missing file.
    int GenerateTexture(const GS::UniString& folderPath, GS::UniString partName, const korvelin::models::MetaFile& meta,
                        IO::Folder* packageFolder) const;

    // "PatternType" (when set), " - ", the first article's "FormatName" (when there is one),
    // " - ", then bed and perpendicular joint sizes times 100 with two decimals, joined by "-".
    // Throws when the joint or one of its sizes is missing.
    GS::UniString GeneratePatternName(const korvelin::models::MetaFile& meta) const;

    // Converts the picture at `image` into GIF and writes it as the preview section of the part
    // being written: "image/gif", one NUL, the GIF bytes. When the picture cannot be read or
    // converted (a null location included) the section is left out and the user gets one
    // alert. Returns the section write's status, or the failure's.
    int GeneratePreviewPictureSection(const IO::Location* image, const GS::UniString& mimeType) const;
};

}  // namespace pemtrix::libraryTools
