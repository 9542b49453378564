// The game-selection block of the launcher state: the selected game and its
// verdicts, the prepared (patched) copy, disc paths, the BIOS, memory-card
// and accessory information. The game-media pages add their own fields here.
//
// Plain data; built by oui_media_state_init from the descriptor, the
// pointer files and the host's current content path.
#pragma once
#include <cstdint>

#include "launcher/rom_patch.h"
#include "launcher/rom_verify.h"

enum { LAUNCHER_PAK_RECORD = 152, LAUNCHER_CARD_RECORD = 24 };

struct LauncherMediaState {
    RomExpectedDigests expect;        // the descriptor's identity digests
    RomGameBlock game;                // game_selected, game_path, SHA-1 text, game_size_text, verdicts
    RomPatchState patch;              // prepared_path and the ROM patch block
    char disc_path[8][512];           // chosen path of each disc
    int32_t disc_status;              // DiscInfo status of the selected disc (0 none)
    // BIOS
    bool bios_verified;
    bool bios_not_compiled_in;        // the BIOS still needs preparing
    bool bios_replacing;              // a new BIOS is being chosen
    bool bios_row_hidden;             // the last BIOS check hid the BIOS row
    bool bios_not_ready_open;         // PLAY asked for the BIOS-not-ready popup
    // Memory cards (two slots)
    bool card_info_loaded[2];
    int32_t card_formatted[2];
    uint16_t card_block_mask[2];
    // Accessory (Transfer Pak) records of ports 0..3
    uint8_t pak_record[4][LAUNCHER_PAK_RECORD];
    bool pak_valid[4];
};

struct LauncherState;
// Step 15 and 17 of the state's construction: the selection (the host's
// current content path first, then the pointer files), the game password,
// both memory-card infos, the BIOS check.
void oui_media_state_init(LauncherState* state, const char* content_path);
