// The settings pages' status line (see the header). Reads the binding
// files' failure counts and config.ini's writability; writes nothing.
#include "launcher/settings/settings_status.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/config.h"
#include "launcher/input/bind_file.h"
#include "launcher/settings/snes_config_bridge.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

void oui_settings_ui_init(LauncherState* s)
{
    LauncherSettingsUi& u = s->settings_ui;
    u.seen_failures = g_bind_file_failures;
    u.seen_writes = g_bind_file_writes;
    u.detected_preset = s->desc.detected_preset >= 1 && s->desc.detected_preset <= 4 ? s->desc.detected_preset : 0;
    // Said before the player changes anything, where the page would
    // otherwise promise that the changes are saved.
    u.config_refusal[0] = 0;
    char why[256];
    if (!config_write_possible(oui_settings_config_path(&s->desc), why, sizeof why))
        std::snprintf(u.config_refusal, sizeof u.config_refusal, "%s Changes made here apply to this run only.", why);
}

void oui_settings_status_poll(LauncherState* s)
{
    if (!s) return;
    LauncherSettingsUi& u = s->settings_ui;
    if (g_bind_file_failures != u.seen_failures) {
        u.seen_failures = g_bind_file_failures;
        u.seen_writes = g_bind_file_writes;
        oui_copy(u.status_text, bind_file_last_error());
        u.status_from_files = true;
        u.config_unwritable = false;
    } else if (u.status_from_files && g_bind_file_writes != u.seen_writes) {
        u.status_text[0] = 0;
        u.status_from_files = false;
    }
    // Changes to config.ini's keys are written when the launcher closes; a
    // file that cannot take them is said now, while the player can act.
    if (!s->snes_title || !u.snapshot) return;
    bool pending = std::memcmp(&s->settings, u.snapshot, sizeof s->settings) != 0 &&
                   oui_settings_config_ini_pending(&s->settings, u.snapshot, &s->desc);
    if (pending && !u.pending_seen) {
        char why[1200];
        // A config.ini found unwritable at the start says so above already.
        if (!u.status_from_files && !u.config_refusal[0] &&
            !config_write_possible(oui_settings_config_path(&s->desc), why, sizeof why)) {
            std::string text = std::string(why) + " Changes made here apply to this run only.";
            oui_copy(u.status_text, text.c_str());
            u.config_unwritable = true;
        }
    } else if (!pending && u.pending_seen && u.config_unwritable) {
        u.status_text[0] = 0;
        u.config_unwritable = false;
    }
    u.pending_seen = pending;
}

const char* oui_settings_save_hint(const LauncherState* state)
{
    if (!state->snes_title) return nullptr;
    if (state->settings_ui.config_refusal[0]) return state->settings_ui.config_refusal;
    return state->in_game ? "Changes are saved when you press RESUME or close the launcher."
                          : "Changes are saved when you press Play or close the launcher.";
}
