// Frame dumps: KORVANE_FRAME_BMP pictures of presented frames and the
// --framedump directory. Runs once per presented or guest frame, never per
// pixel; the files themselves are written with plain stdio.
#include "runtime/state/framedump.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/hash.h"
#include "runtime/machine.h"
#include "runtime/ppu/ppu.h"

// ---------------------------------------------------------------------------
// BMP writer

static void put16(uint8_t* p, uint32_t v)
{
    // Shifting fixes the byte order as low byte first on any host; bits of v above the low 16 are
    // dropped.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// The 54-byte header; height_field is negative for rows top to bottom.
static void bmp_header(uint8_t h[54], int width, int32_t height_field, int bits, uint32_t image_size)
{
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    // The file size counts the header too: a 256 x 224 picture has 229376 bytes of pixels, so
    // 229430 goes here.
    put32(h + 2, 54 + image_size);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, (uint32_t)width);
    put32(h + 22, (uint32_t)height_field);
    put16(h + 26, 1);
    put16(h + 28, (uint32_t)bits);
    put32(h + 34, image_size);
}

bool framedump_write_bmp_pitched(const char* path, const uint8_t* pixels, int pitch, int width, int height)
{
    // The 16384 limit keeps a row within the fixed buffer below and the image size at 2^30 bytes
    // at most, which fits the 32-bit header fields. A pitch shorter than a row would make rows
    // overlap, so it is refused before the file is created.
    if (!path || !pixels || width <= 0 || height <= 0 || width > 16384 || height > 16384 || pitch < width * 4)
        return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    uint32_t row_bytes = (uint32_t)width * 4;
    uint8_t h[54];
    bmp_header(h, width, -height, 32, row_bytes * (uint32_t)height);
    bool ok = std::fwrite(h, 1, 54, f) == 54;
    uint8_t row[16384 * 4];
    for (int y = 0; ok && y < height; y++) {
        const uint8_t* src = pixels + (size_t)y * (size_t)pitch;
        // 0xAARRGGBB stored little-endian: B, G, R, A whatever the host order.
        for (int x = 0; x < width; x++) {
            uint32_t px;
            // Copied by memcpy because a byte pointer with a free pitch need not be aligned for a
            // 32-bit read.
            std::memcpy(&px, src + (size_t)x * 4, 4);
            put32(row + x * 4, px);
        }
        ok = std::fwrite(row, 1, row_bytes, f) == row_bytes;
    }
    // The close flushes what stdio still buffers, so a full disk may show up only here. It runs
    // after a short write as well, so the handle is released either way.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

bool framedump_write_bmp(const char* path, const uint32_t* pixels, int width, int height)
{
    return framedump_write_bmp_pitched(path, (const uint8_t*)pixels, width * 4, width, height);
}

// ---------------------------------------------------------------------------
// KORVANE_FRAME_BMP

static struct {
    bool read;
    char single[1024];     // KORVANE_FRAME_BMP
    long frame;            // KORVANE_FRAME_BMP_FRAME
    bool single_done;
    uint64_t calls;
    char dir[1024];        // KORVANE_FRAME_BMP_DIR
    // Only moves forward: if the frame counter goes back, nothing numbered is written until it
    // reaches this value again.
    int64_t next;          // next numbered frame to write
    int64_t end;
    int64_t step;
} s_bmp;

// A variable set to an empty string counts as unset, so the callers' defaults apply to it.
static const char* env_text(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

static void frame_bmp_read_settings()
{
    s_bmp.read = true;
    const char* v;
    s_bmp.single[0] = 0;
    if ((v = env_text("KORVANE_FRAME_BMP"))) std::snprintf(s_bmp.single, sizeof s_bmp.single, "%s", v);
    // The default of -1 selects the periodic mode, in which the single picture is rewritten every
    // 60th call instead of once at a given frame.
    s_bmp.frame = (v = env_text("KORVANE_FRAME_BMP_FRAME")) ? std::strtol(v, nullptr, 10) : -1;
    s_bmp.dir[0] = 0;
    if ((v = env_text("KORVANE_FRAME_BMP_DIR"))) std::snprintf(s_bmp.dir, sizeof s_bmp.dir, "%s", v);
    s_bmp.next = (v = env_text("KORVANE_FRAME_BMP_START")) ? std::strtoll(v, nullptr, 10) : 0;
    s_bmp.end = (v = env_text("KORVANE_FRAME_BMP_END")) ? std::strtoll(v, nullptr, 10) : 2147483647;
    s_bmp.step = (v = env_text("KORVANE_FRAME_BMP_STEP")) ? std::strtoll(v, nullptr, 10) : 60;
    // The schedule loop advances by step and divides by it, so zero or a negative value would hang
    // or trap it.
    if (s_bmp.step < 1) s_bmp.step = 60;
    // Frame numbers are 32-bit: held to that range, the schedule's sums and
    // products stay far from the 64-bit limit whatever the variables say.
    const int64_t frames = 1ll << 32;
    if (s_bmp.step > frames) s_bmp.step = frames;
    if (s_bmp.next < 0) s_bmp.next = 0;
    if (s_bmp.next > frames) s_bmp.next = frames;
    if (s_bmp.end > frames) s_bmp.end = frames;
    s_bmp.single_done = false;
    s_bmp.calls = 0;
}

// Clearing the flag is enough: the next dump call reads the environment again, which also restarts
// the schedule, the call count and the single picture.
void framedump_frame_bmp_reset() { s_bmp.read = false; }

static void frame_bmp_dumps(const uint32_t* pixels, int width, int height)
{
    if (!s_bmp.read) frame_bmp_read_settings();
    int64_t f = (int64_t)g_guest_frame_counter;
    if (s_bmp.single[0]) {
        if (s_bmp.frame < 0) {
            // This counts calls, not guest frames, and overwrites the same file: calls 60, 120,
            // 180 and so on each replace the picture.
            if (++s_bmp.calls % 60 == 0) framedump_write_bmp(s_bmp.single, pixels, width, height);
        } else if (!s_bmp.single_done && f >= s_bmp.frame) {
            // The test above is "at or past" the frame, so a counter that jumps over the requested
            // number still yields the picture. The done flag then holds it to one attempt, even if
            // the write failed.
            framedump_write_bmp(s_bmp.single, pixels, width, height);
            s_bmp.single_done = true;
        }
    }
    if (!s_bmp.dir[0] || s_bmp.next < 0 || f < s_bmp.next) return;
    int written = 0;
    // Catches up on each scheduled number the counter has reached. With next 0, step 60 and the
    // counter at 130, it writes numbers 0, 60 and 120 from the same pixels and leaves next at 180.
    while (s_bmp.next <= s_bmp.end && f >= s_bmp.next) {
        if (written == FRAMEDUMP_BMP_MAX_PER_CALL) {
            // The counter jumped further than one call should write for:
            // the remaining numbers would all hold this same picture.
            int64_t behind = (f - s_bmp.next) / s_bmp.step + 1;
            // Moves next to the first scheduled number past the counter. With step 60 and a jump
            // from 0 to 6000, the 16 writes bring next to 960, behind is 5040 / 60 + 1 = 85, and
            // next becomes 6060.
            s_bmp.next += behind * s_bmp.step;
            std::fprintf(stderr, "[framedump] frame counter jumped to %lld: skipped %lld scheduled BMPs\n",
                         (long long)f, (long long)behind);
            break;
        }
        char path[1100];
        // The file carries the scheduled number, which can be lower than the current counter.
        std::snprintf(path, sizeof path, "%s/frame_%06lld.bmp", s_bmp.dir, (long long)s_bmp.next);
        framedump_write_bmp(path, pixels, width, height);
        written++;
        s_bmp.next += s_bmp.step;
    }
}

void framedump_frame_bmp(uint8_t* dest, int dest_pitch, const uint32_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0) return;
    // A missing destination or too short a pitch skips only the copy; the dumps below read the
    // source pixels and still run.
    if (dest && dest_pitch >= width * 4) {
        for (int y = 0; y < height; y++)
            std::memcpy(dest + (size_t)y * (size_t)dest_pitch, pixels + (size_t)y * (size_t)width, (size_t)width * 4);
    }
    frame_bmp_dumps(pixels, width, height);
}

// ---------------------------------------------------------------------------
// --framedump directory

static struct {
    char dir[512];
    uint32_t start, end;
    bool pixels;
} s_fd = {"", 0, 4294967295u, false};

static uint32_t env_u32(const char* name, uint32_t def)
{
    const char* v = env_text(name);
    // Base 0 lets the value be decimal, hexadecimal with 0x, or octal with a leading 0.
    return v ? (uint32_t)std::strtoul(v, nullptr, 0) : def;
}

void framedump(const char* directory)
{
    s_fd.start = env_u32("KORVANE_FRAMEDUMP_START", 0);
    s_fd.end = env_u32("KORVANE_FRAMEDUMP_END", 4294967295u);
    const char* px = std::getenv("KORVANE_FRAMEDUMP_PIXELS");
    s_fd.pixels = px && std::strcmp(px, "1") == 0;
    // A null directory becomes an empty string, which in_range takes as dumping switched off,
    // although the hook is still installed.
    std::snprintf(s_fd.dir, sizeof s_fd.dir, "%s", directory ? directory : "");
    // The result is ignored because the directory may already exist; only the last path component
    // is created.
    mkdir(s_fd.dir, 0755);
    g_frame_hook = framedump_frame_hook;
    std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", s_fd.dir, s_fd.start, s_fd.end);
}

// Both ends of the range are included.
static bool in_range(uint32_t n) { return s_fd.dir[0] && n >= s_fd.start && n <= s_fd.end; }

static bool write_whole(const char* path, const void* data, size_t n)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, n, f) == n;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

void framedump_write_json(const char* path, uint32_t frame, const uint8_t* wram)
{
    if (!path || !wram) return;
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    uint32_t crc = crc32_compute(wram, SNES_WRAM_SIZE);
    std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                 (unsigned)SNES_WRAM_SIZE, crc);
    std::fclose(f);
}

void framedump_frame_hook(uint32_t frame, uint8_t* wram)
{
    if (!wram || !in_range(frame)) return;
    // The directory holds at most 511 characters and the longest name adds 26, so 600 is enough.
    char path[600];
    std::snprintf(path, sizeof path, "%s/frame_%06u.json", s_fd.dir, frame);
    framedump_write_json(path, frame, wram);
    std::snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", s_fd.dir, frame);
    write_whole(path, wram, SNES_WRAM_SIZE);
}

void framedump_write_frame_bmp(uint32_t frame, const uint8_t* pixels, int pitch, int width, int height)
{
    // The width is bounded before it is multiplied by 4, so the product cannot overflow an int.
    if (!s_fd.pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384 || pitch < 4 * width ||
        !in_range(frame))
        return;
    char path[600];
    std::snprintf(path, sizeof path, "%s/frame_%06u.bmp", s_fd.dir, frame);
    framedump_write_bmp_pitched(path, pixels, pitch, width, height);
}

void framedump_write_video(uint32_t frame, const PpuState* ppu)
{
    if (!s_fd.pixels || !ppu || !in_range(frame)) return;
    // Read on each call, unlike the settings that framedump keeps, and needed in addition to the
    // pixels switch.
    const char* v = std::getenv("KORVANE_FRAMEDUMP_VIDEO");
    if (!v || std::strcmp(v, "1") != 0) return;
    // Static to keep the video RAM image off the stack; calls share it, so two must not run at
    // once.
    static uint8_t vram[PPU_VRAM_WORDS * 2];
    // Each word is stored low byte first, so the dump reads the same on any host.
    for (uint32_t i = 0; i < PPU_VRAM_WORDS; i++) put16(vram + i * 2, ppu->vram[i]);
    uint8_t cgram[512];
    for (uint32_t i = 0; i < 256; i++) put16(cgram + i * 2, ppu->cgram[i]);
    char path[600];
    std::snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", s_fd.dir, frame);
    write_whole(path, vram, sizeof vram);
    std::snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", s_fd.dir, frame);
    write_whole(path, cgram, sizeof cgram);
    std::snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", s_fd.dir, frame);
    FILE* f = std::fopen(path, "w");
    if (!f) return;
    const PpuRegisters& r = ppu->regs;
    // The arguments are matched to the keys by position only, so a key and its register must be
    // added or moved together.
    std::fprintf(f,
                 "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
                 "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
                 "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
                 "\"window_positions\":[%u,%u,%u,%u]}\n",
                 frame, r.bgmode, r.char_base, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.hofs[0], r.hofs[1],
                 r.hofs[2], r.hofs[3], r.vofs[0], r.vofs[1], r.vofs[2], r.vofs[3], r.tm, r.ts, r.tmw, r.tsw, r.cgadsub,
                 r.cgwsel, r.coldata, r.wsel, r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
    std::fclose(f);
}
