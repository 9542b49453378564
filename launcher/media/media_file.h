// File services of the game-media pages: opening only regular files (a
// directory or a FIFO named as a game, BIOS, patch or card file is refused,
// never opened for reading, so it can neither "succeed" nor block), reading
// a file whole under a size cap, replacing a file through "%s.tmp" and a
// rename, and the backup copy "%s.bak" that imports and clears keep.
//
// Every path here is untrusted text from a picker, a pointer file or the
// settings. A path that does not fit the field it is meant for is refused,
// never cut: a cut path can name some other file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The widest path the launcher's fields hold (char[512] with its NUL).
enum { MEDIA_PATH_MAX = 511 };

// True when path is non-empty and has at most max_len characters.
bool media_path_fits(const char* path, size_t max_len = MEDIA_PATH_MAX);
// True when path names an existing regular file (links followed).
bool media_is_regular_file(const char* path);
bool media_is_directory(const char* path);
// Opens path for binary reading only when it is a regular file; the check is
// made on the opened descriptor, so a file swapped for a FIFO in between is
// still refused. Null otherwise.
FILE* media_open_regular(const char* path);
// Reads a regular file whole into one malloc'd buffer (at least one byte, so
// an empty file succeeds with size 0); files larger than max_size, read
// errors and short reads fail with *out null.
bool media_read_whole(const char* path, size_t max_size, uint8_t** out, size_t* out_size);
// Writes data to "%s.tmp", commits it, and renames it over path. Any failure
// removes the temporary file and leaves path as it was.
bool media_replace_file(const char* path, const uint8_t* data, size_t size);
// Copies the regular file src over dst the same way, streaming it; a read
// error of src fails the copy (dst stays as it was).
bool media_copy_file(const char* src, const char* dst);
// True when both paths name the same existing file (device and inode).
bool media_same_file(const char* a, const char* b);
// The text after the last '/' or '\\'.
const char* media_last_component(const char* path);

// Copies src to "<src>.bak" through "<src>.bak.tmp": the previous backup is
// replaced only once the new one is complete, and a source that cannot be
// read whole leaves it as it was. False on any failure (src missing too).
bool oui_backup_file(const char* src);

// Test hook: when set, called after a replacement's temporary file is
// complete and before it is renamed into place; returning true makes the
// write fail there, as a process killed at that point would.
extern bool (*g_media_fault_before_publish)(const char* tmp_path, const char* final_path);
