// oui_backend_run: the launcher's render loop, the only place where ImGui
// frames are made. Set-up (ImGui and its SDL2 and OpenGL 3 back ends,
// pictures, fonts, the UI script), then per frame: exit test, commit
// completion, smoke limit, events, sizes, fonts, pads, new frame, the main
// window (or the launch-commit modal), render, commit pre-check and start,
// draw, one script step, swap. Then tear-down.
//
// The loop never ends while a launch commit runs: a close request is
// remembered and carried out when the commit finishes. An idle launcher
// sleeps in SDL's event wait (see "How long a frame waits") and draws a
// frame only when its picture differs from the one on the window: software
// OpenGL (Mesa on a machine without a GPU, with no real vertical sync) would
// otherwise spend more than a core redrawing an unchanging window.
//
// [SECTION] Pictures
// [SECTION] The commit modal
// [SECTION] How long a frame waits
// [SECTION] Closing the in-game launcher
// [SECTION] oui_backend_run
#include "launcher/shell/frame_loop.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binding/bind_state.h"
#include "launcher/emoji/emoji_cache.h"
#include "launcher/emoji/emoji_raster.h"
#include "launcher/emoji/flag_sheet.h"
#include "launcher/input/bind_capture.h"
#include "launcher/netplay/moderation.h"
#include "launcher/mods_ui/launch_commit.h"
#include "launcher/pages/page_registry.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/section_registry.h"
#include "launcher/shell/boot_timing.h"
#include "launcher/shell/key_nav.h"
#include "launcher/shell/launcher_textures.h"
#include "launcher/shell/main_window.h"
#include "launcher/shell/ui_script.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/fonts.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"

// ---------------------------------------------------------------------------
// [SECTION] Pictures
// ---------------------------------------------------------------------------
static LauncherTextures s_textures;

LauncherTextures* oui_textures() { return &s_textures; }

static std::string img(const char* name) { return oui_asset_path((std::string("assets/img/") + name).c_str()); }

// A 32-bit TGA keeps its own alpha; anything else is keyed on its first pixel.
static LauncherTexture load_pad_picture(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char header[18];
    bool has_alpha = false;
    if (f) {
        has_alpha = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        std::fclose(f);
    }
    return has_alpha ? oui_texture_load(path.c_str()) : oui_texture_load_keyed(path.c_str(), 24);
}

static void load_textures(const LauncherState* s)
{
    LauncherTextures& t = s_textures;
    t = LauncherTextures{};
    const ConsoleProfile* p = s->profile;
    t.box_art = oui_texture_load(s->box_art_path && s->box_art_path[0] ? oui_asset_path(s->box_art_path).c_str()
                                                                       : img("boxart.tga").c_str());
    t.pad = load_pad_picture(img(p->pad_image ? p->pad_image : "pad.tga"));
    if (p->pad_image_analog) t.pad_analog = load_pad_picture(img(p->pad_image_analog));
    if (p->pad_image_digital) t.pad_digital = load_pad_picture(img(p->pad_image_digital));
    if (!p->brand_image) {
        t.brand = oui_texture_load(img("brand_mark.tga").c_str());
    } else if (p->brand_image[0]) {
        t.brand = oui_texture_load(img(p->brand_image).c_str());
        t.brand_from_profile = true;
    }
    if (p->wordmark_image && p->wordmark_image[0]) t.wordmark = oui_texture_load(img(p->wordmark_image).c_str());
    if (oui_pad_port_count(s) > 0) {
        static const char* const kCarts[OUI_CARTS] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                                      "cart_yellow.tga", "cart_green.tga"};
        for (int i = 0; i < OUI_CARTS; i++) t.cart[i] = oui_texture_load(img(kCarts[i]).c_str());
        t.tpak_empty = oui_texture_load(img("tpak_empty.tga").c_str());
    }
    static const char* const kVerdicts[OUI_VERDICTS] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                                        "verdict_none.tga"};
    for (int i = 0; i < OUI_VERDICTS; i++) t.verdict[i] = oui_texture_load(img(kVerdicts[i]).c_str());
    t.memcard = oui_texture_load(img("memcard.tga").c_str());
    if (!oui_flag_atlas_load(img("flags.png").c_str()))
        std::fprintf(stderr, "[oui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

static void delete_textures()
{
    LauncherTextures& t = s_textures;
    LauncherTexture* all[] = {&t.box_art,    &t.pad,        &t.pad_analog, &t.pad_digital, &t.brand,
                              &t.wordmark,   &t.tpak_empty, &t.memcard};
    for (LauncherTexture* x : all) oui_texture_delete(x);
    for (LauncherTexture& x : t.cart) oui_texture_delete(&x);
    for (LauncherTexture& x : t.verdict) oui_texture_delete(&x);
}

// ---------------------------------------------------------------------------
// [SECTION] The commit modal
// ---------------------------------------------------------------------------
static void commit_modal(const ThemePalette* theme, bool close_pending)
{
    ImGuiViewport* vp = ImGui::GetMainViewport();
    oui_backdrop(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    const float* c = theme->colours[THEME_BG];
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(c[0], c[1], c[2], c[3]));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("Preparing your game...");
    // An indeterminate bar of our own: a block sliding across the track.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(a, ImVec2(a.x + w, a.y + 12), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    float t = static_cast<float>(ImGui::GetTime());
    float phase = t * 0.8f - static_cast<float>(static_cast<int>(t * 0.8f));
    float x0 = a.x + (w * 1.3f) * phase - w * 0.3f;
    float x1 = x0 + w * 0.3f;
    if (x0 < a.x) x0 = a.x;
    if (x1 > a.x + w) x1 = a.x + w;
    if (x1 > x0) dl->AddRectFilled(ImVec2(x0, a.y), ImVec2(x1, a.y + 12), ImGui::GetColorU32(ImGuiCol_CheckMark), 4);
    ImGui::Dummy(ImVec2(w, 12));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(close_pending ? "Closing when preparation finishes."
                                         : "Checking and preparing your selected content. Please wait.");
    ImGui::PopTextWrapPos();
    ImGui::End();
    ImGui::PopStyleColor();
}

static bool commit_modal_showing(const LaunchCommit& c) { return c.running; }

// ---------------------------------------------------------------------------
// [SECTION] How long a frame waits
// ---------------------------------------------------------------------------
// Each frame waits for an event at most:
//   16 ms  within a quarter second of the last event (ImGui settles popups,
//          hover and fades over a few frames after an input), and while
//          something moves on its own: the commit modal's bar, a binding
//          capture waiting for its input, a UI script or smoke run counting
//          frames, the netplay pages polling their provider, a key, button
//          or pad direction held (repeats), fonts waiting for a rebuild;
//   33 ms  while a job runs (its spinner and the worker's progress);
//  200 ms  while a text field has the keyboard (its cursor blinks);
//  500 ms  otherwise: a pad plugged in is noticed then, and a text a
//          timer takes away (a "Saved!" note) goes.
// A frame built this way is drawn only when its draw data differs from the
// frame on the window, or when the window itself asked (shown, exposed,
// resized), fonts were rebuilt, or a script or smoke run counts frames.
enum : int { WAIT_ACTIVE_MS = 16, WAIT_JOB_MS = 33, WAIT_TYPING_MS = 200, WAIT_IDLE_MS = 500 };
constexpr uint64_t SETTLE_MS = 250;
// Frames made for the window's first picture before it is drawn (see 8.-10.).
constexpr int SETTLE_PASSES = 5;

static bool anything_held(const ImGuiIO& io)
{
    for (bool down : io.MouseDown)
        if (down) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    for (float v : io.NavInputs)
        if (v > 0) return true;
    return false;
}

static int frame_wait_ms(const LauncherState* s, bool modal, bool counting_frames, uint64_t since_event_ms)
{
    const ImGuiIO& io = ImGui::GetIO();
    const int page = s->page;
    const bool netplay_page = page == LAUNCHER_PAGE_LOBBY_LIST || page == LAUNCHER_PAGE_LOBBY_ROOM ||
                              page == LAUNCHER_PAGE_NETPLAY_MODE || page == LAUNCHER_PAGE_SIGN_IN;
    if (since_event_ms < SETTLE_MS || modal || counting_frames || oui_capture_active(s) || netplay_page ||
        g_oui_fonts_dirty || ImGui::IsAnyItemActive() || anything_held(io))
        return WAIT_ACTIVE_MS;
    if (s->jobs.job_busy) return WAIT_JOB_MS;
    if (io.WantTextInput) return WAIT_TYPING_MS;
    return WAIT_IDLE_MS;
}

// FNV-1a over what the renderer would draw: two frames with one signature
// put the same pixels on the window (the textures they name do not change
// between font builds).
static uint64_t mix(uint64_t h, const void* data, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static uint64_t draw_signature(const ImDrawData* d, const LauncherPlatform* platform)
{
    uint64_t h = 14695981039346656037ull;
    h = mix(h, &platform->pixel_width, sizeof platform->pixel_width);
    h = mix(h, &platform->pixel_height, sizeof platform->pixel_height);
    if (!d || !d->Valid) return h;
    h = mix(h, &d->DisplaySize, sizeof d->DisplaySize);
    h = mix(h, &d->FramebufferScale, sizeof d->FramebufferScale);
    for (int n = 0; n < d->CmdListsCount; n++) {
        const ImDrawList* list = d->CmdLists[n];
        h = mix(h, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        h = mix(h, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            h = mix(h, &c.ClipRect, sizeof c.ClipRect);
            h = mix(h, &c.TextureId, sizeof c.TextureId);
            h = mix(h, &c.VtxOffset, sizeof c.VtxOffset);
            h = mix(h, &c.IdxOffset, sizeof c.IdxOffset);
            h = mix(h, &c.ElemCount, sizeof c.ElemCount);
            const bool callback = c.UserCallback != nullptr;
            h = mix(h, &callback, sizeof callback);
        }
    }
    return h;
}

// ---------------------------------------------------------------------------
// [SECTION] Closing the in-game launcher
// ---------------------------------------------------------------------------
// Closing the in-game launcher's window is its RESUME: the mods are checked as
// RESUME checks them. A refusal must not resume the game as if nothing was
// refused, so the launcher stays open on the Mods page with the reason, as
// after a refused RESUME; the player may change the mods, close again or
// quit the game.
static void in_game_close(LauncherState* state, LauncherPlatform* platform)
{
    if (launcher_check_play_on_close(state)) {
        state->action = LAUNCHER_ACTION_PLAY;
        return;
    }
    platform->closed = false;
    oui_set_page(state, LAUNCHER_PAGE_MODS);
    std::fprintf(stderr, "[launcher] closing the in-game launcher refused by its mods; it stays on the Mods page: %s\n",
                 state->status_text);
}

// ---------------------------------------------------------------------------
// [SECTION] oui_backend_run
// ---------------------------------------------------------------------------
static void scale_mouse(SDL_Event* e, float ratio)
{
    if (ratio == 1.0f || !(ratio > 0)) return;
    switch (e->type) {
    case SDL_MOUSEMOTION:
        e->motion.x = static_cast<Sint32>(e->motion.x / ratio);
        e->motion.y = static_cast<Sint32>(e->motion.y / ratio);
        e->motion.xrel = static_cast<Sint32>(e->motion.xrel / ratio);
        e->motion.yrel = static_cast<Sint32>(e->motion.yrel / ratio);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e->button.x = static_cast<Sint32>(e->button.x / ratio);
        e->button.y = static_cast<Sint32>(e->button.y / ratio);
        break;
    case SDL_MOUSEWHEEL:
        e->wheel.mouseX = static_cast<Sint32>(e->wheel.mouseX / ratio);
        e->wheel.mouseY = static_cast<Sint32>(e->wheel.mouseY / ratio);
        break;
    default: break;
    }
}

static bool starts_with(const char* text, const char* prefix)
{
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int32_t oui_backend_run(LauncherPlatform* platform, LauncherState* state, const ThemePalette* palette)
{
    // 1.
    oui_boot_timing_mark("oui:backend_run:begin");
    LaunchCommit commit{};
    commit.state = state;
    g_launch_commit = &commit;
    // 2.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    bool pad_pressed = false;
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const char* nav_always = std::getenv("QVX_NAV_ALWAYS");
    const bool nav_always_on = nav_always && nav_always[0] == '1';
    // 3.
    oui_set_current_palette(palette);
    ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    oui_boot_timing_mark("oui:imgui_gl_ready");
    // 4.
    load_textures(state);
    oui_boot_timing_mark("oui:textures_loaded");
    // The player's moderation list, in the launcher's base folder.
    moderation_load(oui_asset_path("").c_str());
    // 5. Fonts; the emoji cache tells the loop when the atlas needs its new glyphs.
    oui_emoji_backend_probe();
    oui_emoji_set_dirty_flag(&g_oui_fonts_dirty);
    std::string fonts[OUI_FONT_ROLES];
    for (int r = 0; r < OUI_FONT_ROLES; r++) fonts[r] = oui_font_file(static_cast<OuiFontRole>(r));
    // 6.
    oui_script_load();
    oui_page_log_reset();
    // A scripted run keeps the script's time: the capture's time-out and
    // ImGui's clock (the notes shown for a while, the animations) count its
    // frames.
    const bool script_clock = oui_script_active();
    if (script_clock) bind_capture_set_clock(oui_script_clock_ms);
    // 7.
    const char* smoke = SDL_getenv("QVX_SMOKE_FRAMES");
    const long smoke_limit = smoke ? std::strtol(smoke, nullptr, 10) : 0;
    long frames = 0;
    bool first_swap = false, fonts_built = false;
    uint64_t last_event_ms = SDL_GetTicks64();
    bool window_asks = true;        // the next frame is drawn whatever it shows
    uint64_t on_window = 0;         // the signature of the frame last drawn
    float font_scale = 0;
    ConnectedPad pads[LAUNCHER_MAX_PADS];
    std::string last_precheck_path;
    const void* last_precheck_provider = nullptr;

    bool player_closed = false;  // this frame's events closed the window
    for (;;) {
        const bool modal = commit_modal_showing(commit);
        // 1.
        if ((state->action != LAUNCHER_ACTION_NONE || platform->closed) && !modal) break;
        // 2. A finished commit.
        if (commit.running && commit.done) {
            if (commit.worker.joinable()) commit.worker.join();
            commit.running = false;
            if (commit.close_when_done || platform->closed) {
                platform->closed = true;
            } else if (commit.ok) {
                state->status_text[0] = 0;
                if (commit.launch_after_commit) state->action = LAUNCHER_ACTION_PLAY;
            } else {
                oui_copy(state->status_text, commit.worker_error);
                oui_set_page(state, LAUNCHER_PAGE_MODS);
            }
            if (platform->closed || state->action != LAUNCHER_ACTION_NONE) break;
        }
        // 3. Smoke limit.
        if (smoke_limit > 0 && ++frames > smoke_limit) {
            if (commit_modal_showing(commit)) {
                commit.close_when_done = true;
            } else {
                platform->closed = true;
                break;
            }
        }
        // 4. Events: the wait is as long as nothing on the window can change.
        SDL_Event ev;
        const bool counting = smoke_limit > 0 || oui_script_active() || !first_swap;
        const int wait = frame_wait_ms(state, commit_modal_showing(commit), counting,
                                       SDL_GetTicks64() - last_event_ms);
        bool have = SDL_WaitEventTimeout(&ev, wait) != 0;
        if (have) last_event_ms = SDL_GetTicks64();
        while (have) {
            scale_mouse(&ev, platform->pixel_ratio);
            if (ev.type == SDL_WINDOWEVENT) window_asks = true;
            bool close = ev.type == SDL_QUIT ||
                         (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE);
            if (close) {
                if (commit_modal_showing(commit)) commit.close_when_done = true;
                else platform->closed = player_closed = true;
            }
            if (commit_modal_showing(commit)) {
                ImGui_ImplSDL2_ProcessEvent(&ev);
            } else if (!oui_capture_event_filter(state, &ev)) {
                if (ev.type == SDL_JOYBUTTONDOWN || ev.type == SDL_CONTROLLERBUTTONDOWN) pad_pressed = true;
                if (!oui_keynav_hold_event(&ev)) ImGui_ImplSDL2_ProcessEvent(&ev);
            }
            have = SDL_PollEvent(&ev) != 0;
        }
        oui_keynav_release_held();
        if (player_closed && platform->closed && state->in_game && state->action == LAUNCHER_ACTION_NONE)
            in_game_close(state, platform);
        player_closed = false;
        // 5.
        oui_platform_frame_begin(platform);
        // 6. Fonts.
        if (!fonts_built || platform->content_scale != font_scale || g_oui_fonts_dirty) {
            oui_build_font_atlas(palette, platform->content_scale, fonts[0].c_str(), fonts[1].c_str(),
                                 fonts[2].c_str(), fonts[3].c_str());
            font_scale = platform->content_scale;
            if (!fonts_built) oui_boot_timing_mark("oui:fonts_built");
            fonts_built = true;
            window_asks = true;
        }
        // 7. Pads.
        const bool modal_now = commit_modal_showing(commit);
        if (!modal_now) {
            int n = oui_gamepads_refresh(pads, LAUNCHER_MAX_PADS, state->desc.motion != 0);
            oui_set_connected_pads(pads, n);
            bind_psx_autoassign_pads(state, pads, n);
            bind_snes_autoassign_pads(state, pads, n);
            oui_capture_poll(state, pads, n);
        }
        // 8.-10. The frame. The window's first picture is made ahead: a card
        // takes its height from what its content reached on the frame before,
        // and the default focus shows from the frame after the one that placed
        // it, so before the first swap frames are made (not drawn) until two
        // in a row come out the same, SETTLE_PASSES at most.
        uint64_t settling = 0;
        for (int pass = 0;; pass++) {
            // 8. New frame.
            ImGui_ImplOpenGL3_NewFrame();
            bool pad_nav = !modal_now && !oui_capture_active(state) && pad_pressed;
            if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
            ImGui_ImplSDL2_NewFrame();
            if (script_clock) io.DeltaTime = 1.0f / 60.0f;
            if (!(io.DeltaTime > 0)) io.DeltaTime = 1.0f / 60.0f;  // two passes on one clock reading
            if (platform->window && platform->logical_width > 0) {
                if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
                    io.DisplaySize = ImVec2(0, 0);
                } else if (platform->pixel_ratio != 1.0f) {
                    io.DisplaySize = ImVec2(static_cast<float>(platform->logical_width),
                                            static_cast<float>(platform->logical_height));
                    io.DisplayFramebufferScale = ImVec2(platform->content_scale, platform->content_scale);
                    const char* driver = SDL_GetCurrentVideoDriver();
                    bool desktop_driver = starts_with(driver, "windows") || starts_with(driver, "cocoa") ||
                                          starts_with(driver, "x11") || starts_with(driver, "DIVE") ||
                                          starts_with(driver, "VMAN");
                    if (desktop_driver && (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_INPUT_FOCUS)) {
                        int gx = 0, gy = 0, wx = 0, wy = 0;
                        SDL_GetGlobalMouseState(&gx, &gy);
                        SDL_GetWindowPosition(platform->window, &wx, &wy);
                        io.MousePos = ImVec2((gx - wx) / platform->pixel_ratio, (gy - wy) / platform->pixel_ratio);
                    }
                }
            }
            // SDL's global pointer position can lag behind the pointer: X11
            // keeps it from the last XInput raw event, and pointer moves
            // injected through XTEST (remote desktops, input tools) bring
            // none, so hovers and tooltips stayed where the last click was.
            // Over the window with no button held, the window's own pointer
            // position, which every motion event updates, is taken instead.
            if (platform->window && SDL_GetMouseFocus() == platform->window && !ImGui::IsAnyMouseDown()) {
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                const float ratio = platform->pixel_ratio > 0 ? platform->pixel_ratio : 1.0f;
                io.MousePos = ImVec2(mx / ratio, my / ratio);
            }
            float sx = 0, sy = 0;
            if (oui_script_mouse(&sx, &sy)) io.MousePos = ImVec2(sx, sy);
            oui_keynav_new_frame();
            if (nav_always_on) ImGui::GetCurrentContext()->NavDisableHighlight = false;
            // 9.
            if (modal_now) commit_modal(palette, commit.close_when_done);
            else oui_launcher_window(state, palette, static_cast<float>(platform->logical_width),
                                     static_cast<float>(platform->logical_height));
            // 10.
            oui_keynav_end_frame();
            ImGui::Render();
            if (first_swap || pass + 1 >= SETTLE_PASSES) break;
            const uint64_t made = draw_signature(ImGui::GetDrawData(), platform);
            if (pass > 0 && made == settling) break;
            settling = made;
        }
        // 11. The commit pre-check.
        if (!modal_now && state->action == LAUNCHER_ACTION_NONE && !platform->closed &&
            state->media.game.game_selected && !state->jobs.job_busy && state->page != LAUNCHER_PAGE_LOBBY_LIST &&
            state->page != LAUNCHER_PAGE_LOBBY_ROOM && state->page != LAUNCHER_PAGE_NETPLAY_MODE &&
            state->page != LAUNCHER_PAGE_SIGN_IN && !ImGui::IsAnyItemActive() &&
            !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) && !state->in_game &&
            launch_commit_supported(state)) {
            const char* path = oui_selected_content_path(state);
            if (path[0] && (last_precheck_path != path || last_precheck_provider != state->mod_provider)) {
                last_precheck_path = path;
                last_precheck_provider = state->mod_provider;
                if (!launch_commit_precheck(&commit, state, path)) {
                    oui_copy(state->status_text, commit.gate_error[0] ? commit.gate_error : commit.worker_error);
                    oui_set_page(state, LAUNCHER_PAGE_MODS);
                } else {
                    state->status_text[0] = 0;
                }
            }
        }
        // 12.
        if (commit.start_pending) {
            if (platform->closed) commit.close_when_done = true;
            oui_start_commit_thread(&commit);
        }
        // 13. Draw, when the window would show something else.
        const uint64_t signature = draw_signature(ImGui::GetDrawData(), platform);
        const bool draw = window_asks || counting || signature != on_window;
        if (draw) {
            glViewport(0, 0, platform->pixel_width, platform->pixel_height);
            const float* bg = palette->colours[THEME_BG];
            glClearColor(bg[0], bg[1], bg[2], bg[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            // The window was sized (fitted to the screen, grown to a kept
            // size) after its context first met it, and the context takes
            // a window's new size at a swap: the first page drawn before one
            // filled only the corner the old size covered. So the backdrop
            // alone goes first.
            if (!first_swap) {
                oui_platform_swap(platform);
                glViewport(0, 0, platform->pixel_width, platform->pixel_height);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        // 14. Script.
        if (!commit_modal_showing(commit)) {
            oui_script_step(platform, state);
        } else if (oui_script_wants_quit(platform)) {
            commit.close_when_done = true;
        }
        // 15.
        if (draw) {
            oui_platform_swap(platform);
            on_window = signature;
            window_asks = false;
        }
        if (!first_swap) {
            first_swap = true;
            oui_boot_timing_mark("oui:first_swap");
        }
    }

    // After the loop.
    oui_boot_timing_mark("oui:action_requested");
    if (script_clock) bind_capture_set_clock(nullptr);
    oui_gamepads_close();
    oui_boot_timing_mark("oui:input_closed");
    delete_textures();
    oui_emoji_set_dirty_flag(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    oui_set_current_palette(nullptr);
    oui_boot_timing_mark("oui:backend_closed");
    if (state->action == LAUNCHER_ACTION_NONE) {
        if (state->in_game) {
            // Closed without the player (the smoke limit): the game resumes
            // with the mods it started with when the check refuses.
            if (!launcher_check_play_on_close(state))
                std::fprintf(stderr, "[launcher] in-game launcher closed; its mods were refused, the game keeps the "
                                     "ones it started with: %s\n",
                             state->status_text);
            state->action = LAUNCHER_ACTION_PLAY;
        } else {
            state->action = LAUNCHER_ACTION_QUIT;
        }
    }
    if (state->action == LAUNCHER_ACTION_PLAY || state->action == LAUNCHER_ACTION_RELAUNCH) bind_psx_persist_pads(state);
    if (commit.worker.joinable()) commit.worker.join();
    g_launch_commit = nullptr;
    return state->action;
}
