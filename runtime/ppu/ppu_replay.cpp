// Register-write replay log. The guest runs a whole frame before anything is
// drawn, so every write that affects the picture is logged with the line and
// the point of the line it happened on, and the render pass replays the log
// line by line, splitting a line where a write came while it was drawn. Two
// buffers alternate at the start of vertical blank: the closed one holds the
// frame being drawn, the open one collects the writes of the next.
//
// CGRAM is logged too (the palette port $2121/$2122, and $213B reads, which
// move the port): each stored word keeps the word it replaced, so the render
// pass rebuilds the CGRAM of the frame's start by undoing the stores from
// the live words, and the replay ends on the live words again. VRAM and OAM
// are not logged; the render pass sees their contents as they are.
#include <cstdio>
#include <cstring>

#include "runtime/dma.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"
#include "runtime/ppu/ppu_internal.h"

PpuReplayLog g_ppu_replay_log[2];
PpuReplayState g_ppu_replay_state = {0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, {}};

namespace {

uint8_t s_last_hdmaen; // last value written to $420C

bool logged_register(uint8_t reg)
{
    if (reg > 0x33) return false;
    if (reg == 0x04) return false;
    if (reg >= 0x15 && reg <= 0x19) return false;
    return true;
}

// HDMAEN as the channels hold it: what a state load restored, where the
// last $420C write may belong to the run before it.
uint8_t hdma_channels_enabled()
{
    const DmaController* d = g_snes ? g_snes->dma : nullptr;
    if (!d) return s_last_hdmaen;
    uint8_t v = 0;
    for (int n = 0; n < 8; n++)
        if (d->channel[n].hdma_enabled) v |= (uint8_t)(1 << n);
    return v;
}

void open_buffer(int index, const PpuState* ppu)
{
    PpuReplayLog& log = g_ppu_replay_log[index & 1];
    log.snapshot = ppu->regs;
    log.scroll_latch = ppu->scroll_latch;
    log.hscroll_low_latch = ppu->hscroll_low_latch;
    log.m7_latch = ppu->m7_latch;
    log.hdmaen = hdma_channels_enabled();
    log.cgram_addr = ppu->cgram_addr;
    log.cgram_second = ppu->cgram_second;
    log.cgram_latch = ppu->cgram_latch;
    log.count = 0;
    log.refused = 0;
}

PpuReplayEntry* append(uint16_t reg, uint16_t vpos, uint16_t hpos, uint8_t value)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || st.replaying || g_ppu_write_source == PPU_SOURCE_REPLAY) return nullptr;
    PpuReplayLog& log = g_ppu_replay_log[st.open_index & 1];
    if (log.count >= PPU_REPLAY_LOG_CAPACITY) {
        log.refused++;
        if (!st.overflow_reported) {
            st.overflow_reported = 1;
            std::fprintf(stderr,
                         "[ppu] replay log full: more than %d register writes in one frame; later raster "
                         "changes of such a frame are not drawn (reported once)\n",
                         (int)PPU_REPLAY_LOG_CAPACITY);
        }
        return nullptr;
    }
    PpuReplayEntry& e = log.entries[log.count++];
    e.key = ppu_replay_line_key(vpos);
    e.hpos = hpos;
    e.reg = reg;
    e.value = value;
    e.flags = 0;
    return &e;
}

void apply_entry(PpuState* ppu, const PpuReplayEntry& e)
{
    uint8_t previous = g_ppu_write_source;
    g_ppu_write_source = PPU_SOURCE_REPLAY;
    if (e.reg == 0x213B) ppu_read_register(ppu, 0x3B);
    else ppu_write_register(ppu, (uint8_t)(e.reg & 0xFF), e.value);
    g_ppu_write_source = previous;
}

// Applies the source's entries from the replay position on while `due`
// holds; $420C entries are held for the render pass.
template <typename Due>
void replay_while(PpuState* ppu, Due due)
{
    PpuReplayState& st = g_ppu_replay_state;
    const PpuReplayLog& log = g_ppu_replay_log[st.source];
    while (st.position < log.count && due(log.entries[st.position])) {
        const PpuReplayEntry& e = log.entries[st.position++];
        if (e.reg == 0x420C) {
            st.hdmaen_held = 1;
            st.hdmaen_value = e.value;
        } else {
            apply_entry(ppu, e);
        }
    }
}

// The CGRAM words as they were when the buffer was opened: the live words
// with the stores of the buffer (and of any later one) undone, newest first.
void undo_cgram_stores(PpuState* ppu, const PpuReplayLog& log)
{
    for (int32_t i = log.count - 1; i >= 0; i--) {
        const PpuReplayEntry& e = log.entries[i];
        if (e.flags & PPU_REPLAY_CGRAM_STORE) ppu->cgram[e.index] = e.old;
    }
}

} // namespace

uint16_t ppu_replay_line_key(uint16_t vpos)
{
    return vpos < 225 ? (uint16_t)(vpos + 37) : (uint16_t)(vpos - 225);
}

void ppu_replay_log_ppu_write(PpuState* ppu, uint8_t reg, uint8_t value)
{
    if (!g_snes || ppu != g_snes->ppu || !logged_register(reg)) return;
    PpuReplayEntry* e = append((uint16_t)(0x2100 + reg), g_snes->vpos, g_snes->hpos, value);
    if (e && reg == 0x22 && ppu->cgram_second) {
        e->flags = PPU_REPLAY_CGRAM_STORE;
        e->index = ppu->cgram_addr;
        e->old = ppu->cgram[ppu->cgram_addr];
    }
}

void ppu_replay_log_cgram_read(PpuState* ppu)
{
    if (!g_snes || ppu != g_snes->ppu) return;
    append(0x213B, g_snes->vpos, g_snes->hpos, 0);
}

void ppu_replay_log_cpu_write(uint16_t reg, uint16_t vpos, uint8_t value)
{
    if (reg == 0x420C) {
        s_last_hdmaen = value;
    } else if (reg < 0x2100 || !logged_register((uint8_t)(reg - 0x2100)) || reg > 0x2133) {
        return;
    }
    append(reg, vpos, g_snes ? g_snes->hpos : 0, value);
}

void ppu_replay_begin_capture(PpuState* ppu)
{
    PpuReplayState& st = g_ppu_replay_state;
    st.replaying = 0;
    if (st.capturing || !ppu) return;
    st.capturing = 1;
    st.open_index = 0;
    st.swapped = 0;
    open_buffer(0, ppu);
}

void ppu_replay_swap_at_vblank()
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || !g_snes || !g_snes->ppu) return;
    st.replaying = 0;
    st.open_index ^= 1;
    st.swapped = 1;
    open_buffer(st.open_index, g_snes->ppu);
}

void ppu_replay_begin(PpuState* ppu)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || !ppu) return;
    st.replaying = 1;
    st.saved_oam_addr = ppu->oam_addr;
    st.saved_oam_high = ppu->oam_high;
    st.saved_oam_second = ppu->oam_second;
    st.saved_oam_latch = ppu->oam_latch;
    st.saved_regs = ppu->regs;
    st.saved_scroll_latch = ppu->scroll_latch;
    st.saved_hscroll_low_latch = ppu->hscroll_low_latch;
    st.saved_m7_latch = ppu->m7_latch;
    st.saved_mosaic_start = ppu->mosaic_start_line;
    st.saved_cgram_addr = ppu->cgram_addr;
    st.saved_cgram_second = ppu->cgram_second;
    st.saved_cgram_latch = ppu->cgram_latch;
    std::memcpy(st.saved_cgram, ppu->cgram, sizeof st.saved_cgram);

    st.source = (int8_t)(st.swapped ? (st.open_index ^ 1) : st.open_index);
    const PpuReplayLog& log = g_ppu_replay_log[st.source];
    const PpuReplayLog& open = g_ppu_replay_log[st.open_index & 1];
    ppu->regs = log.snapshot;
    ppu->scroll_latch = log.scroll_latch;
    ppu->hscroll_low_latch = log.hscroll_low_latch;
    ppu->m7_latch = log.m7_latch;
    // A log that refused writes cannot be undone; the frame is then drawn
    // with the live palette, which the end step keeps.
    if (log.refused == 0 && !(st.swapped && open.refused > 0)) {
        if (st.swapped) undo_cgram_stores(ppu, open);
        undo_cgram_stores(ppu, log);
        ppu->cgram_addr = log.cgram_addr;
        ppu->cgram_second = log.cgram_second ? 1 : 0;
        ppu->cgram_latch = log.cgram_latch;
    }
    st.position = 0;
    st.hdmaen_held = 0;
}

void ppu_replay_to_line(PpuState* ppu, int line)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || st.source < 0 || line < 0 || !ppu) return;
    uint16_t key = ppu_replay_line_key((uint16_t)line);
    replay_while(ppu, [key](const PpuReplayEntry& e) { return e.key <= key; });
}

void ppu_replay_to_dot(PpuState* ppu, int line, uint16_t before)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || st.source < 0 || line < 0 || !ppu) return;
    uint16_t key = ppu_replay_line_key((uint16_t)line);
    replay_while(ppu, [key, before](const PpuReplayEntry& e) {
        return e.key < key || (e.key == key && e.hpos < before);
    });
}

int ppu_replay_next_hpos(int line)
{
    const PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || st.source < 0 || line < 0) return -1;
    const PpuReplayLog& log = g_ppu_replay_log[st.source];
    if (st.position >= log.count) return -1;
    const PpuReplayEntry& e = log.entries[st.position];
    return e.key == ppu_replay_line_key((uint16_t)line) ? e.hpos : -1;
}

int ppu_replay_frame_hdmaen()
{
    const PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || st.source < 0) return -1;
    return g_ppu_replay_log[st.source & 1].hdmaen;
}

int ppu_replay_take_hdmaen(uint8_t* out)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.hdmaen_held) return 0;
    if (out) *out = st.hdmaen_value;
    st.hdmaen_held = 0;
    return 1;
}

void ppu_replay_end(PpuState* ppu)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || !st.replaying || !ppu) return;
    st.replaying = 0;
    const PpuReplayLog& source = g_ppu_replay_log[st.source & 1];
    const PpuReplayLog& open = g_ppu_replay_log[st.open_index & 1];
    bool refused = source.refused > 0 || (st.swapped && open.refused > 0);
    if (refused) {
        // The logs no longer hold every write: go back to the registers the
        // guest left, which include the writes the logs refused.
        ppu->regs = st.saved_regs;
        ppu->scroll_latch = st.saved_scroll_latch;
        ppu->hscroll_low_latch = st.saved_hscroll_low_latch;
        ppu->m7_latch = st.saved_m7_latch;
        ppu->mosaic_start_line = st.saved_mosaic_start;
        std::memcpy(ppu->cgram, st.saved_cgram, sizeof st.saved_cgram);
        ppu->cgram_addr = st.saved_cgram_addr;
        ppu->cgram_second = st.saved_cgram_second;
        ppu->cgram_latch = st.saved_cgram_latch;
    } else {
        // The line replay stops before the frame's last line, so the writes
        // made on it are still pending; then come the writes since the swap.
        for (int32_t i = st.position; i < source.count; i++)
            if (source.entries[i].reg != 0x420C) apply_entry(ppu, source.entries[i]);
        st.position = source.count;
        if (st.swapped)
            for (int32_t i = 0; i < open.count; i++)
                if (open.entries[i].reg != 0x420C) apply_entry(ppu, open.entries[i]);
    }
    ppu->oam_addr = st.saved_oam_addr;
    ppu->oam_high = st.saved_oam_high ? 1 : 0;
    ppu->oam_second = st.saved_oam_second ? 1 : 0;
    ppu->oam_latch = st.saved_oam_latch;
}

// The open buffer's snapshot and its CGRAM undo records belong to the run
// that went on after the image was taken (run-ahead's hidden frames, the
// frames a rewind goes back over); the next render pass would start from
// those registers and leave them behind in the live PPU at its end. The
// buffer is opened again from the loaded machine and is the only one: a
// render pass before the next swap draws the loaded registers as they are.
void ppu_replay_rebase(PpuState* ppu)
{
    PpuReplayState& st = g_ppu_replay_state;
    if (!st.capturing || !ppu) return;
    st.replaying = 0;
    st.swapped = 0;
    st.source = -1;
    st.position = 0;
    st.hdmaen_held = 0;
    open_buffer(st.open_index, ppu);
}

void ppu_replay_reset()
{
    PpuReplayState& st = g_ppu_replay_state;
    st.capturing = 0;
    st.swapped = 0;
    st.replaying = 0;
    st.source = -1;
    st.hdmaen_held = 0;
}
