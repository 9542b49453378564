// Pad gestures: a chord of joypad buttons and stick clicks that opens rewind
// or the in-game launcher, fired once per press.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "desktop/config.h"
#include "desktop/input.h"
#include "desktop/title.h"

// Turns a text such as "Select+R3" into two bit masks and reports the moment the whole chord
// becomes held. input_setup_gestures fills the two global gestures, and input_gesture_edge then
// tests them against the current buttons, using a latch so that a long hold counts once. Joypad
// buttons and stick clicks have separate masks because they are tested against different words.
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;

// The match is exact, so the name must already be in lower case. The caller needs *stick to choose
// the mask: L3 is 128, the same value as the joypad's right.
uint32_t input_gesture_button(const char* name, bool* stick)
{
    static const struct {
        const char* name;
        uint32_t bits;
        bool stick;
    } k_names[] = {
        {"b", 0x001, false},     {"y", 0x002, false},    {"select", 0x004, false}, {"back", 0x004, false},
        {"start", 0x008, false}, {"up", 0x010, false},   {"down", 0x020, false},   {"left", 0x040, false},
        {"right", 0x080, false}, {"a", 0x100, false},    {"x", 0x200, false},      {"l", 0x400, false},
        {"r", 0x800, false},     {"l3", INPUT_STICK_CLICK_L3, true}, {"r3", INPUT_STICK_CLICK_R3, true},
    };
    for (const auto& n : k_names)
        if (std::strcmp(name, n.name) == 0) {
            if (stick) *stick = n.stick;
            return n.bits;
        }
    if (stick) *stick = false;
    return 0;
}

// Parses a lower-cased gesture text. Returns the number of names, or -1
// when a name is unknown (after printing it).
static int parse_names(const char* text, PadGesture* out, const char* tag, const char* key_name)
{
    out->buttons = 0;
    out->stick_buttons = 0;
    int names = 0;
    bool bad = false;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        char name[24];
        size_t n = 0;
        while (*p && *p != '+' && *p != ' ' && *p != '\t') {
            // A long name is cut to 23 characters but read to its end, so its tail is not taken
            // for another name.
            if (n < sizeof name - 1) name[n++] = *p;
            p++;
        }
        name[n] = '\0';
        while (*p && *p != '+') p++;  // the rest of the part is ignored
        // Empty parts, as in "select++r3", are skipped and not counted.
        if (n > 0) {
            bool stick;
            uint32_t bits = input_gesture_button(name, &stick);
            if (!bits) {
                std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag, name, key_name);
                // Parsing goes on after an unknown name, so one pass reports all of them.
                bad = true;
            } else if (stick) {
                out->stick_buttons |= bits;
            } else {
                out->buttons |= bits;
            }
            names++;
        }
        if (*p != '+') break;
        p++;
    }
    return bad ? -1 : names;
}

// A null source gives an empty string, and long text is cut to fit; size must be at least 1. The
// unsigned char cast matters because tolower is undefined for negative values other than EOF.
static void lower_copy(char* dst, size_t size, const char* src)
{
    size_t i = 0;
    for (; src && src[i] && i < size - 1; i++) dst[i] = (char)std::tolower((unsigned char)src[i]);
    dst[i] = '\0';
}

bool input_parse_gesture(PadGesture* g, const char* text, const char* default_text, const char* tag,
                         const char* key_name)
{
    g->enabled = 0;
    g->latched = 0;
    g->buttons = 0;
    g->stick_buttons = 0;
    char t[64];
    lower_copy(t, sizeof t, (text && text[0]) ? text : default_text);
    if (std::strcmp(t, "none") == 0) {
        std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key_name);
        return false;
    }
    int names = parse_names(t, g, tag, key_name);
    // Catches both an unknown name (-1) and a single button, which ordinary play would keep
    // triggering. The second parse clears both masks first, so nothing of the rejected text
    // remains.
    if (names < 2) {
        std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag, t, default_text);
        char d[64];
        lower_copy(d, sizeof d, default_text);
        parse_names(d, g, tag, key_name);
    }
    g->enabled = 1;
    return true;
}

bool input_gesture_edge(PadGesture* g, uint32_t p1_bits, uint32_t seat0_pressed)
{
    if (!g->enabled) return false;
    // Extra buttons do not prevent a match, and an empty mask always matches. Select+R3 needs
    // 0x004 in p1_bits and 256 in seat0_pressed.
    bool held = (p1_bits & g->buttons) == g->buttons && (seat0_pressed & g->stick_buttons) == g->stick_buttons;
    bool fire = held && !g->latched;
    // Letting go of any button of the chord re-arms it, provided a call sees the release.
    g->latched = held ? 1 : 0;
    return fire;
}

void input_setup_gestures()
{
    input_parse_gesture(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
    // Otherwise the launcher gesture keeps its zeroed start, with enabled 0, and
    // input_gesture_edge never fires for it.
    if (g_title && g_title->ingame_launcher)
        input_parse_gesture(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher",
                            "LauncherGesture");
}
