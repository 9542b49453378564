// The game-media operations on the launcher state (see the header): the game
// file and its verdicts, disc sets, the ROM patch block, the BIOS choice and
// the save media. Every rule that needs no state lives in the state-free
// modules beside this file; what is here binds them to the descriptor, the
// settings record and the error text. UI thread only.
//
// [SECTION] Game file
// [SECTION] Disc sets
// [SECTION] ROM patching
// [SECTION] BIOS
// [SECTION] Saves
#include "launcher/media/game_selection.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/rom_identity.h"
#include "launcher/jobs/setup_job_starters.h"
#include "launcher/media/battery_import.h"
#include "launcher/media/media_file.h"
#include "launcher/media/memory_card.h"
#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

static const char* k_sbi_first = "Select a supported disc first, then select its matching SBI file.";

// ---------------------------------------------------------------------------
// [SECTION] Game file
// ---------------------------------------------------------------------------
bool oui_is_disc_media(const LauncherState* s) { return s && s->profile && s->profile->media_kind == PROFILE_MEDIA_DISC; }

const char* oui_media_noun(const LauncherState* s)
{
    return s && s->media_noun && s->media_noun[0] ? s->media_noun : "ROM";
}

static void path_too_long(LauncherState* s, const char* path)
{
    std::snprintf(s->status_text, sizeof s->status_text, "That path is too long (%zu characters; at most %d).",
                  std::strlen(path), (int)MEDIA_PATH_MAX);
}

// An SBI file is never the selection: the host turns it and the selected
// disc into the image to run. The hook's answer is selected as a plain path
// (depth 1), so a hook that answers with an SBI file again cannot recurse.
static void select_sbi(LauncherState* s, const char* sbi)
{
    s->status_text[0] = 0;
    if (!s->media.game.game_selected || !s->desc.sbi_hook) {
        oui_copy(s->status_text, k_sbi_first);
        return;
    }
    char out[512] = "";
    if (!s->desc.sbi_hook(s->media.game.game_path, sbi, out, s->status_text)) return;
    out[sizeof out - 1] = 0;
    s->status_text[sizeof s->status_text - 1] = 0;
    if (oui_is_sbi_path(out)) {
        oui_copy(s->status_text, "The SBI hook answered with another SBI file; the selection is unchanged.");
        return;
    }
    oui_select_game_file(s, out);
}

static void explain_rom(LauncherState* s);
static void choose_battery_save(LauncherState* s);

void oui_select_game_file(LauncherState* s, const char* path)
{
    if (!s) return;
    if (oui_is_sbi_path(path)) {
        select_sbi(s, path);
        return;
    }
    if (path && std::strlen(path) > MEDIA_PATH_MAX) {
        path_too_long(s, path);
        return;
    }
    s->status_text[0] = 0;
    // A job's refusal was about the file it was given: another file starts
    // afresh.
    if (std::strcmp(path ? path : "", s->media.game.game_path) != 0 && !s->jobs.job_busy) {
        s->jobs.job_error_text[0] = 0;
        s->jobs.checksum_refused = false;
    }
    rom_verify_select(&s->media.game, &s->media.expect, path, oui_is_disc_media(s));
    rom_patch_invalidate(&s->media.patch);
    oui_match_disc_entry(s);
    oui_identify_disc(s);
    rom_patch_update_msu1_offer(&s->media.patch, s->media.game.game_selected, s->media.game.crc_ok);
    explain_rom(s);
    choose_battery_save(s);
    if (s->media.bios_hooks.bios_used && s->desc.bios_verify) oui_verify_bios(s);
}

// The save row names, imports into and clears the battery save that a start
// with the selected ROM reads: another ROM's own, in its own folder, when
// the host says so. What the row said about another file goes with it.
static void choose_battery_save(LauncherState* s)
{
    if (!s->has_save_path) return;
    LauncherMediaState& m = s->media;
    char own[sizeof m.rom_save_path] = "";
    const char* rom = oui_selected_content_path(s);
    if (!m.game.game_selected || !s->desc.battery_save_for ||
        !s->desc.battery_save_for(s->desc.host_context, rom, own))
        own[0] = 0;
    own[sizeof own - 1] = 0;
    const char* now = own[0] ? own : s->desc.save_path;
    if (s->save_path && std::strcmp(now, s->save_path) == 0) return;
    oui_copy(m.rom_save_path, own);
    s->save_path = m.rom_save_path[0] ? m.rom_save_path : s->desc.save_path;
    m.save_status[0] = 0;
}

// For a SNES title: why a picked file is not its ROM and what to do, and
// the region the file's own header names. The words are the host's, so
// the card says what a start with the file would say.
static void explain_rom(LauncherState* s)
{
    LauncherMediaState& m = s->media;
    m.rom_reason[0] = m.rom_advice[0] = m.rom_region[0] = 0;
    const RomGameBlock& g = m.game;
    if (!g.game_selected || oui_is_disc_media(s) || !oui_is_snes_title(&s->desc) || !std::strcmp(g.game_size_text, "--"))
        return;
    RomIdentity id;
    char why[256];
    if (!rom_identity_examine_file(g.game_path, nullptr, &id, why, sizeof why)) return;
    if (id.kind == ROM_IDENTITY_VERIFIED) oui_copy(m.rom_region, rom_header_region_name(id.header.region_code));
    if (oui_rom_verified(s)) return;
    const bool digests = rom_verify_has_digests(&m.expect);
    // Without digests any SNES ROM is taken (the setup build); another dump
    // is one only against digests.
    if (id.kind == ROM_IDENTITY_VERIFIED && !digests) {
        oui_copy(m.rom_reason, "This build has no ROM of its own yet.");
        oui_copy(m.rom_advice, "\"Generate & rebuild\" makes a build for the ROM picked here.");
        return;
    }
    if (id.kind == ROM_IDENTITY_VERIFIED) id.kind = ROM_IDENTITY_OTHER_ROM;
    rom_identity_reason_text(&id, m.rom_reason, sizeof m.rom_reason);
    if (digests) rom_identity_advice_text(s->title, m.rom_advice, sizeof m.rom_advice);
    else oui_copy(m.rom_advice, "Pick a SNES ROM (.sfc or .smc).");
}

bool oui_rom_verified(const LauncherState* s)
{
    return s && rom_verify_verified(&s->media.game, &s->media.expect);
}

bool oui_game_ready_to_play(const LauncherState* s)
{
    if (!s) return false;
    RomReadyInputs in = {};
    in.patch_blocks = s->media.patch.patching_supported && s->settings.rom_patch_enabled && !s->settings.patch_path[0];
    in.disc_media = oui_is_disc_media(s);
    in.disc_status = s->media.disc_info.status;
    in.bios_blocks = oui_bios_missing(s);
    in.job_running = s->jobs.job_busy;
    return rom_verify_ready_to_play(&s->media.game, &s->media.expect, &in);
}

void oui_match_disc_entry(LauncherState* s)
{
    if (!s) return;
    int32_t number = disc_set_match(&s->media.discs, s->media.game.game_path, s->media.game.game_selected);
    s->settings.current_disc = number;
}

void oui_identify_disc(LauncherState* s)
{
    if (!s || !oui_is_disc_media(s)) return;
    DiscInfo& info = s->media.disc_info;
    std::memset(&info, 0, sizeof info);
    const RomGameBlock& g = s->media.game;
    if (s->desc.disc_identify && g.game_selected) {
        DiscInfo got;
        std::memset(&got, 0, sizeof got);
        if (s->desc.disc_identify(g.game_path, &got)) {
            // The host's texts are kept within their fields whatever it wrote.
            oui_copy_text_n(info.serial, sizeof info.serial, got.serial, 15);
            oui_copy_text_n(info.region, sizeof info.region, got.region, 7);
            info.iso_header_ok = got.iso_header_ok ? 1 : 0;
            info.status = got.status;
            info.sbi_state = got.sbi_state;
            info.track_count = got.track_count;
            info.track_layout_ok = got.track_layout_ok;
            oui_copy_text_n(info.identity, sizeof info.identity, got.identity, 64);
            oui_copy_text_n(info.layout_message, sizeof info.layout_message, got.layout_message, 159);
            return;
        }
    }
    if (s->profile->disc_identify_hook && s->profile->disc_identify_hook(g.game_path, &info)) return;
    if (!g.game_selected) return;
    // No host check: the launcher looks for the image's ISO header itself and
    // never calls a disc it did not check "verified".
    disc_identify_fallback(g.game_path, s->desc.fallback_disc_serial, s->subtitle, &info);
}

// ---------------------------------------------------------------------------
// [SECTION] Disc sets
// ---------------------------------------------------------------------------
int32_t oui_disc_count(const LauncherState* s) { return s ? s->media.discs.disc_count : 0; }
int32_t oui_current_disc(const LauncherState* s) { return s ? disc_set_current(&s->media.discs) : -1; }
int32_t oui_disc_number(const LauncherState* s, int32_t i) { return s ? disc_set_number(&s->media.discs, i) : 0; }
const char* oui_disc_label(LauncherState* s, int32_t i) { return s ? disc_set_label(&s->media.discs, i) : ""; }
const char* oui_disc_path(const LauncherState* s, int32_t i) { return s ? disc_set_path(&s->media.discs, i) : ""; }
bool oui_disc_present(const LauncherState* s, int32_t i) { return s && disc_set_present(&s->media.discs, i); }
const char* oui_disc_expected_name(const LauncherState* s, int32_t i)
{
    return s ? disc_set_expected_name(&s->media.discs, i) : "";
}
int32_t oui_discs_located(const LauncherState* s) { return s ? disc_set_located(&s->media.discs) : 0; }

void oui_select_disc(LauncherState* s, int32_t i)
{
    if (!s || i < 0 || i >= s->media.discs.disc_count || i == oui_current_disc(s)) return;
    s->media.discs.selected_disc = i;
    char path[512];
    oui_copy(path, disc_set_path(&s->media.discs, i));
    oui_select_game_file(s, path);
}

void oui_set_disc_path(LauncherState* s, int32_t i, const char* path)
{
    if (!s || i < 0 || i >= s->media.discs.disc_count) return;
    char chosen[512] = "";
    if (oui_is_sbi_path(path)) {
        const char* disc = disc_set_path(&s->media.discs, i);
        if (!disc[0] || !s->desc.sbi_hook) {
            oui_copy(s->status_text, k_sbi_first);
            return;
        }
        s->status_text[0] = 0;
        if (!s->desc.sbi_hook(disc, path, chosen, s->status_text)) return;
        chosen[sizeof chosen - 1] = 0;
        if (oui_is_sbi_path(chosen)) {
            oui_copy(s->status_text, "The SBI hook answered with another SBI file; the disc is unchanged.");
            return;
        }
    } else {
        if (path && std::strlen(path) > MEDIA_PATH_MAX) {
            path_too_long(s, path);
            return;
        }
        oui_copy(chosen, path);
    }
    oui_copy(s->media.discs.disc_paths[i], chosen);
    if (i == oui_current_disc(s)) {
        char effective[512];
        oui_copy(effective, disc_set_path(&s->media.discs, i));
        oui_select_game_file(s, effective);
    }
}

static void set_found_disc(void* ctx, int32_t i, const char* path)
{
    oui_set_disc_path(static_cast<LauncherState*>(ctx), i, path);
}

int32_t oui_disc_set_consistent(LauncherState* s)
{
    if (!s) return 0;
    return disc_set_find_siblings(&s->media.discs, set_found_disc, s);
}

// ---------------------------------------------------------------------------
// [SECTION] ROM patching
// ---------------------------------------------------------------------------
bool oui_apply_rom_patch(LauncherState* s)
{
    if (!s) return false;
    RomPatchSource src = {};
    src.game_path = s->media.game.game_path;
    src.game_sha1_hex = s->media.game.game_sha1_hex;
    src.verified = oui_rom_verified(s);
    return rom_patch_prepare(&s->media.patch, &s->settings, &src);
}

void oui_set_patch_path(LauncherState* s, const char* path)
{
    if (s) rom_patch_set_path(&s->media.patch, &s->settings, path);
}

void oui_clear_patch(LauncherState* s)
{
    if (s) rom_patch_clear(&s->media.patch, &s->settings);
}

void oui_toggle_rom_patch(LauncherState* s)
{
    if (s) rom_patch_toggle(&s->media.patch, &s->settings);
}

void oui_write_msu1_rom(LauncherState* s)
{
    if (!s || !s->media.game.game_selected) return;
    char out[600];
    if (rom_patch_write_msu1(&s->media.patch, s->media.game.game_path, out, sizeof out)) oui_select_game_file(s, out);
}

void oui_decline_msu1(LauncherState* s)
{
    if (s) rom_patch_decline_msu1(&s->media.patch);
}

// ---------------------------------------------------------------------------
// [SECTION] BIOS
// ---------------------------------------------------------------------------
static const char* game_for_bios(const LauncherState* s)
{
    return s->media.game.game_selected ? s->media.game.game_path : "";
}

void oui_verify_bios(LauncherState* s)
{
    if (s) bios_verify(&s->media.bios, &s->media.bios_hooks, s->settings.bios_path, game_for_bios(s));
}

void oui_commit_bios(LauncherState* s, const char* path)
{
    if (!s) return;
    if (!bios_commit(&s->media.bios, &s->media.bios_hooks, s->settings.bios_path, game_for_bios(s), path)) {
        oui_copy(s->media.bios.bios_message, "That path is too long for a BIOS file.");
        s->media.bios.bios_rejected = true;
        return;
    }
    oui_save_selection(s);
}

void oui_select_bios(LauncherState* s, const char* path)
{
    if (!s) return;
    bool in_setup = s->jobs.setup_wizard_open;
    BiosSelectOutcome r =
        bios_select(&s->media.bios, &s->media.bios_hooks, s->settings.bios_path, game_for_bios(s), path, in_setup);
    if (r == BIOS_SELECT_COMMITTED) oui_save_selection(s);
}

void oui_restore_previous_bios(LauncherState* s)
{
    if (s && bios_restore_previous(&s->media.bios, &s->media.bios_hooks, s->settings.bios_path, game_for_bios(s)))
        oui_save_selection(s);
}

bool oui_bios_missing(const LauncherState* s) { return s && bios_missing(&s->media.bios, &s->media.bios_hooks); }

bool oui_bios_needs_prepare(const LauncherState* s)
{
    return s && s->setup_tools && s->media.bios_hooks.bios_used && s->settings.bios_path[0] &&
           s->media.bios.bios_needs_prepare;
}

bool oui_bios_prepare_available(const LauncherState* s) { return s && s->setup_tools && s->desc.bios_prepare; }

const char* oui_bios_prepare_label(const LauncherState* s)
{
    return s && s->desc.bios_prepare_label && s->desc.bios_prepare_label[0] ? s->desc.bios_prepare_label
                                                                            : "Prepare BIOS";
}

const char* oui_bios_prepare_text(const LauncherState* s)
{
    return s && s->desc.bios_prepare_text && s->desc.bios_prepare_text[0]
               ? s->desc.bios_prepare_text
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                 "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* oui_bios_prepare_title(const LauncherState* s)
{
    return s && s->desc.bios_prepare_title && s->desc.bios_prepare_title[0] ? s->desc.bios_prepare_title
                                                                            : "Prepare this BIOS";
}

void oui_bios_switch_dismiss(LauncherState* s)
{
    if (!s) return;
    s->media.bios.bios_switch_request = false;
    s->media.bios.bios_pending_path[0] = 0;
    if (s->media.bios.bios_return_to_setup) {
        s->media.bios.bios_return_to_setup = false;
        s->jobs.setup_wizard_open = true;
    }
    oui_verify_bios(s);
}

void oui_bios_not_ready_open(LauncherState* s)
{
    if (s) s->media.bios.bios_not_ready_request = true;
}

void oui_bios_not_ready_cancel(LauncherState* s)
{
    if (s) s->media.bios.bios_not_ready_request = false;
}

void oui_bios_not_ready_use_openbios(LauncherState* s)
{
    if (!s) return;
    s->media.bios.bios_not_ready_request = false;
    oui_select_bios(s, "");
}

// ---------------------------------------------------------------------------
// [SECTION] Saves
// ---------------------------------------------------------------------------
static GamePasswordPlace password_place(const LauncherState* s)
{
    GamePasswordPlace place = {};
    place.save_path = s->desc.password_save_path;
    place.text_path = s->desc.password_text_path;
    place.min_file_size = s->desc.password_min_save_size;
    place.offset = s->desc.password_record_offset;
    return place;
}

void oui_game_password_read(LauncherState* s)
{
    if (!s) return;
    GamePasswordPlace place = password_place(s);
    game_password_read(&place, s->media.game_password, sizeof s->media.game_password);
}

void oui_game_password_write(LauncherState* s, const char* text)
{
    if (!s) return;
    GamePasswordPlace place = password_place(s);
    game_password_write(&place, text);
    oui_game_password_read(s);  // the shown password is what the file holds
}

// Tells the host that the battery save on disk is no longer what a running
// game holds, so the game's shutdown does not write it back over the file.
static void battery_save_replaced(LauncherState* s)
{
    if (s->desc.battery_save_replaced) s->desc.battery_save_replaced(s->desc.host_context, s->save_path);
}

static void save_status(LauncherState* s, bool ok, const char* text)
{
    oui_copy(s->media.save_status, text);
    s->media.save_status_ok = ok;
    // Also for a player who started the program from a terminal.
    std::fprintf(stderr, "[launcher] save: %s\n", text);
}

long long oui_sram_ram_size(LauncherState* s)
{
    if (!s || !s->desc.battery_ram_size) return -1;
    return s->desc.battery_ram_size(s->desc.host_context, oui_selected_content_path(s));
}

// The folder an Import starts in, ending in "/" (a folder, never a file
// name, for the desktop dialog): the save's own folder, else the folder of
// the save the game reads (beside a read-only program), else the nearest
// folder above the save's that is there.
static std::string import_start_folder(const char* save_path, const char* shown)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::absolute(save_path && save_path[0] ? save_path : "saves/save.srm", ec).parent_path();
    if (!fs::is_directory(folder, ec) && shown && shown[0]) {
        fs::path there = fs::absolute(shown, ec).parent_path();
        if (fs::is_directory(there, ec)) folder = there;
    }
    while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.root_path()) folder = folder.parent_path();
    std::string out = folder.lexically_normal().string();
    if (out.empty()) return out;
    if (out.back() != '/') out += '/';
    return out;
}

PickerRequest oui_sram_import_request(LauncherState* s)
{
    const char* path = s && s->save_path ? s->save_path : "";
    char shown[1100];
    sram_shown_file(path, shown, sizeof shown);
    // In the save folder with nothing typed: the ROM's folder and name
    // would only be refused.
    PickerRequest r;
    r.kind = PICKER_OPEN;
    r.title = "Import SRAM save";
    // Also the backup that Clear and Import keep: Import is what brings it
    // back.
    std::string backup = std::string(media_last_component(path)) + ".bak";
    r.patterns = {"*.srm", "*.sav", backup};
    r.filter_description = "Battery save (.srm .sav) or its backup (" + backup + ")";
    // Only files this game's battery RAM can take: a save state is a .sav
    // too.
    r.keep_file = [ram = oui_sram_ram_size(s)](const char* file) { return sram_import_candidate(file, ram); };
    r.start_path = import_start_folder(path, shown);
    r.completion = [s](const char* chosen) {
        if (chosen) oui_sram_import(s, chosen);
    };
    return r;
}

void oui_sram_import(LauncherState* s, const char* chosen)
{
    if (!s || !s->has_save_path || !s->save_path || !s->save_path[0] || !chosen || !chosen[0]) return;
    char error[1024], current[1100], text[320];
    bool had_save = sram_shown_file(s->save_path, current, sizeof current) >= 0;
    long long ram_size = oui_sram_ram_size(s);
    if (ram_size == 0) {
        save_status(s, false, "This game keeps no battery save; nothing was imported.");
        return;
    }
    // Asked before the import, which replaces the backup.
    char backup[1100];
    std::snprintf(backup, sizeof backup, "%.1000s.bak", s->save_path);
    const bool restore = media_same_file(chosen, backup);
    if (!sram_import_file(s->save_path, chosen, ram_size, error, sizeof error)) {
        save_status(s, false, error);
        return;
    }
    const char* name = media_last_component(s->save_path);
    if (restore && had_save)
        std::snprintf(text, sizeof text, "Brought the backup back; the save it replaced is now %s.bak.", name);
    else if (restore)
        std::snprintf(text, sizeof text, "Brought the backup back: %s is the battery save again.", name);
    else if (had_save)
        std::snprintf(text, sizeof text, "Imported %s; the old save is kept as %s.bak.",
                      media_last_component(chosen), name);
    else
        std::snprintf(text, sizeof text, "Imported %s as the battery save.", media_last_component(chosen));
    save_status(s, true, text);
    battery_save_replaced(s);
}

void oui_sram_clear(LauncherState* s)
{
    if (!s || !s->has_save_path || !s->save_path || !s->save_path[0]) return;
    char error[1024], current[1100], text[320];
    if (sram_shown_file(s->save_path, current, sizeof current) < 0) return;
    if (!sram_clear_file(s->save_path, error, sizeof error)) {
        save_status(s, false, error);
        return;
    }
    std::snprintf(text, sizeof text, "Cleared; the old save is kept as %s.bak.",
                  media_last_component(s->save_path));
    save_status(s, true, text);
    battery_save_replaced(s);
}

void oui_refresh_card_info(LauncherState* s, int slot)
{
    if (!s || slot < 0 || slot >= LAUNCHER_CARD_SLOTS) return;
    LauncherMediaState& m = s->media;
    m.card_info_loaded[slot] = false;
    m.card_formatted[slot] = false;
    m.card_block_mask[slot] = 0;
    const char* path = s->settings.memory_card_path[slot];
    if (!path[0]) return;
    if (s->desc.card_info_hook) {
        // The host's 24-byte record: i32 formatted, then at offset 8 one byte
        // per data block (non-zero: in use).
        uint8_t record[LAUNCHER_CARD_RECORD] = {};
        if (!s->desc.card_info_hook(path, record)) return;
        int32_t formatted;
        std::memcpy(&formatted, record, sizeof formatted);
        uint16_t mask = 0;
        for (int i = 0; i < MEMCARD_BLOCKS; i++)
            if (record[8 + i]) mask = (uint16_t)(mask | (1u << i));
        m.card_block_mask[slot] = mask;
        m.card_formatted[slot] = formatted != 0;
        m.card_info_loaded[slot] = true;
        return;
    }
    // Without a host reader the launcher reads the card's directory itself.
    MemcardUsage usage;
    if (!memcard_read_usage(path, &usage)) return;
    m.card_block_mask[slot] = usage.mask;
    m.card_formatted[slot] = usage.formatted;
    m.card_info_loaded[slot] = true;
}

int oui_create_memory_card(LauncherState* s, int slot, const char* path)
{
    if (!s || slot < 0 || slot >= LAUNCHER_CARD_SLOTS || !path || !path[0]) return -1;
    if (std::strlen(path) > MEDIA_PATH_MAX) {
        path_too_long(s, path);
        return -1;
    }
    if (write_blank_memcard(path) != 0) {
        std::snprintf(s->status_text, sizeof s->status_text, "Could not create the memory card %s.",
                      media_last_component(path));
        return -1;
    }
    s->status_text[0] = 0;
    oui_copy(s->settings.memory_card_path[slot], path);
    s->media.card_created[slot] = false;
    oui_refresh_card_info(s, slot);
    s->media.card_created[slot] = true;
    return 0;
}

void oui_set_memory_card(LauncherState* s, int slot, const char* path)
{
    if (!s || slot < 0 || slot >= LAUNCHER_CARD_SLOTS) return;
    if (path && std::strlen(path) > MEDIA_PATH_MAX) {
        path_too_long(s, path);
        return;
    }
    if (path && path[0] && !media_is_regular_file(path)) {
        oui_copy(s->status_text, "That is not a memory-card file.");
        return;
    }
    oui_copy(s->settings.memory_card_path[slot], path);
    s->media.card_created[slot] = false;
    oui_refresh_card_info(s, slot);
}

uint16_t oui_memory_card_usage(const LauncherState* s, int slot)
{
    if (!s || slot < 0 || slot >= LAUNCHER_CARD_SLOTS) return 0;
    // Only what the card's directory says: a card not read shows as empty.
    return s->media.card_info_loaded[slot] ? s->media.card_block_mask[slot] : 0;
}

bool oui_tpak_port_valid(const LauncherState* s, int port)
{
    if (!s) return false;
    return tpak_port_valid(port, oui_player_count(s), s->pad_port_count, s->profile && s->profile->ports_follow_players);
}

void oui_refresh_pak_info(LauncherState* s, int port)
{
    if (!s || port < 0 || port >= TPAK_PORTS) return;
    s->media.pak_valid[port] = tpak_read_info(s->desc.pak_info_hook, &s->settings, port, &s->media.pak_info[port]);
}

void oui_set_tpak_rom(LauncherState* s, int port, const char* path)
{
    if (!oui_tpak_port_valid(s, port)) return;
    if (!tpak_set_rom(&s->settings, port, path)) {
        path_too_long(s, path);
        return;
    }
    oui_refresh_pak_info(s, port);
}

void oui_set_tpak_save(LauncherState* s, int port, const char* path)
{
    if (!oui_tpak_port_valid(s, port)) return;
    if (!tpak_set_save(&s->settings, port, path)) {
        path_too_long(s, path);
        return;
    }
    oui_refresh_pak_info(s, port);
}

void oui_clear_tpak(LauncherState* s, int port)
{
    if (!oui_tpak_port_valid(s, port)) return;
    tpak_clear(&s->settings, port);
    oui_refresh_pak_info(s, port);
}

void oui_set_hd_pack_folder(LauncherState* s, const char* path)
{
    if (!s) return;
    if (path && std::strlen(path) > MEDIA_PATH_MAX) {
        path_too_long(s, path);
        return;
    }
    oui_copy(s->settings.hd_texture_dir, path);
}

void oui_set_msu1_music_folder(LauncherState* s, const char* path)
{
    if (!s) return;
    if (path && std::strlen(path) > MEDIA_PATH_MAX) {
        path_too_long(s, path);
        return;
    }
    oui_copy(s->settings.msu1_dir, path);
}

// ---------------------------------------------------------------------------
// [SECTION] BIOS switches that start the BIOS job
// ---------------------------------------------------------------------------
// The BIOS job itself is started by the setup job starters; a switch whose
// job cannot start is rolled back as a failed start would be.
void oui_bios_switch_accept(LauncherState* s)
{
    if (!s || s->jobs.job_busy) return;
    BiosBlock& b = s->media.bios;
    b.bios_switch_request = false;
    oui_copy(b.bios_previous_path, s->settings.bios_path);
    oui_copy(s->settings.bios_path, b.bios_pending_path);
    b.bios_previous_saved = true;
    oui_verify_bios(s);
    if (!oui_start_bios_prepare_job(s)) oui_restore_previous_bios(s);
}

void oui_bios_not_ready_generate(LauncherState* s)
{
    if (!s || s->jobs.job_busy) return;
    s->media.bios.bios_not_ready_request = false;
    oui_start_bios_prepare_job(s);
}
