// The default palette and the sibling consoles' palettes. Each console
// palette starts from the default and replaces colours 0..12 with its own
// dark background ramp, accent pair, highlight, accent and text colours.
// Plain data; nothing here draws.
#include "launcher/theme/palette.h"

#include <cstring>

namespace {

const float kDefault[THEME_COLOURS][4] = {
    {0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.090f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1},
    {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
    {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.431f, 0.247f, 0.812f, 1},
    {1.000f, 1.000f, 1.000f, 1}, {0.604f, 0.361f, 1.000f, 1}, {0.925f, 0.933f, 0.965f, 1},
    {0.529f, 0.565f, 0.659f, 1}, {0.275f, 0.890f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1},
    {0.220f, 0.882f, 0.902f, 1}, {0.000f, 0.000f, 0.000f, 0.18f},
};
const float kMetrics[THEME_METRICS] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

// A console's colours 0..12: background ramp 0..6 from its tint, accent
// pair, highlight, accent, text and muted text.
struct ConsoleColours {
    const char* prefix;
    int prefix_len;
    float tint[3];        // hue of the dark ramp
    float accent_a[3];    // colour 7
    float accent[3];      // colour 10
    int scan_lines;
};

const ConsoleColours kConsoles[] = {
    {"ps", 2, {0.10f, 0.16f, 0.34f}, {0.180f, 0.490f, 1.000f}, {0.180f, 0.490f, 1.000f}, 0},
    {"gba", 3, {0.18f, 0.14f, 0.34f}, {0.463f, 0.427f, 0.945f}, {0.463f, 0.427f, 0.945f}, 0},
    {"nds", 3, {0.08f, 0.22f, 0.28f}, {0.078f, 0.788f, 0.886f}, {0.329f, 0.573f, 0.929f}, 0},
    {"n64", 3, {0.26f, 0.10f, 0.10f}, {0.878f, 0.227f, 0.184f}, {0.204f, 0.451f, 0.878f}, 0},
    {"nes", 3, {0.26f, 0.10f, 0.09f}, {0.898f, 0.196f, 0.153f}, {0.898f, 0.196f, 0.153f}, 1},
    {"gbc", 3, {0.26f, 0.10f, 0.20f}, {0.859f, 0.239f, 0.616f}, {0.859f, 0.239f, 0.616f}, 0},
    {"gb", 2, {0.16f, 0.21f, 0.06f}, {0.545f, 0.675f, 0.059f}, {0.545f, 0.675f, 0.059f}, 0},
    {"ge", 2, {0.06f, 0.17f, 0.26f}, {0.090f, 0.635f, 0.902f}, {0.090f, 0.635f, 0.902f}, 1},
};

// "gb" is tried after "gba" and "gbc", so any other third character (or
// none: the Game Boy family's own tag is "gb") gives the Game Boy palette.
bool prefix_nocase(const char* tag, const char* prefix, int len)
{
    for (int i = 0; i < len; i++) {
        char c = tag[i];
        if (!c) return false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

void set(float* c, float r, float g, float b, float a = 1.0f)
{
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

const ThemePalette* s_current;

}  // namespace

ThemePalette* oui_default_palette(ThemePalette* out)
{
    std::memcpy(out->colours, kDefault, sizeof kDefault);
    std::memcpy(out->metrics, kMetrics, sizeof kMetrics);
    out->scan_lines = 1;
    return out;
}

ThemePalette* oui_console_palette(ThemePalette* out, const char* tag)
{
    oui_default_palette(out);
    if (!tag) return out;
    for (const ConsoleColours& k : kConsoles) {
        if (!prefix_nocase(tag, k.prefix, k.prefix_len)) continue;
        // Dark ramp: from about 0.04 up to about 0.24, tinted by the console's hue.
        static const float kRamp[7] = {0.22f, 0.36f, 0.42f, 0.62f, 0.54f, 0.74f, 0.86f};
        for (int i = 0; i < 7; i++) {
            float f = kRamp[i];
            set(out->colours[i], 0.02f + k.tint[0] * f, 0.02f + k.tint[1] * f, 0.02f + k.tint[2] * f);
        }
        set(out->colours[7], k.accent_a[0], k.accent_a[1], k.accent_a[2]);
        set(out->colours[8], k.accent_a[0] * 0.72f, k.accent_a[1] * 0.72f, k.accent_a[2] * 0.72f);
        set(out->colours[9], 1.0f, 1.0f, 1.0f);
        set(out->colours[10], k.accent[0], k.accent[1], k.accent[2]);
        set(out->colours[11], 0.92f, 0.93f, 0.95f);
        set(out->colours[12], 0.55f, 0.57f, 0.62f);
        out->scan_lines = k.scan_lines;
        return out;
    }
    return out;
}

const ThemePalette* oui_current_palette()
{
    static ThemePalette fallback;
    static bool made = false;
    if (s_current) return s_current;
    if (!made) {
        oui_default_palette(&fallback);
        made = true;
    }
    return &fallback;
}

void oui_set_current_palette(const ThemePalette* palette) { s_current = palette; }
