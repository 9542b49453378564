// Keyboard navigation over Dear ImGui 1.86's own. Owns the keyboard's
// meaning for the launcher's focus (Tab, Enter, Escape) and the timing of
// key events; never draws and never changes a setting itself.
//
// What 1.86 does by itself: the arrow keys move the focus (across child
// windows, which the launcher opens flattened for that), Space presses the
// focused control, and the focus is drawn in the theme's highlight colour.
// What this module adds:
//  - Tab and Shift+Tab: 1.86 tabs only through text fields and sliders. Every
//    item is made a tab stop for the frame (the Inputable item flag, which
//    leaves disabled items out), and the walk starts from the focused item
//    instead of the window's first one. A Tab while the focus is hidden only
//    shows where it is. Ctrl+Tab (ImGui's window switcher) is not passed on.
//  - Tab from a control that greyed itself out while focused goes on to the
//    next control that can take the focus (1.86 found no start there); so
//    does the focus itself, at once, when a key or the dialog it answered
//    greyed that control out (Clear, once its file is gone).
//  - The default control (PLAY) has the focus from the first frame, shown,
//    until the player touches a key or the mouse button.
//  - Enter presses the focused control as Space does (1.86 uses Enter only to
//    start editing a text field).
//  - Escape: a text field being edited and an open list (a combo) keep
//    ImGui's handling; otherwise Escape is held back from ImGui (which would
//    drop the focus or leave a child window) and offered once to the window
//    on top: a dialog's Cancel, or the main window, which goes back a page.
//  - Key timing: the SDL back end applies a key's down and up of one frame
//    together, so a key pressed and released within one frame (xdotool, a
//    fast tap) never reads as down. Such a key-up waits for the next frame,
//    and so does a second press of the key (two Tabs on a slow frame).
//
// Frame by frame (N = the frame the key goes down):
//   N    events: KEYDOWN reaches ImGui; a KEYUP of the same key is held
//        NewFrame: Tab/Escape removed from ImGui's key state, Enter added to
//        the Activate input; after it a Tab walk request is submitted
//        items: the walk scores every tab stop; a dialog or page takes Escape
//   N+1  events: the held KEYUP arrives first
//        NewFrame: ImGui applies the walk's result: the new focus
#include "launcher/shell/key_nav.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

struct KeyNav {
    SDL_Scancode down[16];  // keys that went down in this frame's events
    int down_count;
    SDL_Event held[16];     // their key-ups, for the next frame
    int held_count;
    bool tab;               // Tab went down (or repeated) in this frame's events
    bool shift_tab;
    bool escape;            // Escape went down in this frame's events
    bool escape_held_back;  // Escape is kept from ImGui until it is released
    bool escape_pending;    // offered to the window on top this frame
    ImGuiWindow* escape_target;  // the dialog on top when Escape came; null: the main window
    bool focus_seen;        // the focused item was drawn last frame
    bool focus_placed;      // this frame placed the focus on an item it drew
    bool page_init;         // a page change asked for a first focus this frame
    bool page_untouched;    // no key or click since the page opened
    bool checking;          // this frame's forward walk (or probe) is checked at its end
    bool check_is_probe;    // a probe: always cancelled
    ImGuiID checked;        // the focused item it starts from
    ImGuiWindow* checked_window;
    ImGuiNavMoveFlags check_flags;  // the request as ImGui keeps it
    bool hand_on;           // the focus is on an item that is not a tab stop: move it on
    bool handing_on;        // this frame's walk is the hand-on (it moves, never starts an edit)
    bool probe_next;        // the hand-on landed: check the new focus
    int hand_on_steps;      // moves in a row past items that are not tab stops
    int recheck_frames;     // frames after a key in which the focus is checked to be a tab stop
    ImGuiID followed;       // the focus last seen by the keep-in-view rule
    int follow_frames;      // frames left to keep it in view
    ImGuiContext* context;  // the launcher run this state belongs to
};
KeyNav g_nav;

bool went_down(SDL_Scancode sc)
{
    for (int i = 0; i < g_nav.down_count; i++)
        if (g_nav.down[i] == sc) return true;
    return false;
}

bool text_or_slider_active() { return GImGui->ActiveId != 0; }

// The dialog on top when it is a modal one; null when no popup is open.
// *list is set when the top popup is a list (combo, menu), which ImGui
// closes by itself.
ImGuiWindow* top_dialog(bool* list)
{
    ImGuiContext& g = *GImGui;
    *list = false;
    if (g.OpenPopupStack.Size == 0) return nullptr;
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    if (w && (w->Flags & ImGuiWindowFlags_Modal)) return w;
    *list = true;
    return nullptr;
}

void before_new_frame()
{
    ImGuiIO& io = ImGui::GetIO();
    const int esc = io.KeyMap[ImGuiKey_Escape], tab = io.KeyMap[ImGuiKey_Tab];
    g_nav.escape_pending = false;
    g_nav.escape_target = nullptr;
    if (g_nav.escape && !text_or_slider_active()) {
        bool list = false;
        ImGuiWindow* dialog = top_dialog(&list);
        if (!list) {
            g_nav.escape_pending = true;
            g_nav.escape_target = dialog;
            g_nav.escape_held_back = true;
        }
    }
    if (g_nav.escape_held_back) {
        if (esc >= 0 && io.KeysDown[esc]) io.KeysDown[esc] = false;
        else if (!g_nav.escape) g_nav.escape_held_back = false;
    }
    // Tab is walked here, never by ImGui (nor its Ctrl+Tab window switcher).
    if (tab >= 0) io.KeysDown[tab] = false;
    // Enter (and the keypad's) press the focused control like Space.
    const int enter = io.KeyMap[ImGuiKey_Enter], kp_enter = io.KeyMap[ImGuiKey_KeyPadEnter];
    if ((enter >= 0 && io.KeysDown[enter]) || (kp_enter >= 0 && io.KeysDown[kp_enter]))
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void check_begin(ImGuiContext& g, bool probe);

void walk(int dir)
{
    ImGuiContext& g = *GImGui;
    if (!g.NavWindow || g.NavWindowingTarget) return;
    // A focus on an item that is gone (its page changed, it was hidden)
    // counts as none: the walk starts at the first item.
    const bool focus = g.NavId != 0 && g_nav.focus_seen;
    if (focus && g.NavDisableHighlight) {
        g.NavDisableHighlight = false;  // show the focus before moving it
        return;
    }
    // Leaving a text field (or a slider being tweaked) ends its edit.
    if (g.ActiveId != 0) ImGui::ClearActiveID();
    g.NavTabbingDir = focus || dir < 0 ? dir : 0;  // backward from none: the last item
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir < 0 ? ImGuiDir_Up : ImGuiDir_Down, ImGuiNavMoveFlags_Tabbing,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    // Tabbing onto a text field would otherwise keep the focus hidden.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    if (focus && dir > 0) check_begin(g, false);
}

// A control that greys itself out while it has the focus (Clear, once there
// is nothing left to clear) keeps it, and 1.86 counts a Tab from the focused
// item only when that item is a tab stop, which a disabled one is not: Tab
// found no start and the focus stayed stuck. So a forward walk that never
// met the focused item although it was drawn hands the focus on instead:
//
//   N    the Tab walk scores; at the frame's end it has not met the focused
//        item (drawn, never counted): it is cancelled
//   N+1  a walk that counts every item moves the focus to the item after it
//   N+2  that item is checked as the walk checked the first (a probe, always
//        cancelled); when it is not a tab stop either, N+1 again, so a run
//        of disabled items is passed over
// Shift+Tab from such an item already moves (to the last control).
//
// A key that greys out the focused control (Enter on Clear, or on the
// dialog's answer, after which the focus is back on Clear) needs no Tab: in
// the frames after a key the focus is probed as in N+2, and one that is no
// tab stop any more is handed on the same way. An open list is left alone:
// its current entry keeps the focus even where it cannot be picked again.
constexpr int kHandOnMaxSteps = 64;
constexpr int kRecheckFrames = 4;

void check_begin(ImGuiContext& g, bool probe)
{
    g_nav.checking = true;
    g_nav.check_is_probe = probe;
    g_nav.checked = g.NavId;
    g_nav.checked_window = g.NavWindow;
    g_nav.check_flags = g.NavMoveFlags;
}

void submit_forward(ImGuiNavMoveFlags flags)
{
    ImGuiContext& g = *GImGui;
    const bool hidden = g.NavDisableHighlight;
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, ImGuiDir_Down, flags,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingDir = +1;
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    g.NavDisableHighlight = hidden;
}

// After the hand-on's walk landed: is the new focus a tab stop?
void hand_on_step()
{
    ImGuiContext& g = *GImGui;
    if (g.NavId == 0 || !g.NavWindow || g.ActiveId != 0 || g.NavMoveSubmitted || g.NavInitRequest) {
        g_nav.hand_on = g_nav.probe_next = false;
        return;
    }
    if (g_nav.hand_on) {
        g_nav.hand_on = false;
        if (++g_nav.hand_on_steps > kHandOnMaxSteps) return;
        // Every item counts: the one after the focus.
        submit_forward(ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi | ImGuiNavMoveFlags_DontSetNavHighlight);
        g_nav.handing_on = true;
        g_nav.probe_next = true;
        return;
    }
    g_nav.probe_next = false;
    submit_forward(ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_DontSetNavHighlight);
    check_begin(g, true);
}

// In the frames after a key: is the focus (shown, not in a list, nothing
// else moving it) still on a tab stop?
void recheck_focus()
{
    ImGuiContext& g = *GImGui;
    bool list = false;
    top_dialog(&list);
    if (list || g.NavId == 0 || !g.NavWindow || g.NavWindowingTarget || g.NavDisableHighlight || g.ActiveId != 0 ||
        g.NavMoveSubmitted || g.NavInitRequest)
        return;
    submit_forward(ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_DontSetNavHighlight);
    check_begin(g, true);
}

void check_end()
{
    if (!g_nav.checking) return;
    ImGuiContext& g = *GImGui;
    g_nav.checking = false;
    // Another request replaced it within the frame (a dialog putting the
    // focus into its field), or the focus moved: nothing to say. A probe
    // still standing once the focus moved (a page or a dialog placed its
    // own) is cancelled all the same: a probe never moves the focus. The
    // wrap-around ImGui adds at the frame's end (a walk from the last item)
    // leaves the request the same one.
    const ImGuiNavMoveFlags wraps =
        ImGuiNavMoveFlags_LoopX | ImGuiNavMoveFlags_LoopY | ImGuiNavMoveFlags_WrapX | ImGuiNavMoveFlags_WrapY;
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ~wraps) != (g_nav.check_flags & ~wraps)) return;
    if (g.NavId != g_nav.checked || g.NavWindow != g_nav.checked_window) {
        if (g_nav.check_is_probe) ImGui::NavMoveRequestCancel();
        return;
    }
    const bool not_a_stop = g.NavIdIsAlive && g.NavMoveScoringItems && g.NavTabbingCounter < 0;
    if (not_a_stop || g_nav.check_is_probe) ImGui::NavMoveRequestCancel();
    g_nav.hand_on = not_a_stop;
    if (!not_a_stop) g_nav.hand_on_steps = 0;
}

}  // namespace

// Keeps the event for the next frame; false (it goes on now) when the
// store is full.
static bool hold(const SDL_Event* e)
{
    if (g_nav.held_count >= (int)(sizeof g_nav.held / sizeof g_nav.held[0])) return false;
    g_nav.held[g_nav.held_count++] = *e;
    return true;
}

bool oui_keynav_hold_event(const SDL_Event* e)
{
    if (e->type == SDL_KEYDOWN || e->type == SDL_MOUSEBUTTONDOWN) g_nav.page_untouched = false;
    if (e->type == SDL_KEYDOWN) {
        const SDL_Scancode sc = e->key.keysym.scancode;
        g_nav.recheck_frames = kRecheckFrames;
        // A second press of a key within one frame (Tab Tab on a slow frame)
        // waits for the next one, behind its first press's key-up: a frame
        // walks the focus once and reads a key's press once.
        if (went_down(sc)) return hold(e);
        if (g_nav.down_count < (int)(sizeof g_nav.down / sizeof g_nav.down[0])) g_nav.down[g_nav.down_count++] = sc;
        if (sc == SDL_SCANCODE_TAB && !(e->key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
            g_nav.tab = true;
            g_nav.shift_tab = (e->key.keysym.mod & KMOD_SHIFT) != 0;
        }
        if (e->key.keysym.sym == SDLK_ESCAPE && !e->key.repeat) g_nav.escape = true;
        return false;
    }
    if (e->type == SDL_KEYUP && went_down(e->key.keysym.scancode)) return hold(e);
    return false;
}

void oui_keynav_release_held()
{
    for (int i = 0; i < g_nav.held_count; i++) SDL_PushEvent(&g_nav.held[i]);
    g_nav.held_count = 0;
    g_nav.down_count = 0;
}

void oui_keynav_new_frame()
{
    if (g_nav.context != ImGui::GetCurrentContext()) {
        // A new launcher run (the in-game launcher opens one each time).
        g_nav = KeyNav{};
        g_nav.context = ImGui::GetCurrentContext();
        g_nav.page_untouched = true;
    }
    before_new_frame();
    ImGui::NewFrame();
    // The hand-on only moves the focus: a text field it lands on is not put
    // into editing as a Tab onto it would be.
    if (g_nav.handing_on) GImGui->NavActivateInputId = 0;
    g_nav.handing_on = false;
    if (g_nav.tab) {
        g_nav.hand_on = g_nav.probe_next = false;
        g_nav.hand_on_steps = 0;
        walk(g_nav.shift_tab ? -1 : +1);
    } else if (g_nav.hand_on || g_nav.probe_next) {
        hand_on_step();
    } else if (g_nav.recheck_frames > 0) {
        recheck_focus();
    }
    if (g_nav.recheck_frames > 0) g_nav.recheck_frames--;
    g_nav.tab = g_nav.shift_tab = false;
    g_nav.escape = false;
    // Every enabled item is a tab stop (disabled ones carry the Disabled
    // flag, which keeps them out of the walk).
    ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
}

// A focus moved by the keys stays in view for a few frames: ImGui scrolls
// to it once, from the sizes of the frame before, and a panel that had been
// out of sight (a growing card measures itself only when drawn) can push it
// out again as the layout settles.
static void keep_focus_in_view()
{
    ImGuiContext& g = *GImGui;
    if (g.NavId != g_nav.followed) {
        g_nav.followed = g.NavId;
        g_nav.follow_frames = g.NavDisableHighlight ? 0 : 4;
    }
    if (g_nav.follow_frames <= 0 || !g.NavIdIsAlive || !g.NavWindow || g.NavLayer != ImGuiNavLayer_Main) return;
    g_nav.follow_frames--;
    ImGuiWindow* w = g.NavWindow;
    const ImRect& r = w->NavRectRel[ImGuiNavLayer_Main];
    ImGui::ScrollToRectEx(w, ImRect(r.Min.x + w->Pos.x, r.Min.y + w->Pos.y, r.Max.x + w->Pos.x, r.Max.y + w->Pos.y),
                          ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
}

void oui_keynav_end_frame()
{
    check_end();
    keep_focus_in_view();
    ImGui::PopItemFlag();
    g_nav.focus_seen = GImGui->NavIdIsAlive || g_nav.focus_placed;
    g_nav.focus_placed = false;
    g_nav.escape_pending = false;
    g_nav.page_init = false;
}

bool oui_keynav_take_escape()
{
    if (!g_nav.escape_pending) return false;
    ImGuiWindow* w = GImGui->CurrentWindow;
    ImGuiWindow* root = w ? w->RootWindow : nullptr;
    if (g_nav.escape_target) {
        if (root != g_nav.escape_target) return false;
    } else if (!root || (root->Flags & ImGuiWindowFlags_Popup)) {
        return false;
    }
    g_nav.escape_pending = false;
    return true;
}

void oui_keynav_page_changed()
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* page = g.CurrentWindow;
    if (!page || g.OpenPopupStack.Size > 0 || g.NavLayer != ImGuiNavLayer_Main) return;
    // The first item submitted from here on (the page's, then the bottom
    // bar's) takes the focus.
    ImGui::FocusWindow(page);
    ImGui::NavInitWindow(page, true);
    g_nav.page_init = true;
    g_nav.page_untouched = true;
}

void oui_keynav_default_focus()
{
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    const ImGuiID id = g.LastItemData.ID;
    if (!w || id == 0 || g.NavLayer != w->DC.NavLayerCurrent || g.OpenPopupStack.Size > 0) return;
    if (!g_nav.page_init) {
        // The default control (PLAY from the first frame, or once the ROM is
        // verified) takes the focus while nothing was touched, and shows it:
        // Enter and Space press it at once, with no Tab first to find it.
        if (g_nav.page_untouched && (g.NavId != id || g.NavDisableHighlight) && g.NavWindow &&
            g.NavWindow->RootWindowForNav == w->RootWindowForNav) {
            if (g.NavId != id) ImGui::SetFocusID(id, w);
            g.NavDisableHighlight = false;
            g_nav.focus_placed = true;
        }
        return;
    }
    g.NavInitRequest = false;
    g.NavInitResultId = g.LastItemData.ID;
    const ImRect& r = g.LastItemData.NavRect;
    g.NavInitResultRectRel = ImRect(r.Min.x - w->Pos.x, r.Min.y - w->Pos.y, r.Max.x - w->Pos.x, r.Max.y - w->Pos.y);
    g.NavAnyRequest = g.NavMoveScoringItems;
}
