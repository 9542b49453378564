// The CPU-side page table against the full access path: for every map type
// (and the awkward cases: small and absent battery RAM, a ROM whose size is
// not a whole number of pages, S-DD1 banks, MEMSEL) a read or write through
// a direct page gives the byte, the open bus, the access time and the
// bridge's counts the full path gives; chip windows and I/O stay with their
// handlers; bank switches and MEMSEL rebuild the table while it is in use.
#include <gtest/gtest.h>

#include <vector>

#include "machine_fixture.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/sdd1.h"
#include "runtime/cpu_access.h"
#include "runtime/cpu_pages.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/machine.h"

namespace {

struct CpuPages : MachineFixture {
    void TearDown() override
    {
        cpu_pages_end(false);
        snes_set_memsel(0);
        MachineFixture::TearDown();
    }

    struct Seen {
        uint8_t value, open_bus;
        uint64_t master;
        uint32_t xfers, last_address;
        uint64_t nonrom, vol, changes, writes;
        bool operator==(const Seen&) const = default;
    };

    // One accounted read (or write) through the bridge's callback, with the
    // page table live or not.
    Seen access(uint32_t address, bool live, bool write, uint8_t value = 0)
    {
        g_cpu_pages_live = live;
        // Both paths start from an empty read cache, so its change count
        // compares too.
        for (ReadCacheEntry& e : g_ibr_read_cache) e = {};
        uint64_t nonrom = g_interp_nonrom_reads, vol = g_interp_volatile_reads, changes = g_interp_read_changes,
                 writes = g_interp_bus_writes;
        g_cpu.open_bus = 0x5A;
        g_ibr.bus_master = 0;
        g_ibr.bus_xfers = 0;
        g_ibr.accounting = 1;
        Seen s = {};
        if (write) interp_bus_write8(&g_cpu, address, value);
        else s.value = interp_bus_read8(&g_cpu, address);
        g_ibr.accounting = 0;
        s.open_bus = g_cpu.open_bus;
        s.master = g_ibr.bus_master;
        s.xfers = g_ibr.bus_xfers;
        s.last_address = g_snes->cart->last_bus_address;
        s.nonrom = g_interp_nonrom_reads - nonrom;
        s.vol = g_interp_volatile_reads - vol;
        s.changes = g_interp_read_changes - changes;
        s.writes = g_interp_bus_writes - writes;
        g_cpu_pages_live = true;
        return s;
    }

    // Offsets of each page to check: both ends and a spread in between.
    static std::vector<uint16_t> probes()
    {
        std::vector<uint16_t> v;
        for (uint16_t i = 0; i < 12; i++) v.push_back(i);
        for (uint16_t i = 0; i < 12; i++) v.push_back((uint16_t)(0xFFF - i));
        for (uint16_t i = 1; i < 25; i++) v.push_back((uint16_t)(i * 167 % 0x1000));
        return v;
    }

    // Every direct page against the full path; returns the number of direct
    // pages (reads) so a case can check it used the table at all.
    int compare_all(const char* name)
    {
        ib_prepare();
        int direct = 0;
        const std::vector<uint16_t> offs = probes();
        for (uint32_t p = 0; p < CPU_PAGE_COUNT; p++) {
            const CpuPage& pg = g_cpu_pages[p];
            if (!pg.read && !(pg.flags & CPU_PAGE_WRITE_DROP)) continue;
            if (pg.read) direct++;
            for (uint16_t o : offs) {
                uint32_t a = p << CPU_PAGE_SHIFT | o;
                if (pg.read) {
                    Seen slow = access(a, false, false), fast = access(a, true, false);
                    if (!(slow == fast)) {
                        ADD_FAILURE() << name << ": read at $" << std::hex << a << " fast " << (int)fast.value
                                      << " slow " << (int)slow.value << " clocks " << fast.master << "/"
                                      << slow.master;
                        return direct;
                    }
                }
                // A write through the table, then the full path reads what it left.
                uint8_t before = access(a, false, false).value;
                uint8_t v = (uint8_t)(before ^ 0xA5);
                Seen fast = access(a, true, true, v);
                uint8_t after = access(a, false, false).value;
                access(a, false, true, before);
                Seen slow = access(a, false, true, v);
                uint8_t after_slow = access(a, false, false).value;
                access(a, false, true, before);
                if (!(fast == slow) || after != after_slow) {
                    ADD_FAILURE() << name << ": write at $" << std::hex << a << " left " << (int)after << " / "
                                  << (int)after_slow;
                    return direct;
                }
            }
        }
        return direct;
    }

    void ib_prepare()
    {
        cpu_pages_begin(&g_cpu);
        ASSERT_TRUE(g_cpu_pages_live);
    }
};

TEST_F(CpuPages, DirectPagesAgreeWithTheFullPathForEveryMapType)
{
    struct Case {
        const char* name;
        uint8_t map;
        uint32_t sram;
        uint32_t rom_size;
        int min_direct; // at least this many direct pages
    } cases[] = {
        {"LoROM, 8 KB SRAM", CART_MAP_LOROM, 8192, 0x100000, 1000},
        {"LoROM, 2 KB SRAM", CART_MAP_LOROM, 2048, 0x80000, 1000},
        {"LoROM, no SRAM", CART_MAP_LOROM, 0, 0x20000, 1000},
        {"LoROM, ROM of 1 MB + 6 KB", CART_MAP_LOROM, 0, 0x101800, 1000},
        {"HiROM, 32 KB SRAM", CART_MAP_HIROM, 32768, 0x200000, 1000},
        {"HiROM, no SRAM", CART_MAP_HIROM, 0, 0x100000, 1000},
        {"GSU", CART_MAP_GSU, 65536, 0x100000, 100},
        {"Cx4", CART_MAP_CX4, 8192, 0x100000, 1000},
        {"DSP-1 LoROM", CART_MAP_DSP1_LOROM, 2048, 0x100000, 1000},
        {"DSP-1 HiROM", CART_MAP_DSP1_HIROM, 8192, 0x100000, 1000},
        {"SA-1", CART_MAP_SA1, 8192, 0x100000, 100},
        {"S-DD1", CART_MAP_SDD1, 8192, 0x200000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(c.rom_size);
        for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 ^ (i >> 9));
        ASSERT_TRUE(make_machine(c.map, c.sram, image));
        for (int i = 0; i < (int)g_sram_size; i++) g_sram[i] = (uint8_t)(i * 13 + 1);
        for (int i = 0; i < SNES_WRAM_SIZE; i++) g_ram[i] = (uint8_t)(i * 31 + 7);
        if (c.map == CART_MAP_SDD1) {
            // Banks $C0-$FF through bank registers other than the identity.
            snes_cpu_write8(&g_cpu, 0x00, 0x4804, 0x01);
            snes_cpu_write8(&g_cpu, 0x00, 0x4805, 0x03);
            snes_cpu_write8(&g_cpu, 0x00, 0x4806, 0x00);
            snes_cpu_write8(&g_cpu, 0x00, 0x4807, 0x82);
        }
        cpu_pages_end(false);
        EXPECT_GE(compare_all(c.name), c.min_direct);
        // Chip windows and I/O never come from the table.
        EXPECT_EQ(g_cpu_pages[0x002].read, nullptr) << "I/O at $00:2000";
        EXPECT_EQ(g_cpu_pages[0x004].read, nullptr) << "I/O at $00:4000";
        if (c.map == CART_MAP_SA1 || c.map == CART_MAP_GSU) {
            EXPECT_EQ(g_cpu_pages[0x008].read, nullptr);
        }
        if (c.map == CART_MAP_CX4 || c.map == CART_MAP_DSP1_LOROM) {
            EXPECT_EQ(g_cpu_pages[0x006].read, nullptr);
        }
        cpu_pages_end(false);
        snes_module_destroy_machine();
    }
}

TEST_F(CpuPages, BankSwitchAndMemselRebuildTheTableInUse)
{
    std::vector<uint8_t> image(0x400000);
    for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i >> 20 | (i & 0xF0));
    ASSERT_TRUE(make_machine(CART_MAP_SDD1, 8192, image));
    cpu_pages_begin(&g_cpu);
    // $C0:0000 shows the 1 MB block of bank register $4804.
    EXPECT_EQ(access(0xC00010, true, false).value, image[0x000010]);
    interp_bus_write8(&g_cpu, 0x004804, 0x02);
    EXPECT_EQ(access(0xC00010, true, false).value, image[0x200010]) << "the write remapped the page";
    EXPECT_EQ(access(0xC00010, true, false), access(0xC00010, false, false));

    // $80:8000 is slow ROM until MEMSEL selects the fast speed.
    EXPECT_EQ(access(0x808000, true, false).master, 8u);
    interp_bus_write8(&g_cpu, 0x00420D, 0x01);
    EXPECT_EQ(access(0x808000, true, false).master, 6u);
    EXPECT_EQ(access(0x008000, true, false).master, 8u) << "banks $00-$3F stay slow";
    interp_bus_write8(&g_cpu, 0x00420D, 0x00);
    EXPECT_EQ(access(0x808000, true, false).master, 8u);
}

TEST_F(CpuPages, AWatchHookOrAWriteLogTakesTheFullPath)
{
    ASSERT_TRUE(make_machine());
    cpu_pages_begin(&g_cpu);
    static uint32_t s_seen;
    s_seen = 0;
    g_wram_watch_hook = [](uint32_t off, uint32_t) { s_seen = off; };
    interp_bus_write8(&g_cpu, 0x7E1E74, 0x12);
    g_wram_watch_hook = nullptr;
    EXPECT_EQ(s_seen, 0x1E74u) << "the watch hook saw the write";
    EXPECT_EQ(g_ram[0x1E74], 0x12);
}

} // namespace
