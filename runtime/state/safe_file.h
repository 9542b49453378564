// The write-through-rename discipline shared by save states, thumbnails and
// battery saves: a file that must never be half-written is written to
// "%s.tmp", flushed and committed to the disk, renamed into place, and the
// directory entry is committed too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// fflush + fsync of an open stdio file; false when either fails.
bool safe_file_commit(FILE* f);
// fsync of the directory that holds path (its parent, or "." without one).
bool safe_file_sync_dir(const char* path);
// path + ".tmp" into out; false when it does not fit.
bool safe_file_tmp_path(const char* path, char* out, size_t out_size);
// Renames tmp over path and commits the directory.
bool safe_file_publish(const char* tmp, const char* path);
bool safe_file_exists(const char* path);
// Size of a regular file, or -1.
int64_t safe_file_size(const char* path);
