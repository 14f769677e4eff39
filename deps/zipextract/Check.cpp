#include "zipextract/Check.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>

#include "zipextract/Names.hpp"
#include "zipextract/zip_extract.h"

namespace zipextract {

namespace {

// Every end record in the tail that names a readable place costs a walk of its directory. A
// package whose last entries are archives themselves has a few; more cost work for nothing.
constexpr int kMaxEndRecords = 16;

}  // namespace

const Local* LocalHeaders::Read(std::uint64_t offset, bool* shared)
{
    const auto next = byOffset.lower_bound(offset);
    *shared = false;
    if (next != byOffset.end() && next->first == offset) return next->second.readable ? &next->second : nullptr;
    const bool reachedInto = next != byOffset.begin() && std::prev(next)->second.end > offset;
    *shared = reachedInto || Reaches(next, offset + kLocalLength);
    if (*shared) return nullptr;
    Local local;
    local.end = offset + kLocalLength;
    unsigned char fixed[kLocalLength];
    if (file.Read(offset, fixed, sizeof fixed) && U32(fixed) == kLocalHeader) {
        local.end += U16(fixed + 26) + U16(fixed + 28);
        *shared = Reaches(next, local.end);
        if (*shared) return nullptr;
        ++parsed;
        local.readable = ReadLocalHeader(file, offset, fixed, &local);
    }
    const Local& kept = byOffset.emplace_hint(next, offset, std::move(local))->second;
    return kept.readable ? &kept : nullptr;
}

bool Check::ReadSoundDirectory(std::vector<Header>* entries)
{
    Directory dir;
    if (ChooseDirectory(&dir, entries) != Verdict::Valid || dir.offset + dir.size != dir.end) return false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const Header& h : *entries) {
        if (!IsSound(h, dir, &spans)) return false;
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return false;
    return true;
}

Verdict Check::ChooseDirectory(Directory* chosen, std::vector<Header>* entries)
{
    Tail tail;
    if (file.Size() < kEndRecordLength || !tail.Read(file)) return Verdict::Invalid;
    // A directory that an earlier end record named weighs the same again, and never wins:
    // the best measure so far is at least its own.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, Weight> weighed;
    std::vector<Header> walked;
    bool found = false, uncertainTime = false;
    std::int64_t best = -1, chosenMeasure = 0;
    int records = 0, readable = 0;
    for (std::uint64_t at = tail.start + (tail.bytes.size() == kTail ? kLocatorLength : 0); at + kEndRecordLength <= file.Size(); ++at) {
        Directory dir;
        if (U32(tail.At(at, 4)) != kEndRecord || !ReadEndRecord(file, tail, at, &dir)) continue;
        if (++records > kMaxEndRecords) return Verdict::Refused;
        const auto key = std::make_tuple(dir.offset, dir.size, dir.count);
        auto known = weighed.find(key);
        if (known == weighed.end()) known = weighed.emplace(key, WalkDirectory(dir, &walked)).first;
        const Weight w = known->second;
        if (w.verdict == Verdict::Refused) return w.verdict;
        if (w.verdict == Verdict::Invalid) continue;
        ++readable;
        uncertainTime = uncertainTime || w.uncertainTime;
        const auto choose = [&] {
            *chosen = dir;
            chosenMeasure = w.measure;
            entries->swap(walked);
        };
        if (!found) {
            found = true;
            best = 0;
            choose();
            continue;
        }
        if (best <= 0) best = chosenMeasure;
        if (best < w.measure) {
            best = w.measure;
            choose();
        }
    }
    // libzip weighs the directories only when it can read more than one.
    if (readable > 1 && uncertainTime) return Verdict::Refused;
    return found && best >= 0 ? Verdict::Valid : Verdict::Invalid;
}

Weight Check::WalkDirectory(const Directory& dir, std::vector<Header>* entries)
{
    entries->clear();
    Weight w;
    Cursor in(file, dir.offset, dir.offset + dir.size);
    Span span;
    bool consistent = true;
    while (!in.AtEnd()) {
        // No directory of more entries is unpacked; reading one to its end may cost any time.
        if (entries->size() == ZIP_EXTRACT_MAX_ENTRIES) return {Verdict::Refused};
        Header h;
        const Verdict v = ReadDirectoryEntry(&in, &h);
        if (v != Verdict::Valid) return {v};
        if (entries->empty()) span = {h.offset, h.offset};
        if (consistent) {
            const Verdict local = Weigh(dir, h, &span, &w.uncertainTime);
            if (local == Verdict::Refused) return {local};
            consistent = local == Verdict::Valid;
        }
        entries->push_back(std::move(h));
    }
    if (entries->size() != dir.count) return {Verdict::Invalid};
    w.verdict = Verdict::Valid;
    w.measure = consistent ? static_cast<std::int64_t>(std::min<std::uint64_t>(span.high - span.low, INT64_MAX)) : -1;
    return w;
}

Verdict Check::Weigh(const Directory& dir, const Header& h, Span* span, bool* uncertainTime)
{
    span->low = std::min(span->low, h.offset);
    span->high = std::max(span->high, h.offset + h.compSize + h.name.size() + kLocalLength);
    if (span->low > dir.offset || span->high > dir.offset) return Verdict::Invalid;
    bool shared = false;
    const Local* local = locals.Read(h.offset, &shared);
    if (shared) return Verdict::Refused;
    if (local == nullptr || local->verdict != Verdict::Valid) return local == nullptr ? Verdict::Invalid : local->verdict;
    return Agree(h, local->header, uncertainTime) ? Verdict::Valid : Verdict::Invalid;
}

bool Check::Agree(const Header& central, const Header& local, bool* uncertainTime)
{
    const DosClock::Stamp centralTime = clock.Of(central.time, central.date), localTime = clock.Of(local.time, local.date);
    if (!centralTime.certain || !localTime.certain) *uncertainTime = true;
    if (central.versionNeeded < local.versionNeeded || central.method != local.method || centralTime.seconds != localTime.seconds ||
        central.name != local.name)
        return false;
    if (central.crc == local.crc && central.compSize == local.compSize && central.uncompSize == local.uncompSize) return true;
    return (local.flags & kDataDescriptorFlag) != 0 && local.crc == 0 && local.compSize == 0 && local.uncompSize == 0;
}

bool Check::IsSound(const Header& h, const Directory& dir, std::vector<std::pair<std::uint64_t, std::uint64_t>>* spans)
{
    if (h.rawName.size() > ZIP_EXTRACT_MAX_NAME_LENGTH || HasControlCharacter(h.rawName)) return false;
    // libzip would name the entry after a UTF-8 name field, which the caller refuses too;
    // refused here, the names kept stay within the length bound.
    if (h.name != h.rawName) return false;
    // Of the local header only its place, method and name count here (and a header refused
    // wherever it stands): libzip reads no more of it to unpack the entry.
    bool shared = false;
    const Local* local = locals.Read(h.offset, &shared);
    if (local == nullptr || local->verdict == Verdict::Refused) return false;
    if (local->header.method != h.method || local->header.rawName != h.rawName) return false;
    if (h.compSize > file.Size() || local->end + h.compSize > dir.offset) return false;
    spans->emplace_back(h.offset, local->end + h.compSize);
    return true;
}
}  // namespace zipextract
