// The cartridge header reader: which images can be a SNES ROM and what
// their header says, and that the code generator draws the same line on the
// same files (a file the program refuses is one it would never be built for).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cart/rom_header.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An image of size bytes with a header block at offset: title, map mode,
// ROM-size byte, region, reset vector, and a checksum pair that is right
// for the image when fix_checksum is set.
Bytes image_with_header(size_t size, uint32_t offset, const char* title, uint8_t map, uint8_t size_code,
                        uint8_t region, uint16_t reset, bool fix_checksum = true)
{
    Bytes b(size, 0);
    for (size_t i = 0; i < size; i++) b[i] = (uint8_t)(i * 7 + 3);
    uint8_t* h = b.data() + offset;
    std::memset(h, ' ', 21);
    std::memcpy(h, title, std::strlen(title));
    h[0x15] = map;
    h[0x16] = 0x02;
    h[0x17] = size_code;
    h[0x18] = 0x01;
    h[0x19] = region;
    h[0x1A] = 0x01;
    h[0x1B] = 0;
    h[0x3C] = (uint8_t)reset;
    h[0x3D] = (uint8_t)(reset >> 8);
    // The checksum counts its own four bytes: $FF + $FF for complement and
    // zero sum, as with a real header.
    h[0x1C] = h[0x1D] = 0xFF;
    h[0x1E] = h[0x1F] = 0;
    uint16_t sum = rom_header_image_checksum(b.data(), b.size());
    if (!fix_checksum) sum ^= 0x1234;
    h[0x1C] = (uint8_t)~sum;
    h[0x1D] = (uint8_t)(~sum >> 8);
    h[0x1E] = (uint8_t)sum;
    h[0x1F] = (uint8_t)(sum >> 8);
    return b;
}

struct Case {
    const char* name;
    Bytes image;
    int32_t verdict;
    const char* title;    // when a block was scored
    const char* region;
};

std::vector<Case> cases()
{
    Bytes text(12);
    std::memcpy(text.data(), "hello notes\n", 12);
    Bytes lorom = image_with_header(0x20000, 0x7FC0, "KORVANE DEMO", 0x20, 0x07, 0x01, 0x8000);
    Bytes cut(lorom.begin(), lorom.begin() + 40000);
    Bytes half(lorom.begin(), lorom.begin() + 0x10000);
    return {
        {"empty", Bytes(), ROM_HEADER_EMPTY, nullptr, nullptr},
        {"a line of text", text, ROM_HEADER_TOO_SHORT, nullptr, nullptr},
        {"cut at 40,000 bytes", cut, ROM_HEADER_ODD_SIZE, nullptr, nullptr},
        {"cut at half the declared size", half, ROM_HEADER_TRUNCATED, "KORVANE DEMO", "USA"},
        {"64 KiB of zeros", Bytes(0x10000, 0), ROM_HEADER_NONE, "", "Japan"},
        {"LoROM", lorom, ROM_HEADER_OK, "KORVANE DEMO", "USA"},
        {"LoROM with a wrong checksum", image_with_header(0x20000, 0x7FC0, "HOMEBREW", 0x20, 0x07, 0x02, 0x8123, false),
         ROM_HEADER_OK, "HOMEBREW", "Europe"},
        {"HiROM of 1.5 MiB", image_with_header(0x180000, 0xFFC0, "  PADDED TITLE", 0x21, 0x0B, 0x00, 0xC000),
         ROM_HEADER_OK, "PADDED TITLE", "Japan"},
        {"ExHiROM", image_with_header(0x600000, 0x40FFC0, "BIG ONE", 0x25, 0x0D, 0x0E, 0x8000), ROM_HEADER_OK,
         "BIG ONE", "World"},
        {"larger than any cartridge", Bytes(ROM_HEADER_MAX_IMAGE + 1024, 0), ROM_HEADER_TOO_LARGE, nullptr, nullptr},
        {"reset vector in RAM", image_with_header(0x8000, 0x7FC0, "X", 0x00, 0x00, 0x99, 0x1000, false),
         ROM_HEADER_NONE, "X", "Unknown"},
    };
}

}  // namespace

TEST(RomHeader, SizesAndHeadersDecideWhatIsASnesRom)
{
    for (const Case& c : cases()) {
        RomHeaderInfo info;
        bool ok = rom_header_read(c.image.data(), c.image.size(), &info);
        EXPECT_EQ(ok, c.verdict == ROM_HEADER_OK) << c.name;
        EXPECT_EQ(info.verdict, c.verdict) << c.name;
        if (c.title) {
            EXPECT_STREQ(info.title, c.title) << c.name;
            EXPECT_STREQ(rom_header_region_name(info.region_code), c.region) << c.name;
        }
    }
}

TEST(RomHeader, ChecksumMirrorsTheTailOfASizeThatIsNotAPowerOfTwo)
{
    // 1.5 MiB: the last 512 KiB count twice, as the console mirrors them.
    Bytes b(0x180000, 0);
    b[0] = 1;
    b[0x100000] = 2;
    EXPECT_EQ(rom_header_image_checksum(b.data(), b.size()), 1 + 2 * 2);
    Bytes hi = image_with_header(0x180000, 0xFFC0, "T", 0x21, 0x0B, 0, 0x8000);
    RomHeaderInfo info;
    ASSERT_TRUE(rom_header_read(hi.data(), hi.size(), &info));
    EXPECT_TRUE(info.checksum_ok);
    EXPECT_EQ(info.offset, 0xFFC0u);
    EXPECT_EQ(info.place, ROM_HEADER_HIROM);
}

// The generator's "info" on the same files: exit 0 where the reader says OK,
// 3 (the ROM failed verification) where it refuses, and the same title.
TEST(RomHeader, TheCodeGeneratorDrawsTheSameLine)
{
    std::string dir = fresh_test_dir();
    std::string python;
    if (!find_program("python3", &python)) GTEST_SKIP() << "python3 is not installed";
    const std::string script = std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_cli.py";
    int n = 0;
    for (const Case& c : cases()) {
        if (c.image.size() > 0x200000) continue;  // keeps the run short
        std::string path = dir + "/case" + std::to_string(n++) + ".sfc";
        write_whole_file(path, std::string(c.image.begin(), c.image.end()));
        ChildResult r = run_child(python, {"python3", script, "info", "--rom", path, "--json"}, dir, {});
        EXPECT_EQ(r.exit_code, c.verdict == ROM_HEADER_OK ? 0 : 3) << c.name << r.err;
        if (c.verdict == ROM_HEADER_OK) {
            EXPECT_NE(r.out.find(std::string("\"title\": \"") + c.title + "\""), std::string::npos) << c.name << r.out;
        }
    }
}

// The battery RAM a module made from an image has, as the launcher's Import
// measures a chosen file against it: the header's size byte, and for a
// SuperFX cartridge its expansion-RAM byte or 32 KiB; the code generator
// gives the module the same size for the same bytes.
TEST(RomHeader, BatteryRamSizeIsTheOneTheGeneratorGivesTheModule)
{
    struct RamCase {
        const char* name;
        uint8_t map, chip, sram_code, developer, expansion;
        uint32_t bytes;
    } cases[] = {
        {"no battery RAM", 0x20, 0x00, 0x00, 0x01, 0, 0},
        {"2 KiB", 0x20, 0x02, 0x01, 0x01, 0, 2048},
        {"8 KiB", 0x20, 0x02, 0x03, 0x01, 0, 8192},
        {"a size byte past the table", 0x20, 0x02, 0x0B, 0x01, 0, 0},
        {"SuperFX, nothing said", 0x20, 0x14, 0x00, 0x01, 0, 0x8000},
        {"SuperFX, expansion RAM 64 KiB", 0x20, 0x15, 0x00, 0x33, 0x06, 0x10000},
        {"SuperFX, the larger of the two", 0x20, 0x1A, 0x05, 0x33, 0x03, 0x8000},
        {"SA-1 map byte before a SuperFX chip byte", 0x23, 0x14, 0x03, 0x01, 0, 8192},
    };
    std::string dir = fresh_test_dir();
    std::string python;
    const bool generator = find_program("python3", &python);
    int n = 0;
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = image_with_header(0x40000, 0x7FC0, "RAM CASE", c.map, 0x08, 0x01, 0x8000, false);
        uint8_t* h = b.data() + 0x7FC0;
        h[0x16] = c.chip;
        h[0x18] = c.sram_code;
        h[0x1A] = c.developer;
        b[0x7FC0 - 3] = c.expansion;
        // The checksum again, over the bytes as they are now.
        h[0x1C] = h[0x1D] = 0xFF;
        h[0x1E] = h[0x1F] = 0;
        uint16_t sum = rom_header_image_checksum(b.data(), b.size());
        h[0x1C] = (uint8_t)~sum;
        h[0x1D] = (uint8_t)(~sum >> 8);
        h[0x1E] = (uint8_t)sum;
        h[0x1F] = (uint8_t)(sum >> 8);
        RomHeaderInfo info;
        rom_header_read(b.data(), b.size(), &info);
        ASSERT_GT(info.score, 0);
        EXPECT_EQ(rom_header_battery_ram_size(b.data(), b.size(), &info), c.bytes);
        if (!generator) continue;
        std::string path = dir + "/ram" + std::to_string(n++) + ".sfc";
        write_whole_file(path, std::string(b.begin(), b.end()));
        const std::string script = std::string(KORVANE_SOURCE_DIR) + "/korvane/korvane_cli.py";
        ChildResult r = run_child(python, {"python3", script, "info", "--rom", path, "--json"}, dir, {});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("\"sram_size\": " + std::to_string(c.bytes) + ","), std::string::npos) << r.out;
    }
}
