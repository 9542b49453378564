// The Mods page and the PLAY gate in the real launcher window under Xvfb,
// driven by the UI script with screenshots: packages installed through the
// installer into a private store beside a private copy of the test title;
// a feature switched on and options changed by clicks; PLAY writing
// state.toml and the host's start applying it (also in a headless run
// afterwards); the PLAY gate passing, refusing with the provider's text, and
// an asynchronous commit finishing after a "quit" in the script, all seen
// through the launcher's result; manifest links handed to xdg-open; the
// packages that failed to load and the installed-packages view.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/theme/palette.h"
#include "mods/installer.h"
#include "runtime/hash.h"
#include "tests/mods/zip_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/png_image.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const ThemePalette& palette()
{
    static ThemePalette p;
    oui_default_palette(&p);
    return p;
}

// Pixels within a tolerance of a palette entry inside a rectangle.
int count_colour(const Image& img, int x0, int y0, int x1, int y1, int colour, int tolerance = 24)
{
    return count_colour(img, x0, y0, x1, y1, palette().colours[colour], tolerance);
}

std::string sha256_hex(const std::string& bytes)
{
    uint8_t d[32];
    sha256_digest(bytes.data(), bytes.size(), d);
    char hex[65];
    hash_hex_lower(d, 32, hex);
    return hex;
}

std::string rom_path() { return std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc"; }

// One test's folder: the program copy in bin/, its package store in
// bin/mods/preloaded, and the packages below installed through the
// installer.
struct Store {
    std::string dir, exe, mods, rom, sha;

    explicit Store(const std::string& d) : dir(d)
    {
        exe = private_program_copy(KORVANE_MODS_UI_TITLE_EXE, dir);
        std::error_code ec;
        fs::create_directory_symlink(KORVANE_ASSETS_DIR, dir + "/bin/assets", ec);
        mods = dir + "/bin/mods/preloaded";
        rom = dir + "/game.sfc";
        fs::copy_file(rom_path(), rom, fs::copy_options::overwrite_existing);
        sha = sha256_hex(read_whole_file(rom));
    }

    std::string target() const
    {
        return "[[target]]\ngame_id = \"mods-ui-test\"\nrom_sha256 = \"" + sha + "\"\n";
    }

    void install(const std::string& name, const std::string& manifest) const
    {
        zip_builder::Bytes zip = zip_builder::make_zip({zip_builder::stored("manifest.toml", manifest)});
        const std::string path = dir + "/" + name + ".cartpak";
        write_whole_file(path, std::string(zip.begin(), zip.end()));
        std::string error;
        ASSERT_TRUE(mod_install_archive(mods, path, nullptr, nullptr, &error, false)) << error;
    }

    // The music package (one feature with three options, a variant and the
    // title's plugin) and the extras package (a feature that needs a ROM of
    // another game).
    void install_test_packages() const
    {
        install("music",
                "format_version = 1\nid = \"ui.music\"\nversion = \"1.2.0\"\nname = \"Music Pack\"\n"
                "author = \"Ada and Grace\"\ndescription = \"New arrangements of the songs.\"\nlicense = \"CC-BY-4.0\"\n" +
                    target() +
                    "[[feature]]\nid = \"remix\"\nname = \"Remixed Music\"\ngroup = \"Audio\"\n"
                    "description = \"Plays the remixed soundtrack.\"\n"
                    "[[option]]\nfeature = \"remix\"\nid = \"loud\"\nlabel = \"Louder drums\"\ntype = \"boolean\"\n"
                    "default = \"false\"\n"
                    "[[option]]\nfeature = \"remix\"\nid = \"tempo\"\nlabel = \"Tempo\"\ntype = \"integer\"\n"
                    "default = \"120\"\nmin = 80\nmax = 200\nstep = 10\n"
                    "[[option]]\nfeature = \"remix\"\nid = \"style\"\nlabel = \"Style\"\ntype = \"choice\"\n"
                    "default = \"rock\"\n"
                    "[[option.choice]]\nvalue = \"rock\"\nlabel = \"Rock\"\n"
                    "[[option.choice]]\nvalue = \"jazz\"\nlabel = \"Jazz\"\n"
                    "[[variant]]\nfeature = \"remix\"\nid = \"ui.remix\"\nmodule = \"remix\"\n"
                    "[[plugin]]\nfeature = \"remix\"\nid = \"korvane.test.mods-ui\"\n");
        install("extras",
                "format_version = 1\nid = \"ui.extras\"\nversion = \"0.9\"\nname = \"Extras\"\n" + target() +
                    "[[feature]]\nid = \"hud\"\nname = \"Big HUD\"\ngroup = \"Video\"\n"
                    "[[feature]]\nid = \"needs-rom\"\nname = \"Needs a ROM\"\n"
                    "[[external_rom]]\nfeature = \"needs-rom\"\nid = \"source\"\nlabel = \"Source ROM\"\n");
    }

    std::string state_toml() const { return read_whole_file(mods + "/state.toml"); }
};

std::map<std::string, std::string> title_env(const Store& st)
{
    const std::string rom = read_whole_file(st.rom);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", crc32_compute(rom.data(), rom.size()));
    return {{"KORVANE_TEST_ROM_SHA256", st.sha},
            {"KORVANE_TEST_ROM_CRC32", crc},
            {"KORVANE_NO_LAUNCHER", "\x01unset"},
            {"SDL_AUDIODRIVER", "dummy"}};
}

// Runs the title with the launcher on a private display.
ChildResult run_launcher(const Store& st, const std::string& script, std::map<std::string, std::string> env = {})
{
    XServer x;
    std::string why;
    if (!xvfb_start(&x, &why, "1280x1024x24")) {
        xvfb_stop(&x);
        ChildResult r;
        r.exit_code = -2;
        r.err = why;
        return r;
    }
    for (const auto& [k, v] : title_env(st)) env.emplace(k, v);
    env["DISPLAY"] = xvfb_display(x);
    // The game card's layout does not hang on a desktop dialog program being
    // installed: none is on PATH unless the test puts one there.
    env.emplace("PATH", st.dir + "/nobin");
    env.emplace("SDL_VIDEODRIVER", "x11");
    env["QVX_SCRIPT"] = script;
    ChildResult r = run_child(st.exe, {"korvane", "--launcher", st.rom}, st.dir, env);
    xvfb_stop(&x);
    return r;
}

// The same program without a window: the host's start alone.
ChildResult run_headless(const Store& st, int frames)
{
    auto env = title_env(st);
    env["SDL_VIDEODRIVER"] = "dummy";
    env["KORVANE_RUN_FRAMES"] = std::to_string(frames);
    return run_child(st.exe, {"korvane", "--no-launcher", "--rom", st.rom}, st.dir, env);
}

#define SKIP_WITHOUT_DISPLAY(r)                                                       \
    do {                                                                              \
        if ((r).exit_code == -2) GTEST_SKIP() << "no display: " << (r).err;          \
    } while (0)

// A click, then two frames: a button fires on the release, which the
// launcher sees a frame after the press, before the pointer moves on.
std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:2;"; }
std::string shot(const Store& st, const char* name) { return "wait:3;shot:" + st.dir + "/" + name + ".png;"; }

// Positions in the default 1100 x 880 window (logical units).
constexpr int kModsButtonX = 1021, kHeaderY = 47, kPlayX = 971, kPlayY = 819;
constexpr int kRemixCheckX = 65, kRemixCheckY = 298;  // first row of the Audio group
constexpr int kLouderX = 411, kLouderY = 418;         // the detail panel's first option
constexpr int kTempoPlusX = 867, kTempoY = 460, kTempoFieldX = 730;
constexpr int kStyleX = 768, kStyleY = 502, kJazzY = 558;
// The Features view's top row (Install, Disable all) of a page without
// load failures or a ROM PATCH block, and its status line under it.
constexpr int kInstallX = 88, kDisableAllX = 200, kInstallRowY = 182, kStatusY0 = 206, kStatusY1 = 228;
constexpr int kAwayX = 500, kAwayY = 830;  // the bottom bar, left of PLAY: no control
// "Needs a ROM", and where it is with a status line above the list.
constexpr int kNeedsRomCheckX = 65, kNeedsRomCheckY = 400, kNeedsRomStatusY = 426;

const char* const kRemixState =
    "[[feature]]\npackage_id = \"ui.music\"\nid = \"remix\"\nenabled = true\n\n[feature.values]\nloud = \"true\"\n"
    "style = \"jazz\"\ntempo = \"130\"\n";

TEST(ModsWindow, AFeatureSwitchedOnAndSetByClicksReachesTheGame)
{
    Store st(fresh_test_dir());
    st.install_test_packages();
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "before") +
                               click(kRemixCheckX, kRemixCheckY) + click(kLouderX, kLouderY) +
                               click(kTempoPlusX, kTempoY) + click(kStyleX, kStyleY) + "wait:3;" +
                               click(kStyleX, kJazzY) + shot(st, "after") + click(kPlayX, kPlayY) + "wait:5";
    ChildResult r = run_launcher(st, script, {{"KORVANE_RUN_FRAMES", "10"}});
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "launcher: action=0 rom=" + st.rom + "\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[mods-ui] check play on the UI thread: " + st.rom + "\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[mods-ui] check play passed\n")) << r.err;

    // The shots: the page listed the packages' features and shows each click.
    Image before = load_png(st.dir + "/before.png"), after = load_png(st.dir + "/after.png");
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_GT(count_colour(before, 390, 238, 500, 258, THEME_ACCENT), 40) << "the selected feature's name";
    EXPECT_EQ(count_colour(before, 52, 285, 80, 312, THEME_ACCENT_A, 40), 0) << "remix starts switched off";
    EXPECT_GT(count_colour(after, 52, 285, 80, 312, THEME_ACCENT_A, 40), 20) << "its tick";
    EXPECT_GT(count_colour(after, 397, 405, 426, 432, THEME_ACCENT_A, 40), 20) << "Louder drums ticked";
    EXPECT_GT(changed_pixels(before, after, 660, 448, 800, 472), 20) << "the tempo field's number";
    EXPECT_GT(changed_pixels(before, after, 660, 490, 840, 514), 20) << "the style combo's choice";

    // PLAY wrote the choices, and the game's start found them applied.
    EXPECT_TRUE(has(st.state_toml(), kRemixState)) << st.state_toml();
    for (const char* line : {"[mods-ui] enabled: ui.music/remix\n", "[mods-ui] option loud = true\n",
                             "[mods-ui] option tempo = 130\n", "[mods-ui] option style = jazz\n",
                             "[mods-ui] variant offered: ui.remix\n", "[mods-ui] plugin installed\n"})
        EXPECT_TRUE(has(r.err, line)) << line << r.err;
    EXPECT_FALSE(has(r.err, "ui.extras/")) << "features left off stay off";
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 10 frames")) << r.err;

    // A later start without the launcher applies the same from state.toml.
    ChildResult again = run_headless(st, 5);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    for (const char* line : {"[mods-ui] enabled: ui.music/remix\n", "[mods-ui] option tempo = 130\n",
                             "[mods-ui] option style = jazz\n", "[mods-ui] plugin installed\n"})
        EXPECT_TRUE(has(again.err, line)) << line << again.err;
    fs::remove_all(st.dir);
}

// Outcomes of the PLAY gate through the launcher's result: 0 play (the
// host goes on into the game), 1 quit.
TEST(ModsWindow, PlayGateOutcomes)
{
    const std::string needs_rom_on =
        "format_version = 1\n\n[[feature]]\npackage_id = \"ui.extras\"\nid = \"needs-rom\"\nenabled = true\n";
    struct Case {
        const char* name;
        const char* commit;     // KORVANE_TEST_COMMIT
        bool needs_rom;         // a feature whose ROM is not chosen is on: the check refuses
        const char* after_play; // script after the PLAY click
        bool plays;
        std::vector<std::string> lines;
    } cases[] = {
        {"at once, passing", "", false, "wait:5", true,
         {"[mods-ui] check play on the UI thread", "[mods-ui] check play passed"}},
        {"at once, refused", "", true, "wait:3;shot:{dir}/refused.png;quit", false,
         {"[mods-ui] check play refused"}},
        {"asynchronous, passing", "gate", false, "wait:2;shot:{dir}/modal.png;waitcommit", true,
         {"[mods-ui] check play on a worker thread", "[mods-ui] check play passed"}},
        // The script quits while the commit runs: the commit finishes, then
        // the launcher closes instead of playing.
        {"asynchronous, quit meanwhile", "close", false, "wait:2;shot:{dir}/modal.png;quit;wait:10", false,
         {"[mods-ui] check play on a worker thread", "[mods-ui] check play passed"}},
        // A quick path that answers "ready" does not skip the check.
        {"quick path ready, refused", "quick", true, "wait:3;shot:{dir}/refused.png;quit", false,
         {"[mods-ui] quick launch (launch 0): ready", "[mods-ui] quick launch (launch 1): ready",
          "[mods-ui] check play on a worker thread", "[mods-ui] check play refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        for (char& ch : name)
            if (ch == ' ' || ch == ',') ch = '_';
        Store st(fresh_test_dir("_" + name));
        st.install_test_packages();
        if (c.needs_rom) {
            fs::create_directories(st.mods);
            write_whole_file(st.mods + "/state.toml", needs_rom_on);
        }
        std::string tail = c.after_play;
        for (size_t at; (at = tail.find("{dir}")) != std::string::npos;) tail.replace(at, 5, st.dir);
        std::map<std::string, std::string> env = {{"KORVANE_RUN_FRAMES", "5"}};
        if (c.commit[0]) env["KORVANE_TEST_COMMIT"] = c.commit;
        env["KORVANE_TEST_COMMIT_GATE"] = st.dir + "/modal.png";
        ChildResult r = run_launcher(st, "wait:3;" + click(kPlayX, kPlayY) + tail, env);
        SKIP_WITHOUT_DISPLAY(r);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(has(r.err, line)) << line << "\n" << r.err;
        if (c.plays) {
            EXPECT_TRUE(has(r.err, "launcher: action=0 rom=" + st.rom + "\n")) << r.err;
            EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 5 frames")) << r.err;
            EXPECT_TRUE(fs::exists(st.mods + "/state.toml")) << "Play writes the mod state";
        } else {
            EXPECT_TRUE(has(r.err, "launcher: action=1 rom=(none)\n")) << r.err;
            EXPECT_FALSE(has(r.err, "rom resolved")) << r.err;
            if (c.needs_rom) {
                EXPECT_EQ(st.state_toml(), needs_rom_on) << "a refused Play changes no file";
            } else {
                // The commit ran to its end (the catalog's check commits the
                // mod state) before the launcher closed.
                EXPECT_TRUE(fs::exists(st.mods + "/state.toml"));
            }
        }
        if (c.needs_rom) {
            // The refusal is on the Mods page in the warning colour, under
            // the Install row.
            Image img = load_png(st.dir + "/refused.png");
            ASSERT_TRUE(img.ok());
            EXPECT_GT(count_colour(img, 24, 200, 700, 240, THEME_WARNING), 60) << "the provider's text";
            EXPECT_GT(count_colour(img, 30, 120, 50, 145, THEME_ACCENT_A, 40), 20) << "the Features view";
        }
        if (std::string(c.commit) == "gate" || std::string(c.commit) == "close") {
            // The modal while the worker ran: its window in the palette's
            // first colour over the backdrop, no PLAY button.
            Image img = load_png(st.dir + "/modal.png");
            ASSERT_TRUE(img.ok());
            EXPECT_LT(count_colour(img, kPlayX - 90, kPlayY - 15, kPlayX + 90, kPlayY + 15, THEME_ACCENT_A, 20), 100);
            EXPECT_GT(count_colour(img, 400, 400, 700, 480, THEME_BG, 6), 5000);
        }
        fs::remove_all(st.dir);
    }
}

// A stand-in xdg-open on PATH that appends one line per start: its
// argument count and each argument in brackets.
std::string fake_opener(const std::string& dir)
{
    const std::string bin = dir + "/fakebin";
    fs::create_directories(bin);
    write_whole_file(bin + "/xdg-open", "#!/bin/sh\nlog=\"" + dir +
                                            "/opened.log\"\nprintf '%s' \"$#\" >> \"$log\"\nfor a in \"$@\"; do "
                                            "printf ' [%s]' \"$a\" >> \"$log\"; done\necho >> \"$log\"\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    return bin;
}

TEST(ModsWindow, ManifestLinksOpenOnlyWebAddressesThroughXdgOpen)
{
    Store st(fresh_test_dir());
    st.install_test_packages();
    const std::string url = "https://example.org/grace?a=1;b=$(touch${IFS}" + st.dir + "/pwned)&c=`id`";
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env = {{"KORVANE_TEST_MOD_LINKS", "1"},
                                              {"KORVANE_TEST_LINK_URL", url},
                                              {"PATH", fake_opener(st.dir) + ":" + (path ? path : "/usr/bin:/bin")}};
    // "by: Ada and Grace": Ada's address is not a web link, Grace's is; then
    // the source line's link.
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "links") + click(415, 300) +
                               "wait:3;" + click(500, 300) + "wait:3;" + click(470, 326) + "wait:3;quit";
    ChildResult r = run_launcher(st, script, env);
    SKIP_WITHOUT_DISPLAY(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log;
    for (int i = 0; i < 300; i++) {
        log = read_whole_file(st.dir + "/opened.log");
        if (std::count(log.begin(), log.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log, "1 [" + url + "]\n1 [" + url + "]\n") << r.err;
    EXPECT_FALSE(fs::exists(st.dir + "/pwned"));
    // The link in the accent colour, the plain name in the muted one.
    Image img = load_png(st.dir + "/links.png");
    ASSERT_TRUE(img.ok());
    EXPECT_GT(count_colour(img, 476, 290, 520, 310, THEME_ACCENT), 20) << "Grace as a link";
    EXPECT_EQ(count_colour(img, 418, 290, 446, 310, THEME_ACCENT), 0) << "Ada as plain text";
    fs::remove_all(st.dir);
}

// The installed-packages view over a store with two versions of one
// package and one version that cannot be loaded: the load failure is listed
// with this package kind's own hint, a version is chosen by its combo and
// removed through the confirmation.
TEST(ModsWindow, InstalledPackagesRollBackAndRemove)
{
    Store st(fresh_test_dir());
    st.install_test_packages();
    st.install("music2", "format_version = 1\nid = \"ui.music\"\nversion = \"1.3.0\"\nname = \"Music Pack\"\n" +
                             st.target() + "[[feature]]\nid = \"remix\"\nname = \"Remixed Music\"\ngroup = \"Audio\"\n");
    fs::create_directories(st.mods + "/packages/ui.broken/1.0");
    write_whole_file(st.mods + "/packages/ui.broken/1.0/manifest.toml", "format_version = 1\nid = \"ui.broken\"\n");
    // Installed packages, Music Pack, its version combo, 1.2.0, Remove, and
    // the confirmation's Remove.
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + click(152, 276) + click(100, 460) +
                               click(450, 426) + shot(st, "versions") + click(396, 464) +
                               click(600, 512) + shot(st, "confirm") + click(572, 470) + shot(st, "removed") +
                               click(kModsButtonX, kHeaderY) + shot(st, "home") + "quit";  // "< Back" stands where Mods does
    ChildResult r = run_launcher(st, script);
    SKIP_WITHOUT_DISPLAY(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(st.mods + "/packages/ui.music/1.2.0")) << "the chosen version went";
    EXPECT_TRUE(fs::exists(st.mods + "/packages/ui.music/1.3.0"));
    EXPECT_TRUE(fs::exists(st.mods + "/packages/ui.extras/0.9"));
    Image versions = load_png(st.dir + "/versions.png"), confirm = load_png(st.dir + "/confirm.png"),
          removed = load_png(st.dir + "/removed.png");
    ASSERT_TRUE(versions.ok() && confirm.ok() && removed.ok());
    // The load failure's message in the warning colour above the views.
    EXPECT_GT(count_colour(versions, 24, 182, 320, 202, THEME_WARNING), 60);
    // The version list open under its combo, then the confirmation over the
    // page, then the page again.
    EXPECT_GT(changed_pixels(versions, confirm, 370, 370, 730, 510), 5000);
    EXPECT_GT(changed_pixels(confirm, removed, 370, 370, 730, 510), 5000);
    // The status says what the last action did, in the success colour; the
    // home page (its status is for what stands in the way of PLAY) does not
    // repeat it.
    Image home = load_png(st.dir + "/home.png");
    ASSERT_TRUE(home.ok());
    EXPECT_GT(count_colour(removed, 480, 316, 920, 338, THEME_GOOD), 100) << "Music Pack 1.2.0 removed...";
    EXPECT_LT(count_colour(removed, 480, 316, 920, 338, THEME_WARNING), 5);
    EXPECT_LT(count_colour(home, 40, 450, 410, 700, THEME_GOOD) + count_colour(home, 40, 450, 410, 700, THEME_WARNING),
              5);
    fs::remove_all(st.dir);
}

// Nothing installed: both views say how a package comes in, instead of a
// "No matching ..." that no search could change.
TEST(ModsWindow, AnEmptyStoreSaysHowToInstallAPackage)
{
    Store st(fresh_test_dir());
    fs::create_directories(st.mods);
    // No load failures above the views: "Installed packages" is on the top row.
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "features") + click(230, 132) +
                               shot(st, "packages") + "quit";
    ChildResult r = run_launcher(st, script);
    SKIP_WITHOUT_DISPLAY(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Image features = load_png(st.dir + "/features.png"), packages = load_png(st.dir + "/packages.png");
    ASSERT_TRUE(features.ok() && packages.ok());
    // The list's text runs onto a second line (... "Install .cartpak" above
    // ...), where the old one-line "No ... " ended.
    EXPECT_GT(count_colour(features, 40, 258, 340, 280, THEME_TEXT_MUTED), 100);
    EXPECT_GT(count_colour(packages, 40, 258, 310, 280, THEME_TEXT_MUTED), 100);
    fs::remove_all(st.dir);
}

// The status line says what the last action did, and only that: "Disable
// all" with nothing switched on says there was nothing to disable, and an
// install cancelled in the file dialog (a fake zenity that is cancelled)
// takes the line away instead of leaving the one before it standing.
TEST(ModsWindow, ANoOpSaysSoAndACancelledInstallClearsTheStatus)
{
    Store st(fresh_test_dir());
    fs::create_directories(st.mods);
    fs::create_directories(st.dir + "/fakebin");
    write_whole_file(st.dir + "/fakebin/zenity", "#!/bin/sh\nexit 1\n");
    chmod((st.dir + "/fakebin/zenity").c_str(), 0755);
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "before") +
                               click(kDisableAllX, kInstallRowY) + shot(st, "nothing") + click(kAwayX, kAwayY) +
                               shot(st, "away") + click(kInstallX, kInstallRowY) + "wait:20;" + shot(st, "cancelled") +
                               "quit";
    ChildResult r = run_launcher(st, script, {{"PATH", st.dir + "/fakebin:/usr/bin:/bin"}});
    SKIP_WITHOUT_DISPLAY(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Image before = load_png(st.dir + "/before.png"), nothing = load_png(st.dir + "/nothing.png"),
          away = load_png(st.dir + "/away.png"), cancelled = load_png(st.dir + "/cancelled.png");
    ASSERT_TRUE(before.ok() && nothing.ok() && away.ok() && cancelled.ok());
    auto status_pixels = [](const Image& img) {
        return count_colour(img, 24, kStatusY0, 1076, kStatusY1, THEME_GOOD) +
               count_colour(img, 24, kStatusY0, 1076, kStatusY1, THEME_WARNING);
    };
    EXPECT_LT(status_pixels(before), 5);
    EXPECT_GT(status_pixels(nothing), 100) << "the line under the Install row";
    // The pointer still on "Disable all" shows its tooltip, and the line it
    // has just written is whole beside it: the same as with the pointer away.
    EXPECT_GT(changed_pixels(nothing, away, 24, 90, 1076, kStatusY0), 500) << "the tooltip";
    EXPECT_GE(status_pixels(nothing), status_pixels(away) * 98 / 100) << "the tooltip covers the status line";
    EXPECT_LT(status_pixels(cancelled), 5) << "the cancelled install left the line before it";
}

// A title that takes a ROM patch: the game media's ROM PATCH block heads
// the page, the mod views follow below it.
TEST(ModsWindow, TheRomPatchBlockHeadsTheModsPage)
{
    Store st(fresh_test_dir());
    st.install_test_packages();
    fs::create_directories(st.dir + "/cache");
    ChildResult r = run_launcher(st, "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "patch") + "quit",
                                 {{"KORVANE_TEST_PATCH_CACHE", st.dir + "/cache"}});
    SKIP_WITHOUT_DISPLAY(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Image img = load_png(st.dir + "/patch.png");
    ASSERT_TRUE(img.ok());
    EXPECT_GT(count_colour(img, 48, 140, 180, 158, THEME_ACCENT), 40) << "the ROM PATCH header";
    EXPECT_GT(count_colour(img, 30, 300, 50, 330, THEME_ACCENT_A, 40), 20) << "the Features choice below it";
    fs::remove_all(st.dir);
}

// The in-game launcher over the running game (opened by its self-test):
// the player switches on a feature whose file from another game is not
// chosen (the desktop dialog, a fake zenity, is cancelled) and closes the
// launcher's window. Closing is RESUME, and the mods refuse: the launcher
// stays open on the Mods page with the reason, and it is logged, instead of
// resuming as if nothing was refused. With the feature switched off again
// the next close resumes the game with the mods it started with.
TEST(ModsWindow, ClosingTheInGameLauncherOnRefusedModsKeepsItOpen)
{
    Store st(fresh_test_dir());
    st.install_test_packages();
    fs::create_directories(st.dir + "/fakebin");
    write_whole_file(st.dir + "/fakebin/zenity", "#!/bin/sh\nexit 1\n");
    chmod((st.dir + "/fakebin/zenity").c_str(), 0755);
    const std::string script = "wait:3;" + click(kModsButtonX, kHeaderY) + shot(st, "mods") +
                               click(kNeedsRomCheckX, kNeedsRomCheckY) + shot(st, "switched") + "close;" +
                               shot(st, "refused") + click(kNeedsRomCheckX, kNeedsRomStatusY) + "close;wait:5";
    auto env = title_env(st);
    env["PATH"] = st.dir + "/fakebin";
    env["SDL_VIDEODRIVER"] = "x11";
    env["KORVANE_INGAME_LAUNCHER_SELFTEST"] = "20";
    env["KORVANE_RUN_FRAMES"] = "40";
    env["QVX_SCRIPT"] = script;
    XServer x;
    std::string why;
    if (!xvfb_start(&x, &why, "1280x1024x24")) {
        xvfb_stop(&x);
        GTEST_SKIP() << "no display: " << why;
    }
    env["DISPLAY"] = xvfb_display(x);
    ChildResult r = run_child(st.exe, {"korvane", "--no-launcher", "--rom", st.rom}, st.dir, env);
    xvfb_stop(&x);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string refusal = "Resolve the highlighted mod conflicts before Play.";
    EXPECT_TRUE(has(r.err, "[launcher] closing the in-game launcher refused by its mods; it stays on the Mods page: " +
                               refusal + "\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "in-game launcher: action=0")) << r.err;
    EXPECT_TRUE(has(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
    EXPECT_TRUE(has(r.err, "exit: RUN_FRAMES reached after 40 frames")) << r.err;
    EXPECT_FALSE(has(r.err, "restarting")) << "the mods the game started with are the ones it keeps";
    EXPECT_FALSE(has(st.state_toml(), "enabled = true")) << st.state_toml();
    Image mods = load_png(st.dir + "/mods.png"), switched = load_png(st.dir + "/switched.png"),
          refused = load_png(st.dir + "/refused.png");
    ASSERT_TRUE(mods.ok() && switched.ok() && refused.ok()) << r.err;
    // After the close: still the launcher on the Mods page, the reason in
    // the warning colour under the Install row where the cancelled pick's
    // text was.
    EXPECT_GT(count_colour(refused, 30, 120, 50, 145, THEME_ACCENT_A, 40), 20) << "the Features view";
    EXPECT_GT(count_colour(refused, 24, 200, 700, 240, THEME_WARNING), 60) << "the refusal";
    EXPECT_GT(changed_pixels(switched, refused, 24, 200, 700, 240), 100) << "a new text, not the pick's";
    fs::remove_all(st.dir);
}

}  // namespace
