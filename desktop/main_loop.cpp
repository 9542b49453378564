// The main loop: the last start-up steps after SnesInit, the paced loop,
// shutdown and relaunch. One iteration runs its steps in a fixed order (the
// comments in loop_iteration and loop_guest_frame name them). Run-ahead,
// rewind, the save-state browser and the in-game launcher come in through
// small local entry points.
#include "desktop/main_loop.h"
#include "desktop/modal_screen.h"
#include "desktop/save_notices.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/audio_device.h"
#include "desktop/config.h"
#include "desktop/desktop_main.h"
#include "desktop/frame_pacer.h"
#include "desktop/ingame_launcher.h"
#include "desktop/input.h"
#include "desktop/input_script.h"
#include "desktop/overlay_dump.h"
#include "desktop/overlay_selftest.h"
#include "desktop/paths.h"
#include "desktop/relaunch.h"
#include "desktop/sdl_backend.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "desktop/video_gl.h"
#include "desktop/window_fullscreen.h"
#include "launcher/input/keybinds.h"
#include "launcher/oui.h"
#include "mods/mod_catalog.h"
#include "runtime/apu/apu.h"
#include "runtime/audio_lock.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"
#include "runtime/hash.h"
#include "runtime/machine.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/crash_report.h"
#include "runtime/state/framedump.h"
#include "runtime/state/host_log.h"
#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"
#include "runtime/state/rewind.h"
#include "runtime/state/runahead.h"
#include "runtime/state/savestate.h"
#include "runtime/state/statemenu.h"

bool g_paused;
bool g_pause_dimmed;
bool g_turbo;
bool g_volume_changed;
bool g_fullscreen_changed;
bool g_pacer_reset_request;
bool g_modal_browser_open;
bool g_request_state_browser;
bool g_request_rewind;
bool g_request_ingame_launcher;
uint32_t g_frame_counter;

// ---------------------------------------------------------------------------
// Host profile.
// ---------------------------------------------------------------------------
static const char* const k_stage_names[PROFILE_STAGE_COUNT] = {
    "guest", "raster-capture", "surface-acquire", "compose", "upload-present",
    "state-trace", "game-hook", "event-pump", "deadline-wait",
};

struct HostProfile {
    bool on;
    bool window_started;
    uint32_t start_frame_setting;  // HOST_PROFILE_START_FRAME
    uint32_t window_first_frame;
    double window_start_time;
    uint32_t window_presentations;
    uint32_t upcoming_frame;
    HostProfileStage stages[PROFILE_STAGE_COUNT];
    double baseline[PROFILE_STAGE_COUNT];
    FrameTimingRecord* timing;     // FRAME_TIMING table, null when off
    uint32_t timing_count;
};
static HostProfile s_profile;

bool host_profile_active() { return s_profile.on && s_profile.window_started; }

void host_profile_add(int stage, double seconds)
{
    if (!host_profile_active() || stage < 0 || stage >= PROFILE_STAGE_COUNT) return;
    HostProfileStage& s = s_profile.stages[stage];
    s.total += seconds;
    s.count++;
    if (seconds > s.worst) {
        s.worst = seconds;
        s.worst_frame = s_profile.upcoming_frame;
    }
}

void host_profile_record_frame()
{
    if (!host_profile_active()) return;
    s_profile.window_presentations++;
    if (!s_profile.timing || s_profile.timing_count >= FRAME_TIMING_RECORDS) return;
    FrameTimingRecord& r = s_profile.timing[s_profile.timing_count++];
    r.frame = g_frame_counter;
    r.present_seconds = desktop_seconds();
    r.guest_periods = snes_emulated_speed_ratio();
    for (int i = 0; i < PROFILE_STAGE_COUNT; i++) {
        r.stage_seconds[i] = s_profile.stages[i].total - s_profile.baseline[i];
        s_profile.baseline[i] = s_profile.stages[i].total;
    }
}

// A stage measured by the loop itself.
struct StageTimer {
    int stage;
    double start;
};
static StageTimer stage_begin(int stage) { return StageTimer{stage, host_profile_active() ? desktop_seconds() : 0}; }
static void stage_end(const StageTimer& t)
{
    if (host_profile_active()) host_profile_add(t.stage, desktop_seconds() - t.start);
}

// ---------------------------------------------------------------------------
// Services the loop calls where they belong: run-ahead, rewind and the
// save-state menu, and the in-game launcher's restart record.
// ---------------------------------------------------------------------------
// Run-ahead runs the frame unless it is off; its capture phases come back
// through desktop_frame_hook: phase 0 (the real frame) runs the render pass,
// phase 1 (the frame to show) draws it.
static void loop_runahead_capture(void* frame_counter, int phase)
{
    desktop_frame_hook((const uint32_t*)frame_counter, phase == 1);
}
static bool loop_runahead_run_frame(uint32_t input) { return runahead_run_frame(input) != 0; }
// Rewind: a state load drops the history; the ring is built again before
// the next capture (so shutdown, which also resets, does not rebuild it).
static void loop_rewind_reset() { rewind_reset(); }
static void loop_rewind_capture(const uint32_t* pixels, int width, int height)
{
    rewind_init();
    rewind_set_thumbnail(pixels, width, height);
    rewind_capture();
}
static bool loop_rewind_enter() { return rewind_enter(); }
// The save-state menu: its open state, thumbnail capture and held buttons.
static bool loop_statemenu_open() { return statemenu_is_open(); }
static void loop_statemenu_capture(const uint32_t* pixels, int width, int height)
{
    statemenu_capture_thumb(pixels, width, height);
}
static uint32_t loop_statemenu_hold_mask(uint32_t held) { return statemenu_mask_held(held); }
// Its gesture on the game's view of the buttons; a pending request opens it
// as if Select+R had just been pressed.
static void loop_statemenu_check(uint32_t game_view)
{
    statemenu_check_open(game_view & 0xFFFu);
    if (!g_request_state_browser) return;
    g_request_state_browser = false;
    if (statemenu_is_open()) return;
    statemenu_check_open(0);
    statemenu_check_open(STATEMENU_OPEN_MASK);
}
// The in-game launcher's restart record.
static bool loop_ingame_launcher_restart(const char** rom, const char** resume_state)
{
    return desktop_ingame_restart(rom, resume_state);
}
static void loop_runahead_free() { runahead_free(); }

static void loop_run_guest_frame(uint32_t input) { snes_run_frame(input); }

void desktop_frame_hook(const uint32_t* frame_counter, bool draw)
{
    uint32_t n = frame_counter ? *frame_counter : g_frame_counter;
    if (draw) video_draw_frame_hooks(n + 1);
    else if (g_game_info && g_game_info->render_pass) g_game_info->render_pass();
}

// ---------------------------------------------------------------------------
// Helpers.
// ---------------------------------------------------------------------------
static long env_long_auto(const char* name, bool* present)
{
    const char* v = desktop_getenv(name);
    *present = v && v[0];
    return *present ? std::strtol(v, nullptr, 0) : 0;
}

bool desktop_run_frames_limit(uint32_t* frames)
{
    *frames = 0;
    const char* v = desktop_getenv("RUN_FRAMES");
    if (!v) return true;
    bool digits = *v != 0;
    for (const char* c = v; *c; c++)
        if (*c < '0' || *c > '9') digits = false;
    errno = 0;
    unsigned long long n = digits ? std::strtoull(v, nullptr, 10) : 0;
    if (!digits || errno != 0 || n == 0 || n > 0xFFFFFFFFull) {
        std::fprintf(stderr, "KORVANE_RUN_FRAMES='%s' is not a number of frames (a whole number from 1 up; unset it "
                             "to run until quit)\n",
                     v);
        return false;
    }
    *frames = (uint32_t)n;
    return true;
}

static bool env_nonzero_int(const char* name)
{
    const char* v = desktop_getenv(name);
    return v && v[0] && std::strtol(v, nullptr, 10) != 0;
}

static int loop_seat_count()
{
    int n = g_title ? g_title->player_count : 2;
    if (n < 2) n = 2;
    if (n > 8) n = 8;
    int tap = snes_multitap_seat_count();
    if (tap < n) n = tap;
    if (n < 2) n = 2;
    return n;
}

static const char* renderer_label()
{
    if (video_gl_active()) return "opengl";
    if (g_config.output_method == OUTPUT_METHOD_SDL_SOFTWARE) return "sdl-software";
    return "sdl";
}

static SDL_HitTestResult hit_test_thunk(SDL_Window* w, const SDL_Point* p, void* data)
{
    return (SDL_HitTestResult)video_window_hit_test(w, p, data);
}

// The start-up's picture and window settings (g_wide_margin, render flags,
// full screen, window scale).
static void loop_picture_settings()
{
    bool wide = g_title && g_title->widescreen;
    g_wide_margin = wide ? (g_pic_width - 256) / 2 : 0;
    if (g_wide_margin < 0) g_wide_margin = 0;
    g_wide_on = g_wide_margin != 0;
    g_ppu_render_flags = (uint32_t)g_config.no_sprite_limits * 8u + (uint32_t)g_config.new_renderer;
    // 1: a full-screen window on the desktop's mode; 2: a mode change.
    if (g_config.fullscreen == 1) g_window_flags ^= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (g_config.fullscreen == 2) g_window_flags ^= SDL_WINDOW_FULLSCREEN;
    int scale = g_config.window_scale == 0 ? 2 : g_config.window_scale;
    g_window_scale = scale > 10 ? 10 : scale;
}

// The start-up launcher's window, which PLAY left open, goes on as the
// game's: it takes the game's title, size and full-screen setting and keeps
// its place, its centre where the launcher's was (inside the display's
// usable area). A window the launcher had hidden (test runs) is shown.
static void loop_adopt_launcher_window(SDL_Window* w, int win_w, int win_h)
{
    SDL_SetWindowTitle(w, g_window_title);
    SDL_SetWindowMinimumSize(w, 1, 1);
    SDL_SetWindowBordered(w, (g_window_flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
    int x = 0, y = 0, old_w = 0, old_h = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &old_w, &old_h);
    x += (old_w - win_w) / 2;
    y += (old_h - win_h) / 2;
    SDL_Rect area;
    const int display = SDL_GetWindowDisplayIndex(w);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0) {
        if (x + win_w > area.x + area.w) x = area.x + area.w - win_w;
        if (y + win_h > area.y + area.h) y = area.y + area.h - win_h;
        if (x < area.x) x = area.x;
        if (y < area.y) y = area.y;
    }
    // The launcher maximises a window the screen has no room for at its kept
    // size; the game's window is sized by its scale, which a maximised
    // window does not take.
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(w);
    SDL_SetWindowSize(w, win_w, win_h);
    SDL_SetWindowPosition(w, x, y);
    SDL_ShowWindow(w);
    host_log("window: the launcher's goes on as the game's, %dx%d at %d,%d", win_w, win_h, x, y);
    if (g_window_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) {
        window_set_fullscreen(w, true);
    } else if (g_window_flags & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
    }
}

// Said on screen once the loop starts when the stored size was lowered.
static char s_window_fit_note[64];

// The game window's size at opening: WindowSize, or the window scale times
// the base size, never larger than the usable area of the display it opens
// on (the launcher's when its window goes on as the game's, else the first
// one) with the borders known so far. A stored scale that does not fit
// gives way to the largest one that does, for this run only: config.ini
// keeps the player's value for a larger screen.
static void loop_opening_window_size(SDL_Window* kept, int* win_w, int* win_h)
{
    int bw, bh;
    video_base_window_size(&bw, &bh);
    bool fixed = g_config.window_width && g_config.window_height;
    *win_w = fixed ? g_config.window_width : g_window_scale * bw;
    *win_h = fixed ? g_config.window_height : g_window_scale * bh;
    // In full screen this is the size the window goes back to; the note
    // waits for a run that opens windowed.
    bool say = !(g_window_flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
    int display = kept ? SDL_GetWindowDisplayIndex(kept) : 0;
    SDL_Rect area;
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w < 1 || area.h < 1) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!kept || SDL_GetWindowBordersSize(kept, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    int room_w = area.w - left - right, room_h = area.h - top - bottom;
    if (!fixed) {
        int fit = video_largest_scale(bw, bh, area.w, area.h, top, left, bottom, right);
        if (fit < 1) fit = 1;
        if (g_window_scale <= fit) return;
        if (say)
            std::snprintf(s_window_fit_note, sizeof s_window_fit_note, "Window scale %dx too big: %dx",
                          (int)g_window_scale, fit);
        host_log("window: scale %d does not fit %dx%d; opening at %d (config.ini keeps %d)", (int)g_window_scale,
                 area.w, area.h, fit, (int)g_config.window_scale);
        g_window_scale = fit;
        *win_w = fit * bw;
        *win_h = fit * bh;
        return;
    }
    if (*win_w <= room_w && *win_h <= room_h) return;
    // A fixed size keeps its shape, shrunk to the room there is.
    double k = std::fmin((double)room_w / *win_w, (double)room_h / *win_h);
    int w = (int)(*win_w * k), h = (int)(*win_h * k);
    if (say) std::snprintf(s_window_fit_note, sizeof s_window_fit_note, "Window size too big: shrunk");
    host_log("window: size %dx%d does not fit %dx%d; opening at %dx%d", *win_w, *win_h, area.w, area.h, w, h);
    *win_w = w < 1 ? 1 : w;
    *win_h = h < 1 ? 1 : h;
}

// Releases what the start-up acquired, in reverse order (also the end of a
// run that never reached the loop).
static void loop_release_host()
{
    audio_device_shutdown();
    input_close_all();
    if (g_output.destroy) g_output.destroy();
    g_output = OutputBackend{};
    if (g_window) SDL_DestroyWindow(g_window);
    g_window = nullptr;
    video_frame_blend_free(g_frame_blend);
    g_frame_blend = nullptr;
}

// ---------------------------------------------------------------------------
// The loop.
// ---------------------------------------------------------------------------
struct LoopState {
    bool running;
    const char* stop_reason;
    uint32_t frame_counter;
    uint64_t presentations;
    uint64_t last_load_count;
    bool last_paused;
    bool decoupled;
    bool pacing;
    double presentation_rate;
    double next_rate_check;
    uint32_t run_frames;           // 0 = no limit
    FILE* state_trace;
    double t0;
    double cpu0;
    double last_clock;
    uint32_t suppress_mask;        // buttons invisible to the game until released
    uint32_t keybinds_word;        // keybinds.ini keyboard word P1/P2
    uint16_t keybinds_seats[8];    // keybinds.ini words of seats 3..8
    InputPresses presses;          // command and pad buttons pressed since the words before
    bool volume_demo_done;
    long volume_demo_frame;
    bool volume_demo;
    long ingame_selftest_frame;
    bool ingame_selftest;
    bool paused_note;              // the --paused note is on screen
    bool repaint;                  // the window lost its picture (exposed, resized, a window over it closed)
    FramePacer pacer;
};

// Keys kept from the game until they are released: the key that completed a
// hotkey (Return of Alt+Return, Down of Ctrl+Down) and every key still held
// when a modal screen ends (the Enter that committed a rewind). The game's
// keyboard words are built from SDL's key state with these keys up.
static bool s_swallowed[SDL_NUM_SCANCODES];
static int s_swallowed_count;

static void key_swallow(int scancode)
{
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES || s_swallowed[scancode]) return;
    s_swallowed[scancode] = true;
    s_swallowed_count++;
}

static void key_release(int scancode)
{
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES || !s_swallowed[scancode]) return;
    s_swallowed[scancode] = false;
    s_swallowed_count--;
}

// Keys that went down since the keyboard words were last built. SDL's key
// state only says what is held when the loop looks, so a key pressed and
// released between two frames (a quick tap, a typing script) would never be
// seen; these keys count as held in the next words built, and in no others.
static bool s_pressed[SDL_NUM_SCANCODES];
static int s_pressed_count;

static void key_note_press(int scancode)
{
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES || s_swallowed[scancode] || s_pressed[scancode]) return;
    s_pressed[scancode] = true;
    s_pressed_count++;
}

// Presses nothing is to read: those of a paused game, or of a modal screen
// that has ended.
static void presses_drop()
{
    input_take_presses();
    if (s_pressed_count == 0) return;
    std::memset(s_pressed, 0, sizeof s_pressed);
    s_pressed_count = 0;
}

// After a modal screen: the keys still held stay away from the game, and
// what was pressed while it ran was the modal screen's.
static void keys_swallow_held()
{
    int n = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&n);
    for (int k = 1; k < n && k < SDL_NUM_SCANCODES; k++)
        if (keys[k]) key_swallow(k);
    presses_drop();
}

static void loop_present(LoopState& L, double alpha)
{
    video_present_frame(alpha);
    L.presentations++;
}

static void loop_pump_events(LoopState& L)
{
    StageTimer t = stage_begin(PROFILE_EVENT_PUMP);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (input_handle_pad_event(&ev)) continue;
        switch (ev.type) {
        case SDL_QUIT:
            L.running = false;
            L.stop_reason = "SDL_QUIT event";
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint16_t cmd = input_key_event_command(ev.key.keysym.sym, ev.key.keysym.mod);
            if (ev.type == SDL_KEYUP) key_release(ev.key.keysym.scancode);
            else if (cmd && input_command_player(cmd) < 0) key_swallow(ev.key.keysym.scancode);
            if (ev.type == SDL_KEYDOWN) key_note_press(ev.key.keysym.scancode);
            if (cmd) input_handle_command(cmd, ev.type == SDL_KEYDOWN);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT) &&
                g_window && !sdl_window_is_fullscreen(g_window)) {
                g_window_flags ^= SDL_WINDOW_BORDERLESS;
                SDL_SetWindowBordered(g_window, (g_window_flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
            }
            break;
        case SDL_WINDOWEVENT:
            // Every size change: SDL's size and the real window's agree
            // again before the next picture is laid out.
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && g_window) window_sync_size(g_window);
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || ev.window.event == SDL_WINDOWEVENT_EXPOSED)
                L.repaint = true;
            break;
        case SDL_MOUSEWHEEL:
            if ((SDL_GetModState() & KMOD_CTRL) && sdl_event_wheel_y(ev) != 0)
                video_fit_window_to_display(sdl_event_wheel_y(ev) > 0 ? 1 : -1);
            break;
        default: break;
        }
    }
    stage_end(t);
}

static void loop_selftests(LoopState& L)
{
    if (L.volume_demo && !L.volume_demo_done && (long)L.frame_counter == L.volume_demo_frame) {
        L.volume_demo_done = true;
        int v = g_config.volume - 5;
        g_config.volume = v < 0 ? 0 : v > 100 ? 100 : v;
        g_volume_changed = true;
        g_audio_gain.store((g_config.volume * 128 + 50) / 100, std::memory_order_relaxed);
        osd_show_volume(g_config.volume);
    }
    // The self-test pad's schedule, once per new frame number.
    overlay_selftest_frame(L.frame_counter);
}

// Step 15: keyboard joypad words from keybinds.ini for seats whose source is
// the keyboard, from the keys held now and those pressed since the words
// before; and the command and pad buttons pressed since then.
static void loop_keyboard_words(LoopState& L)
{
    int count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    static uint8_t masked[SDL_NUM_SCANCODES];
    if (s_swallowed_count > 0 || s_pressed_count > 0) {
        int n = count < SDL_NUM_SCANCODES ? count : SDL_NUM_SCANCODES;
        for (int k = 0; k < SDL_NUM_SCANCODES; k++) {
            uint8_t held = k < n ? keys[k] : 0;
            // A key already up (its release went elsewhere, a lost focus)
            // is a game key again.
            if (s_swallowed[k] && !held) key_release(k);
            masked[k] = s_swallowed[k] ? 0 : (uint8_t)(held | s_pressed[k]);
            s_pressed[k] = false;
        }
        s_pressed_count = 0;
        keys = masked;
    }
    uint16_t w[8];
    for (int seat = 0; seat < 8; seat++)
        w[seat] = g_config.source[seat] == INPUT_SOURCE_KEYBOARD ? keybinds_pad_word(keys, seat + 1) : 0;
    L.keybinds_word = (uint32_t)w[0] | ((uint32_t)w[1] << 12);
    for (int seat = 2; seat < 8; seat++) L.keybinds_seats[seat] = w[seat];
    L.presses = input_take_presses();
}

// The held word of ports 1 and 2 from the words built last.
static uint32_t loop_held_word(const LoopState& L)
{
    return (uint32_t)g_player_slots[0].stick_dpad | L.keybinds_word | L.presses.ports | g_keyboard_word |
           g_gamepad_word;
}

static void write_state_trace(LoopState& L)
{
    if (!L.state_trace) return;
    StageTimer t = stage_begin(PROFILE_STATE_TRACE);
    std::fprintf(L.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", L.frame_counter,
                 crc32_compute(g_ram, SNES_WRAM_SIZE), g_cpu.a, g_cpu.x, g_cpu.y, g_cpu.s, g_cpu.d, g_cpu.db, g_cpu.pb,
                 g_cpu.p);
    stage_end(t);
}

// One guest frame, from the seat words to the run-frame limit.
static void loop_guest_frame(LoopState& L, uint32_t script_mask, const uint32_t game_view)
{
    StageTimer guest = stage_begin(PROFILE_GUEST);
    double guest_start = desktop_seconds();
    // Seats 3 and up get their words directly.
    if (!g_restricted_mode) {
        int seats = loop_seat_count();
        for (int seat = 2; seat < seats; seat++) {
            uint16_t word = (uint16_t)(g_command_words[seat] | L.keybinds_seats[seat] | L.presses.seats[seat] |
                                       g_gamepad_words[seat] | g_player_slots[seat].stick_dpad);
            snes_set_pad(seat, word);
        }
    }
    // The title's pre-frame hook; the drain brakes only a paced frame.
    if (g_title && g_title->pre_frame) g_title->pre_frame();
    audio_lock_set_drain_on_leave(L.pacing && g_audio_device != 0);
    // The input word: ports 1 and 2, the script, the connected-port bits.
    uint32_t input = (game_view & 0xFFFu) | (game_view & 0xFFF000u) | ((uint32_t)g_player_slots[1].stick_dpad << 12);
    input |= script_mask & 0xFFFFFFu;
    uint32_t used = script_players_used();
    if (g_player_slots[0].joystick_id >= 0 || g_config.source[0] == INPUT_SOURCE_KEYBOARD || (used & 1))
        input |= 1u << 30;
    if (g_player_slots[1].joystick_id >= 0 || g_config.source[1] == INPUT_SOURCE_KEYBOARD || (used & 2))
        input |= 1u << 31;
    // Run-ahead runs the frame unless it declines or Turbo is on.
    bool ran_ahead = !g_turbo && loop_runahead_run_frame(input);
    if (!ran_ahead) loop_run_guest_frame(input);
    script_apply_pokes();
    osd_fps_tick();
    stage_end(guest);
    L.frame_counter++;
    g_frame_counter = L.frame_counter;
    if (g_title && g_title->frame_stats) {
        StageTimer hook = stage_begin(PROFILE_GAME_HOOK);
        double now = desktop_seconds();
        FrameStats fs = {L.frame_counter, now - L.t0, now - guest_start, (uint32_t)audio_device_rate()};
        g_title->frame_stats(&fs);
        stage_end(hook);
    }
    if (L.frame_counter == 1) host_log("first frame simulated");
    if (L.frame_counter % 3600 == 0) host_log("heartbeat: frame=%u", L.frame_counter);
    // Undrawn Turbo frames are hidden.
    if (g_snes) g_snes->hidden_frame = (g_turbo && L.frame_counter % 16 != 0) ? 1 : 0;
    osd_set_turbo(g_turbo);
    // Draw the picture (run-ahead drew its own) and hand it to the thumbnails.
    {
        StageTimer raster = stage_begin(PROFILE_RASTER_CAPTURE);
        if (!ran_ahead) video_draw_frame_hooks(L.frame_counter);
        if (g_ppu) {
            int w = (g_title && g_title->widescreen) ? g_pic_width : 256;
            loop_statemenu_capture(g_framebuffer, w, g_pic_height);
            loop_rewind_capture(g_framebuffer, w, g_pic_height);
        }
        stage_end(raster);
    }
    audio_lock_set_drain_on_leave(false);
    write_state_trace(L);
    // Pacing off: frames run back to back; on: the schedule advances.
    double now = desktop_seconds();
    if (!L.pacing) pacer_reset(&L.pacer, now, g_sim_hz, L.presentation_rate);
    else {
        bool lag = g_title && g_title->is_lag_frame && g_title->is_lag_frame() != 0;
        pacer_step(&L.pacer, now, lag, snes_emulated_speed_ratio());
    }
    // Present unless hidden; decoupled presentation waits for its period.
    bool hidden = g_snes && g_snes->hidden_frame;
    if (!hidden) {
        bool limit_reached = L.run_frames && L.frame_counter >= L.run_frames;
        if (!(L.decoupled && !pacer_presentation_due(&L.pacer, now)) || limit_reached) {
            double alpha = (!L.decoupled || L.presentation_rate == g_sim_hz) ? 1.0 : pacer_alpha(&L.pacer, now);
            loop_present(L, alpha);
            pacer_advance_presentation(&L.pacer, now);
        }
    }
    if (L.run_frames && L.frame_counter >= L.run_frames) {
        L.running = false;
        L.stop_reason = "RUN_FRAMES reached";
    }
}

// ---------------------------------------------------------------------------
// Modal screens of the state services: the save-state browser and the
// rewind filmstrip. The guest is frozen while they run.
// ---------------------------------------------------------------------------
// The two helpers below present a modal frame and drain the event queue for
// both screens.

// One modal frame: the browser with the toasts in a band under it, or the
// last game picture at twice its size with the filmstrip along the bottom,
// then the toasts and the volume gauge; the first such frame of each kind
// may be dumped.
static void loop_overlay_present()
{
    const uint32_t* canvas = nullptr;
    int cw = 0, ch = 0;
    bool browser = statemenu_get_canvas(&canvas, &cw, &ch) == 1;
    if (!browser) rewind_render(&canvas, &cw, &ch);
    int fw = g_last_frame_width, fh = g_last_frame_height;
    int W = 0, H = 0;
    modal_frame_size(fw, fh, g_pic_width, g_pic_height, browser, &W, &H);
    if (!g_output.begin_draw || W < 1 || H < 1) return;
    uint32_t* px = nullptr;
    int pitch = 0;
    g_output.begin_draw(W, H, &px, &pitch);
    if (px) {
        modal_frame_compose(px, pitch, W, H, g_last_frame, fw, fh, canvas, cw, ch, browser);
        if (canvas) overlay_dump_frame(browser ? OVERLAY_DUMP_BROWSER : OVERLAY_DUMP_REWIND, px, pitch, W, H);
    }
    if (g_output.end_draw) g_output.end_draw();
}

// Drains SDL's queue for a modal screen. The browser is steered with the
// player-1 keys, so their commands run on key down; every command found
// runs released on key up, so no key stays held across the modal.
static void loop_modal_pump(LoopState& L, void (*on_key)(int key, bool repeat), bool browser)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (input_handle_pad_event(&ev)) continue;
        if (ev.type == SDL_QUIT) {
            L.running = false;
            L.stop_reason = "SDL_QUIT event";
        } else if (ev.type == SDL_KEYDOWN) {
            uint16_t cmd = input_key_command_lookup(ev.key.keysym.sym, ev.key.keysym.mod);
            if (browser && cmd >= CMD_CONTROLS_P1 && cmd < CMD_CONTROLS_P1 + 12) input_handle_command(cmd, true);
            if (browser) key_note_press(ev.key.keysym.scancode);
            // A screenshot of the modal screen itself; it leaves the game alone.
            if (cmd == CMD_SCREENSHOT && !ev.key.repeat) video_request_screenshot();
            on_key((int)ev.key.keysym.sym, ev.key.repeat != 0);
        } else if (ev.type == SDL_KEYUP) {
            key_release(ev.key.keysym.scancode);
            uint16_t cmd = input_key_command_lookup(ev.key.keysym.sym, ev.key.keysym.mod);
            if (cmd) input_handle_command(cmd, false);
        }
    }
}

// After a modal screen: audio back, held buttons kept from the game until
// released, frame pacing and blending restarted.
static void loop_modal_end(LoopState& L, uint32_t held)
{
    g_modal_browser_open = false;
    L.repaint = true;  // a paused game's window still shows the modal screen
    keys_swallow_held();
    audio_resync();
    audio_device_pause(g_paused);
    L.suppress_mask |= held;
    if (g_title && g_title->on_reset) g_title->on_reset();
    video_frame_blend_invalidate(g_frame_blend);
    g_pacer_reset_request = true;
}

static void loop_statemenu_key(int key, bool repeat) { statemenu_on_key(key, repeat); }

static uint32_t loop_modal_held_word(LoopState& L)
{
    loop_keyboard_words(L);
    return loop_held_word(L);
}

static void loop_statemenu_modal(LoopState& L)
{
    host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
    g_modal_browser_open = true;
    audio_device_pause(true);
    uint32_t pumps = 0;
    overlay_selftest_begin(OVERLAY_UNDER_TEST_BROWSER);
    while (statemenu_is_open() && L.running) {
        loop_modal_pump(L, loop_statemenu_key, true);
        if (!L.running) statemenu_close();
        overlay_selftest_pad_check(pumps);
        statemenu_on_pad(loop_modal_held_word(L), SDL_GetTicks());
        loop_overlay_present();
        SDL_Delay(8);
        pumps++;
    }
    loop_modal_end(L, loop_modal_held_word(L));
    host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
}

static void loop_filmstrip_key(int key, bool repeat) { filmstrip_key(&g_filmstrip_rewind_actions, key, repeat); }

// The arrow keys held now, as the filmstrip's direction bits: a held key
// repeats its step by the filmstrip's own rule.
static uint32_t loop_filmstrip_keys()
{
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    const uint32_t left = k[SDL_SCANCODE_LEFT] ? (uint32_t)SNES_BTN_LEFT : 0u;
    return left | (k[SDL_SCANCODE_RIGHT] ? (uint32_t)SNES_BTN_RIGHT : 0u);
}

// The filmstrip's pad word: keyboard and gamepad words of players 1 and 2,
// the buttons pressed since the last pump and seat 1's stick directions
// (keys act through the key callback).
static uint32_t loop_filmstrip_pad()
{
    return g_keyboard_word | g_gamepad_word | input_take_presses().ports | (uint32_t)g_player_slots[0].stick_dpad;
}

static void loop_rewind_filmstrip(LoopState& L)
{
    host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
             "commits)");
    g_modal_browser_open = true;
    audio_device_pause(true);
    uint32_t pumps = 0;
    FilmstripPad pad;
    filmstrip_pad_begin(&pad, loop_filmstrip_pad(), loop_filmstrip_keys());  // held on entry: no presses
    overlay_selftest_begin(OVERLAY_UNDER_TEST_REWIND);
    while (rewind_is_open() && L.running) {
        loop_modal_pump(L, loop_filmstrip_key, false);
        if (!L.running) rewind_cancel();
        overlay_selftest_pad_check(pumps);
        filmstrip_pad_update(&pad, &g_filmstrip_rewind_actions, loop_filmstrip_pad(), loop_filmstrip_keys(),
                             SDL_GetTicks());
        loop_overlay_present();
        SDL_Delay(8);
        pumps++;
    }
    loop_modal_end(L, loop_filmstrip_pad());
    video_frame_blend_reset_id();
    // A committed snapshot is a state load the loop must not take as news.
    L.last_load_count = snes_get_state_load_count();
    host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
}

// The first picture of a run started paused: the (still empty) screen with
// a note naming the key that starts the game.
static void loop_show_paused_start()
{
    char keys[64];
    if (!config_keys_of_command(CMD_PAUSE, keys, sizeof keys) &&
        !config_keys_of_command(CMD_PAUSE_DIMMED, keys, sizeof keys))
        std::snprintf(keys, sizeof keys, "the Pause key");
    char note[96];
    std::snprintf(note, sizeof note, "Paused: press %s to play", keys);
    std::printf("Started paused (--paused): press %s to play.\n", keys);
    std::fflush(stdout);
    host_log("starting paused (--paused)");
    osd_toast(note, 600000);
    video_present_frame(1.0);
}

// The in-game launcher, modally; afterwards audio, held buttons and pacing
// as after any modal screen.
static void loop_ingame_launcher(LoopState& L)
{
    bool running = true;
    const char* reason = nullptr;
    desktop_run_ingame_launcher(&running, &reason);
    L.repaint = true;  // its window stood over the game's, or took its place
    g_modal_browser_open = false;
    keys_swallow_held();
    audio_resync();
    audio_device_pause(g_paused);
    L.suppress_mask |= loop_modal_held_word(L);
    g_pacer_reset_request = true;
    if (!running) {
        L.running = false;
        L.stop_reason = reason ? reason : "in-game launcher quit";
    }
}

// OVERLAY_SELFTEST_LOADAT and OVERLAY_SELFTEST: the save-state browser
// opened by its gesture at a frame, steered with scripted pad words.
static void loop_overlay_selftests(LoopState& L)
{
    static bool s_read, s_loadat_done, s_open_done;
    static long s_loadat = -1, s_open = -1;
    if (!s_read) {
        s_read = true;
        bool present;
        long v = env_long_auto("OVERLAY_SELFTEST_LOADAT", &present);
        if (present) s_loadat = v;
        v = env_long_auto("OVERLAY_SELFTEST", &present);
        if (present) s_open = v;
    }
    auto open_by_gesture = [] {
        statemenu_check_open(0);
        statemenu_check_open(STATEMENU_OPEN_MASK);
        return statemenu_is_open();
    };
    auto after = [] {
        if (g_title && g_title->on_reset) g_title->on_reset();
        video_frame_blend_invalidate(g_frame_blend);
        g_pacer_reset_request = true;
    };
    if (!s_loadat_done && s_loadat >= 0 && (long)L.frame_counter == s_loadat) {
        s_loadat_done = true;
        std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", s_loadat);
        if (open_by_gesture()) {
            uint32_t t = SDL_GetTicks();
            statemenu_on_pad(0x100, t);
            statemenu_on_pad(0, t + 1);
            statemenu_close();
            after();
            std::fprintf(stderr, "[overlay_selftest] load issued\n");
        }
    }
    if (!s_open_done && s_open >= 0 && (long)L.frame_counter == s_open) {
        s_open_done = true;
        std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", s_open);
        if (!open_by_gesture()) {
            std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
            return;
        }
        for (int i = 0; i < 30; i++) loop_overlay_present();
        uint32_t t = SDL_GetTicks();
        if (desktop_getenv("OVERLAY_SELFTEST_SAVEONLY")) {
            std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
            statemenu_on_pad(0x200, t);
            statemenu_on_pad(0, t + 1);
        } else if (desktop_getenv("OVERLAY_SELFTEST_SAVELOAD")) {
            std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
            statemenu_on_pad(0x200, t);
            statemenu_on_pad(0, t + 1);
            loop_overlay_present();
            std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
            statemenu_on_pad(0x100, t + 2);
            statemenu_on_pad(0, t + 3);
            std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", statemenu_is_open() ? "open" : "closed");
        }
        bool closed = !statemenu_is_open() || statemenu_close();
        std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n", closed ? "yes" : "no");
        after();
    }
}

static void loop_iteration(LoopState& L)
{
    // The upcoming frame number; the profile window may start here.
    s_profile.upcoming_frame = L.frame_counter + 1;
    if (s_profile.on && !s_profile.window_started && s_profile.upcoming_frame >= s_profile.start_frame_setting) {
        s_profile.window_started = true;
        s_profile.window_start_time = desktop_seconds();
        s_profile.window_first_frame = s_profile.upcoming_frame;
    }
    // A state load anywhere (hotkey, menu, script) resynchronises audio.
    uint64_t loads = snes_get_state_load_count();
    if (loads != L.last_load_count) {
        audio_resync();
        loop_rewind_reset();
        L.last_load_count = loads;
    }
    crash_drill_tick();
    loop_pump_events(L);
    if (!L.running) return;
    loop_selftests(L);
    // Pause edge: the device follows the paused flag (the first pass resumes it).
    if (g_paused != L.last_paused) {
        audio_device_pause(g_paused);
        L.last_paused = g_paused;
        if (!g_paused && L.paused_note) osd_toast_hide();
        L.paused_note = false;
    }
    if (g_paused && !g_request_state_browser && !g_request_rewind && !g_request_ingame_launcher) {
        // A paused game presents nothing new, so a window that lost its
        // picture gets the last one again (dimmed when the pause is).
        if (L.repaint) video_present_last(g_pause_dimmed);
        L.repaint = false;
        presses_drop();  // a key tapped while paused does not act once play goes on
        pacer_reset(&L.pacer, desktop_seconds(), g_sim_hz, L.presentation_rate);
        SDL_Delay(16);
        L.last_clock = desktop_seconds();
        return;
    }
    L.repaint = false;  // a running game presents its next picture anyway
    // Keyboard directions override the sticks of seats 1 and 2.
    uint32_t keyboard = L.keybinds_word | g_keyboard_word;
    if (keyboard & 0xF0u) g_player_slots[0].stick_dpad = 0;
    if (keyboard & 0xF0000u) g_player_slots[1].stick_dpad = 0;
    // A hitch (two clock reads far apart) restarts the schedule.
    double now = desktop_seconds();
    if (now - L.last_clock > 0.05) g_pacer_reset_request = true;
    L.last_clock = now;
    L.pacing = !g_turbo && !g_config.disable_frame_delay;
    L.decoupled = L.pacing && video_presentation_rate(0) > 0;
    // The display's rate, looked at every 0.25 s.
    if (now >= L.next_rate_check) {
        double display = video_display_refresh_rate();
        double r = video_presentation_rate(display);
        if (!(r > 0)) r = g_sim_hz;
        if (r != L.presentation_rate) {
            L.pacer.presentation_deadline = now;
            L.pacer.presentation_rate = r;
            L.presentation_rate = r;
        }
        L.next_rate_check = now + 0.25;
    }
    if (g_pacer_reset_request) {
        pacer_reset(&L.pacer, now, g_sim_hz, L.presentation_rate);
        g_pacer_reset_request = false;
    }
    // Not due yet: present between frames when decoupled, then sleep.
    if (L.pacing && !pacer_simulation_due(&L.pacer, now)) {
        StageTimer wait = stage_begin(PROFILE_DEADLINE_WAIT);
        if (L.decoupled && pacer_presentation_due(&L.pacer, now)) {
            double alpha = L.presentation_rate == g_sim_hz ? 1.0 : pacer_alpha(&L.pacer, now);
            loop_present(L, alpha);
            pacer_advance_presentation(&L.pacer, now);
        }
        double wake = L.decoupled ? pacer_next_wake(&L.pacer) : L.pacer.simulation_deadline;
        while (now < wake) {
            double remaining = (wake - now) * 1000.0;
            SDL_Delay(remaining > 1.5 ? (Uint32)(remaining - 0.5) : 0);
            now = desktop_seconds();
        }
        L.last_clock = now;
        stage_end(wait);
        return;
    }
    loop_keyboard_words(L);
    loop_overlay_selftests(L);
    // The held word; buttons held across a modal screen stay hidden until released.
    uint32_t held = loop_statemenu_hold_mask(loop_held_word(L));
    L.suppress_mask &= held;
    uint32_t game_view = held & ~L.suppress_mask;
    // The in-game launcher: its request or its gesture.
    if (L.ingame_selftest && g_title && g_title->ingame_launcher && (long)L.frame_counter == L.ingame_selftest_frame) {
        std::fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", L.ingame_selftest_frame);
        L.ingame_selftest = false;
        g_request_ingame_launcher = true;
    }
    if (g_title && g_title->ingame_launcher) {
        bool gesture = input_gesture_edge(&g_launcher_gesture, held & 0xFFFu, g_player_slots[0].pressed);
        if ((g_request_ingame_launcher || gesture) && !loop_statemenu_open()) {
            g_request_ingame_launcher = false;
            loop_ingame_launcher(L);
            return;
        }
    }
    g_request_ingame_launcher = false;
    // Rewind: its request or its gesture.
    bool rewind_gesture = input_gesture_edge(&g_rewind_gesture, held & 0xFFFu, g_player_slots[0].pressed);
    if ((g_request_rewind || rewind_gesture) && !loop_statemenu_open()) {
        g_request_rewind = false;
        if (loop_rewind_enter()) {
            loop_rewind_filmstrip(L);
            return;
        }
        // A request that cannot open the filmstrip is said, not dropped.
        if (const char* why = rewind_refusal()) {
            host_log("rewind: %s", why);
            osd_toast(why, 3000);
        }
    }
    g_request_rewind = false;
    // The save-state browser: its gesture or its request, then its modal loop.
    loop_statemenu_check(game_view);
    if (loop_statemenu_open()) {
        loop_statemenu_modal(L);
        return;
    }
    if (g_paused) return;
    uint32_t script_mask = 0;
    if (script_active()) {
        script_mask = script_step();
        if (script_quit()) {
            L.running = false;
            L.stop_reason = script_timed_out() ? "script until timed out" : "script quit";
            return;
        }
    }
    loop_guest_frame(L, script_mask, game_view);
}

static void write_frame_timing(const char* path)
{
    FILE* f = std::fopen(path, "w");
    if (!f) {
        host_log("could not write frame timing file: %s", path);
        return;
    }
    std::fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
               "hook_ms,events_ms,wait_ms\n",
               f);
    for (uint32_t i = 0; i < s_profile.timing_count; i++) {
        const FrameTimingRecord& r = s_profile.timing[i];
        std::fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_seconds - s_profile.window_start_time, r.guest_periods);
        for (int k = 0; k < PROFILE_STAGE_COUNT; k++) std::fprintf(f, ",%.6f", r.stage_seconds[k] * 1000.0);
        std::fputc('\n', f);
    }
    std::fclose(f);
}

static int loop_shutdown(LoopState& L)
{
    double now = desktop_seconds();
    double cpu = desktop_process_cpu_seconds();
    if (L.state_trace) std::fclose(L.state_trace);
    L.state_trace = nullptr;
    if (s_profile.timing) {
        const char* path = desktop_getenv("FRAME_TIMING");
        if (path) write_frame_timing(path);
        std::free(s_profile.timing);
        s_profile.timing = nullptr;
    }
    double elapsed = now - L.t0;
    host_log("exit: %s after %u frames", L.stop_reason, L.frame_counter);
    host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", L.frame_counter,
             (unsigned long long)L.presentations, elapsed);
    double cpu_used = (cpu < 0 || L.cpu0 < 0 || cpu < L.cpu0) ? -1.0 : cpu - L.cpu0;
    host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", elapsed,
             elapsed > 0 ? L.frame_counter / elapsed : 0.0, cpu_used);
    if (s_profile.window_started) {
        host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", s_profile.window_first_frame,
                 L.frame_counter, now - s_profile.window_start_time, s_profile.window_presentations);
        for (int i = 0; i < PROFILE_STAGE_COUNT; i++) {
            const HostProfileStage& s = s_profile.stages[i];
            host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                     k_stage_names[i], s.count, s.total * 1000.0, s.count ? s.total * 1000.0 / s.count : 0.0,
                     s.worst * 1000.0, s.worst_frame);
        }
    }
    if (g_config.autosave && !g_restricted_mode) savestate_slot_saveload(1, 0);
    if (g_volume_changed || g_fullscreen_changed) WriteConfigFile(g_config_path);
    if (!g_restricted_mode) desktop_battery_save_at_exit();
    loop_rewind_reset();
    loop_runahead_free();
    if (g_title && g_title->on_shutdown) g_title->on_shutdown();
    loop_release_host();
    const char* rom = nullptr;
    const char* resume = nullptr;
    bool restart = loop_ingame_launcher_restart(&rom, &resume);
    overlay_selftest_shutdown();
    SDL_Quit();
    // Relaunch when the in-game launcher asked for a restart.
    int code = script_timed_out() ? 3 : 0;
    if (restart) {
        const char* args[8];
        int n = 0;
        args[n++] = "--no-launcher";
        if (g_config_path) {
            args[n++] = "--config";
            args[n++] = g_config_path;
        }
        if (resume) {
            args[n++] = "--resume-state";
            args[n++] = resume;
        }
        if (rom) {
            args[n++] = "--rom";
            args[n++] = rom;
        }
        if (desktop_relaunch_self(n, args)) host_log("in-game launcher: restarted");
        else {
            host_log("in-game launcher: restart FAILED; start the game again");
            code = 1;
        }
    }
    return code;
}

// The launcher's settings page lists the lines of config.ini the host did
// not take as written; a game started straight from a menu or ./run.sh says
// in its picture that there are some (a later notice takes its place).
static void loop_config_notes_toast()
{
    const int n = config_notes_count();
    if (n <= 0) return;
    char text[40];
    if (n == 1) std::snprintf(text, sizeof text, "CONFIG.INI: 1 LINE NOT TAKEN");
    else std::snprintf(text, sizeof text, "CONFIG.INI: %d LINES NOT TAKEN", n);
    osd_toast(text, 10000);
}

// The run that ends before the loop (a script that cannot run): release the
// host without touching saves or the configuration.
static int loop_abort_startup(int code)
{
    loop_release_host();
    SDL_Quit();
    return code;
}

int desktop_main_loop_run(const MainLoopOptions* options)
{
    MainLoopOptions none = {};
    if (!options) options = &none;

    // Start-up: seats, picture and window settings, window size, renderer.
    input_init_seats();
    loop_picture_settings();
    SDL_Window* kept = oui_take_kept_window();
    int win_w, win_h;
    loop_opening_window_size(kept, &win_w, &win_h);
    if (g_config.output_method == OUTPUT_METHOD_OPENGL) {
        g_window_flags |= SDL_WINDOW_OPENGL;
        video_gl_set_swap_mode(video_vsync_mode());
        video_gl_install_backend();
    }
    if (!g_output.init) g_output = g_sdl_output_backend;

    // Frame blending; run-ahead frames (RunAhead, then the environment).
    video_set_frame_blend();
    runahead_set_frames(g_config.run_ahead);
    runahead_read_env();

    // Window and back end: the start-up launcher's window when PLAY left it
    // open (one window from the launcher to the game), else a new one.
    if (kept) {
        g_window = kept;
        loop_adopt_launcher_window(kept, win_w, win_h);
    } else {
        g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win_w, win_h,
                                    g_window_flags);
    }
    if (!g_window) {
        host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
        std::printf("Failed to create window: %s\n", SDL_GetError());
        std::fflush(stdout);
        return loop_abort_startup(1);
    }
    SDL_SetWindowHitTest(g_window, hit_test_thunk, nullptr);
    window_note_windowed_size(win_w, win_h);
    window_sync_size(g_window);
    host_log("window created: %dx%d flags=0x%x", win_w, win_h, g_window_flags);
    if (!g_output.init(g_window)) {
        host_log("renderer init FAILED (output_method=%d)", (int)g_config.output_method);
        g_output = OutputBackend{};
        return loop_abort_startup(1);
    }
    host_log("renderer initialized: %s", renderer_label());

    // Audio lock, the title's sound-file player, the audio device.
    if (!audio_lock_create()) desktop_fatal_error("No mutex");
    if (g_title && g_title->spc_player) {
        SpcPlayerRecord* player = g_title->spc_player();
        g_spc_player = player;
        if (player && player->on_console_reset) {
            player->on_console_reset(player);
            host_log("SPC player initialized");
        }
    }
    loop_config_notes_toast();
    audio_device_setup();

    // Output size, saves directory, battery save, pads, autosave, resume.
    video_update_output_size();
    desktop_mkdir("saves");
    if (!g_restricted_mode) sram_load();
    // The boxes below come up before the game's first frame: behind them the
    // window is black, not the picture the launcher last left in it.
    if (!g_restricted_mode) video_present_black();
    if (!g_restricted_mode && !desktop_saves_check_at_start()) return loop_abort_startup(0);
    if (!g_restricted_mode) desktop_save_folder_notice();
    if (!g_restricted_mode) desktop_battery_load_notice();
    // A box before play (another ROM, the saves) had the keyboard; where no
    // window manager hands it on, none would have it now, and no key would
    // reach the game until the window was clicked.
    if (desktop_take_box_closed()) sdl_window_take_focus(g_window);
    overlay_selftest_setup();
    input_scan_gamepads();
    if (g_config.autosave && !g_restricted_mode) {
        savestate_slot_saveload(2, 0);
        desktop_reset_hooks_after_load();
    }
    if (options->resume_state_path && options->resume_state_path[0]) {
        const char* path = options->resume_state_path;
        if (savestate_load_file(path)) {
            desktop_reset_hooks_after_load();
            host_log("resume state %s: %s", "loaded", path);
            std::remove(path);
        } else {
            host_log("resume state %s: %s", "FAILED to load (kept)", path);
            std::fprintf(stderr, "The save state '%s' could not be loaded (%s); it is kept, and the game starts "
                                 "from the beginning.\n",
                         path, savestate_last_error());
        }
    }
    if (options->script_path && options->script_path[0] && !script_load(options->script_path)) {
        host_log("exit: input script refused");
        return loop_abort_startup(2);
    }
    if (options->framedump_dir && options->framedump_dir[0]) framedump(options->framedump_dir);
    if (g_title && g_title->rewind_options)
        rewind_configure(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
    snes_enable_audio_clock();
    // The mods' per-frame hooks run after each shown frame's APU sync.
    if (g_mods_open) g_snes_mod_frame_hooks = mod_run_frame_hooks;

    // Loop set-up.
    LoopState L = {};
    L.running = true;
    L.stop_reason = "loop ended";
    L.frame_counter = 0;
    g_frame_counter = 0;
    runahead_set_frame_capture(loop_runahead_capture, &L.frame_counter);
    if (!desktop_run_frames_limit(&L.run_frames)) return loop_abort_startup(2);
    const char* trace = desktop_getenv("STATE_TRACE");
    if (trace) L.state_trace = std::fopen(trace, "w");
    s_profile = HostProfile{};
    if (desktop_getenv("FRAME_TIMING"))
        s_profile.timing = (FrameTimingRecord*)std::calloc(FRAME_TIMING_RECORDS, sizeof(FrameTimingRecord));
    s_profile.on = s_profile.timing != nullptr || env_nonzero_int("HOST_PROFILE");
    const char* psf = desktop_getenv("HOST_PROFILE_START_FRAME");
    s_profile.start_frame_setting = psf ? (uint32_t)std::strtoul(psf, nullptr, 10) : 0;
    if (s_profile.start_frame_setting == 0) s_profile.start_frame_setting = 1;
    L.t0 = desktop_seconds();
    L.cpu0 = desktop_process_cpu_seconds();
    L.last_paused = true;
    // --paused: the guest waits for the Pause key. The window shows a first
    // picture saying so rather than nothing.
    g_paused = options->start_paused;
    double display = video_display_refresh_rate();
    L.presentation_rate = video_presentation_rate(display);
    if (!(L.presentation_rate > 0)) L.presentation_rate = g_sim_hz;
    pacer_reset(&L.pacer, desktop_seconds(), g_sim_hz, L.presentation_rate);
    L.next_rate_check = 0;
    L.last_clock = desktop_seconds();
    bool present;
    L.volume_demo_frame = env_long_auto("VOLUME_DEMO", &present);
    L.volume_demo = present;
    L.ingame_selftest_frame = env_long_auto("INGAME_LAUNCHER_SELFTEST", &present);
    L.ingame_selftest = present;
    rewind_init();
    if (env_nonzero_int("OSD_FPS") || g_config.display_perf_title) osd_set_fps_visible(true);
    L.last_load_count = snes_get_state_load_count();
    statemenu_set_frame_capture(video_render_hook);
    // The menu's key hint names the keyboard keys that are player 1's A and X.
    statemenu_set_keys(SDL_GetScancodeName((SDL_Scancode)g_keybinds_players[0][0]),
                       SDL_GetScancodeName((SDL_Scancode)g_keybinds_players[0][2]));
    host_log("entering main loop");
    if (audio_device_missing()) osd_toast("No sound device: playing silent", 8000);
    if (s_window_fit_note[0]) osd_toast(s_window_fit_note, 6000);
    if (g_paused) {
        loop_show_paused_start();
        L.paused_note = true;
    }

    while (L.running) loop_iteration(L);
    return loop_shutdown(L);
}
