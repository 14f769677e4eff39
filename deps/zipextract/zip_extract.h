/* Unpacking a zip archive into a folder, with a callback per unpacked entry.
 *
 * Every entry name is checked before anything is written: an archive holding an absolute
 * name, a ".." part, a backslash, a drive letter, a link, or two entries of one name is
 * refused whole, so nothing of it ever lands outside the folder. */
#ifndef ZIPEXTRACT_ZIP_EXTRACT_H
#define ZIPEXTRACT_ZIP_EXTRACT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Unpacks `zipname` into the existing folder `dir`. After each entry (file or folder) is
 * written, calls `on_extract_entry` (when not null) with the entry's path in the folder and
 * `arg`; a non-zero answer stops the unpacking. Returns 0 on success, a negative number when
 * the archive cannot be read or is refused, or an entry cannot be written. */
int zip_extract(const char *zipname, const char *dir, int (*on_extract_entry)(const char *filename, void *arg), void *arg);

#ifdef __cplusplus
}
#endif

#endif
