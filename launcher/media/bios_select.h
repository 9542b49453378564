// BIOS choice and verdict for consoles whose titles need a system BIOS. The
// launcher never judges a BIOS itself: the host's verification hook says
// whether the image is usable now, whether it is a retail BIOS that must be
// compiled into the build first, and what to tell the player. This module
// keeps the verdict and the switch rules over plain records; the launcher
// state wraps it (and commits the selection files when a choice lands).
//
// BiosCheckResult (176 bytes, zeroed by the launcher, filled by the host):
//   0  i32 usable     4 i32 warn    8 char[160] message
//   168 i32 needs_prepare           172 i32 built_in
#pragma once
#include <cstddef>
#include <cstdint>

struct BiosCheckResult {
    int32_t usable;
    int32_t warn;
    char message[160];
    int32_t needs_prepare;
    int32_t built_in;
};
static_assert(sizeof(BiosCheckResult) == 176, "BiosCheckResult is the host's 176-byte record");

typedef int32_t (*BiosVerifyFn)(void* context, const char* bios_path, const char* game_path, BiosCheckResult* result);
typedef int32_t (*BiosCheckFn)(const char* bios_path, BiosCheckResult* result);

// What the title and host offer (descriptor copies).
struct BiosHooks {
    bool bios_used;          // the title uses a BIOS
    const char* bios_name;   // the BIOS as the player knows it, or null
    void* context;           // passed first to verify
    BiosVerifyFn verify;     // may be null
    BiosCheckFn check;       // may be null
};

// The launcher state's BIOS fields (all clear when the state is built).
struct BiosBlock {
    bool bios_ready;
    bool bios_warn;
    bool bios_needs_prepare;
    bool bios_built_in;
    char bios_message[256];
    bool bios_rejected;
    bool bios_switch_request;
    char bios_pending_path[512];
    bool bios_previous_saved;
    char bios_previous_path[512];
    bool bios_return_to_setup;
    bool bios_not_ready_request;
};

// The full form of a chosen path into out (512): "" stays ""; false when the
// full path does not fit (the choice is then refused, never cut).
bool bios_full_path(const char* path, char* out, size_t out_size);
// Refreshes the verdict of bios_path (the settings record's, 512).
void bios_verify(BiosBlock* b, const BiosHooks* h, const char* bios_path, const char* game_path);
// Stores path (made full) as the BIOS, clears the saved previous path and the
// pending one, verifies. False when the path does not fit (nothing changed).
bool bios_commit(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path, const char* path);

enum BiosSelectOutcome {
    BIOS_SELECT_NOTHING,     // the same choice again
    BIOS_SELECT_COMMITTED,   // stored (the caller commits the selection files)
    BIOS_SELECT_REJECTED,    // refused: bios_message says why, the path is unchanged
    BIOS_SELECT_SWITCH,      // a retail BIOS to prepare: "Switch BIOS?" takes over
    BIOS_SELECT_SETUP,       // the same inside the first-run setup: stored, to be prepared
};
// The player chose path ("" = OpenBIOS) outside or inside the first-run setup.
BiosSelectOutcome bios_select(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path,
                              const char* path, bool in_setup);
// Puts the saved previous path back (when one is saved) and verifies. True
// when it did (the caller commits the selection files).
bool bios_restore_previous(BiosBlock* b, const BiosHooks* h, char* bios_path, const char* game_path);
// The title uses a BIOS, it is not built in and not ready.
bool bios_missing(const BiosBlock* b, const BiosHooks* h);
