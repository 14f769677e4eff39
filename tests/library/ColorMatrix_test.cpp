/*
 * Checks how a ColorMatrix formats its three numbers, writes the DIM definition of its array, and
 * names the array with an optional index suffix.
 */
#include "library/ColorMatrix.hpp"

#include <gtest/gtest.h>

#include "GSRoot/OChannel.hpp"

namespace {

using pemtrix::library::models::ColorMatrix;

TEST(ColorMatrix, FormatValueCutsTheSixDecimalTextToTheLimit)
{
    struct Case { double value; int maxLength; const char* text; };
    // Each value is written with six decimals and then cut to maxLength characters: 123456789.25
    // gives 123456789.250000, which is 16 characters and is cut to 15; 1e20 keeps only its first
    // 15 digits, and 2.5 with a limit of 3 gives 2.5.
    const Case kCases[] = {
        {1.0, 15, "1.000000"},
        {0.08378237148858, 15, "0.083782"},
        {0.0004999, 15, "0.000500"},         // rounded to the nearest sixth decimal
        {-0.25, 15, "-0.250000"},
        {12345678.25, 15, "12345678.250000"},   // 15 characters: written whole
        {123456789.25, 15, "123456789.25000"},  // nine digits before the point keep five decimals
        {-123456789.25, 15, "-123456789.2500"},
        {1e20, 15, "100000000000000"},          // never an exponent
        {2.5, 3, "2.5"},
    };
    const ColorMatrix m("tmp_X", 0, 0, 0);
    for (const auto& c : kCases) {
        EXPECT_EQ(m.formatValue(c.value, c.maxLength).ToUtf8(), c.text) << c.value << " cut to " << c.maxLength;
    }
}

TEST(ColorMatrix, DefinitionEndsItsDimLineWithABareLineFeed)
{
    ColorMatrix m("tmp_C4D_RLCLOTH_DIFFUSEWARP_35", 0.08378237148858, 0.09730459484903, 123456789.25);
    const std::string expected =
        "DIM tmp_C4D_RLCLOTH_DIFFUSEWARP_35[3]\n"
        "tmp_C4D_RLCLOTH_DIFFUSEWARP_35[1] = 0.083782\r\n"
        "tmp_C4D_RLCLOTH_DIFFUSEWARP_35[2] = 0.097305\r\n"
        "tmp_C4D_RLCLOTH_DIFFUSEWARP_35[3] = 123456789.25000\r\n";
    // The DIM line ends with a bare LF while each element line ends with CR LF, and the third
    // element shows the same 15-character cut.
    EXPECT_EQ(m.WriteDefintionAsString().ToUtf8(), expected);

    GS::MemoryOChannel out;
    EXPECT_EQ(m.WriteDefinitionToStream(&out), NoError);
    EXPECT_EQ(m.WriteToStream(&out), NoError);
    // WriteToStream writes only the array name, with no line end.
    EXPECT_EQ(out.GetBytes(), expected + "tmp_C4D_RLCLOTH_DIFFUSEWARP_35");
}

TEST(ColorMatrix, AnIndexExtendsTheArrayName)
{
    ColorMatrix m("tmp_C", 1, 1, 1);
    EXPECT_EQ(m.GetName(), "tmp_C");
    m.index = 7;
    EXPECT_EQ(m.GetName(), "tmp_C_7");
    // The first 16 characters reach one past the DIM line, which shows that the bare LF follows
    // the indexed name.
    EXPECT_EQ(m.WriteDefintionAsString().ToUtf8().substr(0, 16), "DIM tmp_C_7[3]\nt");
}

}  // namespace
