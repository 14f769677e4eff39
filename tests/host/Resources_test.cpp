/*
 * Tests hostsim's resource reader, which builds resource modules from text made of [kind id]
 * blocks with key = value items, and the RS and ACAPI calls that read from those modules. The
 * fixture loads kSample into a module before each test and clears all resources after it. The
 * tests read string lists, menus, prompts and window layouts, and check what missing or unloaded
 * resources return. They also check that each mistake in the text is refused with its file name
 * and line. OwnResourcesScope makes a file's module the add-on's own for the length of a scope,
 * and afterwards the previous module is in place again, also when the file fails to load.
 */
#include "hostsim/Resources.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ACAPI/ResModule.hpp"
#include "RS/RS.hpp"
#include "common/TempDir.hpp"
#include "hostsim/Faults.hpp"

namespace {

using hostsim::WindowItem;
using hostsim::WindowLayout;

// A file as a translator's editor might leave it: byte-order mark, CRLF line ends, comments,
// escapes, and a long JSON text whose lines look like comments and blocks.
const char* const kSample =
    "\xEF\xBB\xBF# sample\r\n"
    "[strings 32000]\r\n"
    "  1 =   Texture add-on  \r\n"
    "2=1.2.3\r\n"
    "# between items\r\n"
    "4 = tab\\there, line\\nbreak, back\\\\slash, caf\xC3\xA9 = \xE2\x82\xAC\r\n"
    "\r\n"
    "[strings 32507]\r\n"
    "1 = <<<\r\n"
    "{\r\n"
    "  \"a\": \"x\\ny\",\r\n"
    "# not a comment\r\n"
    "\r\n"
    "[strings 1]\r\n"
    "}\r\n"
    "   >>>   \r\n"
    "2 = <<<\r\n"
    ">>>\r\n"
    "[menu 32501]\n"
    "title = Korvelin\n"
    "1 = First\n"
    "2 = Second\n"
    "[prompts 32527]\n"
    "1 = Does the first thing\n"
    "[dialog 32523]\n"
    "size = 600 400\n"
    "item 2 = button 490 380 100 20   Close  it \n"
    "item 1 = browser 2 2 596 396\n"
    "[palette 32524]\n"
    "title = Verify\n"
    "size = 1 1\n"
    "item 1 = browser 0 0 1 1\n";

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        module = hostsim::LoadResourceText(kSample, "sample.txt", &error);
        ASSERT_NE(module, InvalidResModule) << error;
    }
    void TearDown() override { hostsim::ClearResources(); }

    hostsim::FaultScope faults;
    GSResModule module = InvalidResModule;
};

TEST_F(ResourcesTest, StringItemsReadAsWritten)
{
    struct Case {
        GSResID id;
        Int32 index;
        const char* text;
    };
    const Case cases[] = {
        {32000, 1, "Texture add-on"},
        {32000, 2, "1.2.3"},
        {32000, 4, "tab\there, line\nbreak, back\\slash, caf\xC3\xA9 = \xE2\x82\xAC"},
        {32507, 1, "{\n  \"a\": \"x\\ny\",\n# not a comment\n\n[strings 1]\n}"},
        {32507, 2, ""},
    };
    for (const Case& c : cases) {
        // text starts non-empty so each case shows it is overwritten.
        GS::UniString text("stale");
        EXPECT_TRUE(RSGetIndString(&text, c.id, c.index, module)) << c.id << "/" << c.index;
        EXPECT_EQ(text.ToUtf8(), c.text) << c.id << "/" << c.index;
        // The overload that returns the string must give the same text.
        EXPECT_EQ(RSGetIndString(c.id, c.index, module).ToUtf8(), c.text);
    }
}

TEST_F(ResourcesTest, MissingResourcesGiveFalseAndEmptyText)
{
    struct Case {
        const char* what;
        GSResID id;
        Int32 index;
        bool otherModule;
        GSResModule other;
    };
    // other is used only when otherModule is set; 424242 is a module id that was never loaded.
    const Case cases[] = {
        {"gap in the list", 32000, 3, false, 0},
        {"past the end", 32000, 5, false, 0},
        {"index 0", 32000, 0, false, 0},
        {"no such list", 32001, 1, false, 0},
        {"a menu is no string list", 32501, 1, false, 0},
        {"no module", 32000, 1, true, InvalidResModule},
        {"unknown module", 32000, 1, true, 424242},
    };
    for (const Case& c : cases) {
        GS::UniString text("stale");
        EXPECT_FALSE(RSGetIndString(&text, c.id, c.index, c.otherModule ? c.other : module)) << c.what;
        // A failed read clears the output instead of leaving the stale text.
        EXPECT_TRUE(text.IsEmpty()) << c.what;
    }
    // List 32000 has items 1, 2 and 4, and the count is 4, so it follows the highest index rather
    // than the number of items.
    EXPECT_EQ(RSGetIndStringCount(32000, module), 4);
    EXPECT_EQ(RSGetIndStringCount(32001, module), 0);
}

TEST_F(ResourcesTest, MenusPromptsAndWindowsAreThere)
{
    auto menu = hostsim::GetMenuStrings(module, 32501);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title, "Korvelin");
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[0], "First");
    EXPECT_EQ(menu->items[1], "Second");

    auto prompts = hostsim::GetPromptStrings(module, 32527);
    ASSERT_TRUE(prompts);
    EXPECT_EQ(prompts->at(1), "Does the first thing");

    auto dialog = hostsim::GetWindowLayout(module, 32523);
    ASSERT_TRUE(dialog);
    // A dialog block gives ModalDialog, and a dialog with no title entry has an empty title.
    EXPECT_EQ(dialog->kind, WindowLayout::Kind::ModalDialog);
    EXPECT_TRUE(dialog->title.IsEmpty());
    EXPECT_EQ(dialog->width, 600);
    EXPECT_EQ(dialog->height, 400);
    ASSERT_EQ(dialog->items.size(), 2u);
    // Items are ordered by their index, not by where they stand in the file, where item 2 came
    // first.
    EXPECT_EQ(dialog->items[0].kind, WindowItem::Kind::Browser);
    EXPECT_EQ(dialog->items[0].width, 596);
    EXPECT_EQ(dialog->items[1].kind, WindowItem::Kind::Button);
    EXPECT_EQ(dialog->items[1].x, 490);
    EXPECT_EQ(dialog->items[1].y, 380);
    // Text after the four numbers keeps its inner double space but loses its outer spaces.
    EXPECT_EQ(dialog->items[1].text, "Close  it");

    auto palette = hostsim::GetWindowLayout(module, 32524);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->kind, WindowLayout::Kind::Palette);
    EXPECT_EQ(palette->title, "Verify");

    // A missing id, or an id that holds another kind of block, gives an empty result.
    EXPECT_FALSE(hostsim::GetWindowLayout(module, 32525));
    EXPECT_FALSE(hostsim::GetMenuStrings(module, 32000));
}

TEST_F(ResourcesTest, OwnModuleIsWhatTheLoaderSet)
{
    // Before SetOwnResModule runs, the own module is InvalidResModule and reading from it gives
    // empty text.
    EXPECT_EQ(ACAPI_GetOwnResModule(), InvalidResModule);
    EXPECT_TRUE(RSGetIndString(32000, 1, ACAPI_GetOwnResModule()).IsEmpty());

    hostsim::SetOwnResModule(module);
    EXPECT_EQ(RSGetIndString(32000, 1, ACAPI_GetOwnResModule()), "Texture add-on");

    // Unloading the add-on's module leaves it without resources rather than with a stale handle.
    hostsim::UnloadResourceModule(module);
    EXPECT_EQ(ACAPI_GetOwnResModule(), InvalidResModule);
    // After unloading, the module's id no longer reads either.
    EXPECT_TRUE(RSGetIndString(32000, 1, module).IsEmpty());
}

TEST_F(ResourcesTest, FailedReadIsFalseAndEmpty)
{
    // One call succeeds, the next fails, and later calls succeed again. The failed read returns
    // false and empties text.
    hostsim::FailCall("RSGetIndString", -1, 1, 1);
    GS::UniString text;
    EXPECT_TRUE(RSGetIndString(&text, 32000, 1, module));
    EXPECT_FALSE(RSGetIndString(&text, 32000, 1, module));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(RSGetIndString(&text, 32000, 1, module));
}

TEST(ResourceFileTest, FilesLoadByPathAndScopeRestoresTheOwnModule)
{
    tbtools::TempDir dir;
    const auto path = dir.path() / "AddOn.txt";
    std::ofstream(path, std::ios::binary) << "[strings 32000]\n1 = From file\n";

    std::string error;
    // An unreadable path gives InvalidResModule and an error that names the full path.
    EXPECT_EQ(hostsim::LoadResourceFile(dir.path() / "missing.txt", &error), InvalidResModule);
    EXPECT_EQ(error, "cannot read resource file " + (dir.path() / "missing.txt").string());

    const GSResModule outer = hostsim::LoadResourceText("[strings 32000]\n1 = Outer\n", "outer", &error);
    hostsim::SetOwnResModule(outer);
    {
        // Inside the scope the file's module is the own module.
        hostsim::OwnResourcesScope scope(path);
        EXPECT_EQ(RSGetIndString(32000, 1, ACAPI_GetOwnResModule()), "From file");
    }
    EXPECT_EQ(ACAPI_GetOwnResModule(), outer);

    std::ofstream(path, std::ios::binary) << "[strings 32000]\n1 = a\\x\n";
    try {
        hostsim::OwnResourcesScope broken(path);
        ADD_FAILURE() << "a broken file was loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AddOn.txt:2: unknown escape \\x; use \\n, \\t or \\\\");
    }
    EXPECT_EQ(ACAPI_GetOwnResModule(), outer);
    hostsim::ClearResources();
}

// A translator's slip must stop the load with the line that holds it, not leave a text that
// silently differs from what was meant.
TEST(ResourceFileTest, MistakesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Each error reads "file:line: message" with the file name passed in, and most carry the line
    // of the offending entry. A window without a size is reported at its header line, and an
    // unclosed long text at the line that opened it. Dialog and palette ids share one space, so a
    // palette may not reuse a dialog's id.
    const Case cases[] = {
        {"1 = a\n", "f:1: entry outside a block"},
        {"# c\n[strngs 1]\n", "f:2: unknown block kind \"strngs\""},
        {"[strings 1\n", "f:1: block header must end with ']'"},
        {"[strings]\n", "f:1: block header must be [kind id]"},
        {"[strings 0]\n", "f:1: resource id must be a number from 1 to 32767"},
        {"[strings 32768]\n", "f:1: resource id must be a number from 1 to 32767"},
        {"[strings -1]\n", "f:1: resource id must be a number from 1 to 32767"},
        {"[strings 1]\n[strings 1]\n", "f:2: resource strings 1 is defined twice"},
        {"[dialog 5]\nsize = 1 1\n[palette 5]\n", "f:3: resource palette 5 is defined twice"},
        {"[menu 5]\n[menu 5]\n", "f:2: resource menu 5 is defined twice"},
        {"[strings 1]\nno equals sign\n", "f:2: expected \"key = value\""},
        {"[strings 1]\n1 = a\n\n1 = b\n", "f:4: item 1 is given twice"},
        {"[strings 1]\ntitle = a\n", "f:2: item index must be a number from 1 to 32767, not \"title\""},
        {"[prompts 1]\n0 = a\n", "f:2: item index must be a number from 1 to 32767, not \"0\""},
        {"[strings 1]\n1 = a\\qb\n", "f:2: unknown escape \\q; use \\n, \\t or \\\\"},
        {"[strings 1]\n1 = a\\\n", "f:2: a backslash ends the line; write \\\\ for a backslash"},
        {"[strings 1]\n1 = <<<\n{\n>>> x\n", "f:2: long text is not closed by a line \">>>\""},
        {"[strings 1]\n1 = caf\xE9\n", "f:2: text is not UTF-8"},
        {"[menu 1]\ntitle = a\ntitle = b\n", "f:3: title is given twice"},
        {"[menu 1]\n1 = a\n3 = c\n[strings 2]\n", "f:3: menu item 3 follows no item 2"},
        {"[dialog 1]\nitem 1 = browser 0 0 1 1\n", "f:1: window has no size"},
        {"[dialog 1]\nsize = 10 0\n", "f:2: size must be two numbers from 1 to 32767: width height"},
        {"[dialog 1]\nsize = 10 10 10\n", "f:2: size must be two numbers from 1 to 32767: width height"},
        {"[dialog 1]\nsize = 1 1\nsize = 1 1\n", "f:3: size is given twice"},
        {"[dialog 1]\nsize = 1 1\nwidth = 5\n", "f:3: unknown window entry \"width\""},
        {"[dialog 1]\nsize = 1 1\nitem 1 = slider 0 0 1 1\n", "f:3: unknown item kind \"slider\"; use browser, button or text"},
        {"[dialog 1]\nsize = 1 1\nitem 1 = browser 0 0 0 1\n", "f:3: item needs x y width height (x, y from 0; width, height from 1)"},
        {"[dialog 1]\nsize = 1 1\nitem 1 = button 0 0 5\n", "f:3: item needs x y width height (x, y from 0; width, height from 1)"},
        {"[palette 1]\nsize = 1 1\nitem 2 = browser 0 0 1 1\n", "f:3: window item 2 follows no item 1"},
        {"[palette 1]\nsize = 1 1\nitem 1 = browser 0 0 1 1\nitem 1 = text 0 0 1 1\n", "f:4: item 1 is given twice"},
    };
    for (const Case& c : cases) {
        std::string error;
        hostsim::ResourceFile file;
        // ParseResources and LoadResourceText must both refuse the text, and the loader then gives
        // InvalidResModule.
        EXPECT_FALSE(hostsim::ParseResources(c.text, "f", &file, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(hostsim::LoadResourceText(c.text, "f", &error), InvalidResModule) << c.text;
    }
}

}  // namespace
