// What a file is to a build made for one ROM, and the words the terminal,
// the start-up dialogs and the game card share for it.
#include <gtest/gtest.h>

#include <string>

#include "desktop/desktop_main.h"
#include "desktop/rom_identity.h"
#include "runtime/hash.h"
#include "tests/support/child_process.h"

namespace {

// Reads the LoROM image the cases start from. The refusal text below fixes its length at 131,072
// bytes, so a ROM of another size in that folder breaks the expected wording.
std::string hello_rom() { return read_whole_file(std::string(KORVANE_TEST_ROM_DIR) + "/hello_lorom.sfc"); }

// Takes a null `expected` to mean that the title names no digest. A non-null one must point at 32
// bytes of SHA-256.
RomIdentity examine(const std::string& bytes, const uint8_t* expected)
{
    RomIdentity id;
    rom_identity_examine((const uint8_t*)bytes.data(), bytes.size(), expected, &id);
    return id;
}

}  // namespace

TEST(RomIdentity, VerdictsAgainstTheTitlesDigest)
{
    const std::string rom = hello_rom();
    // Stops the test when the ROM could not be read. The write to `other[0x100]` and the cut at
    // 40,000 bytes need a file at least this long.
    ASSERT_GT(rom.size(), 0x8000u);
    uint8_t digest[32];
    sha256_digest(rom.data(), rom.size(), digest);
    std::string other = rom;
    // One flipped bit gives a different SHA-256 while the length and the LoROM header near 0x7FC0
    // stay as they were, so only the digest tells the two files apart.
    other[0x100] ^= 1;
    // The title's own digest settles it even for a file no header check
    // would take (a title may name an odd dump).
    std::string odd(4096, 'x');
    uint8_t odd_digest[32];
    sha256_digest(odd.data(), odd.size(), odd_digest);
    // The copier case puts 512 zero bytes before the ROM yet expects the bare ROM's digest to
    // match, so those bytes must be left out of the hash. The 65,536 bytes of 0x5A have a
    // plausible length, which leaves the header to decide: the verdict is not a ROM rather than
    // wrong size.
    struct Case {
        const char* name;
        std::string bytes;
        const uint8_t* expected;
        int32_t kind;
    } cases[] = {
        {"the title's ROM", rom, digest, ROM_IDENTITY_VERIFIED},
        {"with a copier header", std::string(512, '\0') + rom, digest, ROM_IDENTITY_VERIFIED},
        {"another dump", other, digest, ROM_IDENTITY_OTHER_ROM},
        {"any SNES ROM when the title names no digest", other, nullptr, ROM_IDENTITY_VERIFIED},
        {"text", "shopping list\n", digest, ROM_IDENTITY_WRONG_SIZE},
        {"cut short", rom.substr(0, 40000), nullptr, ROM_IDENTITY_WRONG_SIZE},
        {"no header", std::string(65536, '\x5a'), nullptr, ROM_IDENTITY_NOT_A_ROM},
        {"an odd file with the title's digest", odd, odd_digest, ROM_IDENTITY_VERIFIED},
    };
    for (const Case& c : cases) {
        RomIdentity id = examine(c.bytes, c.expected);
        EXPECT_EQ(id.kind, c.kind) << c.name;
        // Refusal follows from the kind alone: another ROM is reported but may still start, and
        // just the two kinds named here stop it.
        EXPECT_EQ(rom_identity_refused(&id), c.kind == ROM_IDENTITY_NOT_A_ROM || c.kind == ROM_IDENTITY_WRONG_SIZE)
            << c.name;
    }
}

TEST(RomIdentity, TheWordsForEachVerdict)
{
    const std::string rom = hello_rom();
    uint8_t digest[32];
    sha256_digest(rom.data(), rom.size(), digest);
    std::string other = rom;
    // This byte is the LoROM header's region code. Changing it also changes the digest, so the
    // verdict becomes another ROM and the text names the region read from the file itself.
    other[0x7FD9] = 0x00;  // Japan
    RomIdentity id = examine(other, digest);
    char text[ROM_IDENTITY_TEXT], dir[ROM_IDENTITY_SAVE_DIR];
    rom_identity_save_dir(&id, dir, sizeof dir);
    char hex[65];
    hash_hex_lower(id.sha256, 32, hex);
    // The folder name takes the first 16 hex digits, which are the first 8 of the digest's 32
    // bytes. `hex` needs 65 chars for 64 digits and the terminator.
    EXPECT_EQ(std::string(dir), "saves/rom-" + std::string(hex, 16));
    rom_identity_other_rom_text(&id, "Test Game", text, sizeof text);
    EXPECT_EQ(std::string(text), "This is not the ROM this program was built for (Test Game): its header says \"KORVANE "
                                 "HELLO LOROM\" (Japan). It runs anyway, with saves of its own in " +
                                     std::string(dir) +
                                     "; the battery save and save states of Test Game are not touched.");
    // Half of 131,072 is 65,536 bytes. The header lies in the first half and survives the cut, so
    // it still declares the full size and the text can give both numbers.
    id = examine(rom.substr(0, rom.size() / 2), nullptr);
    rom_identity_refusal_text(&id, "/roms/half.sfc", "Test Game", text, sizeof text);
    EXPECT_STREQ(text, "'/roms/half.sfc' is not a SNES ROM: it holds 65,536 bytes of ROM but its header declares "
                       "131,072, so it is cut short. This program plays Test Game; start it with that game's ROM file.");
    // With no title name the wording falls back to "only one game".
    rom_identity_advice_text(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "This build plays only one game. \"Generate & rebuild\" in a setup build makes a build for "
                       "another ROM.");
}

// The one text a start-up dialog shows for a ROM that cannot start.
TEST(RomIdentity, StartRefusalsOfAFileOnDisk)
{
    std::string dir = fresh_test_dir();
    // The expected digest and its flag are globals shared with the other tests, so each test that
    // depends on them sets the flag itself. At 0, good.sfc is accepted without a digest to match.
    g_expected_rom_valid = 0;
    write_whole_file(dir + "/notes.txt", "eggs\n");
    write_whole_file(dir + "/good.sfc", hello_rom());
    char text[ROM_IDENTITY_TEXT + 1100];
    EXPECT_TRUE(desktop_rom_refusal((dir + "/missing.sfc").c_str(), text, sizeof text));
    EXPECT_EQ(std::string(text), "Cannot open the ROM '" + dir + "/missing.sfc': No such file or directory.");
    // A folder gets words of its own instead of a system error text.
    EXPECT_TRUE(desktop_rom_refusal(dir.c_str(), text, sizeof text));
    EXPECT_EQ(std::string(text), "Cannot open the ROM '" + dir + "': it is a directory.");
    EXPECT_TRUE(desktop_rom_refusal((dir + "/notes.txt").c_str(), text, sizeof text));
    EXPECT_EQ(std::string(text), "'" + dir + "/notes.txt' is not a SNES ROM: at 5 bytes it is shorter than any SNES ROM "
                                             "(32,768 bytes at least). This program plays one game; start it with "
                                             "that game's ROM file.");
    // The buffer still holds the last refusal here, so the empty string shows that success clears
    // it.
    EXPECT_FALSE(desktop_rom_refusal((dir + "/good.sfc").c_str(), text, sizeof text));
    EXPECT_STREQ(text, "");
}

// The folder whose battery save a start with a file uses, for the
// launcher's save row: another ROM's own, nothing for the build's ROM or a
// file that cannot start.
TEST(RomIdentity, OwnSaveFolderOfAFileOnDisk)
{
    std::string dir = fresh_test_dir();
    const std::string rom = hello_rom();
    std::string other = rom;
    other[0x100] ^= 1;
    write_whole_file(dir + "/own.sfc", rom);
    write_whole_file(dir + "/other.sfc", other);
    write_whole_file(dir + "/notes.txt", "eggs\n");
    // Makes own.sfc the build's ROM. The digest is filled in before the flag is raised, and both
    // are needed for other.sfc to count as a different ROM.
    sha256_digest(rom.data(), rom.size(), g_expected_rom_sha256);
    g_expected_rom_valid = 1;
    // The expected folder comes from the same bytes in memory, so the path through the disk must
    // reach the same digest and name.
    RomIdentity id = examine(other, g_expected_rom_sha256);
    char want[ROM_IDENTITY_SAVE_DIR], got[ROM_IDENTITY_SAVE_DIR] = "";
    rom_identity_save_dir(&id, want, sizeof want);
    EXPECT_TRUE(desktop_rom_own_save_dir((dir + "/other.sfc").c_str(), got, sizeof got));
    EXPECT_STREQ(got, want);
    // Three different reasons give the same answer: own.sfc uses the build's saves, notes.txt is
    // refused and missing.sfc cannot be opened.
    for (const char* name : {"/own.sfc", "/notes.txt", "/missing.sfc"})
        EXPECT_FALSE(desktop_rom_own_save_dir((dir + name).c_str(), got, sizeof got)) << name;
    // Without the title's digest every SNES ROM is the build's.
    g_expected_rom_valid = 0;
    EXPECT_FALSE(desktop_rom_own_save_dir((dir + "/other.sfc").c_str(), got, sizeof got));
}
