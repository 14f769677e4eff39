/*
 * Takes a record's keys from what it stores with includeNull true, noting for each stored name
 * whether its value is an array. Reads then judges each member name in turn, tracking per key
 * whether a match in any case and an exact match have been seen, the same first-match rules that
 * the lookups in JsonText follow.
 */
#include "json/MemberFilter.hpp"

#include <cstring>

#include "json/JsonText.hpp"

namespace pemtrix::json::detail {

MemberFilter::MemberFilter(const BaseObject& record)
{
    JsonDocument stored;
    stored.SetObject();
    record.StoreWithinJsonObject(&stored, &stored.GetAllocator(), true);
    for (auto it = stored.MemberBegin(); it != stored.MemberEnd(); ++it) {
        Key key;
        key.text = ToUniString(it->name);
        key.utf8.assign(it->name.GetString(), it->name.GetStringLength());
        key.array = it->value.IsArray();
        keys.push_back(std::move(key));
    }
    // Counts the keys that can still read a member; Reads returns false at once when it reaches 0.
    open = keys.size();
}

void MemberFilter::Restart()
{
    for (Key& key : keys) key.seenAnyCase = key.seenExact = false;
    open = keys.size();
}

bool MemberFilter::Reads(const char* name, std::size_t length)
{
    // Once every key has had its members, the rest of the object is left without decoding a name.
    if (open == 0) return false;
    const GS::UniString text(name, length, CC_UTF8);
    bool reads = false;
    for (Key& key : keys) {
        if (!key.Open()) continue;
        const bool exact = length == key.utf8.size() && std::memcmp(name, key.utf8.data(), length) == 0;
        const bool anyCase = exact || NameEqualsIgnoringCase(text, key.text);
        // Example: for key "Id", members "ID", "Id", "id" in that order give read (first any-case
        // match), read (first exact match), not read. After the second member, the key is closed.
        if (anyCase && (key.array || !key.seenAnyCase)) reads = true;
        if (exact && !key.seenExact) reads = true;
        key.seenAnyCase = key.seenAnyCase || anyCase;
        key.seenExact = key.seenExact || exact;
        // A key closes once it has seen both kinds of match; an array key never closes.
        if (!key.Open()) --open;
    }
    return reads;
}

}  // namespace pemtrix::json::detail
