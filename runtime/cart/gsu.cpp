// SuperFX core: run loop, step, costs, memory views, the instruction set and
// the S-CPU interface. The plotting unit lives in gsu_plot.cpp, the save
// chunk in gsu_state.cpp, widescreen capture/replay and the peer in
// gsu_replay.cpp.
#include "runtime/cart/gsu.h"

#include <cstring>
#include <new>

#include "runtime/cart/chip_clock.h"
#include "runtime/cart/gsu_internal.h"

// Interprets SuperFX code one opcode at a time against a budget of clock units. gsu_run turns the
// advance of the clock into budget and calls gsu_step, which takes the opcode waiting in the
// pipeline, fetches the byte after it and hands the opcode to execute. Costs are paid through
// gsu_spend, which also completes the delayed ROM buffer load and the delayed RAM write, so code
// that needs either result must finish it first. The S-CPU side starts a program by writing the
// high byte of R15, and op_stop ends it and flags follow-up work that gsu_run picks up between
// steps.
GsuStartLog g_gsu_start_log;

// ---- Sizes and raw memory -----------------------------------------------------

static uint32_t mask_for(uint32_t size)
{
    if (size == 0) return 0;
    // Copies the top set bit of size - 1 into every lower bit, which gives the smallest all-ones
    // mask covering the size: 0x180000 becomes 0x17FFFF, then 0x1FFFFF.
    uint32_t p = size - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    return p;
}

void gsu_refresh_masks(GsuState* g)
{
    // The masks are derived from the sizes and go stale when a size changes, so gsu_run and the
    // S-CPU memory accessors rebuild them on entry.
    g->rom_mask = mask_for(g->rom_size);
    g->ram_mask = mask_for(g->ram_size);
}

uint8_t gsu_rom_byte(const GsuState* g, uint32_t offset)
{
    if (!g->rom || g->rom_size == 0) return 0;
    uint32_t i = offset & g->rom_mask;
    // When the size is not a power of two, a masked offset can still lie past the end. With
    // 0x180000 bytes, offset 0x190000 survives the mask and the modulo folds it to 0x010000.
    if (i >= g->rom_size) i %= g->rom_size;
    return g->rom[i];
}

uint8_t* gsu_ram_ptr(const GsuState* g, uint32_t offset)
{
    // Null means there is no RAM, so callers have to test the result before using it. The mask and
    // modulo keep every other result inside the RAM block.
    if (!g->ram || g->ram_size == 0) return nullptr;
    uint32_t i = offset & g->ram_mask;
    if (i >= g->ram_size) i %= g->ram_size;
    return g->ram + i;
}

uint8_t gsu_bus_read(const GsuState* g, uint32_t address)
{
    uint8_t bank = (uint8_t)(address >> 16);
    // Banks $00-$3F show ROM in 32 KB pieces: the bank number moves down one bit and address bit
    // 15 is dropped, so both halves of a bank read the same data. $01:8000 gives offset 0x008000.
    if (bank <= 0x3F) return gsu_rom_byte(g, ((address >> 1) & 0x1F8000) | (address & 0x7FFF));
    // The bank bits stay in the offset and are folded by the ROM mask: with 2 MB of ROM, $40:0000
    // becomes offset 0.
    if (bank <= 0x5F) return gsu_rom_byte(g, address);
    if (bank == 0x70 || bank == 0x71) {
        const uint8_t* p = gsu_ram_ptr(g, address);
        return p ? *p : 0;
    }
    return 0;
}

// ---- Time ---------------------------------------------------------------------

void gsu_spend(GsuState* g, uint32_t n)
{
    GsuRegisters& r = g->reg;
    // Both delays count down by the same n, so a ROM load and a RAM write overlap in time while
    // the budget is charged once.
    if (r.rom_delay) {
        if (r.rom_delay <= n) {
            r.rom_delay = 0;
            r.sfr &= (uint16_t)~GSU_SFR_R;
            // The address is formed when the delay ends, not when it began, so the ROM bank must
            // not change while a load is pending.
            r.rom_buffer = gsu_bus_read(g, (uint32_t)r.rombr << 16 | r.r[14]);
        } else {
            r.rom_delay -= n;
        }
    }
    if (r.ram_delay) {
        if (r.ram_delay <= n) {
            r.ram_delay = 0;
            // The write lands here, using the RAM bank in force at this moment. A bank above 1
            // drops the byte.
            if (r.rambr < 2) {
                uint8_t* p = gsu_ram_ptr(g, (uint32_t)(0x70 + r.rambr) << 16 | r.ram_wb_address);
                if (p) *p = r.ram_wb_data;
            }
        } else {
            r.ram_delay -= n;
        }
    }
    // The budget may go below zero. The debt carries over: a cost of 16 against a budget of 6
    // leaves -10, which the next run has to make up before it steps again.
    r.budget -= (int64_t)n;
}

void gsu_finish_rom(GsuState* g)
{
    // Waits by spending exactly the time that remains, which makes gsu_spend complete the load. A
    // pending RAM write moves on by the same amount.
    if (g->reg.rom_delay) gsu_spend(g, g->reg.rom_delay);
}

void gsu_finish_ram(GsuState* g)
{
    if (g->reg.ram_delay) gsu_spend(g, g->reg.ram_delay);
}

static void start_rom_buffer(GsuState* g)
{
    // Starting again during a load restarts the delay, so only the byte at the latest R14 address
    // reaches the buffer.
    g->reg.sfr |= GSU_SFR_R;
    g->reg.rom_delay = gsu_mem_cost(g);
}

// ---- Cache and opcode fetch ---------------------------------------------------

static void invalidate_cache(GsuState* g) { std::memset(g->reg.cache_valid, 0, sizeof g->reg.cache_valid); }

// Reads the opcode byte at PBR:R15 with its cost.
static uint8_t fetch(GsuState* g)
{
    GsuRegisters& r = g->reg;
    uint16_t pc = r.r[15];
    // The 16-bit subtraction lets the 512-byte window wrap at the end of the bank: with CBR at
    // 0xFFF0, address 0x0010 is 0x20 bytes in and counts as cached.
    if ((uint16_t)(pc - r.cbr) < 512) {
        // Lines are picked by the low nine address bits, not by distance from CBR. With CBR on a
        // 16-byte boundary, the window still maps onto each of the 32 lines exactly once.
        unsigned line = (pc & 0x1FF) >> 4;
        if (!r.cache_valid[line]) {
            uint16_t base = pc & 0xFFF0;
            for (unsigned i = 0; i < 16; i++)
                r.cache[(base + i) & 0x1FF] = gsu_bus_read(g, (uint32_t)r.pbr << 16 | (uint16_t)(base + i));
            r.cache_valid[line] = 1;
            // A miss pays for the whole 16-byte line at memory speed; later fetches from that line
            // cost one cycle each.
            gsu_spend(g, 16 * gsu_mem_cost(g));
        } else {
            gsu_spend(g, gsu_cycle(g));
        }
        return r.cache[pc & 0x1FF];
    }
    // An uncached fetch uses the same memory as the pending buffer access, so it waits for the ROM
    // load or the RAM write, depending on the program bank.
    if (r.pbr <= 0x5F) gsu_finish_rom(g);
    else gsu_finish_ram(g);
    gsu_spend(g, gsu_mem_cost(g));
    return gsu_bus_read(g, (uint32_t)r.pbr << 16 | pc);
}

// An immediate byte: the one in the pipeline; the pipeline moves on.
static uint8_t imm8(GsuState* g)
{
    // During execute, R15 is the address of the byte in the pipeline. Taking the byte, stepping
    // R15 and then fetching keeps that true for the next operand or the delay slot.
    uint8_t v = g->reg.pipeline;
    g->reg.r[15]++;
    g->reg.pipeline = fetch(g);
    return v;
}

// ---- RAM through the GSU's buffer ---------------------------------------------

static uint8_t ram_read8(GsuState* g, uint16_t a)
{
    // A write still in the buffer must land first, or the read would return the old byte.
    gsu_finish_ram(g);
    return gsu_bus_read(g, (uint32_t)(0x70 + (g->reg.rambr & 1)) << 16 | a);
}

static void ram_write8(GsuState* g, uint16_t a, uint8_t v)
{
    // The buffer holds a single byte, so an earlier write is completed before its address and data
    // are replaced.
    gsu_finish_ram(g);
    g->reg.ram_wb_address = a;
    g->reg.ram_wb_data = v;
    g->reg.ram_delay = gsu_mem_cost(g);
}

static uint16_t ram_read16(GsuState* g, uint16_t a)
{
    // The address is remembered for SBK, which stores back to the last RAM address used.
    g->reg.ram_address = a;
    uint8_t lo = ram_read8(g, a);
    // The high byte comes from the other half of the aligned pair, not from the next address: a
    // word at 0x1001 takes its low byte from 0x1001 and its high byte from 0x1000.
    uint8_t hi = ram_read8(g, a ^ 1);
    return (uint16_t)(lo | hi << 8);
}

static void ram_write16(GsuState* g, uint16_t a, uint16_t v)
{
    g->reg.ram_address = a;
    ram_write8(g, a, (uint8_t)v);
    // Queuing the high byte forces the low byte out, so only the high byte is still pending on
    // return.
    ram_write8(g, a ^ 1, (uint8_t)(v >> 8));
}

// ---- Register helpers ---------------------------------------------------------

static inline void write_reg(GsuState* g, unsigned n, uint16_t v)
{
    g->reg.r[n & 15] = v;
    // gsu_step reads these marks: R14 starts a ROM buffer load, and R15 means a jump, so the usual
    // increment is skipped.
    g->reg.modified[n & 15] = 1;
}

static inline uint16_t sreg(const GsuState* g) { return g->reg.r[g->reg.sreg & 15]; }
static inline void set_dreg(GsuState* g, uint16_t v) { write_reg(g, g->reg.dreg, v); }

static inline void set_flag(GsuState* g, uint16_t bit, bool on)
{
    if (on) g->reg.sfr |= bit;
    else g->reg.sfr &= (uint16_t)~bit;
}

static inline void set_sz(GsuState* g, uint16_t v)
{
    set_flag(g, GSU_SFR_Z, v == 0);
    set_flag(g, GSU_SFR_S, (v & 0x8000) != 0);
}

static inline void end_prefix(GsuState* g)
{
    // Without a prefix, both source and destination are R0. Prefix opcodes return from execute
    // early so that this does not wipe what they have just set.
    g->reg.sfr &= (uint16_t)~(GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B);
    g->reg.sreg = 0;
    g->reg.dreg = 0;
}

uint8_t gsu_colour_value(const GsuState* g, uint8_t source)
{
    uint8_t colr = g->reg.colr;
    // Bit 0x04 wins over bit 0x08, and both keep the upper half of COLR. With COLR 0x50 and source
    // 0xA3, the first gives 0x5A and the second 0x53.
    if (g->reg.por & 0x04) return (uint8_t)((colr & 0xF0) | (source >> 4));
    if (g->reg.por & 0x08) return (uint8_t)((colr & 0xF0) | (source & 0x0F));
    return source;
}

// ---- Start log ----------------------------------------------------------------

int gsu_start_log_read(GsuStartRecord* out, int max)
{
    if (!out || max <= 0) return 0;
    uint64_t have = g_gsu_start_log.count < (uint64_t)GSU_START_LOG_SIZE ? g_gsu_start_log.count : (uint64_t)GSU_START_LOG_SIZE;
    uint64_t n = (uint64_t)max < have ? (uint64_t)max : have;
    // The count never wraps to the ring size, so it numbers the starts. The newest n are returned
    // oldest first: count 10 with max 3 yields starts 7, 8 and 9. The masking relies on the ring
    // size being a power of two.
    uint64_t first = g_gsu_start_log.count - n;
    for (uint64_t i = 0; i < n; i++) out[i] = g_gsu_start_log.records[(first + i) & (GSU_START_LOG_SIZE - 1)];
    return (int)n;
}

static void log_start(GsuState* g)
{
    GsuStartLog& log = g_gsu_start_log;
    GsuStartRecord& rec = log.records[log.count & (GSU_START_LOG_SIZE - 1)];
    rec.start_clock = g->reg.clock;
    // Zero marks a run that has not stopped yet; log_stop fills it in once.
    rec.stop_clock = 0;
    rec.pc24 = (uint32_t)g->reg.pbr << 16 | g->reg.r[15];
    log.last = g;
    log.count++;
}

static void log_stop(GsuState* g)
{
    GsuStartLog& log = g_gsu_start_log;
    // Only the chip that made the newest start may close the record; a stop by another instance
    // would otherwise put its time on the wrong run.
    if (log.count == 0 || log.last != g) return;
    GsuStartRecord& rec = log.records[(log.count - 1) & (GSU_START_LOG_SIZE - 1)];
    if (rec.stop_clock) return;
    // The clock already stands at the end of the time handed over, so the unspent budget is
    // subtracted: clock 1000 with 40 left means the stop came at 960. An overdrawn budget counts
    // as zero.
    int64_t owed = g->reg.budget < 1 ? 0 : g->reg.budget;
    rec.stop_clock = g->reg.clock - (uint64_t)owed;
}

// ---- Instructions -------------------------------------------------------------

static void op_stop(GsuState* g)
{
    GsuRegisters& r = g->reg;
    // The secondary pixel cache is a write buffer on its way to RAM: what it
    // holds is there when the S-CPU looks. A primary still collecting pixels
    // waits for the next PLOT or RPIX, as it would.
    gsu_flush_pixels(g, 1);
    // Bit 0x80 of CFGR masks the interrupt, both the line and the status flag.
    if (!(r.cfgr & 0x80)) {
        r.irq = 1;
        r.sfr |= GSU_SFR_IRQ;
    }
    // 0x01 is NOP. The next start executes it first while the real first opcode is fetched behind
    // it.
    r.pipeline = 0x01;
    r.sfr &= (uint16_t)~GSU_SFR_GO;
    end_prefix(g);
    g->current_address = 0xFFFFFFFFu;
    // Only flags are moved here. gsu_run does the peer run and the replay after this step has
    // returned, so neither runs inside an instruction.
    if (g->peer && g->peer->peer_armed) {
        g->peer->peer_armed = 0;
        g->peer->peer_pending = 1;
    }
    if (g->ws_captured) {
        g->ws_captured = 0;
        if (g->ws_mode == 1) g->ws_replay_pending = 1;
    }
    log_stop(g);
}

static bool branch_taken(uint16_t sfr, uint8_t op)
{
    bool z = sfr & GSU_SFR_Z, cy = sfr & GSU_SFR_CY, s = sfr & GSU_SFR_S, ov = sfr & GSU_SFR_OV;
    switch (op) {
    case 0x05: return true;
    // After a compare, sign equal to overflow means greater or equal as signed numbers, and
    // unequal means less. The default is reached only for 0x0F, since execute sends 0x05-0x0F
    // here.
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
    }
}

static void alu_add(GsuState* g, uint16_t b, bool carry)
{
    uint16_t a = sreg(g);
    uint32_t res = (uint32_t)a + b + (carry && (g->reg.sfr & GSU_SFR_CY) ? 1 : 0);
    uint16_t v = (uint16_t)res;
    // Overflow needs operands of equal sign and a result of the other sign: 0x7FFF + 1 gives
    // 0x8000 with OV set and CY clear.
    set_flag(g, GSU_SFR_OV, (~(a ^ b) & (a ^ v) & 0x8000) != 0);
    set_flag(g, GSU_SFR_CY, res >= 0x10000);
    set_sz(g, v);
    set_dreg(g, v);
}

static void alu_sub(GsuState* g, uint16_t b, bool borrow, bool store)
{
    uint16_t a = sreg(g);
    int32_t res = (int32_t)a - b - (borrow && !(g->reg.sfr & GSU_SFR_CY) ? 1 : 0);
    uint16_t v = (uint16_t)res;
    set_flag(g, GSU_SFR_OV, ((a ^ b) & (a ^ v) & 0x8000) != 0);
    // Carry means no borrow: 3 - 5 gives 0xFFFE with CY clear, and a following subtract with
    // borrow then takes one more away.
    set_flag(g, GSU_SFR_CY, res >= 0);
    set_sz(g, v);
    if (store) set_dreg(g, v);
}

static void logic_result(GsuState* g, uint16_t v)
{
    set_sz(g, v);
    set_dreg(g, v);
}

static void mult(GsuState* g, uint16_t b, bool is_signed)
{
    uint16_t a = sreg(g);
    // Only the low bytes take part, but the product is 16 bits: 0xFF times 2 is 0xFFFE signed and
    // 0x01FE unsigned.
    uint16_t v = is_signed ? (uint16_t)((int8_t)a * (int8_t)b) : (uint16_t)((a & 0xFF) * (b & 0xFF));
    if (!(g->reg.cfgr & 0x20)) gsu_spend(g, gsu_cycle(g));
    logic_result(g, v);
}

static void fmult(GsuState* g, bool lmult)
{
    int32_t res = (int32_t)(int16_t)sreg(g) * (int32_t)(int16_t)g->reg.r[6];
    uint16_t hi = (uint16_t)((uint32_t)res >> 16);
    gsu_spend(g, ((g->reg.cfgr & 0x20) ? 3u : 7u) * gsu_cycle(g));
    // R4 gets the low half before the destination is written, so if the destination is also R4,
    // the high half stays.
    if (lmult) write_reg(g, 4, (uint16_t)res);
    // CY receives the highest bit that the kept half loses, which lets code round: 3 * 0x4000 =
    // 0xC000 leaves 0 with CY set. Z and S look at the high half only.
    set_flag(g, GSU_SFR_CY, ((uint32_t)res >> 15) & 1);
    set_sz(g, hi);
    set_dreg(g, hi);
}

static void getb_family(GsuState* g, unsigned alt)
{
    // Waits for the load that a change of R14 started, so the buffer holds the byte for the
    // current address. The flags are left alone by all four forms.
    gsu_finish_rom(g);
    uint8_t b = g->reg.rom_buffer;
    uint16_t s = sreg(g);
    uint16_t v;
    switch (alt) {
    case 0: v = b; break;
    case 1: v = (uint16_t)((s & 0xFF) | b << 8); break;  // GETBH
    case 2: v = (uint16_t)((s & 0xFF00) | b); break;     // GETBL
    default: v = (uint16_t)(int16_t)(int8_t)b; break;    // GETBS
    }
    set_dreg(g, v);
}

static void execute(GsuState* g, uint8_t op)
{
    GsuRegisters& r = g->reg;
    const bool alt1 = r.sfr & GSU_SFR_ALT1;
    const bool alt2 = r.sfr & GSU_SFR_ALT2;
    const unsigned alt = (alt1 ? 1u : 0u) | (alt2 ? 2u : 0u);
    const unsigned n = op & 15;

    // Cases that break reach end_prefix at the bottom and drop the prefix. Cases that return keep
    // it, as the prefix opcodes and branches need, while STOP has already cleared it itself.
    switch (op >> 4) {
    case 0x0:
        switch (op) {
        case 0x00: op_stop(g); return;
        case 0x01: break;
        case 0x02:
            // R15 is already past this opcode, so the base is the 16-byte block of the following
            // byte. Keeping the lines when the base is unchanged means a repeated CACHE in a loop
            // does not reload them.
            if ((r.r[15] & 0xFFF0) != r.cbr) {
                r.cbr = r.r[15] & 0xFFF0;
                invalidate_cache(g);
            }
            break;
        case 0x03: {
            uint16_t s = sreg(g);
            set_flag(g, GSU_SFR_CY, s & 1);
            logic_result(g, s >> 1);
            break;
        }
        case 0x04: {
            uint16_t s = sreg(g);
            uint16_t v = (uint16_t)(s << 1 | ((r.sfr & GSU_SFR_CY) ? 1 : 0));
            set_flag(g, GSU_SFR_CY, s & 0x8000);
            logic_result(g, v);
            break;
        }
        default: {
            // Branches keep the prefix state.
            int8_t d = (int8_t)imm8(g);
            // The offset counts from the byte after the operand, which is already in the pipeline
            // and still runs. A taken branch at 0x8000 with offset 4 goes to 0x8006 after the
            // opcode at 0x8002.
            if (branch_taken(r.sfr, op)) write_reg(g, 15, (uint16_t)(r.r[15] + d));
            return;
        }
        }
        break;
    case 0x1:
        // After WITH, $1n copies the source into Rn without touching the flags. Otherwise it is TO
        // and only selects the destination.
        if (r.sfr & GSU_SFR_B) {
            write_reg(g, n, sreg(g)); // MOVE
            break;
        }
        r.dreg = (uint8_t)n;
        return;
    case 0x2:
        r.sreg = r.dreg = (uint8_t)n;
        r.sfr |= GSU_SFR_B;
        return;
    case 0x3:
        if (n <= 11) {
            if (alt1) {
                r.ram_address = r.r[n];
                ram_write8(g, r.r[n], (uint8_t)sreg(g));
            } else {
                ram_write16(g, r.r[n], sreg(g));
            }
            break;
        }
        if (op == 0x3C) { // LOOP
            uint16_t v = (uint16_t)(r.r[12] - 1);
            write_reg(g, 12, v);
            set_sz(g, v);
            // R12 is decremented before the test, so 1 ends the loop, while 0 wraps to 0xFFFF and
            // keeps looping. The opcode after LOOP is already in the pipeline and runs either way.
            if (v) write_reg(g, 15, r.r[13]);
            break;
        }
        // Clearing B stops a following $1n or $Bn from acting as a move, but the registers chosen
        // by WITH stay selected. The ALT bits accumulate, so ALT1 followed by ALT2 acts as ALT3.
        r.sfr &= (uint16_t)~GSU_SFR_B;
        if (op == 0x3D) r.sfr |= GSU_SFR_ALT1;
        else if (op == 0x3E) r.sfr |= GSU_SFR_ALT2;
        else r.sfr |= GSU_SFR_ALT1 | GSU_SFR_ALT2;
        return;
    case 0x4:
        if (n <= 11) {
            if (alt1) {
                r.ram_address = r.r[n];
                set_dreg(g, ram_read8(g, r.r[n]));
            } else {
                set_dreg(g, ram_read16(g, r.r[n]));
            }
            break;
        }
        switch (op) {
        case 0x4C:
            if (alt1) gsu_rpix(g);
            else gsu_plot(g);
            break;
        case 0x4D: {
            uint16_t s = sreg(g);
            logic_result(g, (uint16_t)(s >> 8 | s << 8));
            break;
        }
        case 0x4E:
            if (alt1) r.por = (uint8_t)(sreg(g) & 0x1F);
            else r.colr = gsu_colour_value(g, (uint8_t)sreg(g));
            break;
        default: logic_result(g, (uint16_t)~sreg(g)); break;
        }
        break;
    case 0x5: {
        // ALT2 turns the register number into a constant and ALT1 adds the carry, so $53 under
        // ALT3 adds 3 plus carry.
        uint16_t b = alt2 ? (uint16_t)n : r.r[n];
        alu_add(g, b, alt1);
        break;
    }
    case 0x6:
        // ALT3 is a compare against a register, so subtract with borrow has no constant form.
        if (alt == 3) alu_sub(g, r.r[n], false, false);       // CMP
        else alu_sub(g, alt2 ? (uint16_t)n : r.r[n], alt1, true);
        break;
    case 0x7:
        if (n == 0) { // MERGE, whatever the prefix
            // Its flags test bit groups of both bytes; Z is set when any of
            // the top four bits of either byte is, not when the result is 0.
            uint16_t v = (uint16_t)((r.r[7] & 0xFF00) | (r.r[8] >> 8));
            set_flag(g, GSU_SFR_S, (v & 0x8080) != 0);
            set_flag(g, GSU_SFR_Z, (v & 0xF0F0) != 0);
            set_flag(g, GSU_SFR_OV, (v & 0xC0C0) != 0);
            set_flag(g, GSU_SFR_CY, (v & 0xE0E0) != 0);
            set_dreg(g, v);
        } else {
            uint16_t b = alt2 ? (uint16_t)n : r.r[n];
            logic_result(g, alt1 ? (uint16_t)(sreg(g) & ~b) : (uint16_t)(sreg(g) & b));
        }
        break;
    case 0x8: mult(g, alt2 ? (uint16_t)n : r.r[n], !alt1); break;
    case 0x9:
        switch (op) {
        case 0x90: ram_write16(g, r.ram_address, sreg(g)); break; // SBK
        case 0x91:
        case 0x92:
        case 0x93:
        // R15 points just after LINK, so LINK 4 at 0x8000 stores 0x8005: room for a three-byte IWT
        // into R15 and its delay slot.
        case 0x94: write_reg(g, 11, (uint16_t)(r.r[15] + n)); break; // LINK
        case 0x95: logic_result(g, (uint16_t)(int16_t)(int8_t)sreg(g)); break;
        case 0x96: {
            uint16_t s = sreg(g);
            set_flag(g, GSU_SFR_CY, s & 1);
            uint16_t v = (uint16_t)((int16_t)s >> 1);
            if (alt1 && s == 0xFFFF) v = 0; // DIV2 rounds -1 to 0
            logic_result(g, v);
            break;
        }
        case 0x97: {
            uint16_t s = sreg(g);
            uint16_t v = (uint16_t)(s >> 1 | ((r.sfr & GSU_SFR_CY) ? 0x8000 : 0));
            set_flag(g, GSU_SFR_CY, s & 1);
            logic_result(g, v);
            break;
        }
        case 0x9E: {
            uint16_t v = sreg(g) & 0xFF;
            // The high byte is now zero, so the sign comes from bit 7; set_sz would always report
            // positive here.
            set_flag(g, GSU_SFR_Z, v == 0);
            set_flag(g, GSU_SFR_S, (v & 0x80) != 0);
            set_dreg(g, v);
            break;
        }
        case 0x9F: fmult(g, alt1); break;
        default: // $98-$9D: JMP Rn / LJMP Rn
            if (alt1) {
                // In the long form Rn gives the bank and the source register gives the address.
                // R15 must be written before CBR is taken from it, and the cache is dropped
                // because its lines carry no bank.
                r.pbr = (uint8_t)(r.r[n] & 0x7F);
                write_reg(g, 15, sreg(g));
                r.cbr = r.r[15] & 0xFFF0;
                invalidate_cache(g);
            } else {
                write_reg(g, 15, r.r[n]);
            }
            break;
        }
        break;
    case 0xA: {
        uint8_t i = imm8(g);
        // The operand counts words, so 0x80 reaches address 0x0100. ALT1 is tested first, which
        // makes ALT3 behave as the load.
        if (alt1) write_reg(g, n, ram_read16(g, (uint16_t)(i << 1)));        // LMS
        else if (alt2) ram_write16(g, (uint16_t)(i << 1), r.r[n]);           // SMS
        else write_reg(g, n, (uint16_t)(int16_t)(int8_t)i);                  // IBT
        break;
    }
    case 0xB:
        if (r.sfr & GSU_SFR_B) { // MOVES
            uint16_t v = r.r[n];
            // Unlike MOVE, this form sets flags, and OV takes bit 7, the sign of the low byte.
            set_flag(g, GSU_SFR_OV, (v & 0x80) != 0);
            set_sz(g, v);
            set_dreg(g, v);
            break;
        }
        r.sreg = (uint8_t)n;
        return;
    case 0xC:
        if (n == 0) { // HIB
            uint16_t v = sreg(g) >> 8;
            set_flag(g, GSU_SFR_Z, v == 0);
            set_flag(g, GSU_SFR_S, (v & 0x80) != 0);
            set_dreg(g, v);
        } else {
            uint16_t b = alt2 ? (uint16_t)n : r.r[n];
            logic_result(g, alt1 ? (uint16_t)(sreg(g) ^ b) : (uint16_t)(sreg(g) | b));
        }
        break;
    case 0xD:
        if (n < 15) {
            uint16_t v = (uint16_t)(r.r[n] + 1);
            set_sz(g, v);
            write_reg(g, n, v);
        } else if (alt == 2) { // RAMB
            // The pending write picks its bank when it lands, so it has to finish before the bank
            // changes. ROMB below waits for the same reason.
            gsu_finish_ram(g);
            r.rambr = (uint8_t)(sreg(g) & 1);
        } else if (alt == 3) { // ROMB
            gsu_finish_rom(g);
            r.rombr = (uint8_t)(sreg(g) & 0x7F);
        } else { // GETC
            gsu_finish_rom(g);
            r.colr = gsu_colour_value(g, r.rom_buffer);
        }
        break;
    case 0xE:
        if (n < 15) {
            uint16_t v = (uint16_t)(r.r[n] - 1);
            set_sz(g, v);
            write_reg(g, n, v);
        } else {
            getb_family(g, alt);
        }
        break;
    default: { // $F0-$FF
        uint8_t lo = imm8(g);
        uint8_t hi = imm8(g);
        uint16_t w = (uint16_t)(lo | hi << 8);
        // Both operand bytes have been consumed, so the pipeline already holds the next opcode.
        // When Rn is R15 this is a jump, and that opcode runs before the target.
        if (alt1) write_reg(g, n, ram_read16(g, w));   // LM
        else if (alt2) ram_write16(g, w, r.r[n]);      // SM
        else write_reg(g, n, w);                       // IWT
        break;
    }
    }
    end_prefix(g);
}

// ---- Step and run -------------------------------------------------------------

static void load_pipeline_at(GsuState* g, uint16_t pc)
{
    g->reg.r[15] = pc;
    g->reg.pipeline = fetch(g);
    // Between steps, R15 is one past the byte in the pipeline, so a redirected program resumes in
    // the same state as after a normal step.
    g->reg.r[15] = (uint16_t)(pc + 1);
    g->reg.modified[15] = 0;
}

static bool run_hook(GsuState* g)
{
    if (g->hook_count == 0 || !g->hooks || g->current_address == 0xFFFFFFFFu) return false;
    for (uint16_t i = 0; i < g->hook_count; i++) {
        const GsuHook& h = g->hooks[i];
        // The address compared is the one the previous step first fetched from. After a one-byte
        // instruction, that is the opcode about to run.
        if (h.address != g->current_address) continue;
        g->hook_continue = 0;
        if (h.fn) h.fn(g, h.address, h.ctx);
        // The first match ends the search. Unless the hook asks to continue elsewhere, the opcode
        // still runs; if it does ask, the pipeline is reloaded and this step executes nothing.
        if (!g->hook_continue) return false;
        g->hook_continue = 0;
        g->current_address = (uint32_t)g->reg.pbr << 16 | g->hook_continue_pc;
        load_pipeline_at(g, g->hook_continue_pc);
        return true;
    }
    return false;
}

void gsu_step(GsuState* g)
{
    GsuRegisters& r = g->reg;
    if (!(r.sfr & GSU_SFR_GO)) {
        gsu_spend(g, 6);
        return;
    }
    if (run_hook(g)) return;
    g->ring_count++;
    // The count goes up before it is used, so the first record sits in slot 1 and slot 0 is filled
    // at count 256. The recorded R15 is the address about to be fetched, not that of the opcode in
    // the record.
    GsuRingRecord& rec = g->ring[g->ring_count & 255];
    rec = GsuRingRecord{g->ring_count, r.r[15], r.sfr, r.pbr, r.pipeline};

    g->current_address = (uint32_t)r.pbr << 16 | r.r[15];
    uint8_t op = r.pipeline;
    r.pipeline = fetch(g);
    // The S-CPU's write to R15 leaves this mark set. Without clearing it, the first step would
    // skip its increment and fetch the entry byte twice.
    r.modified[15] = 0;
    execute(g, op);
    if (r.modified[14]) {
        r.modified[14] = 0;
        start_rom_buffer(g);
    }
    if (!r.modified[15]) r.r[15]++;
    r.modified[15] = 0;
}

void gsu_run(GsuState* g, uint64_t clock)
{
    if (!g) return;
    gsu_refresh_masks(g);
    GsuRegisters& r = g->reg;
    // When the clock moves back, the chip only takes over the new time and forgets any budget or
    // debt.
    if (clock < r.clock) {
        r.clock = clock;
        r.budget = 0;
        return;
    }
    // A gap longer than a second is a jump of the clock: only a second of it
    // is handed over (runtime/cart/chip_clock.h).
    r.budget += (int64_t)chip_clock_catch_up_gap(r.clock, clock);
    r.clock = clock;
    // At most two million steps run per call, and budget left over stays for the next one.
    // Anything under 6 is too little to step on and is carried over as well.
    for (uint32_t i = 0; i < 2000000 && r.budget >= 6; i++) {
        if (!(r.sfr & GSU_SFR_GO)) {
            // Idle steps change nothing but time: pay them in one go.
            int64_t n = r.budget / 6;
            if (n > (int64_t)(2000000 - i)) n = 2000000 - i;
            gsu_spend(g, (uint32_t)(6 * n));
            // The loop adds one itself, so n idle steps advance i by n - 1. With a budget of 100,
            // n is 16, 96 is spent and the remaining 4 ends the loop.
            i += (uint32_t)n - 1;
            continue;
        }
        gsu_step(g);
        if (g->peer && g->peer->peer_pending) gsu_run_peer(g);
        if (g->ws_replay_pending) {
            // The request is cleared before the replay starts, and the buffers are zeroed so that
            // nothing from the previous picture remains in them.
            g->ws_replay_pending = 0;
            if (g->ws_colour) std::memset(g->ws_colour, 0, GSU_WS_BUFFER_BYTES);
            if (g->ws_coverage) std::memset(g->ws_coverage, 0, GSU_WS_BUFFER_BYTES);
            g->ws_replay_result = gsu_widescreen_replay(g);
        }
    }
}

// ---- Life cycle ---------------------------------------------------------------

GsuState* gsu_create()
{
    GsuState* g = new (std::nothrow) GsuState{};
    if (g) gsu_reset(g);
    return g;
}

void gsu_destroy(GsuState* g)
{
    if (!g) return;
    // The start log must not name a record that no longer exists.
    if (g_gsu_start_log.last == g) g_gsu_start_log.last = nullptr;
    delete g;
}

void gsu_reset(GsuState* g)
{
    if (!g) return;
    // Everything from `peer` on, plus the set-up's own fields, survives.
    GsuState keep = *g;
    *g = GsuState{};
    g->rom = keep.rom;
    g->rom_size = keep.rom_size;
    g->ram = keep.ram;
    g->ram_size = keep.ram_size;
    g->hooks = keep.hooks;
    g->hook_count = keep.hook_count;
    g->hook_extra = keep.hook_extra;
    g->ws_mode = keep.ws_mode;
    g->ws_colour = keep.ws_colour;
    g->ws_coverage = keep.ws_coverage;
    g->ws_spare[0] = keep.ws_spare[0];
    g->ws_spare[1] = keep.ws_spare[1];
    g->ws_state_copy = keep.ws_state_copy;
    g->ws_ram_copy = keep.ws_ram_copy;
    g->ws_extension = keep.ws_extension;
    g->peer = keep.peer;
    gsu_copy_peer_tail(g, &keep);
    gsu_refresh_masks(g);
    // A peer run armed or pending from before the reset belongs to a program that is gone, so its
    // flags are cleared in the peer's own state.
    if (g->peer) {
        g->peer->peer_armed = 0;
        g->peer->peer_pending = 0;
    }
    g->reg.vcr = 4;
    g->reg.pixel[0].offset = g->reg.pixel[1].offset = 0xFFFF;
    g->reg.pipeline = 0x01;
    g->current_address = 0xFFFFFFFFu;
}

void gsu_copy_peer_tail(GsuState* dst, const GsuState* src)
{
    dst->peer_ram = src->peer_ram;
    dst->peer_trigger_pbr = src->peer_trigger_pbr;
    dst->peer_trigger_r15 = src->peer_trigger_r15;
    dst->peer_armed = src->peer_armed;
    dst->peer_pending = src->peer_pending;
    dst->peer_prepare = src->peer_prepare;
    dst->peer_done = src->peer_done;
    dst->peer_ctx = src->peer_ctx;
}

bool gsu_irq_pending(const GsuState* g) { return g && g->reg.irq; }

// ---- S-CPU side ---------------------------------------------------------------

uint8_t gsu_read_register(GsuState* g, uint16_t addr)
{
    if (!g) return 0;
    GsuRegisters& r = g->reg;
    uint16_t a = addr & 0x3FF;
    // The cache window starts at CBR: with CBR 0x8010, register offset 0x100 reaches cache byte
    // 0x010, the same place fetch uses for address 0x8010.
    if (a >= 0x100) return r.cache[(uint16_t)(a - 0x100 + r.cbr) & 0x1FF];
    if (a < 0x20) {
        uint16_t v = r.r[a >> 1];
        return (uint8_t)((a & 1) ? v >> 8 : v);
    }
    switch (a) {
    case 0x30: return (uint8_t)r.sfr;
    case 0x31: {
        uint8_t v = (uint8_t)(r.sfr >> 8);
        // Reading the high status byte acknowledges the interrupt. The value is taken first, so
        // the reader still sees the flag once.
        r.sfr &= (uint16_t)~GSU_SFR_IRQ;
        r.irq = 0;
        return v;
    }
    case 0x34: return r.pbr;
    case 0x36: return r.rombr;
    case 0x3B: return r.vcr;
    case 0x3C: return r.rambr;
    case 0x3E: return (uint8_t)r.cbr;
    case 0x3F: return (uint8_t)(r.cbr >> 8);
    default: return 0;
    }
}

void gsu_write_register(GsuState* g, uint16_t addr, uint8_t value)
{
    if (!g) return;
    gsu_refresh_masks(g);
    GsuRegisters& r = g->reg;
    uint16_t a = addr & 0x3FF;
    if (a >= 0x100) {
        uint16_t i = (uint16_t)(a - 0x100 + r.cbr) & 0x1FF;
        r.cache[i] = value;
        // A line becomes valid with its last byte, so uploads have to fill each line in ascending
        // order for it to be complete by then.
        if ((i & 15) == 15) r.cache_valid[i >> 4] = 1;
        return;
    }
    if (a < 0x20) {
        unsigned n = a >> 1;
        if (a & 1) r.r[n] = (uint16_t)((r.r[n] & 0x00FF) | value << 8);
        else r.r[n] = (uint16_t)((r.r[n] & 0xFF00) | value);
        r.modified[n] = 1;
        if (n == 14) start_rom_buffer(g);
        // The high byte of R15 is the start trigger, so the low byte and the other set-up must be
        // written before it.
        if (a == 0x1F) {
            r.sfr |= GSU_SFR_GO;
            gsu_note_start(g);
        }
        return;
    }
    switch (a) {
    case 0x30: {
        bool was_go = r.sfr & GSU_SFR_GO;
        r.sfr = (uint16_t)((r.sfr & 0xFF00) | value);
        // Clearing GO from outside also resets the cache base and lines, which op_stop does not
        // do; a program that stops itself keeps its cache for the next start.
        if (was_go && !(r.sfr & GSU_SFR_GO)) {
            r.cbr = 0;
            invalidate_cache(g);
        }
        break;
    }
    case 0x31: r.sfr = (uint16_t)((r.sfr & 0x00FF) | value << 8); break;
    case 0x33: r.bramr = value & 1; break;
    case 0x34:
        r.pbr = value & 0x7F;
        // The cache lines do not record their bank, so old ones would be taken for code of the new
        // bank.
        invalidate_cache(g);
        break;
    case 0x37: r.cfgr = value & 0xA0; break;
    case 0x38: r.scbr = value; break;
    case 0x39: r.clsr = value & 1; break;
    case 0x3A: r.scmr = value & 0x3F; break;
    default: break;
    }
}

void gsu_note_start(GsuState* g)
{
    // Keeps the entry address, since R15 moves with the first step.
    g->start_r15 = g->reg.r[15];
    log_start(g);
    gsu_arm_peer(g);
    gsu_try_capture(g);
}

uint8_t gsu_cpu_ram_read(GsuState* g, uint32_t offset, uint8_t open_bus)
{
    if (!g) return open_bus;
    // While a program runs with this SCMR bit set, the RAM belongs to the GSU and the S-CPU sees
    // open bus.
    if ((g->reg.sfr & GSU_SFR_GO) && (g->reg.scmr & 0x08)) return open_bus;
    gsu_refresh_masks(g);
    const uint8_t* p = gsu_ram_ptr(g, offset);
    return p ? *p : open_bus;
}

void gsu_cpu_ram_write(GsuState* g, uint32_t offset, uint8_t value)
{
    if (!g) return;
    gsu_refresh_masks(g);
    uint8_t* p = gsu_ram_ptr(g, offset);
    if (p) *p = value;
}

uint8_t gsu_cpu_rom_read(GsuState* g, uint32_t offset, uint8_t open_bus)
{
    static const uint8_t vectors[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                        0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};
    if (!g) return open_bus;
    // While a running program holds the ROM, the S-CPU reads this fixed pattern instead, chosen by
    // the low four address bits and repeating every 16 bytes.
    if ((g->reg.sfr & GSU_SFR_GO) && (g->reg.scmr & 0x10)) return vectors[offset & 15];
    if (!g->rom || g->rom_size == 0) return open_bus;
    gsu_refresh_masks(g);
    return gsu_rom_byte(g, offset);
}
