// Save states: exact images and sizes, refused images and files that change
// nothing, older versions, file saves that keep the previous file, title
// extensions, variant envelopes and slot paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/dma.h"
#include "runtime/machine_serializer.h"
#include "runtime/ppu/ppu.h"
#include "runtime/machine_fixture.h"
#include "runtime/state/guard_envelope.h"
#include "runtime/state/savestate.h"
#include "state_files.h"

namespace {

// Asks for the size with a null buffer, allocates that much, saves for real and shrinks to the
// count the second call returns. If the size query gives 0, the result is an empty vector. The
// image depends on the GameInfo installed at the time of the call, so tests that change it must
// mind the order.
Bytes save_image()
{
    uint64_t n = savestate_save_mem(nullptr, 0);
    Bytes b(n);
    if (n) b.resize(savestate_save_mem(b.data(), b.size()));
    return b;
}

// Suite and test name go into the path so that tests running side by side do not overwrite each
// other's files. Must be called while a test is running, because current_test_info() is null
// otherwise.
std::string temp_path(const char* name)
{
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "korvane_state_" + t->test_suite_name() + "_" + t->name() + "_" + name;
}

// Overwrites four bytes in place, low byte first, whatever the host's byte order: put_u32(b, 4,
// 11) leaves 0B 00 00 00 at offsets 4 to 7, the version field. There is no bounds check, so at + 4
// must not exceed the size.
void put_u32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// Low byte first as well: 1364 (0x554) is stored as 54 05. The caller guarantees that at + 1 lies
// inside the image.
void put_u16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

// Offset of the first byte that differs between two images of equal length.
size_t first_difference(const Bytes& a, const Bytes& b)
{
    // Stops at the end of the shorter image, so a pure difference in length is not reported.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i]) return i;
    // SIZE_MAX stands for "no difference"; callers check for it before doing arithmetic on the
    // offset.
    return SIZE_MAX;
}

// Starts each test from the machine of seed 1. Tests save that machine, refill it with another
// seed and then load, so a value that was not restored shows up as a difference.
struct SaveStateTest : MachineFixture {
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use g_snes
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(make_machine());
        fill_machine(1);
    }
    // A recognisable machine; seed changes every value it touches.
    void fill_machine(int seed)
    {
        // i * 31 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512, so
        // blocks restored to the wrong place are noticed. For i = 1000 and seed 1: 31000 + 17 + 1
        // = 31018, which is 42 in a byte; seed 2 gives 59.
        for (size_t i = 0; i < SNES_WRAM_SIZE; i++) g_ram[i] = (uint8_t)(i * 31 + seed * 17 + (i >> 9));
        g_snes->cpu->a = (uint16_t)(0x1200 + seed);
        g_snes->cpu->pc = (uint16_t)(0x8000 + seed);
        // Beam position and port address stay small because a load refuses hpos 1364, vpos 262 and
        // port address 0x20000; a machine filled here must give an image that loads again.
        g_snes->hpos = (uint16_t)(100 + seed);
        g_snes->vpos = (uint16_t)(50 + seed);
        g_snes->wram_port_addr = (uint32_t)(0x100 + seed);
        g_snes->mul_a = (uint8_t)seed;
        if (g_sram && g_sram_size > 0)
            for (int32_t i = 0; i < g_sram_size; i++) g_sram[i] = (uint8_t)(i + seed);
        if (g_ppu) {
            // The mask keeps the mode within three bits whatever the seed.
            g_ppu->regs.bgmode = (uint8_t)(seed & 7);
            g_ppu->vram[5] = (uint16_t)(0x4000 + seed);
        }
    }
};

}  // namespace

// Saves seed 1, loads it over seed 2 and saves again. Comparing whole images covers all the saved
// fields at once, including those fill_machine does not touch.
TEST_F(SaveStateTest, SaveLoadSaveGivesIdenticalImages)
{
    Bytes a = save_image();
    // The 8 header bytes are the four-byte magic and a little-endian 32-bit version; work RAM is
    // stored in full, so the image must be larger than both together.
    ASSERT_GT(a.size(), 8u + SNES_WRAM_SIZE);
    EXPECT_EQ(std::memcmp(a.data(), "SLTR", 4), 0);
    EXPECT_EQ(a[4], 10);
    EXPECT_EQ(a[5] | a[6] | a[7], 0);

    fill_machine(2);
    // Without a real difference here, the equality after the load would prove nothing.
    ASSERT_NE(save_image(), a);
    uint64_t loads = g_state_load_count;
    ASSERT_TRUE(savestate_load_mem(a.data(), a.size())) << savestate_last_error();
    EXPECT_EQ(g_state_load_count, loads + 1);
    EXPECT_EQ(save_image(), a);
    // Checked against the formula for seed 1 (42) and not against the image, so save and load
    // cannot agree on a wrong value.
    EXPECT_EQ(g_ram[1000], (uint8_t)(1000 * 31 + 17 + (1000 >> 9)));
    EXPECT_EQ(g_snes->cpu->e, 0);
}

// The size from a null query is a promise: a buffer of that size succeeds and returns the same
// number, while one byte less returns 0 and not a partial count.
TEST_F(SaveStateTest, SizeQueryIsExactAndOneByteShortFails)
{
    uint64_t need = savestate_save_mem(nullptr, 0);
    ASSERT_GT(need, 0u);
    Bytes b(need);
    EXPECT_EQ(savestate_save_mem(b.data(), b.size()), need);
    Bytes small(need - 1);
    EXPECT_EQ(savestate_save_mem(small.data(), small.size()), 0u);
    // Seven bytes cannot even hold the 8-byte header.
    Bytes tiny(7);
    EXPECT_EQ(savestate_save_mem(tiny.data(), tiny.size()), 0u);
}

// Builds damaged copies of one good image, loads them over a different machine and checks that the
// error, the load counter and the whole machine are as a refusal must leave them.
TEST_F(SaveStateTest, BadImagesAreRefusedAndChangeNothing)
{
    Bytes good = save_image();
    // Locate a few fields of the body by changing them alone.
    uint16_t hpos = g_snes->hpos, vpos = g_snes->vpos;
    uint32_t port = g_snes->wram_port_addr;
    // Flipping bit 8 changes one byte of the saved field, so the first difference gives its place
    // without hard-coding the layout: hpos 101 becomes 357, with the low byte unchanged.
    g_snes->hpos = (uint16_t)(hpos ^ 0x0100);
    size_t hpos_at = first_difference(good, save_image());
    // The field is put back before the next one is changed; otherwise the next search could stop
    // at this one again.
    g_snes->hpos = hpos;
    g_snes->vpos = (uint16_t)(vpos ^ 0x0100);
    size_t vpos_at = first_difference(good, save_image());
    g_snes->vpos = vpos;
    g_snes->wram_port_addr = port ^ 0x10000;
    size_t port_at = first_difference(good, save_image());
    g_snes->wram_port_addr = port;
    ASSERT_NE(hpos_at, SIZE_MAX);
    ASSERT_NE(vpos_at, SIZE_MAX);
    ASSERT_NE(port_at, SIZE_MAX);
    hpos_at -= 1;   // the changed bit is in the high byte
    vpos_at -= 1;
    // Bit 16 lies in the third byte of the little-endian field, so the field starts two bytes
    // before the difference.
    port_at -= 2;

    struct Case {
        const char* name;
        Bytes image;
        const char* why;   // what the refusal names
    };
    std::vector<Case> cases;
    // Edits a fresh copy of the good image, so the cases do not add up. The edit runs at once,
    // inside this call, which is why lambdas may capture locals such as the loop index by
    // reference.
    auto with = [&](const char* name, auto edit, const char* why = "") {
        Bytes b = good;
        edit(b);
        cases.push_back({name, b, why});
    };
    with("bad magic", [](Bytes& b) { b[0] = 'X'; }, "magic");
    // Versions 6 to 10 load, so 5 and 11 are the nearest values on either side.
    with("version 5", [](Bytes& b) { put_u32(b, 4, 5); }, "version 5");
    with("version 11", [](Bytes& b) { put_u32(b, 4, 11); }, "version 11");
    with("version 0", [](Bytes& b) { put_u32(b, 4, 0); });
    with("header only 7 bytes", [](Bytes& b) { b.resize(7); });
    with("empty", [](Bytes& b) { b.clear(); });
    with("header without body", [](Bytes& b) { b.resize(8); });
    // Keeps the header and 12 bytes of the body.
    with("cut inside the CPU block", [](Bytes& b) { b.resize(20); });
    with("cut in the middle", [](Bytes& b) { b.resize(b.size() / 2); });
    // The last byte of the image belongs to what the refusal calls the NMI flag, so the error
    // shows that reading got as far as the end.
    with("cut one byte short", [](Bytes& b) { b.resize(b.size() - 1); }, "NMI flag");
    // Positions count from 0 in a line of 1364, so 1364 is the first value out of range.
    with("beam past the end of the line", [&](Bytes& b) { put_u16(b, hpos_at, 1364); }, "timing");
    with("beam past the last line", [&](Bytes& b) { put_u16(b, vpos_at, 262); }, "timing");
    // Work RAM is 128 KiB, addresses 0 to 0x1FFFF, so 0x20000 is the first address outside.
    with("$2180 port address past work RAM", [&](Bytes& b) { put_u32(b, port_at, 0x20000); }, "work-RAM port");
    // Starts behind the 8-byte header and takes the first match. The PPU chunk comes before work
    // RAM in the image, so RAM contents that happen to spell the tag are not reached first.
    for (size_t i = 8; i + 4 <= good.size(); i++) {
        if (std::memcmp(good.data() + i, "PPU0", 4) == 0) {
            with("PPU chunk tag damaged", [&](Bytes& b) { b[i + 3] = 'X'; }, "PPU");
            with("PPU chunk size damaged", [&](Bytes& b) { b[i + 4] ^= 1; });
            // The DMA section ends where the PPU chunk starts; byte 16 of a
            // channel record is its transfer mode (0-7).
            with("DMA channel mode out of range", [&](Bytes& b) { b[i - 222 + 3 * 26 + 16] = 9; }, "DMA");
            // Byte 24 of channel 0's 26-byte record. The value 4 is the first one beyond the
            // positions 0 to 3.
            with("DMA unit position out of range", [&](Bytes& b) { b[i - 222 + 24] = 4; });
            break;
        }
    }

    // The machine must differ from the good image, or a refused load that had already written part
    // of it would go unnoticed.
    fill_machine(3);
    Bytes before = save_image();
    ASSERT_NE(before, good);
    for (const Case& c : cases) {
        uint64_t loads = g_state_load_count;
        EXPECT_FALSE(savestate_load_mem(c.image.data(), c.image.size())) << c.name;
        EXPECT_STRNE(savestate_last_error(), "") << c.name;
        EXPECT_NE(std::string(savestate_last_error()).find(c.why), std::string::npos)
            << c.name << ": " << savestate_last_error();
        EXPECT_EQ(g_state_load_count, loads) << c.name;
        EXPECT_EQ(save_image(), before) << c.name;
    }
    // The untouched image still loads.
    EXPECT_TRUE(savestate_load_mem(good.data(), good.size()));
}

// Changes the version number alone and keeps the body in the version 10 layout. Versions 6 and 7
// thus load with the longer DMA section too; OlderDmaLayoutLoadsWithTheOlderTimingRecord covers
// the shorter one.
TEST_F(SaveStateTest, OlderVersionsLoadWithTheirMissingFieldsCleared)
{
    g_snes->vblank_flag = 1;
    g_snes->port_strobe = 1;
    Bytes img = save_image();
    for (uint32_t v = 6; v <= 10; v++) {
        Bytes b = img;
        put_u32(b, 4, v);
        // Both flags are set again before each load, so a 0 afterwards was written by the load and
        // is not left from the previous round.
        g_snes->vblank_flag = 1;
        g_snes->port_strobe = 1;
        ASSERT_TRUE(savestate_load_mem(b.data(), b.size())) << v << ": " << savestate_last_error();
        // vblank_flag counts from version 10 and port_strobe from version 7: an image marked 8
        // gives 0 and 1, one marked 6 gives 0 and 0, although the bytes in the body are 1 for
        // both.
        EXPECT_EQ(g_snes->vblank_flag, v >= 10 ? 1 : 0) << v;
        EXPECT_EQ(g_snes->port_strobe, v >= 7 ? 1 : 0) << v;
        // Loading an older image must not lower the version that later saves are written with.
        EXPECT_EQ(snes_get_state_version(), 10u);
    }
}

TEST_F(SaveStateTest, FileSaveAndLoad)
{
    std::string path = temp_path("slot.sav");
    std::remove(path.c_str());
    Bytes img = save_image();   // a save leaves E at 0; start from there
    ASSERT_TRUE(savestate_save_file(path.c_str()));
    Bytes file = read_file(path);
    // Without a variant id the file is the memory image byte for byte, with nothing added around
    // it.
    EXPECT_EQ(file, img);
    struct stat st;
    EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0) << "no temporary file remains";

    fill_machine(4);
    uint64_t loads = g_state_load_count;
    ASSERT_TRUE(savestate_load_file(path.c_str()));
    EXPECT_EQ(g_state_load_count, loads + 1);
    EXPECT_EQ(save_image(), img);
    std::remove(path.c_str());
}

TEST_F(SaveStateTest, FailedFileSaveKeepsThePreviousFile)
{
    std::string path = temp_path("keep.sav");
    Bytes old = {'o', 'l', 'd', '!'};
    write_file(path, old);
    // A directory where the temporary file would go makes the save fail.
    std::string tmp = path + ".tmp";
    ::rmdir(tmp.c_str());
    // mkdir fails if the name exists, hence the rmdir before it, which clears a directory left by
    // an interrupted run.
    ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
    EXPECT_FALSE(savestate_save_file(path.c_str()));
    // The old bytes survive because the new state goes to the temporary name first; the real path
    // is not opened for writing before that has worked.
    EXPECT_EQ(read_file(path), old);
    ::rmdir(tmp.c_str());
    // A directory that does not exist fails too and creates nothing.
    std::string missing = temp_path("no_such_dir") + "/x.sav";
    EXPECT_FALSE(savestate_save_file(missing.c_str()));
    std::remove(path.c_str());
}

TEST_F(SaveStateTest, BadFilesAreRefusedAndChangeNothing)
{
    Bytes good = save_image();
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes v5 = good, v11 = good, cut = good, seven(good.begin(), good.begin() + 7);
    put_u32(v5, 4, 5);
    put_u32(v11, 4, 11);
    cut.resize(cut.size() - 100);
    // The eight magic bytes of an envelope and four more, 12 in all; a complete envelope adds 52
    // bytes to an image.
    Bytes guard = {'K', 'V', 'G', 'U', 'A', 'R', 'D', 0x01, 0, 0, 0, 0};
    const Case cases[] = {{"version 5", v5},      {"version 11", v11},       {"7 bytes", seven},
                          {"truncated body", cut}, {"envelope without id", guard}, {"empty", {}}};
    // As with the memory images, another seed makes a partly applied file visible.
    fill_machine(5);
    Bytes before = save_image();
    std::string path = temp_path("bad.sav");
    for (const Case& c : cases) {
        write_file(path, c.data);
        EXPECT_FALSE(savestate_load_file(path.c_str())) << c.name;
        EXPECT_EQ(save_image(), before) << c.name;
    }
    std::remove(path.c_str());
    EXPECT_FALSE(savestate_load_file(path.c_str())) << "missing file";
}

// A file larger than any state is refused from its size, unread, and a FIFO
// without waiting on it; the machine stays as it was.
TEST_F(SaveStateTest, FilesTooLargeOrNotFilesAreRefusedBeforeTheyAreRead)
{
    fill_machine(4);
    Bytes before = save_image();
    std::string big = temp_path("big.sav");
    write_file(big, {});
    // Extends the empty file to 2 << 30 = 2,147,483,648 bytes, the number the message below
    // prints, without writing any data. The size does not fit a signed 32-bit off_t.
    ASSERT_EQ(::truncate(big.c_str(), (off_t)(2ull << 30)), 0);
    EXPECT_FALSE(savestate_load_file(big.c_str()));
    EXPECT_STREQ(savestate_last_error(),
                 "at 2,147,483,648 bytes the file is too large to be a save state (256 MiB at most)");
    EXPECT_STREQ(savestate_last_reason(), "not a state");
    std::remove(big.c_str());
    std::string fifo = temp_path("pipe.sav");
    std::remove(fifo.c_str());
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a loader that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(savestate_load_file(fifo.c_str()));
    EXPECT_STREQ(savestate_last_error(), "cannot open (not a regular file)");
    std::remove(fifo.c_str());
    EXPECT_EQ(save_image(), before);
}

namespace {

int g_ext_reads;
uint32_t g_ext_value = 0xC0FFEE;
// Writer and reader make the same state_u32 call; the stream decides whether the value goes out or
// comes in.
void ext_write(StateStream* s) { state_u32(s, g_ext_value); }
// Counts its calls, so a test can tell a reader that was skipped from one that read the same
// value.
void ext_read(StateStream* s, uint32_t) { g_ext_reads++, state_u32(s, g_ext_value); }
const char* variant_a() { return "build-a"; }
const char* variant_b() { return "build-b"; }

}  // namespace

TEST_F(SaveStateTest, TitleExtensionRoundTripsAndIsSkippedWhenAbsent)
{
    // Static because the machine is given a pointer to it, and that pointer is still installed
    // when the test body returns.
    static GameInfo info = {};
    info.state_ext_write = ext_write;
    info.state_ext_read = ext_read;
    snes_set_game_info(&info);
    Bytes with_ext = save_image();
    snes_set_game_info(nullptr);
    Bytes without = save_image();
    // The extension is one 32-bit value, so it adds exactly 4 bytes.
    ASSERT_EQ(with_ext.size(), without.size() + 4);

    snes_set_game_info(&info);
    g_ext_reads = 0;
    // Cleared after saving, so that 0xC0FFEE can come back from the image alone.
    g_ext_value = 0;
    ASSERT_TRUE(savestate_load_mem(with_ext.data(), with_ext.size()));
    EXPECT_EQ(g_ext_reads, 1);
    EXPECT_EQ(g_ext_value, 0xC0FFEEu);
    g_ext_reads = 0;
    ASSERT_TRUE(savestate_load_mem(without.data(), without.size()));
    EXPECT_EQ(g_ext_reads, 0) << "nothing after the body: the reader is not called";
}

TEST_F(SaveStateTest, VariantTitlesUseTheEnvelope)
{
    static GameInfo info = {};
    info.variant_id = variant_a;
    // Saved before info is installed, so it has no envelope although variant_id is already filled
    // in.
    Bytes bare = save_image();
    snes_set_game_info(&info);
    Bytes env = save_image();
    // The envelope puts 52 bytes around an unchanged image length.
    ASSERT_EQ(env.size(), bare.size() + 52);
    EXPECT_EQ(std::memcmp(env.data(), "KVGUARD\x01", 8), 0);
    EXPECT_TRUE(savestate_load_mem(env.data(), env.size()));
    EXPECT_FALSE(savestate_load_mem(bare.data(), bare.size())) << "a bare image for a title with an id";
    // Changes the installed GameInfo in place; the id is asked for again at the load, so no new
    // snes_set_game_info call is needed.
    info.variant_id = variant_b;
    EXPECT_FALSE(savestate_load_mem(env.data(), env.size())) << "an envelope for another build";

    // Files hold the envelope byte for byte.
    info.variant_id = variant_a;
    std::string path = temp_path("env.sav");
    ASSERT_TRUE(savestate_save_file(path.c_str()));
    EXPECT_EQ(read_file(path), save_image());
    EXPECT_TRUE(savestate_load_file(path.c_str()));
    std::remove(path.c_str());
}

// A file load drops the render pass's log of the frames before it, whether
// the title wraps its states in an envelope or not; a memory load (run-ahead,
// rewind) keeps it.
TEST_F(SaveStateTest, AFileLoadDropsTheRenderLogAndAMemoryLoadKeepsIt)
{
    static GameInfo info = {};
    // The two kinds of title: null for one without a variant id, whose states are bare, and a
    // function for one whose states are wrapped.
    const char* (*ids[])() = {nullptr, variant_a};
    for (auto id : ids) {
        SCOPED_TRACE(id ? id() : "no variant id");
        info.variant_id = id;
        snes_set_game_info(&info);
        std::string path = temp_path("log.sav");
        ASSERT_TRUE(savestate_save_file(path.c_str()));
        Bytes img = save_image();
        // Marks the render log as active after both saves. The memory load has to be tested first,
        // because the file load clears the mark.
        g_ppu_replay_state.capturing = 1;
        ASSERT_TRUE(savestate_load_mem(img.data(), img.size())) << savestate_last_error();
        EXPECT_EQ(g_ppu_replay_state.capturing, 1);
        ASSERT_TRUE(savestate_load_file(path.c_str())) << savestate_last_error();
        EXPECT_EQ(g_ppu_replay_state.capturing, 0);
        std::remove(path.c_str());
    }
}

// Needs no machine, as paths come from GameInfo and g_quick_slot_dir alone. A prefix wins over the
// slug, and a slug is joined with an underscore. Slot 12 is the quick slot and takes the quick
// directory when one is set; slot 11 stays under saves/ even then.
TEST(SaveStateSlots, PathsFollowPrefixSlugAndDirectories)
{
    struct Case {
        const char* prefix;
        const char* slug;
        const char* quick_dir;
        int slot;
        const char* want;
    };
    const Case cases[] = {
        {"save", "game", "", 3, "saves/save3.sav"},
        {"save", "game", "", 12, "saves/savequick.sav"},
        {nullptr, "game", "", 3, "saves/game_save3.sav"},
        {nullptr, "game", "", 12, "saves/game_quick.sav"},
        {nullptr, nullptr, "", 0, "saves/save0.sav"},
        {nullptr, nullptr, "", 12, "saves/quick.sav"},
        {"save", nullptr, "q", 12, "q/savequick.sav"},
        {"save", nullptr, "q", 11, "saves/save11.sav"},
    };
    static GameInfo info;
    for (const Case& c : cases) {
        info = GameInfo{};
        info.save_prefix = c.prefix;
        info.slug = c.slug;
        snes_set_game_info(&info);
        std::snprintf(g_quick_slot_dir, sizeof g_quick_slot_dir, "%s", c.quick_dir);
        char out[128];
        savestate_slot_path(c.slot, out, sizeof out);
        EXPECT_STREQ(out, c.want);
    }
    // No GameInfo at all gives the same path as one without prefix and slug.
    snes_set_game_info(nullptr);
    g_quick_slot_dir[0] = 0;
    char out[128];
    savestate_slot_path(12, out, sizeof out);
    EXPECT_STREQ(out, "saves/quick.sav");
    // Seven characters and the terminator fit, so "saves/save3.sav" is cut to "saves/s" and still
    // ends properly.
    char cut[8];
    savestate_slot_path(3, cut, sizeof cut);
    EXPECT_STREQ(cut, "saves/s");
}

// Builds a version 7 image out of a version 10 one by replacing the DMA section and the timing
// record with their older, shorter forms and copying the parts between and after them.
TEST_F(SaveStateTest, OlderDmaLayoutLoadsWithTheOlderTimingRecord)
{
    Bytes v10 = save_image();
    size_t ppu_at = SIZE_MAX;
    for (size_t i = 8; i + 8 <= v10.size(); i++)
        if (std::memcmp(v10.data() + i, "PPU0", 4) == 0) {
            ppu_at = i;
            break;
        }
    ASSERT_NE(ppu_at, SIZE_MAX) << "the PPU chunk follows the DMA section";
    uint16_t hpos = g_snes->hpos;
    // Flips bit 0, which is in the low byte, so the first difference is the start of hpos itself
    // and needs no correction. hpos opens the timing record.
    g_snes->hpos = (uint16_t)(hpos ^ 1);
    size_t timing_at = first_difference(v10, save_image());
    g_snes->hpos = hpos;
    ASSERT_NE(timing_at, SIZE_MAX);
    // 222 bytes are eight channel records of 26 (208) and 14 more.
    const size_t dma_at = ppu_at - 222;
    // The version 10 timing record is 96 bytes long and work RAM follows it directly.
    const size_t wram_at = timing_at + 96;

    // Version 7: the 216-byte DMA layout and the 40-byte timing record.
    Bytes old(v10.begin(), v10.begin() + (long)dma_at);
    // The channel records are the same in both layouts; the older section differs in its tail, 8
    // bytes in place of 14, which gives 208 + 8 = 216.
    Bytes dma(v10.begin() + (long)dma_at, v10.begin() + (long)dma_at + 208);
    put_u16(dma, 2, 0xBEEF);   // channel 0's A address
    old.insert(old.end(), dma.begin(), dma.end());
    old.insert(old.end(), 8, 0);   // gp_overhead, gp_active, 3 ignored
    old.insert(old.end(), v10.begin() + (long)ppu_at, v10.begin() + (long)timing_at);
    // Starts zeroed and gets distinct values at the offsets set below, so a field read from the
    // wrong place shows up in the checks after the load.
    Bytes rec(40, 0);
    put_u16(rec, 0, 0x0123);
    put_u16(rec, 2, 0x0045);
    rec[18] = 1;                  // nmi_enable
    put_u16(rec, 20, 0x1FF);
    put_u16(rec, 22, 0x1FF);
    rec[27] = 1;                  // autojoy_enable
    put_u16(rec, 28, 100);
    put_u16(rec, 32, 0x1234);     // mul_result
    put_u16(rec, 34, 0x5678);     // div_dividend
    put_u16(rec, 36, 0x9ABC);     // div_quotient
    old.insert(old.end(), rec.begin(), rec.end());
    old.insert(old.end(), v10.begin() + (long)wram_at, v10.begin() + (long)wram_at + SNES_WRAM_SIZE + 4 + 7);
    put_u32(old, 4, 7);

    fill_machine(6);
    // Must be set before the refused loads: they have to leave it at 0xFF, while the accepted load
    // has to clear it.
    g_snes->dma->hdma_pending = 0xFF;
    Bytes before = save_image();
    // The same bytes under another version number: from version 8 on the longer section is taken
    // for granted, so the reader runs out of step and must refuse.
    Bytes as_v8 = old;
    put_u32(as_v8, 4, 8);
    EXPECT_FALSE(savestate_load_mem(as_v8.data(), as_v8.size())) << "version 8 reads the 222-byte layout";
    EXPECT_EQ(save_image(), before);
    Bytes cut = old;
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(savestate_load_mem(cut.data(), cut.size())) << "an older image cut short";
    EXPECT_EQ(save_image(), before);
    EXPECT_EQ(g_snes->dma->hdma_pending, 0xFF) << "a refused older image leaves the HDMA arming as it was";

    ASSERT_TRUE(savestate_load_mem(old.data(), old.size())) << savestate_last_error();
    EXPECT_EQ(g_snes->dma->channel[0].a_address, 0xBEEF);
    EXPECT_EQ(g_snes->dma->hdma_pending, 0);
    EXPECT_EQ(g_snes->hpos, 0x0123);
    EXPECT_EQ(g_snes->vpos, 0x0045);
    EXPECT_EQ(g_snes->nmi_enable, 1);
    EXPECT_EQ(g_snes->autojoy_enable, 1);
    EXPECT_EQ(g_snes->autojoy_busy, 100);
    EXPECT_EQ(g_snes->mul_result, 0x1234);
    EXPECT_EQ(g_snes->div_dividend, 0x5678);
    EXPECT_EQ(g_snes->div_quotient, 0x9ABC);
    // fill_machine(6) had set this to 6, so the zero comes from the load.
    EXPECT_EQ(g_snes->mul_a, 0) << "fields the older record lacks are zeroed";
    EXPECT_EQ(g_snes->irq_counters.fired, 0u);
    EXPECT_EQ(g_snes->vblank_flag, 0);

    // The file form peeks ahead the same way.
    std::string path = temp_path("v7.sav");
    write_file(path, old);
    // Another seed overwrites the work RAM and registers of the memory load before the file is
    // read.
    fill_machine(7);
    ASSERT_TRUE(savestate_load_file(path.c_str()));
    EXPECT_EQ(g_snes->dma->channel[0].a_address, 0xBEEF);
    EXPECT_EQ(g_snes->mul_result, 0x1234);
    std::remove(path.c_str());
}
