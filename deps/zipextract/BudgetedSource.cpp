#include "zipextract/BudgetedSource.hpp"

#include <algorithm>
#include <cerrno>

#include "zipextract/zip_extract.h"

namespace zipextract {

std::uint64_t ReadBudget(std::uint64_t size)
{
    constexpr std::uint64_t kMaxSize = (UINT64_MAX - ZIP_EXTRACT_READ_BUDGET_BYTES) / ZIP_EXTRACT_READ_BUDGET_FACTOR;
    return std::min(size, kMaxSize) * ZIP_EXTRACT_READ_BUDGET_FACTOR + ZIP_EXTRACT_READ_BUDGET_BYTES;
}

BudgetedSource::BudgetedSource(const ArchiveFile& file, std::uint64_t budget) : file(file), budget(budget) { zip_error_init(&error); }

BudgetedSource::~BudgetedSource() { zip_error_fini(&error); }

zip_source_t* BudgetedSource::NewSource() { return zip_source_function_create(&BudgetedSource::Call, this, &error); }

zip_t* BudgetedSource::Open()
{
    zip_source_t* source = NewSource();
    if (source == nullptr) return nullptr;
    // Not ZIP_CHECKCONS: libzip's own check refuses Info-ZIP's zip64 archives, whose local
    // headers carry sizes the directory does not; the walk compares what matters.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // The archive owns the source only once it is open.
    if (archive == nullptr) zip_source_free(source);
    return archive;
}

zip_int64_t BudgetedSource::Call(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* self = static_cast<BudgetedSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        self->at = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return self->Read(data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->size = self->file.Size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(self->at, self->file.Size(), data, length, &self->error);
        if (to < 0) return -1;
        self->at = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->at);
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// A read that would pass the budget fails whole, never short: libzip takes a short read for the
// end of the data, and would go on with what it has.
zip_int64_t BudgetedSource::Read(void* data, zip_uint64_t length)
{
    const std::uint64_t wanted = at < file.Size() ? std::min<std::uint64_t>(length, file.Size() - at) : 0;
    if (exhausted || wanted > budget - bytesRead) {
        exhausted = true;
        zip_error_set(&error, ZIP_ER_READ, EFBIG);
        return -1;
    }
    const std::int64_t n = file.ReadUpTo(at, data, static_cast<std::size_t>(wanted));
    if (n < 0) {
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
    }
    at += static_cast<std::uint64_t>(n);
    bytesRead += static_cast<std::uint64_t>(n);
    return n;
}

}  // namespace zipextract
