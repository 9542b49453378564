// The way into netplay: the mode page (LAN / Direct IP or online), the
// sign-in page and the sign-in block, the Player Name dialog and the Report
// Message dialog.
//
// Owns: nothing beyond the netplay fields. Never: signs in itself (the
// provider does), or waits on a sign-in by blocking a frame.
//
// Index of this file
//   [SECTION] Mode page
//   [SECTION] Sign-in page and block
//   [SECTION] Player Name dialog
//   [SECTION] Report Message dialog
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "desktop/desktop_config.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_signin.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// Takes the player from choosing LAN or online play to the lobby list, with an optional sign-in on
// the way. The mode page sends an online player to the sign-in page when sign-in is offered and
// not done, and that page polls the provider's state once per frame until it can move on. The
// sign-in block is the compact form, drawn inside the Player Name dialog. What must last between
// frames, such as wait timers, edit buffers, error texts and dialog flags, lives in NetplayUi. The
// two dialogs open from their flags, so they have to be called every frame to appear.
static const char k_checking[] = "Checking your saved sign-in\xE2\x80\xA6";
static const char k_connecting[] = "Connecting to lobby server\xE2\x80\xA6";
static const char k_waiting[] = "Waiting for Discord\xE2\x80\xA6";

// The callback takes precedence over the plain page pointer, and with neither set the request is
// dropped. The caller keeps running afterwards, so it must return itself if the rest of its page
// should not be drawn.
static void go(NetplayScreen* s, int32_t page)
{
    if (s->set_page) s->set_page(s->user, page);
    else if (s->page) *s->page = page;
}

// Both pages call this before reading the sign-in state, so what they draw reflects anything the
// hook has just changed.
static void pump(NetplayScreen* s)
{
    const NetplayHooks* h = s->env.hooks;
    if (NETPLAY_HAS(h, pump)) h->pump(h->context);
}

// A null heading font means the current font is kept. Push and pop test the same pointer to keep
// ImGui's font stack balanced.
static void heading(NetplayScreen* s, const char* text)
{
    if (s->heading_font) ImGui::PushFont(s->heading_font);
    netplay_text_coloured(s->c.heading, text);
    if (s->heading_font) ImGui::PopFont();
}

// ImGui takes the wrap position as an x coordinate in the window, so the cursor's x is added to
// turn wrap into a width: text starting at 40 with a wrap of 640 breaks at 680.
static void wrapped(const ImVec4& colour, float wrap, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Shared by the online card and the finished sign-in, so both enter the lobby list in the same
// state. The fields are set before the page changes, because the list may read them as soon as it
// is drawn.
static void go_online(NetplayScreen* s)
{
    s->ui->mode = NETPLAY_MODE_ONLINE;
    s->ui->lobby_list_primed = false;
    netplay_copy_peer_text(s->ui->lobby_status, sizeof s->ui->lobby_status, k_connecting);
    go(s, NETPLAY_PAGE_LOBBY_LIST);
}

// ============================================================================
// [SECTION] Mode page
// ============================================================================

void netplay_mode_page(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    netplay_view_size(s);
    // A reason text ends the page here, before the pump or the sign-in hooks are used.
    if (const char* off = netplay_unavailable_text(&s->env)) {
        heading(s, "NETPLAY");
        netplay_text_coloured(s->c.warning, off);
        return;
    }
    pump(s);
    const NetplayHooks* h = s->env.hooks;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 the two cards are 420 wide and take 864 with the 24 gap. Below that they share the
    // width: 800 gives 385 each, 794 with the gap.
    const float card_w = avail > 900 ? 420.0f : (avail - 30) / 2;
    heading(s, "NETPLAY");
    wrapped(s->c.text, avail < 760 ? avail : 760,
            "How do you want to play? You can change this any time by coming back here.");
    ImGui::Dummy(ImVec2(0, 18));

    // The start position is kept because the second card and the text under the cards are placed
    // from it, not from where the previous item ended.
    const float top = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    if (netplay_mode_card(s, "lan", "LAN / Direct IP",
                          "Play with someone on your network, or connect straight to an address they give you. No "
                          "account, no lobby server.",
                          card_w, 0, true)) {
        ui->mode = NETPLAY_MODE_LAN;
        // The list must be filled afresh for the new mode, and the status line is emptied so that
        // no text from an earlier online visit remains.
        ui->lobby_list_primed = false;
        ui->lobby_status[0] = 0;
        go(s, NETPLAY_PAGE_LOBBY_LIST);
    }

    const bool possible = netplay_signin_possible(h, s->env.enabled);
    const int32_t state = netplay_signin_state(h);
    // Called on every frame, waiting or not, so the timer kept in ui is told when a wait begins
    // and when it ends.
    const double waited = netplay_wait_elapsed(&ui->saved_signin_wait, possible && state == NETPLAY_SIGNIN_WAITING,
                                               s->env.now);
    const bool checking = possible && state == NETPLAY_SIGNIN_WAITING;
    // The online card is locked only during this first stretch. Once the limit has passed it opens
    // again even though the check is still running, so a slow provider cannot keep the player out.
    const bool still_first_wait = checking && waited < k_netplay_saved_signin_wait;
    const char* text = still_first_wait ? k_checking
                       : possible ? "Find players on the lobby server. Sign in with Discord so your name is yours "
                                    "across sessions."
                                  : "Find players on the lobby server. This server does not offer sign-in, so you "
                                    "will play as a guest.";
    ImGui::SetCursorPos(ImVec2(left + card_w + 24, top));
    if (netplay_mode_card(s, "online", "Online Netplay", text, card_w, 1, !still_first_wait)) {
        // A check that is still running past its limit also leads to the sign-in page. Only a
        // finished sign-in, or a server without one, goes straight to the lobby list.
        if (possible && state != NETPLAY_SIGNIN_DONE)
            go(s, NETPLAY_PAGE_SIGN_IN);
        else
            go_online(s);
    }

    // Drawing the second card moved the cursor, so the status text is put back at the left edge,
    // 190 below the top of the cards.
    ImGui::SetCursorPos(ImVec2(left, top + 190));
    if (!possible) return;
    if (state == NETPLAY_SIGNIN_DONE) {
        netplay_text_coloured(s->c.dim, "Signed in as");
        ImGui::SameLine();
        char name[128];
        netplay_read_text(h, h->signed_in_name, name, sizeof name);
        netplay_text_emoji(name);
    } else if (checking) {
        netplay_text_coloured(s->c.dim, still_first_wait ? k_checking
                                                         : "Still checking your saved sign-in \xE2\x80\x94 you can "
                                                           "continue as a guest.");
    } else if (state == NETPLAY_SIGNIN_FAILED) {
        // The line buffer holds the longest case: 13 bytes of "Not signed in", 5 for the spaced
        // dash, up to 199 of error text and the terminator make 218 of 260.
        char err[200], line[260];
        netplay_read_text(h, h->signin_error, err, sizeof err);
        std::snprintf(line, sizeof line, "Not signed in%s%s", err[0] ? " \xE2\x80\x94 " : "", err);
        wrapped(s->c.warning, 760, line);
    }
}

// ============================================================================
// [SECTION] Sign-in page and block
// ============================================================================

void netplay_signin_page(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    // Back is drawn here as well, since the early return skips the one at the bottom of the page.
    if (const char* off = netplay_unavailable_text(&s->env)) {
        heading(s, "SIGN IN");
        netplay_text_coloured(s->c.warning, off);
        if (ImGui::Button("Back", ImVec2(120, 34))) go(s, NETPLAY_PAGE_MODE);
        return;
    }
    pump(s);
    const NetplayHooks* h = s->env.hooks;
    const int32_t state = netplay_signin_state(h);
    // This is how the page moves on by itself: the first frame that sees the finished state
    // leaves, without drawing the rest. A player who arrives already signed in passes straight
    // through.
    if (state == NETPLAY_SIGNIN_DONE) {
        go_online(s);
        return;
    }
    heading(s, "SIGN IN");
    wrapped(s->c.accent, 640,
            "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
            "any other that uses it.");
    wrapped(s->c.dim, 640,
            "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
            "those to play without signing in.");
    ImGui::Dummy(ImVec2(0, 16));
    // Measured outside the waiting branch so that the timer also sees the frames where no sign-in
    // is running. It is separate from the saved sign-in timer of the mode page.
    const double waited =
        netplay_wait_elapsed(&ui->browser_signin_wait, state == NETPLAY_SIGNIN_WAITING, s->env.now);
    if (state == NETPLAY_SIGNIN_WAITING) {
        ImGui::TextUnformatted(k_waiting);
        wrapped(s->c.text, 640,
                "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
        if (waited > k_netplay_browser_signin_wait) {
            wrapped(s->c.dim, 640,
                    "Still waiting. If the browser never opened, or you closed the page, start again:");
            if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
                // The wait starts over with the new attempt; otherwise the old elapsed time would
                // keep the retry offer on screen.
                netplay_wait_restart(&ui->browser_signin_wait, s->env.now);
                h->start_signin(h->context);
            }
        }
    } else {
        if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && NETPLAY_HAS(h, start_signin))
            h->start_signin(h->context);
        // After a failure the sign-in button above is still there, so the player can try again
        // with the reason shown below it.
        if (state == NETPLAY_SIGNIN_FAILED) {
            char err[200];
            netplay_read_text(h, h->signin_error, err, sizeof err);
            if (err[0]) wrapped(s->c.warning, 640, err);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (ImGui::Button("Back", ImVec2(120, 34))) go(s, NETPLAY_PAGE_MODE);
}

// Draws nothing and returns false when sign-in is not possible. The result comes from the state
// read at the start, so the frame in which Sign out is pressed still returns true and the change
// shows on a later one.
bool netplay_signin_block(NetplayScreen* s)
{
    const NetplayHooks* h = s->env.hooks;
    if (!netplay_signin_possible(h, s->env.enabled)) return false;
    NetplayUi* ui = s->ui;
    const int32_t state = netplay_signin_state(h);
    if (state == NETPLAY_SIGNIN_DONE) {
        netplay_text_coloured(s->c.dim, "Signed in as");
        char name[128], handle[64];
        netplay_read_text(h, h->signed_in_name, name, sizeof name);
        netplay_text_emoji(name[0] ? name : "Signed in");
        netplay_read_text(h, h->signed_in_handle, handle, sizeof handle);
        if (handle[0]) {
            // Room for the "@", up to 63 bytes of handle and the terminator, 65 in all.
            char at[72];
            std::snprintf(at, sizeof at, "@%s", handle);
            netplay_text_coloured(s->c.dim, at);
        }
        if (ImGui::Button("Sign out", ImVec2(120, 0))) {
            if (h->sign_out) h->sign_out(h->context);
            ui->name_error[0] = 0;
        }
    } else if (state == NETPLAY_SIGNIN_WAITING) {
        ImGui::TextUnformatted(k_waiting);
        wrapped(s->c.text, 360, "Finish signing in on the page that opened in your browser, then come back here.");
    } else {
        wrapped(s->c.text, 360,
                "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
                "guest.");
        if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
            // Nonzero means the sign-in did not start. The reason goes into name_error, which the
            // Player Name dialog prints under its input field, with a fixed text when the provider
            // gives none.
            if (h->start_signin(h->context) != 0) {
                char err[128];
                netplay_read_text(h, h->signin_error, err, sizeof err);
                netplay_copy_peer_text(ui->name_error, sizeof ui->name_error,
                                       err[0] ? err : "Could not start the sign-in.");
            } else {
                ui->name_error[0] = 0;
            }
        }
        if (state == NETPLAY_SIGNIN_FAILED) {
            char err[200];
            netplay_read_text(h, h->signin_error, err, sizeof err);
            if (err[0]) wrapped(s->c.warning, 360, err);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == NETPLAY_SIGNIN_DONE;
}

// ============================================================================
// [SECTION] Player Name dialog
// ============================================================================

static void current_name(NetplayScreen* s, char* out, size_t size)
{
    // Without settings an empty string stands in for the saved name, so the hooks are the only
    // other source.
    netplay_player_name_of(s->env.hooks, s->env.settings ? s->env.settings->netplay_name : "", out, size);
}

// Only fills the edit buffer and raises the flag. OpenPopup is left to the dialog function,
// because ImGui ties a popup to the ID stack where it is opened.
void netplay_open_name_dialog(NetplayScreen* s)
{
    current_name(s, s->ui->name_edit, sizeof s->ui->name_edit);
    s->ui->name_error[0] = 0;
    s->ui->name_dialog_open = true;
}

void netplay_player_name_dialog(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    // The flag decides whether the dialog is open: if ImGui closes the popup while the flag is
    // set, it opens again here. Closing therefore has to clear the flag too.
    if (ui->name_dialog_open && !ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const bool signed_in = netplay_signin_block(s);
    ImGui::TextUnformatted(signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320);
    // Focus goes to the next widget, so this must come before the input field, and only on the
    // first frame, or the field would take focus back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    bool enter = ImGui::InputText("##player_name", ui->name_edit, sizeof ui->name_edit,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) ui->name_error[0] = 0;
    if (ui->name_error[0]) wrapped(s->c.warning, 320, ui->name_error);
    bool close = false;
    if (oui_dialog_cancel_button("Cancel", ImVec2(120, 0))) {
        // Cancel drops the edit and reloads the name in use. If there is none, the player cannot
        // stay in netplay: the page goes home, and clearing name_auto_prompted lets the prompt
        // come up again.
        current_name(s, ui->name_edit, sizeof ui->name_edit);
        close = true;
        if (!ui->name_edit[0]) {
            ui->name_auto_prompted = false;
            go(s, NETPLAY_PAGE_HOME);
        }
    }
    ImGui::SameLine();
    const bool can_save = ui->name_edit[0] != 0;
    if (!can_save) ImGui::BeginDisabled();
    bool save = ImGui::Button("Save", ImVec2(120, 0));
    if (!can_save) ImGui::EndDisabled();
    // Enter in the text field does not pass through the disabled button, so an empty name is
    // refused here once more.
    if ((save || enter) && can_save && s->env.settings) {
        // When saving fails the dialog stays open, and whatever was written to name_error shows on
        // the next frame.
        if (netplay_save_player_name(s->env.hooks, ui->name_edit, s->env.settings->netplay_name,
                                     sizeof s->env.settings->netplay_name, ui->lobby_name, sizeof ui->lobby_name,
                                     ui->name_error, sizeof ui->name_error)) {
            close = true;
            ui->name_error[0] = 0;
        }
    }
    if (close) {
        ui->name_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ============================================================================
// [SECTION] Report Message dialog
// ============================================================================

namespace {
// The key is what the report hook receives; the label is only shown to the player.
struct ReportReason {
    const char* key;
    const char* label;
};
}   // namespace
// The range check and the combo loop in the dialog use fixed bounds for these seven entries, 0 to
// 6, so a change in their number must be made there too.
static const ReportReason k_reasons[] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

void netplay_report_dialog(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    if (ui->report_dialog_open && !ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::TextUnformatted("Reporting a message from");
    ImGui::SameLine();
    netplay_text_emoji(ui->report_sender);
    // Checked before the value is used as an index into k_reasons; anything out of range falls
    // back to the first reason.
    if (ui->report_reason < 0 || ui->report_reason > 6) ui->report_reason = 0;
    ImGui::TextUnformatted("Reason");
    ImGui::SetNextItemWidth(260);
    if (oui_begin_combo("##report_reason", k_reasons[ui->report_reason].label)) {
        for (int i = 0; i < 7; i++)
            if (oui_combo_item(k_reasons[i].label, i == ui->report_reason)) ui->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", ui->report_note, sizeof ui->report_note);
    wrapped(s->c.text, 460,
            "The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.");
    if (ui->report_error[0]) netplay_text_coloured(s->c.warning, ui->report_error);
    bool close = oui_dialog_cancel_button("Cancel", ImVec2(120, 0));
    ImGui::SameLine();
    // A report needs both the hook and the ID of a message; with an empty ID the button stays
    // disabled.
    const bool can_send = NETPLAY_HAS(h, report_message) && ui->report_message_id[0];
    if (!can_send) ImGui::BeginDisabled();
    if (ImGui::Button("Send Report", ImVec2(150, 0)) && can_send) {
        // The hook takes a list of message IDs with its length; this dialog sends exactly one.
        const char* ids[1] = {ui->report_message_id};
        // Nonzero means failure: the dialog stays open with the reason and note intact, so the
        // player can send again. On success the confirmation goes to the lobby status line,
        // because the dialog closes.
        if (h->report_message(h->context, ids, 1, k_reasons[ui->report_reason].key, ui->report_note) != 0) {
            netplay_copy_peer_text(ui->report_error, sizeof ui->report_error,
                                   "Could not send the report. Are you still connected?");
        } else {
            close = true;
            netplay_copy_peer_text(ui->lobby_status, sizeof ui->lobby_status, "Report sent to the moderation queue.");
        }
    }
    if (!can_send) ImGui::EndDisabled();
    if (close) {
        // Clearing the flag goes together with closing the popup; with the flag left set, the next
        // frame would open it again.
        ui->report_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
