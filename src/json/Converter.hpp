// Converter<T>: JSON text to a record or to an array of records, and a record to compact
// JSON text. Reading never reports an error: text that does not parse, or a root of another
// kind, gives a record with nothing set (or an empty array).
#pragma once

#include <functional>
#include <string>

#include "ACAPI/APIGuid.hpp"
#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"
#include "json/JsonTypes.hpp"
#include "json/MemberFilter.hpp"

namespace pemtrix::json {

namespace detail {

// Parses one whole JSON document of `length` bytes; false on any syntax error or trailing text,
// a 0 byte and what follows it included. The parser works without recursion, so nesting depth
// cannot exhaust the stack.
bool ParseDocument(const char* bytes, std::size_t length, JsonDocument* document);
GS::UniString WriteCompact(const JsonValue& root);

// How deep a value read by the bounded reads may nest (objects and arrays within one another, the
// value itself counting as one), and how many values of it are kept (itself, and every value at any
// depth within the members that are kept). A deeper value, or one that keeps more, makes the text a
// broken one: its cost stays that of a small value, whatever its shape. A service's record has a
// few members.
constexpr unsigned kElementNestingLimit = 32;
constexpr std::size_t kElementValueLimit = 1024;

// Reads a text that is one JSON value within the limits above and hands its tree to `value`. When
// the value is an object, the tree holds only the members that `members` says its record reads;
// the others are checked for syntax and nesting, and neither kept nor counted, so that an answer
// may hold members the record does not know, of any width. False, without a call, when the text is
// not one whole JSON value or the value passes a limit.
bool ReadValue(const char* bytes, std::size_t length, MemberFilter& members, const std::function<void(const JsonValue&)>& value);

// Walks the elements of a JSON array text in order, one element's tree at a time: `element` is
// handed each element that is an object, its members chosen by `members` as above, until it answers
// false; other elements, and all after that answer, are only checked for syntax (and may nest only
// as deep). False, after any number of calls, when the text is not one whole JSON array or an
// element passes a limit above. Memory stays that of one object element, not of the array.
bool ForEachElement(const char* bytes, std::size_t length, MemberFilter& members,
                    const std::function<bool(const JsonValue&)>& element);

}  // namespace detail

template <typename T>
class Converter {
public:
    Converter() = delete;

    static T FromString(const GS::UniString& text, GSCharCode code)
    {
        const auto bytes = text.ToCStr(code);
        return FromBytes(bytes.Get(), bytes.GetLength());
    }

    static T FromString(const char* text) { return text == nullptr ? T() : FromBytes(text, std::char_traits<char>::length(text)); }

    // The `length` bytes at `bytes`, a 0 byte among them included: text that comes with its
    // length (an answer body) is read whole, so that nothing after a NUL goes unseen.
    static T FromBytes(const char* bytes, std::size_t length)
    {
        T record;
        JsonDocument document;
        if (bytes != nullptr && detail::ParseDocument(bytes, length, &document) && document.IsObject()) record.LoadFromJsonValue(&document);
        return record;
    }

    static GS::Array<T> ArrayFromString(const char* text)
    {
        return text == nullptr ? GS::Array<T>() : ArrayFromString(text, std::char_traits<char>::length(text));
    }

    // As above, the `length` bytes at `bytes`, a 0 byte among them included.
    static GS::Array<T> ArrayFromString(const char* bytes, std::size_t length)
    {
        GS::Array<T> result;
        JsonDocument document;
        if (bytes == nullptr || !detail::ParseDocument(bytes, length, &document) || !document.IsArray()) return result;
        for (const auto& element : document.GetArray()) {
            T record;
            if (element.IsObject()) record.LoadFromJsonValue(&element);
            result.Push(record);
        }
        return result;
    }

    // A bounded read of one record that comes from elsewhere (a service's answer): the text must be
    // one JSON object, else the record has nothing set. Only the members the record reads are built
    // (detail::MemberFilter), and they must stay within the value limit of
    // detail::kElementValueLimit; the whole text within the nesting limit of
    // detail::kElementNestingLimit. Past a limit the record has nothing set. It costs memory in
    // proportion to one record, whatever else the text holds. A 0 byte among the `length` bytes is
    // read too.
    static T FromBytesBounded(const char* bytes, std::size_t length)
    {
        T record;
        if (bytes != nullptr) {
            detail::MemberFilter members(record);
            detail::ReadValue(bytes, length, members, [&](const JsonValue& root) {
                if (root.IsObject()) record.LoadFromJsonValue(&root);
            });
        }
        return record;
    }

    // A bounded read of an array that comes from elsewhere: elements that are not objects are
    // dropped unread, records that `keep` refuses (null: none) are dropped, and at most `limit`
    // records are kept, so that the answer costs memory in proportion to what is kept. Each element
    // is read as FromBytesBounded reads its object. The text is still read to its end: one that is
    // not a whole JSON array, or whose elements pass the nesting and value limits, gives an empty
    // array.
    static GS::Array<T> ArrayFromString(const char* text, std::size_t limit, bool (*keep)(const T&))
    {
        return text == nullptr ? GS::Array<T>() : ArrayFromString(text, std::char_traits<char>::length(text), limit, keep);
    }

    // As above, the `length` bytes at `bytes`, a 0 byte among them included.
    static GS::Array<T> ArrayFromString(const char* bytes, std::size_t length, std::size_t limit, bool (*keep)(const T&))
    {
        GS::Array<T> result;
        if (bytes == nullptr || limit == 0) return result;
        detail::MemberFilter members{T()};
        // An object without members gives the record with nothing set, the same every time.
        int keepEmpty = -1;
        const bool whole = detail::ForEachElement(bytes, length, members, [&](const JsonValue& element) {
            if (element.ObjectEmpty()) {
                if (keepEmpty < 0) keepEmpty = keep == nullptr || keep(T()) ? 1 : 0;
                if (keepEmpty == 1) result.Push(T());
            } else {
                T record;
                record.LoadFromJsonValue(&element);
                if (keep == nullptr || keep(record)) result.Push(std::move(record));
            }
            return result.GetSize() < limit;
        });
        if (!whole) result.Clear();
        return result;
    }

    static GS::UniString ToString(T record, bool ignoreNull)
    {
        JsonDocument document;
        document.SetObject();
        record.StoreWithinJsonObject(&document, &document.GetAllocator(), !ignoreNull);
        return detail::WriteCompact(document);
    }
};

template <>
class Converter<API_Guid> {
public:
    Converter() = delete;
    // The ids' GUID texts as one JSON array; the flag has no effect.
    static GS::UniString ToString(const GS::Array<API_Guid>& ids, bool ignoreNull);
};

}  // namespace pemtrix::json
