// oui_message_window: one message, one OK button, in a window of the
// launcher's look (see the header). Set-up borrows SDL and remembers the
// caller's ImGui and GL contexts; the loop draws the message until it is
// answered; tear-down gives everything back as it was.
//
// Never: touches a LauncherState, writes a file (a test's screenshot
// aside), or leaves SDL, GL or ImGui as it did not find them.
#include "launcher/shell/message_window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/main_window.h"
#include "launcher/shell/ui_script.h"
#include "launcher/theme/fonts.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/widgets.h"

namespace {

constexpr int kWidth = 560;       // logical units
// A box widens for a word its lines cannot hold (a digest, a path), up to
// the smallest screen the launcher is made for.
constexpr int kMaxWidth = 640;
constexpr int kMinHeight = 200;
constexpr float kPadding = 24, kButtonW = 120, kButtonH = 34;
constexpr Uint32 kSdlParts = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;

// The answer a key gives: 1 the first button (Enter, Space; also Escape
// with only one), 0 the second (Escape), -1 none.
int key_answer(const SDL_Event& e, bool two)
{
    if (e.type != SDL_KEYDOWN) return -1;
    const SDL_Keycode k = e.key.keysym.sym;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE) return 1;
    if (k == SDLK_ESCAPE) return two ? 0 : 1;
    return -1;
}

// The widest run of text between spaces and line breaks.
float widest_word(const char* text)
{
    float widest = 0;
    for (const char* p = text; *p;) {
        const char* end = p;
        while (*end && *end != ' ' && *end != '\n') end++;
        if (end > p) widest = std::max(widest, ImGui::CalcTextSize(p, end).x);
        p = *end ? end + 1 : end;
    }
    return widest;
}

// The window's width for text (logical units): kWidth, or wider when that
// keeps a word whole that a line of kWidth would cut (with room for the
// scroll bar a long text brings), at most kMaxWidth and what room allows.
// A word too wide even then is cut wherever the window is.
float message_width(const char* text, float room)
{
    const float need = std::ceil(widest_word(text) + 2 * kPadding + ImGui::GetStyle().ScrollbarSize + 1);
    const float most = std::min(static_cast<float>(kMaxWidth), room);
    return need > kWidth && need <= most ? need : static_cast<float>(kWidth);
}

// Draws the message with its buttons (no == null: the one OK button);
// returns the height the window should have to show it whole at width
// want_w (logical units) and sets *answer when a button was pressed.
float draw(const char* heading, const char* text, int kind, const char* yes, const char* no, float width, float height,
           float want_w, int* answer)
{
    ImGuiViewport* vp = ImGui::GetMainViewport();
    oui_backdrop(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadding, kPadding));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin("##message", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    oui_section_header(heading);
    ImGui::Dummy(ImVec2(0, 4));
    const float wrap = width - 2 * kPadding;
    const float text_h = oui_wrapped_text_height(text, want_w - 2 * kPadding);
    const float header_h = ImGui::GetCursorPosY();
    const float room = height - header_h - kPadding - kButtonH - 16;
    // A text taller than the window can grow scrolls inside its own region.
    // Whether it does is settled by its height at the whole width, and the
    // scroll bar then stays: one that came and went by itself would narrow
    // the lines, make the text taller and so stay for good, or let the
    // lines run under it. Lines break only at spaces (ImGui's own wrapping
    // cuts a word after a dot or where the line is full).
    const float text_room = room > 40 ? room : 40;
    const bool scrolls = oui_wrapped_text_height(text, wrap) > text_room;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("##text", ImVec2(wrap, text_room), false,
                      scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_NoScrollbar);
    oui_text_wrapped_coloured(THEME_TEXT, text, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Buttons right-aligned, as wide as their labels need (at least kButtonW).
    const float pad = 2 * ImGui::GetStyle().FramePadding.x;
    const float yes_w = std::max(kButtonW, ImGui::CalcTextSize(yes).x + pad);
    const float no_w = no ? std::max(kButtonW, ImGui::CalcTextSize(no).x + pad) : 0;
    const float gap = no ? ImGui::GetStyle().ItemSpacing.x : 0;
    ImGui::SetCursorPos(ImVec2(width - kPadding - yes_w - gap - no_w, height - kPadding - kButtonH));
    if (no) {
        if (ImGui::Button(no, ImVec2(no_w, kButtonH))) *answer = 0;
        ImGui::SameLine(0, gap);
    }
    if (kind != OUI_MESSAGE_INFO) {
        ImGui::PushStyleColor(ImGuiCol_Button, oui_palette_colour(oui_current_palette(), THEME_ACCENT_A));
    }
    ImGui::SetItemDefaultFocus();
    if (ImGui::Button(yes, ImVec2(yes_w, kButtonH))) *answer = 1;
    if (kind != OUI_MESSAGE_INFO) ImGui::PopStyleColor();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return header_h + text_h + 16 + kButtonH + kPadding + 8;
}

}  // namespace

bool oui_message_window(const char* title, const char* text, int kind)
{
    return oui_question_window(title, text, kind, "OK", nullptr) >= 0;
}

int oui_question_window(const char* title, const char* text, int kind, const char* yes, const char* no)
{
    if (!title) title = "";
    if (!text) text = "";
    if (!yes || !*yes) yes = "OK";
    const bool two = no && *no;
    if (!two) no = nullptr;
    // What the caller has current comes back afterwards.
    SDL_Window* caller_window = nullptr;
    SDL_GLContext caller_gl = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        caller_window = SDL_GL_GetCurrentWindow();
        caller_gl = SDL_GL_GetCurrentContext();
    }
    ImGuiContext* caller_imgui = ImGui::GetCurrentContext();
    const ThemePalette* caller_palette = oui_current_palette();
    const bool owned = oui_platform_owns_sdl();

    // SDL's parts are counted: this window takes them once here (and the
    // platform once more), and gives back both when it closes.
    if (SDL_InitSubSystem(kSdlParts) != 0) return -1;
    // SDL falls back to drivers nobody can see (offscreen, dummy) when no
    // display answers: a message there would wait for an answer for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        SDL_QuitSubSystem(kSdlParts);
        return -1;
    }
    oui_platform_set_owns_sdl(false);
    LauncherPlatform p;
    const bool opened = oui_platform_open(&p, title, kWidth, kMinHeight);
    if (!opened) {
        oui_platform_set_owns_sdl(owned);
        SDL_QuitSubSystem(kSdlParts);
        SDL_QuitSubSystem(kSdlParts);
        if (caller_window && caller_gl) SDL_GL_MakeCurrent(caller_window, caller_gl);
        return -1;
    }
    SDL_RaiseWindow(p.window);

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ThemePalette palette;
    oui_default_palette(&palette);
    oui_set_current_palette(&palette);
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    std::string fonts[OUI_FONT_ROLES];
    for (int r = 0; r < OUI_FONT_ROLES; r++) fonts[r] = oui_font_file(static_cast<OuiFontRole>(r));
    const char* script = std::getenv("QVX_DIALOG_SCRIPT");
    if (script && *script) oui_script_load_text(script);

    const Uint32 own_id = SDL_GetWindowID(p.window);
    float font_scale = 0;
    int sized_to = 0;
    // Closing this window, the last one open, also sends a quit: only a quit
    // of another origin (a signal, the caller's window) is handed back.
    bool done = false, closed_here = false, quit_seen = false;
    // Closing the window, or a quit, is the second answer (the only one of a
    // message).
    int answer = two ? 0 : 1;
    while (!done) {
        SDL_Event ev;
        bool have = SDL_WaitEventTimeout(&ev, script && *script ? 16 : 250) != 0;
        while (have) {
            if (ev.type == SDL_QUIT) {
                quit_seen = !closed_here;
                done = true;
            } else if (ev.type == SDL_WINDOWEVENT && ev.window.windowID == own_id &&
                       ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                closed_here = true;
                done = true;
            } else if (key_answer(ev, two) >= 0 && ev.key.windowID == own_id) {
                answer = key_answer(ev, two);
                done = true;
            }
            ImGui_ImplSDL2_ProcessEvent(&ev);
            have = SDL_PollEvent(&ev) != 0;
        }
        oui_platform_frame_begin(&p);
        if (p.content_scale != font_scale) {
            oui_build_font_atlas(&palette, p.content_scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                                 fonts[3].c_str());
            font_scale = p.content_scale;
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        int pressed = -1;
        // The display's room for the window, as oui_platform_center_window
        // leaves it (a margin of 16 on each side).
        SDL_Rect area;
        const float ratio = p.pixel_ratio > 0 ? p.pixel_ratio : 1.0f;
        const float room = SDL_GetDisplayUsableBounds(0, &area) == 0 ? area.w / ratio - 32 : kMaxWidth;
        const int want_w = static_cast<int>(message_width(text, room));
        const float want = draw(title, text, kind, yes, no, static_cast<float>(p.logical_width),
                                static_cast<float>(p.logical_height), static_cast<float>(want_w), &pressed);
        if (pressed >= 0) {
            answer = pressed;
            done = true;
        }
        ImGui::Render();
        glViewport(0, 0, p.pixel_width, p.pixel_height);
        const float* bg = palette.colours[THEME_BG];
        glClearColor(bg[0], bg[1], bg[2], bg[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (oui_script_active() && oui_script_step(&p, nullptr)) done = true;
        oui_platform_swap(&p);
        // The window takes the message's size once (at most three quarters
        // of the display high; a longer text scrolls).
        int h = static_cast<int>(want + 0.5f);
        if (h < kMinHeight) h = kMinHeight;
        if (SDL_GetDisplayUsableBounds(0, &area) == 0 && h > area.h * 3 / 4) h = area.h * 3 / 4;
        if (!sized_to && (h != p.logical_height || want_w != p.logical_width)) {
            oui_platform_center_window(&p, want_w, h);
            sized_to = h;
        }
    }

    if (script && *script) oui_script_load_text(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(caller_imgui);
    oui_set_current_palette(caller_palette);
    oui_platform_close(&p);
    oui_platform_set_owns_sdl(owned);
    SDL_QuitSubSystem(kSdlParts);
    SDL_QuitSubSystem(kSdlParts);
    if (caller_window && caller_gl) SDL_GL_MakeCurrent(caller_window, caller_gl);
    // A quit asked for while the message showed is still the caller's to see.
    if (quit_seen) {
        SDL_Event q;
        SDL_zero(q);
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
    }
    return answer;
}
