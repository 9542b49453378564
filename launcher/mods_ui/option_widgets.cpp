// The option widgets of the mod screens: a checkbox (boolean), a combo
// (choice), a text field (text) and an integer field with its - and +
// buttons, each a label followed at x = 260 by a 230-unit control (what is
// left of a narrower region).
//
// Owns the widgets' edit state, kept for the process so an edit in progress
// survives the frames until the player leaves the field:
//   - integer fields: per ImGui id, the value being edited and the value
//     text it was last filled from (a changed text, e.g. a refused write
//     leaving the provider's old value, refills the field);
//   - text fields: the id of the one field being edited and its buffer.
// Never writes a value the provider would have to cut: an integer is always
// on the option's grid and in its range, and a text longer than an option
// value can hold is refused with its limit shown.
//
// Frame by frame, an integer field:
//   frame   player                   field shows          written
//   1       -                        stored value         -
//   2..k    types "99"               "99"                 -
//   k+1     leaves the field         max (10)             "10"
//   k+2     clicks "+" at max        max                  "10"
#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/mods_ui/mod_rows.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

namespace {

struct IntegerField {
    int64_t edit = 0;
    std::string last_text;
    bool filled = false;
};

std::unordered_map<ImGuiID, IntegerField> s_integer_fields;

// The text field being edited (0 none) and its buffer. Longer than an
// option value, so a text over the limit is seen whole and refused rather
// than cut where the buffer ends.
ImGuiID s_text_editing = 0;
char s_text_buffer[512];

constexpr float kControlX = 260, kControlWidth = 230;

// The label, then the control's place; returns its width: 230 units, or
// what is left of a narrower region (the lobby's list), so that no control
// runs past the region's edge.
float label_then_control(const char* label)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kControlX);
    const float left = ImGui::GetContentRegionAvail().x;
    return left > 0 && left < kControlWidth ? left : kControlWidth;
}

// Choice rows come from the feature's or the package's member.
struct ChoiceSource {
    const ModProviderOps* m;
    const char* package_id;
    const char* feature_id;  // null: package-level choices
    bool read(const ModOptionRow* o, int32_t i, ModChoiceRow* row) const
    {
        return feature_id ? mods_read_choice(m, package_id, feature_id, o->id, i, row)
                          : mods_read_package_choice(m, package_id, o->id, i, row);
    }
};

bool choice_combo(const ModOptionRow* o, const ChoiceSource& src, char* value, size_t value_size)
{
    const float width = label_then_control(o->label);
    std::string preview = value;
    const int32_t n = o->choice_count;
    for (int32_t i = 0; i < n; i++) {
        ModChoiceRow c;
        if (src.read(o, i, &c) && std::strcmp(c.value, value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    if (oui_begin_combo("##choice", preview.c_str())) {
        for (int32_t i = 0; i < n; i++) {
            ModChoiceRow c;
            if (!src.read(o, i, &c)) continue;
            ImGui::PushID(i);
            const bool selected = std::strcmp(c.value, value) == 0;
            if (oui_combo_item(c.label[0] ? c.label : c.value, selected)) {
                oui_copy_text(value, value_size, c.value);
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

const char* too_long_text(const ModOptionRow* o, char* out, size_t size)
{
    std::snprintf(out, size, "%s was not saved: an option value holds at most %zu bytes of text.", o->label,
                  kModsOptionValueMax);
    return out;
}

// The widget for one option row; true when the player changed value.
bool option_widget(LauncherState* s, const ModOptionRow* o, const ChoiceSource& src, bool honour_read_only,
                   char* value, size_t value_size)
{
    ImGui::PushID(o->id);
    const bool disabled = honour_read_only && o->read_only;
    if (disabled) ImGui::BeginDisabled();
    ImGui::BeginGroup();
    bool changed = false, too_long = false;
    switch (o->type) {
    case 0: {
        bool on = std::strcmp(value, "true") == 0;
        if (ImGui::Checkbox(o->label, &on)) {
            oui_copy_text(value, value_size, on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1: changed = choice_combo(o, src, value, value_size); break;
    case 3: changed = mods_text_option(o, value, value_size, &too_long); break;
    default: changed = mods_integer_option(o, value, value_size); break;
    }
    ImGui::EndGroup();
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o->description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (disabled) ImGui::EndDisabled();
    ImGui::PopID();
    if (too_long) {
        char text[256];
        oui_copy(s->status_text, too_long_text(o, text, sizeof text));
    }
    return changed && !disabled;
}

}  // namespace

bool mods_integer_option(const ModOptionRow* o, char* out, size_t out_size)
{
    const float width = label_then_control(o->label);
    const ModIntRange range = mods_int_range(*o);
    IntegerField& f = s_integer_fields[ImGui::GetID("##integer")];
    if (!f.filled || f.last_text != o->value) {
        f.edit = mods_int_shown(range, o->value);
        f.last_text = o->value;
        f.filled = true;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(width - 2 * (button + style.ItemInnerSpacing.x));
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &f.edit, nullptr, nullptr, "%" PRId64);
    bool commit = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    if (ImGui::Button("-", ImVec2(button, button))) {
        f.edit = mods_int_step(range, f.edit, -1);
        commit = true;
    }
    ImGui::SameLine(0, style.ItemInnerSpacing.x);
    if (ImGui::Button("+", ImVec2(button, button))) {
        f.edit = mods_int_step(range, f.edit, +1);
        commit = true;
    }
    if (!commit) return false;
    f.edit = mods_int_commit(range, f.edit);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, f.edit);
    oui_copy_text(out, out_size, text);
    f.last_text = text;
    return true;
}

bool mods_text_option(const ModOptionRow* o, char* out, size_t out_size, bool* too_long)
{
    *too_long = false;
    const float width = label_then_control(o->label);
    const ImGuiID id = ImGui::GetID("##text");
    static char s_shown[sizeof s_text_buffer];
    char* buffer = s_text_editing == id ? s_text_buffer : s_shown;
    if (buffer == s_shown) oui_copy(s_shown, o->value);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText("##text", buffer, sizeof s_text_buffer);
    if (ImGui::IsItemActivated() && s_text_editing != id) {
        if (buffer != s_text_buffer) std::memcpy(s_text_buffer, buffer, sizeof s_text_buffer);
        s_text_editing = id;
    }
    const bool edited = ImGui::IsItemDeactivatedAfterEdit();
    const bool left = ImGui::IsItemDeactivated();
    const size_t length = std::strlen(s_text_editing == id ? s_text_buffer : buffer);
    if (s_text_editing == id && length > kModsOptionValueMax) {
        // The limit in sight while the text is over it; the text stays in
        // the field (not saved) so the player can shorten it.
        char note[96];
        std::snprintf(note, sizeof note, "%zu of at most %zu bytes: too long to save", length, kModsOptionValueMax);
        oui_text_coloured(THEME_WARNING, note);
    }
    if (edited && s_text_editing == id) {
        if (length > kModsOptionValueMax || length >= out_size) {
            *too_long = true;
            return false;
        }
        oui_copy_text(out, out_size, s_text_buffer);
        s_text_editing = 0;
        return true;
    }
    if (left && s_text_editing == id && length <= kModsOptionValueMax) s_text_editing = 0;
    return false;
}

// The status follows the latest action: the widget shows the saved value,
// and an older line (a refusal, "Package installed ...") would only mislead.
static void option_saved(LauncherState* s, const ModOptionRow*) { s->status_text[0] = 0; }

void mods_option_widget(LauncherState* s, const ModFeatureRow* feature, const ModOptionRow* o)
{
    const ModProviderOps* m = s->mod_provider;
    char value[MOD_ROW_VALUE_SIZE];
    oui_copy(value, o->value);
    ChoiceSource src = {m, feature->package_id, feature->feature_id};
    if (!option_widget(s, o, src, true, value, sizeof value)) return;
    if (!m->set_option_value || !m->set_option_value(m->context, feature->package_id, feature->feature_id, o->id, value))
        mods_set_error_status(s);
    else
        option_saved(s, o);
}

void mods_package_option_widget(LauncherState* s, const ModPackageRow* package, const ModOptionRow* o)
{
    const ModProviderOps* m = s->mod_provider;
    char value[MOD_ROW_VALUE_SIZE];
    oui_copy(value, o->value);
    ChoiceSource src = {m, package->id, nullptr};
    if (!option_widget(s, o, src, false, value, sizeof value)) return;
    if (!m->set_package_option || !m->set_package_option(m->context, package->id, o->id, value))
        mods_set_error_status(s);
    else
        option_saved(s, o);
}
