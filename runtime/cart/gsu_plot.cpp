// The SuperFX plotting unit: PLOT into the two pixel caches, the flush that
// merges a character row into RAM bitplanes, and RPIX reading a pixel back.
// In a widescreen replay PLOT and RPIX work on the replay's wide buffers.
#include "runtime/cart/gsu_internal.h"

// Turns the GSU's pixel operations into SNES bitplane bytes in work RAM. A plotted pixel lands in
// the primary cache; when the row changes or fills, that cache moves to the secondary one, whose
// older row is flushed to RAM first. Reading a pixel back looks only at RAM, so both caches are
// flushed before it. Flush and read share one address calculation, driven by SCMR, SCBR and POR.
// While a replay is active, both operations skip caches, RAM and timing and use a linear buffer
// with one byte per pixel.
static unsigned bitplanes(const GsuState* g)
{
    static const unsigned planes[4] = {2, 4, 4, 8};
    return planes[g->reg.scmr & 3];
}

// Address of the row of pixel (x, y) in plane 0.
static uint32_t char_address(const GsuState* g, uint8_t x, uint8_t y)
{
    // Characters run down each column, 16, 20 or 24 to a column, unless POR bit 4 or height 3
    // selects four 16 by 16 blocks. With height 0, 4 planes and SCBR 0, pixel (17, 10) is
    // character 2 * 16 + 1 = 33, row 2, so $700000 + 4 + 33 * 32 = $700424.
    const GsuRegisters& r = g->reg;
    unsigned height = ((r.scmr >> 5) & 1) * 2 + ((r.scmr >> 2) & 1);
    uint32_t ch;
    if ((r.por & 0x10) || height == 3) {
        ch = ((uint32_t)(y & 0x80) << 2) + ((uint32_t)(x & 0x80) << 1) + ((uint32_t)(y & 0x78) << 1) +
             ((uint32_t)(x & 0x78) >> 3);
    } else {
        static const uint32_t columns[3] = {16, 20, 24};
        ch = (uint32_t)(x >> 3) * columns[height] + (y >> 3);
    }
    return 0x700000u + ((uint32_t)r.scbr << 10) + (uint32_t)(y & 7) * 2 + ch * bitplanes(g) * 8;
}

// Planes are stored as interleaved pairs 16 bytes apart: planes 0 to 3 sit at offsets 0, 1, 16 and
// 17.
static inline uint32_t plane_offset(unsigned n) { return (n >> 1) * 16 + (n & 1); }

static inline bool in_ram_banks(uint32_t a) { return (a >> 16) == 0x70 || (a >> 16) == 0x71; }

void gsu_flush_pixels(GsuState* g, int which)
{
    GsuPixelCache& pc = g->reg.pixel[which & 1];
    if (pc.pending == 0) return;
    uint8_t x = (uint8_t)((pc.offset & 31) << 3);
    uint8_t y = (uint8_t)((pc.offset >> 5) & 0xFF);
    uint32_t base = char_address(g, x, y);
    unsigned planes = bitplanes(g);
    for (unsigned n = 0; n < planes; n++) {
        uint32_t a = base + plane_offset(n);
        uint8_t bits = 0;
        for (unsigned i = 0; i < 8; i++)
            if ((pc.pending >> i) & 1) bits |= (uint8_t)(((pc.colour[i] >> n) & 1) << i);
        uint8_t data = bits;
        // A partial row must keep the RAM bits of the pixels not plotted, so each plane costs a
        // read as well as a write. With 4 planes at 5 clocks, a full row costs 20 and a partial
        // one 40.
        if (pc.pending != 0xFF) {
            gsu_spend(g, gsu_mem_cost(g));
            data = (uint8_t)((gsu_bus_read(g, a) & ~pc.pending) | bits);
        }
        gsu_spend(g, gsu_mem_cost(g));
        // A high SCBR can push the address past bank $71; such a write is dropped, though its
        // clocks are already spent.
        if (in_ram_banks(a)) {
            uint8_t* p = gsu_ram_ptr(g, a);
            if (p) *p = data;
        }
    }
    pc.pending = 0;
}

uint8_t gsu_read_pixel(GsuState* g, uint8_t x, uint8_t y, bool timed)
{
    uint32_t base = char_address(g, x, y);
    unsigned planes = bitplanes(g);
    unsigned bit = (x & 7) ^ 7;
    uint8_t colour = 0;
    for (unsigned n = 0; n < planes; n++) {
        if (timed) gsu_spend(g, gsu_mem_cost(g));
        if ((gsu_bus_read(g, base + plane_offset(n)) >> bit) & 1) colour |= (uint8_t)(1u << n);
    }
    return colour;
}

// The colour PLOT writes for pixel parity `odd`: dither picks a nibble of
// COLR first (not in 256-colour mode), then the transparency test looks at
// the colour picked, so a dithered pixel whose nibble is 0 plots nothing.
static bool plot_colour(const GsuState* g, bool odd, uint8_t* out)
{
    const GsuRegisters& r = g->reg;
    uint8_t c = r.colr;
    bool mode8 = (r.scmr & 3) == 3;
    // With COLR $30, odd pixels get 3 and even ones get 0, which the test below skips unless POR
    // bit 0 is set.
    if ((r.por & 0x02) && !mode8) c = odd ? (uint8_t)(c >> 4) : (uint8_t)(c & 0x0F);
    if (!(r.por & 0x01)) {
        uint8_t tested = (mode8 && !(r.por & 0x08)) ? c : (uint8_t)(c & 0x0F);
        if (tested == 0) return false;
    }
    *out = c;
    return true;
}

static void move_to_secondary(GsuState* g)
{
    // The secondary row must reach RAM before it is overwritten. The primary keeps its offset, so
    // more pixels of the same row need no further move.
    gsu_flush_pixels(g, 1);
    g->reg.pixel[1] = g->reg.pixel[0];
    g->reg.pixel[0].pending = 0;
}

void gsu_plot(GsuState* g)
{
    GsuRegisters& r = g->reg;
    if (g->ws_replay_active) {
        uint16_t x = r.r[1], y = r.r[2];
        uint8_t c;
        // The replay shifts the picture right by the extension, so its parity is folded in to keep
        // the dither pattern: x 3 becomes 8 with extension 5, and 8 ^ 5 is odd like 3.
        if (plot_colour(g, ((x ^ y ^ g->ws_extension) & 1) != 0, &c) && x < g->ws_width && y < g->ws_rows &&
            y < GSU_WS_ROWS_MAX && g->ws_colour) {
            uint32_t i = (uint32_t)g->ws_width * y + x;
            if (i < GSU_WS_BUFFER_BYTES) {
                g->ws_colour[i] = c;
                if (g->ws_coverage) g->ws_coverage[i] = c != 0;
            }
        }
        r.r[1]++;
        r.modified[1] = 1;
        return;
    }
    uint8_t x = (uint8_t)r.r[1], y = (uint8_t)r.r[2];
    uint8_t c;
    if (plot_colour(g, ((x ^ y) & 1) != 0, &c)) {
        uint16_t offset = (uint16_t)((y << 5 | x >> 3) & 0x1FFF);
        if (offset != r.pixel[0].offset) {
            move_to_secondary(g);
            r.pixel[0].offset = offset;
        }
        unsigned slot = (x & 7) ^ 7;
        r.pixel[0].colour[slot] = c;
        r.pixel[0].pending |= (uint8_t)(1u << slot);
        if (r.pixel[0].pending == 0xFF) move_to_secondary(g);
    }
    // X advances even when the pixel was transparent.
    r.r[1]++;
    r.modified[1] = 1;
}

void gsu_rpix(GsuState* g)
{
    GsuRegisters& r = g->reg;
    uint8_t c = 0;
    if (g->ws_replay_active) {
        uint16_t x = r.r[1], y = r.r[2];
        if (g->ws_colour && x < g->ws_width && y < g->ws_rows) {
            uint32_t i = (uint32_t)g->ws_width * y + x;
            if (i < GSU_WS_BUFFER_BYTES) c = g->ws_colour[i];
        }
    } else {
        // The secondary goes first because it is older: if both caches hold the same row, the
        // primary's newer pixels must win.
        gsu_flush_pixels(g, 1);
        gsu_flush_pixels(g, 0);
        c = gsu_read_pixel(g, (uint8_t)r.r[1], (uint8_t)r.r[2], true);
    }
    if (c == 0) r.sfr |= GSU_SFR_Z;
    else r.sfr &= (uint16_t)~GSU_SFR_Z;
    // The result is at most 8 bits wide, so the sign flag can only be clear.
    r.sfr &= (uint16_t)~GSU_SFR_S;
    unsigned d = r.dreg & 15;
    r.r[d] = c;
    r.modified[d] = 1;
}
