// Memory-card images (see the header). Nothing here knows the launcher state.
#include "launcher/media/memory_card.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/media/media_file.h"

// Builds blank card images and reads which data blocks of a card are in use, working on plain byte
// buffers. Formatting fills block 0 frame by frame and seals each frame it writes with an XOR
// check byte; the finished image reaches disk only through media_replace_file. The reading side is
// lenient: it looks at the header letters and the directory state bytes, and compares neither
// check bytes nor block links.
uint8_t memcard_frame_check(const uint8_t* frame)
{
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    return x;
}

static void seal_frame(uint8_t* frame) { frame[127] = memcard_frame_check(frame); }

void memcard_format_blank(uint8_t* image)
{
    std::memset(image, 0, 8192);
    std::memset(image + 8192, 0xFF, MEMCARD_SIZE - 8192);
    uint8_t* f0 = image;
    f0[0] = 'M';
    f0[1] = 'C';
    seal_frame(f0);
    for (int i = 1; i <= 15; ++i) {
        uint8_t* f = image + i * MEMCARD_FRAME;
        f[0] = 0xA0;
        f[8] = 0xFF;
        f[9] = 0xFF;
        // Seal last, since a later change to the frame would make its check byte stale. Here the
        // two 0xFF bytes cancel out, leaving 0xA0.
        seal_frame(f);
    }
    for (int i = 16; i <= 35; ++i) {
        uint8_t* f = image + i * MEMCARD_FRAME;
        std::memset(f, 0xFF, 4);
        f[8] = 0xFF;
        f[9] = 0xFF;
        seal_frame(f);
    }
    // Must follow seal_frame(f0), so that the copy carries the header's check byte too ('M' 0x4D ^
    // 'C' 0x43 = 0x0E).
    std::memcpy(image + 63 * MEMCARD_FRAME, f0, MEMCARD_FRAME);
}

int write_blank_memcard(const char* path)
{
    if (!path || !path[0] || media_is_directory(path)) return -1;
    uint8_t* image = (uint8_t*)std::malloc(MEMCARD_SIZE);
    if (!image) return -1;
    memcard_format_blank(image);
    bool ok = media_replace_file(path, image, MEMCARD_SIZE);
    std::free(image);
    return ok ? 0 : -1;
}

void memcard_usage_of_image(const uint8_t* image, MemcardUsage* usage)
{
    if (!usage) return;
    usage->formatted = false;
    usage->mask = 0;
    if (!image) return;
    usage->formatted = image[0] == 'M' && image[1] == 'C';
    for (int i = 0; i < MEMCARD_BLOCKS; ++i) {
        uint8_t state = image[(i + 1) * MEMCARD_FRAME];
        // 0x51..0x53: a live save's first, middle or last block. Deleted
        // saves (0xA1..0xA3) and free blocks count as free.
        if (state >= 0x51 && state <= 0x53) usage->mask = (uint16_t)(usage->mask | (1u << i));
    }
}

bool memcard_read_usage(const char* path, MemcardUsage* usage)
{
    if (!usage) return false;
    usage->formatted = false;
    usage->mask = 0;
    uint8_t* image = nullptr;
    size_t size = 0;
    if (!media_read_whole(path, MEMCARD_SIZE, &image, &size)) return false;
    // The cap above already rejects larger files, so this catches the shorter ones.
    bool ok = size == MEMCARD_SIZE;
    if (ok) memcard_usage_of_image(image, usage);
    std::free(image);
    return ok;
}

int memcard_blocks_used(uint16_t mask)
{
    int n = 0;
    for (int i = 0; i < MEMCARD_BLOCKS; ++i)
        if (mask & (1u << i)) ++n;
    return n;
}
