// The "MATCH SETTINGS" section of the Lobby Settings modal: connection
// type, input delay, input prediction and the multitap switch. The host
// edits them; guests see the host's values, re-read every frame.
//
// Owns: nothing beyond the netplay fields. Never: lets a value outside its
// range reach the provider.
#include <imgui.h>

#include <cstdio>

#include "desktop/desktop_config.h"
#include "launcher/netplay/netplay_match_rules.h"
#include "launcher/netplay/netplay_screens.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/widgets.h"

// Draws the match options and passes changes on through setter functions or provider hooks. The
// section first refreshes the fields in NetplayUi, then draws the connection type from the hooks
// and the delay and prediction from those fields. Disabled blocks are nested to lock what a guest,
// an automatic value or delay-sync leaves fixed, so each BeginDisabled must meet its EndDisabled
// in the same frame. The helper adds a square button to the current line whose only effect is a
// wrapped tooltip, which also shows inside a disabled block.
static void help_button(const char* id, const char* text)
{
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void netplay_match_settings(NetplayScreen* s, bool is_host)
{
    NetplayUi* ui = s->ui;
    const NetplayHooks* h = s->env.hooks;
    netplay_text_coloured(s->c.heading, "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine(0, 0);
        netplay_text_coloured(s->c.dim, " (set by the host)");
    }
    // A guest re-reads on every call, so the host's changes appear while the section is open. The
    // host reads only while lobby_settings_reread is false; reading again on later frames could
    // replace values the host is editing.
    if (!is_host || !ui->lobby_settings_reread) {
        netplay_reread_match_settings(&s->env, ui);
        ui->lobby_settings_reread = true;
    }
    // Disabled widgets still draw but take no input, so a guest sees the values without reaching
    // the set calls below.
    if (!is_host) ImGui::BeginDisabled();

    // The combo needs all three reading hooks and at least one entry, otherwise it is left out.
    // The set hook is not required here: without it the list still opens, but a pick changes
    // nothing.
    if (h->connection_type_count && h->connection_type_name && h->connection_type &&
        h->connection_type_count(h->context) > 0) {
        const int32_t n = h->connection_type_count(h->context);
        const int32_t current = h->connection_type(h->context);
        char shown[96] = "Unsupported connection type";
        // Finds the name of the current value, looking at no more than 32 entries: with 40
        // offered, the last 8 are neither matched nor listed. If no entry matches, the
        // "Unsupported" text set above stays.
        for (int32_t i = 0; i < n && i < 32; i++) {
            int32_t value = -1;
            const char* name = h->connection_type_name(h->context, i, &value);
            if (name && value == current) netplay_copy_peer_text(shown, sizeof shown, name);
        }
        if (oui_begin_combo("Connection type", shown)) {
            for (int32_t i = 0; i < n && i < 32; i++) {
                int32_t value = -1;
                const char* name = h->connection_type_name(h->context, i, &value);
                if (!name) continue;
                char label[96];
                netplay_copy_peer_text(label, sizeof label, name);
                // The index keeps ImGui IDs apart when two entries carry the same label.
                ImGui::PushID(i);
                // The hook receives the entry's value, not its position in the list; the two may
                // differ.
                if (oui_combo_item(label, value == current) && h->set_connection_type)
                    h->set_connection_type(h->context, value);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    ImGui::TextUnformatted("Manual Input Delay");
    ImGui::SameLine();
    netplay_text_coloured(s->c.dim, "(frames)");
    ImGui::Checkbox("##manual_input_delay", &ui->match_manual_delay);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted("Off (default): at match start the host sets input delay from the highest peer latency "
                               "in the lobby.\n\nOn: use the frame value to the right for every player.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::SameLine();
    if (!ui->match_manual_delay) ImGui::BeginDisabled();
    // The widget edits a copy, so a typed number reaches the match fields only through
    // netplay_set_input_delay. The second test below also passes on the final value when the
    // player leaves the field after an edit.
    int delay = ui->match_input_delay;
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_delay", &delay, 1) || ImGui::IsItemDeactivatedAfterEdit())
        netplay_set_input_delay(&s->env, ui, delay);
    if (!ui->match_manual_delay) ImGui::EndDisabled();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                "max peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
                "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, 200+ \xE2\x86\x92 10.\nForced TURN "
                "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D "
                "covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max "
                "20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");

    // Prediction only applies to rollback, so delay-sync locks this whole group. The manual
    // checkbox adds its own inner lock around the number, and the inner one has to end first.
    if (!ui->match_rollback) ImGui::BeginDisabled();
    ImGui::TextUnformatted("Manual Input Prediction");
    ImGui::SameLine();
    netplay_text_coloured(s->c.dim, "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &ui->match_manual_prediction);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                               "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::SameLine();
    if (!ui->match_manual_prediction) ImGui::BeginDisabled();
    // Works on a copy like the delay above, with netplay_set_input_prediction as the only way back
    // into the fields.
    int prediction = ui->match_input_prediction;
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1) || ImGui::IsItemDeactivatedAfterEdit())
        netplay_set_input_prediction(&s->env, ui, prediction);
    if (!ui->match_manual_prediction) ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
                "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep "
                "the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
                "until the buffer refills; sustained freezes raise delay.");
    if (!ui->match_rollback) ImGui::EndDisabled();

    if (s->psx_profile && s->env.title_players > 2 && s->multitap_available && s->env.settings) {
        // The provider's match value wins when it has the hook; the saved setting is the fallback.
        bool on = h->match_multitap_analog ? h->match_multitap_analog(h->context) != 0
                                           : s->env.settings->multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            // Both places are written: the saved setting keeps the choice, and the hook, when
            // present, updates the match value that the next frame reads back.
            s->env.settings->multitap_analog = on ? 1 : 0;
            if (h->set_match_multitap_analog) h->set_match_multitap_analog(h->context, on ? 1 : 0);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                              "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting "
                              "at launch.");
    }
    // Closes the guest lock opened before the connection type, so it must stay after the last
    // widget.
    if (!is_host) ImGui::EndDisabled();
}
