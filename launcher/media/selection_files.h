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
// Writes "%s\n" into directory/name (the bare name without a directory); an
// empty value removes the file. Paths of 1,100 characters or more are
// skipped; failures are silent.
void oui_write_path_file(const char* directory, const char* name, const char* value);
// 1 when a usable path came from a pointer file; 0 when the caller should
// use the host's current content path, which wins whenever it names a file
// that opens.
int oui_load_selection(const LauncherDescriptor* desc, const char* content_path, char* out, size_t out_size);
// The exit-time rom.cfg: only a verified single-file game, as a full path,
// into the working directory and beside the executable.
void oui_write_rom_pointer(const LauncherState* state);
