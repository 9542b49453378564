// The save-state menu: opening and closing on the pad, selection, saving and
// loading with thumbnails, and what its canvas draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/state/canvas.h"
#include "runtime/state/osd.h"
#include "runtime/state/statemenu.h"
#include "test_runahead_fixture.h"

namespace {

// Drives the save-state menu by feeding it pad words, key codes and times, then checks its global
// state, the toast text, the files on disk and the canvas pixels. The fixture points the global
// save directory at a temporary one named after the test and resets the menu and toast modules,
// because their state outlives a test. A typical test opens the menu with the Select+R edge, picks
// a row with a key, and presses X to save or A to load. Buttons act on the change from released to
// pressed, so a release has to follow a press before the same button counts again. Thumbnails come
// either from a fake frame copier or from files built byte by byte.
enum : uint32_t {
    PAD_B = 1u << 0, PAD_SELECT = 1u << 2, PAD_UP = 1u << 4, PAD_DOWN = 1u << 5,
    PAD_A = 1u << 8, PAD_X = 1u << 9, PAD_R = 1u << 11, PAD_SELECT_R = PAD_SELECT | PAD_R,
};

bool file_exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// A missing file and an empty one both come back as an empty vector, so callers check the size
// before they index into the result.
Bytes read_file(const std::string& path)
{
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

// An empty vector still creates the file, or cuts an existing one to zero bytes. The ASSERT leaves
// only this helper, which is why it returns void; the calling test carries on.
void write_file(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// A thumbnail file: header words and 14,336 pixels of value pixel(i).
Bytes thumb_file(uint32_t tag, uint32_t w, uint32_t h, size_t pixels, uint32_t (*pixel)(int))
{
    Bytes b;
    // Writes the low byte first whatever the host's byte order: 0x42485454 goes out as 54 54 48
    // 42.
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    };
    put(tag);
    put(w);
    put(h);
    // The pixel count is independent of w and h, so a header can disagree with the data behind it.
    // The file is 12 + 4 * pixels bytes long, 57,356 for 14,336 pixels.
    for (size_t i = 0; i < pixels; i++) put(pixel((int)i));
    return b;
}

// The product wraps modulo 2^32 and the shift clears the top byte for the alpha. For i = 1 the
// product is 0x9E3779B1, which gives 0xFF9E3779.
uint32_t pattern_pixel(int i) { return 0xFF000000u | (uint32_t)(i * 2654435761u >> 8); }

// The host's frame copier: a 256 x 224 frame whose pixel holds its
// coordinates.
int s_copies;
bool copy_frame(uint32_t* dst, uint64_t capacity, int* w, int* h)
{
    // Counted before the capacity check, so a refused call counts too.
    s_copies++;
    if (capacity < 256 * 224) return false;
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 256; x++) dst[y * 256 + x] = (uint32_t)(y << 8 | x);
    *w = 256;
    *h = 224;
    return true;
}

// Reports success for 1024 x 1024 pixels but writes nothing to the buffer: a true result alone
// does not make the picture usable.
bool copy_too_big(uint32_t*, uint64_t, int* w, int* h)
{
    *w = 1024;
    *h = 1024;
    return true;
}

struct StateMenuTest : StateServiceFixture {
    std::string dir;
    char saved_dir[SAVESTATE_DIR_SIZE];
    char saved_quick[SAVESTATE_DIR_SIZE];

    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the machine exists for as long
        // as the menu's settings are being changed.
        StateServiceFixture::SetUp();
        statemenu_reset_for_tests();
        osd_reset_for_tests();
        // Both directories are copied before the first ASSERT below. TearDown runs even when SetUp
        // stops early, and it writes these copies back.
        std::memcpy(saved_dir, g_save_dir, sizeof saved_dir);
        std::memcpy(saved_quick, g_quick_slot_dir, sizeof saved_quick);
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name is cut to 40 characters to keep the path short; two tests that agree in their
        // first 40 would share a directory.
        dir = ::testing::TempDir() + "sm_" + std::string(t->name()).substr(0, 40);
        mkdir(dir.c_str(), 0755);
        // Strictly less, to leave room for the terminating zero; otherwise snprintf would silently
        // cut the path.
        ASSERT_LT(dir.size(), sizeof g_save_dir);
        std::snprintf(g_save_dir, sizeof g_save_dir, "%s", dir.c_str());
        g_quick_slot_dir[0] = 0;
        ASSERT_TRUE(start(busy_colour_rom()));
        info.save_prefix = "save";
        // Entry 0 is the autosave, 1 to 11 are numbered slots and 12 is the quick slot. The
        // directory name is the same on each run, so files left by an interrupted run have to go
        // before a test expects empty slots.
        for (int i = 0; i < 13; i++) {
            std::remove(slot(i).c_str());
            std::remove((slot(i) + ".thumb").c_str());
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 13; i++) {
            std::remove(slot(i).c_str());
            std::remove((slot(i) + ".thumb").c_str());
        }
        // rmdir removes only an empty directory, so the states and thumbnails are deleted first,
        // while g_save_dir still points here.
        rmdir(dir.c_str());
        std::memcpy(g_save_dir, saved_dir, sizeof saved_dir);
        std::memcpy(g_quick_slot_dir, saved_quick, sizeof saved_quick);
        statemenu_reset_for_tests();
        osd_reset_for_tests();
        StateServiceFixture::TearDown();
    }
    // Asks the save-state code for the path instead of building it here, so the fixture cleans up
    // the names that code uses.
    static std::string slot(int i)
    {
        char p[512];
        savestate_slot_path(i, p, sizeof p);
        return p;
    }
    // The empty pad word comes first so that Select+R is a fresh edge. The menu is then shown the
    // pair still held, which must not count as the closing press, and last the release, so the
    // next button starts clean.
    void open_menu()
    {
        statemenu_check_open(0);
        ASSERT_TRUE(statemenu_check_open(PAD_SELECT_R));
        statemenu_on_pad(PAD_SELECT_R, 0);
        statemenu_on_pad(0, 0);
    }
    // Presses and releases a pad button inside the menu.
    void press(uint32_t button, uint32_t t = 0)
    {
        // Without the release below, a second press of the same button would look like one long
        // hold and would wait for the auto-repeat delay.
        statemenu_on_pad(button, t);
        statemenu_on_pad(0, t + 1);
    }
    // The pixels belong to the menu and are laid out 512 to a row. EXPECT is used because ASSERT
    // cannot leave a function that returns a value; callers may get null.
    const uint32_t* canvas()
    {
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(statemenu_get_canvas(&px, &w, &h), 1);
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 448);
        return px;
    }
};

// ---------------------------------------------------------------------------
// Opening, closing, held buttons
// ---------------------------------------------------------------------------

TEST_F(StateMenuTest, OpensOnTheSelectRPressEdgeOnly)
{
    struct Step {
        uint32_t pad;
        bool opens;
    } steps[] = {
        {PAD_SELECT, false}, {PAD_SELECT_R, true},  // R joins Select: an edge of the pair
    };
    for (const Step& s : steps) EXPECT_EQ(statemenu_check_open(s.pad), s.opens) << s.pad;
    EXPECT_TRUE(statemenu_is_open());
    EXPECT_FALSE(statemenu_check_open(PAD_SELECT_R)) << "already open";
    // Close with Select+R held (the pair pressed again inside the menu).
    statemenu_on_pad(0, 0);
    statemenu_on_pad(PAD_SELECT_R, 10);
    EXPECT_FALSE(statemenu_is_open());
    // Still held: no reopening until one of the two is released.
    uint32_t held = PAD_SELECT_R;
    EXPECT_EQ(statemenu_mask_held(held), 0u) << "held across the close";
    EXPECT_FALSE(statemenu_check_open(held));
    EXPECT_FALSE(statemenu_check_open(held));
    // The call updates the holds as well as masking: R is absent from this word, so its hold ends
    // here, while Select stays hidden from the game.
    EXPECT_EQ(statemenu_mask_held(PAD_SELECT), 0u);
    EXPECT_FALSE(statemenu_check_open(PAD_SELECT));
    EXPECT_EQ(statemenu_mask_held(PAD_SELECT_R), PAD_R) << "R was released once, Select was not";
    // The opening check looks at the raw pad, not the masked one: Select is still hidden from the
    // game, yet R joining it again makes an edge.
    EXPECT_TRUE(statemenu_check_open(PAD_SELECT_R));
}

TEST_F(StateMenuTest, ButtonHeldAtCloseReachesTheGameOnlyAfterRelease)
{
    open_menu();
    statemenu_on_pad(PAD_B | PAD_UP, 0);
    EXPECT_FALSE(statemenu_is_open());
    // The steps build on each other. B and Up start out held; the second step lacks B and frees
    // it, the fourth lacks both and frees Up, so the last passes both through.
    struct Step {
        uint32_t pad, game_sees;
    } steps[] = {
        {PAD_B | PAD_UP | PAD_A, PAD_A},  // B and Up still held since the close
        {PAD_UP, 0},
        {PAD_B | PAD_UP, PAD_B},          // B was released once
        {0, 0},
        {PAD_B | PAD_UP, PAD_B | PAD_UP},
    };
    for (const Step& s : steps) EXPECT_EQ(statemenu_mask_held(s.pad), s.game_sees) << s.pad;
}

TEST_F(StateMenuTest, SelectionWrapsAndAutoRepeats)
{
    open_menu();
    EXPECT_EQ(g_statemenu.selection, 1) << "the first opening shows SLOT 01";
    press(PAD_UP);
    EXPECT_EQ(g_statemenu.selection, 0) << "the autosave row above it";
    press(PAD_UP);
    EXPECT_EQ(g_statemenu.selection, 12) << "Up on the first entry wraps to the quick slot";
    press(PAD_DOWN);
    EXPECT_EQ(g_statemenu.selection, 0) << "Down on the last wraps to the first";
    // Holding Down: once at once, again after 350 ms, then every 90 ms.
    struct Tick {
        // The selection starts at 0. The press at 1000 moves it to 1, the delay ends at 1350, and
        // repeats follow at 1440 and 1530; the next would be due at 1620, so 1600 changes nothing.
        uint32_t t;
        int selection;
    } ticks[] = {{1000, 1}, {1100, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1530, 4}, {1600, 4}};
    for (const Tick& k : ticks) {
        statemenu_on_pad(PAD_DOWN, k.t);
        EXPECT_EQ(g_statemenu.selection, k.selection) << "t = " << k.t;
    }
    // Switching to Up restarts the delay; the clock may wrap around.
    statemenu_on_pad(PAD_UP, 0xFFFFFF00u);
    EXPECT_EQ(g_statemenu.selection, 3);
    // The sum wraps round to 93. Unsigned subtraction still gives 349 elapsed, one millisecond
    // short of the delay, where comparing the raw times would go wrong.
    statemenu_on_pad(PAD_UP, 0xFFFFFF00u + 349);
    EXPECT_EQ(g_statemenu.selection, 3);
    statemenu_on_pad(PAD_UP, 0xFFFFFF00u + 350);
    EXPECT_EQ(g_statemenu.selection, 2);
    // Any step lands inside the list, whatever its size.
    struct Move {
        // Each move starts from the row the last one reached, modulo 13: 2 - 20 = -18 gives 8, 8 +
        // 27 = 35 gives 9, a full turn either way stays on 9, and 9 + 4 = 13 gives 0.
        int delta, expect;
    } moves[] = {{-20, 8}, {27, 9}, {13, 9}, {-13, 9}, {4, 0}};
    g_statemenu.selection = 2;
    for (const Move& m : moves) {
        statemenu_move(m.delta);
        EXPECT_EQ(g_statemenu.selection, m.expect) << m.delta;
    }
    g_statemenu.selection = 2;
    // The selection survives closing and reopening.
    press(PAD_B);
    EXPECT_FALSE(statemenu_is_open());
    // An empty pad word ends the hold that closing with B left on that button.
    statemenu_mask_held(0);
    open_menu();
    EXPECT_EQ(g_statemenu.selection, 2);
}

TEST_F(StateMenuTest, KeysSelectEntriesAndClose)
{
    open_menu();
    // An ignored key must leave the row of the case before it: 12 from 'q' survives the repeated
    // '4' and the 'x', and the last '4' shows that a fresh press still works.
    struct Case {
        int key;
        bool repeat;
        int selection;
    } cases[] = {
        // A digit picks the row of that number; '=' the autosave row.
        {'1', false, 1}, {'9', false, 9}, {'0', false, 10}, {'-', false, 11}, {'=', false, 0}, {'q', false, 12},
        {'4', true, 12},  // repeated presses are ignored
        {'x', false, 12}, {'4', false, 4},
    };
    for (const Case& c : cases) {
        statemenu_on_key(c.key, c.repeat);
        EXPECT_EQ(g_statemenu.selection, c.selection) << (char)c.key;
        EXPECT_TRUE(statemenu_is_open());
    }
    // 27 is Escape and 8 is Backspace. Closing ignores auto-repeat as well, so only a fresh press
    // leaves the menu.
    statemenu_on_key(27, true);
    EXPECT_TRUE(statemenu_is_open());
    statemenu_on_key(8, false);
    EXPECT_FALSE(statemenu_is_open());
    open_menu();
    statemenu_on_key(27, false);
    EXPECT_FALSE(statemenu_is_open());
    statemenu_on_key('2', false);
    EXPECT_EQ(g_statemenu.selection, 4) << "closed: keys do nothing";
}

// The key hint names a key for every row the menu offers: each key it
// names, pressed, picks a row, and together they pick all of them.
TEST_F(StateMenuTest, KeyHintNamesAKeyForEveryRow)
{
    struct Keys {
        const char* load;
        const char* save;
    } keys[] = {{"X", "S"}, {"Return", "Right Shift"}, {"Left Ctrl", "Left Alt"}};
    for (const Keys& k : keys) {
        statemenu_set_keys(k.load, k.save);
        std::string hint = statemenu_key_hint();
        SCOPED_TRACE(hint);
        // The hint is drawn from x = 20 in characters 8 pixels wide: (512 - 20) / 8 leaves room
        // for 61 whole ones.
        EXPECT_LE(hint.size(), 61u) << "wider than the canvas";
        size_t at = hint.find(" SLOT");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(hint.rfind("KEYS: ", 0), 0u);
        std::string named = hint.substr(6, at - 6);  // "= 1-9 0 - Q"
        std::vector<int> picks;
        for (size_t i = 0; i < named.size(); i++) {
            char ch = named[i];
            if (ch == ' ') continue;
            // A dash makes a range only when it touches a character on both sides. The lone dash
            // in "0 - Q" has spaces around it and is taken as a key itself, so "= 1-9 0 - Q"
            // yields 13 keys.
            if (i + 2 < named.size() && named[i + 1] == '-' && named[i + 2] != ' ') {  // a range "1-9"
                for (char d = ch; d <= named[i + 2]; d++) picks.push_back(d);
                i += 2;
            } else {
                // The hint shows letters in upper case, while the menu is sent them in lower case.
                picks.push_back(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            }
        }
        open_menu();
        std::vector<bool> reached(STATEMENU_ENTRIES, false);
        for (int key : picks) {
            // From two different rows: a key that does nothing leaves them apart.
            g_statemenu.selection = 5;
            statemenu_on_key(key, false);
            int from5 = g_statemenu.selection;
            g_statemenu.selection = 6;
            statemenu_on_key(key, false);
            EXPECT_EQ(g_statemenu.selection, from5) << "the named key " << (char)key << " picks no row";
            if (g_statemenu.selection == from5) reached[from5] = true;
        }
        // The next round opens the menu again, and the opening check refuses while it is already
        // open.
        statemenu_close();
        for (int e = 0; e < STATEMENU_ENTRIES; e++) EXPECT_TRUE(reached[e]) << "no key named for entry " << e;
    }
    statemenu_set_keys("X", "S");
}

// ---------------------------------------------------------------------------
// Save and load
// ---------------------------------------------------------------------------

TEST_F(StateMenuTest, SavingWritesTheStateAndItsThumbnail)
{
    statemenu_set_frame_capture(copy_frame);
    open_menu();
    statemenu_on_key('4', false);
    // The counter is shared by the whole program, so it is cleared just before the press to count
    // only this save's copies.
    s_copies = 0;
    press(PAD_X);
    EXPECT_EQ(s_copies, 1);
    // The row SLOT 04 is the file save4.sav, the one Shift+F4 writes, and
    // every text about it says 4.
    EXPECT_TRUE(file_exists(dir + "/save4.sav"));
    EXPECT_STREQ(g_statemenu.result, "SAVED SLOT 04");
    EXPECT_STREQ(osd_toast_text(), "Slot 4 saved");
    EXPECT_TRUE(statemenu_is_open());
    Bytes t = read_file(dir + "/save4.sav.thumb");
    // Has to stop the test on a mismatch, since the checks below index into the bytes.
    ASSERT_EQ(t.size(), (size_t)STATEMENU_THUMB_FILE_SIZE);
    EXPECT_EQ(std::string(t.begin(), t.begin() + 4), "STHB");
    auto word = [&](size_t at) {
        return (uint32_t)t[at] | (uint32_t)t[at + 1] << 8 | (uint32_t)t[at + 2] << 16 | (uint32_t)t[at + 3] << 24;
    };
    EXPECT_EQ(word(4), 128u);
    EXPECT_EQ(word(8), 112u);
    // Pixel (x, y) of the thumbnail is frame pixel (2x, 2y), opaque.
    struct Probe {
        // Probe (5, 7) is pixel 7 * 128 + 5 = 901, at byte 12 + 3604 = 3616, and must hold frame
        // pixel (10, 14), that is 0xFF000E0A. The last probe is the final pixel of the thumbnail.
        int x, y;
    } probes[] = {{0, 0}, {5, 7}, {127, 111}};
    for (const Probe& p : probes)
        EXPECT_EQ(word(12 + 4 * (size_t)(p.y * 128 + p.x)), 0xFF000000u | (uint32_t)(2 * p.y) << 8 | (uint32_t)(2 * p.x));
    // The menu re-read its thumbnails and shows the new one.
    ASSERT_TRUE(statemenu_thumbnail(4));
    EXPECT_EQ(statemenu_thumbnail(4)[0], 0xFF000000u);
    EXPECT_FALSE(statemenu_thumbnail(3));
    // The quick slot.
    statemenu_on_key('q', false);
    press(PAD_X);
    EXPECT_STREQ(g_statemenu.result, "QUICK STATE SAVED");
    EXPECT_STREQ(osd_toast_text(), "Quick state saved");
    EXPECT_TRUE(file_exists(slot(12)));
    EXPECT_TRUE(statemenu_thumbnail(12));
}

TEST_F(StateMenuTest, FailedSaveShowsItsResult)
{
    open_menu();
    // A save directory that cannot be created.
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s/missing/deeper", dir.c_str());
    statemenu_on_key('2', false);
    press(PAD_X);
    EXPECT_STREQ(g_statemenu.result, "SAVE FAILED: SLOT 02");
    EXPECT_STREQ(osd_toast_text(), "Slot 2 not saved: cannot write");
    statemenu_on_key('q', false);
    press(PAD_X);
    EXPECT_STREQ(g_statemenu.result, "QUICK SAVE FAILED");
    // The autosave row has a name of its own.
    statemenu_on_key('=', false);
    press(PAD_X);
    EXPECT_STREQ(g_statemenu.result, "SAVE FAILED: AUTOSAVE");
    // TearDown builds the slot paths from this directory, so it must be right again before the
    // test ends.
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s", dir.c_str());
    // In case the failed saves created the first of the two levels; left behind, it would keep
    // TearDown from removing the test's directory. If it does not exist, the call just fails.
    rmdir((dir + "/missing").c_str());
}

TEST_F(StateMenuTest, SaveWithoutAPictureDropsTheOldThumbnail)
{
    statemenu_set_frame_capture(copy_frame);
    open_menu();
    statemenu_on_key('1', false);
    press(PAD_X);
    ASSERT_TRUE(file_exists(slot(1) + ".thumb"));
    // Saved again with no picture at all: the old one would show another moment.
    statemenu_reset_for_tests();
    // The reset closed the menu and dropped the frame copier, so the menu is opened afresh and the
    // next save has no picture to store.
    open_menu();
    statemenu_on_key('1', false);
    press(PAD_X);
    EXPECT_STREQ(g_statemenu.result, "SAVED SLOT 01");
    EXPECT_FALSE(file_exists(slot(1) + ".thumb"));
    EXPECT_FALSE(statemenu_thumbnail(1));
    // A capture that does not fit the scratch copy is not used.
    statemenu_set_frame_capture(copy_too_big);
    // The thumbnail was already gone before this press, so the check below shows that none was
    // written.
    press(PAD_X);
    EXPECT_FALSE(file_exists(slot(1) + ".thumb"));
}

TEST_F(StateMenuTest, LoadingAnEmptySlotKeepsTheMenuOpen)
{
    open_menu();
    statemenu_on_key('2', false);
    uint64_t loads = g_state_load_count;
    press(PAD_A);
    EXPECT_EQ(g_state_load_count, loads) << "the state loader was not called";
    EXPECT_TRUE(statemenu_is_open());
    EXPECT_STREQ(g_statemenu.result, "SLOT 02 IS EMPTY");
    EXPECT_STREQ(osd_toast_text(), "Slot 2 empty");
    // An empty file counts as empty too.
    write_file(slot(2), {});
    press(PAD_A);
    EXPECT_STREQ(g_statemenu.result, "SLOT 02 IS EMPTY");
    statemenu_on_key('q', false);
    press(PAD_A);
    EXPECT_STREQ(g_statemenu.result, "QUICK SLOT IS EMPTY");
    EXPECT_STREQ(osd_toast_text(), "Quick slot is empty");
    EXPECT_EQ(g_state_load_count, loads);
}

TEST_F(StateMenuTest, LoadingRestoresTheSlotAndCloses)
{
    run_frames(2);
    Bytes at_save = machine_image();
    open_menu();
    statemenu_on_key('6', false);
    press(PAD_X);
    statemenu_close();
    statemenu_mask_held(0);
    run_frames(3);
    // Guards the test itself: if the three frames had changed nothing, the comparison after the
    // load would prove nothing.
    ASSERT_NE(machine_image(), at_save);
    open_menu();
    EXPECT_EQ(g_statemenu.selection, 6);
    uint64_t loads = g_state_load_count;
    press(PAD_A);
    EXPECT_FALSE(statemenu_is_open());
    EXPECT_EQ(g_state_load_count, loads + 1);
    EXPECT_EQ(machine_image(), at_save);
    EXPECT_STREQ(osd_toast_text(), "Slot 6 loaded");
    EXPECT_STREQ(g_statemenu.result, "");
    // A damaged file: the load fails, the menu stays open with its message
    // and the toast says why (not an earlier recorder's format).
    write_file(slot(6), Bytes(64, 0x5A));
    open_menu();
    press(PAD_A);
    EXPECT_TRUE(statemenu_is_open());
    EXPECT_STREQ(g_statemenu.result, "LOAD FAILED: SLOT 06");
    EXPECT_STREQ(osd_toast_text(), "Slot 6 not loaded: not a state");
    // No frame has run since the good load, so the machine must still match the saved image byte
    // for byte.
    EXPECT_EQ(machine_image(), at_save);
}

// ---------------------------------------------------------------------------
// Thumbnail files
// ---------------------------------------------------------------------------

TEST_F(StateMenuTest, OnlyWholeThumbnailFilesAreRead)
{
    // The header cases carry plenty of data, so only the header can cause the refusal: 128 x 111
    // needs 14,208 pixels and gets 14,336. Extra data after the needed pixels is accepted.
    struct Case {
        const char* what;
        Bytes file;
        bool loaded;
    } cases[] = {
        {"whole", thumb_file(STATEMENU_THUMB_TAG, 128, 112, 14336, pattern_pixel), true},
        {"height 111", thumb_file(STATEMENU_THUMB_TAG, 128, 111, 14336, pattern_pixel), false},
        {"width 256", thumb_file(STATEMENU_THUMB_TAG, 256, 112, 14336, pattern_pixel), false},
        {"other tag", thumb_file(0x42485454u, 128, 112, 14336, pattern_pixel), false},
        {"one pixel short", thumb_file(STATEMENU_THUMB_TAG, 128, 112, 14335, pattern_pixel), false},
        {"header only", thumb_file(STATEMENU_THUMB_TAG, 128, 112, 0, pattern_pixel), false},
        {"half a header", Bytes{'S', 'T', 'H', 'B', 128, 0}, false},
        {"empty", Bytes{}, false},
        {"longer than needed", thumb_file(STATEMENU_THUMB_TAG, 128, 112, 20000, pattern_pixel), true},
    };
    for (const Case& c : cases) {
        write_file(slot(4) + ".thumb", c.file);
        // The whole file comes first, so the refused case after it also shows that the earlier
        // picture is dropped, not kept.
        statemenu_load_thumbs();
        EXPECT_EQ(statemenu_thumbnail(4) != nullptr, c.loaded) << c.what;
        if (c.loaded) {
            const uint32_t* t = statemenu_thumbnail(4);
            for (int i : {0, 1, 777, 14335}) EXPECT_EQ(t[i], pattern_pixel(i)) << c.what << " pixel " << i;
        }
    }
    EXPECT_TRUE(g_statemenu.thumbs_loaded);
}

TEST_F(StateMenuTest, PendingThumbnailFollowsTheFramesWhileClosed)
{
    // The top bytes differ, 0x11 in the first pixel and 0 elsewhere, to show that the thumbnail is
    // made opaque whatever the frame holds there.
    std::vector<uint32_t> frame(300 * 200, 0x00ABCDEFu);
    frame[0] = 0x11223344u;
    statemenu_capture_thumb(frame.data(), 300, 200);
    ASSERT_TRUE(statemenu_pending_thumbnail());
    EXPECT_EQ(statemenu_pending_thumbnail()[0], 0xFF223344u);
    EXPECT_EQ(statemenu_pending_thumbnail()[1], 0xFFABCDEFu);
    open_menu();
    frame[0] = 0x00000001u;
    statemenu_capture_thumb(frame.data(), 300, 200);
    EXPECT_EQ(statemenu_pending_thumbnail()[0], 0xFF223344u) << "not while open";
    statemenu_close();
    // Null pixels and a zero width are each ignored and leave the earlier thumbnail in place, even
    // with the menu closed.
    statemenu_capture_thumb(nullptr, 300, 200);
    statemenu_capture_thumb(frame.data(), 0, 200);
    EXPECT_EQ(statemenu_pending_thumbnail()[0], 0xFF223344u);
    statemenu_capture_thumb(frame.data(), 300, 200);
    EXPECT_EQ(statemenu_pending_thumbnail()[0], 0xFF000001u);
}

// ---------------------------------------------------------------------------
// The picture
// ---------------------------------------------------------------------------

// Text drawn by the menu at (x, y) in colour on a background of bg equals
// the same text drawn alone.
void expect_text(const uint32_t* px, int x, int y, const char* text, uint32_t colour, uint32_t bg, int scale = 1)
{
    int w = (int)std::strlen(text) * 8 * scale, h = 8 * scale;
    // The reference is filled with the background first, so the pixels between the strokes are
    // compared as well; a wrong card colour fails just like a wrong letter.
    std::vector<uint32_t> ref((size_t)w * h, bg);
    OsdCanvas c = {ref.data(), w, h};
    osd_draw_text(c, 0, 0, text, colour, scale);
    for (int r = 0; r < h; r++)
        for (int k = 0; k < w; k++)
            ASSERT_EQ(px[(y + r) * 512 + x + k], ref[(size_t)r * w + k]) << text << " at " << k << "," << r;
}

TEST_F(StateMenuTest, CanvasOnlyWhileOpen)
{
    // The outputs start with junk values, so the checks show that a closed menu really writes null
    // and zeros. The pointer is never dereferenced.
    const uint32_t* px = (const uint32_t*)1;
    int w = 1, h = 1;
    EXPECT_EQ(statemenu_get_canvas(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    open_menu();
    EXPECT_TRUE(canvas());
    EXPECT_FALSE(g_statemenu.dirty);
}

TEST_F(StateMenuTest, RowsShownFollowTheSelection)
{
    open_menu();
    struct Case {
        // The selected row sits in the middle of three unless the list ends: the first row is
        // selection - 1, held between 0 and 10. Selection 7 shows rows 6 to 8, counted from one as
        // 07-09; selection 12 would give 11 and is held at 10.
        int selection;
        const char* counter;
        int first_row;
    } cases[] = {{0, "01-03 / 13", 0}, {1, "01-03 / 13", 0}, {2, "02-04 / 13", 1}, {7, "07-09 / 13", 6},
                 {11, "11-13 / 13", 10}, {12, "11-13 / 13", 10}};
    for (const Case& c : cases) {
        g_statemenu.selection = c.selection;
        // Writing the selection directly bypasses the menu's own moves, so the redraw has to be
        // asked for by hand.
        g_statemenu.dirty = true;
        const uint32_t* px = canvas();
        ASSERT_TRUE(px);
        expect_text(px, 20, 42, c.counter, 0xFF7F8796u, 0xFF0F1118u);
        for (int k = 0; k < 3; k++) {
            int j = c.first_row + k, y = 112 * k;
            bool sel = j == c.selection;
            char label[24];
            if (j == 12) std::snprintf(label, sizeof label, "QUICK");
            else if (j == 0) std::snprintf(label, sizeof label, "AUTOSAVE");
            else std::snprintf(label, sizeof label, "SLOT %02d", j);
            uint32_t card = sel ? 0xFF2B2830u : 0xFF191D27u;
            EXPECT_EQ(px[(y + 52) * 512 + 20], sel ? 0xFFFFD24Du : 0xFF303746u) << "selection " << c.selection;
            expect_text(px, 32, y + 66, label, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, card);
            expect_text(px, 242, y + 94, "NEW SLOT", sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, card);
            if (sel) expect_text(px, 420, y + 136, "SELECT", 0xFFFFD24Du, card);
        }
    }
    expect_text(canvas(), 20, 12, "SAVE STATES", 0xFFFFD24Du, 0xFF171B25u, 2);
    // The keyboard's keys are named as keys, apart from the pad's buttons
    // in the line above; the host tells the menu which keys they are.
    // Every row has its key named, in the rows' order.
    expect_text(canvas(), 20, 422, "KEYS: = 1-9 0 - Q SLOT  X KEY LOAD  S KEY SAVE  ESC BACK", 0xFFB8BDC8u,
                0xFF171B25u);
    // Nothing marks the canvas dirty here, so the new names must bring about the redraw
    // themselves. This hint is exactly 61 characters long, which leaves no room for the ESC part.
    statemenu_set_keys("Return", "Right Shift");
    expect_text(canvas(), 20, 422, "KEYS: = 1-9 0 - Q SLOT  RETURN KEY LOAD  RIGHT SHIFT KEY SAVE", 0xFFB8BDC8u,
                0xFF171B25u);
}

TEST_F(StateMenuTest, CardShowsThumbnailOrSavedBox)
{
    open_menu();
    statemenu_on_key('1', false);
    press(PAD_X);  // slot 1 saved, no picture
    write_file(slot(2) + ".thumb", thumb_file(STATEMENU_THUMB_TAG, 128, 112, 14336, pattern_pixel));
    // Any content will do for the card to count as saved, as long as the file is not empty; this
    // state is never loaded.
    write_file(slot(2), Bytes(16, 1));
    // The files were written behind the menu's back, so it has to read the thumbnails again.
    statemenu_load_thumbs();
    g_statemenu.dirty = true;
    const uint32_t* px = canvas();
    // Rows 0, 1, 2 shown (selection 1). Row 0: new; row 1: saved, no picture;
    // row 2: the thumbnail reduced to 116 x 100 at (108, 224 + 55).
    expect_text(px, 142, 0 + 98, "NEW", 0xFF707887u, 0xFF242A35u);
    expect_text(px, 142, 112 + 98, "SAVED", 0xFF9AA3B2u, 0xFF242A35u);
    struct Probe {
        int x, r;
    } probes[] = {{1, 1}, {57, 50}, {114, 98}};
    for (const Probe& p : probes) {
        // Integer division picks the nearest source pixel at or before the point: (57, 50) maps to
        // (62, 56), pixel 7230 of the pattern. The probes keep off the box's edge, where the
        // outline covers the picture.
        int tx = p.x * 128 / 116, ty = p.r * 112 / 100;
        EXPECT_EQ(px[(224 + 55 + p.r) * 512 + 108 + p.x], pattern_pixel(ty * 128 + tx) | 0xFF000000u);
    }
    EXPECT_EQ(px[(224 + 55) * 512 + 108], 0xFF3A4352u) << "outline";
    // A saved slot shows its date instead of NEW SLOT.
    for (int x = 242; x < 242 + 64; x++) {
        uint32_t c = px[(112 + 94) * 512 + x];
        EXPECT_TRUE(c == 0xFF2B2830u || c == 0xFFFFFFFFu);
    }
    g_statemenu.result[0] = 0;
}

TEST_F(StateMenuTest, ResultLineIsDrawnAndClearedByMoving)
{
    open_menu();
    press(PAD_A);
    const uint32_t* px = canvas();
    expect_text(px, 20, 436, "SLOT 01 IS EMPTY", 0xFFFFD24Du, 0xFF171B25u);
    press(PAD_DOWN);
    EXPECT_STREQ(g_statemenu.result, "");
    px = canvas();
    for (int x = 20; x < 200; x++) EXPECT_EQ(px[440 * 512 + x], 0xFF171B25u);
}

} // namespace
