// CPU-side accesses: work-RAM wraps, split 16-bit accesses, open bus, SRAM
// offsets, access speed, the ROM pointer at the image's end and the
// controller strobe written from the CPU side.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine_fixture.h"
#include "runtime/apu/apu.h"
#include "runtime/bus.h"
#include "runtime/cpu_access.h"
#include "runtime/multitap.h"
#include "runtime/ppu/ppu.h"

namespace {

// Each test calls build() first: it fills m and puts g_cpu in a known state. The tests then drive
// the bus through c, and check the results in m and in the globals g_ram and g_sram.
struct CpuAccess : MachineFixture {
    SnesMachine* m = nullptr;
    CpuContext* c = &g_cpu;
    // Returns void because ASSERT_NE ends a failing function with a plain return, so the machine
    // is handed over in m. The open bus starts at 0, which lets a test tell a value left on the
    // bus from one that was really read.
    void build(uint8_t map = CART_MAP_LOROM, uint32_t sram = 8192, std::vector<uint8_t> image = {})
    {
        m = make_machine(map, sram, image);
        ASSERT_NE(m, nullptr);
        g_cpu.open_bus = 0;
    }
    // MEMSEL is set by a call that takes no machine, so it goes back to slow here, before the base
    // class tears down, and cannot leak into the next test.
    void TearDown() override
    {
        snes_set_memsel(0);
        MachineFixture::TearDown();
    }
};

TEST_F(CpuAccess, SixteenBitReadsWrapInsideTheBank)
{
    build();
    // Bank $7E is g_ram[0x00000-0x0FFFF] and $7F is g_ram[0x10000-0x1FFFF]. The read at $7E:FFFF
    // takes 0x34 there and 0x12 from $7E:0000. Running on into $7F would give 0x5634, and at
    // $7F:FFFF it would leave the array.
    g_ram[0x0FFFF] = 0x34;
    g_ram[0x00000] = 0x12;
    g_ram[0x1FFFF] = 0x78;
    g_ram[0x10000] = 0x56;
    EXPECT_EQ(snes_cpu_read16(c, 0x7E, 0xFFFF), 0x1234);
    EXPECT_EQ(snes_cpu_read16(c, 0x7F, 0xFFFF), 0x5678);
    EXPECT_EQ(c->open_bus, 0x56) << "the high byte is the last on the bus";
    // $1FFF is the last byte of the work-RAM mirror in bank $00. Reading it puts 0xAB on the bus,
    // and the second byte then finds nothing else there.
    g_ram[0x1FFF] = 0xAB;
    // $00:2000 is open bus (no MSU-1): the high byte repeats the low one.
    EXPECT_EQ(snes_cpu_read16(c, 0x00, 0x1FFF), 0xABAB);
}

TEST_F(CpuAccess, SixteenBitWritesSplitWhereTheMappingEnds)
{
    build();
    // Taken before the store so that the check sees only what this store adds. One byte of the
    // pair reaches the I/O side, and that moves the count by 256, not by 1.
    uint64_t io = snes_io_access_count();
    snes_cpu_write16(c, 0x00, 0x1FFF, 0xBBAA);
    EXPECT_EQ(g_ram[0x1FFF], 0xAA);
    EXPECT_EQ(g_ram[0x0000], 0x00) << "the high byte goes to the I/O dispatch, not the mirror";
    EXPECT_EQ(g_ram[0x2000], 0x00);
    EXPECT_EQ(snes_io_access_count() - io, 256u);
    EXPECT_EQ(c->open_bus, 0xBB);

    snes_cpu_write16(c, 0x7E, 0xFFFF, 0x2211);
    EXPECT_EQ(g_ram[0x0FFFF], 0x11);
    EXPECT_EQ(g_ram[0x00000], 0x22) << "a pair at $FFFF wraps inside its bank";
    EXPECT_EQ(g_ram[0x10000], 0x00);

    // The plain case, with both bytes inside the bank: 0x10000 + 0x1000 gives index 0x11000, low
    // byte first.
    snes_cpu_write16(c, 0x7F, 0x1000, 0x4433);
    EXPECT_EQ(g_ram[0x11000], 0x33);
    EXPECT_EQ(g_ram[0x11001], 0x44);
}

// The hook receives only an address and a value, so its log has to live outside the test. Clear it
// before use.
static std::vector<std::pair<uint16_t, uint8_t>> s_port_writes;
// With a return of 0 the write still goes through: the test finds the same bytes in port_in
// afterwards.
static int record_port_write(uint16_t address, uint8_t value)
{
    s_port_writes.push_back({address, value});
    return 0;
}

TEST_F(CpuAccess, SixteenBitApuPortWriteStoresPortOneFirst)
{
    build();
    s_port_writes.clear();
    // The hook table is global. The old entry is put back before the checks, so an ASSERT that
    // leaves the test early cannot leave the recorder installed.
    ApuPortWriteHook saved = g_apu_port_write_hooks[0];
    g_apu_port_write_hooks[0] = record_port_write;
    // The high byte 0x12 goes to $2141 before 0x34 goes to $2140. Code that waits for port 0 to
    // change therefore finds port 1 already filled.
    snes_cpu_write16(c, 0x00, 0x2140, 0x1234);
    // The hook sees the address as written, $2147 then $2146, while the stored port is the address
    // modulo 4: 0x2146 & 3 is 2.
    snes_cpu_write16(c, 0x80, 0x2146, 0xBEEF); // mirrors of ports 2 and 3
    g_apu_port_write_hooks[0] = saved;
    const std::vector<std::pair<uint16_t, uint8_t>> expect = {
        {0x2141, 0x12}, {0x2140, 0x34}, {0x2147, 0xBE}, {0x2146, 0xEF}};
    EXPECT_EQ(s_port_writes, expect);
    ASSERT_NE(m->apu, nullptr);
    EXPECT_EQ(m->apu->port_in[0], 0x34);
    EXPECT_EQ(m->apu->port_in[1], 0x12);
    EXPECT_EQ(m->apu->port_in[2], 0xEF);
    EXPECT_EQ(m->apu->port_in[3], 0xBE);
    EXPECT_EQ(snes_apu_port_access_count() % 256, 0u);
}

TEST_F(CpuAccess, SixteenBitVramWriteIsTheTwoPortWrites)
{
    // A 16-bit store to $2118 writes $2118 and then $2119: one word at VMADD
    // when the address steps after $2119; with the step after $2118 the
    // high byte goes to the next word; remapping applies; in the display
    // (no forced blank, beam on a visible line) both bytes are lost and the
    // address steps all the same.
    struct Case {
        const char* name;
        uint8_t inidisp, vmain;
        // Bit 15 is set in most cases on purpose: $8001 must land on VRAM word $0001, yet the
        // address register keeps the bit and steps to $8002.
        uint16_t vmadd;
        // With VMAIN 0x00, 0xEF fills the low half of word 1, the address steps, and 0xBE fills
        // the high half of word 2, giving 0x00EF and 0xBE00. With remapping, only the word chosen
        // is translated; the step counts from the address as written, $0020 to $0021.
        uint16_t word[2];   // VRAM words $0001 and $0002 after the store
        uint16_t vmadd_after;
    } cases[] = {
        {"step after $2119", 0x80, 0x80, 0x8001, {0xBEEF, 0x0000}, 0x8002},
        {"step after $2118", 0x80, 0x00, 0x8001, {0x00EF, 0xBE00}, 0x8002},
        {"remapped, step after $2119", 0x80, 0x84, 0x0020, {0xBEEF, 0x0000}, 0x0021}, // $0020 -> $0001
        {"in the display", 0x0F, 0x80, 0x8001, {0x0000, 0x0000}, 0x8002},
    };
    build();
    ASSERT_NE(m->ppu, nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        m->vpos = 100;
        // The cases share one machine. A word left by the case before would break the zeros
        // expected here, above all in the display case.
        std::memset(m->ppu->vram, 0, sizeof m->ppu->vram);
        snes_cpu_write8(c, 0x00, 0x2100, k.inidisp);
        snes_cpu_write8(c, 0x00, 0x2115, k.vmain);
        snes_cpu_write8(c, 0x00, 0x2116, (uint8_t)k.vmadd);
        snes_cpu_write8(c, 0x00, 0x2117, (uint8_t)(k.vmadd >> 8));
        snes_cpu_write16(c, 0x00, 0x2118, 0xBEEF);
        EXPECT_EQ(m->ppu->vram[0x0001], k.word[0]);
        EXPECT_EQ(m->ppu->vram[0x0002], k.word[1]);
        EXPECT_EQ(m->ppu->vram_addr, k.vmadd_after);
        EXPECT_EQ(c->open_bus, 0xBE);
    }
}

TEST_F(CpuAccess, LoRomGapReadsOpenBusUnchanged)
{
    build(CART_MAP_LOROM, 0);
    g_ram[0x10] = 0x5A;
    // Read only for its effect: it leaves 0x5A on the bus for the gap reads that follow.
    snes_cpu_read8(c, 0x7E, 0x0010);
    EXPECT_EQ(snes_cpu_read8(c, 0x01, 0x7000), 0x5A);
    EXPECT_EQ(c->open_bus, 0x5A);
    // Both bytes come from the gap. The first read leaves the bus as it was, so the second gives
    // 0x5A again.
    EXPECT_EQ(snes_cpu_read16(c, 0x81, 0x6000), 0x5A5A);
}

TEST_F(CpuAccess, SystemRegistersLeaveTheirUndrivenBitsToTheOpenBus)
{
    build();
    // The expected byte is the driven bits joined with the bus bits under the rest. For $4210 the
    // bus supplies bits 6-4: 0xFF & 0x70, plus the low nibble 2, gives 0x72, and the NMI flag adds
    // 0x80. $4211 drives bit 7 only, so 0x3C becomes 0xBC. $4212 takes bits 5-1 from the bus,
    // hence 0x3E.
    struct Case {
        const char* name;
        uint16_t offset;
        uint8_t open_bus;
        bool vblank, irq;
        uint8_t expect;
    } cases[] = {
        // BIT $4210 leaves $42 on the bus: bit 6 reads 1, so V comes back set.
        {"$4210 after BIT $4210, no NMI", 0x4210, 0x42, false, false, 0x42},
        {"$4210 with the NMI flag", 0x4210, 0x42, true, false, 0xC2},
        {"$4210 after a long address ($00)", 0x4210, 0x00, true, false, 0x82},
        {"$4210 with every bus bit set", 0x4210, 0xFF, false, false, 0x72},
        {"$4211 without the timer flag", 0x4211, 0x42, false, false, 0x42},
        {"$4211 with the timer flag", 0x4211, 0x3C, false, true, 0xBC},
        {"$4212 in the display", 0x4212, 0xFF, false, false, 0x3E},
        {"$4200 is write-only", 0x4200, 0x5A, false, false, 0x5A},
        {"$420F is write-only", 0x420F, 0xA5, false, false, 0xA5},
        {"$4214 drives every bit", 0x4214, 0xFF, false, false, 0x01},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Flags, beam and bus are set again for each case, so that a read in one case cannot
        // change the result of the next.
        m->vblank_flag = k.vblank;
        m->irq_flag = k.irq;
        m->vpos = 10;
        m->hpos = 100;
        m->autojoy_busy = 0;
        // $4214 is the low byte of the quotient, 0x01, which differs from the 0xFF waiting on the
        // bus.
        m->div_quotient = 0x0101;
        c->open_bus = k.open_bus;
        EXPECT_EQ(snes_cpu_read8(c, 0x00, k.offset), k.expect);
        EXPECT_EQ(c->open_bus, k.expect) << "the byte read is what the bus holds next";
    }
}

TEST_F(CpuAccess, AccessCycles)
{
    build();
    struct Case {
        uint32_t address;
        uint8_t memsel;
        uint32_t cycles;
    };
    // Addresses are 24-bit with the bank on top. MEMSEL speeds up ROM from bank $80 on only:
    // $80:8000 drops from 8 to 6, while $00:8000 and $40:0000 stay at 8. $3FFF, $41FF and $4200
    // pin the edges of the 12-cycle window.
    const Case cases[] = {
        {0x004016, 0, 12}, {0x808000, 0, 8}, {0x808000, 1, 6}, {0x7E0000, 0, 8}, {0x002100, 0, 6},
        {0x000000, 1, 8},  {0x004200, 0, 6}, {0x006000, 1, 8}, {0x008000, 1, 8}, {0xC00000, 1, 6},
        {0xC00000, 0, 8},  {0x400000, 1, 8}, {0x003FFF, 0, 6}, {0x0041FF, 0, 12},
    };
    for (const Case& k : cases) {
        snes_set_memsel(k.memsel);
        // The unary plus prints the uint8_t as a number instead of a character.
        EXPECT_EQ(snes_access_cycles(k.address), k.cycles) << std::hex << k.address << " MEMSEL " << +k.memsel;
    }
    // MEMSEL follows $420D bit 0 written from the CPU side.
    snes_cpu_write8(c, 0x00, 0x420D, 0x01);
    EXPECT_EQ(snes_access_cycles(0x808000), 6u);
    snes_cpu_write8(c, 0x00, 0x420D, 0x00);
    EXPECT_EQ(snes_access_cycles(0x808000), 8u);
}

// A reset clears $420D: after a console reset, and in a machine built after
// one whose program asked for fast ROM, the ROM is slow again.
TEST_F(CpuAccess, AResetMakesTheRomSlowAgain)
{
    build();
    snes_cpu_write8(c, 0x00, 0x420D, 0x01);
    ASSERT_EQ(snes_access_cycles(0x808000), 6u);
    snes_console_reset(1);
    EXPECT_EQ(snes_access_cycles(0x808000), 8u) << "after a console reset";
    // The reset has just made the ROM slow, so fast ROM must be asked for again; otherwise the
    // check on the next machine would prove nothing.
    snes_cpu_write8(c, 0x00, 0x420D, 0x01);
    snes_module_destroy_machine();
    build();
    EXPECT_EQ(snes_access_cycles(0x808000), 8u) << "in the next machine";
}

TEST_F(CpuAccess, SramOffsetsByMapType)
{
    // An expected -1 means the address is not SRAM; other offsets wrap at the SRAM size. LoROM
    // counts 0x8000 per bank from $70: $71:0001 is 0x8001 in 128 KB, but $71:0000 wraps to 0 in 8
    // KB. HiROM counts from $6000, 0x2000 per bank, so $21:6000 gives 0x2000 in 32 KB.
    struct Case {
        uint8_t map;
        uint32_t sram;
        uint8_t bank;
        uint16_t offset;
        int32_t expect;
    };
    const Case cases[] = {
        {CART_MAP_LOROM, 8192, 0x70, 0x0000, 0},
        {CART_MAP_LOROM, 8192, 0x71, 0x0000, 0},
        {CART_MAP_LOROM, 8192, 0x70, 0x8000, -1},
        {CART_MAP_LOROM, 8192, 0x70, 0x1FFF, 0x1FFF},
        {CART_MAP_LOROM, 131072, 0x71, 0x0001, 0x8001},
        {CART_MAP_LOROM, 8192, 0xFD, 0x0002, 2},
        {CART_MAP_LOROM, 8192, 0xFE, 0x0002, -1},
        {CART_MAP_LOROM, 0, 0x70, 0x0000, -1},
        {CART_MAP_HIROM, 8192, 0x00, 0x7000, 0x1000},
        {CART_MAP_HIROM, 32768, 0x21, 0x6000, 0x2000},
        {CART_MAP_HIROM, 8192, 0x40, 0x6000, -1},
        {CART_MAP_DSP1_LOROM, 2048, 0x20, 0x6801, 0x0001},
        {CART_MAP_DSP1_HIROM, 8192, 0x00, 0x6000, -1},
    };
    for (const Case& k : cases) {
        // Map type and SRAM size are fixed when a machine is built, so each case builds its own
        // and destroys it before the next.
        build(k.map, k.sram);
        EXPECT_EQ(snes_sram_offset(k.bank, k.offset), k.expect)
            << "map " << +k.map << " sram " << k.sram << " " << std::hex << +k.bank << ":" << k.offset;
        snes_module_destroy_machine();
    }
}

TEST_F(CpuAccess, BatteryRamThroughTheCpuPaths)
{
    build(CART_MAP_LOROM, 8192);
    snes_cpu_write16(c, 0x70, 0x1FFF, 0xBEEF);
    EXPECT_EQ(g_sram[0x1FFF], 0xEF);
    EXPECT_EQ(g_sram[0x0000], 0xBE) << "$70:2000 wraps onto the first byte of an 8 KB SRAM";
    // Read back through bank $F0, a mirror of $70, so the read has to wrap just as the write did.
    EXPECT_EQ(snes_cpu_read16(c, 0xF0, 0x1FFF), 0xBEEF);
}

TEST_F(CpuAccess, WorkRamOffsets)
{
    build();
    // Bank $7F adds 0x10000. Banks such as $80 see only the first 8 KB, so $1FFF is the last hit
    // and $2000 gives -1.
    EXPECT_EQ(snes_wram_offset(0x7E, 0x1234), 0x1234);
    EXPECT_EQ(snes_wram_offset(0x7F, 0x1234), 0x11234);
    EXPECT_EQ(snes_wram_offset(0x80, 0x1FFF), 0x1FFF);
    EXPECT_EQ(snes_wram_offset(0x00, 0x2000), -1);
    EXPECT_EQ(snes_wram_offset(0x40, 0x0000), -1);
}

// A ROM whose size leaves the last mapped byte at the end of the image: the
// high byte of a 16-bit read there is the image's first byte, never the
// byte past the buffer.
TEST_F(CpuAccess, SixteenBitRomReadAtTheLastImageByte)
{
    struct Case {
        uint8_t map;
        uint32_t size;
        uint8_t bank;
        uint16_t offset;
    };
    // Each address maps to size - 1. LoROM $01:8000 is image offset 1 * 0x8000 + 0 = 0x8000, the
    // last of 0x8001 bytes; HiROM $C1:2344 is offset 0x12344, the last of 0x12345.
    const Case cases[] = {
        {CART_MAP_LOROM, 0x8001, 0x01, 0x8000},
        {CART_MAP_LOROM, 0x10000, 0x01, 0xFFFF},
        {CART_MAP_HIROM, 0x10000, 0xC0, 0xFFFF},
        {CART_MAP_HIROM, 0x12345, 0xC1, 0x2344},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image(k.size);
        // Neighbouring bytes differ by 7, so a read that is off by one shows. In the 0x10000-byte
        // images the last byte is 0xFC and the first 0x03, so the read must give 0x03FC.
        for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 3);
        build(k.map, 0, image);
        uint16_t v = snes_cpu_read16(c, k.bank, k.offset);
        EXPECT_EQ(v & 0xFF, image.back()) << "map " << +k.map << " size " << k.size;
        EXPECT_EQ(v >> 8, image.front()) << "map " << +k.map << " size " << k.size;
        snes_module_destroy_machine();
    }
}

TEST_F(CpuAccess, UnmappedRomReadsTheOffRailsBuffer)
{
    build(CART_MAP_HIROM, 0);
    // build() left the open bus at 0, so 0xFFFF here cannot be a leftover from the bus.
    EXPECT_EQ(snes_cpu_read16(c, 0x00, 0x6000), 0xFFFF);
    EXPECT_EQ(snes_cpu_read16(c, 0x3F, 0x7FFF), 0xFFFF);
    // An address without ROM behind it still yields a pointer that is not null.
    EXPECT_NE(snes_offrails_romptr(0x006000), nullptr);
    EXPECT_NE(snes_offrails_romptr(0x7E0000), nullptr) << "work-RAM banks never give ROM pointers";
}

TEST_F(CpuAccess, CpuWriteTo4016StrobesThePads)
{
    build();
    m->pad1 = SNES_BTN_B | SNES_BTN_A | SNES_BTN_R;
    snes_cpu_write8(c, 0x00, 0x4200, 0x01); // auto-joypad on
    snes_multitap_auto_read(m);             // leaves the serial positions at 16
    EXPECT_EQ(snes_cpu_read8(c, 0x00, 0x4016) & 1, 1) << "after auto-joypad the serial line reads 1s";
    // Writing 1 and then 0 latches the buttons and starts the serial line again at the first one.
    // Without it the reads below would go on giving 1s.
    snes_cpu_write8(c, 0x00, 0x4016, 1);
    snes_cpu_write8(c, 0x00, 0x4016, 0);
    uint16_t word = 0;
    // Each read delivers one button in bit 0 and moves on to the next; the mask drops the other
    // bits. The first button read goes to bit 0 of word, which is the bit order of the SNES_BTN_
    // values.
    for (int i = 0; i < 16; i++) word |= (uint16_t)((snes_cpu_read8(c, 0x00, 0x4016) & 1) << i);
    EXPECT_EQ(word, SNES_BTN_B | SNES_BTN_A | SNES_BTN_R);
}

// Every map type, with small and odd ROM and SRAM sizes, takes every kind
// of CPU access at the edges of every bank without touching memory outside
// its buffers (this is what a sanitizer build checks byte for byte).
TEST_F(CpuAccess, EveryAddressStaysInsideTheBuffers)
{
    // Offsets such as $1FFF, $7FFF and $FFFF make the 16-bit accesses straddle two regions or the
    // end of the bank.
    const uint16_t offsets[] = {0x0000, 0x1FFF, 0x2000, 0x2007, 0x2137, 0x2140, 0x217F, 0x2180, 0x21FF,
                                0x2200, 0x3000, 0x32FF, 0x37FF, 0x4016, 0x4017, 0x4210, 0x4212, 0x4218,
                                0x421F, 0x4300, 0x437F, 0x4800, 0x4807, 0x5FFF, 0x6000, 0x7000, 0x7FFF,
                                0x8000, 0xFFC0, 0xFFFE, 0xFFFF};
    struct Size {
        uint32_t rom, sram;
    };
    // A 1-byte ROM makes both halves of a 16-bit read land on the same byte. 3000 is not a power
    // of two, so masking with size - 1 would not be a correct wrap; 0x8001 leaves a single byte in
    // the second 32 KB.
    const Size sizes[] = {{1, 0}, {3, 1}, {0x8001, 3000}, {0x20000, 2048}};
    for (uint8_t map = 1; map <= 8; map++) {
        for (const Size& z : sizes) {
            std::vector<uint8_t> image(z.rom, 0x42);
            build(map, z.sram, image);
            // The counter is an int because a uint8_t would wrap to 0 before reaching 256 and the
            // loop would never end.
            for (int bank = 0; bank < 256; bank++) {
                for (uint16_t off : offsets) {
                    // The values read are ignored; what counts is that each access completes
                    // within its buffers.
                    snes_cpu_read8(c, (uint8_t)bank, off);
                    snes_cpu_read16(c, (uint8_t)bank, off);
                    snes_cpu_write8(c, (uint8_t)bank, off, 0x5A);
                    snes_cpu_write16(c, (uint8_t)bank, off, 0xA55A);
                    snes_offrails_romptr(((uint32_t)bank << 16) | off);
                    (void)snes_sram_offset((uint8_t)bank, off);
                }
            }
            if (g_sram_size > 0) {
                for (int bank = 0; bank < 256; bank++)
                    for (uint16_t off : offsets) {
                        // Strictly less than the size: with 3000 bytes of SRAM the highest valid
                        // offset is 2999.
                        EXPECT_LT(snes_sram_offset((uint8_t)bank, off), g_sram_size);
                    }
            }
            snes_module_destroy_machine();
        }
    }
}

} // namespace
