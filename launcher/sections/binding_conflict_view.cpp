// The words and the dialog around a key two bindings hold (see the header).
// The rule of who holds what is the binding model's (bind_conflicts.h).
#include "launcher/sections/binding_conflict_view.h"

#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/input/bind_conflicts.h"
#include "launcher/input/ini_edit.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

// An index outside the profile's buttons, or a missing profile, gives "?", so callers can pass the
// result to a %s unchecked.
const char* action_name(const LauncherState* s, int a)
{
    const ConsoleProfile* p = s->profile;
    return p && a >= 0 && a < p->button_count ? p->buttons[a].name : "?";
}

// The key of a pending move as the player pressed it.
void move_key_text(const BindMove& m, char* out, size_t size)
{
    // Only a hotkey's text takes the modifiers; for the other targets the key alone is named.
    if (m.target.kind == BIND_HOLDER_HOTKEY) bind_snes_hotkey_text(m.key, m.modifiers, out, static_cast<int>(size));
    else oui_copy_text(out, size, bind_key_label(m.key));
}

}  // namespace

// Returns out itself. An unknown kind gives an empty text, so with a real buffer the result is
// always terminated.
const char* oui_binding_holder_text(const LauncherState* s, const BindHolder& h, char* out, size_t size)
{
    if (!out || size == 0) return out;
    switch (h.kind) {
    case BIND_HOLDER_BUTTON:
        std::snprintf(out, size, "Player %d's %s%s", h.seat + 1, action_name(s, h.action), h.slot == 1 ? " (alternate key)" : "");
        break;
    case BIND_HOLDER_HOST_BUTTON:
        std::snprintf(out, size, "Player %d's %s (config.ini [KeyMap] %s)", h.seat + 1, action_name(s, h.action),
                      bind_snes_controls_key(h.seat));
        break;
    case BIND_HOLDER_HOTKEY: std::snprintf(out, size, "the %s hotkey", oui_hotkey_name(h.hotkey)); break;
    case BIND_HOLDER_SLOT_KEY:
        // Slots 0 to 9 load and those from 10 save, numbered from 1 for the player: slot 2 reads
        // "loads slot 3" and slot 12 "saves slot 3".
        std::snprintf(out, size, "the key that %s slot %d", h.slot < 10 ? "loads" : "saves", h.slot % 10 + 1);
        break;
    default: out[0] = 0; break;
    }
    return out;
}

// Called every frame. The pending move in the binding model decides whether the dialog is open;
// the buttons settle the move through bind_move_cancel or bind_move_confirm.
void oui_binding_move_popup(LauncherState* s, const ThemePalette*)
{
    LauncherInputState& b = s->input.bind;
    const char* title = "Key already in use";
    if (b.move.pending && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    oui_next_modal_in_window();
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    // The move can be settled elsewhere while the dialog is up; it then closes itself. EndPopup is
    // still due, because BeginPopupModal returned true.
    if (!b.move.pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // The sizes fit together: the longer sentence has 62 fixed characters, so with a key of 63 and
    // two holders of 95 it needs 315 and the NUL.
    char key[64], holder[96], target[96], line[320];
    move_key_text(b.move, key, sizeof key);
    oui_binding_holder_text(s, b.move.holder, holder, sizeof holder);
    oui_binding_holder_text(s, b.move.target, target, sizeof target);
    ImGui::PushTextWrapPos(460);
    std::snprintf(line, sizeof line, "%s is already %s.", key, holder);
    ImGui::TextUnformatted(line);
    std::snprintf(line, sizeof line, "In the game a key does one thing. Move %s to %s? Then %s has no key.", key,
                  target, holder);
    oui_text_coloured(THEME_TEXT_MUTED, line);
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    // Cancel, which changes nothing, first: where the eye and the focus land,
    // as in every question whose answer changes a stored file.
    if (oui_dialog_cancel_button("Cancel##move_key", ImVec2(120, 0))) {
        bind_move_cancel(&b);
        ImGui::CloseCurrentPopup();
    }
    // Acts on the item drawn last, so it must directly follow the Cancel button.
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    char move[96];
    // ImGui does not draw what follows "##"; it only adds to the button's identity.
    std::snprintf(move, sizeof move, "Move %s##move_key", key);
    if (ImGui::Button(move, ImVec2(0, 0))) {
        bind_move_confirm(&b);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void oui_binding_clash_mark(const LauncherState* s, const char* key, const BindHolder& self, const BindHolder& other,
                            BindingClashes* clashes)
{
    char mine[96], theirs[96];
    oui_binding_holder_text(s, self, mine, sizeof mine);
    oui_binding_holder_text(s, other, theirs, sizeof theirs);
    // The hover test refers to the last item drawn, so the caller must draw nothing between the
    // binding's button and this call.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s is also %s.", key, theirs);
    if (!clashes) return;
    if (clashes->count < 4) {
        // A line holds both holders' texts whole; a key label longer than
        // any the tables show is cut between characters, never inside one.
        const std::string line = std::string(key) + " is " + mine + " and " + theirs + ".";
        oui_copy(clashes->lines[clashes->count], line.c_str());
    }
    // Counts on past the four stored lines, which tells oui_binding_clash_note that there are
    // more: six clashes store four lines and leave count at 6. The caller must start a table with
    // count at 0.
    clashes->count++;
}

void oui_binding_clash_note(const BindingClashes& c)
{
    if (c.count <= 0) return;
    ImGui::PushTextWrapPos(0);
    for (int i = 0; i < c.count && i < 4; i++) oui_text_coloured(THEME_WARNING, c.lines[i]);
    if (c.count > 4) oui_text_coloured(THEME_WARNING, "More keys in this colour are bound twice.");
    oui_text_coloured(THEME_TEXT_MUTED, "In the game a key does only one thing: rebind one of the two.");
    ImGui::PopTextWrapPos();
}
