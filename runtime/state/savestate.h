// Save states: the "SLTR" image (magic, version, the machine body written by
// snes_serialize, then the title's extension), as a file or in memory, the
// numbered and quick slots with their paths, and the StateStream file form.
//
//   offset  size  field
//   0       4     "SLTR" (read as the u32 0x52544C53)
//   4       4     u32 state version: 10 when written, 6..10 accepted
//   8       ...   machine body (snes_serialize)
//   ...     rest  title extension (GameInfo state_ext_write / state_ext_read)
//
// When the title supplies a variant id, memory images are wrapped in the
// guarded envelope (guard_envelope.h) and files hold that envelope.
//
// A load never leaves a half-restored machine: the current machine is kept in
// memory first, and when any check of the image fails it is put back, so a
// refused load changes nothing; savestate_last_error() says why.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/state_stream.h"

enum : uint32_t {
    SAVESTATE_MAGIC = 0x52544C53u,   // "SLTR"
    SAVESTATE_HEADER_SIZE = 8,
    SAVESTATE_QUICK_SLOT = 12,
    SAVESTATE_DIR_SIZE = 96,
};

extern char g_save_dir[SAVESTATE_DIR_SIZE];        // "saves"
extern char g_quick_slot_dir[SAVESTATE_DIR_SIZE];  // empty: the quick slot lives in g_save_dir

bool savestate_load_file(const char* path);
// Writes path + ".tmp", flushes it to the disk and renames it into place; a
// failed save leaves the previous file as it was.
bool savestate_save_file(const char* path);
bool savestate_load_mem(const uint8_t* image, uint64_t length);
// Null buffer: the number of bytes a save needs. 0 on any failure.
uint64_t savestate_save_mem(uint8_t* buffer, uint64_t capacity);
// The same image, for a buffer that already holds an earlier image of this
// machine (run-ahead's, rewritten every frame): the memories' blocks that
// did not change since are left as they are instead of being written again.
uint64_t savestate_save_mem_over(uint8_t* buffer, uint64_t capacity);

void savestate_slot_path(int slot, char* out, size_t out_size);
// mode 1 saves the slot, any other mode loads it.
bool savestate_slot_saveload(int mode, int slot);
void savestate_ensure_dirs();

// A folder whose saves are read when a relative path names a file that is
// not there (the saves beside a program whose folder cannot be written:
// the working directory takes every write). Empty (the default) for none.
void savestate_set_read_fallback(const char* dir);
// path itself, or the fallback folder's file of that name when only that
// one exists (out holds it then).
const char* savestate_read_path(const char* path, char* out, size_t size);

// Why the last load or save failed ("" after a success).
const char* savestate_last_error();
// The same in at most 12 characters, for a toast ("cannot write", "not a state").
const char* savestate_last_reason();

// Writes a whole file the safe way: path + ".tmp", fflush + fsync, rename,
// fsync of the directory. On failure the temporary file is removed and the
// previous file is untouched. Also used for slot thumbnails.
bool savestate_write_file_atomic(const char* path, const void* data, uint64_t length);

// The StateStream callbacks (statestream_file_io, statestream_file_peek,
// statestream_mem_io, statestream_mem_peek) live in runtime/state_stream.h.
