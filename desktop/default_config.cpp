// The text a new config.ini gets, and the first-run file itself.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "desktop/config.h"
#include "desktop/paths.h"
#include "desktop/title.h"

// Supplies the text a new config.ini starts from and creates the file on a first run.
// config_default_text picks the title's own text, the built-in one, or the built-in one with its
// hotkey lines swapped; both the first-run generator and the rewrite of a missing config.ini take
// it from there. The generator tries the working directory first, then the executable's directory,
// and moves the process there when that second write succeeds.
static const char kDefaultConfigText[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

// The alternative hotkeys replace the lines from the SaveStateMenu line
// through the end of the Load line.
static const char kAltHotkeyLines[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

// Built on the first request that needs it and kept for the rest of the run; an empty first byte
// means not built yet.
static char s_alt_text[2112];

// The returned text belongs to the title or to static storage, so a caller copies it before
// changing it and never frees it.
const char* config_default_text()
{
    // A title's own text wins even when alt_hotkeys is set; an empty one counts as none.
    if (g_title && g_title->default_config && *g_title->default_config) return g_title->default_config;
    if (!g_title || !g_title->alt_hotkeys) return kDefaultConfigText;
    if (!s_alt_text[0]) {
        const char* from = std::strstr(kDefaultConfigText, "SaveStateMenu = F11\n");
        // The leading line feed ties the match to the start of a line. The search for the line's
        // end therefore begins at load + 1, or it would stop at that same line feed.
        const char* load = std::strstr(kDefaultConfigText, "\nLoad =");
        const char* to = load ? std::strchr(load + 1, '\n') : nullptr;
        if (!from || !to) return kDefaultConfigText;
        to++;
        size_t head = static_cast<size_t>(from - kDefaultConfigText);
        size_t alt = sizeof kAltHotkeyLines - 1;
        size_t tail = std::strlen(to);
        // The extra 1 is for the terminating NUL, which the last copy brings along with tail + 1
        // bytes. A text that does not fit is never cut: the built-in one is returned whole.
        if (head + alt + tail + 1 > sizeof s_alt_text) return kDefaultConfigText;
        std::memcpy(s_alt_text, kDefaultConfigText, head);
        std::memcpy(s_alt_text + head, kAltHotkeyLines, alt);
        std::memcpy(s_alt_text + head + alt, to, tail + 1);
    }
    return s_alt_text;
}

static bool write_text_file(const char* path, const char* text)
{
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    size_t n = std::strlen(text);
    bool ok = std::fwrite(text, 1, n, f) == n;
    // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
    // write too.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// argv0 is kept for the caller's sake only: the fallback directory is the
// executable's own, from the module path, never the text of argv[0].
void config_generate_default(const char*)
{
    // A config.ini that opens for reading is left untouched, whatever it holds, even if it is
    // empty.
    if (FILE* f = std::fopen("config.ini", "r")) {
        std::fclose(f);
        return;
    }
    const char* text = config_default_text();
    if (write_text_file("config.ini", text)) {
        std::printf("[config.ini] Generated config.ini in the anchored directory\n");
        return;
    }
    char dir[1024];
    desktop_exe_dir(dir, sizeof dir);
    size_t n = std::strlen(dir);
    while (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[--n] = 0;
    // With "." the fallback would be the directory that just refused the write. The length limit
    // leaves room for the file name: 1011 + 11 for "/config.ini" + 1 for the NUL is 1023 bytes,
    // within path.
    if (n == 0 || n > 1011 || !std::strcmp(dir, ".")) return;
    char path[1100];
    std::snprintf(path, sizeof path, "%s/config.ini", dir);
    if (!write_text_file(path, text)) {
        std::printf("Warning: could not write default config.ini to %s\n", path);
        return;
    }
    std::printf("[config.ini] Generated %s\n", path);
    // Later relative opens, such as the writers' default path "config.ini", then find the file
    // just made. If the change of directory fails, the file stays and only a warning is printed.
    if (chdir(dir) != 0) std::printf("Warning: could not chdir to %s\n", dir);
}
