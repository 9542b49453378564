// MSU-1 tests: enabling and base paths, pack detection, registers, the data
// port, track play/loop/stop, volume, resampling and bad pack files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/apu/audio_out.h"
#include "runtime/apu/msu1.h"

namespace {

struct Frame {
    int16_t l, r;
};

// The frame a generated track holds at index i.
Frame track_frame(int i) { return {(int16_t)(i * 100 + 7), (int16_t)(-i * 100 - 3)}; }

// An empty vector still creates the file, with length 0, and "wb" empties an older one, so a case
// can replace the track of the case before it. A failed open ends only this helper, not the
// calling test.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// "MSU1" + loop point (when header) and frames track_frame(0 .. frames-1).
std::vector<uint8_t> pcm_bytes(int frames, bool header, uint32_t loop)
{
    // Without a header the loop argument is dropped and the file starts directly with samples.
    std::vector<uint8_t> b;
    if (header) {
        // The loop point is a little-endian frame index, not a byte offset: 4 is stored as 04 00
        // 00 00 and means frame 4, which begins at byte 8 + 4 * 4 = 24.
        b = {'M', 'S', 'U', '1', (uint8_t)loop, (uint8_t)(loop >> 8), (uint8_t)(loop >> 16), (uint8_t)(loop >> 24)};
    }
    for (int i = 0; i < frames; i++) {
        Frame f = track_frame(i);
        // Each frame takes four bytes, left before right and low byte before high. Frame 1 is 107
        // and -103, stored as 6B 00 99 FF.
        b.push_back((uint8_t)f.l);
        b.push_back((uint8_t)((uint16_t)f.l >> 8));
        b.push_back((uint8_t)f.r);
        b.push_back((uint8_t)((uint16_t)f.r >> 8));
    }
    return b;
}

// The module and the audio converter keep their state in globals, so the fixture sets both to
// known values before each test and puts them back afterwards. File names are built from base,
// which keeps the packs of different tests apart.
class Msu1 : public ::testing::Test {
protected:
    std::string dir;     // per-test pack directory, ends in "/"
    std::string base;    // dir + "game"
    double saved_rate = 0;

    void SetUp() override
    {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = ::testing::TempDir() + "msu1_" + t->test_suite_name() + "_" + t->name() + "/";
        std::error_code ec;
        // The error code overload does not throw, so a directory that does not exist yet is no
        // problem.
        std::filesystem::remove_all(dir, ec);   // leftovers of an earlier run
        mkdir(dir.c_str(), 0755);
        base = dir + "game";
        saved_rate = g_audio_converter.output_rate;
        // At 44,100 Hz one output frame uses exactly one track frame. The tests that compare frame
        // indices depend on this; ResamplesToTheOutputRate sets other rates itself.
        g_audio_converter.output_rate = 44100;
        msu1_set_track_resolver(nullptr, nullptr);
    }
    void TearDown() override
    {
        msu1_shutdown();
        // msu1_init reads the variable, so it has to be gone before the call on the next line.
        // That leaves the module switched off for the next test.
        unsetenv("KORVANE_MSU1");
        msu1_init();
        msu1_set_track_resolver(nullptr, nullptr);
        g_audio_converter.output_rate = saved_rate;
    }
    // The variable must be set before msu1_init runs, because that call picks the mode. Calling
    // this again within a test applies a new value, which the table tests rely on.
    void enable(const std::string& value)
    {
        setenv("KORVANE_MSU1", value.c_str(), 1);
        msu1_init();
    }
    // The number is written in decimal without padding, so track 0x1234 becomes game-4660.pcm.
    void track(int n, const std::vector<uint8_t>& bytes) { write_bytes(base + "-" + std::to_string(n) + ".pcm", bytes); }
    // The low byte goes first because on the MSU-1 the write to $2005 is the one that selects the
    // track. Selecting also stops playback, so a test writes the control register after this call.
    void select(uint16_t n)
    {
        msu1_write(0x2004, (uint8_t)n);
        msu1_write(0x2005, (uint8_t)(n >> 8));
    }
    // One block mixed onto silence.
    std::vector<Frame> mix(int frames, int16_t bed = 0)
    {
        // Samples are interleaved, so each frame needs two entries. A nonzero bed shows that the
        // mixer adds to what the buffer holds instead of replacing it.
        std::vector<int16_t> buf((size_t)frames * 2, bed);
        msu1_mix(buf.data(), frames);
        std::vector<Frame> out;
        for (int i = 0; i < frames; i++) out.push_back({buf[2 * i], buf[2 * i + 1]});
        return out;
    }
    static void expect_frames(const std::vector<Frame>& got, const std::vector<int>& indices)
    {
        // A size mismatch returns here, before the loop could index past the end of indices.
        ASSERT_EQ(got.size(), indices.size());
        for (size_t i = 0; i < got.size(); i++) {
            // A negative index stands for silence, which lets a table row show where a track
            // stops.
            Frame want = indices[i] < 0 ? Frame{0, 0} : track_frame(indices[i]);
            EXPECT_EQ(got[i].l, want.l) << "output frame " << i;
            EXPECT_EQ(got[i].r, want.r) << "output frame " << i;
        }
    }
};

// ---- Switching on and the base path -------------------------------------------

TEST_F(Msu1, EnvironmentValueChoosesTheMode)
{
    // Words for "on" match in any letter case and leave the base open until a ROM path arrives.
    // Other text is taken as a path, even "0", which therefore switches the module on. Empty text
    // switches it off.
    struct Case {
        const char* value;
        bool enabled, auto_base, known;
        const char* base;
    } cases[] = {
        {"", false, false, false, ""},
        {"1", true, true, false, ""},
        {"AUTO", true, true, false, ""},
        {"On", true, true, false, ""},
        {"tRuE", true, true, false, ""},
        {"packs/title", true, false, true, "packs/title"},
        {"0", true, false, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        enable(c.value);
        EXPECT_EQ(g_msu1.enabled, c.enabled);
        EXPECT_EQ(g_msu1.auto_base, c.auto_base);
        EXPECT_EQ(g_msu1.base_known, c.known);
        // Enabled alone is not active: with "1" the module is on but has no base yet, so
        // msu1_active stays false.
        EXPECT_EQ(msu1_active(), c.enabled && c.known);
        EXPECT_STREQ(g_msu1.base_path, c.base);
        EXPECT_EQ(g_msu1.volume, 255);
    }
    // A variable that is not set at all has to act like the empty one in the table.
    unsetenv("KORVANE_MSU1");
    msu1_init();
    EXPECT_FALSE(msu1_active());
}

TEST_F(Msu1, OverlongBaseIsCutTo1023Characters)
{
    // The cut text must still end in a zero byte, or strlen would run on. With that byte it takes
    // up 1,024 bytes.
    enable(std::string(2000, 'x'));
    EXPECT_EQ(std::strlen(g_msu1.base_path), 1023u);
}

TEST_F(Msu1, RomPathGivesTheBaseInAutoMode)
{
    // An extension is removed only if its dot comes after the last slash or backslash. So
    // "old.dir/rom" stays whole, and "a.b/c.d.smc" loses just ".smc".
    struct Case {
        const char* rom;
        const char* base;
    } cases[] = {
        {"games/title.sfc", "games/title"},
        {"games\\title.sfc", "games\\title"},
        {"old.dir/rom", "old.dir/rom"},
        {"old.dir\\rom", "old.dir\\rom"},
        {"a.b/c.d.smc", "a.b/c.d"},
        {"title", "title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom);
        // Each case needs a fresh start, since a base that is already known would make the module
        // ignore the next ROM path.
        enable("auto");
        EXPECT_FALSE(msu1_active());
        msu1_set_rom_path(c.rom);
        EXPECT_TRUE(msu1_active());
        EXPECT_STREQ(g_msu1.base_path, c.base);
        msu1_set_rom_path("other/rom.sfc");   // only the first path counts
        EXPECT_STREQ(g_msu1.base_path, c.base);
    }
    // Three calls that must not set a base: an empty path in auto mode, a path when the base was
    // fixed by the variable, and a path while the module is off.
    enable("auto");
    msu1_set_rom_path("");
    EXPECT_FALSE(msu1_active());
    enable("fixed/base");
    msu1_set_rom_path("games/title.sfc");
    EXPECT_STREQ(g_msu1.base_path, "fixed/base");
    unsetenv("KORVANE_MSU1");
    msu1_init();
    msu1_set_rom_path("games/title.sfc");
    EXPECT_FALSE(msu1_active());
}

TEST_F(Msu1, AutoBaseOpensTracksNextToTheRom)
{
    track(3, pcm_bytes(4, true, 0));
    enable("auto");
    // No ROM file exists at this path. Only the text is used, and cutting ".sfc" gives back base,
    // so track 3 resolves to game-3.pcm.
    msu1_set_rom_path((base + ".sfc").c_str());
    select(3);
    EXPECT_EQ(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING, 0);
    msu1_write(0x2007, 1);
    expect_frames(mix(3), {0, 1, 2});
}

TEST_F(Msu1, PackDirectoryPicksTheStemWithMostTracks)
{
    // Only a-1 and a-2 count for stem "a": "a-.pcm" has no number, "ab1.pcm" no dash and "-1.pcm"
    // no stem. "notes.txt" and "c-1.pcm.bak" have the wrong ending. The logged count of 2 confirms
    // this.
    for (const char* name : {"a-1.pcm", "a-2.pcm", "b-1.pcm", "zz-1.PCM", "ab1.pcm", "-1.pcm", "a-.pcm", "x.pcm",
                             "notes.txt", "c-1.pcm.bak"})
        write_bytes(dir + name, pcm_bytes(1, true, 0));
    // Three directories outnumber the two files of "a", so counting them would make "d" the
    // winner.
    mkdir((dir + "d-1.pcm").c_str(), 0755);   // a directory never counts
    mkdir((dir + "d-2.pcm").c_str(), 0755);
    mkdir((dir + "d-3.pcm").c_str(), 0755);
    // The messages are printed during msu1_init, so the capture has to begin before enable.
    testing::internal::CaptureStdout();
    enable(dir);
    std::string out = testing::internal::GetCapturedStdout();
    // The trailing slash of dir is cut before "/a" is added, because the detected base holds a
    // single slash at that place.
    std::string want = dir.substr(0, dir.size() - 1) + "/a";
    EXPECT_STREQ(g_msu1.base_path, want.c_str());
    EXPECT_NE(out.find("[MSU-1] pack base auto-detected: " + want + " (2 tracks)"), std::string::npos) << out;
    EXPECT_NE(out.find("[MSU-1] enabled: base='" + want + "'"), std::string::npos) << out;
}

TEST_F(Msu1, PackDirectoryTiesGoToTheFirstStemAndEmptyDirectoriesStay)
{
    // "beta" is created first, so its loss shows that a tie is settled by name and not by creation
    // order. The files are empty because only their names matter for the count.
    write_bytes(dir + "beta-1.pcm", {});
    write_bytes(dir + "alpha-7.pcm", {});
    enable(dir);
    EXPECT_STREQ(g_msu1.base_path, (dir.substr(0, dir.size() - 1) + "/alpha").c_str());

    std::string empty = dir + "empty";
    mkdir(empty.c_str(), 0755);
    // With no track to take a stem from, the directory path itself stays as the base.
    enable(empty);
    EXPECT_STREQ(g_msu1.base_path, empty.c_str());
}

// ---- Registers and the data port ----------------------------------------------------

TEST_F(Msu1, RegisterReads)
{
    EXPECT_EQ(msu1_read(0x2002), 0) << "inactive reads 0";
    // No directory named "game" exists, so base is taken as given and no pack search changes it.
    enable(base);
    const char* ident = "S-MSU1";
    // Addresses $2002 to $2007 spell the identifier: $2002 gives 'S' and $2007 gives '1'.
    for (int a = 2; a < 8; a++) EXPECT_EQ(msu1_read((uint16_t)(0x2000 + a)), (uint8_t)ident[a - 2]) << a;
    EXPECT_EQ(msu1_read(0x2000), 0x01);

    // Bit 0 of the control byte plays and bit 1 repeats. With a missing track, control 3 gives
    // 0x29: the repeat bit is kept but the playing bit stays off. With a track the same byte gives
    // 0x31.
    struct Case {
        const char* name;
        bool make_track;
        uint8_t control;
        uint8_t status;
    } cases[] = {
        {"missing track", false, 0x03, 0x01 | 0x08 | 0x20},
        {"play", true, 0x01, 0x01 | 0x10},
        {"play and repeat", true, 0x03, 0x01 | 0x10 | 0x20},
        {"repeat only", true, 0x02, 0x01 | 0x20},
        {"stop", true, 0x00, 0x01},
        {"high bits ignored", true, 0xFC, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed first so that make_track alone decides whether the track exists.
        std::remove((base + "-9.pcm").c_str());
        if (c.make_track) track(9, pcm_bytes(4, true, 0));
        select(9);
        msu1_write(0x2007, c.control);
        EXPECT_EQ(msu1_read(0x2000), c.status);
        // The same addresses have other meanings when written, so the identifier must read back
        // unchanged after the track and control writes.
        for (int a = 2; a < 8; a++) EXPECT_EQ(msu1_read((uint16_t)(0x2000 + a)), (uint8_t)ident[a - 2]) << a;
    }
}

TEST_F(Msu1, DataPortReadsAndSeeks)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 300; i++) data.push_back((uint8_t)(i * 7 + 1));
    write_bytes(base + ".msu", data);
    enable(base);
    // Without any seek, reading starts at byte 0 and each read moves on by one.
    for (int i = 0; i < 4; i++) EXPECT_EQ(msu1_read(0x2001), data[i]) << i;

    struct Case {
        uint32_t offset;
        std::vector<int> expect;   // -1: reads 0 (end of file)
    } cases[] = {
        {0, {0, 1, 2}},
        {258, {258, 259}},
        {298, {298, 299, -1, -1}},
        {300, {-1}},
        {0x12345678, {-1, -1}},
        {5, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The offset goes out low byte first, and the write to $2003 carries out the seek. For 258
        // the bytes are 02, 01, 00, 00.
        for (int b = 0; b < 4; b++) msu1_write((uint16_t)(0x2000 + b), (uint8_t)(c.offset >> (8 * b)));
        // Reads past the end give 0, and a later seek back into the file works again, as the last
        // case shows with offset 5.
        for (int want : c.expect) EXPECT_EQ(msu1_read(0x2001), want < 0 ? 0 : data[(size_t)want]);
    }
    // Latch bytes 0-2 alone do not move the read position.
    msu1_write(0x2000, 0);
    msu1_write(0x2001, 0);
    // The last case read byte 5, which leaves the position at 6. A seek done too early would
    // return data[0], which is 1, and not data[6], which is 43.
    EXPECT_EQ(msu1_read(0x2001), data[6]);
}

TEST_F(Msu1, MissingDataFileReadsZeroAndIsNotRetried)
{
    enable(base);
    EXPECT_EQ(msu1_read(0x2001), 0);
    // The file appears only after the module was enabled and read once. Its bytes are 9, so a
    // second attempt to open it would show up as a nonzero read.
    write_bytes(base + ".msu", {9, 9, 9});
    for (int b = 0; b < 4; b++) msu1_write((uint16_t)(0x2000 + b), 0);
    EXPECT_EQ(msu1_read(0x2001), 0);
    EXPECT_EQ(g_msu1.data_file, nullptr);
}

// ---- Tracks -----------------------------------------------------------------------

TEST_F(Msu1, TrackPlaysLoopsAndStops)
{
    // Each inner list is one call to the mixer, and its length is the block size. In the first
    // case 10 frames fill two and a half blocks of 4, so the third block ends in two silent
    // frames.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint8_t control;
        std::vector<std::vector<int>> blocks;   // track frame per output frame, -1 silence
        bool playing_after;
    } cases[] = {
        {"no repeat stops inside a block", pcm_bytes(10, true, 4), 0x01,
         {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, -1, -1}, {-1, -1, -1, -1}}, false},
        {"repeat continues at the loop point in the same block", pcm_bytes(10, true, 4), 0x03,
         {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 4, 5}, {6, 7, 8, 9}, {4, 5, 6, 7}}, true},
        {"loop point 0 without a header", pcm_bytes(6, false, 0), 0x03, {{0, 1, 2, 3}, {4, 5, 0, 1}}, true},
        {"a loop shorter than a block keeps playing", pcm_bytes(10, true, 8), 0x03,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 8, 9, 8, 9, 8, 9}, {8, 9, 8, 9, 8, 9, 8, 9}}, true},
        {"loop point past the end stops", pcm_bytes(6, true, 50), 0x03, {{0, 1, 2, 3}, {4, 5, -1, -1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track(1, c.file);
        enable(base);
        select(1);
        msu1_write(0x2007, c.control);
        for (size_t b = 0; b < c.blocks.size(); b++) {
            SCOPED_TRACE("block " + std::to_string(b));
            expect_frames(mix((int)c.blocks[b].size()), c.blocks[b]);
        }
        // The internal flag and the status bit the game reads have to agree.
        EXPECT_EQ(g_msu1.playing != 0, c.playing_after);
        EXPECT_EQ((msu1_read(0x2000) & MSU1_STATUS_PLAYING) != 0, c.playing_after);
    }
}

TEST_F(Msu1, SelectingATrackStopsAndRestartsFromItsStart)
{
    track(1, pcm_bytes(10, true, 0));
    track(2, pcm_bytes(10, true, 0));
    enable(base);
    select(1);
    msu1_write(0x2007, 1);
    expect_frames(mix(3), {0, 1, 2});
    select(2);
    // Status 0x01 means the playing bit went off with the selection and track 2 was found. It
    // stays silent until the next control write.
    EXPECT_EQ(msu1_read(0x2000), 0x01);
    expect_frames(mix(2), {-1, -1});
    msu1_write(0x2007, 1);
    expect_frames(mix(2), {0, 1});
}

TEST_F(Msu1, TrackNumberUsesBothLatchBytes)
{
    track(0x1234, pcm_bytes(2, true, 0));
    enable(base);
    // Only game-4660.pcm exists. If the high byte were ignored, both selections would give track
    // 0x34 = 52 and the second would be missing too.
    select(0x0034);
    EXPECT_TRUE(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING);
    select(0x1234);
    EXPECT_FALSE(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING);
}

TEST_F(Msu1, VolumeScalesAndZeroStillAdvances)
{
    track(1, pcm_bytes(40, true, 0));
    enable(base);
    select(1);
    msu1_write(0x2007, 1);
    struct Case {
        uint8_t volume;
        // The cases share one playing track, so their order matters: each block of 4 moves the
        // start on by 4. Volume 0 covers frames 8 to 11, and the next case must begin at 12.
        int first;   // track frame of the block's first output frame
    } cases[] = {{255, 0}, {128, 4}, {0, 8}, {1, 12}, {255, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        msu1_write(0x2006, c.volume);
        std::vector<Frame> got = mix(4, 1000);
        for (int i = 0; i < 4; i++) {
            Frame f = track_frame(c.first + i);
            // The division truncates toward zero. At volume 128 frame 4 has left sample 407, which
            // gives 407 * 128 / 255 = 204, so the output is 1204; the right sample -403 gives -202
            // and 798.
            EXPECT_EQ(got[i].l, 1000 + f.l * c.volume / 255);
            EXPECT_EQ(got[i].r, 1000 + f.r * c.volume / 255);
        }
    }
}

TEST_F(Msu1, MixClampsToSixteenBits)
{
    std::vector<uint8_t> b = {'M', 'S', 'U', '1', 0, 0, 0, 0, 0xFF, 0x7F, 0x00, 0x80};   // +32767, -32768
    track(1, b);
    enable(base);
    select(1);
    msu1_write(0x2007, 1);
    // The sums are 62,767 and -62,768. Without clamping, the first would wrap to -2,769.
    std::vector<int16_t> buf = {30000, -30000};
    msu1_mix(buf.data(), 1);
    EXPECT_EQ(buf[0], 32767);
    EXPECT_EQ(buf[1], -32768);
}

TEST_F(Msu1, ResamplesToTheOutputRate)
{
    struct Case {
        // At 88,200 Hz the track moves half a frame per output frame. Halfway between 7 and 107 is
        // 57, and between -3 and -103 is -53.
        double rate;
        std::vector<Frame> expect;
    } cases[] = {
        // 22,050 Hz takes every second frame.
        {22050, {track_frame(0), track_frame(2), track_frame(4), track_frame(6)}},
        // 88,200 Hz interpolates half-way between frames (truncating).
        {88200, {track_frame(0), {57, -53}, track_frame(1), {157, -153}}},
        // An unknown rate counts as the track's own.
        {0, {track_frame(0), track_frame(1), track_frame(2), track_frame(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        track(1, pcm_bytes(40, true, 0));
        enable(base);
        select(1);
        msu1_write(0x2007, 1);
        // The rate changes after playback has started, so the mixer has to use the current rate
        // and not one stored at selection.
        g_audio_converter.output_rate = c.rate;
        std::vector<Frame> got = mix(4);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(got[i].l, c.expect[i].l) << i;
            EXPECT_EQ(got[i].r, c.expect[i].r) << i;
        }
    }
    // The phase carries across blocks: two 88,200 Hz blocks of 3 equal one of 6.
    g_audio_converter.output_rate = 88200;
    track(1, pcm_bytes(40, true, 0));
    select(1);
    msu1_write(0x2007, 1);
    // Three output frames cover 1.5 track frames, so the second block must start at 1.5 with left
    // sample 157. Losing the fraction would start it on a whole frame.
    std::vector<Frame> a = mix(3), b = mix(3);
    // Selecting the track again rewinds it, so the long block starts from the same place as the
    // two short ones.
    select(1);
    msu1_write(0x2007, 1);
    std::vector<Frame> whole = mix(6);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a[i].l, whole[i].l);
        EXPECT_EQ(b[i].l, whole[i + 3].l);
        EXPECT_EQ(b[i].r, whole[i + 3].r);
    }
}

// ---- Bad pack files -------------------------------------------------------------------

TEST_F(Msu1, MissingTrackSetsTheBitAndCannotPlay)
{
    enable(base);
    // The message is written when the track is selected, so the capture starts before that.
    testing::internal::CaptureStderr();
    select(4);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[MSU-1] track 4 missing"), std::string::npos) << err;
    msu1_write(0x2007, 1);
    EXPECT_EQ(msu1_read(0x2000), 0x01 | MSU1_STATUS_TRACK_MISSING);
    expect_frames(mix(2), {-1, -1});
    // A directory named like a track is no track either.
    mkdir((base + "-5.pcm").c_str(), 0755);
    // On Linux fopen can open a directory for reading, so a successful open does not prove that
    // there is a track.
    select(5);
    EXPECT_TRUE(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING);
    // A track that exists clears the bit.
    track(6, pcm_bytes(2, true, 0));
    select(6);
    EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1, ShortAndTruncatedTracksPlaySilence)
{
    // Data is used in whole frames of 4 bytes. The cut header has 5 bytes, so one frame is left:
    // 'M' 'S' is 0x534D and 'U' '1' is 0x3155. It plays twice because repeat is on and the loop
    // point is 0.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<Frame> expect;
        // A message is expected only when the file holds no whole frame.
        bool logs;
    } cases[] = {
        {"empty file", {}, {{0, 0}, {0, 0}}, true},
        {"3 bytes", {1, 2, 3}, {{0, 0}, {0, 0}}, true},
        {"header only", {'M', 'S', 'U', '1', 0, 0, 0, 0}, {{0, 0}, {0, 0}}, true},
        // Fewer than 8 bytes is no header: the bytes are raw PCM (and loop).
        {"cut header", {'M', 'S', 'U', '1', 9}, {{0x534D, 0x3155}, {0x534D, 0x3155}}, false},
        {"partial last frame is dropped", {'M', 'S', 'U', '1', 0, 0, 0, 0, 1, 0, 2, 0, 5, 0}, {{1, 2}, {1, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track(1, c.file);
        enable(base);
        testing::internal::CaptureStderr();
        select(1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("[MSU-1] track 1") != std::string::npos, c.logs) << err;
        msu1_write(0x2007, 3);   // repeat on: a track without frames must not spin
        std::vector<Frame> got = mix((int)c.expect.size());
        for (size_t i = 0; i < c.expect.size(); i++) {
            EXPECT_EQ(got[i].l, c.expect[i].l) << i;
            EXPECT_EQ(got[i].r, c.expect[i].r) << i;
        }
        if (c.logs) {
            EXPECT_FALSE(g_msu1.playing);
        }
    }
}

// ---- Track-path resolver ----------------------------------------------------------------

struct ResolverCall {
    // The first two fields record what the module passed in; the other two tell test_resolver how
    // to answer.
    std::string base;
    unsigned track = 0;
    std::string answer;   // empty: refuse
    bool fill_unterminated = false;
};

bool test_resolver(void* ctx, const char* base, uint16_t track, char* out, uint32_t size)
{
    ResolverCall* c = static_cast<ResolverCall*>(ctx);
    c->base = base;
    c->track = track;
    if (c->fill_unterminated) {
        // This fills the buffer to its last byte and leaves no terminating zero, yet reports
        // success. It is checked before the answer, so an empty answer does not turn it into a
        // refusal.
        std::memset(out, 'x', size);
        return true;
    }
    if (c->answer.empty()) return false;
    std::snprintf(out, size, "%s", c->answer.c_str());
    return true;
}

TEST_F(Msu1, ResolverChoosesTheTrackPath)
{
    // The name does not follow the base-number pattern, so only the resolver can lead to this
    // file.
    write_bytes(dir + "elsewhere.pcm", pcm_bytes(3, true, 0));
    enable(base);
    ResolverCall call;
    // The module gets a pointer to call, so changes to its fields take effect at the next select
    // without registering again.
    msu1_set_track_resolver(test_resolver, &call);

    call.answer = dir + "elsewhere.pcm";
    select(42);
    EXPECT_EQ(call.base, base);
    EXPECT_EQ(call.track, 42u);
    EXPECT_EQ(msu1_read(0x2000), 0x01);
    msu1_write(0x2007, 1);
    expect_frames(mix(2), {0, 1});

    call.answer.clear();
    select(42);
    EXPECT_TRUE(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING);

    call.fill_unterminated = true;
    // A path that is not terminated must count as a missing track, even though the resolver
    // returned true.
    select(42);
    EXPECT_TRUE(msu1_read(0x2000) & MSU1_STATUS_TRACK_MISSING);
}

}  // namespace
