// The modal frame's one-shot dumps in a real window: the overlay self-test's
// virtual pad opens the save-state browser and then the rewind filmstrip in
// the game's window on a private Xvfb display, and the two PPM files named by
// KORVANE_OVERLAY_DUMP and KORVANE_REWIND_DUMP must show them: the browser's
// title bar, selected card and button bar; the filmstrip's bar along the
// bottom over the game picture at twice its size, its selected (newest)
// snapshot framed in white and showing the game. A dump path that cannot be
// written is said once and the game plays on.
//
// The game is a test ROM whose screen stays the same from its first frames,
// so the picture the program presented before each screen opened is the
// KORVANE_SCREENSHOT of an early frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/modal_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

#include "window_test_support.h"

namespace {

// A binary PPM as the program writes it: "P6\n%d %d\n255\n" and RGB bytes.
struct Ppm {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    bool ok() const { return w > 0 && h > 0; }
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

Ppm read_ppm(const std::string& path)
{
    Ppm img;
    std::string data = read_whole_file(path);
    int w = 0, h = 0, n = 0;
    if (std::sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &n) != 2 || n == 0) return img;
    size_t need = static_cast<size_t>(w) * h * 3;
    if (data.size() != static_cast<size_t>(n) + need) return img;
    img.w = w;
    img.h = h;
    img.rgb.assign(data.begin() + n, data.end());
    return img;
}

int count_rgb(const Ppm& img, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++) n += img.at(x, y) == rgb;
    return n;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::string text_rom() { return std::string(KORVANE_TEST_ROM_DIR) + "/ppu_text_mode1.sfc"; }

constexpr uint32_t kBar = 0x171B25, kAccent = 0xFFD24D, kWhite = 0xFFFFFF;

TEST(OverlayDumpWindow, BrowserAndFilmstripDumpsShowThemOverTheGame)
{
    const std::string d = fresh_test_dir();
    const std::string browser = d + "/dumps/browser.ppm", rewind = d + "/dumps/rewind.ppm", game = d + "/game.ppm";
    std::filesystem::create_directories(d + "/dumps");
    TitleRun run = run_titles("snes", {"--no-launcher", "--rom", text_rom()}, "",
                              {{"KORVANE_OVERLAY_SELFTEST_PAD", "30"},
                               {"KORVANE_RUN_FRAMES", "200"},
                               {"KORVANE_OVERLAY_DUMP", browser},
                               {"KORVANE_REWIND_DUMP", rewind},
                               {"KORVANE_SCREENSHOT", game},
                               {"KORVANE_SCREENSHOT_FRAME", "25"}},
                              d);
    SKIP_WITHOUT_XVFB(run);
    const std::string& err = run.child.err;
    ASSERT_EQ(run.child.exit_code, 0) << err;
    EXPECT_NE(err.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad"),
              std::string::npos)
        << err;
    // Each written once, with its size and kind, and nothing half-written left:
    // the browser's frame has its band under it (549 x 480 for the game's
    // 256 x 224), the filmstrip's is twice the picture.
    int bw = 0, bh = 0;
    modal_frame_size(256, 224, 256, 224, true, &bw, &bh);
    ModalBrowserPlace at;
    ASSERT_TRUE(modal_browser_place(bw, bh, 512, 448, &at));
    ASSERT_EQ(at.w, 512) << "the browser at its own size";
    const std::string size = std::to_string(bw) + "x" + std::to_string(bh);
    EXPECT_EQ(count_of(err, "[overlay_dump] wrote " + browser + " (" + size + ", save-state browser)\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "[overlay_dump] wrote " + rewind + " (512x448, rewind filmstrip)\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "[overlay_dump] wrote"), 2u) << err;
    for (const auto& e : std::filesystem::directory_iterator(d + "/dumps"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();

    Ppm shot = read_ppm(game);
    ASSERT_EQ(shot.w, 256);
    ASSERT_EQ(shot.h, 224);

    {
        SCOPED_TRACE("save-state browser");
        Ppm img = read_ppm(browser);
        ASSERT_EQ(img.w, bw);
        ASSERT_EQ(img.h, bh);
        const int x0 = at.x, y0 = at.y;
        // Title bar with "SAVE STATES" in the accent colour.
        EXPECT_EQ(img.at(4, 4), kBar);
        EXPECT_GT(count_rgb(img, x0 + 20, y0 + 12, x0 + 200, y0 + 28, kAccent), 200);
        // The selected card (SLOT 01, the second row) outlined in the accent
        // colour, the others not.
        EXPECT_EQ(img.at(x0 + 20, y0 + 200), kAccent);
        EXPECT_EQ(img.at(x0 + 491, y0 + 200), kAccent);
        EXPECT_NE(img.at(x0 + 20, y0 + 90), kAccent);
        // The button bar at the bottom, and the band under it.
        EXPECT_GT(count_rgb(img, x0, y0 + 388, x0 + 512, y0 + 448, kBar), 20000);
        EXPECT_EQ(count_rgb(img, 0, y0 + 448, bw, bh, kBar), (bh - y0 - 448) * bw);
    }
    {
        SCOPED_TRACE("rewind filmstrip");
        Ppm img = read_ppm(rewind);
        ASSERT_EQ(img.w, 512);
        ASSERT_EQ(img.h, 448);
        // Above the strip: the game picture at twice its size.
        int differing = 0;
        for (int y = 0; y < 272; y++)
            for (int x = 0; x < 512; x++) differing += img.at(x, y) != shot.at(x / 2, y / 2);
        EXPECT_EQ(differing, 0);
        // The strip's 176 rows along the bottom: "REWIND", the time label and
        // the opaque button bar.
        const int top = 448 - 176;
        EXPECT_GT(count_rgb(img, 12, top + 10, 110, top + 26, kAccent), 150);
        EXPECT_GT(count_rgb(img, 0, top + 132, 512, 448, kBar), 18000);
        // The newest snapshot, selected, at the right end: a white frame
        // around a 72 x 63 reduction of the game's picture (the frame, two
        // pixels thick, covers the picture's outermost rows and columns).
        const int fx = 11 + 78 * 5, fy = top + 41;
        EXPECT_EQ(count_rgb(img, fx, fy, fx + 74, fy + 2, kWhite), 2 * 74);
        int wrong = 0;
        for (int r = 1; r < 62; r++)
            for (int c = 1; c < 71; c++) {
                int tx = c * 128 / 72, ty = r * 112 / 63;
                wrong += img.at(fx + 1 + c, top + 42 + r) != shot.at(tx * 256 / 128, ty * 224 / 112);
            }
        EXPECT_EQ(wrong, 0) << "the snapshot's thumbnail is the game's picture";
    }
}

// A dump that cannot be written: one message, no other file touched, and
// the browser and the filmstrip still open, close and the game plays on.
TEST(OverlayDump, AnUnwritablePathIsSaidOnceAndTheGameGoesOn)
{
    const std::string d = fresh_test_dir();
    write_whole_file(d + "/not-a-folder", "kept\n");
    const std::string bad = d + "/not-a-folder/browser.ppm";
    std::string exe = private_program_copy(KORVANE_LAUNCHER_TITLES_EXE, d);
    ChildResult r = run_child(exe, {"korvane", "--no-launcher", "--rom", text_rom()}, d,
                              {{"SDL_VIDEODRIVER", "dummy"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"KORVANE_OVERLAY_SELFTEST_PAD", "30"},
                               {"KORVANE_RUN_FRAMES", "200"},
                               {"KORVANE_OVERLAY_DUMP", bad}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "[overlay_dump] could not write " + bad), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "[overlay_dump]"), 1u) << r.err;
    EXPECT_NE(r.err.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 200 frames"), std::string::npos) << r.err;
    EXPECT_EQ(read_whole_file(d + "/not-a-folder"), "kept\n");
}

}  // namespace
