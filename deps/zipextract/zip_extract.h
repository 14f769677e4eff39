/* Unpacking a zip archive into a folder, with a callback per unpacked entry.
 *
 * The whole archive is judged before anything is written: it is refused when an entry name
 * would leave the folder (absolute, a ".." part, a backslash, a drive letter), when an entry is
 * a link, when two entries land on one path, when its local headers disagree with its central
 * directory, when its directory could be read in two ways (two end records, bytes between the
 * directory and its end record, an entry that libzip reads otherwise than the check), when two
 * entries share bytes of the archive, or when it declares more entries or more unpacked bytes
 * than any texture package comes near (the bounds below). "." parts and repeated "/" are
 * harmless and dropped ("./maps/a.jpg" is "maps/a.jpg"; an entry "./" is the folder itself). While writing, an entry that turns out longer or shorter than it declared
 * stops the unpacking. Whenever the result is not 0, nothing that this call wrote stays. */
#ifndef ZIPEXTRACT_ZIP_EXTRACT_H
#define ZIPEXTRACT_ZIP_EXTRACT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A texture package holds a handful of images and two small text files; these bounds sit far
 * above any real one and far below what would fill a disk. */
#define ZIP_EXTRACT_MAX_ENTRIES 10000
#define ZIP_EXTRACT_MAX_TOTAL_BYTES (2ULL * 1024 * 1024 * 1024)

/* Unpacks `zipname` into the existing folder `dir` (neither may be null or empty). After each
 * entry (file or folder) is written, calls `on_extract_entry` (when not null) with the entry's
 * path in the folder and `arg`; a non-zero answer stops the unpacking. Returns 0 on success, a
 * negative number when the archive cannot be read or is refused, or an entry cannot be
 * written. */
int zip_extract(const char *zipname, const char *dir, int (*on_extract_entry)(const char *filename, void *arg), void *arg);

#ifdef __cplusplus
}
#endif

#endif
