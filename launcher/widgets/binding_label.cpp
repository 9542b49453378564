// Binding codes and their labels (see binding_codes.h). No ImGui here: the
// button and axis names are SDL's.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/widgets/binding_codes.h"
#include "launcher/widgets/text_utils.h"
#include "launcher/widgets/widgets.h"

// Converts gamepad inputs to and from the single int32 code that stands for them, and turns such a
// code into readable text. Each kind of input gets its own numeric range, so the label writer can
// tell them apart by testing the range bases in ascending order. Chords have an encoder and a
// decoder that enforce the same mask limits, and the label writer goes through that decoder before
// it walks the bits.
int32_t oui_bind_button_code(int button) { return OUI_BIND_BUTTON_BASE + button; }
// The base is even, so the low bit alone carries the direction: axis 2 gives 104 for negative and
// 105 for positive. The axis must stay within 0..449 or the code runs into the chord range.
int32_t oui_bind_axis_code(int axis, bool positive) { return OUI_BIND_AXIS_BASE + 2 * axis + (positive ? 1 : 0); }

bool oui_bind_chord_code(uint32_t mask, int32_t* code)
{
    if (mask == 0 || (mask >> OUI_BIND_CHORD_BITS) != 0) return false;
    int64_t c = static_cast<int64_t>(OUI_BIND_CHORD_BASE) + static_cast<int64_t>(mask);
    if (c > INT32_MAX) return false;
    *code = static_cast<int32_t>(c);
    return true;
}

bool oui_bind_chord_mask(int32_t code, uint32_t* mask)
{
    if (code < OUI_BIND_CHORD_BASE) return false;
    uint64_t m = static_cast<uint64_t>(static_cast<int64_t>(code) - OUI_BIND_CHORD_BASE);
    // Code 1000 itself is refused as an empty chord; 1003 gives mask 3, buttons 0 and 1.
    if (m == 0 || (m >> OUI_BIND_CHORD_BITS) != 0) return false;
    *mask = static_cast<uint32_t>(m);
    return true;
}

const char* oui_gamepad_button_label(int button)
{
    const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                           : nullptr;
    if (!name || !*name) return "button";
    static const struct {
        const char* sdl;
        const char* ours;
    } kMap[] = {{"back", "select"},
                {"leftstick", "l3"},
                {"rightstick", "r3"},
                {"leftshoulder", "l1"},
                {"rightshoulder", "r1"}};
    for (const auto& m : kMap)
        if (std::strcmp(name, m.sdl) == 0) return m.ours;
    return name;
}

void oui_binding_label(int32_t code, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    char buf[96];
    if (code < OUI_BIND_BUTTON_BASE) {
        std::snprintf(buf, sizeof buf, "(unbound)");
    } else if (code < OUI_BIND_AXIS_BASE) {
        std::snprintf(buf, sizeof buf, "%s", oui_gamepad_button_label(code - OUI_BIND_BUTTON_BASE));
    } else if (code < OUI_BIND_CHORD_BASE) {
        int axis = (code - OUI_BIND_AXIS_BASE) / 2;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        // Code 103 gives axis 1 with the low bit set, so the label is "lefty+".
        std::snprintf(buf, sizeof buf, "%s%c", name && *name ? name : "axis", (code & 1) ? '+' : '-');
    } else {
        uint32_t mask = 0;
        if (!oui_bind_chord_mask(code, &mask)) {
            std::snprintf(buf, sizeof buf, "(unbound)");
        } else {
            size_t len = 0;
            buf[0] = 0;
            for (int bit = 0; bit < OUI_BIND_CHORD_BITS; bit++) {
                if (!(mask & (1u << bit))) continue;
                const char* label = oui_gamepad_button_label(bit);
                int n = std::snprintf(buf + len, sizeof buf - len, "%s%s", len ? " + " : "", label);
                // snprintf returns the length it wanted, so a label that would bring the total to
                // 95 or more is removed whole and the list ends after the previous one.
                if (n < 0 || len + static_cast<size_t>(n) >= 95) {
                    buf[len] = 0;
                    break;
                }
                len += static_cast<size_t>(n);
            }
        }
    }
    oui_copy_text(out, out_size, buf);
}
