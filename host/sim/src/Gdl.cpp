/*
 * Reads a small script language in two passes. Lex turns the text into tokens that carry line
 * numbers, and Parser walks those tokens into a Script of fills, textures, materials, file
 * dependences and zero-initialized arrays. Any problem throws ScriptError with the line it was
 * found on, so a script is either read whole or not at all. Keywords and texture, material and
 * array names compare case-insensitively through Upper. ParseMasterScript adds master-script rules
 * on top of ParseScript: a closing NUL, and no pictures without a material.
 */
#include "hostsim/Gdl.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace hostsim::gdl {

namespace {

enum class Tok { Ident, Number, String, Comma, LBracket, RBracket, LParen, RParen, Equals, Minus, Plus, Newline, End };

// quote holds the delimiter of a String token so that messages and values can reproduce it; other
// kinds leave it 0.
struct Token {
    Tok kind;
    std::string text;
    int line;
    char quote = 0;
};

std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Newlines and the end marker have no readable text, so messages name them in words; strings are
// shown with their own quote character.
std::string Describe(const Token& t)
{
    switch (t.kind) {
        case Tok::Newline: return "the end of the line";
        case Tok::End: return "the end of the script";
        case Tok::String: return "the string " + std::string(1, t.quote) + t.text + std::string(1, t.quote);
        default: return "'" + t.text + "'";
    }
}

// Besides letters and '_', a '~' may start a name; digits may only follow the first character.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '~'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Scans once from left to right and always ends the list with an End token, so the parser can look
// past any statement. Spaces and tabs only separate tokens, while line feeds become Newline tokens
// because statements end at line ends.
std::vector<Token> Lex(std::string_view s)
{
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    auto push = [&](Tok k, std::string text) { out.push_back(Token{k, std::move(text), line}); };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t') { ++i; continue; }
        // A CR is accepted only as part of CR LF, where it is skipped and the LF makes the
        // Newline; a lone CR throws.
        if (c == '\r') {
            if (i + 1 >= s.size() || s[i + 1] != '\n') throw ScriptError(line, "a carriage return that is not followed by a line feed");
            ++i;
            continue;
        }
        if (c == '\n') { push(Tok::Newline, "\n"); ++line; ++i; continue; }
        // '!' starts a comment that runs up to a line end or a NUL; that character is left for the
        // loop to handle.
        if (c == '!') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r' && s[i] != '\0') ++i;
            continue;
        }
        // A NUL may only be the last byte, and the scan ends there; any byte after it throws.
        if (c == '\0') {
            if (i + 1 != s.size()) throw ScriptError(line, "text after the terminating NUL");
            break;
        }
        // A number starts with a digit, or with a point followed by a digit, so '.5' is a number
        // and a lone '.' falls through to the unexpected-character error.
        if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            std::size_t b = i;
            while (i < s.size() && IsDigit(s[i])) ++i;
            if (i < s.size() && s[i] == '.') { ++i; while (i < s.size() && IsDigit(s[i])) ++i; }
            // An exponent needs at least one digit after its optional sign: '1e5' and '2E-3' lex,
            // while '1e' and '1e+' throw.
            if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
                std::size_t e = i + 1;
                if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
                if (e >= s.size() || !IsDigit(s[e])) throw ScriptError(line, "a malformed number");
                i = e;
                while (i < s.size() && IsDigit(s[i])) ++i;
            }
            // A number that runs straight into a name character or another point, as in '3m' or
            // '1.2.3', throws instead of splitting into two tokens.
            if (i < s.size() && (IsIdentChar(s[i]) || s[i] == '.')) throw ScriptError(line, "a malformed number");
            push(Tok::Number, std::string(s.substr(b, i - b)));
            continue;
        }
        if (IsIdentStart(c)) {
            std::size_t b = i;
            while (i < s.size() && IsIdentChar(s[i])) ++i;
            push(Tok::Ident, std::string(s.substr(b, i - b)));
            continue;
        }
        // Three quote characters delimit strings, and each is closed only by itself, so `a'b`
        // holds the text a'b. There are no escapes, and a string may not cross a line end.
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t b = ++i;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\n' || s[i] == '\r' || s[i] == '\0') throw ScriptError(line, "a string that does not end on its line");
                ++i;
            }
            if (i >= s.size()) throw ScriptError(line, "a string that does not end on its line");
            out.push_back(Token{Tok::String, std::string(s.substr(b, i - b)), line, c});
            ++i;
            continue;
        }
        Tok k;
        switch (c) {
            case ',': k = Tok::Comma; break;
            case '[': k = Tok::LBracket; break;
            case ']': k = Tok::RBracket; break;
            case '(': k = Tok::LParen; break;
            case ')': k = Tok::RParen; break;
            case '=': k = Tok::Equals; break;
            case '-': k = Tok::Minus; break;
            case '+': k = Tok::Plus; break;
            default: {
                // The offending byte is shown as two hex digits, e.g. '@' is reported as 0x40.
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
                throw ScriptError(line, std::string("an unexpected character ") + hex);
            }
        }
        push(k, std::string(1, c));
        ++i;
    }
    push(Tok::End, "");
    return out;
}

// Holds the token list and a cursor. Each statement method consumes exactly its own tokens and
// leaves pos on the token after them. Results accumulate in script, which Run moves out, so a
// Parser serves a single run.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : toks(std::move(tokens)) {}

    // Blank lines between statements are skipped. After each statement the next token must end the
    // line, so two statements on one line throw.
    Script Run()
    {
        for (;;) {
            while (Peek().kind == Tok::Newline) ++pos;
            if (Peek().kind == Tok::End) break;
            Statement();
            const Token& t = Peek();
            if (t.kind != Tok::Newline && t.kind != Tok::End) Fail(t, "the end of the statement");
        }
        return std::move(script);
    }

private:
    const Token& Peek() const { return toks[pos]; }
    // Never steps past the final End token, so repeated reads at the end keep returning End
    // instead of running off the vector.
    const Token& Take() { return toks[pos < toks.size() - 1 ? pos++ : pos]; }

    [[noreturn]] void Fail(const Token& t, const std::string& expected) const
    {
        throw ScriptError(t.line, "expected " + expected + ", found " + Describe(t));
    }
    const Token& Expect(Tok kind, const char* what)
    {
        if (Peek().kind != kind) Fail(Peek(), what);
        return Take();
    }
    // word must be given in upper case, because only the token text is upper-cased.
    bool PeekKeyword(const char* word) const { return Peek().kind == Tok::Ident && Upper(Peek().text) == word; }

    // A comma; line ends after it continue the statement.
    void Comma()
    {
        Expect(Tok::Comma, "','");
        while (Peek().kind == Tok::Newline) ++pos;
    }

    // A sign is its own token, so '-2' and '- 2' both read as -2, and only one sign is allowed.
    // strtod converts token text that Lex has already checked.
    double Number(const char* what)
    {
        bool negative = false;
        if (Peek().kind == Tok::Minus || Peek().kind == Tok::Plus) negative = Take().kind == Tok::Minus;
        const Token& t = Expect(Tok::Number, what);
        double v = std::strtod(t.text.c_str(), nullptr);
        return negative ? -v : v;
    }
    // Errors report the line of the first token, which is the sign when there is one. 2.0 is
    // accepted as 2, while 2.5 or any value outside min..max throws.
    int Integer(const char* what, int min, int max)
    {
        const Token& at = Peek();
        double v = Number(what);
        if (v != std::floor(v) || v < min || v > max)
            throw ScriptError(at.line, std::string("expected ") + what + " from " + std::to_string(min) + " to " + std::to_string(max));
        return static_cast<int>(v);
    }

    // The first word picks the statement, compared case-insensitively. A name followed by '[' is
    // an array element assignment; looking one token ahead stays in range because an identifier is
    // never the final End token.
    void Statement()
    {
        const Token& first = Peek();
        if (first.kind != Tok::Ident) Fail(first, "a statement");
        const std::string word = Upper(first.text);
        if (word == "DEFINE") {
            ++pos;
            if (PeekKeyword("FILL")) { ++pos; DefineFill(); }
            else if (PeekKeyword("TEXTURE")) { ++pos; DefineTexture(); }
            else if (PeekKeyword("MATERIAL")) { ++pos; DefineMaterial(); }
            else Fail(Peek(), "FILL, TEXTURE or MATERIAL after DEFINE");
        } else if (word == "DIM") {
            ++pos;
            Dim();
        } else if (word == "FILE_DEPENDENCE") {
            ++pos;
            // At least one file name is required, and further names follow after commas; a line
            // break after a comma continues the list.
            script.fileDependences.push_back(Expect(Tok::String, "a file name").text);
            while (Peek().kind == Tok::Comma) {
                Comma();
                script.fileDependences.push_back(Expect(Tok::String, "a file name").text);
            }
        } else if (toks[pos + 1].kind == Tok::LBracket) {
            ElementAssignment();
        } else {
            throw ScriptError(first.line, "a statement this reader does not know: '" + first.text + "'");
        }
    }

    // The name is followed directly, with no comma, by comma-separated numbers. They are 8 pattern
    // rows, spacing, angle and a line count n, then for each line: frequency, direction, offset x,
    // offset y, a length count m and m lengths. The count must come out exact: with n = 1 and m =
    // 2 there are 11 + 5 + 2 = 18 numbers, and any surplus or shortfall throws.
    void DefineFill()
    {
        FillDef fill;
        const int line = Peek().line;
        fill.name = Expect(Tok::String, "the fill's name").text;
        if (fill.name.empty()) throw ScriptError(line, "a fill without a name");
        std::vector<double> v{Number("a number")};
        while (Peek().kind == Tok::Comma) {
            Comma();
            v.push_back(Number("a number"));
        }
        // Counts and pattern rows must be whole numbers within range, and the cast happens only
        // after that check.
        auto integral = [&](double x, double min, double max, const std::string& what) {
            if (x != std::floor(x) || x < min || x > max) throw ScriptError(line, "fill \"" + fill.name + "\": " + what + " is not a whole number from " + std::to_string(static_cast<long>(min)) + " to " + std::to_string(static_cast<long>(max)));
            return static_cast<long>(x);
        };
        if (v.size() < 11) throw ScriptError(line, "fill \"" + fill.name + "\": expected the pattern, spacing, angle and line count");
        // Each pattern row is a byte value from 0 to 255.
        for (int i = 0; i < 8; ++i) fill.pattern[i] = static_cast<int>(integral(v[i], 0, 255, "pattern row " + std::to_string(i + 1)));
        fill.spacing = v[8];
        fill.angle = v[9];
        const long n = integral(v[10], 0, 100000, "the line count");
        std::size_t p = 11;
        for (long k = 0; k < n; ++k) {
            if (p + 5 > v.size()) throw ScriptError(line, "fill \"" + fill.name + "\": line " + std::to_string(k + 1) + " of " + std::to_string(n) + " is missing");
            FillLineDef l;
            l.frequency = v[p];
            l.direction = v[p + 1];
            l.offsetX = v[p + 2];
            l.offsetY = v[p + 3];
            const long m = integral(v[p + 4], 0, 1000, "the length count of line " + std::to_string(k + 1));
            p += 5;
            if (p + static_cast<std::size_t>(m) > v.size()) throw ScriptError(line, "fill \"" + fill.name + "\": line " + std::to_string(k + 1) + " lacks lengths");
            l.lengths.assign(v.begin() + static_cast<long>(p), v.begin() + static_cast<long>(p) + m);
            p += static_cast<std::size_t>(m);
            fill.lines.push_back(std::move(l));
        }
        if (p != v.size()) throw ScriptError(line, "fill \"" + fill.name + "\": " + std::to_string(v.size() - p) + " numbers after its last line");
        script.fills.push_back(std::move(fill));
    }

    // The name and the picture name are two strings with no comma between them; width, height,
    // mask and angle follow, each after a comma. A name already used by an earlier texture, in any
    // letter case, throws.
    void DefineTexture()
    {
        TextureDef t;
        const int line = Peek().line;
        t.name = Expect(Tok::String, "the texture's name").text;
        t.file = Expect(Tok::String, "the texture's picture name").text;
        if (t.name.empty() || t.file.empty()) throw ScriptError(line, "a texture without a name or picture");
        Comma();
        t.width = Number("the picture's width");
        Comma();
        t.height = Number("the picture's height");
        Comma();
        t.mask = Integer("the texture's mask", 0, 0xFFFF);
        Comma();
        t.angle = Number("the texture's angle");
        for (const auto& other : script.textures)
            if (Upper(other.name) == Upper(t.name)) throw ScriptError(line, "texture \"" + t.name + "\" is defined twice");
        script.textures.push_back(std::move(t));
    }

    // A value is either a plain number or IND(FILL, "name") / IND(TEXTURE, "name"). Each IND form
    // is accepted only at its own position: the fill form at FillIndex and the texture form at
    // TextureIndex. A texture reference must name a texture defined earlier in the script; fill
    // references are checked later, in RunMasterScript, against the project as well.
    MaterialParam Param(int index)
    {
        MaterialParam p;
        if (!PeekKeyword("IND")) {
            p.number = Number("a number");
            return p;
        }
        const Token& at = Take();
        Expect(Tok::LParen, "'(' after IND");
        const Token& kind = Expect(Tok::Ident, "FILL or TEXTURE");
        const std::string k = Upper(kind.text);
        Comma();
        p.name = Expect(Tok::String, "a name").text;
        Expect(Tok::RParen, "')'");
        if (k == "FILL" && index == MaterialDef::FillIndex) {
            p.kind = MaterialParam::Kind::FillRef;
        } else if (k == "TEXTURE" && index == MaterialDef::TextureIndex) {
            p.kind = MaterialParam::Kind::TextureRef;
            bool known = false;
            for (const auto& t : script.textures) known = known || Upper(t.name) == Upper(p.name);
            if (!known) throw ScriptError(at.line, "texture \"" + p.name + "\" is used before it is defined");
        } else {
            // Messages count values from 1, so index 0 is reported as value 1.
            throw ScriptError(at.line, "IND(" + kind.text + ", ...) in place of material value " + std::to_string(index + 1));
        }
        return p;
    }

    // Only material type 20 is read. After it come MaterialDef::Count values, each after a comma,
    // and then optional ADDITIONAL_DATA entries. The duplicate-name check runs only after the
    // whole definition is parsed, so syntax errors inside it are reported first.
    void DefineMaterial()
    {
        MaterialDef m;
        const int line = Peek().line;
        m.name = Expect(Tok::String, "the material's name").text;
        if (m.name.empty()) throw ScriptError(line, "a material without a name");
        m.type = Integer("the material type", 0, 1000);
        if (m.type != 20) throw ScriptError(line, "material type " + std::to_string(m.type) + " is not one this reader knows");
        for (int i = 0; i < MaterialDef::Count; ++i) {
            Comma();
            m.params.push_back(Param(i));
        }
        if (PeekKeyword("ADDITIONAL_DATA")) {
            ++pos;
            AdditionalEntry(m);
            while (Peek().kind == Tok::Comma) {
                Comma();
                AdditionalEntry(m);
            }
        }
        for (const auto& other : script.materials)
            if (Upper(other.name) == Upper(m.name)) throw ScriptError(line, "material \"" + m.name + "\" is defined twice");
        script.materials.push_back(std::move(m));
    }

    // A value is a string, the name of a DIM array, or a signed number. An array value copies the
    // array's elements as they are at this point, so element assignments later in the script do
    // not reach it. A number keeps its source text with any sign: '+1.50' is stored as 1.5 with
    // the text "+1.50".
    void AdditionalEntry(MaterialDef& m)
    {
        const Token& nameTok = Expect(Tok::Ident, "the name of an ADDITIONAL_DATA entry");
        for (const auto& e : m.additionalData)
            if (Upper(e.first) == Upper(nameTok.text)) throw ScriptError(nameTok.line, "ADDITIONAL_DATA entry " + nameTok.text + " is given twice");
        Expect(Tok::Equals, "'='");
        Value v;
        const Token& t = Peek();
        if (t.kind == Tok::String) {
            v.kind = Value::Kind::String;
            v.text = t.text;
            v.quote = t.quote;
            ++pos;
        } else if (t.kind == Tok::Ident) {
            auto it = script.arrays.find(Upper(t.text));
            if (it == script.arrays.end()) throw ScriptError(t.line, t.text + " is not a dimensioned array");
            v.kind = Value::Kind::Array;
            v.text = t.text;
            v.elements = it->second;
            ++pos;
        } else {
            const bool signedNumber = t.kind == Tok::Minus || t.kind == Tok::Plus;
            v.number = Number("a value");
            v.text = (signedNumber ? t.text : std::string()) + toks[pos - 1].text;
        }
        m.additionalData.emplace_back(nameTok.text, std::move(v));
    }

    // Each array is sized from 1 to 100000, filled with zeros and keyed by its upper-cased name,
    // so dimensioning 'a' after 'A' throws.
    void Dim()
    {
        for (;;) {
            const Token& name = Expect(Tok::Ident, "an array name");
            Expect(Tok::LBracket, "'['");
            const int size = Integer("the array size", 1, 100000);
            Expect(Tok::RBracket, "']'");
            if (!script.arrays.emplace(Upper(name.text), std::vector<double>(static_cast<std::size_t>(size), 0.0)).second)
                throw ScriptError(name.line, name.text + " is dimensioned twice");
            if (Peek().kind != Tok::Comma) break;
            Comma();
        }
    }

    // Indices are 1-based and checked against the array's size: for DIM A[3] only A[1] to A[3] are
    // valid, and A[1] writes element 0.
    void ElementAssignment()
    {
        const Token& name = Take();
        auto it = script.arrays.find(Upper(name.text));
        if (it == script.arrays.end()) throw ScriptError(name.line, name.text + " is not a dimensioned array");
        Expect(Tok::LBracket, "'['");
        const int index = Integer("an element index", 1, static_cast<int>(it->second.size()));
        Expect(Tok::RBracket, "']'");
        Expect(Tok::Equals, "'='");
        it->second[static_cast<std::size_t>(index - 1)] = Number("a number");
    }

    std::vector<Token> toks;
    std::size_t pos = 0;
    Script script;
};

}  // namespace

// Matches the entry name exactly, letter case included, and returns the first match. The pointer
// points into additionalData and lasts as long as this MaterialDef.
const Value* MaterialDef::Find(const std::string& entry) const
{
    for (const auto& e : additionalData)
        if (e.first == entry) return &e.second;
    return nullptr;
}

Script ParseScript(std::string_view text)
{
    return Parser(Lex(text)).Run();
}

Script ParseMasterScript(std::string_view text)
{
    const int lastLine = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    // The NUL must be the last byte, and Lex then treats it as the end of the script.
    if (text.empty() || text.back() != '\0') throw ScriptError(lastLine, "a master script without its closing NUL");
    Script script = ParseScript(text);
    // A master script may define fills alone, but textures or file dependences without any
    // material are an error.
    if (script.materials.empty() && (!script.textures.empty() || !script.fileDependences.empty()))
        throw ScriptError(lastLine, "a master script that names pictures but defines no material");
    return script;
}

}  // namespace hostsim::gdl
