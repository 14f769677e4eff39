/*
 * Builds, saves, lists, searches and edits library parts kept in the simulated library state. A
 * new part is built in order: ACAPI_LibPart_Create validates the record and opens it, each section
 * is framed by NewSection, any number of WriteSection calls and EndSection, and Save writes the
 * file and registers it. Registered parts are addressed by a 1-based index into the state's parts
 * list and keep only their header in memory, so section calls re-read the part file each time.
 * Search uses a lazily built map from main GUID to indices, which Save discards so that it is
 * rebuilt on the next search. Every entry point goes through hostcall::Enter and then holds the
 * state's recursive mutex.
 */
#include "ACAPI/APILibPart.hpp"

#include <cstring>
#include <new>
#include <system_error>

#include "ACAPI/BuiltInLibrary.hpp"
#include "simstate/HostCall.hpp"
#include "simstate/LibrarySim.hpp"

namespace fs = std::filesystem;
using hostsim::detail::PartEntry;
using hostsim::detail::SimState;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

SimState& S() { return hostsim::detail::State(); }

// The document name up to its terminator; false when the field holds none.
bool DocName(const API_LibPart& p, std::string* name)
{
    // Collects UTF-16 units up to the first zero within API_DocNameLength; a field with no zero
    // yields false and leaves name unchanged.
    std::u16string units;
    for (USize i = 0; i < API_DocNameLength; ++i) {
        if (p.docu_UName[i] == 0) {
            *name = GS::Utf16ToUtf8(units);
            return true;
        }
        units += p.docu_UName[i];
    }
    return false;
}

bool CText(const char* field, USize size, std::string* out)
{
    // Text stops at the first zero byte, and a field of size bytes that holds no zero is rejected.
    const void* end = std::memchr(field, 0, size);
    if (end == nullptr) return false;
    *out = std::string(field, static_cast<const char*>(end));
    return true;
}

void PutCText(char* field, USize size, const std::string& text)
{
    // Cuts the text to size - 1 bytes and zero-fills the rest, so the field always ends with a
    // terminator.
    std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

void FillRecord(const PartEntry& e, API_LibPart* p)
{
    p->typeID = e.head.typeID;
    p->index = e.index;
    p->isPlaceable = e.head.isPlaceable;
    p->isTemplate = e.head.isTemplate;
    std::u16string units = GS::Utf8ToUtf16(e.head.name.data(), e.head.name.size());
    // One unit is kept for the terminator, and the fill below zeroes the whole field so the copied
    // name ends with zeros.
    if (units.size() > API_DocNameLength - 1) units.resize(API_DocNameLength - 1);
    std::fill(std::begin(p->docu_UName), std::end(p->docu_UName), GS::UniChar(0));
    std::copy(units.begin(), units.end(), p->docu_UName);
    PutCText(p->ownUnID, API_UnIDLength, e.head.ownUnID);
    PutCText(p->parentUnID, API_UnIDLength, e.head.parentUnID);
    p->ownerID = e.head.ownerID;
}

PartEntry* EntryAt(SimState& s, Int32 index)
{
    // Indices are 1-based, so index 1 is parts[0]; zero, negatives and values past the end give
    // null.
    if (index < 1 || static_cast<std::size_t>(index) > s.parts.size()) return nullptr;
    return &s.parts[static_cast<std::size_t>(index - 1)];
}

PartEntry* FindByName(SimState& s, const fs::path& folder, const std::string& name)
{
    // Matches on the folder path and the exact name, and returns the first match.
    for (auto& e : s.parts)
        if (e.folder == folder && e.head.name == name) return &e;
    return nullptr;
}

}  // namespace

GSErrCode ACAPI_LibPart_Create(const API_LibPart* libPart)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_Create")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (libPart == nullptr || libPart->location == nullptr) return APIERR_BADPARS;
    hostsim::PartFile part;
    if (!DocName(*libPart, &part.name) || part.name.empty()) return APIERR_BADNAME;
    if (!CText(libPart->ownUnID, API_UnIDLength, &part.ownUnID) || !CText(libPart->parentUnID, API_UnIDLength, &part.parentUnID))
        return APIERR_BADPARS;
    BL::LibPartUnID unid;
    // The own id must parse and carry a non-null main GUID. The parent id may be empty, but when
    // given it must parse; unid is reused only for that test.
    if (!BL::LibPartUnID::Parse(GS::UniString(part.ownUnID.c_str(), CC_UTF8), &unid) || unid.mainGuid.IsNull()) return APIERR_BADID;
    if (!part.parentUnID.empty() && !BL::LibPartUnID::Parse(GS::UniString(part.parentUnID.c_str(), CC_UTF8), &unid)) return APIERR_BADID;
    if (libPart->typeID <= 0) return APIERR_BADPARS;
    part.typeID = libPart->typeID;
    part.isPlaceable = libPart->isPlaceable;
    part.isTemplate = libPart->isTemplate;
    part.ownerID = libPart->ownerID;

    auto embedded = hostsim::detail::EmbeddedFolder(s);
    // The part must go into the embedded library. The folder is canonicalised so that name lookups
    // compare the same path form that Save stores.
    if (!embedded) return APIERR_NOLIB;
    const fs::path wanted = fs::u8path(libPart->location->ToUtf8Path());
    if (!hostsim::detail::IsInside(*embedded, wanted)) return APIERR_NOLIB;
    std::error_code ec;
    const fs::path folder = fs::canonical(wanted, ec);
    if (ec || !fs::is_directory(folder)) return APIERR_BADPARS;
    // A name clash is allowed only while the overwrite flag is on; Save checks again because the
    // list can change before it runs.
    if (FindByName(s, folder, part.name) != nullptr && !s.overwrite) return APIERR_NAMEALREADYUSED;

    // An unsaved part that is still open is discarded in favour of the new one and counted in
    // dropped.
    if (s.open) ++s.dropped;
    // replace captures the overwrite flag at this moment, and sectionOpen starts false.
    s.open = hostsim::detail::OpenPart{std::move(part), folder, s.overwrite, false};
    return NoError;
}

GSErrCode ACAPI_LibPart_NewSection(const API_LibPartSection* section)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_NewSection")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    // Sections cannot nest: one must be ended before the next begins.
    if (!s.open || s.open->sectionOpen) return APIERR_REFUSEDCMD;
    if (section == nullptr || section->sectType == 0) return APIERR_BADPARS;
    s.open->part.sections.push_back(hostsim::PartSection{section->sectType, section->subIdent, {}});
    s.open->sectionOpen = true;
    return NoError;
}

GSErrCode ACAPI_LibPart_WriteSection(Int32 nByte, const char* data)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_WriteSection")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (!s.open || !s.open->sectionOpen) return APIERR_REFUSEDCMD;
    if (nByte < 0 || (nByte > 0 && data == nullptr)) return APIERR_BADPARS;
    // Appends to the last section, which is the open one; nByte 0 with null data is a valid empty
    // write.
    s.open->part.sections.back().bytes.append(data == nullptr ? "" : data, static_cast<std::size_t>(nByte));
    return NoError;
}

GSErrCode ACAPI_LibPart_EndSection()
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_EndSection")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (!s.open || !s.open->sectionOpen) return APIERR_REFUSEDCMD;
    s.open->sectionOpen = false;
    return NoError;
}

GSErrCode ACAPI_LibPart_Save(API_LibPart* libPart)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_Save")) return e;
    auto& s = S();
    Guard guard(s.mutex);
    if (libPart == nullptr) return APIERR_BADPARS;
    // Save is refused while a section is still open.
    if (!s.open || s.open->sectionOpen) return APIERR_REFUSEDCMD;
    auto& open = *s.open;
    PartEntry* existing = FindByName(s, open.folder, open.part.name);
    if (existing != nullptr && !open.replace) return APIERR_NAMEALREADYUSED;
    std::error_code ec;
    // An existing part is rewritten in its own file. A new part gets a path derived from folder
    // and name, and a file already at that path that is not in the list is refused unless replace
    // is set.
    const fs::path file = existing != nullptr ? existing->file : hostsim::detail::PartFileFor(open.folder, open.part.name);
    if (existing == nullptr && (fs::exists(file, ec) && !open.replace)) return APIERR_NAMEALREADYUSED;
    // The file is written before the list is touched, so a failed write leaves both the list and
    // the open part as they were.
    if (!hostsim::detail::WritePartFileAtomically(file, open.part)) return APIERR_GENERAL;

    auto* location = new (std::nothrow) IO::Location(GS::UniString(file.u8string(), CC_UTF8));
    if (location == nullptr) return APIERR_MEMFULL;
    PartEntry entry;
    entry.file = fs::canonical(file, ec);
    entry.folder = open.folder;
    entry.head = open.part;
    // Only the header is kept in memory; sections are read back from the file when needed.
    entry.head.sections.clear();
    if (existing != nullptr) {
        // Replacing keeps the old index so existing references stay valid; a new part is appended
        // with index size + 1, e.g. the fourth part gets 4.
        entry.index = existing->index;
        *existing = std::move(entry);
    } else {
        entry.index = static_cast<Int32>(s.parts.size() + 1);
        s.parts.push_back(std::move(entry));
    }
    // The GUID index may now be stale, so it is dropped and rebuilt on the next search.
    hostsim::detail::ForgetPartIndex(s);
    // The part is moved out before the open slot is cleared, so the master script runs with no
    // part open; libPart->location, owned by the caller, is set before it runs.
    const hostsim::PartFile saved = std::move(open.part);
    s.open.reset();
    libPart->location = location;
    hostsim::detail::RunMasterScript(s, saved);
    return NoError;
}

GSErrCode ACAPI_LibPart_GetNum(Int32* count)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_GetNum")) return e;
    if (count == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    *count = static_cast<Int32>(s.parts.size());
    return NoError;
}

GSErrCode ACAPI_LibPart_Get(API_LibPart* libPart)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_Get")) return e;
    if (libPart == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    // libPart->index selects the part, and the rest of the record is overwritten with that part's
    // header.
    PartEntry* e = EntryAt(s, libPart->index);
    if (e == nullptr) return APIERR_BADINDEX;
    FillRecord(*e, libPart);
    return NoError;
}

// skipDuplicates is not used; a null revision GUID in the wanted id matches any revision.
GSErrCode ACAPI_LibPart_Search(API_LibPart* libPart, bool createIfMissing, bool /*skipDuplicates*/)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_Search")) return e;
    if (libPart == nullptr) return APIERR_BADPARS;
    std::string text;
    BL::LibPartUnID wanted;
    if (!CText(libPart->ownUnID, API_UnIDLength, &text) || !BL::LibPartUnID::Parse(GS::UniString(text.c_str(), CC_UTF8), &wanted))
        return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    auto matches = [&](const PartEntry& e) {
        BL::LibPartUnID have;
        return BL::LibPartUnID::Parse(GS::UniString(e.head.ownUnID.c_str(), CC_UTF8), &have) && have.mainGuid == wanted.mainGuid &&
               (wanted.revGuid.IsNull() || have.revGuid == wanted.revGuid);
    };
    // The map is built once per invalidation; parts whose own id does not parse are left out and
    // can never be found.
    if (!s.partsIndexed) {
        for (const auto& e : s.parts) {
            BL::LibPartUnID have;
            if (BL::LibPartUnID::Parse(GS::UniString(e.head.ownUnID.c_str(), CC_UTF8), &have)) s.partsByMainGuid[have.mainGuid].push_back(e.index);
        }
        s.partsIndexed = true;
    }
    // Several parts may share a main id (revisions, or the same part in two libraries).
    const PartEntry* found = nullptr;
    auto hit = s.partsByMainGuid.find(wanted.mainGuid);
    if (hit != s.partsByMainGuid.end())
        for (Int32 index : hit->second)
            if (const PartEntry* e = EntryAt(s, index); e != nullptr && matches(*e)) {
                found = e;
                // By default the first match in index order wins; with searchGivesLastMatch the
                // loop keeps going and the last match is kept.
                if (!s.searchGivesLastMatch) break;
            }
    if (found != nullptr) {
        FillRecord(*found, libPart);
        return NoError;
    }
    // Creating a missing part is not supported, so that request gets APIERR_NOTSUPPORTED rather
    // than APIERR_BADID.
    return createIfMissing ? APIERR_NOTSUPPORTED : APIERR_BADID;
}

namespace {

GSErrCode ReadSections(SimState& s, Int32 libInd, hostsim::PartFile* part, PartEntry** entry = nullptr)
{
    // The whole part file is read on every call, so callers see what is on disk; entry, when
    // requested, points into s.parts.
    PartEntry* e = EntryAt(s, libInd);
    if (e == nullptr) return APIERR_BADINDEX;
    try {
        *part = hostsim::ReadPartFile(e->file);
    } catch (const std::exception&) {
        return APIERR_GENERAL;  // the file was removed or damaged behind the host's back
    }
    if (entry != nullptr) *entry = e;
    return NoError;
}

hostsim::PartSection* FindSection(hostsim::PartFile& part, const API_LibPartSection& head)
{
    // Returns the first section with the same type and subIdent.
    for (auto& sec : part.sections)
        if (sec.type == head.sectType && sec.subIdent == head.subIdent) return &sec;
    return nullptr;
}

}  // namespace

GSErrCode ACAPI_LibPart_GetSectionList(Int32 libInd, GS::Array<API_LibPartSection>* sections)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_GetSectionList")) return e;
    if (sections == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    hostsim::PartFile part;
    if (GSErrCode e = ReadSections(s, libInd, &part)) return e;
    sections->Clear();
    for (const auto& sec : part.sections) {
        API_LibPartSection head{};
        head.sectType = sec.type;
        head.subIdent = sec.subIdent;
        sections->Push(head);
    }
    return NoError;
}

GSErrCode ACAPI_LibPart_GetSection(Int32 libInd, const API_LibPartSection* section, GSHandle* data)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_GetSection")) return e;
    if (section == nullptr || data == nullptr) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    hostsim::PartFile part;
    if (GSErrCode e = ReadSections(s, libInd, &part)) return e;
    const hostsim::PartSection* sec = FindSection(part, *section);
    if (sec == nullptr) return APIERR_BADID;
    // The handle has the section's exact size, which may be zero, and the caller owns it.
    GSHandle h = BMAllocateHandle(static_cast<GSSize>(sec->bytes.size()), 0, 0);
    if (h == nullptr) return APIERR_MEMFULL;
    if (!sec->bytes.empty()) std::memcpy(*h, sec->bytes.data(), sec->bytes.size());
    *data = h;
    return NoError;
}

GSErrCode ACAPI_LibPart_UpdateSection(Int32 libInd, const API_LibPartSection* section, Int32 nByte, const char* data)
{
    if (GSErrCode e = hostcall::Enter("ACAPI_LibPart_UpdateSection")) return e;
    if (section == nullptr || nByte < 0 || (nByte > 0 && data == nullptr)) return APIERR_BADPARS;
    auto& s = S();
    Guard guard(s.mutex);
    hostsim::PartFile part;
    PartEntry* entry = nullptr;
    if (GSErrCode e = ReadSections(s, libInd, &part, &entry)) return e;
    // The read-only check comes after the file is read, so a missing or damaged file reports
    // APIERR_GENERAL first.
    if (entry->readOnly) return APIERR_READONLY;
    hostsim::PartSection* sec = FindSection(part, *section);
    if (sec == nullptr) return APIERR_BADID;
    // Replaces the section's bytes, and the whole file is then rewritten with every section.
    sec->bytes.assign(data == nullptr ? "" : data, static_cast<std::size_t>(nByte));
    if (!hostsim::detail::WritePartFileAtomically(entry->file, part)) return APIERR_GENERAL;
    // Changing a section whose type text is "1DSC" reruns the master script on the updated part.
    if (sec->TypeText() == "1DSC") hostsim::detail::RunMasterScript(s, part);
    return NoError;
}
