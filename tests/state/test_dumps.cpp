// Frame BMPs and their schedules, the frame-dump folder, and the state dump's
// text files, picture bundle and APU port events.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json_mini.h"
#include "state_files.h"
#include "runtime/apu/audio_stats.h"
#include "runtime/hash.h"
#include "runtime/machine_fixture.h"
#include "runtime/ppu/ppu.h"
#include "runtime/state/framedump.h"
#include "runtime/state/state_dump.h"

namespace {

// Puts the bytes together little-endian, as BMP stores them. Each byte is widened before its
// shift, so a top byte of 0x80 or more does not run into the sign of an int. The caller must make
// sure that four bytes exist at the offset.
uint32_t u32(const Bytes& b, size_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t u16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

// The leading :: is needed: inside this namespace the plain name would find this one-argument
// function first and hide the shared helper that takes a prefix.
std::string fresh_dir(const std::string& name) { return ::fresh_dir("kvdump_", name); }

// Names that begin with a dot are left out, which drops "." and ".." from the count. A directory
// that cannot be opened counts as 0.
int count_files(const std::string& dir)
{
    int n = 0;
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* e = readdir(dp))
            if (e->d_name[0] != '.') n++;
        closedir(dp);
    }
    return n;
}

bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// What a standard reader checks of a BMP before it trusts the pixels.
struct BmpInfo {
    // Stays false until every header check has passed. When an early check fails, the other fields
    // keep their zeros.
    bool ok = false;
    // The height keeps its sign: negative means that the top row is stored first, positive that
    // the bottom row is.
    int32_t width = 0, height = 0;
    uint16_t bpp = 0;
    uint32_t offset = 0;
};

BmpInfo check_bmp(const Bytes& b)
{
    BmpInfo i;
    // The size is tested first, so the reads of the 54 header bytes below stay inside the buffer.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return i;
    if (u32(b, 2) != b.size() || u32(b, 14) != 40 || u16(b, 26) != 1 || u32(b, 30) != 0) return i;
    i.offset = u32(b, 10);
    i.width = (int32_t)u32(b, 18);
    i.height = (int32_t)u32(b, 22);
    i.bpp = u16(b, 28);
    uint32_t rows = (uint32_t)(i.height < 0 ? -i.height : i.height);
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and are stored as
    // 12, while 256 pixels take 768 and need no padding.
    uint32_t row_bytes = ((uint32_t)i.width * i.bpp / 8 + 3) & ~3u;
    i.ok = i.offset == 54 && u32(b, 34) == row_bytes * rows && b.size() == 54 + (size_t)row_bytes * rows;
    return i;
}

// Holds the environment variables of one test and removes them at the end of its scope, also when
// an ASSERT leaves the test early. They are unset, not put back to an earlier value.
struct EnvGuard {
    std::vector<std::string> names;
    void set(const char* name, const std::string& value)
    {
        setenv(name, value.c_str(), 1);
        names.push_back(name);
    }
    ~EnvGuard()
    {
        for (const std::string& n : names) unsetenv(n.c_str());
        // Comes after the variables are gone, so a schedule set up anew cannot pick up this test's
        // values. The tests keep the matching order at their start: set all variables, then reset,
        // then pass the first frame.
        framedump_frame_bmp_reset();
    }
};

// The colour part grows by 0x010203 per pixel under a full alpha byte, so in these small pictures
// no two pixels are alike and a swapped row or column would show.
std::vector<uint32_t> picture(int w, int h)
{
    std::vector<uint32_t> p((size_t)w * h);
    for (size_t i = 0; i < p.size(); i++) p[i] = 0xFF000000u | (uint32_t)(i * 0x010203u);
    return p;
}

}  // namespace

TEST(FrameBmp, WriterProducesAStandardTopDownBmp)
{
    std::string dir = fresh_dir("writer");
    std::string path = dir + "/p.bmp";
    const uint32_t px[6] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 0x01020304u, 0x0A0B0C0Du};
    ASSERT_TRUE(framedump_write_bmp(path.c_str(), px, 3, 2));
    Bytes b = read_file(path);
    BmpInfo i = check_bmp(b);
    ASSERT_TRUE(i.ok);
    EXPECT_EQ(i.width, 3);
    EXPECT_EQ(i.height, -2);
    EXPECT_EQ(i.bpp, 32);
    // Six pixels of 4 bytes follow the 54-byte header; at 32 bits a row never needs padding.
    EXPECT_EQ(b.size(), 54u + 24u);
    // First pixel of the top row: B, G, R, A.
    EXPECT_EQ(b[54], 0x44);
    EXPECT_EQ(b[55], 0x33);
    EXPECT_EQ(b[56], 0x22);
    EXPECT_EQ(b[57], 0x11);
    // Byte 20 of the pixels is pixel 5, the last of the second row, which shows that the rows
    // follow each other from the top.
    EXPECT_EQ(u32(b, 54 + 20), 0x0A0B0C0Du);
    EXPECT_FALSE(framedump_write_bmp((dir + "/missing/x.bmp").c_str(), px, 3, 2));
}

TEST(FrameBmp, NumberedScheduleWritesEveryPassedNumber)
{
    std::string dir = fresh_dir("schedule");
    EnvGuard env;
    env.set("KORVANE_FRAME_BMP_DIR", dir);
    env.set("KORVANE_FRAME_BMP_START", "100");
    env.set("KORVANE_FRAME_BMP_STEP", "50");
    framedump_frame_bmp_reset();
    std::vector<uint32_t> pic = picture(8, 4);
    std::vector<uint8_t> texture(8 * 4 * 4 + 64);
    // The frame counter is a global shared with other tests, so its value is kept and put back at
    // the end.
    uint32_t saved = g_guest_frame_counter;
    struct Step {
        uint32_t frame;
        std::vector<int> new_files;
    };
    // The files carry the scheduled numbers, not the counter's value. The jump from 149 to 260
    // passes 150, 200 and 250, so that one call writes three files, and the next number due is
    // 300.
    const Step steps[] = {{99, {}}, {100, {100}}, {149, {}}, {260, {150, 200, 250}}, {300, {300}}};
    int total = 0;
    for (const Step& s : steps) {
        g_guest_frame_counter = s.frame;
        framedump_frame_bmp(texture.data(), 8 * 4, pic.data(), 8, 4);
        for (int n : s.new_files) {
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%06d.bmp", n);
            BmpInfo i = check_bmp(read_file(dir + name));
            EXPECT_TRUE(i.ok) << name;
            EXPECT_EQ(i.width, 8);
        }
        total += (int)s.new_files.size();
        EXPECT_EQ(count_files(dir), total) << "after frame " << s.frame;
    }
    EXPECT_EQ(std::memcmp(texture.data(), pic.data(), 8 * 4 * 4), 0) << "the frame is copied into the texture";
    g_guest_frame_counter = saved;
}

TEST(FrameBmp, AJumpWritesABoundedNumberOfFiles)
{
    std::string dir = fresh_dir("bounded");
    EnvGuard env;
    env.set("KORVANE_FRAME_BMP_DIR", dir);
    env.set("KORVANE_FRAME_BMP_STEP", "1");
    framedump_frame_bmp_reset();
    std::vector<uint32_t> pic = picture(4, 4);
    uint32_t saved = g_guest_frame_counter;
    g_guest_frame_counter = 0;
    // A null texture with a pitch of 0 is allowed: the picture is then only written to files. No
    // start is set here, and frame 0 is already due.
    framedump_frame_bmp(nullptr, 0, pic.data(), 4, 4);
    EXPECT_EQ(count_files(dir), 1);
    g_guest_frame_counter = 1000000;
    ::testing::internal::CaptureStderr();
    framedump_frame_bmp(nullptr, 0, pic.data(), 4, 4);
    std::string err = ::testing::internal::GetCapturedStderr();
    // With a step of 1 the jump passes a million numbers, but one call writes no more than the
    // maximum and reports the rest as skipped.
    EXPECT_EQ(count_files(dir), 1 + FRAMEDUMP_BMP_MAX_PER_CALL);
    EXPECT_NE(err.find("skipped"), std::string::npos);
    g_guest_frame_counter = 1000001;
    framedump_frame_bmp(nullptr, 0, pic.data(), 4, 4);
    // Just one more file: the skipped numbers are dropped and not made up for in later calls.
    EXPECT_EQ(count_files(dir), 2 + FRAMEDUMP_BMP_MAX_PER_CALL);
    EXPECT_TRUE(exists(dir + "/frame_1000001.bmp"));
    g_guest_frame_counter = saved;
}

TEST(FrameBmp, ExtremeScheduleValuesStayInRange)
{
    // Values near the 64-bit limit once overflowed the schedule's sums.
    struct Case {
        const char* start;
        const char* step;
        const char* end;
        int files;  // written when the counter reaches 4,000,000,000
    };
    // The largest value here is 2^63 - 1, far above the 32-bit counter. In the first case the
    // start is never reached. In the second the numbers run from -(2^63 - 1) to 0 and then out of
    // reach, so only 0 gives a file. In the third only 1 does, since adding the step to it would
    // overflow.
    const Case cases[] = {
        {"9223372036854775807", "9223372036854775807", "9223372036854775807", 0},
        {"-9223372036854775807", "9223372036854775807", "9223372036854775807", 1},
        {"1", "9223372036854775807", "9223372036854775807", 1},
    };
    std::vector<uint32_t> pic = picture(2, 2);
    uint32_t saved = g_guest_frame_counter;
    for (const Case& c : cases) {
        std::string dir = fresh_dir(std::string("extreme_") + c.start);
        EnvGuard env;
        env.set("KORVANE_FRAME_BMP_DIR", dir);
        env.set("KORVANE_FRAME_BMP_START", c.start);
        env.set("KORVANE_FRAME_BMP_STEP", c.step);
        env.set("KORVANE_FRAME_BMP_END", c.end);
        framedump_frame_bmp_reset();
        // The files are counted after the second value. The last is the highest the counter can
        // hold, and the call must still cope with it.
        for (uint32_t f : {0u, 4000000000u, 4294967295u}) {
            g_guest_frame_counter = f;
            ::testing::internal::CaptureStderr();
            framedump_frame_bmp(nullptr, 0, pic.data(), 2, 2);
            ::testing::internal::GetCapturedStderr();
            if (f == 4000000000u) {
                EXPECT_EQ(count_files(dir), c.files) << c.start;
            }
        }
    }
    g_guest_frame_counter = saved;
}

TEST(FrameBmp, SingleFileOnceAtTheChosenFrame)
{
    std::string dir = fresh_dir("single");
    std::string path = dir + "/one.bmp";
    EnvGuard env;
    env.set("KORVANE_FRAME_BMP", path);
    env.set("KORVANE_FRAME_BMP_FRAME", "5");
    framedump_frame_bmp_reset();
    std::vector<uint32_t> pic = picture(2, 2);
    uint32_t saved = g_guest_frame_counter;
    for (uint32_t f : {4u, 5u, 6u}) {
        g_guest_frame_counter = f;
        framedump_frame_bmp(nullptr, 0, pic.data(), 2, 2);
        EXPECT_EQ(exists(path), f == 5) << f;
        // Removed at once, so that a second write at frame 6 would show as the file coming back.
        if (f == 5) ::unlink(path.c_str());
    }
    g_guest_frame_counter = saved;
}

TEST(FrameDumpDirectory, RangeAndRecords)
{
    std::string dir = fresh_dir("framedump");
    EnvGuard env;
    // The range limit is read as hexadecimal here, so the message must name 16. The end is
    // inclusive: the hook writes frame 16 and ignores frame 17.
    env.set("KORVANE_FRAMEDUMP_END", "0x10");
    ::testing::internal::CaptureStderr();
    framedump(dir.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("frames 0..16"), std::string::npos) << err;
    EXPECT_EQ(g_frame_hook, framedump_frame_hook);
    // Static because 128 KiB of work RAM would take a large piece of the stack.
    static uint8_t wram[SNES_WRAM_SIZE];
    for (size_t i = 0; i < sizeof wram; i++) wram[i] = (uint8_t)(i * 13);
    framedump_frame_hook(16, wram);
    framedump_frame_hook(17, wram);
    // framedump installed its hook globally; it is taken out again so that frames run by later
    // tests do not write into this folder.
    g_frame_hook = nullptr;
    JsonValue v;
    std::string perr;
    ASSERT_TRUE(json_parse_file(dir + "/frame_000016.json", &v, &perr)) << perr;
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(wram, sizeof wram));
    EXPECT_EQ(v.get("crc32_wram")->str, crc);
    EXPECT_EQ(v.get("wram_size")->num, 131072.0);
    EXPECT_EQ(read_file(dir + "/frame_000016_wram.bin").size(), sizeof wram);
    EXPECT_FALSE(exists(dir + "/frame_000017.json"));
}

TEST(StateDump, TextFilesAreValidEvenWithoutAMachine)
{
    std::string dir = fresh_dir("nomachine");
    // The test is about a process without a machine, so one left over from another test must fail
    // it here rather than change what is dumped.
    ASSERT_EQ(g_ppu, nullptr);
    EXPECT_EQ(state_dump(dir.c_str(), "d", nullptr, 0, 0, 0, 7), 0);
    JsonValue v;
    std::string err;
    ASSERT_TRUE(json_parse_file(dir + "/d.regs.json", &v, &err)) << err;
    EXPECT_EQ(v.get("frame")->num, 7.0);
    // The key must be present even now, with an empty list instead of the eight channels a machine
    // gives.
    EXPECT_TRUE(v.get("dma") && v.get("dma")->items.empty());
    ASSERT_TRUE(json_parse_file(dir + "/d.info.json", &v, &err)) << err;
    EXPECT_EQ(v.get("fb_height")->num, 0.0);
    EXPECT_FALSE(exists(dir + "/d.fb.bmp"));
    EXPECT_FALSE(exists(dir + "/d.vram.bin"));
}

struct StateDumpMachine : MachineFixture {};

TEST_F(StateDumpMachine, BundleWithPicture)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    std::string dir = fresh_dir("bundle");
    // The picture is 256 columns with a margin of 16 on either side, 288 in all. state_dump gets
    // the pitch of the full width and the margin, and has to cut out the middle.
    const int wide = 256 + 2 * 16;
    std::vector<uint32_t> fb((size_t)wide * 224);
    // Each pixel holds its own index, so a stored value tells which row and column it was taken
    // from.
    for (size_t i = 0; i < fb.size(); i++) fb[i] = (uint32_t)i;
    g_ppu->regs.bgmode = 3;
    EXPECT_EQ(state_dump(dir.c_str(), "s", fb.data(), wide * 4, 16, 224, 42), 0);

    Bytes bmp = read_file(dir + "/s.fb.bmp");
    // The header's 54 bytes plus 224 rows of 256 * 3 = 768 bytes; the margins are not in the file.
    EXPECT_EQ(bmp.size(), 172086u);
    BmpInfo i = check_bmp(bmp);
    EXPECT_TRUE(i.ok);
    EXPECT_EQ(i.bpp, 24);
    EXPECT_EQ(i.height, 224);
    // Bottom-up: the first stored row is the last picture row, column 16.
    uint32_t want = fb[(size_t)223 * wide + 16];
    // The index is 223 * 288 + 16 = 64240, or 0xFAF0, so the first stored byte, blue, must be
    // 0xF0. A dump that kept the margin or stored the top row first would give another value.
    EXPECT_EQ(bmp[54], (uint8_t)want);
    // Four bytes for each of 256 columns make 1024 a row, so the raw picture is cut to the middle
    // as well.
    EXPECT_EQ(read_file(dir + "/s.fb.bgrx").size(), 224u * 1024u);
    EXPECT_EQ(read_file(dir + "/s.wram.bin").size(), (size_t)SNES_WRAM_SIZE);
    EXPECT_EQ(read_file(dir + "/s.vram.bin").size(), 65536u);
    EXPECT_EQ(read_file(dir + "/s.cgram.bin").size(), 512u);
    EXPECT_EQ(read_file(dir + "/s.oam.bin").size(), 544u);
    EXPECT_EQ(read_file(dir + "/s.sram.bin").size(), (size_t)g_sram_size);

    JsonValue v;
    std::string err;
    ASSERT_TRUE(json_parse_file(dir + "/s.regs.json", &v, &err)) << err;
    EXPECT_EQ(v.get("bgmode")->num, 3.0);
    EXPECT_EQ(v.get("dma")->items.size(), 8u);
    EXPECT_EQ(v.get("m7matrix")->items.size(), 8u);
    ASSERT_TRUE(json_parse_file(dir + "/s.info.json", &v, &err)) << err;
    EXPECT_EQ(v.get("fb_height")->num, 224.0);
    EXPECT_EQ(v.get("sram_size")->num, (double)g_sram_size);
    Bytes ppuw = read_file(dir + "/s.ppuw.tsv");
    EXPECT_EQ(std::string(ppuw.begin(), ppuw.begin() + 7), "# frame");
    // A directory that cannot take the files makes the result partial.
    EXPECT_EQ(state_dump((dir + "/missing").c_str(), "s", nullptr, 0, 0, 0, 1), -1);
}

TEST(StateDump, ApuPortEventsAreListedOldestFirst)
{
    // The two events differ in port and value, so each can be found by its own text and their
    // positions compared.
    audio_stats_port_event(AUDIO_PORT_CPU_WR, 1, 0x5A);
    audio_stats_port_event(AUDIO_PORT_CPU_WR, 2, 0xA5);
    std::string dir = fresh_dir("apu_events");
    ASSERT_EQ(state_dump(dir.c_str(), "a", nullptr, 0, 0, 0, 3), 0);
    Bytes text = read_file(dir + "/a.apu.tsv");
    std::string s(text.begin(), text.end());
    size_t first = s.find("\tcpu_wr\t1\t5A\t");
    size_t second = s.find("\tcpu_wr\t2\tA5\t");
    ASSERT_NE(first, std::string::npos) << s;
    ASSERT_NE(second, std::string::npos) << s;
    EXPECT_LT(first, second);
    // A search backwards limited to position 0 matches only at the very start, so the column
    // header must be the first line.
    EXPECT_EQ(s.rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u);
}
