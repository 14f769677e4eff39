/*
 * Reads a time from an exactly named string member by fixed character positions: year 0-3, month
 * 5-6, day 8-9, hour 11-12, minute 14-15, second 17-18, and an optional fraction. The pieces are
 * converted to the host's time value. Writing gives the host's ISO-8601 text with a trailing "Z"
 * appended.
 */
#include "json/SimpleProperty.hpp"

#include "GSRoot/GSException.hpp"
#include "GSRoot/GSTime.hpp"
#include "GSRoot/StrToValue.hpp"

namespace pemtrix::json::detail {

namespace {

bool ParsePiece(const GS::UniString& text, UIndex from, USize count, UInt16* out)
{
    UInt64 number = 0;
    // Only the low 16 bits of the parsed number are kept, so 65537 would become 1.
    if (GS::strtovalue(text.GetSubstring(from, count).ToUtf8().c_str(), &number, 0, 0) != NoError) return false;
    *out = static_cast<UInt16>(number & 0xFFFFu);
    return true;
}

}  // namespace

bool ReadTime(const JsonValue* object, const GS::UniString& key, int* out)
{
    const JsonValue* member = FindMemberExact(object, key);
    if (member == nullptr || !member->IsString()) return false;
    try {
        const GS::UniString text = ToUniString(*member);
        const USize length = text.GetLength();
        // 19 characters is the shortest text that reaches the second's two digits at positions 17
        // and 18.
        if (length < 19) return false;
        GSTimeRecord record;
        if (!ParsePiece(text, 0, 4, &record.year) || !ParsePiece(text, 5, 2, &record.month) ||
            !ParsePiece(text, 8, 2, &record.day) || !ParsePiece(text, 11, 2, &record.hour) ||
            !ParsePiece(text, 14, 2, &record.minute) || !ParsePiece(text, 17, 2, &record.second))
            return false;
        // Whatever stands between the seconds and the last character is the fraction.
        if (length > 20 && !ParsePiece(text, 20, length - 21, &record.millisecond)) return false;
        GSTime time = 0;
        // If the conversion fails, the function returns false and *out keeps its earlier value.
        if (TIGetGSTime(&record, &time, 0) != NoError) return false;
        *out = time;
        return true;
    } catch (const GS::GeneralException&) {
        return false;
    }
}

JsonValue WriteTime(int value, JsonAllocator* allocator)
{
    // The appended "Z" is the last character, which ReadTime leaves out of the fraction.
    return ToJsonString(TIGetISO8601TimeString(value, false) + "Z", allocator);
}

}  // namespace pemtrix::json::detail
