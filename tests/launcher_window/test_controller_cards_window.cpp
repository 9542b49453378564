// The controller page's optional cards in the real window under Xvfb: a
// title offering the mouse and motion shows player 1 the mouse card and the
// gyro meter (no pad with a gyroscope here, so the needle rests at the
// centre in the warning colour), the mouse card follows a keyboard player 2
// but the motion card never does; an N64 title's pak card puts the Transfer
// Pak panel under its combo once the pak is chosen; an NES title's camera
// card captures and resets the camera keys. The window is made tall
// enough that every card shows without scrolling.
#include "tests/launcher_window/window_test_support.h"

namespace {

std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:2;"; }

const char* kScreen = "1280x1800x24";
const std::string kTall = "size:1100x1700;wait:3;";
// The cards grow to their contents over a few frames.
const std::string kSettle = "wait:30;";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
    int width() const { return n ? x1 - x0 + 1 : 0; }
    int height() const { return n ? y1 - y0 + 1 : 0; }
};

// Where pixels near a palette colour lie inside a rectangle.
Box colour_box(const Image& img, int x0, int y0, int x1, int y1, const float c[4], int tolerance = 24)
{
    Box b;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++)
            if (near_colour(img.at(x, y), c, tolerance)) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                b.n++;
            }
    return b;
}

// Card content starts 72 units from the window's left; the check boxes of
// the mouse card ("Invert X", "Invert Y") and the band of the gyro meter.
constexpr int kContentX = 72;
constexpr int kInvertXBox[4] = {74, 445, 104, 475}, kInvertYBox[4] = {189, 445, 219, 475};
constexpr int kMeterBand[4] = {60, 700, 500, 830};
// The body of the page below the player tabs.
constexpr int kBody[4] = {30, 170, 1070, 1560};

int tick_pixels(const Image& img, const int box[4])
{
    return count_colour(img, box[0], box[1], box[2], box[3], default_palette().colours[THEME_ACCENT_A], 40) +
           count_colour(img, box[0], box[1], box[2], box[3], default_palette().colours[THEME_ACCENT], 40);
}

TEST(ControllerCardsWindow, MouseAndMotionCardsShowForPlayerOne)
{
    const std::string d = fresh_test_dir();
    const std::string script = kTall + "view:controller;" + kSettle + "shot:" + d + "/p1.png;" +
                               click((kInvertXBox[0] + kInvertXBox[2]) / 2, (kInvertXBox[1] + kInvertXBox[3]) / 2) +
                               "shot:" + d + "/p1_invert.png;" +
                               // Player 2 goes on the keyboard through the input-source list.
                               "player:1;wait:3;" + click(270, 252) + click(220, 300) + kSettle + "shot:" + d +
                               "/p2.png;quit";
    TitleRun run = run_titles("snes", {"--launcher"}, script, {{"KORVANE_TEST_ROWS", "mouse,motion"}}, d, kScreen);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image p1 = load_png(d + "/p1.png"), inverted = load_png(d + "/p1_invert.png"), p2 = load_png(d + "/p2.png");
    ASSERT_TRUE(p1.ok() && inverted.ok() && p2.ok());
    ASSERT_EQ(p1.h, 1700);
    const float* warning = default_palette().colours[THEME_WARNING];

    // The gyro needle: 3 wide, 20 high (3 inside the 26-high meter), at the
    // centre of the 360-wide meter, in the warning colour without a gyro pad.
    Box needle = colour_box(p1, kMeterBand[0], kMeterBand[1], kMeterBand[2], kMeterBand[3], warning);
    EXPECT_GE(needle.width(), 2);
    EXPECT_LE(needle.width(), 5);
    EXPECT_NEAR(needle.height(), 20, 2);
    EXPECT_NEAR((needle.x0 + needle.x1) / 2.0, kContentX + 180, 2.5);
    // Nothing else on the page is in the warning colour.
    EXPECT_EQ(colour_box(p1, kBody[0], kBody[1], kBody[2], kBody[3], warning).n, needle.n);

    // Invert Y starts ticked, Invert X not; a click ticks Invert X.
    EXPECT_LT(tick_pixels(p1, kInvertXBox), 5);
    EXPECT_GT(tick_pixels(p1, kInvertYBox), 40);
    EXPECT_GT(tick_pixels(inverted, kInvertXBox), 40);
    EXPECT_GT(tick_pixels(inverted, kInvertYBox), 40);

    // Player 2 on the keyboard: the mouse card (its check boxes in the same
    // places), then the binding card where the motion card stood for player
    // 1: no needle above it. Both players on the keyboard with the same keys,
    // the binding card names the keys they share, in the warning colour.
    EXPECT_GT(tick_pixels(p2, kInvertYBox), 40);
    EXPECT_EQ(colour_box(p2, kBody[0], kBody[1], kBody[2], 610, warning).n, 0);
    EXPECT_GT(colour_box(p2, 72, 830, 600, 960, warning).n, 200);
}

TEST(ControllerCardsWindow, PakCardShowsTheTransferPakOnceChosen)
{
    const std::string d = fresh_test_dir();
    // The pak combo spans the card; its second item is "Transfer Pak".
    const std::string script = kTall + "view:controller;" + kSettle + "shot:" + d + "/none.png;" + click(549, 430) +
                               click(130, 486) + kSettle + "shot:" + d + "/tpak.png;quit";
    // Player 1 on a gamepad seat, as the page's layout below is measured.
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini", "[Controller]\nSourceP1 = 2\n");
    TitleRun run = run_titles("n64", {"--launcher"}, script, {{"KORVANE_TEST_ACCESSORY_PORTS", "1"}}, d, kScreen);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    Image none = load_png(d + "/none.png"), tpak = load_png(d + "/tpak.png");
    ASSERT_TRUE(none.ok() && tpak.ok());
    // The Transfer Pak panel's empty-pak picture shows under the combo only
    // once the pak is chosen, and the binding card's title moves below the
    // panel.
    ThemePalette n64;
    oui_console_palette(&n64, "n64");
    const float pak_grey[4] = {58 / 255.0f, 64 / 255.0f, 84 / 255.0f, 1};
    EXPECT_LT(count_colour(none, 80, 480, 150, 525, pak_grey, 10), 20);
    EXPECT_GT(count_colour(tpak, 80, 480, 150, 525, pak_grey, 10), 500);
    EXPECT_GT(count_colour(none, 70, 500, 280, 525, n64.colours[THEME_ACCENT], 30), 20);
    EXPECT_LT(count_colour(tpak, 70, 500, 280, 525, n64.colours[THEME_ACCENT], 30), 5);
}

// An NES title with an enabled camera mod: player 1's 3D camera card
// captures a key for "Look down" into keybinds.ini's [camera] section,
// prompting in the accent colour and listening in the warning colour, and
// "Reset Camera Bindings" puts the numpad key back; player 2 has no such
// card.
TEST(ControllerCardsWindow, CameraKeysAreCapturedAndResetForPlayerOne)
{
    const std::string d = fresh_test_dir();
    const std::map<std::string, std::string> env = {{"KORVANE_TEST_ROWS", "camera"}};
    constexpr int kLookDown[2] = {578, 506}, kReset[2] = {162, 929};
    const std::string capture = kTall + "view:controller;" + kSettle + "shot:" + d + "/idle.png;" +
                                click(kLookDown[0], kLookDown[1]) + "waitcap;shot:" + d + "/listening.png;key:F;waitcapdone;shot:" +
                                d + "/bound.png;quit";
    // Player 1 on a gamepad seat, as the page's layout below is measured.
    std::filesystem::create_directories(d + "/bin");
    write_whole_file(d + "/bin/config.ini", "[Controller]\nSourceP1 = 2\n");
    TitleRun run = run_titles("nes", {"--launcher"}, capture, env, d, kScreen);
    SKIP_WITHOUT_XVFB(run);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    std::string keys = read_whole_file(d + "/bin/keybinds.ini");
    EXPECT_NE(keys.find("\nlook_down = F\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("\nlook_up = Keypad 8\n"), std::string::npos) << keys;

    const std::string reset = kTall + "view:controller;" + kSettle + click(kReset[0], kReset[1]) + "player:1;" + kSettle +
                              "shot:" + d + "/p2.png;quit";
    run = run_titles("nes", {"--launcher"}, reset, env, d, kScreen);
    ASSERT_EQ(run.child.exit_code, 0) << run.child.err;
    keys = read_whole_file(d + "/bin/keybinds.ini");
    EXPECT_NE(keys.find("\nlook_down = Keypad 2\n"), std::string::npos) << keys;

    Image idle = load_png(d + "/idle.png"), listening = load_png(d + "/listening.png"), bound = load_png(d + "/bound.png"),
          p2 = load_png(d + "/p2.png");
    ASSERT_TRUE(idle.ok() && listening.ok() && bound.ok() && p2.ok());
    ThemePalette nes;
    oui_console_palette(&nes, "nes");
    const int cell[4] = {kLookDown[0] - 120, kLookDown[1] - 12, kLookDown[0] + 120, kLookDown[1] + 12};
    const int line[4] = {60, 945, 560, 980};  // under "Reset Camera Bindings"
    for (const Image* img : {&idle, &bound}) {
        EXPECT_LT(count_colour(*img, cell[0], cell[1], cell[2], cell[3], nes.colours[THEME_ACCENT], 30), 5);
        EXPECT_LT(count_colour(*img, line[0], line[1], line[2], line[3], nes.colours[THEME_WARNING], 30), 5);
    }
    EXPECT_GT(count_colour(listening, cell[0], cell[1], cell[2], cell[3], nes.colours[THEME_ACCENT], 30), 40);
    EXPECT_GT(count_colour(listening, line[0], line[1], line[2], line[3], nes.colours[THEME_WARNING], 30), 60);
    // The binding card below says nothing while the camera card listens.
    EXPECT_LT(count_colour(listening, 60, 1000, 1060, 1560, nes.colours[THEME_WARNING], 30), 5);

    // Player 2: the band of the camera table's header row is gone.
    const uint8_t* band = idle.at(150, 437);
    const float band_colour[4] = {band[0] / 255.0f, band[1] / 255.0f, band[2] / 255.0f, 1};
    EXPECT_GT(count_colour(idle, 60, 430, 1030, 445, band_colour, 4), 5000);
    EXPECT_LT(count_colour(p2, 60, 430, 1030, 445, band_colour, 4), 500);
}

}  // namespace
