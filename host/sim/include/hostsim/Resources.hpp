// The stand-in host's resource modules. An add-on's resources are a UTF-8 text file that a
// translator edits without rebuilding anything; the host reads it when it loads the add-on and
// hands it out as the add-on's own resource module. Tests and the module loader load files
// here; the host's menu and window stand-ins read menus, prompts and window layouts from here.
//
// The file format, line by line:
//   # comment                  a line whose first non-blank character is '#' (outside long texts)
//   [strings 32000]            starts a block: kind and resource id (1 to 32767). Kinds:
//                              strings, menu, prompts (lists of texts), dialog, palette (windows)
//   1 = Some text              item 1 of a strings or prompts block; in a menu block, items 1..
//                              are the menu's items and "title = ..." its title. The text runs to
//                              the end of the line, blanks around it dropped; \n, \t and \\ stand
//                              for a line break, a tab and a backslash.
//   2 = <<<                    a long text: the following lines, exactly as written and joined
//   ...                        with line breaks, up to a line that holds only ">>>". No escapes
//   >>>                        and no comments inside.
//   title = Texture service    in a dialog or palette block: its title,
//   size = 600 400             its client size (width height, required),
//   item 1 = browser 2 2 596 396       and its items, numbered 1, 2, ... without gaps:
//   item 2 = button 490 370 100 22 Close   kind (browser, button, text), x y width height, text.
//   [mdid 32500]               the add-on's module id, at most one block:
//   developer = 19282          its developer id and
//   local = 21570              its local id, both decimal and both required.
// Blank lines are ignored, a UTF-8 byte-order mark and CR before LF are accepted. Anything else
// is refused with the file name and line number: a resource compiler would not build it either.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GSRoot/UniString.hpp"
#include "RS/RS.hpp"

namespace hostsim {

struct MenuStrings {
    GS::UniString title;
    std::vector<GS::UniString> items;  // item 1 first
};

struct WindowItem {
    enum class Kind { Browser, Button, Text };
    Kind kind = Kind::Text;
    short x = 0, y = 0, width = 0, height = 0;
    GS::UniString text;
};

struct WindowLayout {
    enum class Kind { ModalDialog, Palette };
    Kind kind = Kind::ModalDialog;
    GS::UniString title;
    short width = 0, height = 0;
    std::vector<WindowItem> items;  // item 1 first
};

// Everything one resource file holds.
struct ResourceFile {
    std::map<GSResID, std::map<Int32, GS::UniString>> stringLists;
    std::map<GSResID, MenuStrings> menus;
    std::map<GSResID, std::map<Int32, GS::UniString>> prompts;
    std::map<GSResID, WindowLayout> windows;  // dialogs and palettes share one id range
    std::map<GSResID, std::pair<UInt32, UInt32>> moduleIds;  // developer id, local id
};

// Reads resource text. On an error returns false, leaves `out` unchanged and sets `error` to
// "<sourceName>:<line>: <what is wrong>".
bool ParseResources(const std::string& text, const std::string& sourceName, ResourceFile* out, std::string* error);

// Loads a resource file or text as a new module; InvalidResModule (and `error` set) when it
// cannot be read or parsed. Modules stay loaded until unloaded or until ClearResources.
GSResModule LoadResourceFile(const std::filesystem::path& file, std::string* error);
GSResModule LoadResourceText(const std::string& text, const std::string& sourceName, std::string* error);
void UnloadResourceModule(GSResModule module);
void ClearResources();  // unloads every module and forgets the own module

// The module that ACAPI_GetOwnResModule gives: the add-on's, set when the add-on is loaded.
void SetOwnResModule(GSResModule module);
GSResModule GetOwnResModule();

// What the host's menu and window stand-ins read; none when the module or resource is missing.
std::optional<GS::UniString> GetIndString(GSResModule module, GSResID id, Int32 index);
std::optional<std::map<Int32, GS::UniString>> GetStringList(GSResModule module, GSResID id);
std::optional<MenuStrings> GetMenuStrings(GSResModule module, GSResID id);
std::optional<std::map<Int32, GS::UniString>> GetPromptStrings(GSResModule module, GSResID id);
std::optional<WindowLayout> GetWindowLayout(GSResModule module, GSResID id);
// The module id (developer id, local id) of the module's [mdid] block.
std::optional<std::pair<UInt32, UInt32>> GetModuleId(GSResModule module);

// Loads a resource file as the add-on's own module for one scope (a test, a tool run); throws
// std::runtime_error with the parse error when the file cannot be loaded.
class OwnResourcesScope {
public:
    explicit OwnResourcesScope(const std::filesystem::path& file);
    ~OwnResourcesScope();
    OwnResourcesScope(const OwnResourcesScope&) = delete;
    OwnResourcesScope& operator=(const OwnResourcesScope&) = delete;
    GSResModule Module() const { return module; }

private:
    GSResModule module = InvalidResModule;
    GSResModule previous = InvalidResModule;
};

}  // namespace hostsim
