#include "library/SurfaceGenerator.hpp"

#include <cstring>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "ACAPI/ACAPI.hpp"
#include "extensions/FolderExtensions.hpp"
#include "json/Converter.hpp"
#include "library/C4DTexture.hpp"
#include "library/Fill.hpp"
#include "library/HandleGuard.hpp"

namespace pemtrix::libraryTools {

namespace {

using korvelin::models::File;
using korvelin::models::MetaFile;
using pemtrix::extensions::FolderExtensions;

const char kComment[] = "Library Part written by korvelin texture generator";
const char kCopyright[] = "Copyright korvelin";
const GSType kCopyrightSection = FourCC("CPYR");

// Every field but the type is zeroed, so the section header carries no leftover values.
API_LibPartSection Head(GSType type)
{
    API_LibPartSection head;
    std::memset(&head, 0, sizeof head);
    head.sectType = type;
    return head;
}

// A section that ACAPI_LibPart_NewSection opened is always closed, even after a failed write; the
// write's error wins over the close's.
GSErrCode WriteSection(GSType type, const char* bytes, std::size_t length)
{
    const API_LibPartSection head = Head(type);
    GSErrCode err = ACAPI_LibPart_NewSection(&head);
    if (err == NoError) {
        err = ACAPI_LibPart_WriteSection(static_cast<Int32>(length), bytes);
        const GSErrCode end = ACAPI_LibPart_EndSection();
        if (err == NoError) err = end;
    }
    return err;
}

GSErrCode WriteSection(GSType type, const std::string& bytes) { return WriteSection(type, bytes.data(), bytes.size()); }

// The location of the embedded library folder `folderPath`, each level created on the way.
GSErrCode LibraryFolder(const GS::UniString& folderPath, IO::Location* result)
{
    GS::Array<API_LibraryInfo> libraries;
    Int32 embedded = -1;
    if (GSErrCode err = ACAPI_Environment(APIEnv_GetLibrariesID, &libraries, &embedded)) return err;
    // An index outside the returned list means there is no embedded library to write into.
    if (embedded < 0 || static_cast<UIndex>(embedded) >= libraries.GetSize()) return APIERR_NOLIB;

    // Folder names come from package metadata; a name that steps out is refused up front.
    GS::Array<GS::UniString> names;
    // Empty parts are skipped, so "a//b/" names a then b, and an empty path leaves the library
    // root itself.
    if (!folderPath.IsEmpty()) folderPath.Split("/", GS::UniString::SkipEmptyParts, &names);
    for (const auto& name : names)
        if (name == "." || name == "..") return APIERR_BADNAME;

    IO::Location location = libraries[static_cast<UIndex>(embedded)].location;
    GSErrCode err = NoError;
    for (const auto& name : names) {
        location.AppendToLocal(IO::Name(name));
        err = ACAPI_Environment(APIEnv_CreateFolderInLibraryID, &location);
    }
    if (err != NoError) return err;
    *result = location;
    return NoError;
}

// The first file record whose role is `role`, letter case ignored.
const File* FindRole(const MetaFile& meta, const char* role)
{
    // Records without a Type are passed over; Files must hold a value.
    for (const File& file : meta.Files.Get())
        if (file.Type.HasValue() && file.Type.Get().IsEqual(role, GS::UniString::CaseInsensitive)) return &file;
    return nullptr;
}

GS::Optional<GS::UniString> BaseName(const File* file)
{
    if (file == nullptr || !file->Filename.HasValue()) return GS::NoValue;
    return IO::Name(file->Filename.Get()).GetBase();
}

// The package file a record names, when the name stays inside the package folder: no empty,
// "." or ".." part (so nothing absolute or upward) and no link on the way.
GS::Optional<IO::Location> PackageFile(IO::Folder* package, const File* file)
{
    if (package == nullptr || file == nullptr || !file->Filename.HasValue()) return GS::NoValue;
    GS::Array<GS::UniString> parts;
    // Empty parts are kept so that a leading, doubled or trailing slash yields an empty part,
    // which is refused below.
    file->Filename.Get().Split("/", GS::UniString::KeepEmptyParts, &parts);
    if (parts.IsEmpty()) return GS::NoValue;
    IO::Location location;
    package->GetLocation(&location);
    for (const auto& part : parts) {
        if (part.IsEmpty() || part == "." || part == "..") return GS::NoValue;
        location.AppendToLocal(IO::Name(part));
        std::error_code ec;
        // The check runs after every level, so a link anywhere on the path refuses the file; with
        // the error_code overload a failed check counts as no link.
        if (std::filesystem::is_symlink(std::filesystem::u8path(location.ToUtf8Path()), ec)) return GS::NoValue;
    }
    return location;
}

GS::UniString Fixed2(double value)
{
    std::ostringstream out;
    // The classic locale keeps a decimal point whatever the user's locale; 0.012 * 100 gives 1.20.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(2) << value;
    return GS::UniString(out.str());
}

}  // namespace

BL::LibPartUnID TexturePartParent()
{
    constexpr Int32 kTextureParentPart = 186;
    // The parent comes from the built-in library container by this index, with a null revision
    // GUID.
    return BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(kTextureParentPart);
}

int SurfaceGenerator::InsertJpegs(const GS::UniString& folderPath, GS::Array<std::shared_ptr<IO::File>>& files, bool overwrite) const
{
    IO::Location folder;
    if (GSErrCode err = LibraryFolder(folderPath, &folder)) return err;
    GS::Array<IO::Location> sources;
    for (const auto& file : files) {
        // Null entries are left out; the rest are copied in one host call, after a folder failure
        // has already ended the call with its error.
        if (file == nullptr) continue;
        IO::Location location;
        file->GetLocation(&location);
        sources.Push(location);
    }
    return ACAPI_Environment(APIEnv_CopyFilesIntoLibraryID, &folder, &sources, &overwrite);
}

GS::UniString SurfaceGenerator::GeneratePatternName(const MetaFile& meta) const
{
    // Example: PatternType A, first article format B, bed 0.012 and perpend 0.01 give "A - B -
    // 1.20-1.00"; a missing PatternType or format leaves its place empty. ArticleMix and Joint
    // must hold values.
    GS::UniString name;
    if (meta.PatternType.HasValue()) name += meta.PatternType.Get();
    name += " - ";
    const auto& articles = meta.ArticleMix.Get();
    if (!articles.IsEmpty() && articles[0].FormatName.HasValue()) name += articles[0].FormatName.Get();
    name += " - ";
    const korvelin::models::Joint joint = meta.Joint.Get();
    name += Fixed2(joint.BedSize.Get() * 100) + "-" + Fixed2(joint.PerpendSize.Get() * 100);
    return name;
}

int SurfaceGenerator::GenerateTexture(const GS::UniString& folderPath, GS::UniString partName, const MetaFile& meta,
                                      IO::Folder* packageFolder) const
{
    using pemtrix::library::models::C4DTexture;
    using pemtrix::library::models::Fill;

    const GS::UniString patternName = GeneratePatternName(meta);

    API_LibPart part;
    // The zeroed record keeps the copied texts NUL-terminated, since each copy stops one short of
    // its buffer.
    std::memset(&part, 0, sizeof part);
    part.typeID = APILib_ObjectID;
    part.isPlaceable = false;
    part.isTemplate = true;
    const std::string parent = TexturePartParent().ToUniString().ToCStr().Str();
    std::strncpy(part.parentUnID, parent.c_str(), API_UnIDLength - 1);
    const std::u16string& units = partName.Units();
    // The name is copied unit by unit and cut to API_DocNameLength - 1 units.
    std::copy_n(units.begin(), std::min<std::size_t>(units.size(), API_DocNameLength - 1), part.docu_UName);

    IO::Location folder;
    if (GSErrCode err = LibraryFolder(folderPath, &folder)) return err;

    const GS::UniString g = APIGuidToString(meta.TextureId.Get());
    // The own UnID is the texture GUID twice, as {G}-{G}, so a given TextureId gives the same UnID
    // each time.
    const std::string unid = ("{" + g + "}-{" + g + "}").ToCStr().Str();
    std::strncpy(part.ownUnID, unid.c_str(), API_UnIDLength - 1);
    part.ownerID = kAddOnDeveloperId;
    part.location = &folder;

    // Overwriting is on only around ACAPI_LibPart_Create and turned off again right after it.
    bool overwrite = true;
    ACAPI_Environment(APIEnv_OverwriteLibPartID, &overwrite);
    const GSErrCode created = ACAPI_LibPart_Create(&part);
    overwrite = false;
    ACAPI_Environment(APIEnv_OverwriteLibPartID, &overwrite);
    // When the part cannot be created nothing is written and the call still returns NoError.
    if (created != NoError) return NoError;

    WriteSection(FourCC("CTXT"), kComment, std::strlen(kComment));
    WriteSection(FourCC("KWRD"), g.ToCStr().Str());
    WriteSection(kCopyrightSection, kCopyright, std::strlen(kCopyright));

    C4DTexture texture;
    if (meta.MainColorHex.HasValue()) {
        // The hex text is read in base 16 and split into bytes: A0B0C0 gives red 160, green 176
        // and blue 192. std::stoi throws for a text without a hex digit.
        const unsigned colour = static_cast<unsigned>(std::stoi(meta.MainColorHex.Get().ToCStr().Str(), nullptr, 16));
        texture.red = static_cast<int>((colour >> 16) & 0xFF);
        texture.green = static_cast<int>((colour >> 8) & 0xFF);
        texture.blue = static_cast<int>(colour & 0xFF);
        // The fill is named only along with a colour, using the pattern name the Fill below is
        // defined with, so ind(fill, ...) finds it.
        texture.fillName = patternName;
    }
    const File* ao = FindRole(meta, "ao texture");
    const File* diffuse = FindRole(meta, "diffuse texture");
    const File* alpha = FindRole(meta, "alpha texture");
    const File* normal = FindRole(meta, "normal texture");
    const File* albedo = FindRole(meta, "albedo texture");
    const File* hatch = FindRole(meta, "vector hatch single");
    // Only the base name reaches each image parameter.
    if (auto v = BaseName(ao)) texture.C4D_SHIMAGE_FILE_3.SetValue(*v);
    if (auto v = BaseName(diffuse)) texture.C4D_SHIMAGE_FILE_1.SetValue(*v);
    if (auto v = BaseName(alpha)) texture.C4D_SHIMAGE_FILE_42.SetValue(*v);
    if (auto v = BaseName(normal)) texture.C4D_SHIMAGE_FILE_40.SetValue(*v);
    if (auto v = BaseName(alpha)) texture.C4D_SHIMAGE_FILE_38.SetValue(*v);
    texture.materialName = partName;
    if (albedo != nullptr && albedo->Width.HasValue()) texture.C4D_CHSIZE_HORSIZE.SetValue(albedo->Width.Get());
    if (albedo != nullptr && albedo->Height.HasValue()) texture.C4D_CHSIZE_VERSIZE.SetValue(albedo->Height.Get());

    GS::UniString hatchText;
    // A hatch file that is missing, refused by PackageFile or empty gives an empty text and so a
    // fill without lines.
    if (auto location = PackageFile(packageFolder, hatch)) hatchText = FolderExtensions::ReadFromFileReadToEnd(&*location, CC_UTF8);
    const Fill fill(hatchText, patternName);

    // The script is assembled in memory and also left in a temporary file for inspection; the
    // section takes the assembled bytes, so a temporary folder that cannot be written does not
    // cost the part its script.
    GS::MemoryOChannel script;
    // A script cut short (no material, no closing NUL) would still be saved and make a part
    // whose surface never appears; such a part is not saved at all.
    if (GSErrCode err = fill.WriteToStream(&script)) throw GS::GeneralException("the fill could not be written: error " + GS::UniString(std::to_string(err)));
    // Both writers also throw on refused texts or hatch lines; any such exception leaves
    // GenerateTexture after the part was created and before it is saved.
    if (GSErrCode err = texture.WriteToStream(&script)) throw GS::GeneralException("the material could not be written: error " + GS::UniString(std::to_string(err)));
    const IO::Location scriptFile = FolderExtensions::GenerateTempFile("raw", false);
    // An empty location means no temporary file was made, and the copy is skipped.
    if (!scriptFile.IsEmpty()) {
        IO::FileOChannel copy(scriptFile);
        copy.Write(script.GetBytes().data(), static_cast<USize>(script.GetBytes().size()));
        copy.Close();
    }
    // The section takes every byte of the buffer, the material's closing NUL included.
    if (GSErrCode err = WriteSection(FourCC("1DSC"), script.GetBytes()))
        throw GS::GeneralException("the master script section could not be written: error " + GS::UniString(std::to_string(err)));

    const GS::Optional<IO::Location> albedoFile = PackageFile(packageFolder, albedo);
    // A missing albedo passes null, which the preview step reports; the part goes on without a
    // preview.
    GeneratePreviewPictureSection(albedoFile.HasValue() ? &albedoFile.Get() : nullptr, "image/jpeg");

    const std::string metadata = pemtrix::json::Converter<MetaFile>::ToString(meta, true).ToUtf8();
    // The part is saved only when the metadata section was written.
    if (WriteSection(FourCC("KRV1"), metadata) == NoError) {
        ACAPI_LibPart_Save(&part);
        if (part.location != &folder) delete part.location;
    }
    return NoError;
}

int SurfaceGenerator::GeneratePreviewPictureSection(const IO::Location* image, const GS::UniString& mimeType) const
{
    try {
        // A missing image is thrown so that it ends in the same report as every other failure.
        if (image == nullptr) throw GS::GSException("no picture for the preview");
        IO::File file(*image);
        UInt64 length = 0;
        if (file.GetStatus() != NoError || file.GetDataLength(&length) != NoError) throw GS::GSException("the preview picture cannot be read");

        // The source bytes and, below, the converted GIF are each held by a HandleGuard, so both
        // are freed on every way out, throws included.
        HandleGuard source{FolderExtensions::ReadFromFile(image)};
        const std::string sourceType = mimeType.ToCStr().Str();
        const char targetType[] = "image/gif";
        API_MimePicture picture{sourceType.c_str(), source.handle, targetType, nullptr, false, -1};
        const GSErrCode converted = ACAPI_Goodies(APIAny_ConvertMimePictureID, &picture);
        HandleGuard gif{picture.targetData};
        if (converted != NoError || gif.handle == nullptr) throw GS::GSException("failed to create gif conversion");

        // sizeof counts the NUL, so the section starts with the 9 bytes of "image/gif" and its
        // terminator, then the GIF bytes.
        std::string section(targetType, sizeof targetType);  // the type with its NUL
        section.append(*gif.handle, static_cast<std::size_t>(BMGetHandleSize(gif.handle)));
        return WriteSection(FourCC("GIFF"), section);
    } catch (...) {
        // The preview is optional: whatever went wrong, the part goes on without one and the
        // user is told once.
        ACAPI_WriteReport("Error while attaching preview picture!", true);
        return APIERR_GENERAL;
    }
}

}  // namespace pemtrix::libraryTools
