// The eight map types: where a bus address lands (ROM offset, SRAM index,
// chip window or nothing) for small and large ROMs and SRAM sizes, and the
// cartridge's state section.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/cart/cartridge.h"
#include "runtime/machine.h"
#include "runtime/machine_serializer.h"
#include "runtime/state_stream.h"

namespace {

// unique_ptr calls this only for a non-null pointer, so a refused cart_create needs no special
// handling.
struct CartDeleter {
    void operator()(Cartridge* c) const { cart_destroy(c); }
};
using CartPtr = std::unique_ptr<Cartridge, CartDeleter>;

CartPtr make_cart(uint8_t map, uint32_t rom_size, uint32_t sram_size)
{
    // This buffer is gone when the function returns, while the tests go on reading c->rom, so the
    // cartridge needs its own copy.
    std::vector<uint8_t> rom(rom_size);
    // The bank term makes 64 KB banks differ: offset 0 holds 1 and offset 0x10000 holds 8. Within
    // a bank the values repeat every 256 bytes, so a matching byte alone does not prove the
    // offset.
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = (uint8_t)(i * 13 + (i >> 16) * 7 + 1);
    return CartPtr(cart_create(rom.data(), rom_size, map, sram_size, 0));
}

// Expected target of an address: a ROM offset, an SRAM index or neither.
enum Target { ROM, SRAM, NONE };

// One bus address on one cartridge, with the place it must reach. Sizes are part of the case
// because a small ROM or SRAM repeats within its address range.
struct MapCase {
    const char* name;
    uint8_t map;
    uint32_t rom_size, sram_size;
    uint8_t bank;
    uint16_t addr;
    Target target;
    // Counts from the start of c->rom or c->sram, depending on target, and is not used for NONE.
    // HiROM SRAM has 8 KB per bank: $21:6000 gives 0x21 * 0x2000 = 0x42000, which wraps to 0x2000
    // in 32 KB.
    uint32_t offset;
};

constexpr uint32_t K = 1024, M = 1024 * 1024;

// LoROM offsets are the low 7 bank bits times 32 KB plus the low 15 address bits, wrapped at the
// ROM size: $04:8000 gives 0x20000, which is 0 in 128 KB. HiROM uses the low 6 bank bits times 64
// KB. S-DD1 banks from $C0 up do not wrap: $F2:0000 gives 0x320000, which a 1 MB ROM does not map.
const MapCase kMapCases[] = {
    // LoROM
    {"LoROM $00:8000", CART_MAP_LOROM, 128 * K, 0, 0x00, 0x8000, ROM, 0},
    {"LoROM $01:8000", CART_MAP_LOROM, 128 * K, 0, 0x01, 0x8000, ROM, 0x8000},
    {"LoROM $80:FFFF mirrors $00", CART_MAP_LOROM, 128 * K, 0, 0x80, 0xFFFF, ROM, 0x7FFF},
    {"LoROM $04:8000 repeats a small ROM", CART_MAP_LOROM, 128 * K, 0, 0x04, 0x8000, ROM, 0},
    {"LoROM $40:1234 upper half", CART_MAP_LOROM, 4 * M, 0, 0x40, 0x1234, ROM, (0x40u << 15) | 0x1234},
    {"LoROM 3 MB $E0:8000", CART_MAP_LOROM, 3 * M, 0, 0xE0, 0x8000, ROM, 0},
    {"LoROM 3 MB $DF:FFFF", CART_MAP_LOROM, 3 * M, 0, 0xDF, 0xFFFF, ROM, (0x5Fu << 15) | 0x7FFF},
    {"LoROM $00:7FFF", CART_MAP_LOROM, 128 * K, 0, 0x00, 0x7FFF, NONE, 0},
    {"LoROM $7E:8000 is work RAM", CART_MAP_LOROM, 4 * M, 0, 0x7E, 0x8000, NONE, 0},
    {"LoROM $F0:1234 with 8 KB SRAM", CART_MAP_LOROM, 128 * K, 8 * K, 0xF0, 0x1234, SRAM, 0x1234},
    {"LoROM $F0:1234 without SRAM", CART_MAP_LOROM, 128 * K, 0, 0xF0, 0x1234, ROM,
     ((0x70u << 15) | 0x1234) % (128 * K)},
    {"LoROM $71:0000, 2 KB SRAM", CART_MAP_LOROM, 128 * K, 2 * K, 0x71, 0x0000, SRAM, 0},
    {"LoROM $71:0010, 128 KB SRAM", CART_MAP_LOROM, 128 * K, 128 * K, 0x71, 0x0010, SRAM, 0x8010},
    {"LoROM $FF:7FFF, 32 KB SRAM", CART_MAP_LOROM, 128 * K, 32 * K, 0xFF, 0x7FFF, SRAM, 0x7FFF},
    {"LoROM $70:8000 is ROM", CART_MAP_LOROM, 4 * M, 8 * K, 0x70, 0x8000, ROM, (0x70u << 15)},
    // HiROM
    {"HiROM $00:7000 SRAM", CART_MAP_HIROM, 1 * M, 8 * K, 0x00, 0x7000, SRAM, 0x1000},
    {"HiROM $21:6000 SRAM, 32 KB", CART_MAP_HIROM, 1 * M, 32 * K, 0x21, 0x6000, SRAM, 0x2000},
    {"HiROM $C1:0000", CART_MAP_HIROM, 1 * M, 8 * K, 0xC1, 0x0000, ROM, 0x10000},
    {"HiROM $00:8000", CART_MAP_HIROM, 1 * M, 0, 0x00, 0x8000, ROM, 0x8000},
    {"HiROM $40:1234", CART_MAP_HIROM, 4 * M, 0, 0x40, 0x1234, ROM, 0x1234},
    {"HiROM $FF:FFFF small ROM", CART_MAP_HIROM, 512 * K, 0, 0xFF, 0xFFFF, ROM, ((0x3Fu << 16) | 0xFFFF) % (512 * K)},
    {"HiROM $00:6000 no SRAM", CART_MAP_HIROM, 1 * M, 0, 0x00, 0x6000, NONE, 0},
    // DSP-1
    {"DSP-1 LoROM $00:6000 data register", CART_MAP_DSP1_LOROM, 1 * M, 2 * K, 0x00, 0x6000, NONE, 0},
    {"DSP-1 LoROM $20:6000 SRAM", CART_MAP_DSP1_LOROM, 1 * M, 2 * K, 0x20, 0x6000, SRAM, 0},
    {"DSP-1 LoROM $A0:7801 SRAM", CART_MAP_DSP1_LOROM, 1 * M, 2 * K, 0xA0, 0x7801, SRAM, 0x001},
    {"DSP-1 LoROM $40:6000 ROM", CART_MAP_DSP1_LOROM, 4 * M, 2 * K, 0x40, 0x6000, ROM, (0x40u << 15) | 0x6000},
    {"DSP-1 HiROM $00:6000 data register", CART_MAP_DSP1_HIROM, 1 * M, 2 * K, 0x00, 0x6000, NONE, 0},
    {"DSP-1 HiROM $20:6000 SRAM", CART_MAP_DSP1_HIROM, 1 * M, 2 * K, 0x20, 0x6000, SRAM, 0},
    {"DSP-1 HiROM $40:6000 ROM", CART_MAP_DSP1_HIROM, 1 * M, 2 * K, 0x40, 0x6000, ROM, 0x6000},
    {"DSP-1 HiROM $C0:8000 ROM", CART_MAP_DSP1_HIROM, 1 * M, 0, 0xC0, 0x8000, ROM, 0x8000},
    // Cx4 and S-DD1 (LoROM based)
    {"Cx4 $00:6000 chip window", CART_MAP_CX4, 1 * M, 0, 0x00, 0x6000, NONE, 0},
    {"Cx4 $02:8000", CART_MAP_CX4, 1 * M, 0, 0x02, 0x8000, ROM, 0x10000},
    {"S-DD1 $00:8000", CART_MAP_SDD1, 4 * M, 0, 0x00, 0x8000, ROM, 0},
    {"S-DD1 $40:4803 plain ROM space", CART_MAP_SDD1, 4 * M, 0, 0x40, 0x4803, ROM, (0x40u << 15) | 0x4803},
    {"S-DD1 $C1:0000 bank registers", CART_MAP_SDD1, 4 * M, 0, 0xC1, 0x0000, ROM, 0x10000},
    {"S-DD1 $F2:0000 bank registers", CART_MAP_SDD1, 4 * M, 0, 0xF2, 0x0000, ROM, 0x320000},
    {"S-DD1 $F2:0000 past a small ROM", CART_MAP_SDD1, 1 * M, 0, 0xF2, 0x0000, NONE, 0},
    {"S-DD1 $00:4803 register", CART_MAP_SDD1, 4 * M, 0, 0x00, 0x4803, NONE, 0},
    // GSU: never a ROM pointer; SA-1: its bank controller answers
    {"GSU $00:8000", CART_MAP_GSU, 1 * M, 64 * K, 0x00, 0x8000, NONE, 0},
    {"GSU $40:0000", CART_MAP_GSU, 1 * M, 64 * K, 0x40, 0x0000, NONE, 0},
    {"SA-1 $00:8000 through slot C", CART_MAP_SA1, 1 * M, 0, 0x00, 0x8000, ROM, 0},
};

TEST(CartMap, AddressesLandWhereTheirMapTypeSays)
{
    for (const MapCase& k : kMapCases) {
        // Each case gets a new cartridge, so bytes written in one case cannot affect the next.
        CartPtr c = make_cart(k.map, k.rom_size, k.sram_size);
        ASSERT_TRUE(c) << k.name;
        uint8_t* p = cart_rom_pointer(c.get(), k.bank, k.addr);
        switch (k.target) {
        case ROM:
            ASSERT_NE(p, nullptr) << k.name;
            // The distance from the start of the ROM gives the exact offset, which the repeating
            // byte pattern could not.
            EXPECT_EQ((uint32_t)(p - c->rom), k.offset) << k.name;
            EXPECT_EQ(cart_read(c.get(), k.bank, k.addr), c->rom[k.offset]) << k.name;
            // The inverted byte differs from the stored one in each bit, so a write that got
            // through would change the next read.
            cart_write(c.get(), k.bank, k.addr, (uint8_t)~c->rom[k.offset]);
            EXPECT_EQ(cart_read(c.get(), k.bank, k.addr), c->rom[k.offset]) << k.name << ": ROM is not written";
            break;
        case SRAM:
            // cart_rom_pointer answers for ROM only. SRAM has to be reached through cart_read and
            // cart_write, and the value is checked in the array as well as over the bus.
            EXPECT_EQ(p, nullptr) << k.name;
            cart_write(c.get(), k.bank, k.addr, 0xA7);
            EXPECT_EQ(c->sram[k.offset], 0xA7) << k.name;
            EXPECT_EQ(cart_read(c.get(), k.bank, k.addr), 0xA7) << k.name;
            break;
        // Only the pointer is checked, because such an address may still belong to a chip, work
        // RAM or a register that answers in its own way.
        case NONE: EXPECT_EQ(p, nullptr) << k.name; break;
        }
    }
}

TEST(CartMap, UnusedChipRegistersAndUnknownMaps)
{
    CartPtr sdd1 = make_cart(CART_MAP_SDD1, 1 * M, 8 * K);
    EXPECT_EQ(cart_read(sdd1.get(), 0x00, 0x4803), 0) << "unused S-DD1 registers read 0";
    CartPtr sa1 = make_cart(CART_MAP_SA1, 1 * M, 0);
    EXPECT_EQ(cart_read(sa1.get(), 0x00, 0x2301), 0xFF) << "the SA-1 read is handed open bus $FF";
    // g_cpu is a global shared with other tests, so its open bus byte is set to 0 before the
    // unmapped read that expects 0.
    g_cpu.open_bus = 0;
    CartPtr none = make_cart(CART_MAP_LOROM, 128 * K, 0);
    // The type is changed after creation because cart_create refuses map type 0.
    none->map_type = 0;
    EXPECT_EQ(cart_read(none.get(), 0x00, 0x8000), 0) << "an unknown map type maps nothing";
    EXPECT_EQ(cart_rom_pointer(none.get(), 0x00, 0x8000), nullptr);
}

TEST(CartMap, GsuRamAndRom)
{
    // 128 KB fills both RAM banks, $70 and $71, with 64 KB each. That is why $71:0002 below lands
    // at index 0x10002.
    CartPtr c = make_cart(CART_MAP_GSU, 1 * M, 128 * K);
    cart_write(c.get(), 0x70, 0x0001, 0x3C);
    EXPECT_EQ(cart_read(c.get(), 0xF0, 0x0001), 0x3C) << "$70 and $F0 are the same GSU RAM byte";
    EXPECT_EQ(cart_read(c.get(), 0x00, 0x6001), 0x3C) << "system banks see the first 8 KB at $6000";
    cart_write(c.get(), 0x71, 0x0002, 0x4D);
    EXPECT_EQ(c->sram[0x10002], 0x4D);
    EXPECT_EQ(cart_read(c.get(), 0x00, 0x2FFF), 0);
    // Banks below $40 show the ROM in 32 KB pieces and banks from $40 in 64 KB pieces, so $01:8000
    // is offset 0x8000 but $41:0000 is 0x10000. These go through cart_read because the GSU map
    // gives no ROM pointer.
    EXPECT_EQ(cart_read(c.get(), 0x01, 0x8000), c->rom[0x8000]);
    EXPECT_EQ(cart_read(c.get(), 0x41, 0x0000), c->rom[0x10000]);
    // Bank $5F ends at offset 0x1FFFFF, which wraps to 0xFFFFF, the last byte of a 1 MB ROM.
    EXPECT_EQ(cart_read(c.get(), 0x5F, 0xFFFF), c->rom[0x1FFFFF % (1 * M)]);
}

TEST(CartMap, LastAddressAndIrqLines)
{
    CartPtr c = make_cart(CART_MAP_SA1, 1 * M, 0);
    cart_set_last_address(c.get(), 0xC0, 0x1234);
    // The bank sits above the 16 address bits, so $C0:1234 becomes 0xC01234.
    EXPECT_EQ(c->last_bus_address, 0xC01234u);
    // A null cartridge has to be accepted by these calls, and by cart_rom_pointer below, which
    // then returns null.
    cart_set_last_address(nullptr, 0, 0);
    cart_catch_up(nullptr, 100);
    EXPECT_FALSE(cart_irq_pending(c.get()));
    EXPECT_EQ(cart_rom_pointer(nullptr, 0, 0x8000), nullptr);
}

TEST(CartMap, StateSectionHoldsSramThenChips)
{
    struct Case {
        uint8_t map;
        uint32_t sram;
        // The exact number of bytes saved. LoROM with 8 KB saves only its SRAM, HiROM without SRAM
        // saves nothing, and the SA-1 case adds up to 4,290 bytes.
        uint64_t size;
    };
    const Case cases[] = {
        {CART_MAP_LOROM, 8 * K, 8 * K},
        {CART_MAP_HIROM, 0, 0},
        // SRAM, then the bus address before the SA-1 chunk (CPU 28, registers
        // 128, I-RAM 2,048, then 34 bytes of counters)
        {CART_MAP_SA1, 2 * K, 2 * K + 4 + 28 + 128 + 2048 + 34},
    };
    for (const Case& k : cases) {
        CartPtr c = make_cart(k.map, 1 * M, k.sram);
        for (uint32_t i = 0; i < c->sram_size; i++) c->sram[i] = (uint8_t)(i * 3);
        c->last_bus_address = 0x00ABCDEF;
        // The 16 spare bytes let a section that is too long show up as a wrong position instead of
        // hitting the end of the buffer.
        std::vector<uint8_t> buf(k.size + 16);
        StateStream s;
        state_stream_mem_init(&s, buf.data(), buf.size(), true);
        EXPECT_TRUE(cart_serialize(c.get(), &s));
        EXPECT_EQ(s.pos, k.size) << "map " << +k.map;

        CartPtr d = make_cart(k.map, 1 * M, k.sram);
        StateStream l;
        // The loader gets exactly k.size bytes without the spare ones, so it cannot read more than
        // was saved and still succeed. The cartridge it fills is new, so matching SRAM must come
        // from the stream.
        state_stream_mem_init(&l, buf.data(), k.size, false);
        EXPECT_TRUE(cart_serialize(d.get(), &l));
        for (uint32_t i = 0; i < d->sram_size; i++) {
            ASSERT_EQ(d->sram[i], (uint8_t)(i * 3)) << "map " << +k.map;
        }
        // The address is set for each map but is part of the saved state only with SA-1, so the
        // other maps are not checked for it.
        if (k.map == CART_MAP_SA1) {
            EXPECT_EQ(d->last_bus_address, 0x00ABCDEFu);
        }
    }
}

TEST(CartMap, RefusesUnusableSetUps)
{
    // Four bytes are enough for a valid ROM, so the refusals below come from the null pointer, the
    // zero size or the map types 0 and 9.
    uint8_t rom[4] = {1, 2, 3, 4};
    EXPECT_EQ(cart_create(nullptr, 4, CART_MAP_LOROM, 0, 0), nullptr);
    EXPECT_EQ(cart_create(rom, 0, CART_MAP_LOROM, 0, 0), nullptr);
    EXPECT_EQ(cart_create(rom, 4, 0, 0, 0), nullptr);
    EXPECT_EQ(cart_create(rom, 4, 9, 0, 0), nullptr);
    // 3,000 lies between 2,048 and 4,096, so rounding up gives 4,096 and no requested byte is
    // lost.
    CartPtr c(cart_create(rom, 4, CART_MAP_LOROM, 3000, 0));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sram_size, 4096u) << "SRAM rounds up to a power of two";
}

} // namespace
