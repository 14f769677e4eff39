#include "services/DownloadHandler.hpp"

#include <array>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>

#include "GSRoot/Debug.hpp"
#include "config/MessageStore.hpp"
#include "extensions/FolderExtensions.hpp"
#include "library/SurfaceGenerator.hpp"
#include "net/SSLWebRequest.hpp"
#include "registry/ctrl_PaletteControler.hpp"
#include "text/WholeBytes.hpp"
#include "zipextract/zip_extract.h"

namespace korvelin::downloads {

namespace {

using korvelin::models::MetaFile;
using pemtrix::extensions::FolderExtensions;

int extractedEntries = 0;

// The one failure whose cause the page is told: the archive check refused the package.
class PackageRefused {};
const char* const kRefusedMessage = "Failed: the package was refused as unsafe or broken";

const GS::UniString kImageFolder("korvelin/rawimages");

// A name that stays inside its folder: not empty, not "." or "..", no separator, no NUL.
bool IsPlainName(const GS::UniString& name)
{
    if (name.IsEmpty() || name == "." || name == "..") return false;
    for (UIndex i = 0; i < name.GetLength(); ++i) {
        const GS::UniChar c = name[i];
        if (c == u'/' || c == u'\\' || c == 0) return false;
    }
    return true;
}

void RequirePlainName(const GS::UniString& name, const char* what)
{
    if (!IsPlainName(name)) throw GS::GeneralException(GS::UniString(what) + " would leave its folder: " + name);
}

GS::UniString JointSizes(const korvelin::models::Joint& joint)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << joint.BedSize.Get() * 100 << "-" << joint.PerpendSize.Get() * 100;
    return GS::UniString(text.str(), CC_UTF8);
}

struct FolderLevel {
    const char* what;                   // names the level when it is refused
    GS::Optional<GS::UniString> name;  // the folder name it makes; empty while a value it needs is missing
};

// The levels of the part's folder: colours / pattern and format / joint. The import both makes
// the folder and checks its names from these, so the check always sees the names that are used.
std::array<FolderLevel, 3> PartFolderLevels(const MetaFile& meta)
{
    const auto& articles = meta.ArticleMix.Get();
    const bool hasColours = !articles.IsEmpty() && articles[0].ColorName.HasValue() &&
                            (articles.GetSize() < 2 || articles[1].ColorName.HasValue());
    GS::Optional<GS::UniString> colours;
    if (hasColours) {
        colours = articles[0].ColorName.Get();
        if (articles.GetSize() >= 2) colours.Get() += "-" + articles[1].ColorName.Get();
    }

    GS::Optional<GS::UniString> pattern;
    if (!articles.IsEmpty() && articles[0].FormatName.HasValue()) {
        pattern = (meta.PatternType.HasValue() ? meta.PatternType.Get() + " - " : GS::UniString()) + articles[0].FormatName.Get();
    }

    GS::Optional<GS::UniString> joint;
    if (meta.Joint.HasValue()) {
        const korvelin::models::Joint j = meta.Joint.Get();
        if (j.Name.HasValue() && j.BedSize.HasValue() && j.PerpendSize.HasValue()) joint = j.Name.Get() + " " + JointSizes(j);
    }
    return {{{"colour folder", colours}, {"pattern folder", pattern}, {"joint folder", joint}}};
}

// Every folder level and the part name come from the package; none may step out of the
// embedded library. A level is judged as the folder name it makes ("Red-.." is a name like any
// other). Only names that can be made are checked: a level that lacks a value fails later, at
// the step that makes the folder.
void CheckLibraryNames(const MetaFile& meta)
{
    if (meta.ProductType.HasValue()) RequirePlainName(DownloadHandler::PartName(meta), "part name");
    for (const FolderLevel& level : PartFolderLevels(meta))
        if (level.name.HasValue()) RequirePlainName(level.name.Get(), level.what);
}

void StoreMessage(const GS::UniString& text, bool isError)
{
    pemtrix::models::Message message;
    message.message.Set(text);
    message.isError.Set(isError);
    message.msgType.Set("TEXTURE_DOWNLOAD");
    pemtrix::services::MessageStore::get_Instance()->set_message(message);
}

void ShowResultWindow()
{
    pemtrix::controllers::PaletteController::getInstance()->Show(pemtrix::kwWebEngine::PaletteIdentifiers::ImportComplete);
}

bool EndFailed(const GS::UniString& message)
{
    StoreMessage(message, true);
    ShowResultWindow();
    return false;
}

GS::Array<std::shared_ptr<IO::File>> TopLevelJpegs(const IO::Folder& folder)
{
    IO::Location folderLocation;
    folder.GetLocation(&folderLocation);
    GS::Array<std::shared_ptr<IO::File>> files;
    folder.Enumerate([&](const IO::Name& name, bool isFolder) {
        const GS::UniString extension = name.GetExtension();
        if (!isFolder && (extension == "jpeg" || extension == "jpg")) {
            IO::Location location = folderLocation;
            location.AppendToLocal(name);
            files.Push(std::make_shared<IO::File>(location));
        }
        return true;
    });
    return files;
}

}  // namespace

int on_extract_entry(const char* filename, void* arg)
{
    ++extractedEntries;
    std::printf("Extracted: %s (%d of %d)\n", filename, extractedEntries, *static_cast<int*>(arg));
    return 0;
}

GS::UniString DownloadHandler::PartFolderPath(const MetaFile& meta)
{
    const std::array<FolderLevel, 3> levels = PartFolderLevels(meta);
    return levels[0].name.Get() + "/" + levels[1].name.Get() + "/" + levels[2].name.Get();
}

GS::UniString DownloadHandler::PartName(const MetaFile& meta)
{
    return meta.ProductType.Get() + "_" + APIGuidToString(meta.TextureId.Get());
}

GS::Optional<MetaFile> DownloadHandler::ExtractMetaFile(const IO::Folder* folder)
{
    IO::Location folderLocation;
    folder->GetLocation(&folderLocation);
    GS::Optional<MetaFile> result;
    folder->Enumerate([&](const IO::Name& name, bool isFolder) {
        if (!isFolder && name.GetExtension() == "json") {
            IO::Location location = folderLocation;
            location.AppendToLocal(name);
            GS::Optional<MetaFile> read = FolderExtensions::ReadJsonFromFile<MetaFile>(&location, CC_UTF8);
            if (read.HasValue()) result = read;
        }
        return true;
    });
    return result;
}

MetaFile DownloadHandler::RenameFiles(IO::Folder* folder, MetaFile& metaFile)
{
    IO::Location folderLocation;
    folder->GetLocation(&folderLocation);
    for (korvelin::models::File& file : metaFile.Files.GetByRef()) {
        if (!file.Type.HasValue()) continue;
        GS::Array<GS::UniString> words;
        file.Type.Get().Split(" ", GS::UniString::KeepEmptyParts, &words);
        if (!words.GetLast().IsEqual("texture", GS::UniString::CaseInsensitive)) continue;

        const GS::UniString oldName = file.Filename.Get();
        const GS::UniString newName =
            APIGuidToString(metaFile.TextureId.Get()) + "_" + words.GetFirst() + "." + IO::Name(oldName).GetExtension();
        RequirePlainName(oldName, "image file");
        RequirePlainName(newName, "image file");

        IO::Location from = folderLocation, to = folderLocation;
        from.AppendToLocal(IO::Name(oldName));
        to.AppendToLocal(IO::Name(newName));
        // A rename never replaces a file: two records of one type would otherwise lose the
        // first image to the second. The later record's file keeps its name, like any rename
        // that fails; the host may or may not refuse to replace, so the target is looked at
        // first.
        IO::FileSystem::EntryType type;
        if (IO::fileSystem.GetType(from, &type) != NoError || type != IO::FileSystem::File) continue;
        if (IO::fileSystem.GetType(to, &type) != IO::FileSystem::TargetNotFound) continue;
        if (IO::fileSystem.Move(from, to) == NoError) file.Filename.Set(newName);
    }
    return metaFile;
}

bool DownloadHandler::ProcessDownload(const GS::UniString& address)
{
    try {
        const IO::URI::URI uri(address);
        SSLWebRequest request(pemtrix::text::WholeBytes(uri.GetHost()), pemtrix::text::WholeBytes(uri.GetPathAndQuery()), "443", 11);
        const IO::Location archive = FolderExtensions::GenerateTempFile("zip", false);
        if (archive.IsEmpty()) throw GS::GeneralException("no temporary file for the package");
        const std::string archivePath = archive.ToDisplayText().ToCStr().Get();
        const auto response = request.Get(archivePath);
        if (std::get<1>(response) != 200) return false;

        // Without its own temporary folder the package is not unpacked at all: an empty path
        // would put its entries wherever the process happens to stand.
        const IO::Location unpacked = FolderExtensions::GenerateTempFolder(false);
        if (unpacked.IsEmpty() || IO::Folder(unpacked).GetStatus() != NoError) throw GS::GeneralException("no temporary folder for the package");
        int total = 2;
        const int extracted = zip_extract(archivePath.c_str(), unpacked.ToDisplayText().ToCStr().Get(), on_extract_entry, &total);
        if (extracted == ZIP_EXTRACT_REFUSED) {
            DBPrintf("texture import failed: the package was refused as unsafe or broken");
            throw PackageRefused();
        }
        // zip_extract takes back whatever it wrote when it fails: there is nothing to import.
        if (extracted != ZIP_EXTRACT_OK) throw GS::GeneralException("the package could not be unpacked");

        IO::Folder folder(unpacked);
        GS::Optional<MetaFile> found = ExtractMetaFile(&folder);
        if (!found.HasValue()) throw GS::GeneralException("the package holds no metadata file");
        const MetaFile meta = RenameFiles(&folder, found.Get());
        GS::Array<std::shared_ptr<IO::File>> jpegs = TopLevelJpegs(folder);
        CheckLibraryNames(meta);

        pemtrix::libraryTools::SurfaceGenerator generator;
        generator.InsertJpegs(kImageFolder, jpegs, true);
        generator.GenerateTexture(PartFolderPath(meta), PartName(meta), meta, &folder);

        StoreMessage(meta.ProductType.Get(), false);
        ShowResultWindow();
        return true;
    } catch (const PackageRefused&) {
        return EndFailed(kRefusedMessage);
    } catch (...) {
        // Whatever else went wrong, the page learns only that the import failed; what was done
        // before stays done.
        return EndFailed("Failed");
    }
}

}  // namespace korvelin::downloads
