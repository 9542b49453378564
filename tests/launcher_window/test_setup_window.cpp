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
