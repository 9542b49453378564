// The modal screens' window-free rules: the rewind filmstrip's keys and pad
// driven pump by pump with the time handed in (steps recorded instead of a
// rewind ring), and the composition of one modal frame with its toasts
// (in a band under the save-state browser, never over it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/modal_screen.h"
#include "runtime/machine.h"
#include "runtime/state/osd.h"

namespace {

std::string g_did;  // what the filmstrip was told, one letter a call: < > C X

void rec_step(int d) { g_did += d < 0 ? '<' : '>'; }
void rec_commit() { g_did += 'C'; }
void rec_cancel() { g_did += 'X'; }
const FilmstripActions k_rec = {rec_step, rec_commit, rec_cancel};

struct FilmstripPadTest : ::testing::Test {
    FilmstripPad pad{};
    void SetUp() override { g_did.clear(); }
    // Pumps every 8 ms from `from` (inclusive) to `to` (exclusive) with the
    // same pad word and arrow keys held, as the modal loop does.
    void pump(uint32_t word, uint32_t from, uint32_t to, uint32_t keys = 0)
    {
        for (uint32_t t = from; t < to; t += 8) filmstrip_pad_update(&pad, &k_rec, word, keys, t);
    }
};

TEST_F(FilmstripPadTest, KeysCommitCancelAndStep)
{
    struct Case {
        int key;
        const char* did;
    } cases[] = {
        {SDLK_RETURN, "C"}, {SDLK_SPACE, "C"}, {SDLK_ESCAPE, "X"},
        {SDLK_RIGHT, ">"},  {SDLK_LEFT, "<"},  {SDLK_a, ""},
        {SDLK_UP, ""},      {SDLK_BACKSPACE, ""},
    };
    for (const Case& c : cases) {
        g_did.clear();
        filmstrip_key(&k_rec, c.key, false);
        EXPECT_EQ(g_did, c.did) << "key " << c.key;
        // The desktop's key repeat of the same key does nothing.
        g_did.clear();
        filmstrip_key(&k_rec, c.key, true);
        EXPECT_EQ(g_did, "") << "repeat of key " << c.key;
    }
}

// Held Right: a step at once, the next at 350 ms, then one every 90 ms
// (on the first pump at or past each moment).
TEST_F(FilmstripPadTest, HeldDirectionRepeatsAfter350ThenEvery90)
{
    struct Case {
        uint32_t bit;
        char step;
    } cases[] = {{SNES_BTN_RIGHT, '>'}, {SNES_BTN_LEFT, '<'}};
    for (const Case& c : cases) {
        g_did.clear();
        filmstrip_pad_begin(&pad, 0);
        pump(0, 1000, 1040);
        std::vector<uint32_t> steps;
        for (uint32_t t = 1040; t < 1040 + 700; t += 8) {
            size_t before = g_did.size();
            filmstrip_pad_update(&pad, &k_rec, c.bit, 0, t);
            if (g_did.size() != before) steps.push_back(t - 1040);
        }
        EXPECT_EQ(g_did, std::string(steps.size(), c.step));
        // 0; 352 (first pump at or past 350); then 90 after each: 448, 544, 640.
        EXPECT_EQ(steps, (std::vector<uint32_t>{0, 352, 448, 544, 640}));
        // Released: no more steps, and a new hold starts over.
        g_did.clear();
        pump(0, 1740, 2000);
        EXPECT_EQ(g_did, "");
        pump(c.bit, 2000, 2300);
        EXPECT_EQ(g_did, std::string(1, c.step)) << "a new hold waits its 350 ms again";
    }
}

// Both held: one step for each newly pressed bit and no repeat; letting one
// go starts the other's hold from that moment.
TEST_F(FilmstripPadTest, LeftAndRightTogetherStepOnceEachAndDoNotRepeat)
{
    filmstrip_pad_begin(&pad, 0);
    pump(SNES_BTN_LEFT | SNES_BTN_RIGHT, 0, 2000);
    EXPECT_EQ(g_did, "<>");
    g_did.clear();
    pump(SNES_BTN_RIGHT, 2000, 2344);
    EXPECT_EQ(g_did, "") << "Right alone held for less than 350 ms";
    pump(SNES_BTN_RIGHT, 2344, 2360);
    EXPECT_EQ(g_did, ">");
    // Right held, Left added: Left's press steps, the repeat stops.
    g_did.clear();
    pump(SNES_BTN_LEFT | SNES_BTN_RIGHT, 2360, 3000);
    EXPECT_EQ(g_did, "<");
}

// An arrow key held on the keyboard keeps the pad's pace, whatever the
// desktop's key repeat sends (here its common 660 ms, then every 40 ms):
// its press steps once, the hold repeats at 350 ms and then every 90 ms, and
// Left and Right held together stop. The desktop's pace once ran the
// filmstrip: no repeat for 660 ms, then 25 steps a second, and Right pressed
// over a held Left went on repeating.
TEST_F(FilmstripPadTest, ArrowKeysHeldRepeatAtThePadsPace)
{
    struct Case {
        int key;
        uint32_t bit;
        char step;
    } cases[] = {{SDLK_RIGHT, SNES_BTN_RIGHT, '>'}, {SDLK_LEFT, SNES_BTN_LEFT, '<'}};
    for (const Case& c : cases) {
        g_did.clear();
        filmstrip_pad_begin(&pad, 0);
        pump(0, 1000, 1040);
        std::vector<uint32_t> steps;
        for (uint32_t t = 1040; t < 1040 + 900; t += 8) {
            const size_t before = g_did.size();
            const uint32_t held_for = t - 1040;
            if (held_for == 0) filmstrip_key(&k_rec, c.key, false);
            else if (held_for >= 660 && (held_for - 660) % 40 < 8) filmstrip_key(&k_rec, c.key, true);
            filmstrip_pad_update(&pad, &k_rec, 0, c.bit, t);
            if (g_did.size() != before) steps.push_back(held_for);
        }
        EXPECT_EQ(g_did, std::string(steps.size(), c.step));
        EXPECT_EQ(steps, (std::vector<uint32_t>{0, 352, 448, 544, 640, 736, 832}));
    }
    // Left held, then Right pressed too: Right's press steps, then nothing.
    g_did.clear();
    filmstrip_pad_begin(&pad, 0);
    filmstrip_key(&k_rec, SDLK_LEFT, false);
    pump(0, 0, 200, SNES_BTN_LEFT);
    filmstrip_key(&k_rec, SDLK_RIGHT, false);
    for (uint32_t t = 200; t < 2000; t += 8) {
        if (t >= 860 && (t - 860) % 40 < 8) filmstrip_key(&k_rec, SDLK_RIGHT, true);
        filmstrip_pad_update(&pad, &k_rec, 0, SNES_BTN_LEFT | SNES_BTN_RIGHT, t);
    }
    EXPECT_EQ(g_did, "<>");
    // An arrow key already held when the filmstrip opens holds nothing until
    // it is released; pressed again, it steps and holds as any press.
    g_did.clear();
    filmstrip_pad_begin(&pad, 0, SNES_BTN_RIGHT);
    pump(0, 0, 1000, SNES_BTN_RIGHT);
    EXPECT_EQ(g_did, "");
    pump(0, 1000, 1100);
    filmstrip_key(&k_rec, SDLK_RIGHT, false);
    pump(0, 1100, 1460, SNES_BTN_RIGHT);
    EXPECT_EQ(g_did, ">>");
}

TEST_F(FilmstripPadTest, ButtonsHeldOnOpeningAreNoPressesAndAAndBAct)
{
    filmstrip_pad_begin(&pad, SNES_BTN_A | SNES_BTN_RIGHT);
    pump(SNES_BTN_A | SNES_BTN_RIGHT, 0, 8);
    EXPECT_EQ(g_did, "") << "the Right and A that opened it";
    pump(0, 8, 16);
    struct Case {
        uint32_t word;
        const char* did;
    } cases[] = {
        {SNES_BTN_A, "C"},
        {SNES_BTN_B, "X"},
        {SNES_BTN_LEFT | SNES_BTN_A, "<C"},  // the step comes before the commit
        {SNES_BTN_Y | SNES_BTN_UP, ""},
    };
    uint32_t t = 16;
    for (const Case& c : cases) {
        g_did.clear();
        filmstrip_pad_update(&pad, &k_rec, c.word, 0, t += 8);
        filmstrip_pad_update(&pad, &k_rec, 0, 0, t += 8);
        EXPECT_EQ(g_did, c.did) << "word " << c.word;
    }
}

TEST_F(FilmstripPadTest, TheMillisecondClockWrappingKeepsTheCadence)
{
    filmstrip_pad_begin(&pad, 0);
    uint32_t t0 = 0xFFFFFF00u;
    filmstrip_pad_update(&pad, &k_rec, SNES_BTN_RIGHT, 0, t0);
    filmstrip_pad_update(&pad, &k_rec, SNES_BTN_RIGHT, 0, t0 + 200);
    EXPECT_EQ(g_did, ">");
    filmstrip_pad_update(&pad, &k_rec, SNES_BTN_RIGHT, 0, t0 + 350);
    EXPECT_EQ(g_did, ">>");
}

// ---------------------------------------------------------------------------
// One modal frame.
// ---------------------------------------------------------------------------
struct ModalFrameTest : ::testing::Test {
    void SetUp() override { osd_reset_for_tests(); }
    void TearDown() override { osd_reset_for_tests(); }
};

// A picture of 256 x 224 gives a 512 x 448 frame with the toast at its own
// size; a 200-wide picture a 400-wide frame with the toast at half size.
TEST_F(ModalFrameTest, FrameIsTwiceThePictureAndToastsHalveBelow512)
{
    struct Case {
        int fw, fh;
        int w, h, div;
    } cases[] = {{256, 224, 512, 448, 1}, {200, 224, 400, 448, 2}, {255, 200, 510, 400, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fw);
        int w = 0, h = 0;
        modal_frame_size(c.fw, c.fh, 256, 224, false, &w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        osd_toast("HI", 60000);
        const uint32_t* toast = nullptr;
        int tw = 0, th = 0;
        ASSERT_EQ(osd_get_toast_canvas(&toast, &tw, &th), 1);
        std::vector<uint32_t> last((size_t)c.fw * c.fh, 0xFF00C000u);
        std::vector<uint32_t> px((size_t)w * h, 0);
        modal_frame_compose(px.data(), w * 4, w, h, last.data(), c.fw, c.fh, nullptr, 0, 0, false);
        // The toast's grey box spans exactly tw / div x th / div from 4 / div.
        int x0 = 4 / c.div, y0 = 4 / c.div, bw = tw / c.div, bh = th / c.div;
        auto at = [&](int x, int y) { return px[(size_t)y * w + x] & 0xFFFFFFu; };
        EXPECT_EQ(at(x0, y0), 0x202020u);
        EXPECT_EQ(at(x0 + bw - 1, y0 + bh - 1), 0x202020u);
        EXPECT_EQ(at(x0 + bw, y0 + bh / 2), 0x00C000u) << "the toast is wider than it should be";
        EXPECT_EQ(at(x0 + bw / 2, y0 + bh), 0x00C000u) << "the toast is taller than it should be";
        EXPECT_EQ(at(w - 1, h - 1), 0x00C000u);
    }
    int w = 0, h = 0;
    modal_frame_size(0, 0, 200, 180, false, &w, &h);
    EXPECT_EQ(w, 400) << "no picture yet: the picture size";
    EXPECT_EQ(h, 360);
}

// The filmstrip lies along the bottom at the frame's full width and hides
// the picture under it; with no picture yet the frame is black.
TEST_F(ModalFrameTest, FilmstripCoversTheBottomOfThePicture)
{
    // The picture's text: white on black, everywhere.
    std::vector<uint32_t> last(256 * 224);
    for (size_t i = 0; i < last.size(); i++) last[i] = (i / 3) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    const uint32_t fill = 0xFF101014u;
    for (int pass = 0; pass < 2; pass++) {
        std::vector<uint32_t> canvas(512 * 176, fill);
        std::vector<uint32_t> px(512 * 448, 0x12345678u);
        modal_frame_compose(px.data(), 512 * 4, 512, 448, pass ? last.data() : nullptr, pass ? 256 : 0, 224,
                            canvas.data(), 512, 176, false);
        for (int y = 448 - 176; y < 448; y += 7)
            for (int x = 0; x < 512; x += 5)
                ASSERT_EQ(px[(size_t)y * 512 + x] & 0xFFFFFFu, fill & 0xFFFFFFu) << x << "," << y;
        uint32_t above = px[(size_t)(448 - 177) * 512 + 3] & 0xFFFFFFu;
        EXPECT_EQ(above, pass ? last[(size_t)((448 - 177) / 2) * 256 + 1] & 0xFFFFFFu : 0u);
    }
}

// The save-state browser with the frame-rate readout and up to two toasts
// on (an ordinary one, and a warning over it): the browser fills the frame,
// its rows going on to the frame's edges in their edge colours, nothing but
// the browser stands over it, and the toasts stand whole in the band under
// it, at the right, at half their size when the browser is at its own;
// nothing of the game shows. On frames of a 256 x 224 picture (549 x 480,
// the shape of twice the picture), of an overscan picture and of a narrow
// one.
TEST_F(ModalFrameTest, TheBrowserFillsItsFrameAndTheToastsStandInTheBandUnderIt)
{
    struct Case {
        int fw, fh;
    } cases[] = {{256, 224}, {256, 239}, {200, 224}};
    const uint32_t title = 0xFF171B25u, body = 0xFF101014u, game = 0xFF00C000u;
    std::vector<uint32_t> canvas(512 * 448, body);
    for (int i = 0; i < 512 * 40; i++) canvas[i] = title;
    for (const Case& c : cases)
        for (int lines = 1; lines <= 3; lines++) {
            SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + ", lines " + std::to_string(lines));
            int w = 0, h = 0;
            modal_frame_size(c.fw, c.fh, 256, 224, true, &w, &h);
            // The frame keeps the shape of twice the picture, to a column.
            EXPECT_LE(std::abs((int64_t)w * 2 * c.fh - (int64_t)2 * c.fw * h), 2 * c.fh);
            if (c.fw == 256 && c.fh == 224) {
                EXPECT_EQ(w, 549);
                EXPECT_EQ(h, 480);
            }
            ModalBrowserPlace p;
            ASSERT_TRUE(modal_browser_place(w, h, 512, 448, &p));
            osd_reset_for_tests();
            osd_set_fps_visible(true);
            if (lines >= 2) osd_toast("SLOT 1 SAVED", 60000);
            if (lines >= 3) osd_toast_warning("NOTHING WILL BE SAVED", 60000);
            const uint32_t* toast = nullptr;
            int tw = 0, th = 0;
            ASSERT_EQ(osd_get_toast_canvas(&toast, &tw, &th), 1);
            std::vector<uint32_t> last((size_t)c.fw * c.fh, game);
            std::vector<uint32_t> px((size_t)w * h, 0);
            modal_frame_compose(px.data(), w * 4, w, h, last.data(), c.fw, c.fh, canvas.data(), 512, 448, true);
            auto at = [&](int x, int y) { return px[(size_t)y * w + x]; };
            const int band_top = p.y + p.menu_h, band_end = band_top + p.band_h;
            int x0 = w, y0 = h, x1 = -1, y1 = -1, game_seen = 0, stray = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const uint32_t v = at(x, y);
                    game_seen += v == game;
                    if (v == 0xFF202020u || v == 0xFFFFFFFFu) {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x);
                        y1 = std::max(y1, y);
                        continue;
                    }
                    // The menu's rows to the frame's edges (title bar above
                    // it), the band's colour under it.
                    const bool title_row = y < p.y + (40 * p.menu_h + 447) / 448;
                    const uint32_t want = y >= band_top ? 0xFF171B25u : title_row ? title : body;
                    stray += v != want && !(y >= p.y && y < band_top && (v == title || v == body));
                }
            EXPECT_EQ(game_seen, 0) << "the game shows beside the browser";
            EXPECT_EQ(stray, 0);
            // The toasts' box: whole, in the band, 4 (scaled) from its right.
            const int bw = (int)((int64_t)tw * p.w / 1024), bh = (int)((int64_t)th * p.w / 1024);
            EXPECT_EQ(x1 - x0 + 1, bw);
            EXPECT_EQ(y1 - y0 + 1, bh);
            EXPECT_GE(y0, band_top) << "over the browser";
            EXPECT_LE(y1, band_end - 1) << "out of the band";
            EXPECT_GE(x0, 0);
            EXPECT_EQ(x1, p.x + p.w - 1 - 4 * p.w / 512);
            EXPECT_LE(band_end, h);
        }
}

}  // namespace
