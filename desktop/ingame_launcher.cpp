// The in-game launcher (see the header). Main thread only: the guest is
// frozen and the audio device paused for the whole modal, so nothing here
// races the audio callback.
//
// [SECTION] Restart reasons
// [SECTION] Applying in place
// [SECTION] The modal
#include "desktop/ingame_launcher.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/audio_device.h"
#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "desktop/desktop_main.h"
#include "desktop/input.h"
#include "desktop/launcher_bridge.h"
#include "desktop/main_loop.h"
#include "desktop/paths.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "desktop/video_gl.h"
#include "launcher/input/keybinds.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/oui.h"
#include "runtime/state/host_log.h"
#include "runtime/state/rewind.h"
#include "runtime/state/runahead.h"
#include "runtime/state/savestate.h"

namespace {

// Freezes the running game behind a modal launcher window, then works out what the player changed
// and either applies it to the live program or arranges a restart. The modal copies g_config
// before the launcher opens, and both the restart check and the in-place apply compare g_config
// with that copy, so the launcher's choices must be written to g_config in between. When a restart
// is needed, the ROM path and, if the same game goes on, the path of a freshly saved state go into
// one static record, which desktop_ingame_restart hands out.
struct RestartRecord {
    bool requested;
    bool resume;
    char rom[1024];
    char resume_state[1024];
};
// Static, so the pointers that desktop_ingame_restart hands out outlive the modal. It starts
// zeroed, which reads as no restart requested.
RestartRecord s_restart;

// The whole file; false when it cannot be read.
bool read_file(const char* path, std::string* out)
{
    // Cleared before the open, so a missing file leaves an empty string and not earlier contents.
    out->clear();
    FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before fclose. After an error, out can hold part of the file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Two ROM paths name different games: different texts whose files differ
// in length or contents (or one cannot be read).
bool different_rom(const char* a, const char* b)
{
    // A null or empty path means that no game was chosen, which is not a different game. Equal
    // texts are settled here without reading either file.
    if (!a || !b || !*a || !*b || std::strcmp(a, b) == 0) return false;
    std::string x, y;
    if (!read_file(a, &x) || !read_file(b, &y)) return true;
    return x != y;
}

// A variable set to an empty string counts as not set.
bool env_set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// Removes the self-test variables under both the fixed prefix and the title's own. A process
// started from this one inherits its environment by default, so a variable left behind could run
// the self-test again after the restart.
void clear_selftest_env()
{
    static const char* const kNames[] = {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"};
    for (const char* n : kNames) {
        char name[160];
        std::snprintf(name, sizeof name, "KORVANE_%s", n);
        unsetenv(name);
        if (g_title && g_title->env_prefix && *g_title->env_prefix) {
            std::snprintf(name, sizeof name, "%s_%s", g_title->env_prefix, n);
            unsetenv(name);
        }
    }
}

void set_cursor_for_window()
{
    SDL_ShowCursor(g_window && sdl_window_is_fullscreen(g_window) ? SDL_DISABLE : SDL_ENABLE);
}

void keybinds_reload()
{
    char keybinds[1100];
    desktop_keybinds_path(keybinds, sizeof keybinds);
    keybinds_init(keybinds);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Restart reasons
// ---------------------------------------------------------------------------
const char* desktop_ingame_restart_reason(const Config* snap, const char* returned, const char* current,
                                          const char* mod_state_path, const void* mods_before, size_t mods_size,
                                          bool mods_existed)
{
    const Config& g = g_config;
    // The first match wins: with both a new ROM and a new audio rate, the reason given is the ROM.
    if (different_rom(returned, current)) return "a different ROM";
    if (g.enable_audio != snap->enable_audio) return "audio output";
    if (g.output_method != snap->output_method || std::strcmp(g.renderer, snap->renderer) != 0) return "the renderer";
    if (g.audio_freq != snap->audio_freq) return "the audio rate";
    if (mod_state_path && *mod_state_path) {
        std::string now;
        bool exists = read_file(mod_state_path, &now);
        // Compares existence, then size, then bytes. The mods_size test keeps memcmp away from
        // empty buffers, and a file absent both before and after counts as unchanged.
        if (exists != mods_existed || now.size() != mods_size ||
            (mods_size && std::memcmp(now.data(), mods_before, mods_size) != 0))
            return "the mods";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Applying in place
// ---------------------------------------------------------------------------
void desktop_ingame_apply_settings(const Config* snap)
{
    Config& g = g_config;
    // 1. Full screen.
    if (g.fullscreen != snap->fullscreen) {
        // The flags are updated even without a window. SDL_WINDOW_FULLSCREEN_DESKTOP includes the
        // SDL_WINDOW_FULLSCREEN bit, so clearing the whole mask in the other branch leaves neither
        // set.
        if (g.fullscreen) g_window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        else g_window_flags &= ~static_cast<uint32_t>(SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (g_window) SDL_SetWindowFullscreen(g_window, g_window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP);
        set_cursor_for_window();
    }
    // 2. The window's size follows the scale when it is automatic.
    bool auto_size = g.window_width == 0 || g.window_height == 0;
    bool size_inputs = g.window_scale != snap->window_scale || g.display_aspect != snap->display_aspect ||
                       g.fullscreen != snap->fullscreen;
    // Fits the window only when its size is automatic, it is not full screen now and something
    // that decides the size has changed. Otherwise a size the player dragged it to is kept.
    if (auto_size && g_window && !sdl_window_is_fullscreen(g_window) && size_inputs) {
        // A scale of 0 keeps the current one, and 10 is the ceiling: 12 becomes 10.
        if (g.window_scale != 0) g_window_scale = g.window_scale > 10 ? 10 : g.window_scale;
        // Centred where the launcher's window was, which is where the
        // player was looking (the pointer is on RESUME, at its edge).
        int centre[2];
        bool known = oui_last_window_centre(&centre[0], &centre[1]) != 0;
        video_fit_window_around(0, known ? centre : nullptr);
    }
    // 3. Vertical sync (the OpenGL back end also reloads a changed shader).
    video_gl_set_swap_mode(video_vsync_mode());
    if (g_output.vsync_changed) g_output.vsync_changed();
    // 4-6.
    if (g.frame_blend != snap->frame_blend) video_set_frame_blend();
    if (g.run_ahead != snap->run_ahead) runahead_set_frames(g.run_ahead);
    // A change to any of the three values sets rewind up again with all three.
    if (g_title && g_title->rewind_options &&
        (g.rewind_enabled != snap->rewind_enabled || g.rewind_depth != snap->rewind_depth ||
         g.rewind_interval != snap->rewind_interval)) {
        rewind_configure(g.rewind_enabled, g.rewind_depth, g.rewind_interval);
        rewind_reset();
        rewind_init();
    }
    // 7.
    keybinds_reload();
    // 8.
    bool seats = false;
    // Gathers the answer over all seats first, so the pads are rescanned once however many seats
    // changed.
    for (int s = 0; s < CONFIG_MAX_SEATS; s++)
        seats = seats || g.source[s] != snap->source[s] || g.gamepad_enabled[s] != snap->gamepad_enabled[s];
    if (seats) input_rescan_gamepads();
}

// ---------------------------------------------------------------------------
// [SECTION] The modal
// ---------------------------------------------------------------------------
bool desktop_ingame_restart(const char** rom, const char** resume_state)
{
    *rom = s_restart.rom[0] ? s_restart.rom : nullptr;
    *resume_state = s_restart.resume ? s_restart.resume_state : nullptr;
    // Both pointers are filled in even when this is false, so the result has to be checked before
    // they are used. They point into s_restart and must not be freed.
    return s_restart.requested;
}

void desktop_run_ingame_launcher(bool* running, const char** quit_reason)
{
    // 1.
    host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
    static Config snapshot;
    snapshot = g_config;
    char snapshot_shader[512];
    // The struct copy above duplicates only the shader pointer. Copying the text keeps the
    // snapshot independent of later changes to g_config.shader. The buffer is local while snapshot
    // is static, so snapshot.shader is valid only until this call returns.
    std::snprintf(snapshot_shader, sizeof snapshot_shader, "%s", g_config.shader ? g_config.shader : "");
    snapshot.shader = snapshot_shader;
    // Turbo ends only when its key is released, and that release may go to the launcher's window
    // instead of the game's.
    g_turbo = false;
    std::string mods_before;
    // Read before the launcher opens, since the later comparison needs the contents from before
    // any edit.
    bool mods_existed = g_mod_state_path[0] && read_file(g_mod_state_path, &mods_before);
    g_modal_browser_open = true;
    audio_device_pause(true);
    if (g_window) SDL_HideWindow(g_window);

    // 2.
    static DesktopConfig cfg;
    static LauncherDescriptor desc;
    oui_set_embedded(1);
    launcher_bridge_build(&cfg, &desc, g_config_path, 1);
    // Stays empty unless the launcher returns a path. Empty means keep the current game:
    // different_rom then answers false and the restart falls back to current.
    char returned[1024] = "";
    const char* current = g_current_rom && *g_current_rom ? g_current_rom : nullptr;
    int32_t action = oui_run_window(g_launcher_title, &cfg, &desc, ".", current, returned, sizeof returned);
    oui_set_embedded(0);
    host_log("in-game launcher: action=%d rom=%s", action, returned[0] ? returned : "(unchanged)");

    // 3.
    if (action != LAUNCHER_UNAVAILABLE) launcher_bridge_apply(&cfg, g_config_path);
    // 4.
    if (g_window) {
        SDL_ShowWindow(g_window);
        SDL_RaiseWindow(g_window);
    }
    // Pumping first moves pending events into SDL's queue, where the flush can find the quit. Left
    // there, it could be taken as a request to close the game.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);  // closing the launcher's window sends one
    set_cursor_for_window();
    if (g_output.vsync_changed) g_output.vsync_changed();

    if (action == LAUNCHER_QUIT) {
        // 5.
        *running = false;
        *quit_reason = "player quit from the in-game launcher";
    } else if (action == LAUNCHER_PLAY) {
        // 6.
        const char* reason = desktop_ingame_restart_reason(&snapshot, returned, current, g_mod_state_path,
                                                           mods_before.data(), mods_before.size(), mods_existed);
        // Forces the restart path only when no real change asks for it.
        if (!reason && env_set("KORVANE_INGAME_LAUNCHER_SELFTEST_RESTART")) {
            clear_selftest_env();
            reason = "the self-test";
        }
        if (!reason) {
            desktop_ingame_apply_settings(&snapshot);
            host_log("in-game launcher CLOSED - settings applied, guest resuming");
            if (env_set("KORVANE_INGAME_LAUNCHER_SELFTEST")) video_request_screenshot();
        } else {
            // 7.
            const char* rom = returned[0] ? returned : current;
            // An earlier attempt whose save failed leaves its ROM path in the record, so each
            // attempt starts from an empty one.
            s_restart = RestartRecord{};
            std::snprintf(s_restart.rom, sizeof s_restart.rom, "%s", rom ? rom : "");
            bool restart = false;
            // A state of the old game is of no use to another ROM, so that case restarts without
            // one. For any other reason the game is saved first, and if the path or the save
            // fails, restart stays false and the game keeps running rather than losing progress.
            if (different_rom(returned, current)) {
                restart = true;
            } else {
                char state[1024];
                if (desktop_full_path("saves/resume.sav", state, sizeof state) && savestate_save_file(state)) {
                    s_restart.resume = true;
                    std::snprintf(s_restart.resume_state, sizeof s_restart.resume_state, "%s", state);
                    restart = true;
                }
            }
            if (restart) {
                s_restart.requested = true;
                *running = false;
                *quit_reason = "in-game launcher: restarting to apply a setting";
                host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                         s_restart.resume ? " from this moment" : "");
            } else {
                host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies next "
                         "time the game starts",
                         reason);
                // The settings that can change in a running game still take effect now.
                desktop_ingame_apply_settings(&snapshot);
            }
        }
    }
    // 8: any other result resumes without applying. 9: the caller ends the modal.
}
