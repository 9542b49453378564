// The match hand-off: a match negotiated by another process is started in
// this program. That process names a launch record in OZMAR_NETPLAY_LAUNCH
// and starts the program; the launcher's entry offers every start to
// netplay_handoff before it opens a window. The record goes to the game's
// netplay provider, the settled match comes back, the mod provider clears the
// game's mods for it, and the match is stored in the host's settings. Either
// way the other process is answered in "<record>.status" and no launcher
// window opens.
//
// The launch record is outside input: opened without following a symbolic
// link, a regular file of 1..4,194,304 bytes, valid UTF-8 without NUL; a path
// longer than NETPLAY_HANDOFF_PATH_MAX is refused, never cut.
//
// Status reply, one line written in one piece through "<status>.tmp" and a
// rename:
//   {"ok":true}\n
//   {"ok":false,"why":"<reason>"}\n   reason escaped: bytes below 0x20 become
//                                     spaces, '"' and '\' get a '\' before
//                                     them, broken UTF-8 becomes '?'
#pragma once
#include <cstddef>
#include <cstdint>

struct DesktopConfig;
struct LauncherDescriptor;

enum {
    NETPLAY_HANDOFF_PATH_MAX = 1023,              // longest record path taken
    NETPLAY_HANDOFF_RECORD_MAX = 4 * 1024 * 1024, // largest record taken
};

// Returns 1 when the environment named a launch record (the start was
// handled here; the entry returns *result without a window), else 0 and
// nothing happens. *result is LAUNCHER_PLAY after a successful hand-off
// (out_path holds the content path) and LAUNCHER_FAILED after a failed one
// (the host ends with a non-zero exit code).
int32_t netplay_handoff(DesktopConfig* config, const LauncherDescriptor* desc, const char* current_content,
                        char* out_path, size_t out_size, int32_t* result);

// Writes the status reply beside the record. False (nothing written) for an
// empty path or a file that cannot be created.
bool netplay_write_handoff_status(const char* record_path, bool ok, const char* reason);

// The reason escaped as the status reply carries it.
void netplay_handoff_escape(const char* reason, char* out, size_t out_size);

// Whether the content at path is a verified copy of the descriptor's game
// (its identity digests), as a match needs it.
bool netplay_content_verified(const LauncherDescriptor* desc, const char* path);
