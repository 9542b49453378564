// DSP-1: record lifecycle, firmware load, the LLE interpreter, the host
// ports, clocking against the S-CPU master clock, and the save chunk.
// Every index built from firmware words, registers or the guest is masked to
// its array before use.
#include "runtime/cart/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/cart/chip_clock.h"
#include "runtime/state_stream.h"

// Turns elapsed S-CPU master clocks into DSP work and answers the chip's data and status ports
// from one shared record. dsp1_catch_up converts a clock gap into DSP cycles and gives them either
// to the interpreter loop, one instruction per cycle, or to the HLE's latency countdown. The port
// functions then read and change dr and the RQM, DRS and DRC flags, the handshake both sides
// share, so callers catch up before an access. In HLE mode data accesses are forwarded, while the
// status byte is still packed here from the same flags. Saving and loading share one field walk,
// and a load is staged in a scratch copy.
static constexpr uint64_t kMasterHz = 21477272;
static constexpr uint64_t kDspHz = 7600000;
// A loaded chunk may owe the interpreter at most one second of work.
static constexpr int64_t kMaxPending = (int64_t)kDspHz;

// ---- Lifecycle ----------------------------------------------------------------

Dsp1State* dsp1_create()
{
    // The braces zero the whole record. That matters because dsp1_reset leaves the ROMs, data RAM,
    // mode and counters alone, so nothing else would initialise them.
    Dsp1State* d = new (std::nothrow) Dsp1State{};
    if (!d) return nullptr;
    dsp1_reset(d);
    return d;
}

void dsp1_destroy(Dsp1State* d) { delete d; }

bool dsp1_load_firmware(Dsp1State* d, const uint8_t* image, size_t size)
{
    if (!d) return false;
    if (!image || size < DSP1_FIRMWARE_BYTES) {
        std::fprintf(stderr,
                     "[dsp1] firmware image of %zu bytes is too short (need %u); the DSP-1 runs without firmware\n",
                     image ? size : (size_t)0, (unsigned)DSP1_FIRMWARE_BYTES);
        // A refused image also revokes one loaded earlier. The ROM arrays keep their old words,
        // but lle_run tests this flag and will not execute them.
        d->firmware_loaded = 0;
        return false;
    }
    for (uint32_t i = 0; i < DSP1_PROGRAM_WORDS; i++) {
        const uint8_t* p = image + i * 3;
        // Bytes 12 34 56 become 0x563412, so the top byte of each stored word stays clear.
        d->program_rom[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    }
    // The data ROM begins at byte 6,144, straight after the 2,048 three-byte program words.
    const uint8_t* dr = image + DSP1_PROGRAM_WORDS * 3;
    for (uint32_t i = 0; i < DSP1_DATA_ROM_WORDS; i++) d->data_rom[i] = (uint16_t)(dr[i * 2] | dr[i * 2 + 1] << 8);
    d->firmware_loaded = 1;
    return true;
}

void dsp1_set_hle(Dsp1State* d, int on)
{
    if (!d) return;
    d->hle = on ? 1 : 0;
    // The mode is stored first because dsp1_reset reads it: only in HLE mode does it go on to
    // raise DRC and RQM. In the reverse order a chip just switched to HLE would sit with RQM low.
    dsp1_reset(d);
}

// The machine set-up (runtime/module_machine.cpp) calls this with the
// module's firmware image once cart_create has made the record; without an
// image the DSP-1 answers through the built-in command set.
void dsp1_attach_firmware(Dsp1State* d, const uint8_t* image, size_t size)
{
    if (!d) return;
    // An image that is present but short has already been logged by the loader, so the message
    // further down covers only a missing one. Both cases end in HLE mode.
    if (image && size && dsp1_load_firmware(d, image, size)) {
        dsp1_set_hle(d, 0);
        return;
    }
    if (!image || !size)
        std::fprintf(stderr, "[dsp1] no firmware image (set KORVANE_DSP1_ROM or place dsp1b.rom/dsp1.rom nearby)\n");
    std::fprintf(stderr, "[dsp1] answering through the built-in command set; unsupported commands stop the DSP-1\n");
    dsp1_set_hle(d, 1);
}

// Clears registers, flags and clock bookkeeping but keeps the ROMs, data RAM, mode and counters.
// With last_clock back at 0, the next catch-up measures its gap from clock 0.
void dsp1_reset(Dsp1State* d)
{
    if (!d) return;
    for (uint16_t& e : d->stack) e = 0;
    d->pc = d->rp = d->dp = d->sp = 0;
    d->si = d->so = 0;
    d->k = d->l = d->m = d->n = 0;
    d->acc_a = d->acc_b = d->tr = d->trb = 0;
    d->dr = 0;
    for (uint8_t& f : d->status) f = 0;
    d->status_spare = 0;
    for (int i = 0; i < DSP1_ACC_FLAGS; i++) d->flags_a[i] = d->flags_b[i] = 0;
    d->pending = 0;
    d->remainder = 0;
    d->last_clock = 0;
    d->busy = 0;
    d->trace_active = 0;
    // Must follow the clearing of the status flags, since it raises DRC and RQM again to show that
    // a command byte is welcome.
    if (d->hle) dsp1_hle_reset(d);
}

// ---- Status ---------------------------------------------------------------------

uint16_t dsp1_status_word(const Dsp1State* d)
{
    const uint8_t* s = d->status;
    // With DRC set a transfer is a single byte, so the byte-select bit reads as 0 whatever is
    // stored. RQM and DRC alone pack to 0x8400, and the host sees 0x84.
    uint16_t drs = (s[DSP1_DRS] && !s[DSP1_DRC]) ? 1 : 0;
    return (uint16_t)(s[DSP1_RQM] << 15 | s[DSP1_USF1] << 14 | s[DSP1_USF0] << 13 | drs << 12 | s[DSP1_DMA] << 11 |
                      s[DSP1_DRC] << 10 | s[DSP1_SOC] << 9 | s[DSP1_SIC] << 8 | s[DSP1_EI] << 7 | s[DSP1_P1] << 1 |
                      s[DSP1_P0]);
}

// Only the writable bits ($6F83) of a firmware status write take effect.
static void status_write(Dsp1State* d, uint16_t v)
{
    uint8_t* s = d->status;
    // RQM (bit 15) and DRS (bit 12) are passed over because the port handshake owns them. A
    // firmware write of 0xFFFF therefore cannot announce a transfer or leave one half done.
    s[DSP1_USF1] = (v >> 14) & 1;
    s[DSP1_USF0] = (v >> 13) & 1;
    s[DSP1_DMA] = (v >> 11) & 1;
    s[DSP1_DRC] = (v >> 10) & 1;
    s[DSP1_SOC] = (v >> 9) & 1;
    s[DSP1_SIC] = (v >> 8) & 1;
    s[DSP1_EI] = (v >> 7) & 1;
    s[DSP1_P1] = (v >> 1) & 1;
    s[DSP1_P0] = v & 1;
}

// ---- Timing trace -----------------------------------------------------------------

static bool timing_trace_on()
{
    // The environment is read once per process; changing the variable later has no effect.
    static int cached = -1;
    if (cached < 0) {
        const char* v = std::getenv("KORVANE_DSP1_TIMING_TRACE");
        cached = (v && v[0] == '1') ? 1 : 0;
    }
    return cached == 1;
}

// A stage ends when the host completes a 16-bit word. Stamping dsp_cycles here lets
// trace_rqm_raised report how long the firmware ran before it asked for the next transfer.
static void trace_end_stage(Dsp1State* d)
{
    if (!d->trace_active) return;
    d->trace_stage++;
    d->trace_stage_start = d->dsp_cycles;
}

static void trace_rqm_raised(Dsp1State* d)
{
    if (!d->trace_active) return;
    unsigned long long since = (unsigned long long)(d->dsp_cycles - d->trace_stage_start);
    std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command,
                 (unsigned)d->trace_stage, since);
    uint8_t in = 0, out = 0;
    if (dsp1_hle_command_shape(d->trace_command, &in, &out) && d->trace_stage == in + 1u) {
        std::fprintf(stderr, "[dsp1-compute] command=%02x input=", d->trace_command);
        for (uint8_t i = 0; i < d->trace_input_count && i < 7; i++)
            std::fprintf(stderr, "%s%04x", i ? "," : "", d->trace_inputs[i]);
        std::fprintf(stderr, " dsp_cycles=%llu\n", since);
    }
}

// ---- LLE interpreter ----------------------------------------------------------------

static uint16_t read_source(Dsp1State* d, uint32_t src)
{
    switch (src & 15) {
    case 0: return d->trb;
    case 1: return d->acc_a;
    case 2: return d->acc_b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & (DSP1_DATA_ROM_WORDS - 1)];
    // Saturation constant taken from S1 of accumulator A: 0x8000 when it is clear, 0x7FFF when it
    // is set. After 0x7FFF + 1 the sum is 0x8000 and S1 is 1, so this reads 0x7FFF, the limit that
    // was passed.
    case 7: return (uint16_t)(0x8000 - d->flags_a[DSP1_S1]);
    // Reading dr this way also asks the host for the next transfer; source 9 returns the same word
    // without touching the handshake.
    case 8: d->status[DSP1_RQM] = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_status_word(d);
    case 11:
    case 12: return d->si;
    case 13: return d->k;
    case 14: return d->l;
    default: return d->data_ram[d->dp & (DSP1_DATA_RAM_WORDS - 1)];
    }
}

static void write_dest(Dsp1State* d, uint32_t dst, uint16_t v)
{
    switch (dst & 15) {
    case 0: break;
    case 1: d->acc_a = v; break;
    case 2: d->acc_b = v; break;
    case 3: d->tr = v; break;
    // Cutting the pointers to width on every write keeps them inside the ranges chunk_valid
    // demands, so a saved chunk can be loaded again.
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6:
        // The word is in place before RQM tells the host it may be read.
        d->dr = v;
        d->status[DSP1_RQM] = 1;
        break;
    case 7: status_write(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = v; break;
    // One move fills both multiplier inputs: K takes the bus value and L the data-ROM word at rp.
    case 11:
        d->k = v;
        d->l = d->data_rom[d->rp & (DSP1_DATA_ROM_WORDS - 1)];
        break;
    // The mirror case: L takes the bus value and K a data-RAM word with bit 6 of the address
    // forced on, so dp 0x05 fetches word 0x45.
    case 12:
        d->l = v;
        d->k = d->data_ram[(d->dp | 0x40) & (DSP1_DATA_RAM_WORDS - 1)];
        break;
    case 13: d->l = v; break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp & (DSP1_DATA_RAM_WORDS - 1)] = v; break;
    }
}

// One ALU operation on the accumulator chosen by asl, with operand p.
static void alu(Dsp1State* d, uint32_t op, uint32_t asl, uint16_t p)
{
    uint16_t& acc = asl ? d->acc_b : d->acc_a;
    uint8_t* f = asl ? d->flags_b : d->flags_a;
    // ADC and SBB take their carry from the other accumulator, which lets the pair hold the low
    // and high words of a 32-bit sum.
    const uint8_t* other = asl ? d->flags_a : d->flags_b;
    uint32_t a = acc;
    uint32_t r = a;
    bool arith = false;
    uint8_t carry = 0;
    switch (op & 15) {
    // Returning here skips the flag updates at the end, so a conditional jump can still test an
    // earlier result.
    case 0: return;  // no operation: flags stay
    case 1: r = a | p; break;
    case 2: r = a & p; break;
    case 3: r = a ^ p; break;
    case 4:  // SUB
    case 6:  // SBB (borrow from the other accumulator's carry)
    case 8: {  // DEC
        uint32_t b = (op & 15) == 8 ? 1u : p;
        uint32_t cin = (op & 15) == 6 ? other[DSP1_C] : 0u;
        // Seventeen bits are kept so that the borrow lands in bit 16: 0x0000 - 1 becomes 0x1FFFF,
        // giving carry 1 and result 0xFFFF.
        r = (a - b - cin) & 0x1FFFF;
        carry = (r >> 16) & 1;
        r &= 0xFFFF;
        // A subtraction overflows when the operands' signs differ and the result's sign differs
        // from a. 0x8000 - 1 = 0x7FFF sets OV0.
        f[DSP1_OV0] = (((a ^ b) & (a ^ r)) >> 15) & 1;
        arith = true;
        break;
    }
    case 5:  // ADD
    case 7:  // ADC
    case 9: {  // INC
        uint32_t b = (op & 15) == 9 ? 1u : p;
        uint32_t cin = (op & 15) == 7 ? other[DSP1_C] : 0u;
        r = a + b + cin;
        carry = (r >> 16) & 1;
        r &= 0xFFFF;
        // An addition overflows when both operands share a sign that the result lacks. 0x7FFF + 1
        // = 0x8000 sets OV0.
        f[DSP1_OV0] = ((~(a ^ b) & (a ^ r)) >> 15) & 1;
        arith = true;
        break;
    }
    case 10: r = ~a & 0xFFFF; break;
    case 11:
        // The sign bit is copied back in, making the shift arithmetic: 0x8003 becomes 0xC001 with
        // carry 1.
        r = (a >> 1) | (a & 0x8000);
        carry = a & 1;
        break;
    case 12:
        r = (a << 1) & 0xFFFF;
        carry = (a >> 15) & 1;
        break;
    // This shift and the next fill the vacated bits with ones, so 0x0001 becomes 0x0007 here and
    // 0x001F there.
    case 13: r = ((a << 2) | 3) & 0xFFFF; break;
    case 14: r = ((a << 4) | 15) & 0xFFFF; break;
    default: r = ((a << 8) | (a >> 8)) & 0xFFFF; break;
    }
    acc = (uint16_t)r;
    // Operations that set no carry of their own clear the flag, because carry starts at 0.
    f[DSP1_C] = carry;
    f[DSP1_Z] = r == 0;
    f[DSP1_S0] = (r >> 15) & 1;
    if (arith) {
        // S1 follows S0 until an overflow is outstanding; OV1 counts
        // overflows modulo 2 so a pair that cancels leaves it clear.
        if (!f[DSP1_OV1]) f[DSP1_S1] = f[DSP1_S0];
        // Toggled only after S1 was updated: 0x7FFF + 1 first copies S0 = 1 into S1 and then sets
        // OV1, which freezes S1 for the next addition or subtraction.
        if (f[DSP1_OV0]) f[DSP1_OV1] ^= 1;
    } else {
        f[DSP1_OV0] = 0;
        f[DSP1_OV1] = 0;
        f[DSP1_S1] = f[DSP1_S0];
    }
}

// Runs the parts of one instruction in a fixed order: read the bus value, do the ALU work, write
// the destination, then move the pointers. The bus thus carries an accumulator's old value, a move
// into the accumulator the ALU just changed wins, and memory accesses use dp and rp from before
// their update.
static void exec_op(Dsp1State* d, uint32_t op)
{
    uint32_t src = (op >> 4) & 15, dst = op & 15;
    uint16_t idb = read_source(d, src);
    uint32_t fn = (op >> 16) & 15;
    if (fn) {
        uint16_t p;
        switch ((op >> 20) & 3) {
        case 0: p = d->data_ram[d->dp & (DSP1_DATA_RAM_WORDS - 1)]; break;
        case 1: p = idb; break;
        case 2: p = d->m; break;
        default: p = d->n; break;
        }
        alu(d, fn, (op >> 15) & 1, p);
    }
    write_dest(d, dst, idb);
    // A move into dp overrides the pointer update in the same word. Otherwise the low nibble steps
    // on its own and the high nibble is XORed with a field: 0x3F stepped up gives 0x30, and a
    // field of 1 then turns that into 0x20.
    if (dst != 4) {
        uint16_t lo = d->dp & 0x0F, hi = d->dp & 0xF0;
        switch ((op >> 13) & 3) {
        case 1: lo = (lo + 1) & 0x0F; break;
        case 2: lo = (lo - 1) & 0x0F; break;
        case 3: lo = 0; break;
        default: break;
        }
        d->dp = (uint16_t)((hi ^ (((op >> 9) & 15) << 4)) | lo) & 0xFF;
    }
    // rp counts down and wraps from 0 to 0x3FF, unless this instruction has just loaded it.
    if (dst != 5 && ((op >> 8) & 1)) d->rp = (d->rp - 1) & 0x3FF;
}

// Tests one flag or the low nibble of dp. Codes not listed count as not taken, so execution goes
// on with the next word.
static bool jump_taken(const Dsp1State* d, uint32_t cond)
{
    const uint8_t* fa = d->flags_a;
    const uint8_t* fb = d->flags_b;
    switch (cond) {
    case 0x080: return !fa[DSP1_C];
    case 0x082: return fa[DSP1_C];
    case 0x084: return !fb[DSP1_C];
    case 0x086: return fb[DSP1_C];
    case 0x088: return !fa[DSP1_Z];
    case 0x08A: return fa[DSP1_Z];
    case 0x08C: return !fb[DSP1_Z];
    case 0x08E: return fb[DSP1_Z];
    case 0x090: return !fa[DSP1_OV0];
    case 0x092: return fa[DSP1_OV0];
    case 0x094: return !fb[DSP1_OV0];
    case 0x096: return fb[DSP1_OV0];
    case 0x098: return !fa[DSP1_OV1];
    case 0x09A: return fa[DSP1_OV1];
    case 0x09C: return !fb[DSP1_OV1];
    case 0x09E: return fb[DSP1_OV1];
    case 0x0A0: return !fa[DSP1_S0];
    case 0x0A2: return fa[DSP1_S0];
    case 0x0A4: return !fb[DSP1_S0];
    case 0x0A6: return fb[DSP1_S0];
    case 0x0A8: return !fa[DSP1_S1];
    case 0x0AA: return fa[DSP1_S1];
    case 0x0AC: return !fb[DSP1_S1];
    case 0x0AE: return fb[DSP1_S1];
    // These tests suit the nibble stepping in exec_op: a loop over a 16-word row can end when the
    // nibble reaches 0 or 15.
    case 0x0B0: return (d->dp & 0x0F) == 0;
    case 0x0B1: return (d->dp & 0x0F) != 0;
    case 0x0B2: return (d->dp & 0x0F) == 0x0F;
    case 0x0B3: return (d->dp & 0x0F) != 0x0F;
    case 0x0B4: return !d->status[DSP1_SIACK];
    case 0x0B6: return d->status[DSP1_SIACK];
    case 0x0B8: return !d->status[DSP1_SOACK];
    case 0x0BA: return d->status[DSP1_SOACK];
    case 0x0BC: return !d->status[DSP1_RQM];
    case 0x0BE: return d->status[DSP1_RQM];
    case 0x100:
    case 0x101: return true;
    default: return false;
    }
}

static void exec_jp(Dsp1State* d, uint32_t op)
{
    uint32_t cond = (op >> 13) & 0x1FF;
    uint16_t target = (uint16_t)((op >> 2) & 0x7FF);
    // Code 0 jumps through the so register instead of the target field. It is handled here because
    // jump_taken would treat it as not taken.
    if (cond == 0x000) {
        d->pc = d->so & 0x7FF;
    } else if (cond == 0x140 || cond == 0x141) {
        // pc already points past the call, so the pushed value is the return address. The stack
        // pointer wraps at 16, and a seventeenth nested call overwrites the oldest entry.
        d->stack[d->sp & (DSP1_STACK_DEPTH - 1)] = d->pc;
        d->sp = (d->sp + 1) & 15;
        d->pc = target;
    } else if (jump_taken(d, cond)) {
        d->pc = target;
    }
}

void dsp1_step(Dsp1State* d)
{
    uint8_t rqm_before = d->status[DSP1_RQM];
    uint32_t op = d->program_rom[d->pc & (DSP1_PROGRAM_WORDS - 1)] & 0xFFFFFF;
    // Advanced before execution so that jumps and returns can simply replace it.
    d->pc = (d->pc + 1) & 0x7FF;
    switch (op >> 22) {
    case 0: exec_op(d, op); break;
    case 1:
        // The operation part runs before the return. The pointer is lowered before the read
        // because a call stores first and raises it afterwards.
        exec_op(d, op);
        d->sp = (d->sp - 1) & 15;
        d->pc = d->stack[d->sp & (DSP1_STACK_DEPTH - 1)] & 0x7FF;
        break;
    case 2: exec_jp(d, op); break;
    default: write_dest(d, op & 15, (uint16_t)((op >> 6) & 0xFFFF)); break;
    }
    // Refreshed after each instruction, so an ALU operation sees the product of the K and L left
    // by the one before. M holds the sign and upper 15 bits, N the lower 15 bits moved up by one:
    // 0x4000 times 0x4000 is 0x10000000, giving M = 0x2000 and N = 0.
    int32_t prod = (int32_t)(int16_t)d->k * (int32_t)(int16_t)d->l;
    d->m = (uint16_t)(prod >> 15);
    d->n = (uint16_t)((uint32_t)prod << 1);
    d->dsp_cycles++;
    // Only a rising edge ends a measured stage; RQM that was already high says nothing new.
    if (!rqm_before && d->status[DSP1_RQM]) trace_rqm_raised(d);
}

// ---- Clocking -----------------------------------------------------------------------

static void lle_run(Dsp1State* d)
{
    static bool s_guard_reported = false;
    // While this is set, a nested dsp1_catch_up returns at once and cannot re-enter the loop.
    d->busy = 1;
    int64_t bound = d->pending + 4096;
    int64_t done = 0;
    while (d->pending > 0) {
        if (!d->firmware_loaded) {
            if (d->missing_count++ == 0)
                std::fprintf(stderr, "[dsp1] firmware missing; DSP-1 will not execute. Set KORVANE_DSP1_ROM or "
                                     "place dsp1b.rom/dsp1.rom nearby.\n");
            // Owed cycles are dropped, so a chip without firmware builds up no backlog to run once
            // an image arrives.
            d->pending = 0;
            break;
        }
        if (done >= bound) {
            if (!s_guard_reported) {
                s_guard_reported = true;
                std::fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
            }
            d->pending = 0;
            break;
        }
        dsp1_step(d);
        done++;
        d->pending--;
    }
    d->busy = 0;
}

void dsp1_catch_up(Dsp1State* d, uint64_t clock)
{
    if (!d || d->busy) return;
    // A clock that stands still or goes back does no work; it only becomes the new base for the
    // next gap.
    if (clock <= d->last_clock) {
        d->last_clock = clock;
        return;
    }
    // One catch-up hands the chip at most a second: a longer gap is a jump
    // of the clock, and running it would keep the S-CPU waiting that long.
    uint64_t diff = chip_clock_catch_up_gap(d->last_clock, clock);
    d->last_clock = clock;
    // The fraction of a DSP cycle is carried over so that short gaps do not lose time. 100 master
    // clocks give 760,000,000 / 21,477,272 = 35 cycles, and 8,295,480 stays in remainder.
    uint64_t part = diff * kDspHz + d->remainder;
    uint64_t cycles = part / kMasterHz;
    d->remainder = (uint32_t)(part % kMasterHz);
    // Leaving here is harmless because last_clock and remainder are already updated.
    if (cycles == 0) return;
    if (d->hle) {
        dsp1_hle_advance(d, cycles);
        return;
    }
    d->pending += (int64_t)cycles;
    if (d->pending >= 1) lle_run(d);
}

// ---- Host ports ------------------------------------------------------------------------

uint8_t dsp1_host_read(Dsp1State* d, int select)
{
    if (!d) return 0;
    d->reads++;
    if (d->hle) {
        if (select & 1) return (uint8_t)(dsp1_status_word(d) >> 8);
        return dsp1_hle_host_read(d);
    }
    // A status read leaves the handshake alone, so the guest can poll it freely.
    if (select & 1) return (uint8_t)(dsp1_status_word(d) >> 8);
    uint8_t* s = d->status;
    // In 8-bit mode one read completes the transfer, so RQM drops at once.
    if (s[DSP1_DRC]) {
        s[DSP1_RQM] = 0;
        return (uint8_t)d->dr;
    }
    // The low byte goes first and only flips DRS. RQM stays high until the high byte has been
    // taken too, so the firmware does not see half a word as done.
    if (!s[DSP1_DRS]) {
        s[DSP1_DRS] = 1;
        return (uint8_t)d->dr;
    }
    s[DSP1_RQM] = 0;
    s[DSP1_DRS] = 0;
    trace_end_stage(d);
    return (uint8_t)(d->dr >> 8);
}

void dsp1_host_write(Dsp1State* d, int select, uint8_t value)
{
    if (!d || (select & 1)) return;
    d->writes++;
    if (d->hle) {
        dsp1_hle_host_write(d, value);
        return;
    }
    uint8_t* s = d->status;
    // A byte that arrives while the firmware is in 8-bit mode and asking for data is counted as a
    // command.
    if (s[DSP1_DRC] && s[DSP1_RQM]) {
        d->command_counts[value]++;
        if (timing_trace_on()) {
            d->trace_active = 1;
            d->trace_command = value;
            d->trace_stage = 0;
            d->trace_stage_start = d->dsp_cycles;
            d->trace_input_count = 0;
        }
    }
    if (s[DSP1_DRC]) {
        d->dr = (uint16_t)((d->dr & 0xFF00) | value);
        s[DSP1_RQM] = 0;
        return;
    }
    // Same byte order as the read side: the low byte is held in dr, and the word counts as
    // delivered only after the second write.
    if (!s[DSP1_DRS]) {
        d->dr = (uint16_t)((d->dr & 0xFF00) | value);
        s[DSP1_DRS] = 1;
        return;
    }
    d->dr = (uint16_t)((d->dr & 0x00FF) | value << 8);
    s[DSP1_RQM] = 0;
    s[DSP1_DRS] = 0;
    if (d->trace_active) {
        if (d->trace_input_count < 7) d->trace_inputs[d->trace_input_count++] = d->dr;
        trace_end_stage(d);
    }
}

// ---- Save chunk --------------------------------------------------------------------------

static void hle_block(StateStream* s, Dsp1Hle& h)
{
    int16_t* words[18] = {&h.sA,  &h.cA,    &h.sZ,      &h.cZ,        &h.Nx,      &h.Ny,
                          &h.Nz,  &h.Gx,    &h.Gy,      &h.Gz,        &h.Les_C,   &h.Les_E,
                          &h.Les, &h.CentreZ_C, &h.CentreZ_E, &h.VOffset, &h.SecZ_C, &h.SecZ_E};
    for (int16_t* w : words) state_i16(s, *w);               // 0-35
    state_u8(s, h.valid);                                      // 36
    state_u8(s, h.spare_37);                                   // 37
    for (uint16_t& w : h.input) state_u16(s, w);               // 38-51
    for (uint16_t& w : h.output) state_u16(s, w);              // 52-59
    state_u8(s, h.state);                                      // 60
    state_u8(s, h.command);                                    // 61
    state_u8(s, h.input_count);                                // 62
    state_u8(s, h.output_count);                               // 63
    state_u8(s, h.input_index);                                // 64
    state_u8(s, h.output_index);                               // 65
    state_u8(s, h.wrote_in_output);                            // 66
    state_u8(s, h.stop_command);                               // 67
    state_u32(s, h.latency);                                   // 68-71
    for (uint16_t& w : h.param_inputs) state_u16(s, w);        // 72-85
    state_bytes(s, h.spare_86, sizeof h.spare_86);             // 86-87
    state_u64(s, h.last_access_clock);                         // 88-95
    state_u8(s, h.last_access_valid);                          // 96
    state_bytes(s, h.spare_97, sizeof h.spare_97);             // 97-103
}

static void chunk(StateStream* s, Dsp1State& d)
{
    for (uint16_t& w : d.data_ram) state_u16(s, w);
    for (uint16_t& w : d.stack) state_u16(s, w);
    uint16_t* regs[15] = {&d.pc, &d.rp, &d.dp, &d.sp, &d.si, &d.so, &d.k, &d.l,
                          &d.m,  &d.n,  &d.acc_a, &d.acc_b, &d.tr, &d.trb, &d.dr};
    for (uint16_t* r : regs) state_u16(s, *r);
    for (uint8_t& f : d.status) state_u8(s, f);
    state_u8(s, d.status_spare);
    for (uint8_t& f : d.flags_a) state_u8(s, f);
    for (uint8_t& f : d.flags_b) state_u8(s, f);
    // pending is signed but travels as 64 unsigned bits. The copy back matters on a load and
    // changes nothing on a save.
    uint64_t pending = (uint64_t)d.pending;
    state_u64(s, pending);
    d.pending = (int64_t)pending;
    state_u32(s, d.remainder);
    hle_block(s, d.hle_state);
}

// dsp1_status_word shifts flags without masking them, so a loaded USF1 of 2 would show up as RQM.
static bool all_bits(const uint8_t* f, int n)
{
    for (int i = 0; i < n; i++)
        if (f[i] > 1) return false;
    return true;
}

// A loaded chunk must describe a state the chip could be in.
static bool chunk_valid(const Dsp1State& d)
{
    // These limits equal the masks the interpreter applies to the same registers.
    if (d.pc > 0x7FF || d.rp > 0x3FF || d.dp > 0xFF || d.sp > 15) return false;
    for (uint16_t e : d.stack)
        if (e > 0x7FF) return false;
    if (!all_bits(d.status, DSP1_STATUS_FLAGS) || !all_bits(d.flags_a, DSP1_ACC_FLAGS) ||
        !all_bits(d.flags_b, DSP1_ACC_FLAGS))
        return false;
    if (d.pending < 0 || d.pending > kMaxPending || d.remainder >= kMasterHz) return false;
    const Dsp1Hle& h = d.hle_state;
    if (h.state > DSP1_HLE_STOPPED || h.valid > 1 || h.last_access_valid > 1 || h.wrote_in_output > 1) return false;
    // The counts match the arrays of 7 input and 4 output words; the indexes count bytes and may
    // equal the end, hence 14 and 8.
    if (h.input_count > 7 || h.output_count > 4 || h.input_index > 14 || h.output_index > 8) return false;
    return true;
}

void dsp1_serialize(Dsp1State* d, StateStream* s)
{
    if (!d || !s) return;
    if (!state_stream_loading(s)) {
        chunk(s, *d);
        return;
    }
    // Starting from a copy of the live record preserves what the chunk does not carry, such as the
    // ROMs, the mode, last_clock and the counters, when the scratch is assigned back.
    Dsp1State* scratch = new (std::nothrow) Dsp1State(*d);
    if (!scratch) {
        s->error = 1;
        return;
    }
    chunk(s, *scratch);
    // A stream that failed midway leaves the scratch partly filled, so it is thrown away before
    // any check.
    if (s->error) {
        delete scratch;
        return;
    }
    if (!chunk_valid(*scratch)) {
        std::fprintf(stderr, "[dsp1] state chunk refused: registers, stack or pointers out of range\n");
        s->error = 1;
        delete scratch;
        return;
    }
    *d = *scratch;
    delete scratch;
}
