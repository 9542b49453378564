// Disc sets, sibling discs by name, cue sheets and the launcher's own disc
// identification.
#include "launcher/media/disc_set.h"

#include <gtest/gtest.h>

#include "media_test_files.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// Checks the disc set code against small tables and against real files written to a fresh
// directory. The name test needs no files; the fixture tests start from a three-disc set and
// follow it from labels and path matching to finding sibling discs on disk. The identification
// tests write disc images or cue sheets, then pass only the path to the fallback, which must read
// everything else from the file. Table loops trace the row's name, so a failure shows which input
// broke.
TEST(DiscNames, DeriveTable)
{
    // `space` asks for a blank between the word and the number, so "Disc1" does not match when it
    // is set. The number must match whole: replacing 1 leaves "Disc 12" alone. `replaced` counts
    // every occurrence changed in the file name, ignoring letter case.
    struct Case {
        const char* source;
        const char* word;
        bool space;
        int from, to;
        int replaced;
        const char* out;
    } cases[] = {
        {"/g/Game (Disc 1).cue", "disc", true, 1, 2, 1, "/g/Game (Disc 2).cue"},
        {"/g/GAME_CD1.BIN", "cd", false, 1, 2, 1, "/g/GAME_CD2.BIN"},
        {"/g/Game (Disc 12).cue", "disc", true, 1, 2, 0, ""},
        {"/g/Game (disc 1) disc 1.cue", "disc", true, 1, 3, 2, "/g/Game (disc 3) disc 3.cue"},
        // Folder names are never rewritten, only the file name.
        {"/games/Disc 1/Game (Disc 1).cue", "disc", true, 1, 2, 1, "/games/Disc 1/Game (Disc 2).cue"},
        {"C:\\Disc 1\\Game.cue", "disc", true, 1, 2, 0, ""},
        {"/g/Game Disc1.cue", "disc", true, 1, 2, 0, ""},
        {"/g/Game (Disc 2).cue", "disc", true, 2, 10, 1, "/g/Game (Disc 10).cue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The buffer starts as "x" so that a call which replaces nothing must still overwrite it
        // to pass.
        char out[512] = "x";
        EXPECT_EQ(oui_derive_disc_names(c.source, c.word, c.space, c.from, c.to, out, sizeof out), c.replaced);
        EXPECT_STREQ(out, c.out);
    }
    // The result "Game (Disc 2).cue" needs 17 characters and a terminator, so a 10-byte buffer
    // gives 0, not a shortened path.
    char tiny[10];
    EXPECT_EQ(oui_derive_disc_names("Game (Disc 1).cue", "disc", true, 1, 2, tiny, sizeof tiny), 0);
    EXPECT_EQ(oui_derive_disc_names(nullptr, "disc", true, 1, 2, tiny, sizeof tiny), 0);
}

// GoogleTest builds a new fixture for each test, so changes to the block or its paths never reach
// the next one. The rows hold bare file names; d1 to d3 are the same names inside the test
// directory.
class DiscSetFiles : public ::testing::Test {
public:
    std::string dir;
    std::string d1, d2, d3;
    DiscEntry rows[4];
    DiscSetBlock b{};
    void SetUp() override
    {
        dir = fresh_test_dir();
        d1 = dir + "/Game (Disc 1).cue";
        d2 = dir + "/Game (Disc 2).cue";
        d3 = dir + "/Game (Disc 3).cue";
        rows[0] = {1, "Disc One", "Game (Disc 1).cue"};
        // Number 0 and a null label make the set fall back on the position: index 1 becomes number
        // 2 and label "Disc 2".
        rows[1] = {0, nullptr, "Game (Disc 2).cue"};
        rows[2] = {3, "", "Game (Disc 3).cue"};
        rows[3] = {4, "never counted", ""};
        disc_set_init(&b, rows, 4);
    }
};

TEST_F(DiscSetFiles, RowsLabelsAndNumbers)
{
    EXPECT_EQ(b.disc_count, 3);  // the row without a default path ends the set
    EXPECT_EQ(disc_set_current(&b), 0);
    EXPECT_STREQ(disc_set_label(&b, 0), "Disc One");
    EXPECT_STREQ(disc_set_label(&b, 1), "Disc 2");
    EXPECT_STREQ(disc_set_label(&b, 2), "Disc 3");
    EXPECT_STREQ(disc_set_label(&b, 3), "");
    EXPECT_EQ(disc_set_number(&b, 1), 2);
    // An index past the last disc gives 0, which no disc here has as its number.
    EXPECT_EQ(disc_set_number(&b, 5), 0);
    EXPECT_STREQ(disc_set_expected_name(&b, 0), "Game (Disc 1).cue");
    // Null rows win over the count of 3: the set is empty, nothing is selected (-1), and matching
    // returns 0.
    DiscSetBlock none{};
    disc_set_init(&none, nullptr, 3);
    EXPECT_EQ(none.disc_count, 0);
    EXPECT_EQ(none.selected_disc, -1);
    EXPECT_EQ(disc_set_match(&none, "/x.cue", true), 0);
}

TEST_F(DiscSetFiles, MatchByPathOrStem)
{
    // The stem matches whatever the folder and the letter case.
    EXPECT_EQ(disc_set_match(&b, "/elsewhere/GAME (DISC 2).CUE", true), 2);
    // The match returns the disc number, 2, while `selected_disc` keeps the zero-based index, 1.
    EXPECT_EQ(b.selected_disc, 1);
    // No match: the path becomes the current disc's.
    EXPECT_EQ(disc_set_match(&b, "/x/other.cue", true), 2);
    EXPECT_STREQ(b.disc_paths[1], "/x/other.cue");
    EXPECT_EQ(disc_set_match(&b, "/x/other.cue", true), 2);
}

// Stands in for the launcher's own storage: the search reports each sibling through this callback,
// and `ctx` is the very block being searched. snprintf cuts an overlong path to the slot and keeps
// it terminated.
static void record_path(void* ctx, int32_t i, const char* path)
{
    auto* b = static_cast<DiscSetBlock*>(ctx);
    std::snprintf(b->disc_paths[i], sizeof b->disc_paths[i], "%s", path);
}

TEST_F(DiscSetFiles, SiblingsFoundBesideTheFirstLocatedDisc)
{
    EXPECT_EQ(disc_set_find_siblings(&b, record_path, &b), 0);  // none located yet
    // Neither x.bin nor y.bin is ever written, so a sibling counts as found by its cue file alone.
    media_write_text(d1, "FILE \"x.bin\" BINARY\n");
    media_write_text(d3, "FILE \"y.bin\" BINARY\n");
    // One located disc gives the search its folder and name pattern, so this path must be set
    // before the second search.
    std::snprintf(b.disc_paths[0], sizeof b.disc_paths[0], "%s", d1.c_str());
    EXPECT_EQ(disc_set_located(&b), 1);
    EXPECT_EQ(disc_set_find_siblings(&b, record_path, &b), 1);  // disc 2 is missing on disk
    EXPECT_EQ(std::string(b.disc_paths[2]), d3);
    EXPECT_EQ(disc_set_located(&b), 2);
    EXPECT_STREQ(b.disc_paths[1], "");

    // A folder named like a disc is not a disc.
    fs::create_directory(d2);
    EXPECT_FALSE(disc_set_present(&b, 1));
}

// A 2,048-byte-sector image with the primary volume descriptor at sector 16.
static MediaBytes iso_image(size_t sector, size_t data_offset)
{
    // Seventeen sectors are just enough to hold sector 16. With 2,352-byte sectors and offset 24
    // the descriptor starts at 16 * 2352 + 24 = 37656. The offset skips the sync and header bytes
    // of a raw sector: 16 for Mode 1, 24 for Mode 2 Form 1. It must leave six bytes free in the
    // sector for the writes below.
    MediaBytes img(sector * 17, 0);
    uint8_t* pvd = img.data() + 16 * sector + data_offset;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    return img;
}

TEST(DiscIdentify, FallbackChecksTheIsoHeader)
{
    std::string dir = fresh_test_dir();
    // zeros.bin has 20 raw sectors, long enough to reach the descriptor in each layout, so it
    // fails on content. short.iso ends long before sector 16 and must fail without a full read.
    struct Case {
        const char* name;
        MediaBytes bytes;
        int status;
    } cases[] = {
        {"cooked.iso", iso_image(2048, 0), DISC_STATUS_WARNINGS},
        {"raw1.bin", iso_image(2352, 16), DISC_STATUS_WARNINGS},
        {"raw2.bin", iso_image(2352, 24), DISC_STATUS_WARNINGS},
        {"zeros.bin", MediaBytes(2352 * 20, 0), DISC_STATUS_UNKNOWN},
        {"short.iso", MediaBytes(100, 1), DISC_STATUS_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = dir + "/" + c.name;
        media_write(p, c.bytes);
        DiscInfo info;
        disc_identify_fallback(p.c_str(), "SLUS-00000", "", &info);
        EXPECT_EQ(info.status, c.status);  // never "verified" by the fallback
        EXPECT_EQ(info.iso_header_ok, c.status == DISC_STATUS_WARNINGS);
        EXPECT_STREQ(info.serial, "SLUS-00000");
        EXPECT_STREQ(info.region, "NTSC-U");
    }
    DiscInfo info;
    // A region passed in is kept even when the image can't be opened; only the status depends on
    // the file.
    disc_identify_fallback((dir + "/missing.iso").c_str(), "", "PAL", &info);
    EXPECT_EQ(info.status, DISC_STATUS_UNKNOWN);
    EXPECT_STREQ(info.region, "PAL");
    disc_identify_fallback("", "", "", &info);
    EXPECT_EQ(info.status, DISC_STATUS_UNKNOWN);
    EXPECT_STREQ(info.region, "");
}

TEST(DiscIdentify, CueSheetsNameTheirImageBesideThem)
{
    std::string dir = fresh_test_dir();
    fs::create_directories(dir + "/set/tracks");
    media_write(dir + "/set/tracks/Game (Track 1).bin", iso_image(2352, 24));
    // A valid image outside the set folder: escape.cue can only end as unknown because its path is
    // refused, not because the target is bad.
    media_write(dir + "/outside.bin", iso_image(2352, 24));
    // `tracks` counts TRACK lines separately from the file name, so escape.cue still reports 1.
    // `found` says only that a usable name was read: unquoted.cue passes although none.bin does
    // not exist, and then its status stays unknown. In good.cue the second image is missing too,
    // but only the first one is examined.
    struct Case {
        const char* name;
        const char* text;
        bool found;
        int tracks;
        int status;
    } cases[] = {
        {"good.cue",
         "FILE \"tracks/Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"tracks/Game (Track 2).bin\" BINARY\r\n  TRACK 02 AUDIO\r\n",
         true, 2, DISC_STATUS_WARNINGS},
        {"unquoted.cue", "FILE tracks/none.bin BINARY\nTRACK 01 MODE2/2352\n", true, 1, DISC_STATUS_UNKNOWN},
        {"escape.cue", "FILE \"../outside.bin\" BINARY\nTRACK 01 MODE2/2352\n", false, 1, DISC_STATUS_UNKNOWN},
        {"absolute.cue", "FILE \"/etc/passwd\" BINARY\n", false, 0, DISC_STATUS_UNKNOWN},
        {"open quote.cue", "FILE \"tracks/Game (Track 1).bin BINARY\n", false, 0, DISC_STATUS_UNKNOWN},
        {"empty.cue", "", false, 0, DISC_STATUS_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cue = dir + "/set/" + c.name;
        media_write_text(cue, c.text);
        char first[1024];
        // Starting at -1 proves the count is written even when no file name is found.
        int32_t tracks = -1;
        EXPECT_EQ(disc_cue_first_file(cue.c_str(), first, sizeof first, &tracks), c.found);
        EXPECT_EQ(tracks, c.tracks);
        DiscInfo info;
        disc_identify_fallback(cue.c_str(), "", "", &info);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.track_count, c.tracks);
    }
}
