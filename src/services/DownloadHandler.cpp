#include "services/DownloadHandler.hpp"

#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>

#include "config/MessageStore.hpp"
#include "extensions/FolderExtensions.hpp"
#include "library/SurfaceGenerator.hpp"
#include "net/SSLWebRequest.hpp"
#include "ui/ctrl_PaletteControler.hpp"
#include "zip_extract.h"

namespace korvelin::downloads {

namespace {

using korvelin::models::MetaFile;
using pemtrix::extensions::FolderExtensions;

int extractedEntries = 0;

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

GS::Array<GS::UniString> PartFolderLevels(const MetaFile& meta)
{
    const auto& articles = meta.ArticleMix.Get();
    GS::UniString colours = articles.GetFirst().ColorName.Get();
    if (articles.GetSize() >= 2) colours += "-" + articles[1].ColorName.Get();

    GS::UniString pattern;
    if (meta.PatternType.HasValue()) pattern = meta.PatternType.Get() + " - ";
    pattern += articles.GetFirst().FormatName.Get();

    const korvelin::models::Joint joint = meta.Joint.Get();
    GS::UniString jointLevel = joint.Name.Get() + " " + JointSizes(joint);
    return {colours, pattern, jointLevel};
}

// Every folder level and the part name come from the package; none may step out of the
// embedded library. A level is judged as the folder name it makes ("Red-.." is a name like any
// other). Only values that are there are checked: missing ones fail later, at the step that
// needs them.
void CheckLibraryNames(const MetaFile& meta)
{
    if (meta.ProductType.HasValue()) RequirePlainName(DownloadHandler::PartName(meta), "part name");
    const auto& articles = meta.ArticleMix.Get();
    if (!articles.IsEmpty() && articles[0].ColorName.HasValue() && (articles.GetSize() < 2 || articles[1].ColorName.HasValue())) {
        GS::UniString colours = articles[0].ColorName.Get();
        if (articles.GetSize() >= 2) colours += "-" + articles[1].ColorName.Get();
        RequirePlainName(colours, "colour folder");
    }
    if (!articles.IsEmpty() && articles.GetFirst().FormatName.HasValue()) {
        GS::UniString pattern = meta.PatternType.HasValue() ? meta.PatternType.Get() + " - " : GS::UniString();
        RequirePlainName(pattern + articles.GetFirst().FormatName.Get(), "pattern folder");
    }
    if (meta.Joint.HasValue() && meta.Joint.Get().Name.HasValue()) RequirePlainName(meta.Joint.Get().Name.Get() + " ", "joint folder");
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
    const GS::Array<GS::UniString> levels = PartFolderLevels(meta);
    return levels[0] + "/" + levels[1] + "/" + levels[2];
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
        SSLWebRequest request(uri.GetHost().ToCStr().Get(), uri.GetPathAndQuery().ToCStr().Get(), "443", 11);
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
        zip_extract(archivePath.c_str(), unpacked.ToDisplayText().ToCStr().Get(), on_extract_entry, &total);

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
    } catch (...) {
        // Whatever went wrong, the page learns only that the import failed; what was done
        // before stays done.
        StoreMessage("Failed", true);
        ShowResultWindow();
        return false;
    }
}

}  // namespace korvelin::downloads
