// The state-dump bundle. Memory and picture files decide the result; the
// text files are best effort. Every text file is complete JSON or TSV even
// when a part of the machine is missing.
#include "runtime/state/state_dump.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/apu/audio_stats.h"
#include "runtime/cart/cartridge.h"
#include "runtime/cart/gsu.h"
#include "runtime/cpu_access.h"
#include "runtime/dma.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

// Writes a snapshot of the emulated machine as a group of files that share a directory and base
// name and differ in extension. state_dump starts with the picture and the memories, whose
// failures turn its result into -1, and goes on to text files for registers, traces and audio
// events, whose failures leave the result alone. Files are opened through state_dump_open, which
// joins the path, refuses one too long for its buffer and reports a failure on stderr. The data
// comes from live globals, one file after another, so the files agree with each other only while
// the machine stands still.
FILE* state_dump_open(const char* dir, const char* base, const char* ext, const char* mode)
{
    char path[1025];
    const char* d = dir ? dir : "";
    int n = std::snprintf(path, sizeof path, "%s%s%s%s", d, d[0] ? "/" : "", base ? base : "", ext ? ext : "");
    FILE* f = (n > 0 && n < (int)sizeof path) ? std::fopen(path, mode) : nullptr;
    if (!f) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path);
    return f;
}

// Returns 0 or -1. The close is checked as well, because buffered bytes may reach the file only
// then. With n at 0 the file is still created and data is not read.
static int dump_memory(const char* dir, const char* base, const char* ext, const void* data, size_t n)
{
    FILE* f = state_dump_open(dir, base, ext, "wb");
    if (!f) return -1;
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

// Low byte first on any host: 0x1234 is stored as 34 12.
static void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Copies a window 256 pixels wide and writes it twice, raw and as a 24-bit BMP. pitch counts bytes
// and x_offset counts pixels of four bytes; each row must hold at least x_offset + 256 pixels.
int state_dump_write_fb(const char* dir, const char* base, const uint32_t* fb, int pitch, int x_offset, int fb_height)
{
    if (!fb || fb_height <= 0 || pitch < 0 || x_offset < 0) return -1;
    size_t rows = (size_t)fb_height;
    uint8_t* copy = (uint8_t*)std::malloc(rows * 1024);
    if (!copy) return -1;
    for (size_t i = 0; i < rows; i++) {
        // With a pitch of 2048 and an x_offset of 8, row 2 starts 2 * 2048 + 4 * 8 = 4128 bytes
        // into fb.
        const uint8_t* src = (const uint8_t*)fb + i * (size_t)pitch + 4 * (size_t)x_offset;
        std::memcpy(copy + i * 1024, src, 1024);
    }
    // A failure of the raw file is remembered in result, and the BMP is still tried.
    int result = dump_memory(dir, base, ".fb.bgrx", copy, rows * 1024);
    FILE* f = state_dump_open(dir, base, ".fb.bmp", "wb");
    if (!f) {
        std::free(copy);
        return -1;
    }
    // A 14-byte file header and a 40-byte info header. Fields not set below stay 0, which for the
    // compression field means uncompressed.
    uint8_t h[54] = {};
    // A row takes 256 * 3 = 768 bytes, already a multiple of four, so it needs none of the padding
    // BMP rows may require. For 224 rows the pixels take 172032 bytes and the file 172086.
    uint32_t image = (uint32_t)rows * 768;
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, 54 + image);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, 256);
    put32(h + 22, (uint32_t)fb_height);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, image);
    bool ok = std::fwrite(h, 1, 54, f) == 54;
    uint8_t row[768];
    // A BMP with a positive height stores its bottom row first, so the rows go out in reverse.
    // Testing r before the decrement lets the unsigned counter run from 223 down to 0 for 224 rows
    // without wrapping inside the body.
    for (size_t r = rows; ok && r-- > 0;) {
        const uint8_t* src = copy + r * 1024;
        for (int x = 0; x < 256; x++) {
            // Blue, green and red are already in BMP order; the fourth byte of the pixel is
            // dropped.
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(row, 1, sizeof row, f) == sizeof row;
    }
    if (std::fclose(f) != 0) ok = false;
    std::free(copy);
    if (!ok) result = -1;
    return result;
}

// Mode-7 values of 13 bits are signed; stored either way, they print the same.
static int sign13(uint16_t v) { return (int)(int16_t)(uint16_t)(v << 3) >> 3; }

void state_dump_write_regs(const char* dir, const char* base, uint32_t frame)
{
    FILE* f = state_dump_open(dir, base, ".regs.json", "w");
    if (!f) return;
    std::fprintf(f, "{\n  \"frame\": %u,\n", frame);
    const PpuState* ppu = g_ppu;
    // Without a PPU this block is left out and the JSON stays valid, because its lines end in a
    // comma and "hdmaen_last" always follows.
    if (ppu) {
        const PpuRegisters& r = ppu->regs;
        std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel,
                     r.bgmode, r.mosaic);
        std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2],
                     r.bgsc[3], r.char_base);
        std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.hofs[0], r.hofs[1],
                     r.hofs[2], r.hofs[3], r.vofs[0], r.vofs[1], r.vofs[2], r.vofs[3]);
        // The last four matrix entries pass through sign13, so 0x1FFF prints as -1 and 0x1000 as
        // -4096.
        std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
                     r.setini, r.m7[0], r.m7[1], r.m7[2], r.m7[3], sign13(r.m7x), sign13(r.m7y), sign13(r.m7hofs),
                     sign13(r.m7vofs));
        std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.coldata, r.wsel, r.wlog);
        std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
        std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
        std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
    }
    std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", snes_get_last_hdmaen());
    // The machine's own controller is preferred, then the global one. With neither, "dma" is an
    // empty array.
    const DmaController* d = (g_snes && g_snes->dma) ? g_snes->dma : g_dma;
    if (d) {
        for (int ch = 0; ch < 8; ch++) {
            const DmaChannel& c = d->channel[ch];
            // Channels 0 to 6 are followed by a comma and channel 7 is not, since JSON allows no
            // trailing comma.
            std::fprintf(f,
                         "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                         "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                         ch, c.mode, c.indirect ? 1 : 0, c.direction ? 1 : 0, c.b_address, c.a_bank, c.a_address,
                         c.indirect_bank, c.count, c.hdma_enabled ? 1 : 0, ch < 7 ? "," : "");
        }
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
}

int dma_event_log_read(uint32_t, DmaEventRecord*, int, bool* evicted)
{
    if (evicted) *evicted = false;
    return 0;
}

static void write_ppuw(const char* dir, const char* base, uint32_t frame)
{
    FILE* f = state_dump_open(dir, base, ".ppuw.tsv", "w");
    if (!f) return;
    enum { MAX_RECORDS = 65536 };
    RegisterWriteRecord* recs = (RegisterWriteRecord*)std::malloc(sizeof(RegisterWriteRecord) * MAX_RECORDS);
    uint8_t truncated = 0;
    // When the allocation fails the count is 0, so the file still gets its header line, and free
    // accepts the null pointer.
    uint32_t n = recs ? ppu_trace_read_frame(frame, recs, MAX_RECORDS, &truncated) : 0;
    // Clamped before the loop, which uses the count to index recs.
    if (n > MAX_RECORDS) n = MAX_RECORDS;
    std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", truncated ? "\t(ring evicted part of this frame)" : "");
    static const char* const k_sources[] = {"cpu", "dma", "hdma", "replay"};
    for (uint32_t i = 0; i < n; i++) {
        const RegisterWriteRecord& r = recs[i];
        // A source outside 0 to 3 prints as "?" instead of indexing past the name table.
        std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", r.frame, r.line, r.reg, r.value,
                     r.source < 4 ? k_sources[r.source] : "?");
    }
    std::free(recs);
    std::fclose(f);
}

static void write_dma_events(const char* dir, const char* base, uint32_t frame)
{
    FILE* f = state_dump_open(dir, base, ".dma.tsv", "w");
    if (!f) return;
    enum { MAX_EVENTS = 4096 };
    // Static because 4096 records would weigh on the stack. The buffer is shared between calls, so
    // two dumps must not run at the same time.
    static DmaEventRecord events[MAX_EVENTS];
    bool evicted = false;
    int n = dma_event_log_read(frame, events, MAX_EVENTS, &evicted);
    // Both ends are clamped because the count indexes a fixed buffer. With no events the file
    // holds just its header line.
    if (n < 0) n = 0;
    if (n > MAX_EVENTS) n = MAX_EVENTS;
    std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
                 evicted ? "\t(ring evicted part of this frame)" : "");
    for (int i = 0; i < n; i++) {
        const DmaEventRecord& e = events[i];
        std::fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", e.frame, e.line,
                     e.raster ? "raster" : "cpu", e.channel, e.b_to_a ? "B2A" : "A2B", e.src_bank, e.src_addr, e.breg,
                     e.dest, e.size);
    }
    std::fclose(f);
}

static void write_gsu(const char* dir, const char* base)
{
    const Cartridge* cart = g_snes ? g_snes->cart : nullptr;
    // Without a GSU no file is made at all, so this comes before the open.
    if (!cart || !cart->gsu) return;
    FILE* f = state_dump_open(dir, base, ".gsu.tsv", "w");
    if (!f) return;
    std::fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
    // The start log is large: the copy lives only for the call.
    GsuStartRecord* recs = new (std::nothrow) GsuStartRecord[GSU_START_LOG_SIZE];
    if (recs) {
        int n = gsu_start_log_read(recs, GSU_START_LOG_SIZE);
        for (int i = 0; i < n; i++) {
            const GsuStartRecord& r = recs[i];
            // A start at 1000 with a stop at 5000 gives 4000 clocks. A stop clock of 0 leaves
            // nothing to subtract from and prints -1.
            long long clocks = r.stop_clock ? (long long)(r.stop_clock - r.start_clock) : -1;
            std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", (unsigned long long)r.start_clock,
                         (unsigned long long)r.stop_clock, clocks, (unsigned)(r.pc24 & 0xFFFFFF));
        }
        delete[] recs;
    }
    std::fclose(f);
}

static void write_apu_events(const char* dir, const char* base)
{
    FILE* f = state_dump_open(dir, base, ".apu.tsv", "w");
    if (!f) return;
    std::fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
    // A dump is rare and the ring is large: the copy lives only for the call.
    enum { MAX_EVENTS = 65536 };
    AudioPortEvent* events = new (std::nothrow) AudioPortEvent[MAX_EVENTS];
    // A failed allocation leaves the header line alone, which is still a complete TSV file.
    if (events) {
        uint32_t n = audio_stats_copy_port_events(0, MAX_EVENTS, events, nullptr, nullptr);
        for (uint32_t i = 0; i < n; i++) {
            const AudioPortEvent& e = events[i];
            std::fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", (unsigned)e.guest_frame, (unsigned)e.scanline,
                         (unsigned)e.dot, audio_stats_port_event_name(e.kind), (unsigned)e.port, (unsigned)e.value,
                         (unsigned long long)e.sample_time);
        }
        delete[] events;
    }
    std::fclose(f);
}

// Returns 0 when the memory and picture files it attempted were written whole, otherwise -1. A
// missing picture, PPU or cartridge RAM is skipped and does not count as a failure. One failed
// file does not stop the others, so a partial bundle keeps as much as it can.
int state_dump(const char* dir, const char* base, const uint32_t* fb, int pitch, int x_offset, int fb_height,
               uint32_t frame)
{
    int result = 0;
    bool have_fb = fb && fb_height > 0;
    // May assign directly because result is still 0. The later steps only ever set -1, so an early
    // failure is not lost.
    if (have_fb) result = state_dump_write_fb(dir, base, fb, pitch, x_offset, fb_height);
    if (dump_memory(dir, base, ".wram.bin", g_ram, SNES_WRAM_SIZE) != 0) result = -1;
    if (const PpuState* ppu = g_ppu) {
        static uint8_t vram[PPU_VRAM_WORDS * 2];
        // Words are split low byte first, so the file is the same whatever the host's byte order.
        for (uint32_t i = 0; i < PPU_VRAM_WORDS; i++) put16(vram + i * 2, ppu->vram[i]);
        uint8_t cgram[512];
        for (uint32_t i = 0; i < 256; i++) put16(cgram + i * 2, ppu->cgram[i]);
        // 256 words make 512 bytes, and the 32 bytes of the high table follow at offset 512, which
        // gives 544.
        uint8_t oam[544];
        for (uint32_t i = 0; i < 256; i++) put16(oam + i * 2, ppu->oam[i]);
        std::memcpy(oam + 512, ppu->oam_hi, 32);
        if (dump_memory(dir, base, ".vram.bin", vram, sizeof vram) != 0) result = -1;
        if (dump_memory(dir, base, ".cgram.bin", cgram, sizeof cgram) != 0) result = -1;
        if (dump_memory(dir, base, ".oam.bin", oam, sizeof oam) != 0) result = -1;
    }
    // A size without a buffer counts as 0. The same number goes into the info file, so a 0 there
    // means that no .sram.bin was written.
    uint32_t sram_size = (g_sram && g_sram_size > 0) ? (uint32_t)g_sram_size : 0;
    if (sram_size && dump_memory(dir, base, ".sram.bin", g_sram, sram_size) != 0) result = -1;
    state_dump_write_regs(dir, base, frame);
    write_ppuw(dir, base, frame);
    write_dma_events(dir, base, frame);
    write_gsu(dir, base);
    write_apu_events(dir, base);
    // Values without a source are written as 0: the height when there is no picture, and both
    // positions when there is no machine.
    if (FILE* f = state_dump_open(dir, base, ".info.json", "w")) {
        std::fprintf(f,
                     "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
                     "\"source\": \"korvane\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
                     "\"vpos\": %u, \"hpos\": %u}\n",
                     frame, have_fb ? fb_height : 0, g_layer_mask, sram_size, (unsigned long long)g_cpu.master_clock,
                     g_snes ? g_snes->vpos : 0, g_snes ? g_snes->hpos : 0);
        std::fclose(f);
    }
    return result;
}
