#include "text/SeamMilliseconds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "common/ScopedEnv.hpp"

namespace {

// One setting name for the whole table; the callers read theirs the same way.
constexpr const char* kSetting = "TB_SEAM_MILLISECONDS_TEST";

// The count, so that a failure prints a number rather than the bytes of a duration.
std::optional<long long> Count(std::optional<std::chrono::milliseconds> time)
{
    if (!time) return std::nullopt;
    return static_cast<long long>(time->count());
}

// Only one to nine plain digits give a time; everything else leaves the caller's own.
TEST(SeamMilliseconds, OnlyOneToNineDigitsAreMilliseconds)
{
    struct Case {
        const char* text;  // nullptr: the setting is not set
        std::optional<long long> milliseconds;
    };
    const Case kCases[] = {
        {"250", 250},
        {"0", 0},
        {"007", 7},
        {"999999999", 999999999},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"1000000000", std::nullopt},  // ten digits
        {"99999999999", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 250", std::nullopt},
        {"250 ", std::nullopt},
        {"250ms", std::nullopt},
        {"1s", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(not set)");
        std::optional<tbtools::ScopedEnv> setting;
        if (c.text) {
            EXPECT_EQ(Count(pemtrix::text::SeamMilliseconds(c.text)), c.milliseconds);
            setting.emplace(kSetting, c.text);
        } else {
            ::unsetenv(kSetting);
        }
        EXPECT_EQ(Count(pemtrix::text::SeamMillisecondsSetting(kSetting)), c.milliseconds);
    }
}

}  // namespace
