// The launcher's pointer files (rom.cfg, disc.cfg, bios.cfg): one path and a
// line feed each. Read once while the state is built, written at exit (the
// verified single-file game only) and at a selection commit.
//
// Pointer files are untrusted text: the first line only, at most 1,023
// characters, and it counts only when it names a file that opens.
#pragma once
#include <cstddef>

struct LauncherDescriptor;
struct LauncherState;

// The running executable's directory without a trailing separator; 0 when
// it cannot be had or does not fit.
int oui_exe_dir(char* out, size_t out_size);
// Reads one pointer file: first as named (relative to the working
// directory), then beside the executable. 1 on success.
int oui_read_path_file(const char* name, char* out, size_t out_size);
// Writes "%s\n" into directory/name (the bare name without a directory),
// through "%s.tmp" and a rename; an empty value removes the file. False when
// the file could not be written or removed (a path of 1,100 characters or
// more is skipped and counts as written: that location is not used).
bool oui_write_path_file(const char* directory, const char* name, const char* value);
// Commits the selection: rom.cfg, disc.cfg and bios.cfg into the working
// directory, beside the executable and beside the last build's program
// (unless the descriptor forbids selection files), then tells the host
// through its selection or disc-set hook. A file that cannot be written is
// named in the state's status text.
void oui_save_selection(LauncherState* state);
// 1 when a usable path came from a pointer file; 0 when the caller should
// use the host's current content path, which wins whenever it names a file
// that opens.
int oui_load_selection(const LauncherDescriptor* desc, const char* content_path, char* out, size_t out_size);
// True when one of the pointer files oui_load_selection reads names a file
// that no longer opens: a pick of an earlier run that this one lost.
bool oui_selection_lost(const LauncherDescriptor* desc);
// The exit-time rom.cfg: only a verified single-file game, as a full path,
// into the working directory and beside the executable.
void oui_write_rom_pointer(const LauncherState* state);
