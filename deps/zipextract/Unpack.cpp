#include "zipextract/Unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zipextract/Names.hpp"
#include "zipextract/zip_extract.h"

namespace zipextract {

namespace {

namespace fs = std::filesystem;

struct Entry {
    zip_uint64_t index;
    std::string name;  // inside the folder, "/" between parts
    bool isFolder;
    zip_uint64_t size;  // as declared
    std::vector<std::size_t> newFolders;  // ends of the prefixes of `name` that are folders no entry before needed
};

bool IsLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Whether libzip unpacks the entries that the walk checked: for each index the same raw name
// (libzip may take a name from an extra field), method and sizes.
bool SameAsChecked(zip_t* archive, const std::vector<Header>& checked)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) != checked.size()) return false;
    for (zip_uint64_t i = 0; i < checked.size(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        if (name == nullptr || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) return false;
        constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
        if ((st.valid & kNeeded) != kNeeded) return false;
        const Header& e = checked[i];
        if (e.rawName != name || st.comp_method != e.method || st.size != e.uncompSize || st.comp_size != e.compSize) return false;
    }
    return true;
}

// libzip's entries in its order, when every one may be written: a name that stays in the folder,
// no link, no two entries on one path, within the bounds on entries, bytes and name lengths.
bool ListEntries(zip_t* archive, std::vector<Entry>* entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > ZIP_EXTRACT_MAX_ENTRIES) return false;
    Tree tree;
    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        if (raw == nullptr || zip_stat_index(archive, i, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
        if (st.size > ZIP_EXTRACT_MAX_TOTAL_BYTES - total) return false;
        total += st.size;

        // The stored name passed the same bounds; read as UTF-8 it may have grown.
        const std::string rawName = raw;
        if (rawName.size() > ZIP_EXTRACT_MAX_NAME_LENGTH) return false;
        Entry entry{i, {}, !rawName.empty() && rawName.back() == '/', st.size, {}};
        if (!NormalName(rawName, &entry.name) || IsLink(archive, i)) return false;
        if (entry.name.empty()) {
            if (!entry.isFolder) return false;
            continue;  // "./": the folder itself, which is there already
        }
        if (!tree.Add(entry.name, entry.isFolder, &entry.newFolders)) return false;
        entries->push_back(std::move(entry));
    }
    return true;
}

// What one call has written, so that a failure can take all of it back. Paths are kept as
// text: a path object holds each of its parts apart, which costs a deep path its depth again.
class Written {
public:
    Written() = default;
    ~Written()
    {
        if (keep) return;
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
        }
    }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;

    void Add(const std::string& p) { paths.push_back(p); }
    bool keep = false;

    // A folder that is there already counts only when it is a folder, not a link to one.
    bool MakeFolder(const std::string& folder)
    {
        std::error_code ec;
        if (fs::create_directory(folder, ec)) Add(folder);
        else if (ec || !fs::is_directory(fs::symlink_status(folder, ec))) return false;
        return true;
    }

private:
    std::vector<std::string> paths;
};

// Writes the file `entry` to `target`, which must not exist yet; one of the results of
// zip_extract.
int WriteFile(zip_t* archive, const Entry& entry, const std::string& target, Written* written)
{
    zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
    if (in == nullptr) return ZIP_EXTRACT_REFUSED;
    // O_EXCL and O_NOFOLLOW: never write through something that was already there.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out >= 0) written->Add(target);
    int result = out >= 0 ? 0 : ZIP_EXTRACT_CANNOT_WRITE;
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    while (result == 0) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n == 0) break;
        // The declared size bounded the whole archive; an entry that unpacks to more is lying.
        if (n < 0 || static_cast<zip_uint64_t>(n) > entry.size - total) {
            result = ZIP_EXTRACT_REFUSED;
            break;
        }
        total += static_cast<zip_uint64_t>(n);
        for (zip_int64_t done = 0; done < n && result == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) result = ZIP_EXTRACT_CANNOT_WRITE;
            else done += w;
        }
    }
    if (result == 0 && total != entry.size) result = ZIP_EXTRACT_REFUSED;
    if (out >= 0 && ::close(out) != 0 && result == 0) result = ZIP_EXTRACT_CANNOT_WRITE;
    zip_fclose(in);
    return result;
}

}  // namespace

int UnpackChecked(BudgetedSource* source, const std::vector<Header>& checked, const std::string& root, int (*on_extract_entry)(const char*, void*),
                  void* arg)
{
    zip_t* archive = source->Open();
    if (archive == nullptr) return ZIP_EXTRACT_REFUSED;
    std::vector<Entry> entries;
    int result = !source->Exhausted() && SameAsChecked(archive, checked) && ListEntries(archive, &entries) ? 0 : ZIP_EXTRACT_REFUSED;
    Written written;
    for (const Entry& entry : entries) {
        if (result != 0) break;
        for (const std::size_t end : entry.newFolders) {
            if (!written.MakeFolder(root + entry.name.substr(0, end))) {
                result = ZIP_EXTRACT_CANNOT_WRITE;
                break;
            }
        }
        const std::string target = root + entry.name;
        if (result == 0 && !entry.isFolder) result = WriteFile(archive, entry, target, &written);
        if (result == 0 && on_extract_entry != nullptr && on_extract_entry(target.c_str(), arg) != 0) result = ZIP_EXTRACT_STOPPED;
    }
    if (result == 0 && source->Exhausted()) result = ZIP_EXTRACT_REFUSED;
    written.keep = result == 0;
    zip_discard(archive);
    return result;
}

}  // namespace zipextract
