// The texture import: a package address becomes images in the embedded library and a texture
// library part. Main thread only; an import that gets an answer other than status 200 ends
// quietly, every other failure ends with a failure message and the result window: "Failed: the
// package was refused as unsafe or broken" when the archive check refused the package, "Failed"
// otherwise.
#pragma once

#include "GSRoot/GSRoot.hpp"
#include "InputOutput/InputOutput.hpp"
#include "models/MetaFile.hpp"

namespace korvelin::downloads {

class DownloadHandler {
public:
    DownloadHandler() = delete;

    // Downloads, unpacks and imports the package. True when the import got to its end.
    static bool ProcessDownload(const GS::UniString& address);

    // The metadata file at the top level of the unpacked folder (extension exactly "json");
    // with several, the last one enumerated. Empty when there is none.
    static GS::Optional<korvelin::models::MetaFile> ExtractMetaFile(const IO::Folder* folder);

    // Gives each texture image the name "<texture id>_<first word of its type>.<extension>" and
    // updates its "Filename"; a file whose rename fails keeps its name. Throws when a name in
    // the metadata would reach outside the folder.
    static korvelin::models::MetaFile RenameFiles(IO::Folder* folder, korvelin::models::MetaFile& metaFile);

    // The part's folder in the embedded library: colours / pattern and format / joint.
    static GS::UniString PartFolderPath(const korvelin::models::MetaFile& metaFile);
    static GS::UniString PartName(const korvelin::models::MetaFile& metaFile);
};

// Progress of the unpacking: counts every entry unpacked since the add-on was loaded and prints
// one console line per entry. `arg` points to the total to print. Returns 0 (go on).
int on_extract_entry(const char* filename, void* arg);

}  // namespace korvelin::downloads
