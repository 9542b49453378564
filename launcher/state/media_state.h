// The game-media block of the launcher state: the selected game and its
// verdicts, the ROM patch and the prepared copy, the disc set and the last
// disc identification, the BIOS verdict, the memory-card and Transfer Pak
// information the host reports, and the game password.
//
// Plain data built by oui_media_state_init from the descriptor, the pointer
// files and the host's current content path; after that changed only by the
// game-media operations (launcher/media/), on the UI thread.
#pragma once
#include <cstdint>

#include "launcher/media/bios_select.h"
#include "launcher/media/disc_set.h"
#include "launcher/media/transfer_pak.h"
#include "launcher/rom_patch.h"
#include "launcher/rom_verify.h"

enum { LAUNCHER_PAK_RECORD = TPAK_RECORD_SIZE, LAUNCHER_CARD_RECORD = 24, LAUNCHER_CARD_SLOTS = 2 };

struct LauncherMediaState {
    RomExpectedDigests expect;   // the descriptor's identity digests
    RomGameBlock game;           // game_selected, game_path, SHA-1 text, size text, verdicts
    RomPatchState patch;         // the ROM PATCH block, prepared_path, the MSU-1 offer
    DiscSetBlock discs;          // disc_table, disc_count, selected_disc, disc_paths, labels
    DiscInfo disc_info;          // the last disc identification
    BiosHooks bios_hooks;        // the descriptor's BIOS values
    BiosBlock bios;              // the BIOS verdict and the switch state
    // Memory cards, per slot: what the card's directory says.
    uint16_t card_block_mask[LAUNCHER_CARD_SLOTS];  // bit i: block i + 1 in use
    bool card_info_loaded[LAUNCHER_CARD_SLOTS];
    bool card_formatted[LAUNCHER_CARD_SLOTS];
    bool card_created[LAUNCHER_CARD_SLOTS];         // created blank in this run
    // Transfer Pak records of ports 0..3, as the host filled them.
    PakInfo pak_info[TPAK_PORTS];
    bool pak_valid[TPAK_PORTS];
    // Game password.
    char game_password[128];     // as shown, "" when none
    bool password_editing;
    char password_edit[128];
    // A SNES ROM that is not this title's: why, and what to do (under the
    // verdict line); the region its header names (the card's region row),
    // "" when no SNES ROM is selected.
    char rom_reason[320];
    char rom_advice[256];
    char rom_region[24];
    // The battery save of the selected ROM when it is not the descriptor's
    // (the launcher state's save_path then points here), else "".
    char rom_save_path[512];
    // What the save row's last Import or Clear did, shown under the row.
    char save_status[1024];
    bool save_status_ok;
    // An earlier run's pick that is gone: a pointer file naming a file that
    // no longer opens, or a stored BIOS path that does not. The first-run
    // setup says the pick was cleared only then.
    bool previous_pick_lost;
};

struct LauncherState;
// The state's media construction: digests, patch and BIOS values, the disc
// set, then the selection (the host's current content path first, then the
// pointer files), the game password, both memory cards and the BIOS check.
void oui_media_state_init(LauncherState* state, const char* content_path);
