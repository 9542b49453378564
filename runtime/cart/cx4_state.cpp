// The Cx4 save chunk. Each block holds its fields at natural alignment
// (u16 on even offsets, u32 on multiples of 4, u64 on multiples of 8) with
// the gaps written as zeros and skipped on load:
//
//   offset  size  block
//        0  1024  program_cache, page 0 then page 1, u16 each
//     1024  3072  data_ram
//     4096   112  registers:  +0 pb u16, +2 pc, +3 n, +4 z, +5 c, +6 v, +7 i,
//                 +8 a u32, +12 p u16, +14 gap 2, +16 mul u64, +24 mdr,
//                 +28 rom_buffer, +32 ram_buffer, +36 mar, +40 dpr,
//                 +44 gpr[16] u32, +108 gap 4
//     4208    84  control:    +0 lock, +1 halt, +2 irq_disable, +3 rom_config,
//                 +4 vectors[32], +36 wait_rom, +37 wait_ram,
//                 +38 suspend_enable, +39 suspend_duration, +40 cache_enable,
//                 +41 cache_page, +42 cache_lock[2], +44 cache_address[2] u32,
//                 +52 cache_base u32, +56 cache_pb u16, +58 cache_pc,
//                 +59 dma_enable, +60 dma_source u32, +64 dma_target u32,
//                 +68 dma_length u16, +70 bus_enable, +71 bus_reading,
//                 +72 bus_writing, +73 gap 3, +76 bus_pending u32,
//                 +80 bus_address u32
//     4292    32  stack[8] u32
//     4324     1  irq_line
//     4325     8  budget (two's complement)
//     4333     4  remainder
//
// A load goes into a scratch copy; values no running Cx4 can hold are
// refused and the record keeps its old contents.
#include <cstdio>
#include <new>

#include "runtime/cart/cx4_internal.h"
#include "runtime/state_stream.h"

static_assert(CX4_CHUNK_SIZE == 4337, "Cx4 chunk size");

// Largest budget magnitude a saved Cx4 can carry: a run ends at or below 0,
// overshooting by at most one DMA of 65,535 bytes at the slowest waits.
static const int64_t kBudgetLimit = (int64_t)1 << 24;
static const uint32_t kMasterHz = 21477272;

static void transfer_registers(Cx4State* t, StateStream* s)
{
    state_u16(s, t->pb);
    state_u8(s, t->pc);
    state_u8(s, t->flag_n);
    state_u8(s, t->flag_z);
    state_u8(s, t->flag_c);
    state_u8(s, t->flag_v);
    state_u8(s, t->flag_i);
    state_u32(s, t->a);
    state_u16(s, t->p);
    state_zero(s, 2);
    state_u64(s, t->mul);
    state_u32(s, t->mdr);
    state_u32(s, t->rom_buffer);
    state_u32(s, t->ram_buffer);
    state_u32(s, t->mar);
    state_u32(s, t->dpr);
    for (uint32_t& g : t->gpr) state_u32(s, g);
    state_zero(s, 4);
}

static void transfer_control(Cx4State* t, StateStream* s)
{
    state_u8(s, t->lock);
    state_u8(s, t->halt);
    state_u8(s, t->irq_disable);
    state_u8(s, t->rom_config);
    state_bytes(s, t->vectors, sizeof t->vectors);
    state_u8(s, t->wait_rom);
    state_u8(s, t->wait_ram);
    state_u8(s, t->suspend_enable);
    state_u8(s, t->suspend_duration);
    state_u8(s, t->cache_enable);
    state_u8(s, t->cache_page);
    state_u8(s, t->cache_lock[0]);
    state_u8(s, t->cache_lock[1]);
    state_u32(s, t->cache_address[0]);
    state_u32(s, t->cache_address[1]);
    state_u32(s, t->cache_base);
    state_u16(s, t->cache_pb);
    state_u8(s, t->cache_pc);
    state_u8(s, t->dma_enable);
    state_u32(s, t->dma_source);
    state_u32(s, t->dma_target);
    state_u16(s, t->dma_length);
    state_u8(s, t->bus_enable);
    state_u8(s, t->bus_reading);
    state_u8(s, t->bus_writing);
    state_zero(s, 3);
    state_u32(s, t->bus_pending);
    state_u32(s, t->bus_address);
}

static void transfer_chunk(Cx4State* t, StateStream* s)
{
    for (auto& page : t->program_cache)
        for (uint16_t& w : page) state_u16(s, w);
    state_bytes(s, t->data_ram, sizeof t->data_ram);
    transfer_registers(t, s);
    transfer_control(t, s);
    for (uint32_t& e : t->stack) state_u32(s, e);
    state_u8(s, t->irq_line);
    uint64_t budget = (uint64_t)t->budget;
    state_u64(s, budget);
    t->budget = (int64_t)budget;
    state_u32(s, t->remainder);
}

static bool flag_ok(uint8_t v) { return v <= 1; }

// Names the first field no Cx4 could hold, or null when the chunk is sound.
static const char* chunk_fault(const Cx4State* t)
{
    if (t->pb > 0x7FFF) return "pb";
    if (t->p > 0x7FFF) return "p";
    if (t->cache_pb > 0x7FFF) return "cache_pb";
    if (t->cache_page > 1) return "cache_page";
    if (!flag_ok(t->cache_lock[0]) || !flag_ok(t->cache_lock[1])) return "cache_lock";
    for (uint32_t e : t->stack)
        if (e > 0x7FFFFF) return "stack";
    if (t->a > CX4_MASK24 || t->mar > CX4_MASK24 || t->ram_buffer > CX4_MASK24) return "a/mar/ram_buffer";
    for (uint32_t g : t->gpr)
        if (g > CX4_MASK24) return "gpr";
    if (t->mul > 0xFFFFFFFFFFFFull) return "mul";
    if (t->cache_base > CX4_MASK24 || t->cache_address[0] > CX4_MASK24 || t->cache_address[1] > CX4_MASK24)
        return "cache addresses";
    if (t->dma_source > CX4_MASK24 || t->dma_target > CX4_MASK24 || t->bus_address > CX4_MASK24)
        return "dma/bus addresses";
    if (t->wait_rom > 7 || t->wait_ram > 7) return "wait states";
    if (t->suspend_duration > 224 || (t->suspend_duration & 31)) return "suspend_duration";
    if (t->bus_pending > 8) return "bus_pending";
    if (!flag_ok(t->flag_n) || !flag_ok(t->flag_z) || !flag_ok(t->flag_c) || !flag_ok(t->flag_v) ||
        !flag_ok(t->flag_i))
        return "flags";
    if (!flag_ok(t->lock) || !flag_ok(t->halt) || !flag_ok(t->irq_disable) || !flag_ok(t->rom_config) ||
        !flag_ok(t->suspend_enable) || !flag_ok(t->cache_enable) || !flag_ok(t->dma_enable) ||
        !flag_ok(t->bus_enable) || !flag_ok(t->bus_reading) || !flag_ok(t->bus_writing) || !flag_ok(t->irq_line))
        return "control flags";
    if (t->budget > kBudgetLimit || t->budget < -kBudgetLimit) return "budget";
    if (t->remainder >= kMasterHz) return "remainder";
    return nullptr;
}

void cx4_serialize(Cx4State* x, StateStream* s)
{
    if (!x || !s) return;
    if (!state_stream_loading(s)) {
        transfer_chunk(x, s);
        return;
    }
    Cx4State* scratch = new (std::nothrow) Cx4State(*x);
    if (!scratch) {
        std::fprintf(stderr, "[cx4] out of memory loading the Cx4 state\n");
        state_zero(s, CX4_CHUNK_SIZE);
        s->error = 1;
        return;
    }
    uint8_t error_before = s->error;
    transfer_chunk(scratch, s);
    if (s->error && !error_before) {
        std::fprintf(stderr, "[cx4] state refused: the Cx4 chunk is short\n");
    } else if (const char* fault = chunk_fault(scratch)) {
        std::fprintf(stderr, "[cx4] state refused: %s out of range\n", fault);
        s->error = 1;
    } else if (!s->error) {
        // The diagnostics, the attached memories and the run guard stay the
        // record's own; only the saved fields move.
        scratch->busy = 0;
        scratch->last_clock = x->last_clock;
        *x = *scratch;
    }
    delete scratch;
}
