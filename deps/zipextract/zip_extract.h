/* Unpacking a zip archive into a folder, with a callback per unpacked entry.
 *
 * The whole archive is judged before anything is written. Of several end records, the directory
 * that counts is the one libzip unpacks: the first one it can read, unless a later one's entries
 * agree with their local headers over a wider span (an archive whose last entry is a stored zip
 * holds that zip's end record too). The archive is refused when that directory does not end
 * where its end record (or zip64 record) starts, when libzip reads an entry otherwise than the
 * check, when a local header disagrees with its directory entry, when two entries share bytes of
 * the archive, when an entry name would leave the folder (absolute, a ".." part, a backslash, a
 * drive letter), holds a control character (0x00-0x1F, 0x7F: CR, LF and TAB among them), is
 * longer than ZIP_EXTRACT_MAX_NAME_LENGTH or has a part longer than
 * ZIP_EXTRACT_MAX_NAME_PART_LENGTH (both as written to disk, where a name libzip reads as code
 * page 437 grows in UTF-8), when an entry is a link, when two entries land on one path or a file
 * stands where a folder must go, when a header holds more extra fields than any writer makes,
 * when libzip's choice between several directories would lean on a time that the local clock
 * repeats or skips (mktime may then read it either way, depending on its earlier calls), or when
 * the archive passes one of the bounds below. "." parts and repeated "/" are harmless and dropped
 * ("./maps/a.jpg" is "maps/a.jpg"; an entry "./" is the folder itself). While writing, an entry
 * whose data cannot be read, or that turns out longer or shorter than it declared, stops the
 * unpacking. Nothing already in the folder is written through or replaced. Whenever the result is
 * not 0, nothing that this call wrote stays. The check costs time linear in the archive's size,
 * whatever its headers and end records. libzip then reads the file the check read (the same open
 * descriptor), and only within a read budget (below) that counts every byte it reads, opening and
 * unpacking alike: an archive that would make it read more is refused, so that libzip's time and
 * what it holds are bounded whatever the archive's shape, foreseen by the check or not. What the
 * unpacking makes is bounded by the bounds below, whatever the names. */
#ifndef ZIPEXTRACT_ZIP_EXTRACT_H
#define ZIPEXTRACT_ZIP_EXTRACT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A texture package holds a handful of images and two small text files; these bounds sit far
 * above any real one and far below what would fill a disk. The entry bound counts the files and
 * the folders an archive makes, those its entries name and those their paths imply. */
#define ZIP_EXTRACT_MAX_ENTRIES 10000
#define ZIP_EXTRACT_MAX_TOTAL_BYTES (2ULL * 1024 * 1024 * 1024)
/* The longest entry name, in bytes: the path limit of macOS (1,024), on every platform, so that a
 * package unpacks alike everywhere. */
#define ZIP_EXTRACT_MAX_NAME_LENGTH 1024
/* The longest part of a name between two "/", in bytes: the longest file name that Linux and
 * macOS hold. */
#define ZIP_EXTRACT_MAX_NAME_PART_LENGTH 255
/* What libzip may read of an archive of S bytes, opening and unpacking it together:
 * ZIP_EXTRACT_READ_BUDGET_FACTOR * S + ZIP_EXTRACT_READ_BUDGET_BYTES. Of a real writer's package it
 * reads every byte once, its last 64 KiB (where it looks for end records) once more and, when the
 * package ends in a stored zip, the local headers once more: at most S + min(S, 64 KiB) + the
 * local headers, far below the budget. */
#define ZIP_EXTRACT_READ_BUDGET_FACTOR 2
#define ZIP_EXTRACT_READ_BUDGET_BYTES (1024 * 1024)

/* Results of zip_extract. */
#define ZIP_EXTRACT_OK 0
/* The archive cannot be opened, or `dir` is not an existing folder. */
#define ZIP_EXTRACT_CANNOT_OPEN (-1)
/* The archive is not a zip archive, or is refused as unsafe or broken (above). */
#define ZIP_EXTRACT_REFUSED (-2)
/* An entry cannot be written into the folder (something already there, no room, no right). */
#define ZIP_EXTRACT_CANNOT_WRITE (-3)
/* The callback stopped the unpacking. */
#define ZIP_EXTRACT_STOPPED (-4)

/* Unpacks `zipname` into the existing folder `dir` (neither may be null or empty). After each
 * entry (file or folder) is written, calls `on_extract_entry` (when not null) with the entry's
 * path in the folder and `arg`; a non-zero answer stops the unpacking. Returns one of the results
 * above. */
int zip_extract(const char *zipname, const char *dir, int (*on_extract_entry)(const char *filename, void *arg), void *arg);

#if TB_TEST_SEAMS
/* What the last zip_extract call on this thread cost, for tests that count it: the check's reads
 * of the archive before libzip opens it, the bytes they read and the local headers whose names
 * and extra fields it parsed; then the bytes libzip read within its budget (0 when the check
 * refused the archive). Compiled only into builds made for tests and tools. */
struct zip_extract_check_cost {
    unsigned long long reads;
    unsigned long long bytes;
    unsigned long long local_headers_parsed;
    unsigned long long libzip_bytes;
};
struct zip_extract_check_cost zip_extract_last_check_cost(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
