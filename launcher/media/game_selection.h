// Selecting and verifying the game file from the launcher state, and what
// PLAY asks of it: the one entry every selection goes through (pickers, disc
// rows, SBI files, the MSU-1 copy, job completions), the verdicts, the disc
// set and its identification, the ROM patch block's operations and the BIOS
// choice. The state-free rules are rom_verify's, rom_patch's, disc_set's and
// bios_select's; these wrappers bind them to the state and its descriptor.
#pragma once
#include <cstdint>

#include "launcher/media/picker_request.h"

struct LauncherState;

// ---- the game file ----
// Selects path (null or "" clears the selection) and computes every verdict
// afresh; a new selection drops a prepared patched copy. An SBI file is
// handed to the host's SBI hook, whose image is then selected (once: an SBI
// hook answering with another SBI file is refused). A path too long for the
// selection is refused with the error text and the selection kept.
void oui_select_game_file(LauncherState* state, const char* path);
bool oui_rom_verified(const LauncherState* state);
// PLAY's enabling rule: a verified (or, without digests, measured) game,
// no job running, no BIOS or patch blocking.
bool oui_game_ready_to_play(const LauncherState* state);
void oui_match_disc_entry(LauncherState* state);
void oui_identify_disc(LauncherState* state);
bool oui_is_disc_media(const LauncherState* state);
const char* oui_media_noun(const LauncherState* state);

// ---- disc sets ----
int32_t oui_disc_count(const LauncherState* state);
int32_t oui_current_disc(const LauncherState* state);
int32_t oui_disc_number(const LauncherState* state, int32_t i);
const char* oui_disc_label(LauncherState* state, int32_t i);
const char* oui_disc_path(const LauncherState* state, int32_t i);
bool oui_disc_present(const LauncherState* state, int32_t i);
const char* oui_disc_expected_name(const LauncherState* state, int32_t i);
int32_t oui_discs_located(const LauncherState* state);
void oui_select_disc(LauncherState* state, int32_t i);
void oui_set_disc_path(LauncherState* state, int32_t i, const char* path);
int32_t oui_disc_set_consistent(LauncherState* state);

// ---- ROM patching (the "ROM PATCH" block and PLAY) ----
// Prepares what PLAY runs (the patched copy when a ROM patch applies).
// False: the patch status says why.
bool oui_apply_rom_patch(LauncherState* state);
void oui_set_patch_path(LauncherState* state, const char* path);
void oui_clear_patch(LauncherState* state);
void oui_toggle_rom_patch(LauncherState* state);
void oui_write_msu1_rom(LauncherState* state);
void oui_decline_msu1(LauncherState* state);

// ---- BIOS ----
void oui_verify_bios(LauncherState* state);
void oui_select_bios(LauncherState* state, const char* path);
void oui_commit_bios(LauncherState* state, const char* path);
void oui_restore_previous_bios(LauncherState* state);
bool oui_bios_missing(const LauncherState* state);
bool oui_bios_needs_prepare(const LauncherState* state);
bool oui_bios_prepare_available(const LauncherState* state);
const char* oui_bios_prepare_label(const LauncherState* state);
const char* oui_bios_prepare_text(const LauncherState* state);
const char* oui_bios_prepare_title(const LauncherState* state);
void oui_bios_switch_accept(LauncherState* state);
void oui_bios_switch_dismiss(LauncherState* state);
void oui_bios_not_ready_generate(LauncherState* state);
void oui_bios_not_ready_open(LauncherState* state);
void oui_bios_not_ready_cancel(LauncherState* state);
void oui_bios_not_ready_use_openbios(LauncherState* state);

// ---- saves: password, battery save, memory cards, Transfer Pak ----
void oui_game_password_read(LauncherState* state);
void oui_game_password_write(LauncherState* state, const char* text);
// The game's battery RAM in bytes for the ROM that PLAY starts (0: it keeps
// none, below 0: not known).
long long oui_sram_ram_size(LauncherState* state);
// The save row's Import: the open-file picker titled "Import SRAM save", in
// the save's folder with nothing typed, taking battery saves (.srm, .sav)
// and the save's own backup ("save.srm.bak", which Clear and Import keep);
// the built-in browser lists only the files this game's battery RAM can
// take, so a save state (a .sav too) is not offered. The chosen file goes
// to oui_sram_import.
PickerRequest oui_sram_import_request(LauncherState* state);
void oui_sram_import(LauncherState* state, const char* chosen);
void oui_sram_clear(LauncherState* state);
int oui_create_memory_card(LauncherState* state, int slot, const char* path);
void oui_set_memory_card(LauncherState* state, int slot, const char* path);
uint16_t oui_memory_card_usage(const LauncherState* state, int slot);
bool oui_tpak_port_valid(const LauncherState* state, int port);
void oui_set_tpak_rom(LauncherState* state, int port, const char* path);
void oui_set_tpak_save(LauncherState* state, int port, const char* path);
void oui_clear_tpak(LauncherState* state, int port);

// Folder setters of the settings pages' pickers.
void oui_set_hd_pack_folder(LauncherState* state, const char* path);
void oui_set_msu1_music_folder(LauncherState* state, const char* path);
