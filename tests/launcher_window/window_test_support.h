// What the launcher's window tests share: running the test-title program on
// a private Xvfb display with a UI script, reading its PNG screenshots, the
// default palette's colours and the test ROM's digests.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launcher/theme/palette.h"
#include "runtime/hash.h"
#include "tests/support/child_process.h"
#include "tests/support/png_image.h"
#include "tests/support/xvfb.h"

// The whole screen of an X display as the server has it, and a PNG of a
// picture (x_screen.cpp); an empty picture when the screen cannot be read.
Image grab_screen(const std::string& display);
bool save_png(const Image& img, const std::string& path);

inline int distinct_colours(const Image& img)
{
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < img.rgb.size() && seen.size() < 5000; i += 3 * 7)
        seen.insert(img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
    return static_cast<int>(seen.size());
}

// The backdrop's colour at a pixel the page leaves free: the two-part
// gradient of colours 0 and 1, the header band tinted by colour 7 and the
// scan lines in colour 16.
inline void backdrop_colour(const ThemePalette& p, int y, int height, float out[3])
{
    const float split = height * 0.42f;
    const float yc = y + 0.5f;
    for (int i = 0; i < 3; i++) {
        float c0 = p.colours[0][i], c1 = p.colours[1][i];
        out[i] = yc < split ? c0 + (c1 - c0) * (yc / split) : c1 + (c0 - c1) * ((yc - split) / (height - split));
        if (yc < 90) {
            float a = 0.10f * (1 - yc / 90);
            out[i] = out[i] * (1 - a) + p.colours[7][i] * a;
        }
        if (p.scan_lines && y % 3 == 0) out[i] *= 1 - p.colours[16][3];
    }
}

struct TitleRun {
    ChildResult child;
    std::string dir;  // the test's folder; the program and its files are in dir/bin
};

// Runs the test-title program on a private display with a UI script.
inline TitleRun run_titles(const std::string& profile, const std::vector<std::string>& args, const std::string& script,
               std::map<std::string, std::string> env = {}, const std::string& dir_in = "",
               const char* screen = "1280x1024x24", const std::function<void(const std::string&)>& before_stop = {})
{
    TitleRun run;
    run.dir = dir_in.empty() ? fresh_test_dir("_" + profile) : dir_in;
    std::string exe = run.dir + "/bin/korvane_launcher_titles";
    if (!std::filesystem::exists(exe)) exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, run.dir);
    std::error_code ec;
    std::filesystem::create_directory_symlink(KORVANE_ASSETS_DIR, run.dir + "/bin/assets", ec);
    XServer x;
    std::string why;
    bool display = true;
    if (!env.count("DISPLAY")) {
        if (!xvfb_start(&x, &why, screen)) {
            xvfb_stop(&x);
            run.child.exit_code = -2;
            run.child.err = why;
            return run;
        }
        env["DISPLAY"] = xvfb_display(x);
    } else {
        display = false;
    }
    env.emplace("SDL_VIDEODRIVER", "x11");
    env.emplace("SDL_AUDIODRIVER", "dummy");
    env.emplace("KORVANE_TEST_PROFILE", profile);
    env.emplace("KORVANE_NO_LAUNCHER", "\x01unset");
    if (!script.empty()) env["QVX_SCRIPT"] = script;
    std::vector<std::string> argv = {"korvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    run.child = run_child(exe, argv, run.dir, env);
    if (before_stop) before_stop(run.dir);
    if (display) xvfb_stop(&x);
    return run;
}

#define SKIP_WITHOUT_XVFB(run)                                                             \
    do {                                                                                   \
        if ((run).child.exit_code == -2) GTEST_SKIP() << "no display: " << (run).child.err; \
    } while (0)

inline std::string hello_rom() { return std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc"; }

inline std::string sha256_hex_of(const std::string& path);

// The expected digests of a ROM, as the test title takes them.
inline std::map<std::string, std::string> rom_digests(const std::string& path)
{
    std::string data = read_whole_file(path);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", crc32_compute(data.data(), data.size()));
    return {{"KORVANE_TEST_ROM_SHA256", sha256_hex_of(path)}, {"KORVANE_TEST_ROM_CRC32", crc}};
}

inline std::string sha256_hex_of(const std::string& path)
{
    std::string data = read_whole_file(path);
    uint8_t d[32];
    sha256_digest(data.data(), data.size(), d);
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    return s;
}

inline const ThemePalette& default_palette()
{
    static ThemePalette p;
    oui_default_palette(&p);
    return p;
}

// Header buttons of the SNES test title's home page (1,100 units wide):
// Settings, Assist Tools, Credits; other pages show "< Back" where Credits is.
constexpr int kSettingsX = 789, kAssistX = 905, kCreditsX = 1021, kBackX = 1021, kHeaderY = 47;
constexpr int kPlayX = 971, kPlayY = 819;

// Waits (at most 20 s) until no process runs the test's copy of the program
// (a program the first one started again).
inline void wait_for_program_copies(const std::string& dir)
{
    const std::string exe = dir + "/bin/korvane_launcher_titles";
    for (int tries = 0; tries < 200; tries++) {
        bool running = false;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                char link[4096];
                std::string p = std::string("/proc/") + e->d_name + "/exe";
                ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
                if (n > 0 && std::string(link, static_cast<size_t>(n)) == exe) running = true;
            }
            closedir(d);
        }
        if (!running) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A button's fill beside its label (x is the button's centre).
inline bool button_at(const Image& img, int x, int y)
{
    x -= 46;
    y -= 12;
    return near_colour(img.at(x, y), default_palette().colours[THEME_CONTROL], 10) ||
           near_colour(img.at(x, y), default_palette().colours[THEME_CONTROL_HOVER], 10);
}
