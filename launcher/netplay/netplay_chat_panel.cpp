// The chat panel (server chat on the lobby list, lobby chat in the room),
// the player context menu and the "Ignored & Blocked" dialog.
//
// Owns: nothing; the provider keeps the chat history, the moderation module
// the list. Never: draws a line from a hidden sender (unless it is the
// player's own), or shows peer text through a format.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/emoji/emoji_cache.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// ============================================================================
// [SECTION] Chat panel
// ============================================================================

void netplay_chat_panel(NetplayScreen* s, const NetplayChatOps* ops, const char* id, const char* title,
                        const char* empty_text, const char* hint, const char* failure_text, NetplayChatUi* chat)
{
    // The pushed id keeps "##chat_log" and "##chat_edit" distinct when more than one chat panel is
    // drawn in the same window.
    ImGui::PushID(id);
    netplay_text_coloured(s->c.heading, title);
    ImGui::Separator();
    // The log takes the height left over after the edit row, which needs one frame height plus 10
    // for spacing. In a very short window the log still gets 80.
    float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10);
    if (log_h < 80) log_h = 80;
    oui_begin_child("##chat_log", ImVec2(0, log_h), false);
    // With null ops the count is 0, so the loop below never reaches ops->get_line and the panel
    // shows only its empty text.
    const int32_t n = ops && ops->count ? ops->count(ops->context) : 0;
    if (n <= 0) netplay_text_coloured(s->c.dim, empty_text);
    float last_time = chat->last_seen;
    // netplay_read_chat_line takes its context from a NetplayHooks, so a zeroed one carries the
    // context of ops; this lets one panel serve both lobby and server chat.
    NetplayHooks shim = {};
    shim.context = ops ? ops->context : nullptr;
    // At most 4096 lines are drawn in a frame, whatever count the provider reports.
    for (int32_t i = 0; i < n && i < 4096; i++) {
        NetplayChatLine line;
        if (!netplay_read_chat_line(&shim, ops->get_line, i, &line)) continue;
        // The time is taken before the sender is checked, so a line from a hidden sender also
        // counts as new for the scroll below. An unreadable line does not.
        last_time = line.time;
        // Each line's menu uses the same popup name, "##chat_player"; the index keeps them apart,
        // so a right click opens the menu of that line only.
        ImGui::PushID(i);
        if (line.system_notice) {
            char enc[512];
            oui_emoji_encode_text(line.text, enc, sizeof enc);
            ImGui::PushStyleColor(ImGuiCol_Text, s->c.dim);
            ImGui::TextWrapped("%s", enc);
            ImGui::PopStyleColor();
        } else if (line.from_me || !moderation_is_hidden(line.sender_account_id)) {
            char name[128];
            oui_emoji_encode_text(line.sender[0] ? line.sender : "?", name, sizeof name);
            netplay_text_coloured(line.from_me ? s->c.ok : s->c.accent, name);
            // The menu opens on the item drawn last, so this call has to follow the name directly.
            // Drawing the message text first would move the click target to it.
            if (!line.from_me)
                netplay_player_menu(s, "##chat_player", line.sender, line.sender_account_id, line.message_id);
            ImGui::SameLine();
            char enc[512];
            oui_emoji_encode_text(line.text, enc, sizeof enc);
            ImGui::TextWrapped("%s", enc);
        }
        ImGui::PopID();
    }
    // The log jumps to its end only when the time of the last line read differs from the one
    // remembered. On other frames the player's own scroll position is kept, so older lines can be
    // read. This must run before EndChild, while the log is still the current window.
    if (last_time != chat->last_seen) {
        ImGui::SetScrollHereY(1.0f);
        chat->last_seen = last_time;
    }
    ImGui::EndChild();

    // Leaves room for the Send button, 72 wide, and the gap of 8 before it; both numbers return
    // below.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    // Enter takes the focus away from the edit field. The flag set on that frame gives it back on
    // the next, just before the field is drawn, so the player can go on typing.
    if (chat->refocus) {
        ImGui::SetKeyboardFocusHere();
        chat->refocus = false;
    }
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, chat->edit, sizeof chat->edit,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                oui_emoji_input_callback);
    if (enter) chat->refocus = true;
    ImGui::SameLine(0, 8);
    const bool send = ImGui::Button("Send", ImVec2(72, 0));
    // Enter and the button send the same way. A refused send leaves its text in the lobby status
    // line, not in the panel.
    if ((enter || send) && ops)
        netplay_chat_send(ops, chat->edit, sizeof chat->edit, failure_text, s->ui->lobby_status,
                          sizeof s->ui->lobby_status);
    ImGui::PopID();
}

// ============================================================================
// [SECTION] Player menu and the moderation dialog
// ============================================================================

static void set_moderation(NetplayScreen* s, const char* account, const char* label, int32_t state)
{
    // The dialog's error field is rewritten with the result of every change, so it shows the
    // latest one. The lobby status line is touched only on failure, and a success leaves what
    // stood there.
    ModerationResult r = moderation_set(account, label, state);
    netplay_copy_peer_text(s->ui->moderation_error, sizeof s->ui->moderation_error, moderation_result_text(r));
    if (r != MODERATION_OK) netplay_copy_peer_text(s->ui->lobby_status, sizeof s->ui->lobby_status,
                                                   moderation_result_text(r));
}

// Call this right after drawing the player's name, on every frame: the right click is tested
// against the last item, and an open popup stays only while it is drawn again. popup_id must be
// unique within the current ID scope.
void netplay_player_menu(NetplayScreen* s, const char* popup_id, const char* name, const char* account_id,
                         const char* message_id)
{
    if (s->ui->mode != NETPLAY_MODE_ONLINE) return;
    if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup(popup_id);
    if (!ImGui::BeginPopup(popup_id)) return;
    NetplayUi* ui = s->ui;
    netplay_text_emoji(name && *name ? name : "Player");
    ImGui::Separator();
    if (account_id && *account_id) {
        const int32_t state = moderation_state(account_id);
        const bool blocked = state == MODERATION_BLOCKED;
        // The tick shows for ignored and blocked players alike, but a blocked one cannot be
        // changed here. The click therefore only switches between none and ignored, and cannot
        // weaken a block.
        if (ImGui::MenuItem("Ignore Player", nullptr, state != MODERATION_NONE, !blocked))
            set_moderation(s, account_id, name, state == MODERATION_NONE ? MODERATION_IGNORED : MODERATION_NONE);
        // Without AllowWhenDisabled the hover test fails on a greyed item, and the text explaining
        // why it is greyed would never show.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", blocked ? "Already blocked, which includes this"
                                            : "Hide their chat. They can still be in your lobby.");
        // Blocking an ignored player replaces the ignored state. Unblocking goes to none, not back
        // to ignored.
        if (ImGui::MenuItem("Block Player", nullptr, blocked))
            set_moderation(s, account_id, name, blocked ? MODERATION_NONE : MODERATION_BLOCKED);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const NetplayHooks* h = s->env.hooks;
        if (message_id && *message_id && NETPLAY_HAS(h, report_message)) {
            ImGui::Separator();
            if (ImGui::MenuItem("Report Message...")) {
                // The id and name are copied because the caller's strings may last only for this
                // frame, as the chat panel's local line does, while the report is filled in over
                // later frames. Note, reason and error are reset so that nothing carries over from
                // an earlier report.
                netplay_copy_peer_text(ui->report_message_id, sizeof ui->report_message_id, message_id);
                netplay_copy_peer_text(ui->report_sender, sizeof ui->report_sender, name && *name ? name : "Player");
                ui->report_note[0] = 0;
                ui->report_reason = 0;
                ui->report_error[0] = 0;
                ui->report_dialog_open = true;
            }
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(
                    "Send this line to the server's moderation queue. The server records what IT relayed, not text "
                    "from here.");
        }
        ImGui::Separator();
        // Only a flag is set here. Opening the popup at this point would tie its ID to this menu's
        // scope, where netplay_moderation_dialog would not find it.
        if (ImGui::MenuItem("Moderation list...")) ui->moderation_dialog_open = true;
    } else {
        ImGui::TextUnformatted("Signed-out players cannot be ignored:");
        ImGui::TextUnformatted("there is no account to remember.");
    }
    ImGui::EndPopup();
}

void netplay_moderation_dialog(NetplayScreen* s)
{
    NetplayUi* ui = s->ui;
    // The flag decides whether the dialog is open, and the IsPopupOpen test keeps it from being
    // opened again on each frame.
    if (ui->moderation_dialog_open && !ImGui::IsPopupOpen("Ignored & Blocked")) ImGui::OpenPopup("Ignored & Blocked");
    oui_next_modal_in_window(520);
    if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, ImGuiWindowFlags_NoResize)) return;
    const int32_t n = moderation_count();
    if (n > 0) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
        ImGui::TextUnformatted("Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::PopTextWrapPos();
        // EndTable belongs only to a BeginTable that returned true, hence its place inside this
        // block.
        if (ImGui::BeginTable("##moderation", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY, ImVec2(0, 260))) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int32_t i = 0; i < n; i++) {
                char id[MODERATION_ID_SIZE], label[MODERATION_LABEL_SIZE];
                int32_t state = 0;
                // n was read before the loop; an entry that can no longer be read ends the list
                // for this frame.
                if (!moderation_entry(i, id, sizeof id, label, sizeof label, &state)) break;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                netplay_text_emoji(label[0] ? label : "(unknown)");
                ImGui::TableNextColumn();
                if (state == MODERATION_BLOCKED) netplay_text_coloured(s->c.warning, "Blocked");
                else netplay_text_coloured(s->c.dim, "Ignored");
                ImGui::TableNextColumn();
                // The Remove buttons share one label, so the row index gives each its own ID.
                ImGui::PushID(i);
                const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
                ImGui::PopID();
                if (remove) {
                    // Setting the state to none takes the account off the list, so no label is
                    // needed. n and the indexes after this row no longer match the list.
                    set_moderation(s, id, nullptr, MODERATION_NONE);
                    break;   // the table changed: drawn afresh next frame
                }
            }
            ImGui::EndTable();
        }
    } else {
        ImGui::TextUnformatted("Nobody is ignored or blocked.");
        ImGui::TextUnformatted("Right-click a player's name to add one.");
    }
    // The player menu writes this field too, so a result from there can also appear here.
    if (ui->moderation_error[0]) netplay_text_coloured(s->c.warning, ui->moderation_error);
    if (oui_dialog_cancel_button("Close", ImVec2(120, 0))) {
        // Both steps are needed: with the flag still set, the dialog would open again on the next
        // frame.
        ui->moderation_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
