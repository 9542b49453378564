// Register writes and reads with their latches, the VRAM/OAM/CGRAM data
// ports, reset, the render target and the frame-start latches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/bus.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_internal.h"

uint8_t g_layer_mask = 0xFF;
uint8_t g_ppu_write_source = PPU_SOURCE_CPU;
void (*ppu_vram_write_hook)(uint32_t byte_address, uint8_t value) = nullptr;

// Returns null when memory runs out. The value initialization matters, because ppu_reset reads the
// output fields before it clears the rest.
PpuState* ppu_create()
{
    PpuState* ppu = new (std::nothrow) PpuState{};
    if (ppu) ppu_reset(ppu);
    return ppu;
}

// Clears the whole state except the output settings: target buffer, pitch, flags, the hires pass
// and the capture targets. A new field that must survive a reset has to be saved and restored here
// too. Clearing obj_index_valid also forces the sprite line index to be rebuilt.
void ppu_reset(PpuState* ppu)
{
    if (!ppu) return;
    uint32_t pitch = ppu->pitch;
    uint32_t* buffer = ppu->buffer;
    uint32_t flags = ppu->render_flags;
    PpuHiresPass hires = ppu->hires;
    uint32_t capture_pitch[PPU_CAPTURE_COUNT];
    uint32_t* capture_out[PPU_CAPTURE_COUNT];
    std::memcpy(capture_pitch, ppu->capture_pitch, sizeof capture_pitch);
    std::memcpy(capture_out, ppu->capture_out, sizeof capture_out);
    // Clearing by bytes requires PpuState to stay plain data, with no members that own resources.
    std::memset(static_cast<void*>(ppu), 0, sizeof *ppu);
    ppu->pitch = pitch;
    ppu->buffer = buffer;
    ppu->render_flags = flags;
    ppu->hires = hires;
    std::memcpy(ppu->capture_pitch, capture_pitch, sizeof capture_pitch);
    std::memcpy(ppu->capture_out, capture_out, sizeof capture_out);
    // A zero step would leave the VRAM address standing still until the first $2115 write.
    ppu->vram_step = 1;
    ppu->edge_clip_motion = 1;
    ppu->track_line = -1;
}

// Forgets the motion history without touching the rest of the PPU. With track_bits cleared, the
// next ppu_sprite_track_frame only records positions and reports no motion.
void ppu_reset_sprite_tracking(PpuState* ppu)
{
    if (!ppu) return;
    ppu->edge_clip_motion = 1;
    ppu->track_line = -1;
    std::memset(ppu->track_x, 0, sizeof ppu->track_x);
    std::memset(ppu->track_id, 0, sizeof ppu->track_id);
    std::memset(ppu->track_bits, 0, sizeof ppu->track_bits);
    std::memset(ppu->track_countdown, 0, sizeof ppu->track_countdown);
}

// Rotates the low 8, 9 or 10 address bits left by three and leaves those above alone. In mode 1,
// $0021 becomes $0009: the low five bits move up by three and bits 5 to 7 drop to the bottom.
uint16_t ppu_vram_remap(uint16_t a, uint8_t mode)
{
    switch (mode & 3) {
    case 1: return (uint16_t)((a & 0xFF00) | ((a << 3) & 0x00F8) | ((a >> 5) & 7));
    case 2: return (uint16_t)((a & 0xFE00) | ((a << 3) & 0x01F8) | ((a >> 6) & 7));
    case 3: return (uint16_t)((a & 0xFC00) | ((a << 3) & 0x03F8) | ((a >> 7) & 7));
    default: return a;
    }
}

// Fetches the word at the current address, remapped, into the latch that $2139 and $213A return.
// The stored address itself stays unmapped.
static void vram_reload_latch(PpuState* ppu)
{
    ppu->vram_read_latch = ppu->vram[ppu_vram_remap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF];
}

// The console's PPU takes VRAM writes only while it does not read VRAM
// itself: under forced blank or with the beam in vertical blank (from line
// 225, or 240 with overscan). At other times the byte is lost and the
// address steps all the same. The machine's beam decides for writes made
// while the machine runs; in the render pass (HDMA's writes) the beam is on
// a visible line and the replayed INIDISP decides. A PPU that is not the
// machine's takes every write.
static bool vram_writable(const PpuState* ppu)
{
    if (ppu->regs.inidisp & 0x80) return true;
    const SnesMachine* m = g_snes;
    if (!m || m->ppu != ppu) return true;
    if (g_ppu_replay_state.replaying) return false;
    return m->vpos >= ((ppu->regs.setini & 0x04) ? 240 : 225);
}

// Replaces one half of the addressed word and keeps the other. The address steps after the low or
// the high port, whichever $2115 bit 7 selects, so with bit 7 set a $2118 write leaves it in place
// and $2119 moves it on.
static void vram_port_write(PpuState* ppu, bool high, uint8_t v)
{
    if (!vram_writable(ppu)) {
        if (high == (ppu->vram_inc_high != 0)) ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
        return;
    }
    // The remapped address is used for this access alone; the step below applies to the unmapped
    // one.
    uint16_t w = (uint16_t)(ppu_vram_remap(ppu->vram_addr, ppu->vram_remap) & 0x7FFF);
    uint16_t word = ppu->vram[w];
    word = high ? (uint16_t)((word & 0x00FF) | (v << 8)) : (uint16_t)((word & 0xFF00) | v);
    ppu->vram[w] = word;
    ppu->vram_changes++;
    if (ppu_vram_write_hook) ppu_vram_write_hook(2u * w + (high ? 1u : 0u), v);
    ppu_vram_watch_mark_dirty(w, 0);
    ppu_widemap_vram_write(w, word);
    if (high == (ppu->vram_inc_high != 0)) ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
}

// Stores a word in one go when that equals two port writes, and otherwise makes the two writes in
// bus order, low byte first. The blocked case goes that way too, so the address still steps.
void ppu_vram_write_word_direct(PpuState* ppu, uint16_t value)
{
    if (!ppu) return;
    // A 16-bit store to $2118 is a $2118 write and then a $2119 write: only
    // with the step after $2119 and no remapping are they one word at VMADD.
    if (!ppu->vram_inc_high || ppu->vram_remap || !vram_writable(ppu)) {
        vram_port_write(ppu, false, (uint8_t)value);
        vram_port_write(ppu, true, (uint8_t)(value >> 8));
        return;
    }
    uint16_t w = (uint16_t)(ppu->vram_addr & 0x7FFF);
    ppu->vram[w] = value;
    ppu->vram_changes++;
    ppu_widemap_vram_write(w, value);
    ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
}

// In the low table the first byte waits in oam_latch and the second commits the whole word, so an
// odd byte alone changes nothing there. In the high table a byte is stored at once.
static void oam_port_write(PpuState* ppu, uint8_t v)
{
    if (!ppu->oam_high) {
        if (!ppu->oam_second) {
            ppu->oam_latch = v;
        } else {
            ppu->oam[ppu->oam_addr] = (uint16_t)((v << 8) | ppu->oam_latch);
            ppu->oam_addr++;
            ppu->oam_changes++;
            // After the 256th word the address is back at 0 and writing goes on in the high table;
            // the end of that pass returns to the low table.
            if (ppu->oam_addr == 0) ppu->oam_high = 1;
        }
    } else {
        // Four address bits and the byte toggle select one of 32 bytes, so the high table repeats
        // through the address range: address $13 with the toggle set is byte 7.
        ppu->oam_hi[((ppu->oam_addr & 0x0F) * 2) | (ppu->oam_second & 1)] = v;
        ppu->oam_changes++;
        if (ppu->oam_second) {
            ppu->oam_addr++;
            if (ppu->oam_addr == 0) ppu->oam_high = 0;
        }
    }
    ppu->oam_second ^= 1;
}

// Like the low OAM table, a colour is stored when its second byte arrives; the address then moves
// to the next colour.
static void cgram_port_write(PpuState* ppu, uint8_t v)
{
    if (!ppu->cgram_second) {
        ppu->cgram_latch = v;
    } else {
        ppu->cgram[ppu->cgram_addr] = (uint16_t)((v << 8) | ppu->cgram_latch);
        ppu->cgram_addr++;
    }
    ppu->cgram_second ^= 1;
}

// The four BGs share both latches. Bits 3 to 9 come from this byte and scroll_latch, bits 0 to 2
// from hscroll_low_latch, which vertical scroll writes leave alone. Writing $12 and then $01 gives
// $112.
static void write_hofs(PpuState* ppu, int bg, uint8_t v)
{
    ppu->regs.hofs[bg] =
        (uint16_t)((((v << 8) | ppu->scroll_latch) & 0x3F8) | (ppu->hscroll_low_latch & 7));
    ppu->scroll_latch = v;
    ppu->hscroll_low_latch = v;
}

static void write_vofs(PpuState* ppu, int bg, uint8_t v)
{
    ppu->regs.vofs[bg] = (uint16_t)(((v << 8) | ppu->scroll_latch) & 0x3FF);
    ppu->scroll_latch = v;
}

// Leaves the OAM, VRAM and CGRAM data ports out of the trace log, where bulk transfers would drown
// the other writes.
static bool traced_register(uint8_t reg)
{
    return reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22;
}

void ppu_write_register(PpuState* ppu, uint8_t reg, uint8_t v)
{
    // Addresses above $2133 are read registers or unused, so writes to them are dropped before
    // being logged.
    if (!ppu || reg > 0x33) return;
    if (traced_register(reg)) ppu_trace_log_write((uint16_t)(0x2100 + reg), v);
    // Logged before the switch, so the replay log is handed the PPU as it was before this write.
    ppu_replay_log_ppu_write(ppu, reg, v);

    PpuRegisters& r = ppu->regs;
    switch (reg) {
    case 0x00: r.inidisp = v; break;
    case 0x01: r.obsel = v; break;
    // Writing either half of the OAM address reloads the working address from both registers and
    // restarts at the low byte of a word.
    case 0x02:
        r.oamaddl = v;
        ppu->oam_addr = v;
        ppu->oam_high = r.oamaddh & 1;
        ppu->oam_second = 0;
        break;
    case 0x03:
        r.oamaddh = v;
        ppu->oam_addr = r.oamaddl;
        ppu->oam_high = v & 1;
        ppu->oam_second = 0;
        break;
    case 0x04: oam_port_write(ppu, v); break;
    case 0x05: r.bgmode = v; break;
    case 0x06:
        r.mosaic = v;
        ppu->mosaic_start_line = 0;
        break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[reg - 0x07] = v; break;
    case 0x0B: r.char_base = (uint16_t)((r.char_base & 0xFF00) | v); break;
    case 0x0C: r.char_base = (uint16_t)((r.char_base & 0x00FF) | (v << 8)); break;
    // $210D and $210E set both the BG1 scroll and the 13-bit Mode 7 scroll. The two use separate
    // latches, so the Mode 7 value pairs with the last byte written to a Mode 7 register.
    case 0x0D:
        r.m7hofs = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        write_hofs(ppu, 0, v);
        break;
    case 0x0E:
        r.m7vofs = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        write_vofs(ppu, 0, v);
        break;
    case 0x0F: write_hofs(ppu, 1, v); break;
    case 0x10: write_vofs(ppu, 1, v); break;
    case 0x11: write_hofs(ppu, 2, v); break;
    case 0x12: write_vofs(ppu, 2, v); break;
    case 0x13: write_hofs(ppu, 3, v); break;
    case 0x14: write_vofs(ppu, 3, v); break;
    case 0x15: {
        static const uint8_t steps[4] = {1, 32, 128, 128};
        ppu->vram_step = steps[v & 3];
        ppu->vram_remap = (uint8_t)((v >> 2) & 3);
        ppu->vram_inc_high = (uint8_t)(v >> 7);
        break;
    }
    // Either half of the address refills the read latch, so after the second write it holds the
    // word at the full address.
    case 0x16:
        ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0xFF00) | v);
        vram_reload_latch(ppu);
        break;
    case 0x17:
        ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0x00FF) | (v << 8));
        vram_reload_latch(ppu);
        break;
    case 0x18: vram_port_write(ppu, false, v); break;
    case 0x19: vram_port_write(ppu, true, v); break;
    case 0x1A: r.m7sel = v; break;
    // The matrix, centre and Mode 7 scroll registers share m7_latch: the byte before becomes the
    // low half, this one the high half.
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
        r.m7[reg - 0x1B] = (int16_t)(uint16_t)((v << 8) | ppu->m7_latch);
        ppu->m7_latch = v;
        break;
    case 0x1F:
        r.m7x = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        break;
    case 0x20:
        r.m7y = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        break;
    // Resetting the toggle makes the next $2122 or $213B access start with the low byte.
    case 0x21:
        ppu->cgram_addr = v;
        ppu->cgram_second = 0;
        break;
    case 0x22: cgram_port_write(ppu, v); break;
    case 0x23: r.wsel = (r.wsel & 0xFFFF00u) | v; break;
    case 0x24: r.wsel = (r.wsel & 0xFF00FFu) | ((uint32_t)v << 8); break;
    case 0x25: r.wsel = (r.wsel & 0x00FFFFu) | ((uint32_t)v << 16); break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.wh[reg - 0x26] = v; break;
    case 0x2A: r.wlog = (uint16_t)((r.wlog & 0xFF00) | v); break;
    case 0x2B: r.wlog = (uint16_t)((r.wlog & 0x00FF) | (v << 8)); break;
    case 0x2C: r.tm = v; break;
    case 0x2D: r.ts = v; break;
    case 0x2E: r.tmw = v; break;
    case 0x2F: r.tsw = v; break;
    case 0x30: r.cgwsel = v; break;
    case 0x31: r.cgadsub = v; break;
    // Bits 7, 6 and 5 choose blue, green and red, which take the intensity in the low five bits;
    // the others keep theirs. Starting from 0, $BF sets blue and red to 31, giving $7C1F.
    case 0x32: {
        uint16_t c = r.coldata;
        uint16_t f = v & 0x1F;
        if (v & 0x80) c = (uint16_t)((c & ~(0x1F << 10)) | (f << 10));
        if (v & 0x40) c = (uint16_t)((c & ~(0x1F << 5)) | (f << 5));
        if (v & 0x20) c = (uint16_t)((c & ~0x1F) | f);
        r.coldata = c;
        break;
    }
    case 0x33: r.setini = v; break;
    default: break;
    }
}

// Shares the address, byte toggle and table switch with oam_port_write, so mixing reads and writes
// moves the same position.
static uint8_t oam_port_read(PpuState* ppu)
{
    uint8_t result;
    if (ppu->oam_high) {
        result = ppu->oam_hi[((ppu->oam_addr & 0x0F) * 2) | (ppu->oam_second & 1)];
        if (ppu->oam_second) {
            ppu->oam_addr++;
            if (ppu->oam_addr == 0) ppu->oam_high = 0;
        }
    } else {
        uint16_t word = ppu->oam[ppu->oam_addr];
        if (!ppu->oam_second) {
            result = (uint8_t)word;
        } else {
            result = (uint8_t)(word >> 8);
            ppu->oam_addr++;
            if (ppu->oam_addr == 0) ppu->oam_high = 1;
        }
    }
    ppu->oam_second ^= 1;
    return result;
}

uint8_t ppu_read_register(PpuState* ppu, uint8_t reg)
{
    if (!ppu) return 0;
    switch (reg) {
    case 0x34: case 0x35: case 0x36: {
        // Signed product of the 16-bit M7A and the high byte of M7B, which is the last byte
        // written to $211C. M7A $0100 with $FE is -512, read back as $00, $FE, $FF.
        int32_t product = (int32_t)ppu->regs.m7[0] * (int32_t)(int8_t)(uint8_t)((uint16_t)ppu->regs.m7[1] >> 8);
        return (uint8_t)((uint32_t)product >> (8 * (reg - 0x34)));
    }
    // The read itself latches the beam position; its value carries nothing. Both toggles restart
    // so that $213C and $213D return their low bytes first.
    case 0x37:
        ppu->hcounter_latch = g_snes ? snes_hpos_dot(g_snes->hpos) : 0;
        ppu->vcounter_latch = g_snes ? g_snes->vpos : 0;
        ppu->hcounter_toggle = 0;
        ppu->vcounter_toggle = 0;
        ppu->counters_latched = 1;
        return 0;
    case 0x38: return oam_port_read(ppu);
    case 0x39: {
        uint8_t result = (uint8_t)ppu->vram_read_latch;
        if (!ppu->vram_inc_high) {
            // The latch is refilled before the address steps, so it lags one word behind. After
            // setting address A with step 1, successive reads return A, A, then A + 1; programs
            // therefore discard the first read.
            vram_reload_latch(ppu);
            ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
        }
        return result;
    }
    case 0x3A: {
        uint8_t result = (uint8_t)(ppu->vram_read_latch >> 8);
        if (ppu->vram_inc_high) {
            vram_reload_latch(ppu);
            ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_step);
        }
        return result;
    }
    case 0x3B: {
        ppu_replay_log_cgram_read(ppu);
        uint16_t word = ppu->cgram[ppu->cgram_addr];
        uint8_t result;
        if (!ppu->cgram_second) {
            result = (uint8_t)word;
        } else {
            // A colour has 15 bits, so bit 7 of the second byte reads as 0. The shared address
            // moves on after this byte.
            result = (uint8_t)((word >> 8) & 0x7F);
            ppu->cgram_addr++;
        }
        ppu->cgram_second ^= 1;
        return result;
    }
    // Successive reads alternate between the low eight bits of the latched counter and its bit 8;
    // $2137 and $213F bring it back to the low byte.
    case 0x3C: {
        uint8_t result = ppu->hcounter_toggle ? (uint8_t)((ppu->hcounter_latch >> 8) & 1) : (uint8_t)ppu->hcounter_latch;
        ppu->hcounter_toggle ^= 1;
        return result;
    }
    case 0x3D: {
        uint8_t result = ppu->vcounter_toggle ? (uint8_t)((ppu->vcounter_latch >> 8) & 1) : (uint8_t)ppu->vcounter_latch;
        ppu->vcounter_toggle ^= 1;
        return result;
    }
    // Time over lands in bit 7 and range over in bit 6, so both together read $C1. Reading doesn't
    // clear them.
    case 0x3E: return (uint8_t)(((ppu->time_over ? 2 : 0) + (ppu->range_over ? 1 : 0)) * 64 + 1);
    case 0x3F: {
        // The result must be formed before the latch flag is cleared, as bit 6 reports it.
        uint8_t result = (uint8_t)(((ppu->interlace_field ? 2 : 0) + (ppu->counters_latched ? 1 : 0)) * 64 + 3);
        ppu->hcounter_toggle = 0;
        ppu->vcounter_toggle = 0;
        ppu->counters_latched = 0;
        return result;
    }
    default: return 0;
    }
}

// Keeps the pointer without copying, so the buffer must outlive its use as the target. The layer
// mask is read from the environment on the first call, even with a null ppu; base 0 accepts
// decimal, octal or 0x notation.
void ppu_set_output(PpuState* ppu, uint32_t* buffer, uint32_t pitch, uint32_t flags)
{
    static bool mask_read = false;
    if (!mask_read) {
        mask_read = true;
        const char* env = std::getenv("KORVANE_LAYER_MASK");
        if (env && *env) g_layer_mask = (uint8_t)std::strtoul(env, nullptr, 0);
    }
    if (!ppu) return;
    ppu->pitch = pitch;
    ppu->buffer = buffer;
    ppu->render_flags = flags;
}

// Copies SETINI bit 2 aside, so that register writes after this call don't change the latched
// overscan choice.
void ppu_latch_overscan(PpuState* ppu)
{
    if (!ppu) return;
    ppu->overscan_latch = (uint8_t)((ppu->regs.setini >> 2) & 1);
}

void ppu_reload_oam_address(PpuState* ppu)
{
    if (!ppu) return;
    // The working OAM address returns to the value last written to $2102 and $2103, except under
    // forced blank, where it stays put. The interlace latch below is taken either way.
    if (!(ppu->regs.inidisp & 0x80)) {
        ppu->oam_addr = ppu->regs.oamaddl;
        ppu->oam_second = 0;
        ppu->oam_high = ppu->regs.oamaddh & 1;
    }
    ppu->interlace_latch = ppu->regs.setini & 1;
}

// Saves the OAM port position and the sprite tracking; the other port latches go through
// ppu_port_latches_save, so a full snapshot needs both. Clearing the block first gives unused
// bytes a fixed value.
void ppu_latch_block_save(const PpuState* ppu, PpuLatchBlock* out)
{
    if (!ppu || !out) return;
    std::memset(out, 0, sizeof *out);
    out->oam_addr = ppu->oam_addr;
    out->oam_high = ppu->oam_high ? 1 : 0;
    out->oam_second = ppu->oam_second ? 1 : 0;
    out->oam_latch = ppu->oam_latch;
    out->track_line = ppu->track_line;
    std::memcpy(out->track_x, ppu->track_x, sizeof out->track_x);
    std::memcpy(out->track_id, ppu->track_id, sizeof out->track_id);
    std::memcpy(out->track_bits, ppu->track_bits, sizeof out->track_bits);
    std::memcpy(out->track_countdown, ppu->track_countdown, sizeof out->track_countdown);
}

void ppu_latch_block_load(PpuState* ppu, const PpuLatchBlock* in)
{
    if (!ppu || !in) return;
    ppu->oam_addr = in->oam_addr;
    // Flags are brought to 0 or 1 because the port code toggles oam_second with an XOR and uses it
    // as an index bit.
    ppu->oam_high = in->oam_high ? 1 : 0;
    ppu->oam_second = in->oam_second ? 1 : 0;
    ppu->oam_latch = in->oam_latch;
    ppu->track_line = in->track_line;
    // Copies here are sized by the PpuState arrays, in the save by those of the block, so the two
    // declarations must agree in size.
    std::memcpy(ppu->track_x, in->track_x, sizeof ppu->track_x);
    std::memcpy(ppu->track_id, in->track_id, sizeof ppu->track_id);
    std::memcpy(ppu->track_bits, in->track_bits, sizeof ppu->track_bits);
    std::memcpy(ppu->track_countdown, in->track_countdown, sizeof ppu->track_countdown);
}

// Covers the half-finished state of the ports, such as byte toggles and pending first bytes, so
// that a restore between two writes of a pair continues correctly. A field added here must also be
// added to ppu_port_latches_load.
void ppu_port_latches_save(const PpuState* ppu, PpuPortLatches* out)
{
    if (!ppu || !out) return;
    std::memset(out, 0, sizeof *out);
    out->vram_addr = ppu->vram_addr;
    out->vram_read_latch = ppu->vram_read_latch;
    out->vram_inc_high = ppu->vram_inc_high;
    out->vram_remap = ppu->vram_remap;
    out->vram_step = ppu->vram_step;
    out->cgram_addr = ppu->cgram_addr;
    out->cgram_second = ppu->cgram_second;
    out->cgram_latch = ppu->cgram_latch;
    out->scroll_latch = ppu->scroll_latch;
    out->hscroll_low_latch = ppu->hscroll_low_latch;
    out->m7_latch = ppu->m7_latch;
    out->mosaic_start_line = ppu->mosaic_start_line;
    out->time_over = ppu->time_over;
    out->range_over = ppu->range_over;
    out->m7_line_x = ppu->m7_line_x;
    out->m7_line_y = ppu->m7_line_y;
    out->hcounter_latch = ppu->hcounter_latch;
    out->vcounter_latch = ppu->vcounter_latch;
    out->hcounter_toggle = ppu->hcounter_toggle;
    out->vcounter_toggle = ppu->vcounter_toggle;
    out->counters_latched = ppu->counters_latched;
    out->interlace_field = ppu->interlace_field;
    out->overscan_latch = ppu->overscan_latch;
    out->interlace_latch = ppu->interlace_latch;
}

void ppu_port_latches_load(PpuState* ppu, const PpuPortLatches* in)
{
    if (!ppu || !in) return;
    // The address and read latch are restored as a pair; refilling the latch from VRAM instead
    // would lose the one-word lag of reads.
    ppu->vram_addr = in->vram_addr;
    ppu->vram_read_latch = in->vram_read_latch;
    ppu->vram_inc_high = in->vram_inc_high;
    ppu->vram_remap = in->vram_remap;
    ppu->vram_step = in->vram_step;
    ppu->cgram_addr = in->cgram_addr;
    ppu->cgram_second = in->cgram_second;
    ppu->cgram_latch = in->cgram_latch;
    ppu->scroll_latch = in->scroll_latch;
    ppu->hscroll_low_latch = in->hscroll_low_latch;
    ppu->m7_latch = in->m7_latch;
    ppu->mosaic_start_line = in->mosaic_start_line;
    ppu->time_over = in->time_over;
    ppu->range_over = in->range_over;
    ppu->m7_line_x = in->m7_line_x;
    ppu->m7_line_y = in->m7_line_y;
    ppu->hcounter_latch = in->hcounter_latch;
    ppu->vcounter_latch = in->vcounter_latch;
    ppu->hcounter_toggle = in->hcounter_toggle;
    ppu->vcounter_toggle = in->vcounter_toggle;
    ppu->counters_latched = in->counters_latched;
    ppu->interlace_field = in->interlace_field;
    ppu->overscan_latch = in->overscan_latch;
    ppu->interlace_latch = in->interlace_latch;
}

// One shared instance, given its defaults on the first call and living until the program ends;
// callers get a reference and change it in place.
VramWatchOptions& ppu_vram_watch_options()
{
    static VramWatchOptions options = [] {
        VramWatchOptions o;
        ppu_vram_watch_options_init(o);
        return o;
    }();
    return options;
}

// Puts the defaults back, so it can also reset options already in use, including the dirty flag.
void ppu_vram_watch_options_init(VramWatchOptions& o)
{
    o = VramWatchOptions{};
}

void ppu_vram_watch_mark_dirty(uint32_t word_address, uint32_t ignored)
{
    (void)word_address;
    (void)ignored;
    VramWatchOptions& o = ppu_vram_watch_options();
    // The flag covers VRAM as a whole and doesn't record where the write went. It is only set
    // while watching is enabled, so earlier writes leave no trace.
    if (o.enabled) o.dirty = 1;
}
