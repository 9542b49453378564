// The first-run setup of "Generate & rebuild" in the real window, with the
// real code generator in a project tree of the test's own: a homebrew ROM
// whose internal checksum is wrong is refused with the reason on the page
// and an offer to generate anyway; picking another ROM clears the refusal;
// "Generate anyway" generates the module.
#include <gtest/gtest.h>

#include "window_test_support.h"

namespace {

// The setup modal over the 1,100 x 880 window: its "Generate & rebuild…",
// then (after the refusal has grown the modal) "Browse ROM", right of a ROM
// path shortened to its 360 pixels, and "Generate anyway".
constexpr int kGenerateX = 374, kGenerateY = 569;
constexpr int kBrowseX = 726, kBrowseY = 337, kAnywayX = 374, kAnywayY = 653;
constexpr int kModalX0 = 232, kModalX1 = 868;

struct SetupTree {
    std::string dir, proj, homebrew, other;
    std::map<std::string, std::string> env;
};

SetupTree setup_tree()
{
    SetupTree t;
    t.dir = fresh_test_dir();
    t.proj = t.dir + "/proj";
    std::filesystem::create_directories(t.proj + "/korvane");
    std::filesystem::create_directories(t.proj + "/ozmar");
    std::filesystem::create_directories(t.dir + "/roms");
    std::filesystem::create_directories(t.dir + "/fakebin");
    std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_cli.py",
                               t.proj + "/korvane/korvane_cli.py");
    std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/ozmar/bank00.cfg", t.proj + "/ozmar/bank00.cfg");
    // A homebrew ROM that never set its checksum: one byte off the test ROM's.
    std::string image = read_whole_file(hello_rom());
    image[0x200] ^= 0x55;
    t.homebrew = t.dir + "/roms/homebrew.sfc";
    write_whole_file(t.homebrew, image);
    t.other = t.dir + "/roms/other.sfc";
    write_whole_file(t.other, read_whole_file(std::string(KORVANE_TEST_ROM_DIR) + "/hello_hirom.sfc"));
    // The desktop's file dialog answers with the other ROM.
    write_whole_file(t.dir + "/fakebin/zenity", "#!/bin/sh\necho '" + t.other + "'\n");
    std::filesystem::permissions(t.dir + "/fakebin/zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    t.env = {{"KORVANE_PROJECT_ROOT", t.proj},
             {"KORVANE_BUILD_DIR", t.dir + "/build"},
             {"KORVANE_FORCE_SETUP", "1"},
             {"PATH", t.dir + "/fakebin:" + (path ? path : "/usr/bin:/bin")}};
    return t;
}

std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";"; }

int warning_in_modal(const Image& img, int y0, int y1)
{
    return count_colour(img, kModalX0, y0, kModalX1, y1, default_palette().colours[THEME_WARNING], 24);
}

}  // namespace

TEST(SetupWindow, ChecksumRefusalOffersGenerateAnywayAndAnotherRomClearsIt)
{
    SetupTree t = setup_tree();
    const std::string d = t.dir;
    // Refused, then another ROM picked through the desktop dialog.
    std::string script = "wait:3;" + click(kGenerateX, kGenerateY) + "waitjobdone;wait:2;shot:" + d + "/refused.png;" +
                         click(kBrowseX, kBrowseY) + "wait:60;shot:" + d + "/picked.png;quit";
    TitleRun run = run_titles("snes", {"--launcher", "--rom", t.homebrew}, script, t.env, d);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("[launcher] job failed: ROM verification failed: the internal checksum $"),
              std::string::npos)
        << run.child.err;
    EXPECT_FALSE(std::filesystem::exists(t.proj + "/src/gen"));
    Image refused = load_png(d + "/refused.png"), picked = load_png(d + "/picked.png");
    ASSERT_TRUE(refused.ok() && picked.ok());
    // The reason and the warning in the warning colour, the offer beside them.
    EXPECT_GT(warning_in_modal(refused, 520, 620), 300);
    EXPECT_TRUE(button_at(refused, kAnywayX, kAnywayY));
    // Another ROM: no refusal left on the page.
    EXPECT_LT(warning_in_modal(picked, 200, 760), 10);

    // The same refusal, and "Generate anyway": the module is generated.
    std::filesystem::remove_all(d + "/build");
    script = "wait:3;" + click(kGenerateX, kGenerateY) + "waitjobdone;wait:2;" + click(kAnywayX, kAnywayY) + "waitjobdone;quit";
    run = run_titles("snes", {"--launcher", "--rom", t.homebrew}, script, t.env, d);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    EXPECT_NE(run.child.err.find("note: the internal checksum does not match the image"), std::string::npos)
        << run.child.err;
    EXPECT_TRUE(std::filesystem::exists(t.proj + "/src/gen/dispatch_v2.c")) << run.child.err;
    // The build that follows cannot configure this bare tree: the setup
    // says so and the launcher stays open (no hand-over).
    EXPECT_NE(run.child.err.find("[launcher] job failed: The configure step failed"), std::string::npos)
        << run.child.err;
    EXPECT_EQ(run.child.err.find("launcher: action=3"), std::string::npos) << run.child.err;
}

namespace {

// Lines of the muted colour in a band of the setup modal (the intro text
// under its heading): runs of rows that hold some of it, apart by a gap of
// a few rows (a descender's row alone does not start a line).
int muted_lines(const Image& img, int y0, int y1)
{
    int lines = 0, last = -100;
    for (int y = y0; y < y1; y++) {
        if (count_colour(img, kModalX0, y, kModalX1, y + 1, default_palette().colours[THEME_TEXT_MUTED], 24) < 3) continue;
        if (y - last > 4) lines++;
        last = y;
    }
    return lines;
}

}  // namespace

// A build that is already generated opens the setup only to confirm a ROM.
// On a first start (no pointer file at all) its text says nothing was
// cleared, for nothing was picked before; with a rom.cfg that names a file
// gone since, it says the previous pick was cleared.
TEST(SetupWindow, ThePreviousPickIsSaidClearedOnlyWhenThereWasOne)
{
    const struct {
        const char* name;
        const char* rom_cfg;  // beside the program, or null for none
        int intro_lines;      // the intro's lines at 640 wide
    } cases[] = {
        {"first_start", nullptr, 1},
        {"pick_gone", "/nonexistent/Old Game.sfc\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = fresh_test_dir(std::string("_") + c.name);
        const std::string proj = d + "/proj";
        std::filesystem::create_directories(proj + "/korvane");
        std::filesystem::create_directories(proj + "/ozmar");
        std::filesystem::create_directories(proj + "/src/gen");
        std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_cli.py",
                                   proj + "/korvane/korvane_cli.py");
        std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/ozmar/bank00.cfg", proj + "/ozmar/bank00.cfg");
        // The generated module's marker: this build needs no generating.
        write_whole_file(proj + "/src/gen/dispatch_v2.c", "");
        if (c.rom_cfg) {
            std::filesystem::create_directories(d + "/bin");
            write_whole_file(d + "/bin/rom.cfg", c.rom_cfg);
        }
        const std::map<std::string, std::string> env = {{"KORVANE_PROJECT_ROOT", proj},
                                                        {"KORVANE_BUILD_DIR", d + "/build"},
                                                        {"PATH", d + "/nobin:/usr/bin:/bin"}};
        TitleRun run = run_titles("snes", {"--launcher"}, "wait:5;shot:" + d + "/setup.png;quit", env, d);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        Image img = load_png(d + "/setup.png");
        ASSERT_TRUE(img.ok());
        // "Confirm ROM", then the intro in the muted colour above "1. ROM
        // image": one line without the note, two with it.
        EXPECT_EQ(muted_lines(img, 330, 420), c.intro_lines);
    }
}
