/*
 * Parses a line-based resource text into a ResourceFile and keeps loaded files in a registry keyed
 * by module number. The text has "[kind id]" block headers and "key = value" entries; Parser walks
 * the lines once, adds string and prompt entries as it goes and builds menus, windows and the
 * module id when their block ends. Loading registers a parsed file under a fresh number, and the
 * lookup functions copy an entry out of a registered file. OwnResourcesScope loads a file and
 * makes it the own module until the scope ends.
 */
#include "hostsim/Resources.hpp"

#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace hostsim {

namespace {

// A value of exactly "<<<" starts a multi-line text that runs until a line reading ">>>".
constexpr const char* kLongTextOpen = "<<<";
constexpr const char* kLongTextClose = ">>>";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are stripped; carriage returns are removed earlier, when lines are split.
std::string Trim(const std::string& s)
{
    std::size_t from = 0, to = s.size();
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Digits only, no sign; at most 9 digits keeps value within 999999999, which fits a 32-bit long.
// "0042" gives 42; an empty string fails.
bool ParseNumber(const std::string& text, long min, long max, long* out)
{
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return false;
    *out = value;
    return true;
}

// A line is valid UTF-8 exactly when converting it to UTF-16 and back gives the same bytes:
// the host's converter replaces every malformed sequence.
bool IsUtf8(const std::string& line)
{
    return GS::Utf16ToUtf8(GS::Utf8ToUtf16(line.data(), line.size())) == line;
}

GS::UniString Text(const std::string& utf8) { return GS::UniString(utf8.data(), utf8.size(), CC_UTF8); }

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class BlockKind { Strings, Menu, Prompts, Dialog, Palette, ModuleId };

class Parser {
public:
    // A leading UTF-8 byte order mark is dropped. Splitting runs while start <= size, so "a\nb\n"
    // gives "a", "b" and a final "", and empty text gives one empty line; a trailing '\r' is
    // removed for CRLF files.
    Parser(const std::string& text, const std::string& sourceName) : sourceName(sourceName)
    {
        std::string body = text;
        if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
        std::size_t start = 0;
        while (start <= body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos) end = body.size();
            std::string line = body.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
    }

    // Every line is checked for UTF-8 before any syntax, so an encoding error is reported first.
    // lineIndex is shared with LongText, which moves it to the closing line so the loop resumes
    // after the long text.
    ResourceFile Run()
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!IsUtf8(lines[i])) Fail(i, "text is not UTF-8");
        }
        for (lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
            const std::string line = Trim(lines[lineIndex]);
            // '#' starts a comment only as the first non-blank character of a line.
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') StartBlock(line);
            else Entry(line);
        }
        // The last block has no following header to finish it.
        FinishBlock();
        return result;
    }

private:
    [[noreturn]] void Fail(std::size_t index, const std::string& what) const
    {
        // Messages read "name:line: what" with a 1-based line number.
        throw ParseError(sourceName + ":" + std::to_string(index + 1) + ": " + what);
    }
    [[noreturn]] void Fail(const std::string& what) const { Fail(lineIndex, what); }

    void StartBlock(const std::string& line)
    {
        // The previous block is finished first, so its checks see its own state before it is reset
        // below.
        FinishBlock();
        if (line.back() != ']') Fail("block header must end with ']'");
        // The brackets are cut off and the inside split on whitespace; "[strings 100]" gives
        // "strings" and "100".
        const auto words = Words(line.substr(1, line.size() - 2));
        if (words.size() != 2) Fail("block header must be [kind id]");
        static const std::map<std::string, BlockKind> kinds = {
            {"strings", BlockKind::Strings}, {"menu", BlockKind::Menu}, {"prompts", BlockKind::Prompts},
            {"dialog", BlockKind::Dialog},   {"palette", BlockKind::Palette}, {"mdid", BlockKind::ModuleId},
        };
        auto kind = kinds.find(words[0]);
        if (kind == kinds.end()) Fail("unknown block kind \"" + words[0] + "\"");
        long id = 0;
        if (!ParseNumber(words[1], 1, std::numeric_limits<GSResID>::max(), &id)) Fail("resource id must be a number from 1 to 32767");
        blockKind = kind->second;
        blockId = static_cast<GSResID>(id);
        blockLine = lineIndex;
        inBlock = true;
        bool taken = false;
        switch (blockKind) {
            // String and prompt lists are registered at the header, so a block with no entries
            // still yields an empty list and a repeat is caught by emplace failing.
            case BlockKind::Strings: taken = !result.stringLists.emplace(blockId, std::map<Int32, GS::UniString>()).second; break;
            case BlockKind::Prompts: taken = !result.prompts.emplace(blockId, std::map<Int32, GS::UniString>()).second; break;
            // Menus and windows are only stored at FinishBlock, so a repeat is detected by count;
            // dialogs and palettes share one id space.
            case BlockKind::Menu: taken = result.menus.count(blockId) != 0; break;
            case BlockKind::Dialog:
            case BlockKind::Palette: taken = result.windows.count(blockId) != 0; break;
            // Only one module id block is allowed per file, whatever its id.
            case BlockKind::ModuleId: taken = !result.moduleIds.empty(); break;
        }
        if (taken) Fail("resource " + words[0] + " " + words[1] + " is defined twice");
        // Per-block state is reset; menuTitle is cleared in FinishBlock instead.
        menuItems.clear();
        moduleId = {};
        moduleIdParts = 0;
        window = WindowLayout();
        window.kind = blockKind == BlockKind::Palette ? WindowLayout::Kind::Palette : WindowLayout::Kind::ModalDialog;
        windowItems.clear();
        sizeSet = false;
        titleSet = false;
    }

    // Menus and windows are checked as a whole once their block ends: their items must run from
    // 1 without gaps, since the host addresses them by position.
    void FinishBlock()
    {
        if (!inBlock) return;
        inBlock = false;
        if (blockKind == BlockKind::Menu) {
            MenuStrings menu;
            menu.title = menuTitle;
            menu.items = Contiguous(menuItems, "menu item");
            result.menus.emplace(blockId, menu);
            menuTitle.Clear();
        } else if (blockKind == BlockKind::Dialog || blockKind == BlockKind::Palette) {
            // A missing size is reported at the block's header line.
            if (!sizeSet) Fail(blockLine, "window has no size");
            window.items = Contiguous(windowItems, "window item");
            result.windows.emplace(blockId, window);
        } else if (blockKind == BlockKind::ModuleId) {
            // moduleIdParts holds bit 1 for developer and bit 2 for local, so 3 means both were
            // given.
            if (moduleIdParts != 3) Fail(blockLine, "module id needs both \"developer = N\" and \"local = N\"");
            result.moduleIds.emplace(blockId, moduleId);
        }
    }

    template <typename T>
    std::vector<T> Contiguous(const std::map<Int32, std::pair<T, std::size_t>>& items, const char* what) const
    {
        std::vector<T> ordered;
        Int32 expected = 1;
        for (const auto& [index, item] : items) {
            if (index != expected) Fail(item.second, std::string(what) + " " + std::to_string(index) + " follows no item " + std::to_string(expected));
            ordered.push_back(item.first);
            ++expected;
        }
        return ordered;
    }

    void Entry(const std::string& line)
    {
        if (!inBlock) Fail("entry outside a block");
        // The first '=' splits the line, so values may contain '=' and keys cannot.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) Fail("expected \"key = value\"");
        const std::string key = Trim(line.substr(0, eq));
        const std::string raw = Trim(line.substr(eq + 1));
        // Saved before LongText moves lineIndex, so later errors point at the key's line.
        const std::size_t entryLine = lineIndex;
        // A long text is taken verbatim; only single-line values go through escapes.
        const std::string value = raw == kLongTextOpen ? LongText() : Unescape(raw);

        switch (blockKind) {
            // The list was created at the block header, so operator[] only finds it here.
            case BlockKind::Strings: AddIndexed(&result.stringLists[blockId], key, value, entryLine); break;
            case BlockKind::Prompts: AddIndexed(&result.prompts[blockId], key, value, entryLine); break;
            case BlockKind::Menu:
                if (key == "title") {
                    if (titleSet) Fail(entryLine, "title is given twice");
                    titleSet = true;
                    menuTitle = Text(value);
                } else {
                    const Int32 index = Index(key, entryLine);
                    if (!menuItems.emplace(index, std::make_pair(Text(value), entryLine)).second) Fail(entryLine, "item " + key + " is given twice");
                }
                break;
            case BlockKind::Dialog:
            case BlockKind::Palette: WindowEntry(key, value, entryLine); break;
            case BlockKind::ModuleId: ModuleIdEntry(key, value, entryLine); break;
        }
    }

    void ModuleIdEntry(const std::string& key, const std::string& value, std::size_t line)
    {
        // Any key other than developer or local is rejected.
        const int part = key == "developer" ? 1 : key == "local" ? 2 : 0;
        if (part == 0) Fail(line, "unknown module id entry \"" + key + "\"; use developer or local");
        if ((moduleIdParts & part) != 0) Fail(line, key + " is given twice");
        long number = 0;
        if (!ParseNumber(value, 0, 999999999, &number)) Fail(line, key + " must be a decimal number");
        (part == 1 ? moduleId.first : moduleId.second) = static_cast<UInt32>(number);
        moduleIdParts |= part;
    }

    // Item indices run from 1 to 32767.
    Int32 Index(const std::string& key, std::size_t line) const
    {
        long index = 0;
        if (!ParseNumber(key, 1, std::numeric_limits<Int16>::max(), &index)) Fail(line, "item index must be a number from 1 to 32767, not \"" + key + "\"");
        return static_cast<Int32>(index);
    }

    void AddIndexed(std::map<Int32, GS::UniString>* list, const std::string& key, const std::string& value, std::size_t line)
    {
        if (!list->emplace(Index(key, line), Text(value)).second) Fail(line, "item " + key + " is given twice");
    }

    void WindowEntry(const std::string& key, const std::string& value, std::size_t line)
    {
        if (key == "title") {
            if (titleSet) Fail(line, "title is given twice");
            titleSet = true;
            window.title = Text(value);
            return;
        }
        if (key == "size") {
            if (sizeSet) Fail(line, "size is given twice");
            const auto words = Words(value);
            long w = 0, h = 0;
            // "size = 400 300" gives width 400 and height 300; a third word or a zero fails.
            if (words.size() != 2 || !ParseNumber(words[0], 1, 32767, &w) || !ParseNumber(words[1], 1, 32767, &h))
                Fail(line, "size must be two numbers from 1 to 32767: width height");
            window.width = static_cast<short>(w);
            window.height = static_cast<short>(h);
            sizeSet = true;
            return;
        }
        const auto keyWords = Words(key);
        if (keyWords.size() != 2 || keyWords[0] != "item") Fail(line, "unknown window entry \"" + key + "\"");
        const Int32 index = Index(keyWords[1], line);

        // kind x y width height [text]: the text is the rest of the value, spaces and all.
        std::istringstream in(value);
        std::string kindWord;
        in >> kindWord;
        static const std::map<std::string, WindowItem::Kind> kinds = {
            {"browser", WindowItem::Kind::Browser}, {"button", WindowItem::Kind::Button}, {"text", WindowItem::Kind::Text}};
        auto kind = kinds.find(kindWord);
        if (kind == kinds.end()) Fail(line, "unknown item kind \"" + kindWord + "\"; use browser, button or text");
        WindowItem item;
        item.kind = kind->second;
        long numbers[4] = {};
        // x and y may be 0; width and height must be at least 1. "button 10 20 80 24 OK" gives a
        // button at 10, 20, 80 wide, 24 high, with text "OK". A missing number reads as an empty
        // word and fails ParseNumber.
        static const long minimum[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) {
            std::string word;
            in >> word;
            if (!ParseNumber(word, minimum[k], 32767, &numbers[k])) Fail(line, "item needs x y width height (x, y from 0; width, height from 1)");
        }
        item.x = static_cast<short>(numbers[0]);
        item.y = static_cast<short>(numbers[1]);
        item.width = static_cast<short>(numbers[2]);
        item.height = static_cast<short>(numbers[3]);
        std::string rest;
        // Everything after the fourth number, trimmed; empty when nothing follows.
        std::getline(in, rest);
        item.text = Text(Trim(rest));
        if (!windowItems.emplace(index, std::make_pair(item, line)).second) Fail(line, "item " + keyWords[1] + " is given twice");
    }

    // Lines are kept untrimmed and joined with '\n', with no trailing newline; the closing line is
    // compared after trimming. "<<<", "a", "b", ">>>" gives "a\nb". On return lineIndex rests on
    // the ">>>" line.
    std::string LongText()
    {
        const std::size_t opened = lineIndex;
        std::string text;
        for (++lineIndex; lineIndex < lines.size(); ++lineIndex) {
            if (Trim(lines[lineIndex]) == kLongTextClose) return text;
            if (lineIndex > opened + 1) text += '\n';
            text += lines[lineIndex];
        }
        // Reaching the end of the text without ">>>" is reported at the opening line.
        Fail(opened, "long text is not closed by a line \">>>\"");
    }

    std::string Unescape(const std::string& raw) const
    {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out += raw[i];
                continue;
            }
            // A lone trailing backslash fails instead of being kept.
            if (++i == raw.size()) Fail("a backslash ends the line; write \\\\ for a backslash");
            switch (raw[i]) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                default: Fail(std::string("unknown escape \\") + raw[i] + "; use \\n, \\t or \\\\");
            }
        }
        return out;
    }

    std::string sourceName;
    std::vector<std::string> lines;
    std::size_t lineIndex = 0;
    ResourceFile result;

    bool inBlock = false;
    BlockKind blockKind = BlockKind::Strings;
    GSResID blockId = 0;
    std::size_t blockLine = 0;
    // Shared by menu and window blocks; each block resets it.
    bool titleSet = false;
    GS::UniString menuTitle;
    // Each item keeps its source line index so Contiguous can report a gap at the right line.
    std::map<Int32, std::pair<GS::UniString, std::size_t>> menuItems;
    WindowLayout window;
    std::map<Int32, std::pair<WindowItem, std::size_t>> windowItems;
    bool sizeSet = false;
    std::pair<UInt32, UInt32> moduleId;
    int moduleIdParts = 0;
};

struct Registry {
    std::mutex mutex;
    // Files are held as shared_ptr to const, so a pointer returned by Find keeps its file alive
    // even if the module is unloaded meanwhile.
    std::map<GSResModule, std::shared_ptr<const ResourceFile>> modules;
    // Only ever incremented, and ClearResources does not reset it, so a number is not handed out
    // again after an unload.
    GSResModule next = 1000;
    GSResModule own = InvalidResModule;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::shared_ptr<const ResourceFile> Find(GSResModule module)
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.modules.find(module);
    return it == r.modules.end() ? nullptr : it->second;
}

// Returns a copy of the entry, or empty when the key is absent.
template <typename Map>
auto Lookup(const Map& map, typename Map::key_type key) -> std::optional<typename Map::mapped_type>
{
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// The entry `id` of one table of the module's resources, when both exist.
template <class Map>
auto LookupIn(GSResModule module, const Map ResourceFile::*table, typename Map::key_type id) -> std::optional<typename Map::mapped_type>
{
    auto file = Find(module);
    // The lookup runs on the shared file after Find has released the registry lock.
    return file ? Lookup((*file).*table, id) : std::nullopt;
}

}  // namespace

bool ParseResources(const std::string& text, const std::string& sourceName, ResourceFile* out, std::string* error)
{
    // Only ParseError is caught; other exceptions pass to the caller. *out is assigned only when
    // Run returns, so it is untouched on failure.
    try {
        *out = Parser(text, sourceName).Run();
        return true;
    } catch (const ParseError& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

GSResModule LoadResourceText(const std::string& text, const std::string& sourceName, std::string* error)
{
    auto file = std::make_shared<ResourceFile>();
    // A number is taken from the registry only after parsing succeeds, so failed loads use none.
    if (!ParseResources(text, sourceName, file.get(), error)) return InvalidResModule;
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    const GSResModule module = r.next++;
    r.modules.emplace(module, std::move(file));
    return module;
}

GSResModule LoadResourceFile(const std::filesystem::path& file, std::string* error)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (!(in && bytes << in.rdbuf())) {
        if (error != nullptr) *error = "cannot read resource file " + file.string();
        return InvalidResModule;
    }
    // Only the file name is used in messages, giving errors such as "name.txt:3: ...".
    return LoadResourceText(bytes.str(), file.filename().string(), error);
}

void UnloadResourceModule(GSResModule module)
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.modules.erase(module);
    // Unloading the own module also clears the own setting.
    if (r.own == module) r.own = InvalidResModule;
}

void ClearResources()
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.modules.clear();
    r.own = InvalidResModule;
}

void SetOwnResModule(GSResModule module)
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.own = module;
}

GSResModule GetOwnResModule()
{
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.own;
}

std::optional<GS::UniString> GetIndString(GSResModule module, GSResID id, Int32 index)
{
    // The whole list is copied, then one entry is looked up in the copy.
    auto list = GetStringList(module, id);
    if (!list) return std::nullopt;
    return Lookup(*list, index);
}

std::optional<std::map<Int32, GS::UniString>> GetStringList(GSResModule module, GSResID id)
{
    return LookupIn(module, &ResourceFile::stringLists, id);
}

std::optional<MenuStrings> GetMenuStrings(GSResModule module, GSResID id)
{
    return LookupIn(module, &ResourceFile::menus, id);
}

std::optional<std::map<Int32, GS::UniString>> GetPromptStrings(GSResModule module, GSResID id)
{
    return LookupIn(module, &ResourceFile::prompts, id);
}

std::optional<WindowLayout> GetWindowLayout(GSResModule module, GSResID id)
{
    return LookupIn(module, &ResourceFile::windows, id);
}

std::optional<std::pair<UInt32, UInt32>> GetModuleId(GSResModule module)
{
    auto file = Find(module);
    if (!file || file->moduleIds.empty()) return std::nullopt;
    // A file holds at most one module id block, so the first entry is the only one; its block id
    // plays no part in the lookup.
    return file->moduleIds.begin()->second;
}

OwnResourcesScope::OwnResourcesScope(const std::filesystem::path& file)
{
    std::string error;
    module = LoadResourceFile(file, &error);
    // The parse or read error becomes the exception message, and the own module is left unchanged.
    if (module == InvalidResModule) throw std::runtime_error(error);
    previous = GetOwnResModule();
    SetOwnResModule(module);
}

OwnResourcesScope::~OwnResourcesScope()
{
    // The module loaded here is unloaded and the own module from before the scope is put back, so
    // nested scopes unwind in reverse order.
    UnloadResourceModule(module);
    SetOwnResModule(previous);
}

}  // namespace hostsim
