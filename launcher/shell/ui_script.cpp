// The UI script and its screenshot (see the header). UI thread only; the
// command text is copied once at load, commands point into that copy.
//
// Coordinates: a "click:" gives logical units. Mouse events travel in the
// window's own units and the frame loop divides them by the pixel ratio, so
// the pushed events carry logical x ratio, and the frame loop's one division
// brings them back to where the command says. Keys: the ImGui back end
// applies a down and an up of one frame together, so the release of a
// scripted key is pushed one step later.
#include "launcher/shell/ui_script.h"

#include <SDL.h>
#include <epoxy/gl.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/pages/page_registry.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/state/binding_state.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/text_utils.h"

namespace {

enum WaitKind { WAIT_NONE, WAIT_JOB, WAIT_JOB_DONE, WAIT_CAPTURE, WAIT_CAPTURE_DONE, WAIT_VIEW, WAIT_COMMIT };

struct UiScript {
    char text[2048];
    const char* commands[64];
    int count;
    int next;
    int wait;
    bool active;
    char last_text[256];
    int32_t pending_key_up;   // key code to release at the next step, 0 none
    // A state the next command needs (a job's status text, a capture
    // listening, a page drawn): the script holds until it holds, or gives
    // up after kWaitStateFrames and says so.
    WaitKind wait_kind;
    const char* wait_arg;     // the command's argument (status text, page name)
    const char* wait_command; // the whole command, for the give-up line
    int wait_frames;          // frames left before the script goes on anyway
    bool wait_saw_job;        // waitjobdone: a job was seen running since the wait began
    bool mouse_set;
    float mouse_x, mouse_y;   // logical
    uint32_t frames;          // steps since the load: the script's clock
};
UiScript g_script;

// A wait for a state gives up after this many frames (half a minute and
// more: the frame loop runs at most about 60 of them a second while a
// script runs).
constexpr int kWaitStateFrames = 1800;

bool starts(const char* cmd, const char* prefix, const char** arg)
{
    size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n) != 0) return false;
    *arg = cmd + n;
    return true;
}

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_key(Uint32 window, int32_t key, bool down)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

// Without a platform (the tests of the script itself) no window bounds a
// click but the largest window SDL2 opens.
const float kNoWindowSize = 16384.0f;

void run_click(LauncherPlatform* p, const char* arg)
{
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) != 2) {
        std::fprintf(stderr, "[dbg] bad click: %s\n", arg);
        return;
    }
    // A point outside the window (or not a number) is refused before it is
    // turned into the window's whole units.
    const float w = p ? (float)p->logical_width : kNoWindowSize, h = p ? (float)p->logical_height : kNoWindowSize;
    if (!(x >= 0 && x < w && y >= 0 && y < h)) {
        std::fprintf(stderr, "[dbg] click outside the window: %s\n", arg);
        return;
    }
    float ratio = p && p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
    int wx = static_cast<int>(x * ratio), wy = static_cast<int>(y * ratio);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, wx, wy);
    g_script.mouse_set = true;
    g_script.mouse_x = x;
    g_script.mouse_y = y;
    Uint32 id = window_id(p);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = wx;
    e.motion.y = wy;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = wx;
    e.button.y = wy;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

void run_text(LauncherPlatform* p, const char* arg)
{
    oui_copy(g_script.last_text, arg);
    // SDL2 carries at most 31 bytes per text event: send whole characters
    // in pieces.
    const char* t = g_script.last_text;
    size_t left = std::strlen(t);
    while (left > 0) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        size_t n = oui_copy_text_n(e.text.text, sizeof e.text.text, t, left);
        if (n == 0) break;
        SDL_PushEvent(&e);
        t += n;
        left -= n;
    }
}

void run_view(LauncherState* s, const char* name)
{
    int32_t page = oui_page_by_script_name(name);
    if (page < 0) return;
    if (page == LAUNCHER_PAGE_LOBBY_LIST) s->netplay.lobby_connecting = false;
    oui_set_page(s, page);
}

int clamp_player(int n) { return n < 0 ? 0 : n > 7 ? 7 : n; }

void wait_for(WaitKind kind, const char* command, const char* arg)
{
    g_script.wait_kind = kind;
    g_script.wait_command = command;
    g_script.wait_arg = arg;
    g_script.wait_frames = kWaitStateFrames;
    g_script.wait_saw_job = false;
}

// The script steps after the frame was drawn: a page current now is on the
// window; a capture that listens now took the click of an earlier command.
bool state_reached(const LauncherState* s)
{
    UiScript& g = g_script;
    // The launch commit's modal steps the script without a state: it has
    // gone when a state comes back.
    if (g.wait_kind == WAIT_COMMIT) return s != nullptr;
    if (!s) return false;
    switch (g.wait_kind) {
    case WAIT_JOB: return std::strstr(s->jobs.job_status_text, g.wait_arg) != nullptr;
    case WAIT_JOB_DONE:
        // A job the command before started: seen running, then ended (the
        // click that starts it lands a frame or two after its command).
        if (s->jobs.job_busy) g.wait_saw_job = true;
        return g.wait_saw_job && !s->jobs.job_busy;
    case WAIT_CAPTURE: return oui_capture_active(s);
    case WAIT_CAPTURE_DONE: return !oui_capture_active(s);
    case WAIT_VIEW: return s->page == oui_page_by_script_name(g.wait_arg);
    case WAIT_COMMIT:
    case WAIT_NONE: break;
    }
    return true;
}

bool step(LauncherPlatform* p, LauncherState* s)
{
    UiScript& g = g_script;
    if (!g.active || (s && s->action != LAUNCHER_ACTION_NONE)) return false;
    g.frames++;
    if (g.pending_key_up) {
        push_key(window_id(p), g.pending_key_up, false);
        g.pending_key_up = 0;
    }
    if (g.wait > 0) {
        g.wait--;
        return false;
    }
    if (g.wait_kind != WAIT_NONE) {
        if (!state_reached(s) && --g.wait_frames > 0) return false;
        if (g.wait_frames <= 0) std::fprintf(stderr, "[dbg] script: gave up waiting (%s)\n", g.wait_command);
        g.wait_kind = WAIT_NONE;
    }
    if (g.next >= g.count) return true;
    const char* cmd = g.commands[g.next];
    const char* arg = nullptr;
    bool needs_state = starts(cmd, "view:", &arg) || starts(cmd, "player:", &arg) ||
                       starts(cmd, "capbtn:", &arg) || starts(cmd, "caphk:", &arg);
    if (!s && needs_state) return false;
    g.next++;
    if (starts(cmd, "view:", &arg)) {
        run_view(s, arg);
    } else if (starts(cmd, "player:", &arg)) {
        s->current_player = clamp_player(std::atoi(arg));
    } else if (starts(cmd, "capbtn:", &arg)) {
        oui_capture_start_button(s, std::atoi(arg));
    } else if (starts(cmd, "caphk:", &arg)) {
        oui_capture_start_hotkey(s, std::atoi(arg));
    } else if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            oui_platform_frame_begin(p);
        }
    } else if (starts(cmd, "click:", &arg)) {
        run_click(p, arg);
    } else if (starts(cmd, "key:", &arg)) {
        SDL_Keycode key = std::strcmp(arg, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
        if (key == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        else oui_script_key_event(p, key);
    } else if (starts(cmd, "text:", &arg)) {
        run_text(p, arg);
    } else if (starts(cmd, "wait:", &arg)) {
        g.wait = std::atoi(arg);
    } else if (starts(cmd, "waitjob:", &arg)) {
        wait_for(WAIT_JOB, cmd, arg);
    } else if (std::strcmp(cmd, "waitjobdone") == 0) {
        wait_for(WAIT_JOB_DONE, cmd, nullptr);
    } else if (std::strcmp(cmd, "waitcommit") == 0) {
        wait_for(WAIT_COMMIT, cmd, nullptr);
    } else if (std::strcmp(cmd, "waitcap") == 0) {
        wait_for(WAIT_CAPTURE, cmd, nullptr);
    } else if (std::strcmp(cmd, "waitcapdone") == 0) {
        wait_for(WAIT_CAPTURE_DONE, cmd, nullptr);
    } else if (starts(cmd, "waitview:", &arg)) {
        if (oui_page_by_script_name(arg) < 0) std::fprintf(stderr, "[dbg] unknown page: %s\n", arg);
        else wait_for(WAIT_VIEW, cmd, arg);
    } else if (starts(cmd, "shot:", &arg)) {
        int w = p ? p->pixel_width : 0, h = p ? p->pixel_height : 0;
        oui_script_screenshot(arg, w, h);
    } else if (std::strcmp(cmd, "close") == 0) {
        // As the window's close button: the frame loop sees the request.
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = window_id(p);
        SDL_PushEvent(&e);
    } else if (std::strcmp(cmd, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return false;
}

}  // namespace

void oui_script_load_text(const char* text)
{
    UiScript& g = g_script;
    g = UiScript{};
    if (!text || !*text) return;
    std::snprintf(g.text, sizeof g.text, "%s", text);
    char* piece = g.text;
    while (piece) {
        char* semi = std::strchr(piece, ';');
        if (semi) *semi = 0;
        while (*piece == ' ' || *piece == '\t' || *piece == '\n' || *piece == '\r') piece++;
        if (*piece && g.count < 64) g.commands[g.count++] = piece;
        piece = semi ? semi + 1 : nullptr;
    }
    g.active = g.count > 0;
    if (g.active) std::fprintf(stderr, "[dbg] script: %d commands\n", g.count);
}

void oui_script_load() { oui_script_load_text(SDL_getenv("QVX_SCRIPT")); }

bool oui_script_active() { return g_script.active; }
int oui_script_command_count() { return g_script.count; }

bool oui_script_step(LauncherPlatform* p, LauncherState* s)
{
    bool quit = step(p, s);
    if (quit && s) s->action = LAUNCHER_ACTION_QUIT;
    return quit;
}

bool oui_script_wants_quit(LauncherPlatform* p) { return step(p, nullptr); }

uint32_t oui_script_clock_ms() { return (uint32_t)((uint64_t)g_script.frames * 1000 / 60); }

bool oui_script_mouse(float* x, float* y)
{
    if (!g_script.mouse_set) return false;
    *x = g_script.mouse_x;
    *y = g_script.mouse_y;
    return true;
}

void oui_script_key_event(LauncherPlatform* p, int32_t key)
{
    if (g_script.pending_key_up) push_key(window_id(p), g_script.pending_key_up, false);
    push_key(window_id(p), key, true);
    g_script.pending_key_up = key;
}

bool oui_script_screenshot(const char* file, int width, int height)
{
    if (width <= 0 || height <= 0 || !file) return false;
    std::vector<uint8_t> px;
    try {
        px.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    } catch (...) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", file);
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // RGBA to RGB in place, then bottom-up to top-down.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; i++) {
        px[i * 3 + 0] = px[i * 4 + 0];
        px[i * 3 + 1] = px[i * 4 + 1];
        px[i * 3 + 2] = px[i * 4 + 2];
    }
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> tmp(row);
    for (int y = 0; y < height / 2; y++) {
        uint8_t* a = px.data() + static_cast<size_t>(y) * row;
        uint8_t* b = px.data() + static_cast<size_t>(height - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(px.data(), static_cast<int>(row), width, height, 3, &len);
    bool ok = false;
    if (png) {
        FILE* f = std::fopen(file, "wb");
        if (f) {
            ok = std::fwrite(png, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len);
            ok = std::fclose(f) == 0 && ok;
        }
        STBIW_FREE(png);
    }
    if (ok) std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", file, width, height);
    else std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", file);
    return ok;
}
