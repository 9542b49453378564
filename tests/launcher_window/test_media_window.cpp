// The game card and the built-in browser in the real window: the selected
// file and its verdict as the game section shows them, and a file picked by
// clicks in the built-in browser (no desktop dialog on PATH) that becomes the
// selection.
#include <gtest/gtest.h>

#include "launcher/profiles/console_profile.h"
#include "launcher/rom_verify.h"
#include "window_test_support.h"

namespace {

// The game card of the SNES test title's home page (1,100 x 880): its column.
constexpr int kCardX0 = 26, kCardX1 = 422, kCardY0 = 118, kCardY1 = 700;

std::string copy_rom(const std::string& dir, const char* name)
{
    std::string p = dir + "/" + name;
    std::filesystem::copy_file(hello_rom(), p, std::filesystem::copy_options::overwrite_existing);
    return p;
}

TEST(MediaWindow, GameCardShowsTheFileAndItsVerdict)
{
    const std::string d = fresh_test_dir();
    std::string rom = copy_rom(d, "Verified Game.sfc");
    auto env = rom_digests(rom);
    env["PATH"] = d + "/nobin";
    TitleRun good = run_titles("snes", {"--launcher", rom}, "wait:3;shot:" + d + "/good.png;quit", env, d);
    SKIP_WITHOUT_XVFB(good);
    ASSERT_EQ(good.child.exit_code, 0) << good.child.err;
    // The same file against another title's digests.
    env["KORVANE_TEST_ROM_SHA256"] = std::string(64, '0');
    TitleRun bad = run_titles("snes", {"--launcher", rom}, "wait:3;shot:" + d + "/bad.png;quit", env, d);
    ASSERT_EQ(bad.child.exit_code, 0) << bad.child.err;

    const ThemePalette& pal = default_palette();
    Image g = load_png(d + "/good.png"), b = load_png(d + "/bad.png");
    ASSERT_TRUE(g.ok() && b.ok());
    // "ROM verified" in the good colour; "ROM not recognized" in the warning
    // colour; never both.
    EXPECT_GT(count_colour(g, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_GOOD], 20), 60);
    EXPECT_LT(count_colour(g, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_WARNING], 20), 10);
    EXPECT_GT(count_colour(b, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_WARNING], 20), 60);
    EXPECT_LT(count_colour(b, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_GOOD], 20), 10);
}

// Another dump of the game (its header names Japan): the card says why it
// is not recognized and what to do, under the verdict, and its region row
// says Japan; the title's own ROM shows neither.
TEST(MediaWindow, AnotherDumpSaysWhyAndShowsItsOwnRegion)
{
    const std::string d = fresh_test_dir();
    std::string good = copy_rom(d, "Game.sfc");
    std::string japan = d + "/Game (Japan).sfc";
    std::string image = read_whole_file(good);
    image[0x7FD9] = 0x00;
    write_whole_file(japan, image);
    auto env = rom_digests(good);
    // A desktop dialog on PATH keeps the built-in browser's button off the card.
    std::filesystem::create_directories(d + "/fakebin");
    write_whole_file(d + "/fakebin/zenity", "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(d + "/fakebin/zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env["PATH"] = d + "/fakebin:" + (path ? path : "/usr/bin:/bin");
    TitleRun other = run_titles("snes", {"--launcher", japan}, "wait:3;shot:" + d + "/other.png;quit", env, d);
    SKIP_WITHOUT_XVFB(other);
    ASSERT_EQ(other.child.exit_code, 0) << other.child.err;
    TitleRun mine = run_titles("snes", {"--launcher", good}, "wait:3;shot:" + d + "/mine.png;quit", env, d);
    ASSERT_EQ(mine.child.exit_code, 0) << mine.child.err;
    const ThemePalette& pal = default_palette();
    Image o = load_png(d + "/other.png"), m = load_png(d + "/mine.png");
    ASSERT_TRUE(o.ok() && m.ok());
    // The three warning lines of the reason and the muted advice below the
    // verdict; the verified card has a picture there instead.
    EXPECT_GT(count_colour(o, 40, 370, 410, 430, pal.colours[THEME_WARNING], 20), 300);
    EXPECT_GT(count_colour(o, 40, 435, 410, 490, pal.colours[THEME_TEXT_MUTED], 20), 150);
    EXPECT_LT(count_colour(m, 40, 370, 410, 430, pal.colours[THEME_WARNING], 20), 10);
    // The region row: "Japan" is wider than "USA".
    auto text_width = [&](const Image& img, int y0, int y1) {
        int right = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 132; x < 300; x++)
                if (near_colour(img.at(x, y), pal.colours[THEME_TEXT], 40)) right = std::max(right, x);
        return right - 132;
    };
    EXPECT_GT(text_width(o, 518, 538), text_width(m, 518, 538) + 5);
}

}  // namespace

namespace {

TEST(MediaWindow, BuiltInBrowserPicksAFileByClicks)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/roms/Older");
    std::string rom = copy_rom(d + "/roms", "Picked Game.sfc");
    write_whole_file(d + "/roms/notes.txt", "not a ROM");
    auto env = rom_digests(rom);
    env["PATH"] = d + "/nobin";  // no zenity, no kdialog
    env["HOME"] = d + "/roms";
    env["KORVANE_RUN_FRAMES"] = "5";
    auto shot = [&](const char* name) { return "wait:3;shot:" + d + "/" + name + ".png;"; };
    // The game card's Browse (the built-in browser, with no desktop dialog
    // program), then in the browser: into the folder "Older", "Up", the ROM,
    // "Use selected file", and PLAY.
    std::string script = "wait:3;click:224,557;" + shot("open") + "click:285,360;" + shot("older") +
                         "click:254,306;wait:2;click:292,386;" + shot("picked") + "click:303,708;" + shot("chosen") +
                         "click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:5";
    TitleRun run = run_titles("snes", {"--launcher"}, script, env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    // The picked file is what PLAY hands the host.
    EXPECT_NE(run.child.err.find("launcher: action=0 rom=" + rom + "\n"), std::string::npos) << run.child.err;

    const ThemePalette& pal = default_palette();
    Image open = load_png(d + "/open.png"), older = load_png(d + "/older.png"), picked = load_png(d + "/picked.png"),
          chosen = load_png(d + "/chosen.png");
    ASSERT_TRUE(open.ok() && older.ok() && picked.ok() && chosen.ok());
    // The listing (entries' text in the text colour): two rows in the ROM
    // folder, none in the empty folder "Older".
    auto rows_with_text = [&](const Image& img) {
        int rows = 0;
        for (int y = 340; y < 600; y += 26)
            if (count_colour(img, 230, y, 600, y + 26, pal.colours[THEME_TEXT], 30) > 20) rows++;
        return rows;
    };
    EXPECT_EQ(rows_with_text(open), 2);
    EXPECT_EQ(rows_with_text(older), 0);
    // The clicked file is highlighted and fills the file field.
    EXPECT_GT(count_colour(picked, 254, 636, 880, 668, pal.colours[THEME_TEXT], 30), 60);
    EXPECT_LT(count_colour(open, 254, 636, 880, 668, pal.colours[THEME_TEXT], 30), 30);
    // After "Use selected file" the browser is gone and the card verifies
    // the new selection.
    EXPECT_GT(count_colour(chosen, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_GOOD], 20), 60);
    EXPECT_LT(count_colour(open, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_GOOD], 20), 10);
}

// The browse buttons under the game card's file row, as the player sees
// them: without a desktop dialog program Browse opens the built-in browser
// and stands alone (a second button would do the same); once a desktop
// dialog failed, Browse tries it again and the built-in browser's own
// button stands under it.
TEST(MediaWindow, BrowseButtonsOnlyWhereTheyDiffer)
{
    const struct {
        const char* name;
        const char* zenity;  // its script, or null for none on PATH
        const char* before_shot;
        int buttons;
    } cases[] = {
        {"no_dialog", nullptr, "", 1},
        // Enter presses the focused Browse; the dialog fails, the built-in
        // browser opens, and its Cancel closes it.
        {"dialog_failed", "exit 5", "key:Return;wait:3;click:464,708;wait:3;", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = fresh_test_dir(std::string("_") + c.name);
        std::filesystem::create_directories(d + "/fakebin");
        std::map<std::string, std::string> env;
        if (c.zenity) {
            write_whole_file(d + "/fakebin/zenity", std::string("#!/bin/sh\n") + c.zenity + "\n");
            std::filesystem::permissions(d + "/fakebin/zenity", std::filesystem::perms::owner_all);
        }
        env["PATH"] = d + "/fakebin";
        const std::string script = std::string("wait:3;") + c.before_shot + "shot:" + d + "/card.png;quit";
        TitleRun run = run_titles("snes", {"--launcher"}, script, env, d);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        Image img = load_png(d + "/card.png");
        ASSERT_TRUE(img.ok());
        // Buttons down the card's left edge, below the picture: runs of the
        // control colour at least 20 rows high.
        int buttons = 0, run_rows = 0;
        for (int y = 420; y < kCardY1; y++) {
            const bool control = button_at(img, 60 + 46, y + 12);
            run_rows = control ? run_rows + 1 : 0;
            if (run_rows == 20) buttons++;
        }
        EXPECT_EQ(buttons, c.buttons);
    }
}

// The built-in browser stays inside the launcher's window, the 608 x 448
// it has on a 640 x 480 screen as the 1,100 x 880 of a large one: its
// title, its folder field with Up, and its buttons are all on the window
// (on the small one its title, the Folder field and half of Up were off
// the window's top and left).
TEST(MediaWindow, TheBuiltInBrowserFitsTheWindowOnEveryScreen)
{
    const struct {
        const char* screen;
        int browse_x, browse_y;  // the game card's Browse For ROM
    } cases[] = {{"640x480x24", 297, 272}, {"1280x1024x24", 224, 557}};
    const ThemePalette& pal = default_palette();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        const std::string d = fresh_test_dir(std::string("_") + c.screen);
        std::filesystem::create_directories(d + "/roms");
        copy_rom(d + "/roms", "Some Game.sfc");
        std::map<std::string, std::string> env = {{"PATH", d + "/nobin"}, {"HOME", d + "/roms"}};
        const std::string shot = d + "/browser.png";
        TitleRun run = run_titles("snes", {"--launcher"},
                                  "wait:3;click:" + std::to_string(c.browse_x) + "," + std::to_string(c.browse_y) +
                                      ";wait:5;shot:" + shot + ";quit",
                                  env, d, c.screen);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        Image img = load_png(shot);
        ASSERT_TRUE(img.ok());
        // The dialog: the rows and columns where its own background is
        // (the page behind it is dimmed to another colour).
        int x0 = img.w, y0 = img.h, x1 = -1, y1 = -1;
        for (int y = 0; y < img.h; y++) {
            int n = 0;
            for (int x = 0; x < img.w; x++)
                if (near_colour(img.at(x, y), pal.colours[THEME_PANEL], 4)) {
                    n++;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
            if (n < 200) continue;
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        ASSERT_GT(y1, y0) << "no dialog in " << shot;
        EXPECT_GE(x0, 4) << shot;
        EXPECT_GE(y0, 4) << shot;
        EXPECT_LE(x1, img.w - 5) << shot;
        EXPECT_LE(y1, img.h - 5) << shot;
        // Its title "Select ROM" at its top, the folder field with Up and
        // Home under it, and its two buttons at its foot.
        EXPECT_GT(count_colour(img, x0, y0, x1, y0 + 50, pal.colours[THEME_ACCENT_A], 30), 30) << shot;
        EXPECT_GT(count_colour(img, x0, y0 + 90, x1, y0 + 190, pal.colours[THEME_CONTROL], 8), 2000) << shot;
        EXPECT_GT(count_colour(img, x0, y1 - 80, x1, y1, pal.colours[THEME_CONTROL], 8), 2000) << shot;
    }
}

// Enter in the browser's file field does what "Use selected file" does: a
// typed path of a ROM is taken (the browser closes, PLAY hands it on); a
// path of a file of the wrong type is refused with the reason, and the
// browser stays.
TEST(MediaWindow, EnterInTheBrowsersFileFieldUsesTheFile)
{
    const struct {
        const char* name;  // the file typed into the field
        bool taken;
    } cases[] = {{"Typed Game.sfc", true}, {"notes.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = fresh_test_dir(c.taken ? "_taken" : "_refused");
        std::filesystem::create_directories(d + "/roms");
        const std::string rom = copy_rom(d + "/roms", "Typed Game.sfc");
        write_whole_file(d + "/roms/notes.txt", "not a ROM");
        auto env = rom_digests(rom);
        env["PATH"] = d + "/nobin";  // no zenity, no kdialog
        env["HOME"] = d + "/roms";
        env["KORVANE_RUN_FRAMES"] = "5";
        // The card's Browse (the built-in browser), a click into the file
        // field, the path typed, Enter; then PLAY.
        const std::string typed = d + "/roms/" + c.name;
        const std::string script = "wait:3;click:224,557;wait:3;click:560,652;wait:2;text:" + typed +
                                   ";wait:2;key:Return;wait:4;shot:" + d + "/entered.png;click:" + std::to_string(kPlayX) +
                                   "," + std::to_string(kPlayY) + ";wait:5;quit";
        TitleRun run = run_titles("snes", {"--launcher"}, script, env, d);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        const bool played = run.child.err.find("launcher: action=0 rom=" + rom + "\n") != std::string::npos;
        EXPECT_EQ(played, c.taken) << run.child.err;
        Image img = load_png(d + "/entered.png");
        ASSERT_TRUE(img.ok());
        const ThemePalette& pal = default_palette();
        // Taken: the browser is gone and the card verifies the file. Refused:
        // the browser says why in the warning colour under the field.
        const int good = count_colour(img, kCardX0, kCardY0, kCardX1, kCardY1, pal.colours[THEME_GOOD], 20);
        const int why = count_colour(img, 230, 672, 880, 700, pal.colours[THEME_WARNING], 24);
        if (c.taken) {
            EXPECT_GT(good, 60);
            EXPECT_LT(why, 10);
        } else {
            EXPECT_LT(good, 10);
            EXPECT_GT(why, 60);
        }
    }
}

}  // namespace

namespace {

// OZMAR_UI_PICKER_SELFTEST opens one desktop dialog (a fake zenity here) and
// reports it; the launcher then steps aside (the host runs without it).
TEST(MediaWindow, PickerSelfTestReportsTheChain)
{
    const std::string d = fresh_test_dir();
    std::filesystem::create_directories(d + "/fakebin");
    struct Case {
        const char* name;
        const char* zenity;  // script body, or null for none on PATH
        const char* expect;
    } cases[] = {
        {"answers", "printf '%s\\n' /roms/Chosen.sfc; exit 0",
         "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/roms/Chosen.sfc]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"cancelled", "exit 1",
         "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=no\n"},
        {"fails", "exit 5",
         "[picker-selftest] native_available=1\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
        {"missing", nullptr,
         "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
         "[picker-selftest] builtin_fallback=yes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string zenity = d + "/fakebin/zenity";
        std::filesystem::remove(zenity);
        if (c.zenity) {
            write_whole_file(zenity, std::string("#!/bin/sh\n") + c.zenity + "\n");
            std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
        }
        std::map<std::string, std::string> env = {{"PATH", d + "/fakebin"},
                                                  {"OZMAR_UI_PICKER_SELFTEST", "1"},
                                                  {"KORVANE_RUN_FRAMES", "2"}};
        TitleRun run = run_titles("snes", {"--launcher", hello_rom()}, "", env, d);
        SKIP_WITHOUT_XVFB(run);
        EXPECT_EQ(run.child.exit_code, 0) << run.child.err;
        EXPECT_NE(run.child.out.find(c.expect), std::string::npos) << run.child.out;
    }
    // "0" does not run it: the launcher opens and quits by its script.
    TitleRun off = run_titles("snes", {"--launcher"}, "wait:2;quit", {{"OZMAR_UI_PICKER_SELFTEST", "0"}}, d);
    EXPECT_EQ(off.child.out.find("[picker-selftest]"), std::string::npos);
    EXPECT_NE(off.child.err.find("launcher: action=1"), std::string::npos) << off.child.err;  // quit
}

}  // namespace

namespace {

std::string sha1_hex_of(const std::string& path)
{
    std::string data = read_whole_file(path);
    uint8_t d[20];
    char hex[41];
    sha1_digest(data.data(), data.size(), d);
    sha1_hex(d, hex);
    return hex;
}

// The ROM PATCH block on the Mods page: the patch is chosen through the
// desktop dialog (a fake zenity), and PLAY hands the host the patched copy
// from the cache, never the player's ROM.
TEST(MediaWindow, RomPatchChosenOnTheModsPageRunsFromTheCache)
{
    const std::string d = fresh_test_dir();
    std::string rom = copy_rom(d, "Game.sfc");
    std::string patch = d + "/fix.ips";
    write_whole_file(patch, std::string("PATCH\x00\x00\x10\x00\x02\xEA\xEA", 12) + "EOF");
    std::filesystem::create_directories(d + "/cache");
    std::filesystem::create_directories(d + "/fakebin");
    write_whole_file(d + "/fakebin/zenity", "#!/bin/sh\nprintf '%s\\n' '" + patch + "'\n");
    std::filesystem::permissions(d + "/fakebin/zenity", std::filesystem::perms::owner_all);
    auto env = rom_digests(rom);
    env["KORVANE_TEST_ROM_SHA1"] = sha1_hex_of(rom);
    env["KORVANE_TEST_PATCH_CACHE"] = d + "/cache";
    env["PATH"] = d + "/fakebin";
    env["KORVANE_RUN_FRAMES"] = "3";
    auto shot = [&](const char* name) { return "wait:3;shot:" + d + "/" + name + ".png;"; };
    // The ROM PATCH block heads the Mods page (this title has no mods).
    std::string script = "view:mods;" + shot("mods") + "click:926,190;" + shot("chosen") + "click:" +
                         std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:5";
    TitleRun run = run_titles("snes", {"--launcher", rom}, script, env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    std::string cached = d + "/cache/" + sha1_hex_of(rom) + "-" + sha1_hex_of(patch) + ".sfc";
    // (the host log line is cut to its width: the cache folder is enough)
    EXPECT_NE(run.child.err.find("launcher: action=0 rom=" + d + "/cache/" + sha1_hex_of(rom).substr(0, 8)),
              std::string::npos)
        << run.child.err;
    std::string original = read_whole_file(hello_rom()), patched = read_whole_file(cached);
    ASSERT_EQ(patched.size(), original.size());
    EXPECT_EQ(patched.substr(0x10, 2), "\xEA\xEA");
    EXPECT_EQ(read_whole_file(rom), original);  // the player's ROM untouched

    const ThemePalette& pal = default_palette();
    Image mods = load_png(d + "/mods.png"), chosen = load_png(d + "/chosen.png");
    ASSERT_TRUE(mods.ok() && chosen.ok());
    // "No patch selected" becomes the patch path (both in the dim colour);
    // the switch turns on (its box in the accent colour).
    EXPECT_LT(count_colour(mods, 50, 176, 80, 204, pal.colours[THEME_ACCENT_A], 40), 20);
    EXPECT_GT(count_colour(chosen, 50, 176, 80, 204, pal.colours[THEME_ACCENT_A], 40), 20);
    EXPECT_GT(count_colour(chosen, 48, 214, 1050, 236, pal.colours[THEME_TEXT_MUTED], 30),
              count_colour(mods, 48, 214, 1050, 236, pal.colours[THEME_TEXT_MUTED], 30));
}

}  // namespace

namespace {

// A disc title: the launcher's own ISO-header check of a test-made image
// behind a cue sheet, its checklist, and the memory-card panels with a card
// whose directory has one save.
TEST(MediaWindow, DiscTitleShowsItsChecklistAndCards)
{
    const std::string d = fresh_test_dir();
    std::string img(2352 * 17, '\0');
    img[16 * 2352 + 24] = 1;
    img.replace(16 * 2352 + 25, 5, "CD001");
    write_whole_file(d + "/Game.bin", img);
    write_whole_file(d + "/Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    std::string card(131072, '\xFF');
    std::fill(card.begin(), card.begin() + 8192, '\0');
    card[0] = 'M';
    card[1] = 'C';
    for (int f = 1; f <= 15; f++) card[f * 128] = f <= 2 ? (f == 1 ? '\x51' : '\x53') : '\xA0';
    write_whole_file(d + "/card1.mcd", card);
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini", "");
    // The desktop dialog (a fake zenity) answers "Browse" with the card.
    std::filesystem::create_directories(d + "/fakebin");
    write_whole_file(d + "/fakebin/zenity", "#!/bin/sh\nprintf '%s\\n' '" + d + "/card1.mcd'\n");
    std::filesystem::permissions(d + "/fakebin/zenity", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env = {{"PATH", d + "/fakebin"}};
    // A taller window keeps the memory card's Browse button in view below the
    // player card.
    std::string script = "size:1100x960;wait:3;shot:" + d + "/disc.png;click:547,784;wait:3;shot:" + d + "/card.png;quit";
    TitleRun run = run_titles("psx", {"--launcher", d + "/Game.cue"}, script, env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image disc = load_png(d + "/disc.png"), cards = load_png(d + "/card.png");
    ASSERT_TRUE(disc.ok() && cards.ok());
    ThemePalette pal;
    oui_console_palette(&pal, "psx");
    // "Disc verified (warnings)": checked, but not identified.
    EXPECT_GT(count_colour(disc, 26, 425, 422, 460, pal.colours[THEME_WARNING], 24), 60);
    EXPECT_LT(count_colour(disc, 26, 425, 422, 460, pal.colours[THEME_GOOD], 24), 10);
    // The ISO header row's tick.
    EXPECT_GT(count_colour(disc, 360, 526, 400, 546, pal.colours[THEME_GOOD], 30), 8);
    // The card's two used blocks fill two squares in the accent colour.
    int before = count_colour(disc, 484, 717, 744, 739, pal.colours[THEME_ACCENT_A], 30);
    int after = count_colour(cards, 484, 717, 744, 739, pal.colours[THEME_ACCENT_A], 30);
    EXPECT_LT(before, 20);
    EXPECT_GT(after, 2 * 100);
}

}  // namespace

namespace {

// The N64 title's Transfer Pak panels: a pak put into both ports through the
// player cards' accessory choice, then a Game Boy cartridge inserted through
// the desktop dialog (a fake zenity) shows in its port's panel.
// Places on the N64 dashboard: the player card's accessory combo and its
// "Transfer Pak" item, player 2's tab, port 1's "Insert cartridge...".
const std::string kPakCombo = "click:757,498;wait:3;click:600,546;wait:4;";
constexpr int kPlayer2TabX = 648, kTabY = 201;

TEST(MediaWindow, TransferPakTakesACartridge)
{
    const std::string d = fresh_test_dir();
    write_whole_file(d + "/Pocket Monsters.gb", std::string(32768, '\0'));
    std::filesystem::create_directories(d + "/fakebin");
    write_whole_file(d + "/fakebin/zenity", "#!/bin/sh\nprintf '%s\\n' '" + d + "/Pocket Monsters.gb'\n");
    std::filesystem::permissions(d + "/fakebin/zenity", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env = {{"PATH", d + "/fakebin"}, {"KORVANE_TEST_ACCESSORY_PORTS", "1"}};
    std::string script = "wait:3;" + kPakCombo + "click:" + std::to_string(kPlayer2TabX) + "," +
                         std::to_string(kTabY) + ";wait:3;" + kPakCombo + "shot:" + d +
                         "/empty.png;click:640,732;wait:3;shot:" + d + "/inserted.png;quit";
    TitleRun run = run_titles("n64", {"--launcher"}, script, env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image empty = load_png(d + "/empty.png"), inserted = load_png(d + "/inserted.png");
    ASSERT_TRUE(empty.ok() && inserted.ok());
    ThemePalette pal;
    oui_console_palette(&pal, "n64");
    // Port 1's title line turns from the dim "Empty" to the cartridge's name
    // in the text colour; port 2 stays empty.
    EXPECT_LT(count_colour(empty, 592, 654, 740, 676, pal.colours[THEME_TEXT], 20), 10);
    EXPECT_GT(count_colour(inserted, 592, 654, 740, 676, pal.colours[THEME_TEXT], 20), 40);
    EXPECT_LT(count_colour(inserted, 911, 654, 1059, 676, pal.colours[THEME_TEXT], 20), 10);
}

// A PlayStation title of four players: without the multitap it has two
// (two player tabs); with it, four tabs, and the dashboard's bottom save
// card keeps the room its memory-card panels need to fill it, the card
// whole above the bottom bar (it used to run on under it).
TEST(MediaWindow, APlayStationOfFourCountsTwoPlayersWithoutTheMultitap)
{
    const std::string d = fresh_test_dir();
    const std::string script = "wait:5;shot:" + d + "/two.png;click:" + std::to_string(kSettingsX) + "," +
                               std::to_string(kHeaderY) + ";wait:4;click:591,430;wait:3;click:" +
                               std::to_string(kBackX) + "," + std::to_string(kHeaderY) + ";wait:5;shot:" + d +
                               "/four.png;quit";
    TitleRun run = run_titles("psx", {"--launcher"}, script, {{"KORVANE_TEST_PLAYERS", "4"}}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image two = load_png(d + "/two.png"), four = load_png(d + "/four.png");
    ASSERT_TRUE(two.ok() && four.ok());
    ThemePalette pal;
    oui_console_palette(&pal, "psx");
    // The tabs' row: PLAYER 2's button in both shots, PLAYER 3's only once
    // the multitap is on.
    EXPECT_GT(count_colour(two, 600, 178, 700, 202, pal.colours[THEME_CONTROL], 6), 400);
    EXPECT_LT(count_colour(two, 720, 178, 820, 202, pal.colours[THEME_CONTROL], 6), 40);
    EXPECT_GT(count_colour(four, 720, 178, 820, 202, pal.colours[THEME_CONTROL], 6), 400);
    EXPECT_GT(count_colour(four, 844, 178, 944, 202, pal.colours[THEME_CONTROL], 6), 400);
    // The save card's bottom edge right of the panels, just above the bar.
    EXPECT_GT(count_colour(four, 800, 756, 1050, 768, pal.colours[THEME_BORDER], 6), 200);
}

// A port's pak follows its choice on the dashboard: none at first (the
// switch never set, no cartridge), the accessory card with its player header
// and the empty pak once "Transfer Pak" is chosen, and gone again with
// "None" (the card used to stay whatever the port's switch said). Without
// the accessory card the same card sits beside the player card in a wide
// window.
TEST(MediaWindow, ADashboardPakFollowsItsPortsChoice)
{
    const std::string d = fresh_test_dir();
    const std::string none_item = "click:757,498;wait:3;click:600,528;wait:4;";
    std::string script = "wait:3;shot:" + d + "/none.png;" + kPakCombo + "shot:" + d + "/pak.png;" + none_item +
                         "shot:" + d + "/removed.png;quit";
    TitleRun run = run_titles("n64", {"--launcher"}, script, {{"KORVANE_TEST_ACCESSORY_PORTS", "1"}}, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image none = load_png(d + "/none.png"), pak = load_png(d + "/pak.png"), removed = load_png(d + "/removed.png");
    ASSERT_TRUE(none.ok() && pak.ok() && removed.ok());
    ThemePalette pal;
    oui_console_palette(&pal, "n64");
    const float pak_grey[4] = {58 / 255.0f, 64 / 255.0f, 84 / 255.0f, 1};
    // "PLAYER 1 - TRANSFER PAK" in the accent colour and the empty pak
    // under the player card.
    EXPECT_LT(count_colour(none, 464, 610, 760, 645, pal.colours[THEME_ACCENT], 30), 5);
    EXPECT_GT(count_colour(pak, 464, 610, 760, 645, pal.colours[THEME_ACCENT], 30), 60);
    EXPECT_LT(count_colour(removed, 464, 610, 760, 645, pal.colours[THEME_ACCENT], 30), 5);
    EXPECT_LT(count_colour(none, 466, 650, 550, 712, pak_grey, 10), 20);
    EXPECT_GT(count_colour(pak, 466, 650, 550, 712, pak_grey, 10), 500);
    EXPECT_LT(count_colour(removed, 466, 650, 550, 712, pak_grey, 10), 20);

    const std::string wide_dir = fresh_test_dir("_wide");
    run = run_titles("n64", {"--launcher"},
                     "size:1400x880;wait:3;click:600,491;wait:3;click:600,547;wait:5;shot:" + wide_dir +
                         "/beside.png;quit",
                     {{"KORVANE_TEST_PAD_PORTS", "2"}}, wide_dir, "1600x1024x24");
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image beside = load_png(wide_dir + "/beside.png");
    ASSERT_TRUE(beside.ok());
    EXPECT_GT(count_colour(beside, 930, 255, 1230, 290, pal.colours[THEME_ACCENT], 30), 60) << "the header";
    EXPECT_GT(count_colour(beside, 940, 295, 1030, 360, pak_grey, 10), 500) << "the empty pak";
}

}  // namespace
