// Entry names judged as paths inside the folder they unpack into: which names may be written,
// and the tree of files and folders that an archive's names make.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace zipextract {

// Whether `name` holds a byte below 0x20 or 0x7F: a line break in a name that is printed and
// shown would forge a line of its own.
bool HasControlCharacter(const std::string& name);

// The entry's path inside the folder with "." and empty parts dropped. False when the name
// leaves the folder, could be read as another place on some system, or has a part that no
// system holds as one name.
bool NormalName(const std::string& raw, std::string* out);

// Every folder and file that the archive makes, each once, found by its parent and its own
// name: a name costs time in its length, however deep it goes.
class Tree {
public:
    // Adds the folders of `name` and the entry itself. False when a file would stand where
    // another entry or a folder must go, when a folder is listed twice, or when the archive
    // makes more files and folders than the bound.
    bool Add(const std::string& name, bool isFolder, std::vector<std::size_t>* newFolders);

private:
    enum class Kind { Folder, ListedFolder, File };
    std::unordered_map<std::string, std::size_t> nodes;  // parent's number and name: the node's number (0: the folder itself)
    std::vector<Kind> kinds;                             // by number - 1
};

}  // namespace zipextract
