// The demo as a player meets it: the playable demo program (its module
// generated at build time) run as a child from a private copy, headless or
// in a real window on a private Xvfb display with keys pressed by xdotool.
// Each case is a road a new player takes: a ROM with a copier header, a ROM
// path that is wrong, options and settings that cannot work, starting
// paused.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/modal_screen.h"
#include "desktop/video.h"
#include "launcher/theme/palette.h"
#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"
#include "runtime/state/statemenu.h"
#include "tests/support/child_process.h"
#include "tests/support/png_image.h"
#include "tests/support/xvfb.h"
// Last: Xlib's macros stay out of the headers above.
#include "tests/support/x_screenshot.h"

// Starts x's private display, or skips the test where none can start.
#define XVFB_START_OR_SKIP(x, screen)                          \
    do {                                                       \
        std::string why_;                                      \
        if (!xvfb_start(&(x), &why_, screen)) {                \
            xvfb_stop(&(x));                                   \
            GTEST_SKIP() << "no display: " << why_;            \
        }                                                      \
    } while (0)

namespace {

#if defined(KORVANE_DEMO_PLAY_EXE) && defined(KORVANE_DEMO_ROM)
const char* const k_demo_exe = KORVANE_DEMO_PLAY_EXE;
const char* const k_demo_rom = KORVANE_DEMO_ROM;
#else
const char* const k_demo_exe = "";
const char* const k_demo_rom = "";
#endif

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::map<std::string, std::string> headless(std::map<std::string, std::string> more = {})
{
    std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "dummy"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                              {"KORVANE_RUN_FRAMES", "\x01unset"}};
    for (const auto& [k, v] : more) env[k] = v;
    return env;
}

struct DemoPlay : ::testing::Test {
    std::string dir, exe;
    void SetUp() override
    {
        if (!std::filesystem::exists(k_demo_exe) || !std::filesystem::exists(k_demo_rom))
            GTEST_SKIP() << "the demo program or its ROM is not built";
        dir = fresh_test_dir();
        exe = private_program_copy(k_demo_exe, dir);
    }
    ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> argv = {"korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(exe, argv, dir, env);
    }
    std::vector<std::string> crash_files() const
    {
        std::vector<std::string> found;
        for (const std::string& d : {dir, dir + "/bin"})
            for (const auto& e : std::filesystem::directory_iterator(d)) {
                std::string name = e.path().filename().string();
                if (name.rfind("crash_", 0) == 0) found.push_back(name);
            }
        return found;
    }
};

std::string demo_image() { return read_whole_file(k_demo_rom); }

}  // namespace

TEST_F(DemoPlay, RomWithACopierHeaderPlaysTheSameFramesAsWithout)
{
    write_whole_file(dir + "/plain.sfc", demo_image());
    write_whole_file(dir + "/headed.smc", std::string(512, '\0') + demo_image());
    for (const char* name : {"plain.sfc", "headed.smc"}) {
        std::filesystem::remove_all(dir + "/bin/saves");
        ChildResult r = run({"--no-launcher", "--rom", dir + "/" + name, "--framedump", dir + "/frames_" + name},
                            headless({{"KORVANE_RUN_FRAMES", "40"}, {"KORVANE_FRAMEDUMP_PIXELS", "1"}}));
        ASSERT_EQ(r.exit_code, 0) << name << r.err;
        EXPECT_FALSE(has(r.err, "this module was generated for")) << name << r.err;
        EXPECT_FALSE(has(r.err, "BRK")) << name << r.err;
        EXPECT_TRUE(has(r.err, "rom loaded: 131072 bytes")) << name << r.err;
    }
    // Frame for frame the same work RAM and the same picture.
    for (int f = 0; f < 40; f += 13) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "/frame_%06d", f);
        for (const char* ext : {".json", "_wram.bin", ".bmp"}) {
            std::string a = read_whole_file(dir + "/frames_plain.sfc" + stem + ext);
            std::string b = read_whole_file(dir + "/frames_headed.smc" + stem + ext);
            ASSERT_FALSE(a.empty()) << stem << ext;
            EXPECT_EQ(a, b) << stem << ext;
        }
    }
    // And the picture is the demo's, not a black screen.
    std::string last = read_whole_file(dir + "/frames_headed.smc/frame_000039.bmp");
    ASSERT_GT(last.size(), 54u);
    bool drawn = false;
    for (size_t i = 54; i < last.size() && !drawn; i++) drawn = last[i] != 0;
    EXPECT_TRUE(drawn);
}

TEST_F(DemoPlay, RomThatCannotBeOpenedIsOneMessageAndExitOne)
{
    std::filesystem::create_directories(dir + "/a_folder.sfc");
    write_whole_file(dir + "/empty.sfc", "");
    struct Case {
        const char* path;
        const char* why;
    } cases[] = {
        {"missing.sfc", "No such file or directory"},
        {"a_folder.sfc", "it is a directory"},
        {"empty.sfc", "the file is empty"},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.path;
        for (bool flag : {false, true}) {
            std::vector<std::string> args = {"--no-launcher"};
            if (flag) args.push_back("--rom");
            args.push_back(path);
            ChildResult r = run(args, headless());
            std::string err = without_host_log(r.err);
            EXPECT_EQ(r.exit_code, 1) << c.path << err;
            EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + dir + "/bin/'.\nCannot open the ROM '" + path +
                               "': " + c.why + ".\n")
                << c.path;
            for (const char* never : {"SHA-256", "continuing anyway", "unable to load rom", "Please select", "usage:"})
                EXPECT_FALSE(has(r.err + r.out, never)) << c.path << ": " << never;
            EXPECT_EQ(crash_files(), std::vector<std::string>{}) << c.path;
            EXPECT_FALSE(std::filesystem::exists(dir + "/bin/rom.cfg")) << c.path;
        }
    }
}

TEST_F(DemoPlay, WrongRomNamedOnTheCommandLineRunsWithoutBeingAskedToPickAnother)
{
    std::string image = demo_image();
    image[0x100] ^= 1;
    write_whole_file(dir + "/wrong.sfc", image);
    ChildResult r = run({"--no-launcher", dir + "/wrong.sfc"}, headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "ROM SHA-256 mismatch.")) << r.err;
    EXPECT_TRUE(has(r.err, "This is not the ROM this program was built for (Korvane Demo): its header says \"KORVANE "
                           "DEMO\" (USA). It runs anyway, with saves of its own in saves/rom-"))
        << r.err;
    EXPECT_FALSE(has(r.err, "Please select")) << r.err;
}

namespace {

// Every file under dir with its bytes, for comparing a folder before and after.
std::map<std::string, std::string> folder_bytes(const std::string& dir)
{
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = read_whole_file(e.path().string());
    return files;
}

}  // namespace

// A file started as the title's ROM never reaches the title's battery save or
// states: one that is no SNES ROM stops with one message and exit 1; another
// SNES ROM runs with saves of its own, named after its digest, and says so.
TEST_F(DemoPlay, WrongFilesNeverTouchTheTitlesSaves)
{
    // The title's own saves, from a run of the right ROM with Autosave on.
    write_whole_file(dir + "/bin/config.ini", "[General]\nAutosave = 1\n");
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::map<std::string, std::string> saves = folder_bytes(dir + "/bin/saves");
    ASSERT_EQ(saves.count(dir + "/bin/saves/save.srm"), 1u);
    ASSERT_EQ(saves.count(dir + "/bin/saves/save0.sav"), 1u);

    const std::string image = demo_image();
    write_whole_file(dir + "/notes.txt", "shopping: eggs, milk\n");
    write_whole_file(dir + "/cut.sfc", image.substr(0, 40000));
    write_whole_file(dir + "/half.sfc", image.substr(0, image.size() / 2));
    write_whole_file(dir + "/noise.sfc", std::string(65536, '\x5a'));
    struct Refused {
        const char* file;
        const char* problem;
    } refused[] = {
        {"notes.txt", "at 21 bytes it is shorter than any SNES ROM (32,768 bytes at least)"},
        {"cut.sfc", "at 40,000 bytes it is not a whole number of kilobytes, so it is cut short or damaged"},
        {"half.sfc", "it holds 65,536 bytes of ROM but its header declares 131,072, so it is cut short"},
        {"noise.sfc", "it has no SNES cartridge header"},
    };
    for (const Refused& c : refused) {
        std::string path = dir + "/" + c.file;
        r = run({"--no-launcher", path}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
        EXPECT_EQ(r.exit_code, 1) << c.file << r.err;
        EXPECT_EQ(without_host_log(r.err), "[Launcher] Config/saves anchored to '" + dir + "/bin/'.\n'" + path +
                                               "' is not a SNES ROM: " + c.problem +
                                               ". This program plays Korvane Demo; start it with that game's ROM "
                                               "file.\n")
            << c.file;
        for (const char* never : {"[brk]", "entering main loop", "SHA-256 mismatch", "usage:"})
            EXPECT_FALSE(has(r.err + r.out, never)) << c.file << ": " << never;
        EXPECT_EQ(folder_bytes(dir + "/bin/saves"), saves) << c.file;
        EXPECT_EQ(crash_files(), std::vector<std::string>{}) << c.file;
    }

    // Another SNES ROM: a changed byte in its program, the header intact.
    std::string other = image;
    other[0x100] ^= 1;
    write_whole_file(dir + "/other.sfc", other);
    for (int run_number = 0; run_number < 2; run_number++) {
        r = run({"--no-launcher", dir + "/other.sfc"}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::map<std::string, std::string> now = folder_bytes(dir + "/bin/saves");
        for (const auto& [path, bytes] : saves) EXPECT_EQ(now[path], bytes) << path;
        EXPECT_FALSE(std::filesystem::exists(dir + "/bin/saves/save.srm.bak"));
    }
    size_t at = r.err.find("saves of its own in saves/rom-");
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string own = r.err.substr(at + 20, 26);
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/" + own + "/save.srm")) << own;
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/" + own + "/save0.sav")) << own;
    EXPECT_TRUE(has(r.out, "*** Loading slot 0: " + own + "/save0.sav")) << r.out;
}

TEST_F(DemoPlay, OptionsThatCannotWorkAreRefusedWithExitTwo)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* message;
    } cases[] = {
        {"letters", {}, {{"KORVANE_RUN_FRAMES", "abc"}}, "KORVANE_RUN_FRAMES='abc' is not a number of frames"},
        {"negative", {}, {{"KORVANE_RUN_FRAMES", "-5"}}, "KORVANE_RUN_FRAMES='-5' is not a number of frames"},
        {"zero", {}, {{"KORVANE_RUN_FRAMES", "0"}}, "KORVANE_RUN_FRAMES='0' is not a number of frames"},
        {"trailing", {}, {{"KORVANE_RUN_FRAMES", "12x"}}, "KORVANE_RUN_FRAMES='12x' is not a number of frames"},
        {"too large", {}, {{"KORVANE_RUN_FRAMES", "99999999999"}}, "is not a number of frames"},
        {"missing resume state", {"--resume-state", "nothing_here.sav"}, {{"KORVANE_RUN_FRAMES", "2"}},
         "--resume-state: no save state file at '"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-launcher", k_demo_rom};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = run(args, headless(c.env));
        EXPECT_EQ(r.exit_code, 2) << c.what << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << c.what << r.err;
        EXPECT_FALSE(has(r.err, "entering main loop")) << c.what;
    }
    // The same run with a good value plays its frames.
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 2 frames")) << r.err;
}

TEST_F(DemoPlay, ResumeStateLoadsOrSaysWhyItDidNot)
{
    // A state of the running demo: the autosave a run with Autosave on leaves.
    write_whole_file(dir + "/bin/config.ini", "[General]\nAutosave = 1\n");
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir + "/bin/saves/save0.sav")) << r.out << r.err;
    std::filesystem::rename(dir + "/bin/saves/save0.sav", dir + "/resume.sav");
    std::filesystem::remove(dir + "/bin/config.ini");
    r = run({"--no-launcher", k_demo_rom, "--resume-state", dir + "/resume.sav"},
            headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "resume state loaded: " + dir + "/resume.sav")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/resume.sav"));
    // A file that is there but is no save state is kept, and the player is told.
    write_whole_file(dir + "/resume.sav", "not a state at all");
    r = run({"--no-launcher", k_demo_rom, "--resume-state", dir + "/resume.sav"},
            headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "The save state '" + dir + "/resume.sav' could not be loaded (not a save state")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/resume.sav"));
}

TEST_F(DemoPlay, MissingConfigFileRunsWithNewConfigSettingsAndKeepsTheSavesBesideTheProgram)
{
    std::filesystem::create_directories(dir + "/elsewhere");
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "--config", "nothere.ini", k_demo_rom},
                              dir + "/elsewhere", headless({{"KORVANE_RUN_FRAMES", "3"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Warning: Unable to read config file " + dir + "/elsewhere/nothere.ini\n")) << r.err;
    // The settings of a generated config.ini: scale 3, 32000 Hz.
    EXPECT_TRUE(has(r.err, "config parsed: output=0 new_renderer=1 scale=3 fullscreen=0 audio=1 freq=32000 "
                           "samples=512"))
        << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/saves/save.srm"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/saves"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/config.ini"));
}

// ---------------------------------------------------------------------------
// In a real window.
// ---------------------------------------------------------------------------
namespace {

// A window screenshot (the Screenshot key's BMP), top row first.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The picture pixel (x, y) of a pw x ph picture that fills the shot.
    uint32_t picture(int x, int y, int pw, int ph) const
    {
        return at((int)((x + 0.5) * w / pw), (int)((y + 0.5) * h / ph));
    }
};

bool read_shot(const std::string& path, Shot* s)
{
    std::string b = read_whole_file(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    auto u32 = [&](size_t o) {
        return (uint32_t)(uint8_t)b[o] | (uint32_t)(uint8_t)b[o + 1] << 8 | (uint32_t)(uint8_t)b[o + 2] << 16 |
               (uint32_t)(uint8_t)b[o + 3] << 24;
    };
    uint32_t off = u32(10);
    int32_t w = (int32_t)u32(18), h = (int32_t)u32(22);
    bool bottom_up = h > 0;
    if (h < 0) h = -h;
    if (w <= 0 || h <= 0 || b.size() < off + (size_t)w * h * 4) return false;
    s->w = w;
    s->h = h;
    s->px.resize((size_t)w * h);
    for (int y = 0; y < h; y++) {
        size_t row = off + (size_t)(bottom_up ? h - 1 - y : y) * w * 4;
        for (int x = 0; x < w; x++) {
            const uint8_t* p = (const uint8_t*)b.data() + row + (size_t)x * 4;
            s->px[(size_t)y * w + x] = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    return true;
}

// How many pixels of a text drawn with the overlay font at (x, y) of a
// pw x ph picture differ in the shot from fg on bg (0 = it is there).
int text_mismatch(const Shot& s, int pw, int ph, int x, int y, const char* text, uint32_t fg, uint32_t bg)
{
    int w = 8 * (int)std::strlen(text);
    std::vector<uint32_t> want((size_t)w * 8, bg);
    osd_draw_text(OsdCanvas{want.data(), w, 8}, 0, 0, text, fg, 1);
    int bad = 0;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < w; i++)
            if (s.picture(x + i, y + j, pw, ph) != (want[(size_t)j * w + i] & 0xFFFFFF)) bad++;
    return bad;
}

// How many pixels of the toasts the game picture (256 x 224) would show
// differ in the shot: text alone, or under the warning when one is given.
int toast_mismatch(const Shot& s, const char* text, const char* warning = nullptr)
{
    osd_reset_for_tests();
    osd_set_toast_line_chars(31);  // what a 256-wide picture holds
    if (warning) osd_toast_warning(warning, 60000);
    if (text) osd_toast(text, 60000);
    const uint32_t* canvas = nullptr;
    int cw = 0, ch = 0;
    if (!osd_get_toast_canvas(&canvas, &cw, &ch)) return -1;
    // The present lays the canvas at half size at (2, 2) of the picture.
    std::vector<uint32_t> pic(256 * 224, 0x01020304u);
    osd_blit_scaled_alpha(pic.data(), 256 * 4, 256, 224, canvas, cw, ch, 2, 2, cw / 2, ch / 2);
    int bad = 0;
    for (int y = 2; y < 2 + ch / 2; y++)
        for (int x = 2; x < 2 + cw / 2; x++)
            if (s.picture(x, y, 256, 224) != (pic[(size_t)y * 256 + x] & 0xFFFFFF)) bad++;
    return bad;
}

// The save-state browser's modal frame over the demo's 256 x 224 picture as
// the window shows it, one pixel per frame pixel; *p says where the menu
// and its band lie in it.
Shot browser_frame(const Shot& window, ModalBrowserPlace* p)
{
    Shot f;
    modal_frame_size(256, 224, 256, 224, true, &f.w, &f.h);
    if (!modal_browser_place(f.w, f.h, STATEMENU_WIDTH, STATEMENU_HEIGHT, p) || window.w < 1) return Shot{};
    f.px.resize((size_t)f.w * f.h);
    for (int y = 0; y < f.h; y++)
        for (int x = 0; x < f.w; x++) f.px[(size_t)y * f.w + x] = window.picture(x, y, f.w, f.h);
    return f;
}

// The browser's own 512 x 448 canvas out of such a window, pixel for pixel.
Shot browser_view(const Shot& window)
{
    ModalBrowserPlace p;
    Shot f = browser_frame(window, &p), m;
    if (f.w < 1) return m;
    m.w = STATEMENU_WIDTH;
    m.h = STATEMENU_HEIGHT;
    m.px.resize((size_t)m.w * m.h);
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++) m.px[(size_t)y * m.w + x] = f.at(p.x + x * p.w / m.w, p.y + y * p.menu_h / m.h);
    return m;
}

struct DemoWindow : DemoPlay {
    XServer x;
    int shots_taken = 0;
    void SetUp() override
    {
        DemoPlay::SetUp();
        if (IsSkipped()) return;
        std::string why, program;
        if (!find_program("xdotool", &program)) GTEST_SKIP() << "xdotool is not installed";
        if (!xvfb_start(&x, &why, "1024x768x24")) {
            xvfb_stop(&x);
            GTEST_SKIP() << why;
        }
    }
    void TearDown() override { xvfb_stop(&x); }
    std::map<std::string, std::string> windowed(std::map<std::string, std::string> more = {})
    {
        std::map<std::string, std::string> env = headless(more);
        env["SDL_VIDEODRIVER"] = "x11";
        env["DISPLAY"] = xvfb_display(x);
        return env;
    }
    RunningChild start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    {
        std::vector<std::string> argv = {"korvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_child(exe, argv, dir, env);
    }
    // xdotool on this display, waiting for it to finish.
    ChildResult xdotool(const std::vector<std::string>& args)
    {
        std::string program;
        find_program("xdotool", &program);
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_child(program, argv, dir, {{"DISPLAY", xvfb_display(x)}});
    }
    // Gives the game window the keyboard (there is no window manager).
    bool focus_window()
    {
        ChildResult r = xdotool({"search", "--sync", "--name", "Korvane Demo", "windowfocus", "--sync"});
        return r.exit_code == 0;
    }
    // One field of the game window's geometry as the X server has it: the
    // text after label up to end.
    std::string geometry_field(const char* label, char end)
    {
        ChildResult r = xdotool({"search", "--name", "Korvane Demo", "getwindowgeometry"});
        size_t at = r.out.find(label);
        if (at == std::string::npos) return "";
        std::string g = r.out.substr(at + std::strlen(label));
        return g.substr(0, g.find(end));
    }
    // "WxH" of the game window.
    std::string window_geometry() { return geometry_field("Geometry: ", '\n'); }
    // "X,Y" of the game window's top-left corner on the screen.
    std::string window_position() { return geometry_field("Position: ", ' '); }
    // The whole game window lies on a screen of "WxH...".
    bool window_on_screen(const char* screen)
    {
        int sw = 0, sh = 0, x0 = -1, y0 = -1, w = 0, h = 0;
        std::sscanf(screen, "%dx%d", &sw, &sh);
        std::sscanf(window_position().c_str(), "%d,%d", &x0, &y0);
        std::sscanf(window_geometry().c_str(), "%dx%d", &w, &h);
        return x0 >= 0 && y0 >= 0 && w > 0 && h > 0 && x0 + w <= sw && y0 + h <= sh;
    }
    // A key held for ms milliseconds (a tap can fall between two polls).
    void hold(const std::string& keys, int ms)
    {
        xdotool({"keydown", keys});
        usleep(ms * 1000);
        xdotool({"keyup", keys});
    }
    // Presses the Screenshot key (Home in these runs) and reads the BMP.
    bool screenshot(RunningChild& c, Shot* s)
    {
        // Requests closer than half a second apart are dropped.
        usleep(600 * 1000);
        std::string before = std::to_string(shots_taken);
        xdotool({"key", "Home"});
        for (int i = 0; i < 250; i++) {
            std::string out = read_whole_file(c.out_path);
            size_t n = 0, at = 0;
            while ((at = out.find("Screenshot saved: ", at)) != std::string::npos) {
                n++;
                at++;
            }
            if ((int)n > shots_taken) {
                size_t last = out.rfind("Screenshot saved: ");
                std::string path = out.substr(last + 18);
                path = path.substr(0, path.find('\n'));
                shots_taken++;
                return read_shot(dir + "/bin/" + path, s);
            }
            usleep(20 * 1000);
        }
        return false;
    }
    // A new config.ini at scale 2, with extra lines in [Graphics] and the
    // Screenshot key on Home.
    void write_config(const std::string& extra)
    {
        std::string text = config_default_text();
        size_t at = text.find("WindowScale = 3\n");
        text.replace(at, 16, "WindowScale = 2\n" + extra);
        write_whole_file(dir + "/bin/config.ini", text + "\n[KeyMap]\nScreenshot = Home\n");
    }
    // The craft's place as the demo keeps it in battery RAM (x, y).
    std::pair<int, int> craft_place()
    {
        std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
        if (sram.size() < 6) return {-1, -1};
        return {(uint8_t)sram[2] | (uint8_t)sram[3] << 8, (uint8_t)sram[4] | (uint8_t)sram[5] << 8};
    }
};

bool picture_fills(const Shot& s)
{
    // The demo's gradient reaches every edge: no corner of the window is black.
    // A shot that never came (left empty) fills nothing.
    if (s.w < 6 || s.h < 6) return false;
    for (int cy : {2, s.h - 3})
        for (int cx : {2, s.w - 3})
            if (s.at(cx, cy) == 0) return false;
    return true;
}

}  // namespace

TEST_F(DemoWindow, PausedStartWaitsForThePauseKey)
{
    RunningChild c = start({"--no-launcher", "--paused", k_demo_rom}, windowed({{"KORVANE_RUN_FRAMES", "30"}}));
    ASSERT_TRUE(wait_for_text(c, "Started paused (--paused): press Shift+P to play.", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(400 * 1000);
    EXPECT_FALSE(has(child_text(c), "first frame simulated")) << child_text(c);
    xdotool({"key", "shift+p"});
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 30 frames")) << r.out << r.err;
}

// Lines of config.ini the host does not take as written, the game started
// without the launcher: the picture says how many (the launcher's settings
// page lists them), where it used to run on the defaults without a word.
TEST_F(DemoWindow, ConfigLinesNotTakenAreSaidInThePicture)
{
    write_config("AudioSamples = -4\nAudioFreq = 12345\n");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    Shot game;
    ASSERT_TRUE(screenshot(c, &game)) << child_text(c);
    EXPECT_EQ(toast_mismatch(game, "CONFIG.INI: 2 LINES NOT TAKEN"), 0);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[Graphics] has no key 'AudioSamples'; the line is ignored")) << r.err;
}

// A machine without a sound device plays silently and the window says so
// once: a sound system SDL cannot start, and one with no device to open.
TEST_F(DemoWindow, NoSoundDevicePlaysSilentlyAndTheWindowSaysSoOnce)
{
    write_config("");
    write_whole_file(dir + "/no-devices.conf", "");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"no sound system", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
        {"no device", {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", dir + "/no-devices.conf"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        shots_taken = 0;
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed(k.env));
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        usleep(300 * 1000);
        Shot s;
        ASSERT_TRUE(screenshot(c, &s));
        EXPECT_EQ(toast_mismatch(s, "No sound device: playing silent"), 0) << "the window does not say it";
        EXPECT_TRUE(wait_for_text(c, "first frame simulated", 5000)) << "the game does not run";
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string said = "No sound device could be opened (";
        size_t first = r.out.find(said);
        EXPECT_NE(first, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(said, first + 1), std::string::npos) << "said once";
        EXPECT_TRUE(has(r.out, "the game plays without sound.")) << r.out;
    }
}

// A refusal at start-up, with a display there, is said in a window the
// player answers, as well as on standard error: each waits for its OK
// (pressed by Enter here) before the program ends with its exit code.
TEST_F(DemoWindow, StartupRefusalsAreShownInAWindowUntilAnswered)
{
    std::filesystem::create_directories(dir + "/a_folder.sfc");
    const std::string setup = private_program_copy(KORVANE_EXE, dir + "/setup");
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int exit_code;
        std::string said;
    } cases[] = {
        {"missing ROM", exe, {"--no-launcher", dir + "/missing.sfc"}, 1,
         "Cannot open the ROM '" + dir + "/missing.sfc': No such file or directory."},
        {"ROM is a folder", exe, {"--no-launcher", dir + "/a_folder.sfc"}, 1,
         "Cannot open the ROM '" + dir + "/a_folder.sfc': it is a directory."},
        {"setup build given a ROM", setup, {"--no-launcher", k_demo_rom}, 1,
         "This is a setup build: it has no translated game code."},
        {"missing resume state", exe, {"--resume-state", dir + "/gone.sav", k_demo_rom}, 2,
         "--resume-state: no save state file at '" + dir + "/gone.sav'"},
    };
    const ThemePalette& pal = [] {
        static ThemePalette p;
        oui_default_palette(&p);
        return p;
    }();
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string shot = dir + "/refusal" + std::to_string(n++) + ".png";
        std::vector<std::string> argv = {"korvane"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        ChildResult r = run_child(k.program, argv, dir, windowed({{"QVX_DIALOG_SCRIPT", "wait:3;shot:" + shot + ";key:Return"}}));
        EXPECT_EQ(r.exit_code, k.exit_code) << r.err;
        size_t at = r.err.find(k.said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(k.said, at + 1), std::string::npos) << "said once on stderr";
        EXPECT_EQ(crash_files(), std::vector<std::string>{});
        // The window: its heading bar and OK button in the accent colours,
        // the message in the text colour.
        Image img = load_png(shot);
        ASSERT_TRUE(img.ok()) << "no message window";
        EXPECT_EQ(img.w, 560);
        EXPECT_GT(count_colour(img, 20, 20, 60, 50, pal.colours[THEME_ACCENT]), 10) << "heading";
        EXPECT_GT(count_colour(img, 20, 60, 540, img.h - 70, pal.colours[THEME_TEXT], 60), 100) << "message";
        EXPECT_GT(count_colour(img, 420, img.h - 60, 540, img.h - 20, pal.colours[THEME_ACCENT_A], 30), 1000) << "OK";
    }
}

// The demo turns the in-game launcher on: Ctrl+L opens it over the frozen
// game, a setting changed there (window scale 1x to 3x, picked with clicks
// by the launcher's UI script) applies when RESUME goes back to the game.
TEST_F(DemoWindow, CtrlLOpensTheLauncherOverTheGameAndResumeAppliesASetting)
{
    std::string text = config_default_text();
    size_t at = text.find("WindowScale = 3\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "WindowScale = 1\n");
    write_whole_file(dir + "/bin/config.ini", text);
    // Window scale's list, its 3x row, then RESUME (logical units of the
    // launcher's 1,100 x 880 window).
    const std::string script = "wait:5;view:settings;wait:3;click:436,224;wait:3;click:385,306;wait:3;click:971,819;wait:5";
    // A screen the launcher's window fits on at its own size.
    xvfb_stop(&x);
    std::string why;
    if (!xvfb_start(&x, &why, "1280x1024x24")) GTEST_SKIP() << why;
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"QVX_SCRIPT", script}}));
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    EXPECT_EQ(window_geometry(), "320x240");
    hold("ctrl+l", 200);
    ASSERT_TRUE(wait_for_text(c, "in-game launcher OPEN - guest frozen", 5000)) << child_text(c);
    ASSERT_TRUE(wait_for_text(c, "in-game launcher CLOSED - settings applied, guest resuming", 20000))
        << child_text(c);
    usleep(300 * 1000);
    EXPECT_EQ(window_geometry(), "960x720");
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(read_whole_file(dir + "/bin/config.ini"), "WindowScale = 3\n"));
}

// The game window as the X server shows it, as a Shot.
bool window_from_screen(const std::string& png, const std::string& position, const std::string& geometry, Shot* s)
{
    Image img = load_png(png);
    int x0 = 0, y0 = 0, w = 0, h = 0;
    if (!img.ok() || std::sscanf(position.c_str(), "%d,%d", &x0, &y0) != 2 ||
        std::sscanf(geometry.c_str(), "%dx%d", &w, &h) != 2 || x0 < 0 || y0 < 0 || x0 + w > img.w || y0 + h > img.h)
        return false;
    s->w = w;
    s->h = h;
    s->px.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t* p = img.at(x0 + x, y0 + y);
            s->px[(size_t)y * w + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    return true;
}

// Pixels of the dimmed pause's "Paused" label (its box and its white
// letters, as the pause draws them) that the window does not show; *white
// counts the label's white pixels looked at.
int paused_label_misses(const Shot& s, int* white)
{
    std::vector<uint32_t> want(256 * 224);
    video_compose_paused(want.data(), 256, 224, nullptr);
    int bad = 0;
    *white = 0;
    for (int y = 106; y < 134; y++)
        for (int xx = 72; xx < 184; xx++) {
            uint32_t w = want[(size_t)y * 256 + xx] & 0xFFFFFFu;
            if (w != 0x202020u && w != 0xFFFFFFu) continue;
            *white += w == 0xFFFFFFu;
            bad += s.picture(xx, y, 256, 224) != w;
        }
    return bad;
}

// A toast longer than the picture is wide (a pause key with a long name)
// breaks onto a second line and stands whole inside the window, on a small
// screen as on a large one, where its end ran off the right edge.
TEST_F(DemoWindow, ALongToastStandsWholeInsideTheGameWindow)
{
    const char* const note = "Paused: press Ctrl+Shift+Keypad Enter to play";
    for (const char* screen : {"640x480x24", "1280x1024x24"}) {
        SCOPED_TRACE(screen);
        xvfb_stop(&x);
        XVFB_START_OR_SKIP(x, screen);
        std::string text = config_default_text();
        text.replace(text.find("Pause = Shift+p\n"), 16, "Pause = Ctrl+Shift+Keypad Enter\n");
        write_whole_file(dir + "/bin/config.ini", text);
        RunningChild c = start({"--no-launcher", "--paused", k_demo_rom}, windowed());
        ASSERT_TRUE(wait_for_text(c, "Started paused (--paused): press Ctrl+Shift+Keypad Enter to play.", 20000))
            << child_text(c);
        const std::string png = dir + "/long_toast_" + std::string(screen, 3) + ".png";
        int bad = -1;
        for (int tries = 0; tries < 40 && bad != 0; tries++) {
            usleep(100 * 1000);
            Shot s;
            if (x_screenshot(xvfb_display(x), png) && window_from_screen(png, window_position(), window_geometry(), &s))
                bad = toast_mismatch(s, note);
        }
        EXPECT_EQ(bad, 0) << "the window does not show the note whole, on two lines: " << png;
        // Two lines, as wide as the longer: well inside the 256-wide picture.
        osd_reset_for_tests();
        osd_set_toast_line_chars(31);
        osd_toast(note, 1000);
        const uint32_t* canvas = nullptr;
        int cw = 0, ch = 0;
        ASSERT_EQ(osd_get_toast_canvas(&canvas, &cw, &ch), 1);
        EXPECT_EQ(ch, 6 + 18 * 2);
        EXPECT_LE(2 + cw / 2, 256 - 2);
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// The dimmed pause darkens the picture and says "Paused" in its middle,
// until the pause key is pressed again.
TEST_F(DemoWindow, DimmedPauseSaysPaused)
{
    write_config("");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(500 * 1000);
    xdotool({"key", "p"});
    usleep(500 * 1000);
    const std::string png = dir + "/paused.png";
    ASSERT_TRUE(x_screenshot(xvfb_display(x), png));
    Shot s;
    ASSERT_TRUE(window_from_screen(png, window_position(), window_geometry(), &s));
    // The label's box as the pause draws it, whatever the picture under it.
    int white = 0;
    const int bad = paused_label_misses(s, &white);
    EXPECT_GT(white, 100);
    EXPECT_EQ(bad, 0) << "no \"Paused\" label in the middle of the dimmed picture";
    // Dimmed: the demo's gradient at a corner is dark.
    uint32_t corner = s.picture(2, 2, 256, 224);
    EXPECT_LT(((corner >> 16) & 0xFF) + ((corner >> 8) & 0xFF) + (corner & 0xFF), 3u * 110) << std::hex << corner;
    xdotool({"key", "p"});
    usleep(500 * 1000);
    const std::string png2 = dir + "/playing.png";
    ASSERT_TRUE(x_screenshot(xvfb_display(x), png2));
    ASSERT_TRUE(window_from_screen(png2, window_position(), window_geometry(), &s));
    EXPECT_NE(s.picture(128, 115, 256, 224), 0x202020u) << "the label stayed after the pause ended";
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A paused game keeps its picture when the in-game launcher closes: RESUME
// (here the launcher's window closed) finds the window showing the paused
// picture again, dimmed with "Paused" for the dimmed pause. The window was
// black until the pause ended: a paused game presented nothing, and the
// launcher's window had covered it.
TEST_F(DemoWindow, APausedGameKeepsItsPictureAfterTheInGameLauncher)
{
    write_config("");
    const struct {
        const char* pause_key;
        bool dimmed;
    } cases[] = {{"p", true}, {"shift+p", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pause_key);
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"QVX_SCRIPT", "wait:5;close"}}));
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        usleep(800 * 1000);
        xdotool({"key", k.pause_key});
        usleep(300 * 1000);
        hold("ctrl+l", 200);
        ASSERT_TRUE(wait_for_text(c, "in-game launcher CLOSED", 20000)) << child_text(c);
        usleep(500 * 1000);
        const std::string png = dir + "/resumed_" + (k.dimmed ? "dimmed" : "plain") + ".png";
        ASSERT_TRUE(x_screenshot(xvfb_display(x), png));
        Shot s;
        ASSERT_TRUE(window_from_screen(png, window_position(), window_geometry(), &s)) << png;
        if (k.dimmed) {
            int white = 0;
            EXPECT_EQ(paused_label_misses(s, &white), 0) << "no \"Paused\" label on " << png;
        } else {
            EXPECT_TRUE(picture_fills(s)) << "the game's picture is not on " << png;
        }
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// The rewind filmstrip hides the picture under it: between its thumbnails
// and its bottom bar nothing but its own background shows, where the demo
// draws its FRAME counter.
TEST_F(DemoWindow, RewindFilmstripHidesThePictureUnderIt)
{
    write_config("");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(500 * 1000);
    bool open = false;
    for (int tries = 0; tries < 20 && !open; tries++) {
        if (!has(child_text(c), "rewind filmstrip OPEN")) xdotool({"key", "F12"});
        open = wait_for_text(c, "rewind filmstrip OPEN", 1000);
    }
    ASSERT_TRUE(open) << child_text(c);
    Shot s;
    ASSERT_TRUE(screenshot(c, &s)) << child_text(c);
    x_screenshot(xvfb_display(x), dir + "/filmstrip.png");
    // The modal frame is 512 x 448; the strip its bottom 176 rows.
    int other = 0;
    for (int y = 448 - 176 + 108; y < 448 - 176 + 130; y++)
        for (int xx = 0; xx < 512; xx++) other += s.picture(xx, y, 512, 448) != 0x101014u;
    EXPECT_EQ(other, 0) << "the game shows through the filmstrip";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_text(c, "rewind filmstrip CLOSED", 5000)) << child_text(c);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Distinct colours in the middle band of a shot (the demo's title text over
// its gradient): a picture scaled by nearest neighbour has a handful, one
// filtered linearly hundreds.
int distinct_colours(const Shot& s)
{
    std::set<uint32_t> seen;
    for (int y = s.h * 22 / 100; y < s.h * 32 / 100; y++)
        for (int x = s.w * 20 / 100; x < s.w * 80 / 100; x++) seen.insert(s.at(x, y));
    return (int)seen.size();
}

// Linear filtering switched in the in-game launcher shows on RESUME, on and
// then off again, as it does when the game starts with it.
TEST_F(DemoWindow, LinearFilteringChangedInTheLauncherShowsOnResume)
{
    write_config("");
    // The Linear filtering checkbox, then RESUME (logical units of the
    // launcher's 1,100 x 880 window); the same script for both openings.
    const std::string shot = dir + "/settings.png";
    const std::string script =
        "wait:5;view:settings;wait:3;click:493,350;wait:3;shot:" + shot + ";click:971,819;wait:5";
    xvfb_stop(&x);
    std::string why;
    if (!xvfb_start(&x, &why, "1280x1024x24")) GTEST_SKIP() << why;
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"QVX_SCRIPT", script}}));
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    Shot sharp;
    ASSERT_TRUE(screenshot(c, &sharp)) << child_text(c);
    EXPECT_LT(distinct_colours(sharp), 40) << "the picture starts filtered";
    const char* const want[] = {"LinearFiltering = 1\n", "LinearFiltering = 0\n"};
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "switched on" : "switched off");
        std::string before = child_text(c);
        size_t closed = 0, at = 0;
        while ((at = before.find("in-game launcher CLOSED", at)) != std::string::npos) closed++, at++;
        hold("ctrl+l", 200);
        bool back = false;
        for (int i = 0; i < 400 && !back; i++) {
            std::string now = child_text(c);
            size_t n = 0;
            at = 0;
            while ((at = now.find("in-game launcher CLOSED - settings applied", at)) != std::string::npos) n++, at++;
            back = n > closed;
            if (!back) usleep(50 * 1000);
        }
        ASSERT_TRUE(back) << child_text(c);
        EXPECT_TRUE(has(read_whole_file(dir + "/bin/config.ini"), want[round]));
        ASSERT_TRUE(focus_window());
        Shot s;
        ASSERT_TRUE(screenshot(c, &s)) << child_text(c);
        x_screenshot(xvfb_display(x), dir + "/resumed_" + std::to_string(round) + ".png");
        if (round == 0) EXPECT_GT(distinct_colours(s), 100) << "linear filtering did not apply on RESUME";
        else EXPECT_LT(distinct_colours(s), 40) << "switching linear filtering off did not apply on RESUME";
    }
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A shader runs only with the OpenGL renderer: with another renderer the
// Shader row says so (a line under it, which moves the rows below down),
// with OpenGL it does not. The launcher's own window, scripted.
TEST_F(DemoWindow, ShaderRowSaysItNeedsTheOpenGLRenderer)
{
    xvfb_stop(&x);
    std::string why;
    if (!xvfb_start(&x, &why, "1280x1024x24")) GTEST_SKIP() << why;
    Image page[2];
    const char* const renderers[] = {"auto", "opengl"};
    for (int i = 0; i < 2; i++) {
        write_config(std::string("Renderer = ") + renderers[i] + "\nShader = shaders/crt.glslp\n");
        std::filesystem::remove(dir + "/bin/launcher-window.ini");
        const std::string shot = dir + "/settings_" + renderers[i] + ".png";
        ChildResult r = run({"--launcher", k_demo_rom},
                            windowed({{"QVX_SCRIPT", "wait:5;view:settings;wait:5;shot:" + shot + ";quit"}}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        page[i] = load_png(shot);
        ASSERT_TRUE(page[i].ok()) << r.err;
    }
    ASSERT_EQ(page[0].w, page[1].w);
    ASSERT_EQ(page[0].h, page[1].h);
    auto differ = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int xx = x0; xx < x1; xx++) {
                const uint8_t* p = page[0].at(xx, y);
                const uint8_t* q = page[1].at(xx, y);
                n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30;
            }
        return n;
    };
    // The rows from Fullscreen to the Shader combo are the same on both.
    EXPECT_LT(differ(24, 290, 530, 450), 50);
    // Under the shader buttons: the note, and VSync and Run-ahead lower.
    EXPECT_GT(differ(24, 492, 530, 590), 500) << "no note under the Shader row with the Auto renderer";
}

// The game window never opens larger than the screen: a stored scale that
// does not fit gives way to the largest that does, said once in the window,
// and config.ini keeps the player's value. Each case on a screen of its own
// size (there is no window manager, so no borders).
TEST_F(DemoWindow, GameWindowOpensNoLargerThanTheScreen)
{
    struct Case {
        const char* screen;
        const char* stored;  // the [Graphics] lines
        const char* geometry;
        const char* note;    // the toast, or null for none
    } cases[] = {
        {"640x480x24", "WindowScale = 3\n", "640x480", "Window scale 3x too big: 2x"},
        {"640x480x24", "WindowScale = 10\n", "640x480", "Window scale 10x too big: 2x"},
        {"800x600x24", "WindowScale = 3\n", "640x480", "Window scale 3x too big: 2x"},
        {"1024x768x24", "WindowScale = 3\n", "960x720", nullptr},
        {"640x480x24", "WindowScale = 2\n", "640x480", nullptr},
        {"640x480x24", "WindowScale = 3\nWindowSize = 1280x960\n", "640x480", "Window size too big: shrunk"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.screen) + " " + k.stored);
        xvfb_stop(&x);
        std::string why;
        if (!xvfb_start(&x, &why, k.screen)) GTEST_SKIP() << why;
        std::string text = config_default_text();
        size_t at = text.find("WindowScale = 3\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 16, k.stored);
        at = text.find("WindowSize = Auto\n");
        if (std::strstr(k.stored, "WindowSize")) text.erase(at, 18);
        write_whole_file(dir + "/bin/config.ini", text + "\n[KeyMap]\nScreenshot = Home\n");
        shots_taken = 0;
        std::filesystem::remove_all(dir + "/bin/screenshots");
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        EXPECT_EQ(window_geometry(), k.geometry);
        EXPECT_TRUE(window_on_screen(k.screen)) << window_position();
        Shot s;
        ASSERT_TRUE(screenshot(c, &s)) << child_text(c);
        x_screenshot(xvfb_display(x), dir + "/opening_" + std::to_string(&k - cases) + ".png");
        if (k.note) EXPECT_EQ(toast_mismatch(s, k.note), 0) << "the window does not say the scale was lowered";
        else EXPECT_FALSE(has(child_text(c), "too big"));
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::string kept = read_whole_file(dir + "/bin/config.ini");
        EXPECT_TRUE(has(kept, k.stored)) << "config.ini lost the player's value:\n" << kept;
    }
}

// A scale chosen in the in-game launcher keeps the game window on the screen
// and centred where the launcher's window was, wherever the pointer is (a
// player's is on RESUME, low and right).
TEST_F(DemoWindow, ScaleChosenInTheLauncherCentresTheWindowWhereTheLauncherWas)
{
    struct Case {
        const char* screen;
        int from, to;         // stored scale, and the row picked (1-based)
        const char* script;   // the launcher's UI script (its own window units)
        const char* geometry;
        const char* position;
    } cases[] = {
        // The launcher fills 608 x 448 of the 640 x 480 screen, centred.
        {"640x480x24", 2, 1,
         "wait:5;view:settings;wait:3;click:436,224;wait:3;click:420,254;wait:90;click:478,386;wait:5", "320x240",
         "160,120"},
        // Its own 1,100 x 880 on a large screen.
        {"1280x1024x24", 1, 2,
         "wait:5;view:settings;wait:3;click:436,224;wait:3;click:385,280;wait:90;click:971,819;wait:5", "640x480",
         "320,272"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.screen);
        xvfb_stop(&x);
        std::string why;
        if (!xvfb_start(&x, &why, k.screen)) GTEST_SKIP() << why;
        std::string text = config_default_text();
        size_t at = text.find("WindowScale = 3\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 16, "WindowScale = " + std::to_string(k.from) + "\n");
        write_whole_file(dir + "/bin/config.ini", text);
        // The launcher's window opens at its size for this screen.
        std::filesystem::remove(dir + "/bin/launcher-window.ini");
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"QVX_SCRIPT", k.script}}));
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        hold("ctrl+l", 200);
        ASSERT_TRUE(wait_for_text(c, "in-game launcher OPEN - guest frozen", 5000)) << child_text(c);
        // The pointer low and right, where a player's is after RESUME.
        int sw = 0, sh = 0;
        std::sscanf(k.screen, "%dx%d", &sw, &sh);
        xdotool({"mousemove", std::to_string(sw - 20), std::to_string(sh - 20)});
        ASSERT_TRUE(wait_for_text(c, "in-game launcher CLOSED - settings applied, guest resuming", 20000))
            << child_text(c);
        usleep(300 * 1000);
        EXPECT_EQ(window_geometry(), k.geometry);
        EXPECT_EQ(window_position(), k.position);
        EXPECT_TRUE(window_on_screen(k.screen));
        x_screenshot(xvfb_display(x), dir + "/resumed_" + std::to_string(&k - cases) + ".png");
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(read_whole_file(dir + "/bin/config.ini"), "WindowScale = " + std::to_string(k.to) + "\n"));
    }
}

// Saves that cannot be written (here the save folder's name is taken by a
// file): the game says so at start, in a question over its window (answered
// by the dialog's UI script) and then in the window itself; quitting there
// ends the run before it plays. At exit a battery save that fails is asked
// about again: "Try again" after the player fixed the folder writes it.
TEST_F(DemoWindow, SavesThatCannotBeWrittenAreSaidAtStartAndAtExit)
{
    write_config("");
    write_whole_file(dir + "/bin/saves", "a file where the save folder would be\n");
    const std::string asked = "[Saves cannot be written] Saves cannot be written to " + dir +
                              "/bin/saves (Not a directory).\n";

    // "Quit" (Escape): nothing runs.
    const std::string shot = dir + "/question.png";
    ChildResult r = run({"--no-launcher", k_demo_rom},
                        windowed({{"QVX_DIALOG_SCRIPT", "wait:3;shot:" + shot + ";key:Escape"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, asked)) << r.err;
    EXPECT_TRUE(has(r.err, "exit: the player quit at the saves warning")) << r.err;
    EXPECT_FALSE(has(r.err, "entering main loop")) << r.err;
    EXPECT_FALSE(has(r.err, "Battery save not written")) << r.err;
    // The question's window: its text, the accent "Play without saving" and
    // a plain "Quit" beside it.
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(shot);
    ASSERT_TRUE(img.ok()) << "no question window";
    EXPECT_GT(count_colour(img, 20, 60, 540, img.h - 70, pal.colours[THEME_TEXT], 60), 100) << "text";
    EXPECT_GT(count_colour(img, 300, img.h - 60, 540, img.h - 20, pal.colours[THEME_ACCENT_A], 30), 1000) << "yes";
    EXPECT_GT(count_colour(img, 100, img.h - 60, 300, img.h - 20, pal.colours[THEME_CONTROL], 20), 1000) << "no";

    // "Play without saving" (Enter, a moment after the question shows): the
    // window says it too; at the end the battery save is asked about once
    // more, as the player chose, and written once the player has fixed the
    // folder.
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"QVX_DIALOG_SCRIPT", "wait:120;key:Return"}}));
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    Shot game;
    ASSERT_TRUE(screenshot(c, &game)) << child_text(c);
    EXPECT_EQ(toast_mismatch(game, "SAVES CANNOT BE WRITTEN"), 0);
    kill(c.pid, SIGTERM);
    ASSERT_TRUE(wait_for_text(c, "[Played without saving] You chose to play without saving: the battery save could "
                                 "not be written to " + dir + "/bin/saves (Not a directory).",
                              20000))
        << child_text(c);
    std::filesystem::remove(dir + "/bin/saves");
    std::filesystem::create_directories(dir + "/bin/saves");
    r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has(r.err, "exit: the battery save was not written")) << r.err;
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm").size(), 2048u);
}

// Another ROM than the build's says so in its "Wrong ROM" box and, once the
// game runs, in the game window, and plays with saves of its own.
TEST_F(DemoWindow, AnotherRomSaysSoInTheWindow)
{
    write_config("");
    std::string other = demo_image();
    other[0x100] ^= 1;
    other.replace(0x7FC0, 21, "OTHER GAME           ");  // the header's title
    write_whole_file(dir + "/other.sfc", other);
    // The box is answered by its UI script.
    RunningChild c = start({"--no-launcher", dir + "/other.sfc"}, windowed({{"QVX_DIALOG_SCRIPT", "key:Return"}}));
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    // The title bar names the game that plays, not the build's.
    ChildResult name = xdotool({"search", "--name", "Korvane Demo", "getwindowname"});
    EXPECT_EQ(name.out, "OTHER GAME (another ROM, Korvane Demo build)\n");
    Shot shot;
    ASSERT_TRUE(screenshot(c, &shot)) << child_text(c);
    EXPECT_EQ(toast_mismatch(shot, "OTHER ROM: SAVES KEPT APART"), 0);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "This is not the ROM this program was built for (Korvane Demo)")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/saves/save.srm"));
    bool own = false;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/bin/saves"))
        own |= e.path().filename().string().rfind("rom-", 0) == 0 && std::filesystem::exists(e.path() / "save.srm");
    EXPECT_TRUE(own);
}

// The rows of a picture that hold text of one colour, as runs [first, last].
std::vector<std::pair<int, int>> text_rows(const Image& img, int x0, int x1, int y0, int y1, const float colour[4])
{
    std::vector<std::pair<int, int>> rows;
    for (int y = y0; y < y1 && y < img.h; y++) {
        if (count_colour(img, x0, y, x1, y + 1, colour, 60) == 0) continue;
        if (!rows.empty() && rows.back().second == y - 1) rows.back().second = y;
        else
            rows.push_back({y, y});
    }
    return rows;
}

// The "Wrong ROM" box shows each 64-digit digest whole on a line of its
// own, on the smallest screen and a large one: the box is wide enough for
// one, and its lines break only at spaces. It used to cut both digests
// after their 62nd digit (and at 640 x 480 hide more of them under the
// scroll bar).
TEST_F(DemoWindow, WrongRomBoxKeepsEachDigestOnOneLine)
{
    write_config("");
    std::string other = demo_image();
    other[0x100] ^= 1;
    write_whole_file(dir + "/other.sfc", other);
    ThemePalette pal;
    oui_default_palette(&pal);
    for (const char* screen : {"640x480x24", "1280x1024x24"}) {
        SCOPED_TRACE(screen);
        xvfb_stop(&x);
        XVFB_START_OR_SKIP(x, screen);
        int screen_w = 0;
        std::sscanf(screen, "%d", &screen_w);
        const std::string shot = dir + "/wrong_rom_" + std::to_string(screen_w) + ".png";
        ChildResult r = run({"--no-launcher", dir + "/other.sfc"},
                            windowed({{"QVX_DIALOG_SCRIPT", "wait:10;shot:" + shot + ";key:Return"},
                                      {"KORVANE_RUN_FRAMES", "5"}}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(has(r.err, "ROM SHA-256 mismatch.\n\nExpected:\n")) << r.err;
        Image img = load_png(shot);
        ASSERT_TRUE(img.ok()) << "no Wrong ROM box";
        EXPECT_LE(img.w, screen_w);
        // Under the heading, above the OK button: "ROM SHA-256 mismatch.",
        // a blank line, "Expected:", the digest, a blank line, "Got:", the
        // digest, a blank line, and the rest.
        const auto rows = text_rows(img, 20, img.w - 20, 56, img.h - 64, pal.colours[THEME_TEXT]);
        ASSERT_GE(rows.size(), 6u) << shot;
        const int pitch = rows[2].first - rows[1].first;  // "Expected:" and the line under it
        ASSERT_GT(pitch, 8) << shot;
        std::string gaps;
        for (size_t i = 1; i < 6; i++) gaps += rows[i].first - rows[i - 1].second > pitch / 2 ? "blank " : "line ";
        EXPECT_EQ(gaps, "blank line blank line blank ") << shot;
    }
}

// A battery save that cannot be read (an 11-byte text file): the start says
// so in a box over the game window and then in the window, keeps the file as
// save.srm.unreadable and plays on from the backup; what the run saves is
// what the next start reads.
TEST_F(DemoWindow, UnreadableBatterySaveIsSaidKeptAsideAndTheRunsProgressKept)
{
    write_config("");
    // A first run leaves a save and its backup.
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::filesystem::copy_file(dir + "/bin/saves/save.srm", dir + "/bin/saves/save.srm.bak",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string good = read_whole_file(dir + "/bin/saves/save.srm.bak");
    write_whole_file(dir + "/bin/saves/save.srm", "not a save\n");

    const std::string shot = dir + "/notice.png";
    RunningChild c = start({"--no-launcher", k_demo_rom},
                           windowed({{"QVX_DIALOG_SCRIPT", "wait:3;shot:" + shot + ";key:Return"}}));
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    Shot game;
    ASSERT_TRUE(screenshot(c, &game)) << child_text(c);
    EXPECT_EQ(toast_mismatch(game, "BATTERY SAVE COULD NOT BE READ"), 0);
    kill(c.pid, SIGTERM);
    r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] The battery save saves/save.srm could not be read (it "
                           "is 11 bytes; the game's battery save is 2,048 bytes). It is kept as save.srm.unreadable, "
                           "and the game goes on from save.srm.bak."))
        << r.err;
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(shot);
    ASSERT_TRUE(img.ok()) << "no notice window";
    EXPECT_GT(count_colour(img, 20, 60, img.w - 20, img.h - 70, pal.colours[THEME_TEXT], 60), 200) << "text";
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm.unreadable"), "not a save\n");
    const std::string saved = read_whole_file(dir + "/bin/saves/save.srm");
    EXPECT_EQ(saved.size(), 2048u);

    // The next start reads it, and says nothing.
    r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "2"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has(r.err, "could not be read")) << r.err;
    EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm.unreadable"), "not a save\n");
}

TEST_F(DemoWindow, FullScreenFillsTheScreenAndLeavingItRestoresTheWindow)
{
    struct Case {
        const char* name;
        std::string config;
        bool start_full;
    } cases[] = {
        {"sdl, toggled", "", false},
        {"opengl, toggled", "OutputMethod = OpenGL\n", false},
        {"sdl, full screen at start", "Fullscreen = 1\n", true},
        {"opengl, full screen at start", "OutputMethod = OpenGL\nFullscreen = 1\n", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write_config(k.config);
        shots_taken = 0;
        std::filesystem::remove_all(dir + "/bin/screenshots");
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        // The demo's first frames are black until its display is up (slow
        // builds take a while to get there), so a shot may be taken again;
        // a picture that is cut off never fills the window, however often.
        auto filled_shot = [&](Shot* s) {
            for (int tries = 0; tries < 8; tries++)
                if (!screenshot(c, s) || picture_fills(*s)) return;
        };
        if (!k.start_full) {
            Shot s;
            filled_shot(&s);
            EXPECT_EQ(s.w, 640);
            EXPECT_TRUE(picture_fills(s));
            hold("alt+Return", 150);
        }
        usleep(300 * 1000);
        EXPECT_EQ(window_geometry(), "1024x768");
        Shot full;
        filled_shot(&full);
        EXPECT_EQ(full.w, 1024);
        EXPECT_EQ(full.h, 768);
        EXPECT_TRUE(picture_fills(full)) << "the picture is cut off in full screen";
        hold("alt+Return", 150);
        usleep(300 * 1000);
        EXPECT_EQ(window_geometry(), "640x480");
        Shot back;
        filled_shot(&back);
        EXPECT_EQ(back.w, 640);
        EXPECT_EQ(back.h, 480);
        EXPECT_TRUE(picture_fills(back)) << "leaving full screen did not repair the picture";
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The setting follows the last toggle.
        EXPECT_TRUE(has(read_whole_file(dir + "/bin/config.ini"), "Fullscreen = 0\n"));
    }
}

// A key pressed at play, a migration at start-up or an environment variable
// rewrites config.ini only where the player (or the migration) changed a
// key: every other line stays byte for byte, and nothing config.local.ini,
// the environment or a fallback of the run gave is copied into it.
TEST_F(DemoWindow, APlayRunWritesOnlyTheKeysThePlayerChangedIntoConfigIni)
{
    const std::string local = "[Graphics]\nVSync = 0\nLinearFiltering = 1\n";
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string keymap = "\n[KeyMap]\nScreenshot = Home\n";
    const std::string plain = with(config_default_text(), "WindowScale = 3\n", "WindowScale = 2\n") + keymap;
    const std::string moved_keys = with(with(plain, "VolumeUp = Keypad +", "VolumeUp = Shift+="), "VolumeDown = Keypad -",
                                        "VolumeDown = Shift+-");
    const std::string old_deadzone = with(plain, "EnableGamepad2 = true\n", "EnableGamepad2 = true\nGamepadDeadzone = 10000\n");
    const std::string refused_header =
        "[General]\nAutosave = 0\n[Sound]Startme [General]\nAutosave = 0\n[Sound]\nAudioFreq = 32000\n";
    struct Case {
        const char* name;
        std::string config, local;
        std::map<std::string, std::string> env;
        const char* key;  // pressed at play, or null
        std::string expected;
    } cases[] = {
        {"a volume key", plain, local, {}, "KP_Subtract", with(plain, "Volume = 100\n", "Volume = 95\n")},
        {"full screen", plain, local, {}, "alt+Return", with(plain, "Fullscreen = 0\n", "Fullscreen = 1\n")},
        {"the volume demo of the environment", plain, local, {{"KORVANE_VOLUME_DEMO", "5"}}, nullptr, plain},
        {"a volume key over config.local.ini's renderer", plain, "[Graphics]\nOutputMethod = OpenGL\n", {},
         "KP_Subtract", with(plain, "Volume = 100\n", "Volume = 95\n")},
        {"a volume-key migration", moved_keys, local, {}, nullptr, plain},
        {"a volume-key migration in config.local.ini", plain, local + "[KeyMap]\nVolumeUp = Shift+=\n", {}, nullptr,
         plain},
        {"a deadzone migration", old_deadzone, local, {}, nullptr,
         with(plain, "EnableGamepad2 = true\n", "EnableGamepad2 = true\nGamepadDeadzone = 3277\n")},
        // A header with text after it opens no section the game reads: the
        // change goes under the [Sound] it does read.
        {"a volume key beside a refused header", refused_header, local, {}, "KP_Subtract",
         refused_header + "Volume = 95\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write_whole_file(dir + "/bin/config.ini", k.config);
        write_whole_file(dir + "/bin/config.local.ini", k.local);
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed(k.env));
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        if (k.key) hold(k.key, 60);
        usleep(400 * 1000);
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_whole_file(dir + "/bin/config.ini"), k.expected);
        EXPECT_EQ(read_whole_file(dir + "/bin/config.local.ini"), k.local);
    }
    std::filesystem::remove(dir + "/bin/config.local.ini");
}

TEST_F(DemoWindow, KeysOfHotkeysAndModalScreensDoNotReachTheGame)
{
    write_config("");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(300 * 1000);
    // Move the craft right of the middle (120, 112): Start would bring it back.
    hold("Right", 700);
    // The rewind filmstrip, committed with Enter, Enter still held after.
    // F12 opens it once the rewind holds two snapshots (twelve frames),
    // which a slowed build may not have yet: pressed again until it opens.
    usleep(500 * 1000);
    bool open = false;
    for (int tries = 0; tries < 20 && !open; tries++) {
        if (!has(child_text(c), "rewind filmstrip OPEN")) xdotool({"key", "F12"});
        open = wait_for_text(c, "rewind filmstrip OPEN", 1000);
    }
    ASSERT_TRUE(open) << child_text(c);
    usleep(200 * 1000);
    hold("Return", 500);
    ASSERT_TRUE(wait_for_text(c, "rewind filmstrip CLOSED", 5000)) << child_text(c);
    // Alt+Return: full screen, and Return (Start) stays away from the game.
    xdotool({"keydown", "alt"});
    hold("Return", 300);
    xdotool({"keyup", "alt"});
    usleep(200 * 1000);
    EXPECT_EQ(window_geometry(), "1024x768");
    xdotool({"keydown", "alt"});
    hold("Return", 300);
    xdotool({"keyup", "alt"});
    usleep(200 * 1000);
    EXPECT_EQ(window_geometry(), "640x480");
    // Last, so that nothing after it can put the craft back: Ctrl+Down held
    // makes the window smaller and does not move the craft down.
    xdotool({"keydown", "ctrl"});
    hold("Down", 500);
    xdotool({"keyup", "ctrl"});
    usleep(300 * 1000);
    EXPECT_EQ(window_geometry(), "320x240");
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto [x, y] = craft_place();
    // Start puts the craft back at exactly 120; how far right it got in the
    // held time depends on how fast a loaded machine runs frames.
    EXPECT_GT(x, 120) << "Start reached the game (the craft went back to the middle)";
    EXPECT_EQ(y, 112) << "Down reached the game";
}

// A screenshot that cannot be written says so in the window, where only the
// standard error stream (buffered until the program ends) said it: here a
// file stands where the screenshots folder would be.
TEST_F(DemoWindow, AScreenshotThatCannotBeWrittenIsSaidInTheWindow)
{
    write_config("");
    write_whole_file(dir + "/bin/screenshots", "not a folder");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(300 * 1000);
    xdotool({"key", "Home"});
    // The screen as X shows it: the program's own screenshot is what fails.
    const std::string png = dir + "/failed.png";
    int bad = -1;
    for (int i = 0; i < 40 && bad != 0; i++) {
        usleep(100 * 1000);
        Shot s;
        if (x_screenshot(xvfb_display(x), png) && window_from_screen(png, window_position(), window_geometry(), &s))
            bad = toast_mismatch(s, "Screenshot not saved");
    }
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(bad, 0) << "the window does not say the screenshot failed";
    EXPECT_TRUE(has(r.err, "Screenshot: couldn't open")) << r.err;
    EXPECT_EQ(read_whole_file(dir + "/bin/screenshots"), "not a folder");
}

TEST_F(DemoWindow, SlotHotkeysShowWhatHappenedAndTheMenuNumbersSlotsTheSameWay)
{
    write_config("");
    std::filesystem::create_directories(dir + "/bin/saves/save3.sav.tmp");  // slot 3 cannot be written
    write_whole_file(dir + "/bin/saves/save4.sav", std::string(300, '\x5A'));  // no save state
    write_whole_file(dir + "/bin/saves/save5.sav", "");                       // empty
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(300 * 1000);
    struct Step {
        const char* keys;
        const char* toast;
    } steps[] = {
        {"shift+F1", "Slot 1 saved"},
        {"F2", "Slot 2 empty"},
        {"shift+F3", "Slot 3 not saved: cannot write"},
        {"F4", "Slot 4 not loaded: not a state"},
        {"F5", "Slot 5 empty"},
        {"F1", "Slot 1 loaded"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.keys);
        xdotool({"key", st.keys});
        ASSERT_TRUE(wait_for_text(c, std::string("slot hotkey: ") + st.toast, 5000)) << child_text(c);
        Shot s;
        ASSERT_TRUE(screenshot(c, &s));
        EXPECT_EQ(toast_mismatch(s, st.toast), 0) << "the window does not show the toast";
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/saves/save1.sav"));
    EXPECT_FALSE(has(read_whole_file(c.out_path), "legacy"));
    // The menu: the row of save1.sav is SLOT 01 and shows it saved; the one
    // above it is the autosave slot's own row; the key hint names keys.
    xdotool({"key", "F11"});
    ASSERT_TRUE(wait_for_text(c, "save-state browser OPEN", 5000)) << child_text(c);
    usleep(300 * 1000);
    Shot m;
    ASSERT_TRUE(screenshot(c, &m));
    m = browser_view(m);
    EXPECT_EQ(text_mismatch(m, 512, 448, 32, 0 + 66, "AUTOSAVE", 0xE2E5EB, 0x191D27), 0);
    EXPECT_EQ(text_mismatch(m, 512, 448, 32, 112 + 66, "SLOT 01", 0xFFD24D, 0x2B2830), 0) << "selected on opening";
    EXPECT_EQ(text_mismatch(m, 512, 448, 32, 224 + 66, "SLOT 02", 0xE2E5EB, 0x191D27), 0);
    EXPECT_NE(text_mismatch(m, 512, 448, 242, 112 + 94, "NEW SLOT", 0xFFFFFF, 0x2B2830), 0) << "SLOT 01 is saved";
    EXPECT_EQ(text_mismatch(m, 512, 448, 242, 224 + 94, "NEW SLOT", 0xB2B8C2, 0x191D27), 0) << "SLOT 02 is empty";
    EXPECT_EQ(text_mismatch(m, 512, 448, 20, 422, "KEYS: = 1-9 0 - Q SLOT  X KEY LOAD  S KEY SAVE  ESC BACK",
                            0xB8BDC8, 0x171B25),
              0);
    // The S key (the pad's X) saves the selected SLOT 01, and says so as 01.
    hold("s", 200);
    usleep(300 * 1000);
    ASSERT_TRUE(screenshot(c, &m));
    m = browser_view(m);
    EXPECT_EQ(text_mismatch(m, 512, 448, 20, 436, "SAVED SLOT 01", 0xFFD24D, 0x171B25), 0);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_text(c, "save-state browser CLOSED", 5000)) << child_text(c);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Saving slot 1: saves/save1.sav")) << r.out;
}

// Keys tapped as xdotool's "key" taps them, pressed and released in the same
// instant, act as a press each: in the game (one frame of the button per
// tap, none while paused) and in the save-state menu, where S saves.
TEST_F(DemoWindow, KeysTappedInOneInstantActInTheGameAndTheSaveStateMenu)
{
    write_config("");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(300 * 1000);
    // Each tap of Right moves the craft 2 pixels (one frame held); taps far
    // enough apart never share a frame.
    const int taps = 8;
    for (int i = 0; i < taps; i++) {
        xdotool({"key", "Right"});
        usleep(200 * 1000);
    }
    // Taps while paused do nothing once the game goes on.
    xdotool({"key", "shift+p"});
    usleep(200 * 1000);
    for (int i = 0; i < 3; i++) {
        xdotool({"key", "Right"});
        usleep(100 * 1000);
    }
    xdotool({"key", "shift+p"});
    usleep(300 * 1000);
    // The menu: a row picked with its digit, saved with S.
    xdotool({"key", "F11"});
    ASSERT_TRUE(wait_for_text(c, "save-state browser OPEN", 5000)) << child_text(c);
    usleep(300 * 1000);
    std::vector<int> unsaved;
    for (int slot = 1; slot <= 5; slot++) {
        xdotool({"key", std::to_string(slot)});
        usleep(100 * 1000);
        xdotool({"key", "s"});
        const std::string file = dir + "/bin/saves/save" + std::to_string(slot) + ".sav";
        bool saved = false;
        for (int i = 0; i < 40 && !saved; i++) {
            usleep(50 * 1000);
            saved = std::filesystem::exists(file);
        }
        if (!saved) unsaved.push_back(slot);
    }
    EXPECT_TRUE(unsaved.empty()) << "S tapped did not save " << unsaved.size() << " of the 5 slots";
    Shot m;
    ASSERT_TRUE(screenshot(c, &m));
    m = browser_view(m);
    EXPECT_EQ(text_mismatch(m, 512, 448, 20, 436, "SAVED SLOT 05", 0xFFD24D, 0x171B25), 0);
    xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_text(c, "save-state browser CLOSED", 5000)) << child_text(c);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto [x, y] = craft_place();
    EXPECT_EQ(x, 120 + 2 * taps) << "each tap of Right should move the craft one frame's step, and none while paused";
    EXPECT_EQ(y, 112);
}

TEST_F(DemoWindow, SlotHotkeySaveKeepsTheMenuPictureOfThatSave)
{
    // The menu shows each slot with the picture of its save: a hotkey save
    // writes it too, and a later hotkey save replaces it (the menu used to
    // show "SAVED" for a hotkey save, or the picture of an older one).
    write_config("");
    RunningChild c = start({"--no-launcher", k_demo_rom}, windowed());
    ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
    ASSERT_TRUE(focus_window());
    usleep(500 * 1000);
    const std::string thumb = dir + "/bin/saves/save2.sav.thumb";
    xdotool({"key", "shift+F2"});
    ASSERT_TRUE(wait_for_text(c, "slot hotkey: Slot 2 saved", 5000)) << child_text(c);
    const std::string first = read_whole_file(thumb);
    ASSERT_EQ(first.size(), (size_t)STATEMENU_THUMB_FILE_SIZE) << "no picture beside the hotkey's save";
    EXPECT_EQ(first.compare(0, 4, "STHB"), 0);
    hold("Right", 600);
    usleep(200 * 1000);
    xdotool({"key", "shift+F2"});
    usleep(300 * 1000);
    for (int i = 0; i < 100 && read_whole_file(thumb) == first; i++) usleep(50 * 1000);
    const std::string second = read_whole_file(thumb);
    EXPECT_EQ(second.size(), (size_t)STATEMENU_THUMB_FILE_SIZE);
    EXPECT_NE(second, first) << "the second save kept the first save's picture";
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "*** Saving slot 2: saves/save2.sav")) << r.out;
}

// The grey box of the toasts and the frame-rate readout in a window shot:
// its first and last columns and rows (x1 < x0 when there is none).
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box grey_box(const Shot& s)
{
    Box b;
    for (int y = 0; y < s.h; y++)
        for (int xx = 0; xx < s.w; xx++)
            if (s.at(xx, y) == 0x202020u) {
                b.x0 = std::min(b.x0, xx);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, xx);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// With the frame-rate readout on and a slot just saved, the save-state
// menu shows its title bar and its three slot rows whole: the readout and
// the toasts stand under the menu, inside the window, and the result line
// keeps a margin above the window's bottom edge. They used to cover the
// first row's top-right corner, and the result line sat on the edge. On a
// 640 x 480 screen (the window scale lowered, which is said too) and at
// scale 3 on a 1280 x 1024 one.
TEST_F(DemoWindow, TheSaveStateMenuKeepsItsTitleAndSlotRowsFreeOfTheReadoutAndToasts)
{
    const char* const screens[] = {"640x480x24", "1280x1024x24"};
    for (const char* screen : screens) {
        SCOPED_TRACE(screen);
        xvfb_stop(&x);
        XVFB_START_OR_SKIP(x, screen);
        shots_taken = 0;
        std::filesystem::remove_all(dir + "/bin/screenshots");
        std::filesystem::remove_all(dir + "/bin/saves");
        // WindowScale = 3, which a 640 x 480 screen lowers.
        const std::string config = std::string(config_default_text()) + "\n[KeyMap]\nScreenshot = Home\n";
        write_whole_file(dir + "/bin/config.ini", config);
        RunningChild c = start({"--no-launcher", k_demo_rom}, windowed({{"KORVANE_OSD_FPS", "1"}}));
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(focus_window());
        usleep(300 * 1000);
        xdotool({"key", "F11"});
        ASSERT_TRUE(wait_for_text(c, "save-state browser OPEN", 5000)) << child_text(c);
        usleep(300 * 1000);
        xdotool({"key", "3"});
        hold("s", 200);
        const std::string saved = dir + "/bin/saves/save3.sav";
        for (int i = 0; i < 100 && !std::filesystem::exists(saved); i++) usleep(50 * 1000);
        ASSERT_TRUE(std::filesystem::exists(saved)) << child_text(c);
        Shot shot;
        ASSERT_TRUE(screenshot(c, &shot));
        const std::string tag = dir + "/menu_" + std::to_string(std::atoi(screen));
        x_screenshot(xvfb_display(x), tag + ".png");
        const Shot m = browser_view(shot);
        ASSERT_EQ(m.w, 512) << tag;
        // The title bar: its own colour, the title's and the hint's only.
        int other = 0;
        for (int y = 0; y < STATEMENU_TITLE_HEIGHT; y++)
            for (int xx = 0; xx < 512; xx++) {
                const uint32_t p = m.at(xx, y);
                other += p != 0x171B25u && p != 0xFFD24Du && p != 0xB8BDC8u;
            }
        EXPECT_EQ(other, 0) << "something is drawn over the menu's title bar: " << tag;
        EXPECT_EQ(text_mismatch(m, 512, 448, 384, 16, "SELECT+R MENU", 0xB8BDC8, 0x171B25), 0);
        // The three slot rows (cards of 472 x 106 from (20, 52), 112 apart):
        // none of the overlays' grey.
        int covered = 0;
        for (int row = 0; row < 3; row++)
            for (int y = 52 + 112 * row; y < 52 + 112 * row + 106; y++)
                for (int xx = 20; xx < 492; xx++) covered += m.at(xx, y) == 0x202020u;
        EXPECT_EQ(covered, 0) << "an overlay covers a slot row: " << tag << ".png";
        EXPECT_EQ(text_mismatch(m, 512, 448, 32, 112 + 66, "SLOT 03", 0xFFD24D, 0x2B2830), 0) << "the selected row";
        // The result line, with room under it to the window's edge.
        EXPECT_EQ(text_mismatch(m, 512, 448, 20, 436, "SAVED SLOT 03", 0xFFD24D, 0x171B25), 0);
        ModalBrowserPlace p;
        const Shot frame = browser_frame(shot, &p);
        const int line_bottom = (p.y + 444 * p.menu_h / 448) * shot.h / frame.h;
        EXPECT_GE(shot.h - line_bottom, shot.h / 30) << "the result line sits on the window's edge: " << tag;
        // The readout and the toast: one grey box, whole in the window, under
        // the menu's last row.
        const Box b = grey_box(shot);
        ASSERT_GE(b.x1, b.x0) << "no readout: " << tag << ".png";
        EXPECT_GE(b.x0, 2);
        EXPECT_LE(b.x1, shot.w - 3);
        EXPECT_LE(b.y1, shot.h - 3) << "the box reaches the window's edge";
        EXPECT_GE(b.y0, (p.y + p.menu_h) * shot.h / frame.h) << "the box stands over the menu";
        int white = 0;
        for (int y = b.y0; y <= b.y1; y++)
            for (int xx = b.x0; xx <= b.x1; xx++) white += shot.at(xx, y) == 0xFFFFFFu;
        EXPECT_GT(white, 100) << "the box says nothing";
        // Whole: the readout's line over the toast's ("Slot 3 saved", unless
        // its 2 s are over), a canvas of 24 or 42 rows at half size in the
        // frame, scaled to the window.
        const double to_window = (double)p.w / 512 * shot.h / frame.h;
        const int box_h = b.y1 - b.y0 + 1;
        EXPECT_TRUE(std::abs(box_h - 12 * to_window) <= 1.5 || std::abs(box_h - 21 * to_window) <= 1.5) << box_h;
        xdotool({"key", "Escape"});
        ASSERT_TRUE(wait_for_text(c, "save-state browser CLOSED", 5000)) << child_text(c);
        kill(c.pid, SIGTERM);
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// ---------------------------------------------------------------------------
// A program folder that cannot be written.
// ---------------------------------------------------------------------------
namespace {

// Starts the program as a user who cannot write into the folders made
// read-only below (root may write anywhere, so as root the child becomes
// "nobody"); output goes to files of the test's own folder, opened before
// the child gives root up. finish_child ends it.
RunningChild start_child_unprivileged(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& cwd, const std::map<std::string, std::string>& env)
{
    RunningChild c;
    // Never into cwd: one test's is "/", which every run of the suite at the
    // same time (another build tree, a sanitizer pass) would share.
    const std::string streams = fresh_test_dir("_streams");
    c.out_path = streams + "/stdout";
    c.err_path = streams + "/stderr";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) env_text.push_back(kv);
    }
    for (const auto& [k, v] : env)
        if (v != "\x01unset") env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_text = args;
    for (auto& a : args_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(120);
        int in = open("/dev/null", O_RDONLY);
        int out = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(121);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(122);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    c.pid = pid;
    return c;
}

// The same, run to its end.
ChildResult run_child_unprivileged(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd, const std::map<std::string, std::string>& env)
{
    ChildResult r;
    RunningChild c = start_child_unprivileged(program, args, cwd, env);
    if (c.pid < 0) return r;
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_whole_file(c.out_path);
    r.err = read_whole_file(c.err_path);
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
    return r;
}

// A folder that everyone may write, made for the screenshots of a run as an
// unprivileged user; returns its path.
std::string open_folder(const std::string& path)
{
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::all);
    return path;
}

// A folder and everything in it made read-only for one test, and writable
// again when the test ends (also when an assertion ends it early), so the
// next run can clear it.
struct ReadOnlyFolder {
    std::filesystem::path path;
    explicit ReadOnlyFolder(const std::filesystem::path& p) : path(p)
    {
        namespace fs = std::filesystem;
        const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        for (const auto& e : fs::recursive_directory_iterator(path))
            fs::permissions(e.path(), write, fs::perm_options::remove);
        fs::permissions(path, write, fs::perm_options::remove);
    }
    ~ReadOnlyFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
};

// The environment of a launcher run in a real window on x: SDL on that
// display, sound on the dummy driver, the programs of fakebin first on PATH
// (none when empty), run_frames frames of game after PLAY (null: no limit).
std::map<std::string, std::string> launcher_window_env(const XServer& x, const std::string& fakebin,
                                                       const char* run_frames)
{
    std::map<std::string, std::string> env = {{"DISPLAY", xvfb_display(x)},
                                              {"SDL_VIDEODRIVER", "x11"},
                                              {"SDL_AUDIODRIVER", "dummy"},
                                              {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                              {"KORVANE_RUN_FRAMES", run_frames ? run_frames : "\x01unset"}};
    const char* path = std::getenv("PATH");
    if (!fakebin.empty()) env["PATH"] = fakebin + ":" + (path ? path : "/usr/bin:/bin");
    return env;
}

// Pixels of a PNG screenshot within 24 of a palette colour in a rectangle;
// -1 when the file does not load.
int png_colour_pixels(const std::string& png, int x0, int y0, int x1, int y1, int colour)
{
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(png);
    return img.ok() ? count_colour(img, x0, y0, x1, y1, pal.colours[colour], 24) : -1;
}

std::vector<std::string> listing(const std::filesystem::path& p)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        names.push_back(e.path().string() + ":" +
                        (e.is_regular_file() ? std::to_string(std::filesystem::file_size(e.path())) : "dir"));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A --config file elsewhere, started from another working directory: the
// battery save, the autosave, the mod catalog and keybinds.ini are all the
// program folder's, as in a run without --config, and only the named file's
// settings differ; nothing is made where the player started it.
TEST_F(DemoPlay, ConfigElsewhereKeepsTheRunsFilesInTheProgramsFolder)
{
    std::filesystem::create_directories(dir + "/elsewhere");
    std::string text = config_default_text();
    text.replace(text.find("WindowScale = 3"), 15, "WindowScale = 1");
    text.replace(text.find("Autosave = 0"), 12, "Autosave = 1");
    write_whole_file(dir + "/elsewhere/mine.ini", text);
    write_whole_file(dir + "/bin/keybinds.ini", "[player1]\nright = D\n");
    // The program folder's own battery save, from a run without --config.
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_EQ(sram.size(), 2048u);
    r = run_child(exe, {"korvane", "--no-launcher", "--config", "mine.ini", k_demo_rom}, dir + "/elsewhere",
                  headless({{"KORVANE_RUN_FRAMES", "3"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "config parsed: output=0 new_renderer=1 scale=1 ")) << r.err;
    EXPECT_TRUE(has(r.err, "[Launcher] Config/saves anchored to '" + dir + "/bin/'.")) << r.err;
    EXPECT_TRUE(has(r.out, "[Keybinds] Loaded " + dir + "/bin/keybinds.ini")) << r.out;
    EXPECT_FALSE(has(r.err, "Error reading")) << r.err;
    EXPECT_FALSE(has(r.err, "Saves are kept in another folder")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/saves/save0.sav"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/bin/saves/save.srm.bak"));
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm.bak"), sram) << "the program folder's save was the one read";
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/bin/mods/preloaded"));
    EXPECT_EQ(listing(dir + "/elsewhere"), std::vector<std::string>{dir + "/elsewhere/mine.ini:" +
                                                                     std::to_string(text.size())});
}

TEST_F(DemoPlay, ReadOnlyProgramFolderIsStillReadAndOnlyTheWritesMove)
{
    // First a run in the writable folder: config.ini, keybinds.ini, the
    // battery save and the autosave appear beside the program.
    std::string text = config_default_text();
    text.replace(text.find("WindowScale = 3"), 15, "WindowScale = 1");
    text.replace(text.find("Autosave = 0"), 12, "Autosave = 1");
    write_whole_file(dir + "/bin/config.ini", text);
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir + "/bin/saves/save0.sav"));
    const std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_GE(sram.size(), 6u);
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::vector<std::string> before = listing(dir + "/bin");
    // The player starts it from a folder of their own.
    std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, home,
                               headless({{"KORVANE_RUN_FRAMES", "5"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[Launcher] Executable directory '" + dir +
                               "/bin/' is not writable; its config.ini, keybinds.ini and saves/ are read from there, "
                               "and what changes is written to '" + home + "'."))
        << r.err;
    // Read from the program's folder: its settings, its battery save, its autosave.
    EXPECT_TRUE(has(r.err, "config parsed: output=0 new_renderer=1 scale=1 ")) << r.err;
    EXPECT_FALSE(has(r.out, "Generated config.ini")) << r.out;
    EXPECT_TRUE(has(r.err, "[saves] read " + dir + "/bin/saves/save.srm")) << r.err;
    EXPECT_TRUE(has(r.out, "*** Loading slot 0: saves/save0.sav")) << r.out;
    EXPECT_FALSE(has(r.out, "Save file")) << r.out;
    EXPECT_FALSE(has(r.err, "savestate load failed")) << r.err;
    // Written where the player is; the program's folder is as it was.
    EXPECT_EQ(read_whole_file(home + "/saves/save.srm"), sram);
    EXPECT_TRUE(std::filesystem::exists(home + "/saves/save0.sav"));
    EXPECT_EQ(listing(dir + "/bin"), before);
}

// A program folder that cannot be written, the game started from a folder of
// the player's own: the run says once, in a box over the game window, where
// it keeps its saves this time and why. With the working directory
// unwritable too ("/"), the start's note says that nothing will be written,
// not that it goes to "/".
TEST_F(DemoPlay, ReadOnlyProgramFolderSaysWhereTheSavesGo)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ReadOnlyFolder read_only(dir + "/bin");
    std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", "30");
    env["QVX_DIALOG_SCRIPT"] = "wait:3;shot:" + home + "/where.png;key:Return";
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, home, env);
    xvfb_stop(&x);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "saves: kept in " + home + "/saves, not beside the program")) << r.err;
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(home + "/where.png");
    ASSERT_TRUE(img.ok()) << "no box";
    std::filesystem::copy_file(home + "/where.png", dir + "/where.png");
    EXPECT_GT(count_colour(img, 20, 60, img.w - 20, img.h - 70, pal.colours[THEME_TEXT], 60), 200) << "text";
    EXPECT_TRUE(std::filesystem::exists(home + "/saves/save.srm"));

    // Both folders unwritable: nothing will be written, and the saves
    // question says so before play (headless: on standard error).
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, "/",
                               headless({{"KORVANE_RUN_FRAMES", "3"}}));
    EXPECT_TRUE(has(r.err, "[Launcher] Executable directory '" + dir +
                               "/bin/' is not writable; its config.ini, keybinds.ini and saves/ are read from there, "
                               "and the current directory '/' cannot be written either (Permission denied), so "
                               "nothing this run changes will be written."))
        << r.err;
    EXPECT_FALSE(has(r.err, "what changes is written to '/'")) << r.err;
    EXPECT_FALSE(has(r.err, "saves: kept in")) << r.err;
}

// Both folders unwritable, the game started in a window: the question before
// play says that nothing this run changes will be written (the keys and
// settings too, not only the saves), with both folders and why, where the
// window used to say only that the saves folder could not be written and the
// rest went to the standard error stream.
TEST_F(DemoPlay, UnwritableFoldersSayInTheWindowThatNothingWillBeWritten)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::string shots = open_folder(dir + "/shots");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", "30");
    env["QVX_DIALOG_SCRIPT"] = "wait:3;shot:" + shots + "/asked.png;key:Escape";
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, "/", env);
    xvfb_stop(&x);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[Nothing will be written] Nothing this run changes will be written: the program's folder " +
                               dir + "/bin/ cannot be written (Permission denied), and neither can the current "
                               "directory / (Permission denied).\n\nThe battery save, the save states and the keys "
                               "and settings changed in this run would be lost"))
        << r.err;
    EXPECT_FALSE(has(r.err, "[Saves cannot be written]")) << r.err;
    EXPECT_TRUE(has(r.err, "exit: the player quit at the saves warning")) << r.err;
    ThemePalette pal;
    oui_default_palette(&pal);
    Image img = load_png(shots + "/asked.png");
    ASSERT_TRUE(img.ok()) << "no question in the window";
    EXPECT_GT(count_colour(img, 20, 60, img.w - 20, img.h - 70, pal.colours[THEME_TEXT], 60), 200) << "text";
}

// The launcher in a program folder that cannot be written and holds only the
// player's keybinds.ini: a key captured on the controller page lands in the
// working directory's keybinds.ini, started from the player's own file, and
// the game started after it plays with that file; the program's folder stays
// as it was.
TEST_F(DemoPlay, ReadOnlyProgramFolderKeepsTheKeysTheLauncherChanges)
{
    const std::string theirs = "# my own notes\n[player1]\nright = D\n";
    write_whole_file(dir + "/bin/keybinds.ini", theirs);
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::vector<std::string> before = listing(dir + "/bin");
    std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    // Until a key changes, the game plays with the folder's own file and
    // writes none of its own.
    ChildResult r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, home,
                                           headless({{"KORVANE_RUN_FRAMES", "3"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "its config.ini, keybinds.ini and saves/ are read from there")) << r.err;
    EXPECT_TRUE(has(r.out, "[Keybinds] Loaded " + dir + "/bin/keybinds.ini")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(home + "/keybinds.ini"));
    // In the launcher, player 2 goes on the keyboard and Right becomes J.
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["QVX_SCRIPT"] = "view:controller;player:1;wait:3;click:270,252;wait:2;click:220,300;wait:2;capbtn:3;waitcap;"
                        "key:J;waitcapdone;quit";
    r = run_child_unprivileged(exe, {"korvane", "--launcher"}, home, env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has(r.err, "could not be written")) << r.err;
    const std::string mine = read_whole_file(home + "/keybinds.ini");
    EXPECT_TRUE(has(mine, "# my own notes\n")) << mine;
    size_t p2 = mine.find("[player2]");
    ASSERT_NE(p2, std::string::npos) << mine;
    EXPECT_LT(mine.find("right = D\n"), p2) << mine;
    EXPECT_NE(mine.find("right   = J\n", p2), std::string::npos) << mine;
    EXPECT_EQ(listing(dir + "/bin"), before);
    // The next game reads the working directory's file.
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, home,
                               headless({{"KORVANE_RUN_FRAMES", "3"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.out, "[Keybinds] Loaded " + home + "/keybinds.ini")) << r.out;
    EXPECT_EQ(listing(dir + "/bin"), before);
}

// The launcher in a program folder that cannot be written, with the battery
// save only there: the card shows the save the game will read (not "no save
// yet"), Clear asks first and then moves it aside in the working directory
// (the program's folder stays as it was), and the next game starts without
// it.
TEST_F(DemoPlay, ReadOnlyProgramFolderCardShowsAndClearsTheSaveTheGameReads)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_FALSE(sram.empty());
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::vector<std::string> before = listing(dir + "/bin");
    std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/fakebin");
    // A desktop file dialog is there (the card then shows no built-in
    // browser button), though this road never opens it.
    write_whole_file(home + "/fakebin/zenity", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(home + "/fakebin/zenity", std::filesystem::perms::all);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    // The save row's "Clear" and the question's own "Clear" (its right button, after Cancel).
    std::map<std::string, std::string> env = launcher_window_env(x, home + "/fakebin", nullptr);
    env["QVX_SCRIPT"] = "wait:10;shot:" + home + "/card.png;click:357,685;wait:10;shot:" + home +
                        "/asked.png;click:533,497;wait:10;shot:" + home + "/cleared.png;quit";
    r = run_child_unprivileged(exe, {"korvane", "--launcher"}, home, env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto pixels = png_colour_pixels;
    // The save's name in the text colour where "no save yet" would be dim.
    EXPECT_GT(pixels(home + "/card.png", 96, 668, 200, 690, THEME_TEXT), 40);
    // The question, and after it the row's own report in the good colour,
    // under the picture (the row stays where it was, "no save yet" now).
    EXPECT_GT(pixels(home + "/asked.png", 340, 400, 760, 460, THEME_TEXT), 200);
    EXPECT_EQ(read_whole_file(home + "/saves/save.srm.bak"), sram);
    EXPECT_TRUE(std::filesystem::exists(home + "/saves/save.srm.cleared"));
    EXPECT_GT(pixels(home + "/cleared.png", 40, 140, 420, 466, THEME_GOOD), 100);
    EXPECT_LT(pixels(home + "/cleared.png", 96, 668, 200, 690, THEME_TEXT), 10);
    EXPECT_EQ(listing(dir + "/bin"), before);
    // The next game: a new cartridge, its save written in the working directory.
    r = run_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, home,
                               headless({{"KORVANE_RUN_FRAMES", "5"}}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[saves] saves/save.srm was cleared from the launcher; the game starts without a battery "
                           "save"))
        << r.err;
    EXPECT_FALSE(has(r.err, "[saves] read ")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(home + "/saves/save.srm"));
    EXPECT_FALSE(std::filesystem::exists(home + "/saves/save.srm.cleared"));
    EXPECT_EQ(listing(dir + "/bin"), before);
}

// The save row's Import, as a player meets it: the desktop dialog and the
// built-in browser both open in the save folder with nothing typed, showing
// battery saves; a file of a size the game's battery RAM cannot take (an
// 11-byte text file) is refused in the row with both sizes, and nothing on
// disk changes.
TEST_F(DemoPlay, SaveRowImportOpensInTheSaveFolderAndRefusesASizeTheGameCannotTake)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_EQ(sram.size(), 2048u);
    write_whole_file(dir + "/bogus.srm", "not a save\n");
    std::filesystem::create_directories(dir + "/fakebin");
    write_whole_file(dir + "/fakebin/zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir +
                                                 "/zenity_args.txt\nprintf '%s\\n' " + dir + "/bogus.srm\n");
    std::filesystem::permissions(dir + "/fakebin/zenity", std::filesystem::perms::all);
    std::filesystem::create_directories(dir + "/nobin");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    // The desktop dialog: the row's Import (no built-in button above it).
    std::map<std::string, std::string> env = launcher_window_env(x, dir + "/fakebin", nullptr);
    env["QVX_SCRIPT"] = "wait:10;click:257,685;wait:5;shot:" + dir + "/refused.png;quit";
    r = run_child(exe, {"korvane", "--launcher"}, dir, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string args = read_whole_file(dir + "/zenity_args.txt");
    EXPECT_TRUE(has(args, "--filename=" + dir + "/bin/saves/\n")) << args;
    EXPECT_FALSE(has(args, "korvane_demo")) << args;
    EXPECT_TRUE(has(args, "--file-filter=Battery save (.srm .sav) or its backup (save.srm.bak) | *.srm *.sav "
                          "save.srm.bak\n"))
        << args;
    EXPECT_TRUE(has(r.err, "[launcher] save: bogus.srm is not this game's battery save: it is 11 bytes; the game's "
                           "battery save is 2,048 bytes. Nothing was changed."))
        << r.err;
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), sram);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/saves/save.srm.bak"));
    // The refusal under the picture, in the warning colour.
    EXPECT_GT(png_colour_pixels(dir + "/refused.png", 40, 140, 420, 466, THEME_WARNING), 300);

    // The built-in browser (no desktop dialog on PATH): its File field is
    // empty and its list is the save folder's, whose first entry, picked,
    // is the save itself.
    env = launcher_window_env(x, "", nullptr);
    env["PATH"] = dir + "/nobin";
    env["QVX_SCRIPT"] = "wait:10;click:257,663;wait:5;shot:" + dir + "/browser.png;click:268,360;wait:2;click:303,708;"
                        "wait:5;quit";
    r = run_child(exe, {"korvane", "--launcher"}, dir, env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[launcher] save: That file is already the battery save.")) << r.err;
    EXPECT_LT(png_colour_pixels(dir + "/browser.png", 280, 640, 880, 664, THEME_TEXT), 10) << "nothing typed (past the caret)";
    EXPECT_GT(png_colour_pixels(dir + "/browser.png", 230, 350, 400, 372, THEME_TEXT), 40) << "save.srm listed";
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), sram);
}

// Clear says the save is kept as a backup that Import can bring back, and
// it can: at the smallest launcher window and at a large one the player
// clears the save, opens Import (the built-in browser), which lists the
// backup and none of the save states beside it, takes the backup by the
// name the question gave, and the game started next plays with the old
// bytes.
TEST_F(DemoPlay, ClearedSaveComesBackThroughImportAndTheGameStartsWithIt)
{
    // A run with Autosave on leaves the battery save and a save state; the
    // slots are save states too (save1.sav).
    write_whole_file(dir + "/bin/config.ini", "[General]\nAutosave = 1\n");
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    write_whole_file(dir + "/bin/config.ini", "[General]\nAutosave = 0\n");
    std::filesystem::copy_file(dir + "/bin/saves/save0.sav", dir + "/bin/saves/save1.sav");
    // The old save: the demo's own first bytes (the craft's place) and, past
    // them, bytes no fresh start has.
    std::string old = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_EQ(old.size(), 2048u);
    for (size_t i = 6; i < old.size(); i++) old[i] = (char)(i * 7 + 1);
    std::filesystem::create_directories(dir + "/nobin");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    // Where the row's Clear, the question's Clear and then the row's Import
    // are at each size (at 640x480 the card scrolls: Tab brings Clear into
    // view, as a keyboard player does).
    struct Case {
        const char* size;
        const char* to_row;
        const char* clear;
        const char* confirm;
        const char* import;
    } cases[] = {
        {"1280x1024", "", "357,772", "623,582", "257,772"},
        {"640x480", "key:Tab;wait:2;key:Tab;wait:2;key:Tab;wait:2;key:Tab;wait:2;key:Tab;wait:2;key:Tab;wait:2;",
         "535,215", "303,310", "435,215"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        write_whole_file(dir + "/bin/saves/save.srm", old);
        std::filesystem::remove(dir + "/bin/saves/save.srm.bak");
        const std::string shot = dir + "/" + c.size + "_";
        std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
        env["PATH"] = dir + "/nobin";
        env["QVX_SCRIPT"] = std::string("size:") + c.size + ";wait:10;" + c.to_row + "click:" + c.clear +
                            ";wait:5;shot:" + shot + "asked.png;click:" + c.confirm + ";wait:5;click:" + c.import +
                            ";wait:5;shot:" + shot + "browser.png;text:save.srm.bak;wait:2;key:Return;wait:5;shot:" +
                            shot + "restored.png;quit";
        r = run({"--launcher"}, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "[launcher] save: Cleared; the old save is kept as save.srm.bak.\n")) << r.err;
        EXPECT_TRUE(has(r.err, "[launcher] save: Brought the backup back: save.srm is the battery save again.\n"))
            << r.err;
        EXPECT_FALSE(has(r.err, "Select an existing file matching")) << r.err;
        EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), old);
        EXPECT_FALSE(std::filesystem::exists(dir + "/bin/saves/save.srm.cleared"));
        // The browser listed the backup in the text colour on its first
        // line, and nothing on the line below it, where save0.sav and
        // save1.sav would come.
        Image browser = load_png(shot + "browser.png");
        ASSERT_TRUE(browser.ok());
        ThemePalette pal;
        oui_default_palette(&pal);
        // The list's first two lines, found from the browser's Up button
        // row: the list starts below it.
        int lines_x0 = c.size[0] == '6' ? 40 : 320, lines_y0 = c.size[0] == '6' ? 226 : 420;
        EXPECT_GT(count_colour(browser, lines_x0, lines_y0, lines_x0 + 200, lines_y0 + 24, pal.colours[THEME_TEXT], 60),
                  40)
            << "save.srm.bak listed";
        EXPECT_EQ(count_colour(browser, lines_x0, lines_y0 + 28, lines_x0 + 200, lines_y0 + 100,
                               pal.colours[THEME_TEXT], 60),
                  0)
            << "no save state listed";
        // The answer is in view: under the picture on the large screen, and
        // on the small one, where the cards scroll as one column, under the
        // Import and Clear that the player just used.
        Image restored = load_png(shot + "restored.png");
        ASSERT_TRUE(restored.ok());
        const bool small = c.size[0] == '6';
        EXPECT_GT(count_colour(restored, 40, small ? 230 : 470, small ? 600 : 420, small ? 262 : 506,
                               pal.colours[THEME_GOOD], 40),
                  150)
            << "the row's answer shown";
        // The game plays with the old save: it writes its battery RAM back
        // at the end, the old bytes past the craft's place among them.
        ChildResult game = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
        EXPECT_EQ(game.exit_code, 0) << game.err;
        EXPECT_FALSE(has(game.err, "was cleared from the launcher")) << game.err;
        EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), old);
    }
    xvfb_stop(&x);
}

// A refused import puts its status on the game card: under the picture,
// which gives up its height, so the verdict, the file and every button
// below stay where they were before it, for a short status and for one of
// four lines (where the picture used to shrink by the status's height and
// the buttons moved up under the pointer).
TEST_F(DemoPlay, AStatusOnTheGameCardLeavesItsButtonsWhereTheyWere)
{
    struct Case {
        const char* file;
        size_t size;
        const char* said;
    } cases[] = {
        {"short.srm", 11, "short.srm is not this game's battery save: it is 11 bytes;"},
        {"long.srm", 299492, "long.srm is not this game's battery save: it is 299,492 bytes;"},
    };
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Bytes that neither pad nor repeat a save past its size.
        std::string bytes(c.size, '\0');
        uint32_t seed = 2463534242u;
        for (char& b : bytes) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            b = (char)(seed >> 24);
        }
        write_whole_file(dir + "/" + c.file, bytes);
        std::filesystem::create_directories(dir + "/fakebin");
        write_whole_file(dir + "/fakebin/zenity", "#!/bin/sh\nprintf '%s\\n' " + dir + "/" + c.file + "\n");
        std::filesystem::permissions(dir + "/fakebin/zenity", std::filesystem::perms::all);
        const std::string before = dir + "/before_" + c.file + ".png", after = dir + "/after_" + c.file + ".png";
        std::map<std::string, std::string> env = launcher_window_env(x, dir + "/fakebin", nullptr);
        env["QVX_SCRIPT"] = "wait:10;shot:" + before + ";click:257,685;wait:5;shot:" + after + ";quit";
        ChildResult r = run_child(exe, {"korvane", "--launcher", k_demo_rom}, dir, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, std::string("[launcher] save: ") + c.said)) << r.err;
        Image a = load_png(before), b = load_png(after);
        ASSERT_TRUE(a.ok() && b.ok());
        // The status between the picture and the verdict.
        EXPECT_LT(png_colour_pixels(before, 40, 140, 420, 466, THEME_WARNING), 5);
        EXPECT_GT(png_colour_pixels(after, 40, 140, 420, 466, THEME_WARNING), 300);
        // From the verdict line to the card's bottom nothing moved (the
        // pointer stays on Import, which the click left hovered).
        EXPECT_EQ(changed_pixels(a, b, 24, 468, 424, 660), 0);
        EXPECT_EQ(changed_pixels(a, b, 310, 660, 424, 760), 0) << "Clear";
        EXPECT_LT(changed_pixels(a, b, 24, 660, 310, 760), 3000) << "Import (hovered)";
        EXPECT_EQ(changed_pixels(a, b, 24, 700, 424, 760), 0) << "the card's bottom";
    }
    xvfb_stop(&x);
}

// Another ROM keeps saves of its own (saves/rom-<digest>/save.srm): with it
// selected, the save row names that file, says "no save yet" while it has
// none though the title's save.srm is there, and Clear moves aside that
// ROM's save, never the title's.
TEST_F(DemoPlay, SaveRowNamesTheBatterySaveTheSelectedRomUses)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string title_save = read_whole_file(dir + "/bin/saves/save.srm");
    ASSERT_EQ(title_save.size(), 2048u);
    std::string image = demo_image();
    image[0x100] ^= 1;
    const std::string other = dir + "/other.sfc";
    write_whole_file(other, image);
    std::filesystem::create_directories(dir + "/nobin");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["PATH"] = dir + "/nobin";
    // The row's name, where "no save yet" is dim and a file's name is in the
    // text colour.
    auto name_pixels = [&](const std::string& png) { return png_colour_pixels(png, 98, 788, 206, 812, THEME_TEXT); };
    env["QVX_SCRIPT"] = "size:1280x1024;wait:10;shot:" + dir + "/none.png;quit";
    r = run({"--launcher", "--rom", other}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(name_pixels(dir + "/none.png"), 10) << "no save yet";

    // A run of that ROM makes its own save; the row names it and Clear (the
    // question's right button) moves it aside.
    r = run({"--no-launcher", other}, headless({{"KORVANE_RUN_FRAMES", "5"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string own_dir;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/bin/saves"))
        if (e.is_directory() && e.path().filename().string().rfind("rom-", 0) == 0) own_dir = e.path().string();
    ASSERT_FALSE(own_dir.empty());
    const std::string own_save = read_whole_file(own_dir + "/save.srm");
    ASSERT_EQ(own_save.size(), 2048u);
    env["QVX_SCRIPT"] = "size:1280x1024;wait:10;shot:" + dir + "/own.png;click:357,807;wait:5;click:623,582;wait:5;"
                        "shot:" + dir + "/cleared.png;quit";
    r = run({"--launcher", "--rom", other}, env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(name_pixels(dir + "/own.png"), 40) << "the ROM's own save named";
    EXPECT_TRUE(has(r.err, "[launcher] save: Cleared; the old save is kept as save.srm.bak.\n")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(own_dir + "/save.srm"));
    EXPECT_EQ(read_whole_file(own_dir + "/save.srm.bak"), own_save);
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), title_save);
    EXPECT_FALSE(std::filesystem::exists(dir + "/bin/saves/save.srm.bak"));
}

// Clear asks with Cancel first (the left button leaves the save as it is);
// in folders that cannot be written (the program's and the working
// directory "/", as an unprivileged user) the refusal says why, with the
// system's reason, and what to do.
TEST_F(DemoPlay, SaveRowClearAsksCancelFirstAndSaysWhyItCannot)
{
    ChildResult r = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string sram = read_whole_file(dir + "/bin/saves/save.srm");
    const ReadOnlyFolder read_only(dir + "/bin");
    std::string shots = open_folder(dir + "/shots");
    std::filesystem::create_directories(dir + "/nobin");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["PATH"] = dir + "/nobin";
    // Clear, the question's left button; Clear again, its right button.
    env["QVX_SCRIPT"] = "wait:10;click:357,663;wait:5;shot:" + shots + "/asked.png;click:407,510;wait:5;shot:" + shots +
                        "/cancelled.png;click:357,663;wait:5;click:533,510;wait:5;shot:" + shots + "/refused.png;quit";
    r = run_child_unprivileged(exe, {"korvane", "--launcher"}, "/", env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Cancel changed nothing and said nothing; Clear said why, under the
    // picture.
    EXPECT_GT(png_colour_pixels(shots + "/asked.png", 340, 390, 760, 460, THEME_TEXT), 200);
    EXPECT_LT(png_colour_pixels(shots + "/cancelled.png", 40, 140, 420, 380, THEME_WARNING), 20);
    EXPECT_TRUE(has(r.err, "[launcher] save: Could not back up the battery save as save.srm.bak (Permission denied); "
                           "it was kept. Make / writable, so that saves can be made there (or start the game from a "
                           "folder you can write to), and try again."))
        << r.err;
    EXPECT_GT(png_colour_pixels(shots + "/refused.png", 40, 140, 420, 380, THEME_WARNING), 300);
    EXPECT_EQ(read_whole_file(dir + "/bin/saves/save.srm"), sram);
}

// The program's folder and the working directory both unwritable (the
// working directory is "/"): a key captured in the launcher cannot be
// written, the page says so with the file's own path and that the key holds
// for this run, and the game started by PLAY takes it (before it asks about
// its saves, which cannot be written there either).
TEST_F(DemoPlay, UnwritableFoldersKeepALaunchersKeyForTheRunAndSaySo)
{
    write_whole_file(dir + "/bin/keybinds.ini", "# my own notes\n[player1]\nright = D\n");
    const ReadOnlyFolder read_only(dir + "/bin");
    std::string shots = open_folder(dir + "/shots");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    // Player 2 on the keyboard, its Right captured as J, then PLAY; the game
    // then asks about its saves (which cannot be written either): "Quit".
    std::map<std::string, std::string> env = launcher_window_env(x, "", "30");
    env["QVX_DIALOG_SCRIPT"] = "key:Escape";
    env["QVX_SCRIPT"] = "view:controller;player:1;wait:3;click:270,252;wait:2;click:220,300;wait:2;capbtn:3;waitcap;"
                        "key:J;waitcapdone;shot:" + shots + "/page.png;click:971,819;wait:5";
    ChildResult r = run_child_unprivileged(exe, {"korvane", "--launcher", k_demo_rom}, "/", env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[launcher] /keybinds.ini could not be written (Permission denied). The new key applies to "
                           "this run only."))
        << r.err;
    EXPECT_FALSE(has(r.err + r.out, "//keybinds.ini")) << r.err;
    EXPECT_TRUE(has(r.out, "[Keybinds] 1 key(s) changed in the launcher hold for this run only: /keybinds.ini could "
                           "not take them"))
        << r.out;
    EXPECT_TRUE(has(r.err, "exit: the player quit at the saves warning")) << r.err;
    // The whole line in the warning colour, the note included.
    EXPECT_GT(png_colour_pixels(shots + "/page.png", 24, 110, 700, 140, THEME_WARNING), 300);
}

// The launcher with neither the program's folder nor the working directory
// writable: its settings page says at its top, in the warning colour and
// before any change, that config.ini cannot be written and that changes hold
// for this run only, where it used to promise in grey that they are saved
// when PLAY is pressed.
TEST_F(DemoPlay, UnwritableFoldersMakeTheSettingsPageSayChangesHoldForThisRunOnly)
{
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::string shots = open_folder(dir + "/shots");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["QVX_SCRIPT"] = "view:settings;wait:3;shot:" + shots + "/settings.png;quit";
    ChildResult r = run_child_unprivileged(exe, {"korvane", "--launcher", k_demo_rom}, "/", env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(png_colour_pixels(shots + "/settings.png", 24, 110, 700, 140, THEME_WARNING), 300);
}

// A program folder that cannot be written (and holds no player files). Run
// from a folder of the player's, the mod catalog moves there with the other
// writes and the Mods page works as anywhere. Run from "/" as well, the
// catalog cannot make its folder and the patched-ROM cache cannot be
// written: the Mods button stays in the header, and its page says why
// installs and ROM patches are not possible here (in the warning colour,
// above the ROM PATCH block), where the button and the block both went with
// only a line on the standard error stream.
TEST_F(DemoPlay, AReadOnlyProgramFolderKeepsTheModsPageAndSaysWhyNothingInstalls)
{
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::vector<std::string> before = listing(dir + "/bin");
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    std::filesystem::permissions(home, std::filesystem::perms::all);
    struct Case {
        const char* what;
        std::string cwd;
        bool notice;   // the reason on the page, none of the mod views
    };
    const Case cases[] = {{"started from the player's folder", home, false}, {"started from /", "/", true}};
    ThemePalette pal;
    oui_default_palette(&pal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shots = fresh_test_dir(c.notice ? "_shots_root" : "_shots_home");
        std::filesystem::permissions(shots, std::filesystem::perms::all);
        XServer x;
        XVFB_START_OR_SKIP(x, "1280x1024x24");
        // The header's buttons stand right-aligned: "Mods" at the right
        // edge, "Settings" left of it (alone, "Settings" stands where Mods
        // does).
        std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
        env["QVX_SCRIPT"] = "wait:5;shot:" + shots + "/home.png;click:1021,47;wait:5;shot:" + shots + "/mods.png;quit";
        ChildResult r = run_child_unprivileged(exe, {"korvane", "--launcher", k_demo_rom}, c.cwd, env);
        xvfb_stop(&x);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(has(r.err, "mods: unavailable: "), c.notice) << r.err;
        Image home_shot = load_png(shots + "/home.png"), mods = load_png(shots + "/mods.png");
        ASSERT_TRUE(home_shot.ok() && mods.ok());
        // Two header buttons: a label in each.
        EXPECT_GT(count_colour(home_shot, 990, 38, 1052, 58, pal.colours[THEME_TEXT], 40), 30) << "the Mods button";
        EXPECT_GT(count_colour(home_shot, 874, 38, 936, 58, pal.colours[THEME_TEXT], 40), 30) << "Settings";
        // The Mods page: the reason in the warning colour under the header
        // with the ROM PATCH block below it, or the mod views.
        const int warning = count_colour(mods, 24, 110, 1076, 170, pal.colours[THEME_WARNING], 24);
        if (c.notice) {
            EXPECT_GT(warning, 400) << "why, on the page";
            EXPECT_GT(count_colour(mods, 24, 150, 300, 260, pal.colours[THEME_ACCENT], 24), 30) << "ROM PATCH";
        } else {
            EXPECT_LT(warning, 5);
            EXPECT_TRUE(std::filesystem::is_directory(home + "/mods/preloaded/packages"));
        }
    }
    EXPECT_EQ(listing(dir + "/bin"), before);
}

// The read-only Mods page says that ROM patches cannot be applied here, and
// the ROM PATCH block's controls agree: "Enable ROM patch" and "Browse..."
// are greyed (a click on them changes nothing and opens no picker), and each
// says why in its tooltip, where both stayed live.
TEST_F(DemoPlay, AReadOnlyModsPageGreysTheRomPatchControlsAndSaysWhy)
{
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::string shots = open_folder(dir + "/shots");
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["QVX_SCRIPT"] = "wait:5;click:1021,47;wait:5;shot:" + shots + "/mods.png;click:64,250;wait:5;shot:" + shots +
                        "/switch.png;click:926,250;wait:5;shot:" + shots + "/browse.png;quit";
    ChildResult r = run_child_unprivileged(exe, {"korvane", "--launcher", k_demo_rom}, "/", env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image mods = load_png(shots + "/mods.png"), sw = load_png(shots + "/switch.png"),
          browse = load_png(shots + "/browse.png");
    ASSERT_TRUE(mods.ok() && sw.ok() && browse.ok());
    struct Control {
        const char* what;
        const Image& clicked;
        int x0, y0, x1, y1;   // the control
        int tx0, ty0, tx1, ty1;  // its tooltip's second line, where the page has no text
    } controls[] = {
        {"Enable ROM patch", sw, 48, 233, 82, 267, 110, 293, 370, 304},
        {"Browse...", browse, 879, 233, 974, 262, 636, 317, 900, 330},
    };
    ThemePalette pal;
    oui_default_palette(&pal);
    for (const Control& c : controls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(changed_pixels(mods, c.clicked, c.x0, c.y0, c.x1, c.y1), 0) << "neither ticked nor lit";
        EXPECT_LT(count_colour(mods, c.tx0, c.ty0, c.tx1, c.ty1, pal.colours[THEME_TEXT], 40), 5);
        EXPECT_GT(count_colour(c.clicked, c.tx0, c.ty0, c.tx1, c.ty1, pal.colours[THEME_TEXT], 40), 150)
            << "no tooltip";
    }
    EXPECT_FALSE(has(r.err, "Select ROM patch")) << r.err;
}

// Both folders unwritable, PLAY pressed in the launcher: behind the "Nothing
// will be written" box the game window is black, where it showed a cropped
// picture of the launcher it had been.
TEST_F(DemoPlay, NoOldLauncherPictureShowsBehindTheNothingWillBeWrittenBox)
{
    const ReadOnlyFolder read_only(dir + "/bin");
    const std::string shots = open_folder(dir + "/shots");
    std::string xdotool;
    if (!find_program("xdotool", &xdotool)) GTEST_SKIP() << "xdotool is not installed";
    XServer x;
    XVFB_START_OR_SKIP(x, "1280x1024x24");
    std::map<std::string, std::string> env = launcher_window_env(x, "", nullptr);
    env["QVX_SCRIPT"] = "wait:5;click:970,818;wait:30";
    // The box waits (its script holds it) until the screen is read.
    env["QVX_DIALOG_SCRIPT"] = "wait:5;shot:" + shots + "/asked.png;wait:1800";
    RunningChild c = start_child_unprivileged(exe, {"korvane", "--launcher", k_demo_rom}, "/", env);
    ASSERT_GT(c.pid, 0);
    bool asked = false;
    for (int i = 0; i < 400 && !asked; i++) {
        asked = load_png(shots + "/asked.png").ok();
        if (!asked) usleep(50 * 1000);
    }
    const std::string screen = shots + "/screen.png";
    const bool grabbed = asked && x_screenshot(xvfb_display(x), screen);
    // Where the two windows stand: "X,Y" and "WxH".
    auto place = [&](const char* name, int r[4]) {
        ChildResult g = run_child(xdotool, {"xdotool", "search", "--name", name, "getwindowgeometry"}, shots,
                                  {{"DISPLAY", xvfb_display(x)}});
        size_t at = g.out.find("Position: "), size = g.out.find("Geometry: ");
        return at != std::string::npos && size != std::string::npos &&
               std::sscanf(g.out.c_str() + at, "Position: %d,%d", &r[0], &r[1]) == 2 &&
               std::sscanf(g.out.c_str() + size, "Geometry: %dx%d", &r[2], &r[3]) == 2;
    };
    int game[4] = {0, 0, 0, 0}, box[4] = {0, 0, 0, 0};
    const bool placed = place("^Korvane Demo$", game) && place("^Nothing will be written$", box);
    kill(c.pid, SIGTERM);
    ChildResult r = finish_child(c, 20000);
    xvfb_stop(&x);
    ASSERT_TRUE(asked) << r.err;
    ASSERT_TRUE(grabbed && placed) << r.err;
    Image img = load_png(screen);
    ASSERT_TRUE(img.ok());
    ASSERT_GT(game[2] * game[3], 0);
    int lit = 0;
    for (int y = game[1]; y < game[1] + game[3] && y < img.h; y++)
        for (int xx = game[0]; xx < game[0] + game[2] && xx < img.w; xx++) {
            if (xx >= box[0] && xx < box[0] + box[2] && y >= box[1] && y < box[1] + box[3]) continue;
            const uint8_t* p = img.at(xx, y);
            if (p[0] + p[1] + p[2] > 12) lit++;
        }
    EXPECT_EQ(lit, 0) << "the game window shows an old picture: " << screen;
}

// A box before play answered with a real key (no window manager runs, and
// the test gives no window the keyboard): the game window takes the keyboard
// itself as the box closes, and the next key reaches the game. It used to be
// left with no window focused, and no key did anything until a click.
TEST_F(DemoWindow, KeysReachTheGameAfterAStartUpBoxCloses)
{
    enum Start { UNREADABLE_SAVE, OTHER_ROM, NOTHING_WRITABLE };
    const struct {
        const char* box;    // the box's title
        const char* toast;  // what the game window says once it plays
        Start start;        // what the box is about
    } cases[] = {
        {"Battery save could not be read", "BATTERY SAVE COULD NOT BE READ", UNREADABLE_SAVE},
        // Said before the game window opens, which then takes the keyboard as
        // it opens: the case keeps it so.
        {"Wrong ROM", "OTHER ROM: SAVES KEPT APART", OTHER_ROM},
        // The program's folder and the working one cannot be written (run as
        // a user who cannot write them).
        {"Nothing will be written", "NOTHING WILL BE SAVED", NOTHING_WRITABLE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box);
        std::filesystem::remove_all(dir + "/bin/saves");
        write_config("");
        std::string rom = k_demo_rom;
        if (k.start == OTHER_ROM) {
            std::string other = demo_image();
            other[0x100] ^= 1;
            rom = dir + "/other.sfc";
            write_whole_file(rom, other);
        } else if (k.start == UNREADABLE_SAVE) {
            ChildResult first = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
            ASSERT_EQ(first.exit_code, 0) << first.err;
            write_whole_file(dir + "/bin/saves/save.srm", "not a save\n");
        }
        std::optional<ReadOnlyFolder> read_only;
        if (k.start == NOTHING_WRITABLE) read_only.emplace(dir + "/bin");
        RunningChild c = k.start == NOTHING_WRITABLE
                             ? start_child_unprivileged(exe, {"korvane", "--no-launcher", rom}, "/", windowed())
                             : start({"--no-launcher", rom}, windowed());
        ASSERT_GT(c.pid, 0);
        auto box_shown = [&](const char* title) {
            bool shown = false;
            for (int tries = 0; tries < 200 && !shown; tries++) {
                shown = xdotool({"search", "--name", std::string("^") + title + "$"}).exit_code == 0;
                if (!shown) usleep(100 * 1000);
            }
            return shown;
        };
        ASSERT_TRUE(box_shown(k.box)) << child_text(c);
        // The box took the keyboard as it opened: Return answers it.
        usleep(300 * 1000);
        xdotool({"key", "Return"});
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        // The window says what the box said, as the screen shows it.
        const std::string tag = dir + "/" + std::to_string(k.start);
        int toast_bad = -1;
        for (int tries = 0; tries < 100 && toast_bad != 0; tries++) {
            if (tries) usleep(100 * 1000);
            Shot s;
            if (x_screenshot(xvfb_display(x), tag + "_playing.png") &&
                window_from_screen(tag + "_playing.png", window_position(), window_geometry(), &s))
                toast_bad = toast_mismatch(s, k.toast);
        }
        EXPECT_EQ(toast_bad, 0) << tag << "_playing.png";
        // The pause key, pressed with no click and no focus given: the
        // picture dims and says "Paused" (a key that writes nothing, as
        // nothing can be written in the last case).
        usleep(300 * 1000);
        xdotool({"key", "p"});
        int label_bad = -1, white = 0;
        for (int tries = 0; tries < 30 && label_bad != 0; tries++) {
            usleep(100 * 1000);
            Shot s;
            if (x_screenshot(xvfb_display(x), tag + "_paused.png") &&
                window_from_screen(tag + "_paused.png", window_position(), window_geometry(), &s))
                label_bad = paused_label_misses(s, &white);
        }
        EXPECT_EQ(label_bad, 0) << "the key did not reach the game: " << tag << "_paused.png";
        kill(c.pid, SIGTERM);
        if (k.start == NOTHING_WRITABLE) {
            // The battery save is asked about once more as the game ends.
            ASSERT_TRUE(box_shown("Played without saving")) << child_text(c);
            usleep(300 * 1000);
            xdotool({"key", "Escape"});
        }
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
}

// The battery save that cannot be written as the game ends is asked about
// in words that follow what the player chose at start: after "Play without
// saving" as one more chance, where no question came at start as news, and
// not at all when the game changed nothing in it (the next start reads the
// same). Each box is answered with a real key; "Quit without saving" ends
// the run.
TEST_F(DemoWindow, TheBatterySaveQuestionAtExitFollowsWhatThePlayerChoseAtStart)
{
    enum Start { PLAYED_WITHOUT_SAVING, NO_QUESTION_AT_START, NOTHING_CHANGED };
    const struct {
        const char* name;
        Start start;
        const char* asked;  // the title of the box at exit; null: none
    } cases[] = {
        // The folders cannot be written (a user who cannot write them), and
        // "Play without saving" was pressed.
        {"played without saving", PLAYED_WITHOUT_SAVING, "Played without saving"},
        // The folder was writable at start; the save fails only at the end
        // (a folder stands where the new file would be written).
        {"no question at start", NO_QUESTION_AT_START, "Battery save not written"},
        // As the first case, with a save of an earlier run the game keeps
        // as it is (no key moves the craft).
        {"nothing changed", NOTHING_CHANGED, nullptr},
    };
    auto window_shown = [&](const std::string& title) {
        for (int tries = 0; tries < 200; tries++) {
            if (xdotool({"search", "--name", "^" + title + "$"}).exit_code == 0) return true;
            usleep(100 * 1000);
        }
        return false;
    };
    const std::string shots = open_folder(dir + "/shots");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(dir + "/bin/saves");
        write_config("");
        if (k.start != PLAYED_WITHOUT_SAVING) {
            ChildResult first = run({"--no-launcher", k_demo_rom}, headless({{"KORVANE_RUN_FRAMES", "20"}}));
            ASSERT_EQ(first.exit_code, 0) << first.err;
        }
        if (k.start == NO_QUESTION_AT_START) std::filesystem::create_directories(dir + "/bin/saves/save.srm.tmp");
        std::optional<ReadOnlyFolder> read_only;
        if (k.start != NO_QUESTION_AT_START) read_only.emplace(dir + "/bin");
        RunningChild c = k.start != NO_QUESTION_AT_START
                             ? start_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, "/", windowed())
                             : start({"--no-launcher", k_demo_rom}, windowed());
        ASSERT_GT(c.pid, 0);
        if (k.start != NO_QUESTION_AT_START) {
            ASSERT_TRUE(window_shown("Nothing will be written")) << child_text(c);
            usleep(300 * 1000);
            xdotool({"key", "Return"});
        }
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        ASSERT_TRUE(wait_for_text(c, "first frame simulated", 20000)) << child_text(c);
        if (k.start != NOTHING_CHANGED) {
            // The craft moves: the game writes its new place to battery RAM.
            ASSERT_TRUE(focus_window());
            usleep(300 * 1000);
            hold("Right", 500);
        }
        usleep(300 * 1000);
        kill(c.pid, SIGTERM);
        if (k.asked) {
            ASSERT_TRUE(window_shown(k.asked)) << child_text(c);
            usleep(300 * 1000);
            x_screenshot(xvfb_display(x), shots + "/" + std::to_string(k.start) + "_asked.png");
            xdotool({"key", "Escape"});
        }
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const bool chose = has(r.err, "[Played without saving] You chose to play without saving: the battery save "
                                      "could not be written to ");
        const bool news = has(r.err, "[Battery save not written] The battery save could not be written to ");
        switch (k.start) {
        case PLAYED_WITHOUT_SAVING:
            EXPECT_TRUE(chose) << r.err;
            EXPECT_TRUE(has(r.err, "If you have made that folder writable since, try again now to keep what the game "
                                   "saved in this run; otherwise quit without saving."))
                << r.err;
            EXPECT_FALSE(news) << r.err;
            break;
        case NO_QUESTION_AT_START:
            EXPECT_TRUE(news) << r.err;
            EXPECT_TRUE(has(r.err, dir + "/bin/saves (Unable to write saves/save.srm.tmp (Is a directory)).")) << r.err;
            EXPECT_TRUE(has(r.err, "What the game saved since it started is lost unless it can be written. Make "
                                   "that folder writable and try again, or quit without saving."))
                << r.err;
            EXPECT_FALSE(chose) << r.err;
            break;
        case NOTHING_CHANGED:
            EXPECT_FALSE(chose || news) << r.err;
            EXPECT_TRUE(has(r.err, "exit: the battery save was not written; the game changed nothing in it")) << r.err;
            break;
        }
        if (k.asked) {
            EXPECT_TRUE(has(r.err, "exit: the battery save was not written")) << r.err;
        }
    }
}

// Run as a user who can write neither the program's folder nor the working
// one, "Play without saving": the game window says NOTHING WILL BE SAVED for
// its whole time. On a 640 x 480 screen the note that the window scale was
// lowered comes after it and stands under it, where it used to take its
// place; on a screen with room for scale 3 the warning stands alone.
TEST_F(DemoWindow, TheWarningThatNothingWillBeSavedStaysWhenALaterToastComes)
{
    const struct {
        const char* screen;
        const char* later;  // the toast said after the warning, or null
    } cases[] = {
        {"640x480x24", "Window scale 3x too big: 2x"},
        {"1280x1024x24", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.screen);
        xvfb_stop(&x);
        XVFB_START_OR_SKIP(x, k.screen);
        std::filesystem::remove_all(dir + "/bin/saves");
        write_whole_file(dir + "/bin/config.ini", config_default_text());  // WindowScale = 3
        ReadOnlyFolder read_only(dir + "/bin");
        RunningChild c = start_child_unprivileged(exe, {"korvane", "--no-launcher", k_demo_rom}, "/", windowed());
        ASSERT_GT(c.pid, 0);
        auto box_shown = [&](const char* title) {
            for (int tries = 0; tries < 200; tries++) {
                if (xdotool({"search", "--name", std::string("^") + title + "$"}).exit_code == 0) return true;
                usleep(100 * 1000);
            }
            return false;
        };
        ASSERT_TRUE(box_shown("Nothing will be written")) << child_text(c);
        usleep(300 * 1000);
        xdotool({"key", "Return"});  // "Play without saving"
        ASSERT_TRUE(wait_for_text(c, "entering main loop", 20000)) << child_text(c);
        const std::string png = dir + "/warning_" + std::to_string(std::atoi(k.screen)) + ".png";
        int bad = -1;
        for (int tries = 0; tries < 40 && bad != 0; tries++) {
            if (tries) usleep(100 * 1000);
            Shot s;
            if (x_screenshot(xvfb_display(x), png) && window_from_screen(png, window_position(), window_geometry(), &s))
                bad = toast_mismatch(s, k.later, "NOTHING WILL BE SAVED");
        }
        EXPECT_EQ(bad, 0) << "the window does not show the warning with the later toast under it: " << png;
        kill(c.pid, SIGTERM);
        // Whether the end asks about the battery save depends on whether the
        // demo wrote to it yet (it sets it up in its first frames): answer
        // the question when it comes.
        for (int tries = 0; tries < 100; tries++) {
            if (has(child_text(c), "exit: the battery save was not written")) break;
            if (has(child_text(c), "[Played without saving]") &&
                xdotool({"search", "--name", "^Played without saving$"}).exit_code == 0) {
                usleep(300 * 1000);
                xdotool({"key", "Escape"});
                break;
            }
            usleep(100 * 1000);
        }
        ChildResult r = finish_child(c, 20000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(has(r.err, "exit: the battery save was not written")) << r.err;
    }
}
