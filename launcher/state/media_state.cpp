// The game-selection block's construction and the game file entry points
// (see media/game_selection.h). Single-file games are verified here through
// rom_verify; disc sets, SBI files, BIOS checks and the game password are the
// game pages' and keep their minimal forms here until those pages fill them.
#include <cstring>

#include "launcher/media/game_selection.h"
#include "launcher/media/selection_files.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

static void copy_expectations(LauncherState* s)
{
    RomExpectedDigests& e = s->media.expect;
    e.expected_crc32 = s->desc.expected_crc32;
    e.has_expected_crc32 = s->desc.has_expected_crc32;
    e.expected_sha256 = s->desc.expected_sha256;
    e.expected_sha256_count = s->desc.expected_sha256_count;
    e.expected_sha1 = s->desc.expected_sha1;
    e.expected_sha1_count = s->desc.expected_sha1_count;
}

static void copy_patch_block(LauncherState* s)
{
    RomPatchState& p = s->media.patch;
    p.patching_supported = s->desc.rom_patch_allowed != 0;
    p.patch_note = s->desc.patch_note;
    p.patch_cache_dir = s->desc.patch_cache_dir;
    p.expected_patched_sha1 = s->desc.expected_patched_sha1;
    p.msu1_offer = s->desc.msu1_offer != 0;
    p.msu1_patch_path = s->desc.msu1_patch_path;
    p.msu1_offer_text = s->desc.msu1_offer_text;
}

void oui_media_state_init(LauncherState* s, const char* content_path)
{
    copy_expectations(s);
    copy_patch_block(s);
    oui_copy(s->media.game.game_size_text, "--");
    oui_copy(s->media.game.game_base_name, "(none)");
    // 15. The host's current content path first, then the pointer files.
    char saved[1024] = "";
    if (oui_load_selection(s->has_descriptor ? &s->desc : nullptr, content_path, saved, sizeof saved))
        oui_select_game_file(s, saved);
    else
        oui_select_game_file(s, content_path);
    oui_game_password_read(s);
    oui_refresh_card_info(s, 0);
    oui_refresh_card_info(s, 1);
    // 17.
    oui_verify_bios(s);
}

void oui_select_game_file(LauncherState* s, const char* path)
{
    bool disc = s->profile && s->profile->media_kind == PROFILE_MEDIA_DISC;
    rom_verify_select(&s->media.game, &s->media.expect, path, disc);
    rom_patch_invalidate(&s->media.patch);
    rom_patch_update_msu1_offer(&s->media.patch, s->media.game.game_selected, s->media.game.crc_ok);
}

bool oui_rom_verified(const LauncherState* s) { return rom_verify_verified(&s->media.game, &s->media.expect); }

bool oui_game_ready_to_play(const LauncherState* s)
{
    RomReadyInputs in = {};
    in.patch_blocks = s->media.patch.patching_supported && s->settings.rom_patch_enabled && !s->settings.patch_path[0];
    in.disc_media = s->profile && s->profile->media_kind == PROFILE_MEDIA_DISC;
    in.disc_status = s->media.disc_status;
    in.bios_blocks = s->desc.bios_required && !s->media.bios_verified;
    in.job_running = s->jobs.job_busy;
    return rom_verify_ready_to_play(&s->media.game, &s->media.expect, &in);
}

bool oui_apply_rom_patch(LauncherState* s)
{
    RomPatchSource src = {};
    src.game_path = s->media.game.game_path;
    src.game_sha1_hex = s->media.game.game_sha1_hex;
    src.verified = oui_rom_verified(s);
    return rom_patch_prepare(&s->media.patch, &s->settings, &src);
}

void oui_verify_bios(LauncherState* s)
{
    // Without a BIOS requirement there is nothing to verify; with one, the
    // BIOS pages decide (until then a required BIOS counts as not verified).
    s->media.bios_verified = !s->desc.bios_required;
}

void oui_game_password_read(LauncherState*) {}
