// The "Lobby Mods" modal (the host picks the lobby's mods; guests see the
// host's plan and may fetch what they lack) and the "Mod files needed"
// modal (the files from other games that the lobby's mods ask for).
//
// Owns: nothing beyond the netplay fields. Never: fetches or installs a
// host's package without the player's yes (lobby_mod_downloads), or reaches
// the mod catalog except through the provider table.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/lobby_mod_downloads.h"
#include "launcher/netplay/lobby_mod_needs.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"
#include "mods/provider.h"

// Draws two modal dialogs from the provider's hooks and the mod table, reading the rows again on
// each call. The flags lobby_mods_open and file_needs_open in the UI state say which dialog is
// wanted, and the popups are opened from them, so closing one has to clear its flag too. For a
// guest, a click on a download button records a question, the answer to it goes to the download
// code, and an install step at the end of the guest's view picks up the result. The host's own
// list is drawn by a callback.
static void wrapped(const ImVec4& colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap position is a window-local x, not a width, so the cursor's x is added to get 520
    // units of text from wherever the line starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Must choose by the same test as status_size: the two are passed as a pair, and a mismatch would
// give one buffer the other's size.
static char* status_line(NetplayScreen* s)
{
    return s->env.launcher_status ? s->env.launcher_status : s->ui->lobby_status;
}
static size_t status_size(NetplayScreen* s)
{
    return s->env.launcher_status ? s->env.launcher_status_size : sizeof s->ui->lobby_status;
}

// Drawn inline in the guest's view, not as a popup of its own. Every stage other than idle and ask
// gets the replace question.
static void download_question(NetplayScreen* s)
{
    NetplayDownloads* d = &s->ui->downloads;
    if (d->stage == NETPLAY_DOWNLOAD_IDLE) return;
    ImGui::Separator();
    char line[400];
    if (d->stage == NETPLAY_DOWNLOAD_ASK)
        std::snprintf(line, sizeof line,
                      "Download %s from the host? Downloading runs the host's code on your machine \xE2\x80\x94 only "
                      "accept mods from a host you trust.",
                      d->what);
    else
        std::snprintf(line, sizeof line, "Replace your installed copy of %s with the host's?", d->what);
    wrapped(s->c.warning, line);
    // Cancel, which leaves the installed mods as they are, first.
    const bool no = oui_dialog_cancel_button("Cancel##ask", ImVec2(120, 0));
    ImGui::SameLine();
    // The "##ask" suffix keeps these IDs apart from the plain "Cancel" and "Download" buttons that
    // the guest view may draw in the same window.
    const bool yes = ImGui::Button(d->stage == NETPLAY_DOWNLOAD_ASK ? "Download##ask" : "Replace##ask", ImVec2(140, 0));
    // On frames without a click both are false and the question stays. Cancel is passed on as yes
    // = false, so a refusal reaches the download code too.
    if (yes || no) netplay_downloads_answer(d, s->env.hooks, yes, status_line(s), status_size(s));
}

// Lists the host's mods, then the missing count with the download controls, then the pending
// question and the install step. Rows index the provider's list directly, so i is also what a
// download request names.
static void guest_plan(NetplayScreen* s)
{
    const NetplayHooks* h = s->env.hooks;
    // A provider without this hook counts as offering downloads; only a hook that answers false
    // turns them off.
    const bool offered = !h->mod_downloads_offered || h->mod_downloads_offered(h->context);
    const int32_t n = netplay_count(h, h->lobby_mod_count);
    // Counts rows that could be read, not the provider's total, and decides between the "vanilla
    // match" and "every mod" lines below.
    int rows = 0;
    bool image_note = false;
    oui_begin_child("##lobby_plan_list", ImVec2(520, 260), true);
    for (int32_t i = 0; i < n && i < NETPLAY_LOBBY_MOD_MAX; i++) {
        LobbyModRow row;
        if (!netplay_read_lobby_mod(h, i, &row)) continue;
        rows++;
        ImGui::PushID(i);
        // 0 to 99 means a transfer is running and -2 that it failed; any other value, such as -1
        // or 100, brings the arrow button back. A progress of 42 fills the bar to 0.42.
        const int32_t progress = h->mod_download_progress ? h->mod_download_progress(h->context, i) : -1;
        netplay_text_coloured(row.installed ? s->c.ok : s->c.warning, row.installed ? "OK" : "--");
        ImGui::SameLine();
        netplay_text_emoji(row.name[0] ? row.name : row.package_id);
        ImGui::SameLine();
        // A failed download outranks the row's own status, which outranks "not installed". An
        // installed mod without a status gives an empty text, and the dash before it is then left
        // out.
        const char* st = progress == -2 ? "download failed" : row.status[0] ? row.status : row.installed ? "" : "not installed";
        // Looks in row.status and not in st, so a "download failed" text can't hide the mismatch.
        // The note is shown only if mods are missing.
        if (std::strstr(row.status, "image")) image_note = true;
        char detail[300];
        std::snprintf(detail, sizeof detail, "%s%s%s%s", row.version, st[0] ? "  \xE2\x80\x94 " : "", st,
                      row.built_in ? "  [built-in]" : "");
        netplay_text_coloured(s->c.dim, detail);
        const float side = ImGui::GetFrameHeight() + 4;
        // Puts the square control against the right edge of the content region, whatever the
        // length of the text before it.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
        if (progress >= 0 && progress <= 99) {
            ImGui::ProgressBar(progress / 100.0f, ImVec2(side, side));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
        } else {
            if (!offered) ImGui::BeginDisabled();
            if (ImGui::Button("\xE2\x86\x93", ImVec2(side, side)) && offered)
                netplay_downloads_ask(&s->ui->downloads, h, i);
            if (!offered) ImGui::EndDisabled();
            // Disabled items don't normally report hovering; the flag lets the tooltip explain why
            // the arrow is greyed out.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                char tip[300];
                const char* name = row.name[0] ? row.name : row.package_id;
                if (!offered)
                    std::snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", name, row.version);
                else if (row.installed)
                    std::snprintf(tip, sizeof tip,
                                  "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                                  "not working)",
                                  name, row.version);
                else
                    std::snprintf(tip, sizeof tip, "Download %s %s from the host", name, row.version);
                // The mod's name is part of tip, so it goes through "%s" and a percent sign in it
                // stays plain text.
                ImGui::SetTooltip("%s", tip);
            }
        }
        if (row.host_runs[0]) {
            ImGui::Indent(24);
            const char* p = row.host_runs;
            while (*p) {
                const char* e = std::strchr(p, '\n');
                // Each line ends at a newline or at the end of the string. For "a\nb" the first
                // pass prints "a" and moves two characters, the second prints "b" and stops at the
                // terminator. A trailing newline adds no empty line.
                const int len = static_cast<int>(e ? e - p : static_cast<ptrdiff_t>(std::strlen(p)));
                char line[220];
                std::snprintf(line, sizeof line, "host runs: %.*s", len, p);
                netplay_text_coloured(s->c.dim, line);
                p += len + (e ? 1 : 0);
            }
            ImGui::Unindent(24);
        }
        ImGui::PopID();
    }
    if (rows == 0) netplay_text_coloured(s->c.dim, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    // This count comes from its own hook, not from the rows above, and it alone decides whether
    // the warning and the download controls appear.
    const int32_t missing = netplay_count(h, h->missing_mod_count);
    if (missing > 0) {
        char line[300];
        std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        wrapped(s->c.warning, line);
        if (image_note)
            wrapped(s->c.warning, "One or more mods target a different dump of this game than yours. Downloading will "
                                  "not help \xE2\x80\x94 the host and you need the same disc image.");
        if (offered) {
            std::snprintf(line, sizeof line,
                          "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                          "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only "
                          "accept mods from a host you trust.",
                          missing);
            wrapped(s->c.text, line);
            // Without the hook the value is -1, which shows the download button instead of the
            // bar.
            const int32_t overall = h->mod_download_overall ? h->mod_download_overall(h->context) : -1;
            if (overall >= 0 && overall <= 99) {
                ImGui::ProgressBar(overall / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button("Cancel", ImVec2(100, 0)) && h->cancel_mod_downloads)
                    h->cancel_mod_downloads(h->context);
            } else if (ImGui::Button(missing > 1 ? "Download All" : "Download", ImVec2(200, 0))) {
                // -1 in place of a row index asks for the whole missing set, also when only one
                // mod is missing and the label is just "Download".
                netplay_downloads_ask(&s->ui->downloads, h, -1);
            }
        } else {
            wrapped(s->c.text, "This build cannot download mods from the host yet. Install them yourself to play. You "
                               "can stay in the lobby \xE2\x80\x94 the match simply will not start until every player "
                               "has them.");
        }
        char failure[256];
        netplay_read_fill(h, h->last_transfer_failure, failure, sizeof failure);
        if (failure[0]) {
            char text[300];
            std::snprintf(text, sizeof text, "Transfer failed: %s", failure);
            wrapped(s->c.warning, text);
        }
    } else if (rows > 0) {
        netplay_text_coloured(s->c.ok, "You have every mod this lobby needs.");
    }
    download_question(s);
    // Runs on each frame the guest has the dialog up, after the question, so an answer given this
    // frame is already recorded. Only a positive result reports the mods as changed.
    if (netplay_downloads_install(&s->ui->downloads, h, s->env.mods, status_line(s), status_size(s)) > 0)
        netplay_mods_changed(s->ui);
}

void netplay_lobby_mods(NetplayScreen* s, bool is_host)
{
    NetplayUi* ui = s->ui;
    if (!s->env.mods) return;
    const bool picker = s->picker_open && s->picker_open(s->user);
    // While the picker is open the popup is not opened again, but the flag stays set, so the
    // dialog returns once the picker closes.
    if (ui->lobby_mods_open && !picker && !ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
    oui_next_modal_in_window();
    // EndPopup may only follow a true result, hence the early return.
    if (!ImGui::BeginPopupModal("Lobby Mods", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (is_host) {
        wrapped(s->c.text, "Everyone in this lobby runs the mods you pick here.");
        oui_begin_child("##lobby_mod_list", ImVec2(520, 300), true);
        // The launcher's list; without it (the screens' own tests) none.
        if (s->host_mod_list) s->host_mod_list(s->user, s);
        else netplay_text_coloured(s->c.dim, "No mod features installed.");
        ImGui::EndChild();
    } else {
        wrapped(s->c.text, "The host picks this lobby's mods. You will run this set when the match starts.");
        guest_plan(s);
    }
    // Read after the guest's view, so a message written there by an answer or an install shows in
    // the same frame.
    if (status_line(s)[0]) wrapped(s->c.warning, status_line(s));
    if (oui_dialog_cancel_button("Close", ImVec2(120, 0))) {
        // Closing the popup alone isn't enough: with the flag still set, the next call would open
        // it again.
        ui->lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void netplay_mod_files_needed(NetplayScreen* s, bool is_host)
{
    NetplayUi* ui = s->ui;
    std::vector<NetplayFileNeed> needs;
    netplay_lobby_mod_file_needs(s->env.hooks, s->env.mods, &needs);
    // The signature stands for the set of needs last seen, so the dialog opens on a change and not
    // on every frame.
    const std::string sig = netplay_file_needs_signature(needs);
    if (sig != ui->file_needs_signature) {
        const size_t old_len = std::strlen(ui->file_needs_signature);
        // Only a longer signature opens the dialog. Going from 20 to 45 characters opens it; going
        // from 45 to 20, as when a need goes away, is just stored.
        if (sig.size() > old_len || (old_len == 0 && !sig.empty())) ui->file_needs_open = true;
        netplay_copy_peer_text(ui->file_needs_signature, sizeof ui->file_needs_signature, sig.c_str());
    }
    if (needs.empty()) ui->file_needs_open = false;
    const bool picker = s->picker_open && s->picker_open(s->user);
    if (ui->file_needs_open && !picker && !ImGui::IsPopupOpen("Mod files needed")) ImGui::OpenPopup("Mod files needed");
    oui_next_modal_in_window();
    bool open = true;
    if (!ImGui::BeginPopupModal("Mod files needed", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button clears open and can make BeginPopupModal return false, so
        // the flag must be dropped on this path as well or the dialog would come straight back.
        if (!open) ui->file_needs_open = false;
        return;
    }
    wrapped(s->c.text, is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select them "
                                 "before you start the match."
                               : "The host enabled mods that use files from your own copy of other games. Select them "
                                 "so the match can start.");
    for (size_t i = 0; i < needs.size(); i++) {
        const NetplayFileNeed& n = needs[i];
        // The file buttons share their labels, so the index keeps their IDs apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::Separator();
        ImGui::TextUnformatted(n.row.label);
        ImGui::SameLine();
        char mod[128];
        std::snprintf(mod, sizeof mod, "(%s)", n.mod_name.c_str());
        netplay_text_coloured(s->c.dim, mod);
        char desc[512];
        netplay_copy_peer_text(desc, sizeof desc, n.row.description);
        if (desc[0]) wrapped(s->c.dim, desc);
        char st[256];
        netplay_copy_peer_text(st, sizeof st, n.row.status);
        netplay_text_coloured(s->c.warning, st[0] ? st : "Not selected");
        if (ImGui::Button(n.row.path[0] ? "Change file" : "Select file") && s->pick_requirement)
            s->pick_requirement(s->user, &n);
        ImGui::PopID();
    }
    if (oui_dialog_cancel_button("Later", ImVec2(120, 0)) || !open) {
        // The stored signature is left alone, so "Later" holds for the present needs while a
        // longer signature opens the dialog again.
        ui->file_needs_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
