#include "zipextract/Names.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "zipextract/zip_extract.h"

namespace zipextract {

bool HasControlCharacter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool NormalName(const std::string& raw, std::string* out)
{
    if (raw.empty() || raw[0] == '/' || raw.find('\\') != std::string::npos) return false;
    if (raw.size() >= 2 && raw[1] == ':') return false;
    std::string result;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('/', start);
        if (end == std::string::npos) end = raw.size();
        const std::string_view part(raw.data() + start, end - start);
        // A part longer than the system holds would fail only while writing.
        if (part == ".." || part.size() > ZIP_EXTRACT_MAX_NAME_PART_LENGTH) return false;
        if (!part.empty() && part != ".") {
            if (!result.empty()) result += '/';
            result += part;
        }
        start = end + 1;
    }
    *out = result;
    return true;
}

bool Tree::Add(const std::string& name, bool isFolder, std::vector<std::size_t>* newFolders)
{
    std::size_t parent = 0, start = 0;
    for (;;) {
        std::size_t end = name.find('/', start);
        const bool last = end == std::string::npos;
        if (last) end = name.size();
        std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
        key.append(name, start, end - start);
        const Kind kind = !last ? Kind::Folder : isFolder ? Kind::ListedFolder : Kind::File;
        const auto [it, added] = nodes.try_emplace(std::move(key), kinds.size() + 1);
        if (added) {
            if (kinds.size() == ZIP_EXTRACT_MAX_ENTRIES) return false;
            kinds.push_back(kind);
            if (kind != Kind::File) newFolders->push_back(end);
        } else {
            Kind& found = kinds[it->second - 1];
            if (found == Kind::File || (last && (kind == Kind::File || found == Kind::ListedFolder))) return false;
            if (last) found = kind;
        }
        if (last) return true;
        parent = it->second;
        start = end + 1;
    }
}

}  // namespace zipextract
