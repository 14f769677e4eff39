// libzip's only way into the archive: a source over the descriptor the check read, which counts
// every byte libzip reads, opening and unpacking alike, and fails every read once the count
// would pass a budget. No shape the check did not foresee can make libzip read, and so work or
// hold, more than the budget allows.
#pragma once

#include <zip.h>

#include <cstdint>

#include "zipextract/ArchiveFile.hpp"

namespace zipextract {

// What libzip may read of an archive of `size` bytes (the bounds in zip_extract.h).
std::uint64_t ReadBudget(std::uint64_t size);

class BudgetedSource {
public:
    BudgetedSource(const ArchiveFile& file, std::uint64_t budget);
    ~BudgetedSource();
    BudgetedSource(const BudgetedSource&) = delete;
    BudgetedSource& operator=(const BudgetedSource&) = delete;

    // A new libzip source over the file, seekable and read-only, or null; its caller frees it
    // (or the archive opened from it does). It refers to this object, which must outlive it.
    zip_source_t* NewSource();
    // The archive opened read-only by libzip through a new source, or null.
    zip_t* Open();

    // The bytes libzip has read so far; never more than the budget.
    std::uint64_t BytesRead() const { return bytesRead; }
    // Whether a read was refused for passing the budget. From then on every read fails.
    bool Exhausted() const { return exhausted; }

private:
    static zip_int64_t Call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Read(void* data, zip_uint64_t length);

    const ArchiveFile& file;
    const std::uint64_t budget;
    std::uint64_t at = 0, bytesRead = 0;
    bool exhausted = false;
    zip_error_t error;
};

}  // namespace zipextract
