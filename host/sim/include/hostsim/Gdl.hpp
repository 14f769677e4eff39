// A strict reader of the GDL that the add-on writes into master scripts: DEFINE FILL, DIM and
// array element assignments, DEFINE TEXTURE, DEFINE MATERIAL (type 20, with ADDITIONAL_DATA)
// and FILE_DEPENDENCE. Keywords and variable names are case-insensitive; a statement goes on
// over line ends only after a comma; "!" starts a comment. Lines end in LF or CR LF. One NUL
// may end the text. Anything else is an error that names its line: the reader is a check of
// the writer, so it accepts no more than it has to.
#pragma once

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostsim::gdl {

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), line(line) {}
    int line;
};

// A value of an ADDITIONAL_DATA entry.
struct Value {
    enum class Kind { Number, String, Array };
    Kind kind = Kind::Number;
    double number = 0;             // Number
    std::string text;              // Number: the literal as written; String: the bytes; Array: its name as written
    char quote = 0;                // String: '"', '\'' or '`'
    std::vector<double> elements;  // Array: elements 1..n
};

struct FillLineDef {
    double frequency = 0;
    double direction = 0;
    double offsetX = 0;
    double offsetY = 0;
    std::vector<double> lengths;
};

struct FillDef {
    std::string name;
    std::array<int, 8> pattern{};
    double spacing = 0;
    double angle = 0;
    std::vector<FillLineDef> lines;
};

struct TextureDef {
    std::string name;
    std::string file;  // the picture's name as written (no extension is added or checked)
    double width = 0;
    double height = 0;
    int mask = 0;
    double angle = 0;
};

// One of the 19 numbers of a type-20 material: a number, or ind(fill|texture, "name").
struct MaterialParam {
    enum class Kind { Number, FillRef, TextureRef };
    Kind kind = Kind::Number;
    double number = 0;
    std::string name;
};

struct MaterialDef {
    std::string name;
    int type = 0;
    std::vector<MaterialParam> params;  // the 19 values after the type, in order
    std::vector<std::pair<std::string, Value>> additionalData;

    // Positions in `params`.
    enum : int {
        SurfaceRed = 0, SurfaceGreen, SurfaceBlue, Ambient, Diffuse, Specular, Transparent, Shining,
        TransparencyAttenuation, SpecularRed, SpecularGreen, SpecularBlue, EmissionRed, EmissionGreen,
        EmissionBlue, EmissionAttenuation, FillIndex, FillColorIndex, TextureIndex, Count
    };
    const Value* Find(const std::string& name) const;  // an ADDITIONAL_DATA entry, exact name
};

struct Script {
    std::vector<FillDef> fills;
    std::vector<TextureDef> textures;
    std::vector<MaterialDef> materials;
    std::vector<std::string> fileDependences;
    std::map<std::string, std::vector<double>> arrays;  // upper-case name -> elements 1..n
};

// Reads a whole master script; throws ScriptError.
Script ParseScript(std::string_view text);

// Reads the master script of a library part as the host runs it. Besides what ParseScript
// checks, the text must end with its one NUL, and a script that names pictures (a texture or a
// file dependence) must define a material, which is what the pictures are for: a script cut
// short on its way into the part fails one of the two.
Script ParseMasterScript(std::string_view text);

}  // namespace hostsim::gdl
