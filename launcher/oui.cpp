// oui_run_window: the one entry into the launcher, and its small companions
// (embedding, the saved relaunch path, launcher-window.ini). In order: the
// picker self-test, the netplay hand-off, the window size, the platform,
// the settings and state, the frame loop, the window size file, the
// write-back, config.ini and the result.
//
// Nothing survives between calls but the saved relaunch path, the SDL
// ownership flag and the files (launcher-window.ini, rom.cfg, config.ini).
#include "launcher/oui.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/desktop_config.h"
#include "launcher/binding/bind_state.h"
#include "launcher/jobs/launcher_job.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/media/builtin_browser.h"
#include "launcher/media/file_picker.h"
#include "launcher/netplay/netplay_handoff.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/settings/snes_config_bridge.h"
#include "launcher/shell/boot_timing.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"

static char s_relaunch_path[512];
static bool s_keep_window_on_play;
static SDL_Window* s_kept_window;
static int s_last_centre[2];
static bool s_last_centre_known;

void oui_set_embedded(int32_t embedded) { oui_platform_set_owns_sdl(!embedded); }

void oui_keep_window_on_play(int32_t keep) { s_keep_window_on_play = keep != 0; }

int32_t oui_last_window_centre(int* x, int* y)
{
    if (!s_last_centre_known) return 0;
    *x = s_last_centre[0];
    *y = s_last_centre[1];
    return 1;
}

SDL_Window* oui_take_kept_window()
{
    SDL_Window* w = s_kept_window;
    s_kept_window = nullptr;
    return w;
}

void oui_save_relaunch_path(const char* path) { oui_copy(s_relaunch_path, path); }

int oui_take_relaunch_path(char* buf, size_t size)
{
    if (!buf || size == 0 || !s_relaunch_path[0]) return 0;
    oui_copy_text(buf, size, s_relaunch_path);
    return 1;
}

int oui_parse_window_dimension(const char* text)
{
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return 0;
    for (const char* p = end; *p; p++)
        if (!(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) return 0;
    if (v < 200 || v > 16384) return 0;
    return static_cast<int>(v);
}

void oui_window_ini_path(const char* config_path, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    out[0] = 0;
    const char* cfg = config_path && *config_path ? config_path : "config.ini";
    const char* a = std::strrchr(cfg, '/');
    const char* b = std::strrchr(cfg, '\\');
    const char* sep = a > b ? a : b;
    size_t dir = sep ? static_cast<size_t>(sep - cfg) + 1 : 0;
    if (dir + 20 > 1024) return;  // no window file for so long a folder
    char path[1100];
    std::snprintf(path, sizeof path, "%.*slauncher-window.ini", static_cast<int>(dir), cfg);
    if (std::strlen(path) >= out_size) return;
    oui_copy_text(out, out_size, path);
}

bool oui_read_window_ini(const char* path, int* width, int* height)
{
    if (!path || !*path) return false;
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[256];
    int w = 0, h = 0;
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        // A line longer than the buffer: its rest is skipped, not read as a line.
        bool whole = len > 0 && line[len - 1] == '\n';
        if (std::strncmp(line, "logical_width=", 14) == 0) w = oui_parse_window_dimension(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0) h = oui_parse_window_dimension(line + 15);
        while (!whole) {
            int c = std::fgetc(f);
            if (c == EOF || c == '\n') break;
        }
    }
    std::fclose(f);
    if (!w || !h) return false;
    *width = w;
    *height = h;
    return true;
}

bool oui_write_window_ini(const char* path, int width, int height)
{
    if (!path || !*path || width < 200 || width > 16384 || height < 200 || height > 16384) return false;
    char tmp[1200];
    if (std::snprintf(tmp, sizeof tmp, "%s.tmp", path) >= static_cast<int>(sizeof tmp)) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                           width, height) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp, path) != 0) {
        std::remove(tmp);
        return false;
    }
    return true;
}

int32_t oui_run_window(const char* title, DesktopConfig* config, const LauncherDescriptor* desc, const char*,
                       const char* content_path, char* out_path, size_t out_size)
{
    // 1.
    s_relaunch_path[0] = 0;
    // 2.
    if (oui_picker_selftest()) return LAUNCHER_UNAVAILABLE;
    // 3. A start that carries a netplay launch record is the hand-off's,
    // which never opens a window.
    int32_t handed = LAUNCHER_FAILED;
    if (netplay_handoff(config, desc, content_path, out_path, out_size, &handed)) return handed;
    // 4.
    oui_boot_timing_mark("oui:run_window:enter");
    // 5.
    int width = OUI_WINDOW_WIDTH, height = OUI_WINDOW_HEIGHT;
    char ini[1100] = "";
    if (desc) oui_window_ini_path(desc->config_path, ini, sizeof ini);
    else oui_window_ini_path(nullptr, ini, sizeof ini);
    if (ini[0]) oui_read_window_ini(ini, &width, &height);
    // 6.
    LauncherPlatform platform;
    if (!oui_platform_open(&platform, title ? title : "Launcher", width, height)) return LAUNCHER_UNAVAILABLE;
    // A size kept from a smaller screen (a run at 640 x 480 leaves 608 x 448)
    // would keep a large screen's launcher cramped, its cards stacked and
    // the box art gone: a window below the usual size grows to it, as far as
    // the screen has room.
    oui_platform_grow_window(&platform, OUI_WINDOW_WIDTH, OUI_WINDOW_HEIGHT);
    // 7.
    if (desc) oui_set_window_icon(&platform, desc->icon_path);
    // 8. The settings of config.ini (the in-game launcher's are live already).
    if (config && !(desc && desc->in_game)) oui_settings_from_config_ini(config, desc);
    // 9-10.
    std::unique_ptr<LauncherState> state(new LauncherState);
    oui_state_init(state.get(), config, desc, content_path);
    state->snes_title = oui_is_snes_title(desc);
    // 11.
    bind_init(state.get(), desc ? desc->config_path : nullptr, desc ? desc->keybinds_path : nullptr);
    // 12.
    std::unique_ptr<DesktopConfig> snapshot(new DesktopConfig(state->settings));
    state->settings_ui.snapshot = snapshot.get();
    // 13.
    oui_boot_timing_mark("oui:model+binds_ready");
    // 14.
    ThemePalette palette;
    oui_console_palette(&palette, desc ? desc->console_tag : nullptr);
    // 15.
    int32_t action = oui_backend_run(&platform, state.get(), &palette);
    // A picker still open answers "cancelled" now: its completion holds the
    // state, which goes at the end of this call.
    builtin_browser_cancel_all();
    // A background job ends before the state it reports to: quitting
    // while it runs cancels it and waits (the generator publishes its
    // module by rename, so nothing half-written stays).
    oui_job_cancel_and_wait(state.get());
    // 16.
    if (ini[0]) oui_write_window_ini(ini, platform.logical_width, platform.logical_height);
    // Where the window was, for the game window that takes its place.
    if (platform.window) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        SDL_GetWindowPosition(platform.window, &wx, &wy);
        SDL_GetWindowSize(platform.window, &ww, &wh);
        s_last_centre[0] = wx + ww / 2;
        s_last_centre[1] = wy + wh / 2;
        s_last_centre_known = true;
    }
    // 17. Play from the host's start-up launcher keeps the window for the
    // game (the in-game launcher's window always closes: the game has its own).
    if (s_keep_window_on_play && action == LAUNCHER_ACTION_PLAY && !state->in_game)
        s_kept_window = oui_platform_release_window(&platform);
    else
        oui_platform_close(&platform);
    oui_boot_timing_mark("oui:platform_closed");
    // 18-19.
    oui_state_write_back(state.get(), config);
    if (state->snes_title) {
        char error[1400];
        if (!oui_settings_to_config_ini(&state->settings, snapshot.get(), desc, error, sizeof error))
            std::fprintf(stderr, "[launcher] %s\n", error);
    }
    state->settings_ui.snapshot = nullptr;
    // 20.
    if (action == LAUNCHER_ACTION_PLAY || action == LAUNCHER_ACTION_RELAUNCH) {
        if (out_path && out_size) {
            const char* chosen = oui_selected_content_path(state.get());
            if (!chosen[0]) chosen = content_path ? content_path : "";
            // A path the buffer cannot hold whole is not handed over cut
            // (a cut path could name another file): the host gets none.
            if (std::strlen(chosen) < out_size) oui_copy_text(out_path, out_size, chosen);
            else out_path[0] = 0;
        }
        if (action == LAUNCHER_ACTION_RELAUNCH) {
            if (state->relaunch_path[0]) oui_save_relaunch_path(state->relaunch_path);
            return LAUNCHER_RELAUNCH;
        }
        return LAUNCHER_PLAY;
    }
    if (config) std::memset(&config->netplay_match_record, 0, sizeof config->netplay_match_record);
    return LAUNCHER_QUIT;
}
