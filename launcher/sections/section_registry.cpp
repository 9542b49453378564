// The section registry, its lookup and the shared queries the sections and
// pages ask. Static table; nothing here draws.
#include "launcher/sections/section_registry.h"

#include <cstring>

#include "launcher/platform/launcher_gamepads.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"

namespace {

// Holds the fixed tables of sections and accessories and answers what applies to the current
// launcher state. A section lookup goes from the profile's id list to the table row and then to
// that row's visibility test, so a section appears only if all three agree. The other queries
// combine profile, descriptor, settings and connected pads, and change none of them.
const SettingsSection kRegistry[] = {
    {"game", SECTION_DASHBOARD, SECTION_LEFT, nullptr, oui_section_game_draw},
    {"controller", SECTION_DASHBOARD, SECTION_RIGHT, nullptr, oui_section_controller_draw},
    {"identity", SECTION_DASHBOARD, SECTION_RIGHT, oui_section_identity_visible, oui_section_identity_draw},
    {"save", SECTION_DASHBOARD, SECTION_WIDE, oui_section_save_visible, oui_section_save_draw},
    {"tpak", SECTION_DASHBOARD, SECTION_RIGHT, oui_section_tpak_visible, oui_section_tpak_draw},
    {"video", SECTION_SETTINGS, SECTION_LEFT, nullptr, oui_section_video_draw},
    {"audio", SECTION_SETTINGS, SECTION_RIGHT, nullptr, oui_section_audio_draw},
    {"input", SECTION_SETTINGS, SECTION_RIGHT, oui_section_input_visible, oui_section_input_draw},
    {"system", SECTION_SETTINGS, SECTION_RIGHT, oui_section_system_visible, oui_section_system_draw},
    {"solar", SECTION_SETTINGS, SECTION_RIGHT, oui_section_solar_visible, oui_section_solar_draw},
    {"hotkeys", SECTION_SETTINGS, SECTION_WIDE, nullptr, oui_section_hotkeys_draw},
    {"controller_config", SECTION_CONTROLLER_PAGE, SECTION_WIDE, nullptr, oui_section_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The None row must stay first: the lookup falls back to index 0 for an unknown kind.
const AccessoryKind kAccessories[] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", oui_accessory_transfer_pak_draw},
};

}  // namespace

const SettingsSection* oui_section_registry() { return kRegistry; }

const SettingsSection* oui_section_row(const char* id)
{
    if (!id) return nullptr;
    // Stops at the row with the null id; without that row the loop would run past the table.
    for (const SettingsSection* r = kRegistry; r->id; r++)
        if (std::strcmp(r->id, id) == 0) return r;
    return nullptr;
}

const SettingsSection* oui_find_section(const char* const* list, const char* id, LauncherState* state)
{
    if (!list || !id || !oui_profile_list_has(list, id)) return nullptr;
    const SettingsSection* row = oui_section_row(id);
    if (!row) return nullptr;
    // Asked on every lookup, so a section can come and go as the state changes.
    if (row->visible && !row->visible(state)) return nullptr;
    return row;
}

int32_t oui_pad_port_count(const LauncherState* s)
{
    if (!s) return 0;
    int32_t n = oui_player_count(s);
    // Unless the profile lets ports follow players, the pad port count caps the result: 4 players
    // on 2 ports give 2. The last line then keeps it within 0 to 4.
    if (!(s->profile && s->profile->ports_follow_players) && n > s->pad_port_count) n = s->pad_port_count;
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

const AccessoryKind* oui_accessory_kind(const LauncherState* s, int port)
{
    return oui_accessory_kind_row(oui_pak_kind(s, port));
}

const AccessoryKind* oui_accessory_kind_row(int32_t kind)
{
    for (const AccessoryKind& k : kAccessories)
        if (k.kind == kind) return &k;
    return &kAccessories[0];
}

bool oui_display_window_group_shown(const LauncherState* s)
{
    const LauncherDescriptor& d = s->desc;
    // A renderer row whose names come from the config does not count while the renderer list is
    // empty.
    bool renderer_row = d.renderer_row && !(d.renderer_config_names && d.renderer_count == 0);
    return renderer_row || d.window_size_row || d.display_multiplier_row || d.texture_filter_row ||
           d.scaling_filter_row || d.screen_model_row || d.colour_mode_row || d.display_refresh_row || d.rewind_row ||
           d.supersampling_row || d.antialiasing_row || d.scanlines_row;
}

// Profiles other than psx, and a null state, are eligible at once; psx needs seat 0 set to source
// 2 and its chosen pad connected.
bool oui_assist_eligible(const LauncherState* s)
{
    if (!s || std::strcmp(s->profile->id, "psx") != 0) return true;
    if (s->settings.input_source[0] != 2) return false;
    int count = 0;
    const ConnectedPad* pads = oui_connected_pads(&count);
    for (int i = 0; i < count; i++) {
        // pad_slot holds the instance id plus one, so 0 means no slot: a slot of 4 matches
        // instance 3.
        if (s->settings.pad_slot[0] > 0 && pads[i].instance_id == static_cast<uint32_t>(s->settings.pad_slot[0] - 1))
            return true;
        // A GUID match also counts, even if the instance id differs; an empty GUID is skipped.
        if (s->settings.pad_guid[0][0] && std::strcmp(pads[i].guid, s->settings.pad_guid[0]) == 0) return true;
    }
    return false;
}

bool oui_multitap_available(const LauncherState* s)
{
    // The title's own count: with the multitap off oui_player_count says 2.
    if (!oui_multitap_shown(s)) return false;
    // Per-port modes are enough by themselves; without them a default mode of 2 rules it out.
    return s->desc.per_port_controller_modes || s->desc.default_controller_mode != 2;
}

bool oui_bios_row_shown(const LauncherState* s) { return s && s->desc.bios_required && !s->media.bios.bios_built_in; }
