// Dialogs drawn over the launcher's pages, on a small and a large screen:
// each dialog's title bar is one solid colour, whatever heading, list or
// picture of the page stands behind it. A see-through bar let the page show
// through it (the home page's title over "First-run setup", the settings
// page's rows over "Key already in use").
#include <gtest/gtest.h>

#include <filesystem>

#include "window_test_support.h"

namespace {

// A project tree whose code generator says one thing and then waits (at
// most half a minute, and only while the launcher that started it lives),
// so that "Setup progress" stays up for the screenshot.
std::map<std::string, std::string> setup_env(const std::string& dir, bool slow_generator)
{
    const std::string proj = dir + "/proj";
    std::filesystem::create_directories(proj + "/korvane");
    std::filesystem::create_directories(proj + "/ozmar");
    std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/ozmar/bank00.cfg", proj + "/ozmar/bank00.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    if (slow_generator) {
        write_whole_file(proj + "/korvane/korvane_cli.py",
                         "import os, sys, time\n"
                         "parent = os.getppid()\n"
                         "print('{\"event\":\"phase\",\"phase\":\"read\",\"pct\":5,\"message\":\"Reading the ROM slowly\"}',"
                         " flush=True)\n"
                         "end = time.time() + 30\n"
                         "while time.time() < end and os.getppid() == parent:\n"
                         "    time.sleep(0.05)\n"
                         "sys.exit(1)\n");
    } else {
        std::filesystem::copy_file(std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_cli.py",
                                   proj + "/korvane/korvane_cli.py", std::filesystem::copy_options::overwrite_existing);
    }
    return {{"KORVANE_PROJECT_ROOT", proj}, {"KORVANE_BUILD_DIR", dir + "/build"}, {"KORVANE_FORCE_SETUP", "1"}};
}

// The title bar's colour: the accent tint over the dialog's own background.
void title_colour(float out[3])
{
    const ThemePalette& p = default_palette();
    for (int i = 0; i < 3; i++)
        out[i] = p.colours[THEME_PANEL][i] + (p.colours[THEME_ACCENT_A][i] - p.colours[THEME_PANEL][i]) * 0.45f;
}

struct Bar {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    int solid = 0;                         // pixels of the bar's colour inside it
};

// The dialog's title bar: the rows where at least 120 pixels have the bar's
// colour, and the columns those pixels span.
Bar find_title_bar(const Image& img)
{
    float c[3];
    title_colour(c);
    Bar b;
    b.x0 = img.w;
    b.y0 = img.h;
    for (int y = 0; y < img.h; y++) {
        int n = 0, lo = img.w, hi = -1;
        for (int x = 0; x < img.w; x++)
            if (near_colour(img.at(x, y), c, 6)) {
                n++;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        if (n < 120) continue;
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
        b.x0 = std::min(b.x0, lo);
        b.x1 = std::max(b.x1, hi);
        b.solid += n;
    }
    return b;
}

}  // namespace

TEST(DialogLayering, EveryDialogsTitleBarIsSolidOverEveryPage)
{
    // Setup's "Generate & rebuild…" (window units): the window is 1,100 x 880
    // on the large screen and fitted to 608 x 448 on the small one.
    const struct {
        const char* dialog;
        const char* script;  // up to the screenshot
        int setup;           // 0 no first-run setup, 1 setup, 2 setup with a generator that waits
    } cases[] = {
        {"Key already in use", "view:settings;wait:3;caphk:1;waitcap;key:F1;wait:6;", 0},
        {"First-run setup", "wait:6;", 1},
        {"Setup progress", "wait:4;click:GEN;waitjob:Reading the ROM slowly;wait:6;", 2},
    };
    const struct {
        const char* screen;
        const char* generate;  // "Generate & rebuild…" in the window
    } screens[] = {{"640x480x24", "151,380"}, {"1280x1024x24", "374,569"}};
    for (const auto& sc : screens) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.dialog) + " on " + sc.screen);
            const std::string dir = fresh_test_dir("_" + std::to_string(&c - cases) + "_" + std::to_string(&sc - screens));
            std::map<std::string, std::string> env;
            if (c.setup) env = setup_env(dir, c.setup == 2);
            std::string script = c.script;
            const size_t gen = script.find("GEN");
            if (gen != std::string::npos) script.replace(gen, 3, sc.generate);
            const std::string shot = dir + "/dialog.png";
            TitleRun run = run_titles("snes", {"--launcher", hello_rom()}, script + "shot:" + shot + ";quit", env, dir,
                                      sc.screen);
            SKIP_WITHOUT_XVFB(run);
            ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
            EXPECT_EQ(run.child.err.find("gave up waiting"), std::string::npos) << run.child.err;
            Image img = load_png(shot);
            ASSERT_TRUE(img.ok());
            const Bar b = find_title_bar(img);
            ASSERT_GE(b.x1, b.x0) << "no title bar of the dialog's colour in " << shot;
            const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
            // The bar is whole: as tall as a line of text with its padding,
            // and nothing but its title text breaks it.
            EXPECT_GE(h, 26) << shot;
            EXPECT_GE(w, 240) << shot;
            EXPECT_GT(b.solid, w * h * 85 / 100) << shot;
        }
    }
}
