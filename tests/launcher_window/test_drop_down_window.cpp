// The launcher's drop-down lists in the real window under Xvfb: a list
// opened with a click shows its first entry at the top of its box, with no
// gap above it that reads as an empty row, on a small screen as on a large
// one and on every page's lists alike.
//
// Each run is a private copy of the test-title program in the test's folder
// on a private Xvfb server; without Xvfb the tests skip.
#include <gtest/gtest.h>

#include <string>

#include "tests/launcher_window/window_test_support.h"

namespace {

// Where an open list's box and its first entry begin (picture rows), under
// the combo whose left edge is x0 and whose centre row is cy: the box's
// inside begins under the border where the combo's frame meets the box
// (looked for left of the combo's text), and the first entry at the first
// row of the box where anything other than the box's colour is drawn across
// the entries' width (its text or highlight).
struct ListTop {
    int box = -1, entry = -1;
};

ListTop list_top(const Image& img, int x0, int cy, int width)
{
    const ThemePalette& pal = default_palette();
    ListTop top;
    int y = cy;
    while (y < img.h && !near_colour(img.at(x0 + 12, y), pal.colours[THEME_BORDER], 6)) y++;
    while (y < img.h && near_colour(img.at(x0 + 12, y), pal.colours[THEME_BORDER], 6)) y++;
    if (y >= img.h || !near_colour(img.at(x0 + 12, y), pal.colours[THEME_PANEL], 3)) return top;
    top.box = y;
    for (; y < img.h && top.entry < 0; y++)
        for (int x = x0 + 8; x < x0 + width - 8 && x < img.w; x++)
            if (!near_colour(img.at(x, y), pal.colours[THEME_PANEL], 6)) {
                top.entry = y;
                break;
            }
    return top;
}

TEST(DropDownList, OpensWithItsFirstEntryAtItsTop)
{
    const struct {
        const char* screen;
        const char* view;
        const char* list;
        int x0, cy, width;  // the combo's left edge, centre row and width in the window
    } cases[] = {
        {"640x480x24", "settings", "window scale", 394, 224, 150},
        {"640x480x24", "controller", "input source", 171, 252, 200},
        {"1280x1024x24", "settings", "window scale", 359, 224, 150},
        {"1280x1024x24", "settings", "sample rate", 888, 224, 150},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(&c - cases) + "_" + c.view;
        SCOPED_TRACE(name + " " + c.screen + " " + c.list);
        const std::string d = fresh_test_dir("_" + name);
        const std::string shot = d + "/open.png";
        const std::string script = std::string("wait:3;view:") + c.view + ";wait:5;click:" +
                                   std::to_string(c.x0 + c.width / 2) + "," + std::to_string(c.cy) +
                                   ";wait:4;shot:" + shot + ";quit";
        TitleRun run = run_titles("snes", {"--launcher"}, script, {}, d, c.screen);
        SKIP_WITHOUT_XVFB(run);
        ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
        const Image img = load_png(shot);
        ASSERT_TRUE(img.ok()) << shot;
        const ListTop top = list_top(img, c.x0, c.cy, c.width);
        ASSERT_GT(top.box, c.cy) << shot;
        ASSERT_GT(top.entry, top.box) << shot;
        // A small margin only: a row of the list is 26 pixels high, and the
        // theme's window padding (24) above the first entry read as one.
        EXPECT_LE(top.entry - top.box, 10) << shot << ": the list opens at row " << top.box << ", its first entry at "
                                          << top.entry;
    }
}

}  // namespace
