/*
 * Runs the hostsim GDL reader on the script text the add-on produces. First comes one full sample,
 * then variants that must be accepted, inputs that must be refused with a given line and message,
 * and the stricter rules for master scripts. ParseScript returns the parsed fills, textures,
 * materials and file dependences and throws ScriptError on bad input; the tests check the error's
 * line field and its what() text. ParseMasterScript also requires the closing NUL and a material
 * whenever pictures are named.
 */
#include "hostsim/Gdl.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using hostsim::gdl::MaterialDef;
using hostsim::gdl::MaterialParam;
using hostsim::gdl::ParseScript;
using hostsim::gdl::ScriptError;
using hostsim::gdl::Value;

// The shape the add-on writes: a fill with bare LFs, arrays with a bare-LF DIM line and CR LF
// assignments, then texture, material and file dependences in CR LF, ended by one NUL.
const std::string kScript = std::string(
    "DEFINE FILL \"Stretcher - WF - 1.20-1.00\" 85, 255, 136, 255, 34, 255, 136, 255, \n"
    "0.001, 0, 2, \n"
    "0.500000, 45, 0.000000, 0.250000, 2, 1.060660, 0.353553,\n"
    "1.000000, 90, 0.100000, -0.200000, 1, 3.000000\n"
    "\n"
    "DIM tmp_C4D_CHCOL_COLOR[3]\n"
    "tmp_C4D_CHCOL_COLOR[1] = 1.000000\r\n"
    "tmp_C4D_CHCOL_COLOR[2] = 0.500000\r\n"
    "tmp_C4D_CHCOL_COLOR[3] = 0.250000\r\n"
    "define texture \"Texture1\" `G_diffuse`,        2.981,        3.024,  514,          0\r\n"
    "define material\t\"Brick_G\" 20,\r\n"
    "0.627451,0.694118,0.760784,\r\n"
    " 0.7,  0.83,  0.08,     0,      0,     0,\r\n"
    " 0.992157,   0.968627,    0.94902,\r\n"
    " 0,          0,          0,\r\n"
    "0, ind(fill, `Stretcher - WF - 1.20-1.00`),    -1,\r\n"
    "ind(texture, \"Texture1\")\t\tADDITIONAL_DATA\tC4D_VER_MAIN = 1,\r\n"
    "C4D_CHSIZE_HORSIZE = 2.989999,\r\n"
    "C4D_CHCOL_COLOR = tmp_C4D_CHCOL_COLOR,\r\n"
    "C4D_REFLAYER_TYPE_6 = \"Phong\",\r\n"
    "C4D_SHIMAGE_FILE_1 = `G_diffuse`\r\n"
    "\r\n"
    "file_dependence `G_diffuse`\r\n"
    "file_dependence `G_ao`\r\n") + std::string(1, '\0');

TEST(GdlReader, ReadsEveryStatementTheAddOnWrites)
{
    const auto s = ParseScript(kScript);

    ASSERT_EQ(s.fills.size(), 1u);
    const auto& f = s.fills[0];
    EXPECT_EQ(f.name, "Stretcher - WF - 1.20-1.00");
    // The eight numbers after the fill's name form its pattern.
    EXPECT_EQ(f.pattern, (std::array<int, 8>{85, 255, 136, 255, 34, 255, 136, 255}));
    // After the pattern come the spacing, a second value, then the count of line definitions that
    // follow, 2 here.
    EXPECT_DOUBLE_EQ(f.spacing, 0.001);
    ASSERT_EQ(f.lines.size(), 2u);
    // Each line gives frequency, direction, a third value, offset Y, a length count and that many
    // lengths. The first line is 0.5, 45, 0, 0.25, then a count of 2 and two lengths.
    EXPECT_DOUBLE_EQ(f.lines[0].frequency, 0.5);
    EXPECT_DOUBLE_EQ(f.lines[0].direction, 45);
    EXPECT_DOUBLE_EQ(f.lines[0].offsetY, 0.25);
    EXPECT_EQ(f.lines[0].lengths, (std::vector<double>{1.060660, 0.353553}));
    EXPECT_DOUBLE_EQ(f.lines[1].offsetY, -0.2);
    EXPECT_EQ(f.lines[1].lengths, (std::vector<double>{3.0}));

    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_EQ(s.textures[0].name, "Texture1");
    EXPECT_EQ(s.textures[0].file, "G_diffuse");
    EXPECT_DOUBLE_EQ(s.textures[0].width, 2.981);
    EXPECT_DOUBLE_EQ(s.textures[0].height, 3.024);
    // A texture gives its name, a backquoted file, width, height, the mask 514 and one more value.
    EXPECT_EQ(s.textures[0].mask, 514);

    ASSERT_EQ(s.materials.size(), 1u);
    const auto& m = s.materials[0];
    EXPECT_EQ(m.name, "Brick_G");
    EXPECT_EQ(m.type, 20);
    // Type 20 takes 19 positional values. These are 3 surface colour values, 6 coefficients, 3
    // more, 3 more, then the fill index, the fill colour index and the texture index. SurfaceGreen
    // is the second value, and Diffuse is the fifth (0.83).
    ASSERT_EQ(m.params.size(), 19u);
    EXPECT_DOUBLE_EQ(m.params[MaterialDef::SurfaceGreen].number, 0.694118);
    EXPECT_DOUBLE_EQ(m.params[MaterialDef::Diffuse].number, 0.83);
    // The fill is referenced by name through ind(fill, …) with a backquoted string, and the
    // reference keeps that name.
    EXPECT_EQ(m.params[MaterialDef::FillIndex].kind, MaterialParam::Kind::FillRef);
    EXPECT_EQ(m.params[MaterialDef::FillIndex].name, "Stretcher - WF - 1.20-1.00");
    EXPECT_DOUBLE_EQ(m.params[MaterialDef::FillColorIndex].number, -1);
    EXPECT_EQ(m.params[MaterialDef::TextureIndex].kind, MaterialParam::Kind::TextureRef);

    // ADDITIONAL_DATA follows the last positional value with only tabs between them and holds five
    // name = value entries.
    ASSERT_EQ(m.additionalData.size(), 5u);
    // A number keeps its text as written.
    EXPECT_EQ(m.Find("C4D_CHSIZE_HORSIZE")->text, "2.989999");
    // A dimensioned array's name stands for that array's elements, which the CR LF assignments set
    // earlier in the script.
    const Value* colour = m.Find("C4D_CHCOL_COLOR");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->kind, Value::Kind::Array);
    EXPECT_EQ(colour->elements, (std::vector<double>{1.0, 0.5, 0.25}));
    // A string remembers which quote enclosed it.
    EXPECT_EQ(m.Find("C4D_REFLAYER_TYPE_6")->quote, '"');
    EXPECT_EQ(m.Find("C4D_SHIMAGE_FILE_1")->quote, '`');
    EXPECT_EQ(m.Find("C4D_SHIMAGE_FILE_1")->text, "G_diffuse");

    // The file_dependence statements keep the order they appear in.
    EXPECT_EQ(s.fileDependences, (std::vector<std::string>{"G_diffuse", "G_ao"}));
}

TEST(GdlReader, AcceptsTheGdlVariantsItKnows)
{
    const char* const accepted[] = {
        "define fill \"f\" 1,2,3,4,5,6,7,8, 0.1, 0, 0\n",                    // no lines, no trailing comma
        "DEFINE FILL \"f\" 1,2,3,4,5,6,7,8,\r\n\r\n 0.1, 0, 0 ! a comment\r\n",  // blank lines after a comma continue
        "Dim a[2]\nA[2] = -3\n",                                              // names are case-insensitive
        "DIM a[1], b[2]\nb[2] = +1.5e2",                                      // no final line end, no NUL
    };
    // The last variant has no NUL, so ParseScript, unlike ParseMasterScript, does not require one.
    for (const char* text : accepted) EXPECT_NO_THROW(ParseScript(text)) << text;
}

TEST(GdlReader, RejectsWhatItCannotRead)
{
    // fill and material are prefixes that stop just before the part each case varies. fill stops
    // before the line count, and material stops after 18 of the 19 values for type 20, with
    // texture T already defined.
    const std::string fill = "DEFINE FILL \"f\" 85, 255, 136, 255, 34, 255, 136, 255, \n0.001, 0, ";
    const std::string material =
        "define texture \"T\" `p`, 1, 1, 514, 0\r\ndefine material \"m\" 20,\r\n1,1,1, 0.7,0.83,0.08,0,0,0, 1,1,1, 0,0,0, 0, 0, -1, ";
    struct Case {
        std::string text;
        // line is the line ScriptError must carry, and 0 marks the one case that must parse.
        // message only has to appear somewhere in what().
        int line;
        std::string message;
    };
    const Case cases[] = {
        // A fill without lines must not end in a comma: the statement would run into the next one.
        {fill + "0, \n\n\nDIM a[3]\n", 5, "expected a number, found 'DIM'"},
        {fill + "2, \n1, 0, 0, 0, 1, 1\n\n", 1, "line 2 of 2 is missing"},
        {fill + "1, \n1, 0, 0, 0, 1, 1, 7\n", 1, "1 numbers after its last line"},
        {fill + "1, \n1, 0, 0, 0, 2, 1\n", 1, "line 1 lacks lengths"},
        {"DEFINE FILL \"f\" 85, 256, 136, 255, 34, 255, 136, 255, 0.001, 0, 0\n", 1, "pattern row 2 is not a whole number"},
        {"DEFINE FILL \"\" 85, 255, 136, 255, 34, 255, 136, 255, 0.001, 0, 0\n", 1, "a fill without a name"},
        {"DIM a[3]\na[4] = 1\n", 2, "expected an element index from 1 to 3"},
        {"b[1] = 1\n", 1, "b is not a dimensioned array"},
        {"DIM a[3]\nDIM A[2]\n", 2, "A is dimensioned twice"},
        {"define material \"m\" 0, 1\n", 1, "material type 0 is not one this reader knows"},
        {material + "ind(texture, \"T\")\r\n", 0, ""},  // the well-formed one, for contrast
        {material + "ind(texture, \"T\"), ADDITIONAL_DATA a = 1\r\n", 3, "expected the end of the statement, found ','"},
        {material + "ind(texture, \"U\")\r\n", 3, "texture \"U\" is used before it is defined"},
        {material + "ind(fill, \"T\")\r\n", 3, "IND(fill, ...) in place of material value 19"},
        {material + "ind(texture, \"T\") ADDITIONAL_DATA a = 1, A = 2\r\n", 3, "ADDITIONAL_DATA entry A is given twice"},
        {material + "ind(texture, \"T\") ADDITIONAL_DATA a = tmp_x\r\n", 3, "tmp_x is not a dimensioned array"},
        {material + "ind(texture, \"T\") ADDITIONAL_DATA a = 1,\r\n\r\n", 5, "expected the name of an ADDITIONAL_DATA entry"},
        {"define material \"m\" 20, 1, 1\n", 1, "expected ','"},
        {"file_dependence `a.jpg\nfile_dependence `b`\n", 1, "a string that does not end on its line"},
        {"file_dependence `a`, b\n", 1, "expected a file name, found 'b'"},
        {"DIM a[3]\ra[1] = 1\n", 1, "a carriage return that is not followed by a line feed"},
        {std::string("DIM a[3]\n") + '\0' + "a[1] = 1\n", 2, "text after the terminating NUL"},
        {"PRISM_ 4, 1\n", 1, "a statement this reader does not know: 'PRISM_'"},
        {"DIM a[3] b[2]\n", 1, "expected the end of the statement, found 'b'"},
        {"DIM a[3]\na[1] = 1.5.2\n", 2, "a malformed number"},
        {"DIM a[3]\na[1] = 1 * 2\n", 2, "an unexpected character 0x2A"},
    };
    // Each refused case must throw ScriptError specifically; any other exception escapes the try
    // and fails the test.
    for (const auto& c : cases) {
        if (c.line == 0) {
            EXPECT_NO_THROW(ParseScript(c.text)) << c.text;
            continue;
        }
        try {
            ParseScript(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line, c.line) << c.text << "\n" << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n" << e.what();
        }
    }
}

// A master script comes whole into its part or not at all: a reader that took a cut-short one
// would let a part without its surface pass as complete.
TEST(GdlReader, AMasterScriptEndsWithItsNulAndDefinesTheMaterialForItsPictures)
{
    // body is kScript without its closing NUL, and each case that needs the NUL appends it again.
    const std::string body = kScript.substr(0, kScript.size() - 1);
    // fill is the fill statement and the blank line after it, everything before the first DIM.
    const std::string fill = body.substr(0, body.find("DIM"));
    const std::string beforeMaterial = body.substr(0, body.find("define material"));
    // A fill plus one file_dependence names a picture without any material.
    const std::string dependencesOnly = fill + "file_dependence `G_diffuse`\r\n";
    struct Case {
        const char* why;
        std::string text;
        const char* message;  // null: accepted
    };
    // A fill alone passes, so only naming pictures requires a material. The empty text fails on
    // the missing NUL.
    const Case kCases[] = {
        {"the whole script", kScript, nullptr},
        {"a fill alone", fill + '\0', nullptr},
        {"no closing NUL", body, "a master script without its closing NUL"},
        {"nothing at all", "", "a master script without its closing NUL"},
        {"cut before the material", beforeMaterial + '\0', "names pictures but defines no material"},
        {"file dependences without a material", dependencesOnly + '\0', "names pictures but defines no material"},
    };
    for (const auto& c : kCases) {
        if (c.message == nullptr) {
            EXPECT_NO_THROW(hostsim::gdl::ParseMasterScript(c.text)) << c.why;
            continue;
        }
        try {
            hostsim::gdl::ParseMasterScript(c.text);
            ADD_FAILURE() << "accepted: " << c.why;
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << "\n" << e.what();
        }
    }
}

}  // namespace
