// The SuperFX save chunk: the 696-byte register block, written field by
// field at its fixed offsets (bytes that hold no field travel as zeros). A
// load fills a scratch copy, checks it and only then replaces the live
// registers, so a damaged or hostile chunk changes nothing.
#include "runtime/cart/chip_clock.h"
#include "runtime/cart/gsu_internal.h"
#include "runtime/state_stream.h"

// The largest budget a saved GSU can owe: the most one frame hands the
// chip. A run ends with less than one step of what it was handed left, and
// the frame runner hands over every frame's time at the frame's end.
static const int64_t kBudgetMax = (int64_t)SNES_FRAME_CLOCKS;
// The deepest a run overshoots (a step that waits out the ROM and RAM
// buffers and a pixel-cache flush) is far less than this.
static const int64_t kBudgetMin = -((int64_t)1 << 20);

static void transfer_pixel_cache(StateStream* s, GsuPixelCache& pc)
{
    state_u16(s, pc.offset);
    state_u8(s, pc.pending);
    state_bytes(s, pc.colour, 8);
    state_zero(s, 1);
}

// The clock at 672 is the distance from the S-CPU's master clock, not a
// master-clock value (runtime/cart/chip_clock.h): the caller turns it.
static void transfer_block(StateStream* s, GsuRegisters& r)
{
    for (int i = 0; i < 16; i++) { // 0-63
        state_u16(s, r.r[i]);
        state_u8(s, r.modified[i]);
        state_zero(s, 1);
    }
    state_u16(s, r.sfr); // 64
    state_u8(s, r.pbr);  // 66
    state_u8(s, r.rombr);
    state_u8(s, r.rambr);
    state_zero(s, 1);
    state_u16(s, r.cbr); // 70
    state_u8(s, r.scbr); // 72
    state_u8(s, r.scmr);
    state_u8(s, r.colr);
    state_u8(s, r.por);
    state_u8(s, r.bramr);
    state_u8(s, r.vcr);
    state_u8(s, r.cfgr);
    state_u8(s, r.clsr);
    state_u8(s, r.pipeline); // 80
    state_zero(s, 1);
    state_u16(s, r.ram_address); // 82
    state_u8(s, r.sreg);         // 84
    state_u8(s, r.dreg);
    state_zero(s, 2);
    state_u32(s, r.rom_delay); // 88
    state_u8(s, r.rom_buffer); // 92
    state_zero(s, 3);
    state_u32(s, r.ram_delay);      // 96
    state_u16(s, r.ram_wb_address); // 100
    state_u8(s, r.ram_wb_data);     // 102
    state_bytes(s, r.cache, 512);   // 103
    state_bytes(s, r.cache_valid, 32); // 615
    state_zero(s, 1);
    transfer_pixel_cache(s, r.pixel[0]); // 648
    transfer_pixel_cache(s, r.pixel[1]); // 660
    state_u64(s, r.clock);               // 672
    uint64_t budget = (uint64_t)r.budget;
    state_u64(s, budget); // 680
    r.budget = (int64_t)budget;
    state_u8(s, r.irq); // 688
    state_zero(s, 7);
}

// Values the running GSU never produces and that would index outside its
// tables or stall it.
static bool block_valid(const GsuRegisters& r)
{
    for (int i = 0; i < 16; i++)
        if (r.modified[i] > 1) return false;
    if (r.pbr > 0x7F || r.rombr > 0x7F || r.rambr > 1 || r.bramr > 1 || r.clsr > 1) return false;
    if (r.scmr > 0x3F || (r.cfgr & ~0xA0) || r.por > 0x1F) return false;
    if (r.cbr & 0x000F) return false;
    if (r.sreg > 15 || r.dreg > 15) return false;
    if (r.rom_delay > 6 || r.ram_delay > 6) return false;
    for (int i = 0; i < 32; i++)
        if (r.cache_valid[i] > 1) return false;
    for (int i = 0; i < 2; i++)
        if (r.pixel[i].offset > 0x1FFF && r.pixel[i].offset != 0xFFFF) return false;
    if (r.budget < kBudgetMin || r.budget > kBudgetMax) return false;
    if (r.irq > 1) return false;
    return true;
}

void gsu_serialize(GsuState* g, StateStream* s, uint64_t master_clock)
{
    if (!g || !s) return;
    GsuRegisters scratch = g->reg;
    scratch.clock = chip_clock_to_saved(g->reg.clock, master_clock);
    transfer_block(s, scratch);
    if (!state_stream_loading(s)) return;
    if (s->error) return;
    if (!block_valid(scratch)) {
        s->error = 1;
        return;
    }
    scratch.clock = chip_clock_from_saved(scratch.clock, master_clock);
    g->reg = scratch;
    g->current_address =
        (g->reg.sfr & GSU_SFR_GO) ? ((uint32_t)g->reg.pbr << 16 | (uint16_t)(g->reg.r[15] - 1)) : 0xFFFFFFFFu;
    g->hook_continue = 0;
}
