// The game-media block's construction (see the header). The operations on
// it are in launcher/media/game_selection.cpp.
#include "launcher/state/media_state.h"

#include <cstring>

#include "launcher/media/game_selection.h"
#include "launcher/media/media_file.h"
#include "launcher/media/selection_files.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

// Fills the state's media block in one pass: values are copied from the descriptor already held in
// the state, the starting disc is chosen, then a game file is selected and the card, password and
// BIOS steps run on the result. The state's desc, has_descriptor and settings must be filled in
// beforehand, because every step reads them from there.
static void copy_expectations(LauncherState* s)
{
    RomExpectedDigests& e = s->media.expect;
    e.expected_crc32 = s->desc.expected_crc32;
    e.has_expected_crc32 = s->desc.has_expected_crc32;
    e.expected_sha256 = s->desc.expected_sha256;
    // The list is shared by pointer, so the descriptor's array must outlive the state. A null list
    // gets count 0, which keeps loops over it from touching the pointer.
    e.expected_sha256_count = s->desc.expected_sha256 ? s->desc.expected_sha256_count : 0;
    e.expected_sha1 = s->desc.expected_sha1;
    e.expected_sha1_count = s->desc.expected_sha1 ? s->desc.expected_sha1_count : 0;
}

static void copy_patch_block(LauncherState* s)
{
    RomPatchState& p = s->media.patch;
    p.patching_supported = s->desc.rom_patch_allowed != 0;
    p.patch_note = s->desc.patch_note;
    p.patch_cache_dir = s->desc.patch_cache_dir;
    p.unavailable_text = s->desc.patch_unavailable_text;
    p.expected_patched_sha1 = s->desc.expected_patched_sha1;
    p.msu1_offer = s->desc.msu1_offer != 0;
    p.msu1_patch_path = s->desc.msu1_patch_path;
    p.msu1_offer_text = s->desc.msu1_offer_text;
}

static void copy_bios_hooks(LauncherState* s)
{
    BiosHooks& h = s->media.bios_hooks;
    h.bios_used = s->desc.bios_required != 0;
    h.bios_name = s->desc.bios_name;
    h.context = s->desc.host_context;
    h.verify = s->desc.bios_verify;
    h.check = s->desc.bios_check;
}

void oui_media_state_init(LauncherState* s, const char* content_path)
{
    copy_expectations(s);
    copy_patch_block(s);
    copy_bios_hooks(s);
    // The disc set, with the settings' current disc (1-based) as the start.
    DiscSetBlock& discs = s->media.discs;
    disc_set_init(&discs, s->desc.disc_table, s->desc.disc_count);
    // An empty set is skipped because the upper clamp would give -1. With 3 discs, a stored 0
    // becomes index 0, 2 becomes index 1 and 9 is held to index 2.
    if (discs.disc_count > 0) {
        int32_t current = s->settings.current_disc - 1;
        discs.selected_disc = current < 0 ? 0 : current >= discs.disc_count ? discs.disc_count - 1 : current;
    }
    // Placeholders go in before the selection below, since writing them later would overwrite what
    // it stored.
    oui_copy(s->media.game.game_size_text, "--");
    oui_copy(s->media.game.game_base_name, "(none)");
    // 15. The host's current content path first, then the pointer files.
    char saved[1024] = "";
    if (oui_load_selection(s->has_descriptor ? &s->desc : nullptr, content_path, saved, sizeof saved))
        oui_select_game_file(s, saved);
    else
        oui_select_game_file(s, content_path);
    const char* bios = s->settings.bios_path;
    // An empty BIOS path means nothing was picked, so it does not count as lost, nor does a
    // missing file when the title uses no BIOS.
    s->media.previous_pick_lost = oui_selection_lost(s->has_descriptor ? &s->desc : nullptr) ||
                                  (s->media.bios_hooks.bios_used && bios[0] && !media_is_regular_file(bios));
    oui_game_password_read(s);
    oui_refresh_card_info(s, 0);
    oui_refresh_card_info(s, 1);
    // 17.
    oui_verify_bios(s);
}
