// Which members of a JSON object a record's load looks at, told from their names alone, so that a
// reader can build those and leave the others unbuilt. The lookups' own rules decide (JsonText.hpp):
// for each key, the first member whose name matches it in any letter case (a plain value) and the
// first of exactly its name (a GUID, a time, an array's presence); for an array's key, every member
// whose name matches it in any letter case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "GSRoot/UniString.hpp"
#include "json/BaseObject.hpp"

namespace pemtrix::json::detail {

class MemberFilter {
public:
    // The keys of `record`'s type, taken from what the record stores with includeNull true: each
    // property then writes its key, an array property an array. That is every key the record reads
    // as long as it stores each property it loads, as a record does whose two operations hand one
    // list of properties to LoadMembers and StoreMembers.
    explicit MemberFilter(const BaseObject& record);

    // A new object: none of its members seen yet.
    void Restart();

    // Whether the record reads the member named by the `length` UTF-8 bytes at `name`, the object's
    // next member in document order.
    bool Reads(const char* name, std::size_t length);

private:
    struct Key {
        GS::UniString text;
        std::string utf8;
        bool array = false;
        bool seenAnyCase = false;
        bool seenExact = false;
        // Whether a later member can still be read under this key.
        bool Open() const { return array || !seenAnyCase || !seenExact; }
    };

    std::vector<Key> keys;
    std::size_t open = 0;
};

}  // namespace pemtrix::json::detail
