// Byte-for-byte comparison of generated text with a checked-in file of tests/golden/. CR, LF and
// NUL count like any other byte; a mismatch names the first differing offset and shows the bytes
// around it with control characters spelled out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#ifndef TB_GOLDEN_DIR
#error "TB_GOLDEN_DIR must name the folder of the golden files"
#endif

namespace testsupport {

inline std::string GoldenPath(const std::string& name) { return std::string(TB_GOLDEN_DIR) + "/" + name; }

// Spells out one stretch of bytes: printable ASCII as is, everything else as \r, \n, \t, \0 or \xHH.
inline std::string Visible(const std::string& bytes, std::size_t from, std::size_t count)
{
    std::string out;
    for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == 0) out += "\\0";
        else if (c < 0x20 || c >= 0x7F) { char hex[8]; std::snprintf(hex, sizeof hex, "\\x%02X", c); out += hex; }
        else out += static_cast<char>(c);
    }
    return out;
}

inline ::testing::AssertionResult MatchesGolden(const std::string& actual, const std::string& name)
{
    std::ifstream in(GoldenPath(name), std::ios::binary);
    if (!in) return ::testing::AssertionFailure() << "cannot read golden file " << GoldenPath(name);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (actual == expected) return ::testing::AssertionSuccess();

    const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const std::size_t offset = static_cast<std::size_t>(diff.first - expected.begin());
    const std::size_t from = offset < 40 ? 0 : offset - 40;
    std::ostringstream msg;
    msg << name << ": first difference at offset " << offset << " (golden " << expected.size() << " bytes, actual "
        << actual.size() << " bytes)\n  golden: ..." << Visible(expected, from, 80) << "\n  actual: ..."
        << Visible(actual, from, 80);
    return ::testing::AssertionFailure() << msg.str();
}

}  // namespace testsupport
