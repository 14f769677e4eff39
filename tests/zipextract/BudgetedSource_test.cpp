#include "zipextract/BudgetedSource.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/TempDir.hpp"
#include "zipextract/ArchiveFile.hpp"

namespace {

using zipextract::ArchiveFile;
using zipextract::BudgetedSource;

// libzip sees the file through the source as a seekable file of its size. A read that would pass
// the budget fails whole, as an error libzip reports (a short read would look like the end of the
// data), and so does every read after it; a read that reaches the end of the file is short only
// by what the file does not hold. Seeking costs nothing; a place outside the file is refused.
TEST(ZipExtractBudgetedSource, ReadsWithinTheBudgetAndFailsWholeOncePast)
{
    const tbtools::TempDir dir;
    std::string content;
    for (int i = 0; i < 100; ++i) content += static_cast<char>('0' + i % 10);
    std::ofstream(dir.path() / "a.zip", std::ios::binary) << content;
    const ArchiveFile file((dir.path() / "a.zip").c_str());
    ASSERT_TRUE(file.IsOpen());
    BudgetedSource budgeted(file, 60);
    zip_source_t* source = budgeted.NewSource();
    ASSERT_NE(source, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_source_stat(source, &st), 0);
    EXPECT_NE(st.valid & ZIP_STAT_SIZE, 0u);
    EXPECT_EQ(st.size, 100u);
    ASSERT_EQ(zip_source_open(source), 0);

    enum class Step { Read, Seek };
    struct Case {
        Step step;
        zip_int64_t at;  // the length to read, or the place to seek to
        int whence;
        zip_int64_t result;  // the bytes read, or 0 / -1 for a seek
        const char* bytes;   // what a read gives
        zip_int64_t tell;
        int error;  // libzip's error after a failure
        std::uint64_t counted;
        const char* why;
    };
    const Case kCases[] = {
        {Step::Read, 40, 0, 40, "0123456789012345678901234567890123456789", 40, ZIP_ER_OK, 40, "a read from the start"},
        {Step::Seek, -10, SEEK_END, 0, nullptr, 90, ZIP_ER_OK, 40, "a seek from the end costs nothing"},
        {Step::Read, 20, 0, 10, "0123456789", 100, ZIP_ER_OK, 50, "short only where the file ends"},
        {Step::Read, 20, 0, 0, "", 100, ZIP_ER_OK, 50, "then the end of the data"},
        {Step::Seek, 101, SEEK_SET, -1, nullptr, 100, ZIP_ER_INVAL, 50, "no place past the end"},
        {Step::Seek, -5, SEEK_CUR, 0, nullptr, 95, ZIP_ER_OK, 50, "a seek back from here"},
        {Step::Seek, 0, SEEK_SET, 0, nullptr, 0, ZIP_ER_OK, 50, "and to the start"},
        {Step::Read, 11, 0, -1, nullptr, 0, ZIP_ER_READ, 50, "11 bytes more pass the budget: nothing is read"},
    };
    for (const auto& c : kCases) {
        zip_error_set(zip_source_error(source), ZIP_ER_OK, 0);
        if (c.step == Step::Seek) {
            EXPECT_EQ(zip_source_seek(source, c.at, c.whence), c.result) << c.why;
        } else {
            std::string buffer(static_cast<std::size_t>(c.at), '\0');
            const zip_int64_t n = zip_source_read(source, buffer.data(), buffer.size());
            EXPECT_EQ(n, c.result) << c.why;
            if (n >= 0) {
                EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(n)), c.bytes) << c.why;
            }
        }
        EXPECT_EQ(zip_error_code_zip(zip_source_error(source)), c.error) << c.why;
        EXPECT_EQ(zip_source_tell(source), c.tell) << c.why;
        EXPECT_EQ(budgeted.BytesRead(), c.counted) << c.why;
    }
    EXPECT_TRUE(budgeted.Exhausted());
    EXPECT_EQ(zip_error_code_system(zip_source_error(source)), EFBIG);
    zip_source_close(source);
    zip_source_free(source);

    // The budget is the whole call's: a source made anew reads nothing more, within it or not.
    zip_source_t* again = budgeted.NewSource();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(zip_source_open(again), 0);
    char byte = 0;
    EXPECT_EQ(zip_source_read(again, &byte, 1), -1);
    EXPECT_EQ(zip_error_code_zip(zip_source_error(again)), ZIP_ER_READ);
    EXPECT_EQ(budgeted.BytesRead(), 50u);
    zip_source_close(again);
    zip_source_free(again);
}

}  // namespace
