// Game file verification: SHA-1 vectors, header skipping, digest verdicts
// for ROM files with and without a copier header, and PLAY readiness.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/rom_verify.h"
#include "runtime/hash.h"

namespace {

using Bytes = std::vector<uint8_t>;

// SHA-1 yields 20 raw bytes. sha1_hex writes them as 40 characters and a terminator, hence 41. The
// std::string return copies the text before the local buffer goes away.
std::string sha1_text(const void* data, size_t n)
{
    uint8_t d[20];
    char hex[41];
    sha1_digest(data, n, d);
    sha1_hex(d, hex);
    return hex;
}

TEST(Sha1, KnownVectors)
{
    EXPECT_EQ(sha1_text("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1_text("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // SHA-1 padding needs at least 9 more bytes, one marker and an 8-byte length. 56 + 9 is 65,
    // one more than a 64-byte block, so the padding spills into a second block.
    const char* two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes
    EXPECT_EQ(sha1_text(two_blocks, 56), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1000000 is exactly 15625 blocks of 64 bytes, so the padding forms a block of its own after a
    // long run of full ones.
    std::string million(1000000, 'a');
    EXPECT_EQ(sha1_text(million.data(), million.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(RomVerify, HeaderSkip)
{
    Bytes ines = {'N', 'E', 'S', 0x1A};
    // A copier header is seen by size: 2560 leaves 512 when divided by 1024. The four magic bytes
    // go first, so 1536 bytes, which also leave 512, skip only 16. A file of just the 16 header
    // bytes skips nothing; there must be at least one byte behind the header.
    struct Case {
        const char* name;
        Bytes data;
        size_t want;
    } cases[] = {
        {"plain", Bytes(2048, 1), 0},
        {"copier", Bytes(2048 + 512, 1), 512},
        {"short ines", [&] { Bytes b = ines; b.resize(16); return b; }(), 0},
        {"ines", [&] { Bytes b = ines; b.resize(17); return b; }(), 16},
        {"ines with copier size", [&] { Bytes b = ines; b.resize(1024 + 512); return b; }(), 16},
        {"tiny", Bytes(3, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rom_verify_header_skip(c.data.data(), c.data.size()), c.want);
    }
}

// Each test gets its own directory, a 128 KiB ROM and a set of digests that match it. The expect
// block only points into sha256, sha1_upper and sha1_list, so these are members and must stay
// unchanged while it is in use.
class RomVerifyFiles : public ::testing::Test {
public:
    std::string dir;
    Bytes rom;
    // The ROM's own digest goes into the second row, so a match requires looking past the first
    // entry. The SHA-1 list is laid out the same way.
    uint8_t sha256[2][32] = {};
    std::string sha1_upper;
    const char* sha1_list[2] = {};
    RomExpectedDigests expect{};
    RomGameBlock game{};

    void SetUp() override
    {
        // The test's name is part of the path, so two tests never share files. Leftovers of an
        // earlier run are removed before the directory is made.
        dir = ::testing::TempDir() + "rom_verify_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        rom.resize(128 * 1024);
        // The low byte of i * 31 repeats every 256 bytes. The XOR with i >> 9 gives each of the
        // 256 blocks of 512 bytes a different content, so data read 512 bytes off cannot look the
        // same.
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)((i * 31) ^ (i >> 9));
        sha256_digest(rom.data(), rom.size(), sha256[1]);
        sha1_upper = sha1_text(rom.data(), rom.size());
        // sha1_hex writes lower case, so an upper-case entry matches only if the comparison
        // ignores case.
        for (char& c : sha1_upper) c = (char)toupper(c);
        sha1_list[0] = "0000000000000000000000000000000000000000";
        // Taken after the loop above is done; a later change to sha1_upper could leave this
        // pointer dangling.
        sha1_list[1] = sha1_upper.c_str();
        expect.expected_crc32 = crc32_compute(rom.data(), rom.size());
        expect.has_expected_crc32 = 1;
        // The table is passed flat: two digests of 32 bytes, one directly behind the other.
        expect.expected_sha256 = &sha256[0][0];
        expect.expected_sha256_count = 2;
        expect.expected_sha1 = sha1_list;
        expect.expected_sha1_count = 2;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A path to g.sfc of exactly the field's width less one.
    std::string fitting_path()
    {
        write("g.sfc", rom);
        // POSIX treats a run of slashes as one, so padding lengthens the path but still names the
        // same file. With a field of 512 bytes and a dir of 30, 476 slashes and the 5 characters
        // of g.sfc make 511. The dir must be short enough for the subtraction not to go below
        // zero.
        return dir + std::string(sizeof game.game_path - 1 - dir.size() - 5, '/') + "g.sfc";
    }

    // Replaces a file of the same name. The stream closes as the function returns, so the data is
    // flushed before the caller opens the path.
    std::string write(const char* name, const Bytes& b)
    {
        std::string path = dir + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f.write((const char*)b.data(), (std::streamsize)b.size());
        return path;
    }
};

TEST_F(RomVerifyFiles, VerdictsWithAndWithoutCopierHeader)
{
    Bytes headered(rom.size() + 512, 0xCC);
    for (size_t i = 0; i < rom.size(); ++i) headered[512 + i] = rom[i];
    Bytes wrong = rom;
    // One flipped bit is enough to change all three digests.
    wrong[1000] ^= 0x40;
    struct Case {
        const char* name;
        Bytes data;
        bool ok;
        // The size counts the header: 131072 bytes are 0.125 MB, shown as 0.12, while 131584 are
        // 0.1255, shown as 0.13. The Mbit figure is 1 for both.
        const char* size_text;
    } cases[] = {
        {"plain", rom, true, "0.12 MB (1 Mbit)"},
        {"copier header", headered, true, "0.13 MB (1 Mbit)"},
        {"wrong rom", wrong, false, "0.12 MB (1 Mbit)"},
    };
    // The same game block is used again for each case, so the wrong ROM also shows that earlier
    // good verdicts are replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("Game.sfc", c.data);
        rom_verify_select(&game, &expect, path.c_str(), false);
        EXPECT_TRUE(game.game_selected);
        EXPECT_STREQ(game.game_base_name, "Game.sfc");
        EXPECT_STREQ(game.game_size_text, c.size_text);
        EXPECT_EQ(game.crc_ok, c.ok);
        EXPECT_EQ(game.sha256_ok, c.ok);
        EXPECT_EQ(game.sha1_ok, c.ok);
        EXPECT_EQ(rom_verify_verified(&game, &expect), c.ok);
        RomReadyInputs in{};
        EXPECT_EQ(rom_verify_ready_to_play(&game, &expect, &in), c.ok);
    }
    // The SHA-1 kept for the patch cache is the payload's, header or not.
    EXPECT_EQ(std::string(game.game_sha1_hex).size(), 40u);
    // The loop ended on the wrong ROM, so the file with the header is selected again before its
    // hash is compared.
    std::string path = write("Game.sfc", headered);
    rom_verify_select(&game, &expect, path.c_str(), false);
    EXPECT_EQ(std::string(game.game_sha1_hex), sha1_text(rom.data(), rom.size()));
}

TEST_F(RomVerifyFiles, EachDigestKindMustMatch)
{
    std::string path = write("g.sfc", rom);
    Bytes wrong_sha256(32, 0);
    const char* sha1_41[1] = {nullptr};
    // The first 40 characters are right, so a comparison that stopped there would accept the
    // entry.
    std::string long_entry = sha1_upper + "0";
    sha1_41[0] = long_entry.c_str();
    const char* sha1_null[1] = {nullptr};
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer, so the arrays they need come in
        // as arguments.
        void (*edit)(RomExpectedDigests*, const Bytes&, const char**, const char**);
        bool verified;
    } cases[] = {
        {"all three", [](RomExpectedDigests*, const Bytes&, const char**, const char**) {}, true},
        {"crc only", [](RomExpectedDigests* e, const Bytes&, const char**, const char**) {
             // A count of zero switches a kind off even though its pointer is still set.
             e->expected_sha256_count = 0;
             e->expected_sha1_count = 0;
         }, true},
        {"sha1 only", [](RomExpectedDigests* e, const Bytes&, const char**, const char**) {
             e->has_expected_crc32 = 0;
             // A null table switches SHA-256 off too, although its count is still 2.
             e->expected_sha256 = nullptr;
         }, true},
        {"wrong crc", [](RomExpectedDigests* e, const Bytes&, const char**, const char**) { e->expected_crc32 ^= 1; }, false},
        {"wrong sha256", [](RomExpectedDigests* e, const Bytes& w, const char**, const char**) {
             e->expected_sha256 = w.data();
             e->expected_sha256_count = 1;
         }, false},
        {"sha1 entry of 41 characters", [](RomExpectedDigests* e, const Bytes&, const char** l41, const char**) {
             e->expected_sha1 = l41;
             e->expected_sha1_count = 1;
         }, false},
        {"null sha1 entry", [](RomExpectedDigests* e, const Bytes&, const char**, const char** ln) {
             e->expected_sha1 = ln;
             e->expected_sha1_count = 1;
         }, false},
        {"no digests", [](RomExpectedDigests* e, const Bytes&, const char**, const char**) { *e = {}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so no edit carries over into the next one.
        RomExpectedDigests e = expect;
        c.edit(&e, wrong_sha256, sha1_41, sha1_null);
        rom_verify_select(&game, &e, path.c_str(), false);
        // A kind that is not expected does not count against the file, one that is expected and
        // fails does, and with no kind at all nothing is verified.
        EXPECT_EQ(rom_verify_verified(&game, &e), c.verified);
    }
}

TEST_F(RomVerifyFiles, Readiness)
{
    std::string path = write("g.sfc", rom);
    RomExpectedDigests none{};
    rom_verify_select(&game, &none, path.c_str(), false);
    RomReadyInputs in{};
    // Without any digest the ROM is "not recognized" but playable.
    EXPECT_FALSE(rom_verify_verified(&game, &none));
    EXPECT_TRUE(rom_verify_ready_to_play(&game, &none, &in));
    // One blocker is set at a time and cleared before the next, so each refusal can be traced to a
    // single flag.
    in.patch_blocks = true;
    EXPECT_FALSE(rom_verify_ready_to_play(&game, &none, &in));
    in = {};
    in.job_running = true;
    EXPECT_FALSE(rom_verify_ready_to_play(&game, &none, &in));
    in = {};
    in.bios_blocks = true;
    EXPECT_FALSE(rom_verify_ready_to_play(&game, &none, &in));

    // Disc media is measured, never hashed, and judged by its disc status.
    rom_verify_select(&game, &expect, path.c_str(), true);
    // The file does match this CRC; it stays false because the last argument of the selection
    // marks the file as disc media.
    EXPECT_FALSE(game.crc_ok);
    EXPECT_STREQ(game.game_size_text, "0.12 MB (1 Mbit)");
    in = {};
    in.disc_media = true;
    for (int status : {0, 1, 2, 3}) {
        in.disc_status = status;
        EXPECT_EQ(rom_verify_ready_to_play(&game, &expect, &in), status == 1 || status == 2) << status;
    }
}

TEST_F(RomVerifyFiles, UnreadableAndEmptySelections)
{
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty path", ""},
        {"missing file", dir + "/missing.sfc"},
        {"empty file", write("empty.sfc", {})},
        {"directory", dir},
        {"fifo", [this] {
             // Opening a pipe for reading normally waits for a writer, and there is none here, so
             // a selection that simply opened the path would hang the test.
             std::string p = dir + "/pipe.sfc";
             mkfifo(p.c_str(), 0600);
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rom_verify_select(&game, &expect, c.path.c_str(), false);
        // Any non-empty path counts as selected, even when nothing can be read from it.
        EXPECT_EQ(game.game_selected, !c.path.empty());
        if (c.path.empty()) {
            EXPECT_STREQ(game.game_base_name, "(none)");
        }
        EXPECT_STREQ(game.game_size_text, "--");
        EXPECT_FALSE(game.crc_ok || game.sha256_ok || game.sha1_ok);
        RomReadyInputs in{};
        // No digests are passed, so the refusal comes from the unreadable or empty file and not
        // from a mismatch.
        EXPECT_FALSE(rom_verify_ready_to_play(&game, nullptr, &in));
    }
    ASSERT_TRUE(rom_verify_select(&game, &expect, fitting_path().c_str(), false));
    EXPECT_TRUE(game.crc_ok);
    // One character more is refused, and the selection stays: cut to the
    // field, the path would name g.sfc beside it.
    RomGameBlock before = game;
    EXPECT_FALSE(rom_verify_select(&game, &expect, (fitting_path() + "x").c_str(), false));
    EXPECT_EQ(std::memcmp(&before, &game, sizeof game), 0);
    // Unlike a path that is too long, a null path clears the selection.
    rom_verify_select(&game, &expect, nullptr, false);
    EXPECT_FALSE(game.game_selected);
    EXPECT_STREQ(game.game_base_name, "(none)");

    // A long base name is cut to the field, terminated.
    std::string long_name = dir + "\\" + std::string(300, 'n');
    rom_verify_select(&game, &expect, long_name.c_str(), false);
    EXPECT_EQ(std::strlen(game.game_base_name), sizeof game.game_base_name - 1);
}

TEST(RomVerify, SizeText)
{
    char text[48];
    // 700000000 / 1048576 is 667.572. Times 8 that is 5340.58, shown as 5340, so the Mbit figure
    // is cut and not rounded.
    rom_verify_size_text(700000000, text, sizeof text);
    EXPECT_STREQ(text, "667.57 MB (5340 Mbit)");
    rom_verify_size_text(2097152 + 512, text, sizeof text);
    EXPECT_STREQ(text, "2.00 MB (16 Mbit)");
}

TEST(RomVerify, DiscNames)
{
    // Case does not matter and the dot is required, but nothing has to stand before it.
    EXPECT_TRUE(oui_is_sbi_path("game.SBI"));
    EXPECT_TRUE(oui_is_sbi_path(".sbi"));
    EXPECT_FALSE(oui_is_sbi_path("sbi"));
    EXPECT_FALSE(oui_is_sbi_path("game.sbx"));
    EXPECT_FALSE(oui_is_sbi_path(nullptr));

    char stem[128];
    // The stem begins after the last separator, loses its extension and is lowered; the return
    // value is its length.
    EXPECT_EQ(oui_disc_stem("C:\\Games/Disc 1.CUE", stem, sizeof stem), 6u);
    EXPECT_STREQ(stem, "disc 1");
    // A dot at the very start does not begin an extension, and with several dots only the part
    // after the last one is dropped.
    oui_disc_stem("/x/.hidden", stem, sizeof stem);
    EXPECT_STREQ(stem, ".hidden");
    oui_disc_stem("/x/A.b.C", stem, sizeof stem);
    EXPECT_STREQ(stem, "a.b");
    char small[4];
    // Four bytes hold three characters and the terminator. The result is the length stored, 3, not
    // the 7 of the full stem.
    EXPECT_EQ(oui_disc_stem("ABCDEFG.bin", small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(oui_disc_stem(nullptr, stem, sizeof stem), 0u);
}

}  // namespace
