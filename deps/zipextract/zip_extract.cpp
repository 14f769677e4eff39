/*
 * Implements zip_extract: checks the arguments and folder, opens the archive once, lets Check
 * collect the entries of the sound directory, then hands the same file to UnpackChecked through a
 * BudgetedSource capped by ReadBudget of the file's size. Test builds keep a per-thread record of
 * the check's reads and of libzip's bytes.
 */
#include "zipextract/zip_extract.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zipextract/ArchiveFile.hpp"
#include "zipextract/BudgetedSource.hpp"
#include "zipextract/Check.hpp"
#include "zipextract/Unpack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zipextract;

#if TB_TEST_SEAMS
thread_local zip_extract_check_cost lastCheckCost{};
#endif

}  // namespace

#if TB_TEST_SEAMS
extern "C" zip_extract_check_cost zip_extract_last_check_cost(void) { return lastCheckCost; }
#endif

extern "C" int zip_extract(const char* zipname, const char* dir, int (*on_extract_entry)(const char* filename, void* arg), void* arg)
{
#if TB_TEST_SEAMS
    // Cleared first, so a call that returns early reports zeros instead of an earlier call's cost.
    lastCheckCost = {};
#endif
    if (zipname == nullptr || dir == nullptr || *zipname == '\0' || *dir == '\0') return ZIP_EXTRACT_CANNOT_OPEN;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return ZIP_EXTRACT_CANNOT_OPEN;
    // Adds "/" only when missing: "out" becomes "out/", "out/" stays; back() is reached only for a
    // non-empty dir.
    const std::string root = std::string(dir) + (std::string_view(dir).back() == '/' ? "" : "/");

    // The check goes first, and libzip then reads the bytes it judged, through the same
    // descriptor: the check is bounded, and libzip's own reading is bounded by the budget.
    const ArchiveFile file(zipname);
    if (!file.IsOpen()) return ZIP_EXTRACT_CANNOT_OPEN;
    std::vector<Header> checked;
    {
        Check check(file);
        const bool sound = check.ReadSoundDirectory(&checked);
#if TB_TEST_SEAMS
        lastCheckCost = {file.Reads(), file.BytesRead(), check.LocalHeadersParsed(), 0};
#endif
        // A refusal returns before libzip reads anything, so libzip_bytes stays 0.
        if (!sound) return ZIP_EXTRACT_REFUSED;
    }
    BudgetedSource source(file, ReadBudget(file.Size()));
    const int result = UnpackChecked(&source, checked, root, on_extract_entry, arg);
#if TB_TEST_SEAMS
    // Recorded whatever UnpackChecked returned, failures included.
    lastCheckCost.libzip_bytes = source.BytesRead();
#endif
    return result;
}
