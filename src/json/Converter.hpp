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

namespace pemtrix::json {

namespace detail {

// Parses one whole JSON document of `length` bytes; false on any syntax error or trailing text,
// a 0 byte and what follows it included. The parser works without recursion, so nesting depth
// cannot exhaust the stack.
bool ParseDocument(const char* bytes, std::size_t length, JsonDocument* document);
GS::UniString WriteCompact(const JsonValue& root);

// How deep a value read by the bounded reads may nest (objects and arrays within one another, the
// value itself counting as one), and how many values it may hold (itself, every member's value
// and every array element, at any depth). A deeper or a wider value makes the text a broken one:
// its cost stays that of a small value, whatever its shape. A service's record has a few members.
constexpr unsigned kElementNestingLimit = 32;
constexpr std::size_t kElementValueLimit = 1024;

// Reads a text that is one JSON value within the limits above and hands its tree to `value`.
// False, without a call, when the text is not one whole JSON value or the value passes a limit.
bool ReadValue(const char* bytes, std::size_t length, const std::function<void(const JsonValue&)>& value);

// Walks the elements of a JSON array text in order, one element's tree at a time: `element` is
// handed each element that is an object until it answers false; other elements, and all after
// that answer, are only checked for syntax (and may nest only as deep). False, after any number of
// calls, when the text is not one whole JSON array or an element passes a limit above. Memory
// stays that of one object element, not of the array.
bool ForEachElement(const char* bytes, std::size_t length, const std::function<bool(const JsonValue&)>& element);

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
    // one JSON object within the nesting and value limits of detail::kElementNestingLimit and
    // detail::kElementValueLimit, else the record has nothing set. It costs memory in proportion to
    // one record, whatever the text's shape. A 0 byte among the `length` bytes is read too.
    static T FromBytesBounded(const char* bytes, std::size_t length)
    {
        T record;
        if (bytes != nullptr)
            detail::ReadValue(bytes, length, [&](const JsonValue& root) {
                if (root.IsObject()) record.LoadFromJsonValue(&root);
            });
        return record;
    }

    // A bounded read of an array that comes from elsewhere: elements that are not objects are
    // dropped unread, records that `keep` refuses (null: none) are dropped, and at most `limit`
    // records are kept, so that the answer costs memory in proportion to what is kept. The text
    // is still read to its end: one that is not a whole JSON array, or whose elements pass the
    // nesting and value limits, gives an empty array.
    static GS::Array<T> ArrayFromString(const char* text, std::size_t limit, bool (*keep)(const T&))
    {
        return text == nullptr ? GS::Array<T>() : ArrayFromString(text, std::char_traits<char>::length(text), limit, keep);
    }

    // As above, the `length` bytes at `bytes`, a 0 byte among them included.
    static GS::Array<T> ArrayFromString(const char* bytes, std::size_t length, std::size_t limit, bool (*keep)(const T&))
    {
        GS::Array<T> result;
        if (bytes == nullptr || limit == 0) return result;
        // An object without members gives the record with nothing set, the same every time.
        int keepEmpty = -1;
        const bool whole = detail::ForEachElement(bytes, length, [&](const JsonValue& element) {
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
