// Basic types of the host's root library: fixed-size integers, error codes and character codes.
#pragma once

#include <cstddef>
#include <cstdint>

using Int8 = std::int8_t;
using UInt8 = std::uint8_t;
using Int16 = std::int16_t;
using UInt16 = std::uint16_t;
using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using GSErrCode = Int32;
using GSSize = Int64;
using USize = UInt32;
using UIndex = UInt32;

constexpr GSErrCode NoError = 0;
constexpr GSErrCode Error = -1;
constexpr UIndex MaxUIndex = 0xFFFFFFFFu;

// Character codes of text conversions. CC_Default is the host's default code page, which the
// add-on may not take for UTF-8: the stand-in's is UTF-8 unless a test makes it Latin-1
// (hostsim/Text.hpp).
enum GSCharCode : Int32 {
    CC_Default = 0,
    CC_UTF8 = 1,
    CC_UTF16 = 2,
    CC_Latin1 = 3,
};

namespace GS {
using UniChar = char16_t;
enum class CompareResult { Less = -1, Equal = 0, Greater = 1 };
}  // namespace GS
