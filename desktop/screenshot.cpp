// Window screenshots as 32-bit BMP files with time-stamped names.
//
// Owns: the BMP layout and the naming. Never: replaces an existing file (a
// second shot in the same second gets a numbered name) or reads the window.
#include "desktop/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Builds a BMP in memory order and puts it on disk. screenshot_save_bgra supplies the folder and
// current time to screenshot_save_bgra_at, which claims a file, hands the stream to
// screenshot_write_bmp and deletes the result if writing or closing fails. The put helpers store
// header fields low byte first whatever the host's byte order. On failure errno is carried past
// the cleanup, so read it for screenshot_failure_toast before another call changes it.
static void put_u16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put_u32(uint8_t* p, uint32_t v)
{
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

bool screenshot_write_bmp(FILE* f, const uint8_t* pixels, int pitch, int w, int h, bool bottom_up)
{
    if (!f || !pixels || w < 1 || h < 1 || pitch < w * 4) return false;
    uint64_t pixel_bytes = (uint64_t)w * (uint64_t)h * 4;
    // The header holds sizes in 32 bits, so the 64-bit product is checked before narrowing. A
    // 256x224 picture gives 229,376 pixel bytes and a 229,430-byte file.
    if (pixel_bytes + 54 > 0xFFFFFFFFu) return false;
    uint8_t hdr[54] = {};
    hdr[0] = 'B';
    hdr[1] = 'M';
    put_u32(hdr + 2, (uint32_t)(pixel_bytes + 54));
    put_u32(hdr + 6, 0);
    put_u32(hdr + 10, 54);
    put_u32(hdr + 14, 40);
    put_u32(hdr + 18, (uint32_t)w);
    put_u32(hdr + 22, (uint32_t)h);
    put_u16(hdr + 26, 1);
    put_u16(hdr + 28, 32);
    put_u32(hdr + 30, 0);
    put_u32(hdr + 34, (uint32_t)pixel_bytes);
    if (std::fwrite(hdr, 1, sizeof hdr, f) != sizeof hdr) return false;
    for (int i = 0; i < h; i++) {
        // The file's rows run bottom-up.
        int row = bottom_up ? i : h - 1 - i;
        // Stepping by pitch skips padding in memory; four-byte pixels need no row padding in the
        // file.
        if (std::fwrite(pixels + (size_t)row * (size_t)pitch, 4, (size_t)w, f) != (size_t)w) return false;
    }
    return true;
}

bool screenshot_save_bgra_at(const char* dir, time_t t, const uint8_t* pixels, int pitch, int w, int h,
                             bool bottom_up, char* path_out, size_t path_size)
{
    if (!dir || !dir[0]) dir = "screenshots";
    // Makes one level only; a missing parent shows up as the open failing below.
    mkdir(dir, 0777);  // an existing directory is fine
    struct tm lt;
    localtime_r(&t, &lt);
    char base[SCREENSHOT_PATH_MAX];
    std::snprintf(base, sizeof base, "%s/screenshot_%04d%02d%02d_%02d%02d%02d", dir, lt.tm_year + 1900,
                  lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    // The 16 extra bytes keep even "_999.bmp" whole after a base of full length.
    char path[SCREENSHOT_PATH_MAX + 16];
    path[0] = 0;
    int fd = -1;
    // Exclusive creation: a name already taken, by us or anyone, is never
    // overwritten; the next number is tried instead.
    for (int n = 1; n <= 999 && fd < 0; n++) {
        if (n == 1) std::snprintf(path, sizeof path, "%s.bmp", base);
        else std::snprintf(path, sizeof path, "%s_%d.bmp", base, n);
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another number; other errors would repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    // Filled in before the outcome is known, so after a failure it holds the last name tried.
    if (path_out && path_size) std::snprintf(path_out, path_size, "%s", path);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        const int why = errno;
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
        errno = why;
        return false;
    }
    bool ok = screenshot_write_bmp(f, pixels, pitch, w, h, bottom_up);
    // Buffered bytes may reach the disk only here, so a full disk can first show at the close.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        const int why = errno;
        std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
        unlink(path);
        errno = why;
        return false;
    }
    std::printf("Screenshot saved: %s\n", path);
    std::fflush(stdout);
    return true;
}

const char* screenshot_failure_toast(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? "Screenshot folder not writable"
                                                               : "Screenshot not saved";
}

bool screenshot_save_bgra(const uint8_t* pixels, int pitch, int w, int h, bool bottom_up, char* path_out,
                          size_t path_size)
{
    return screenshot_save_bgra_at("screenshots", time(nullptr), pixels, pitch, w, h, bottom_up, path_out,
                                   path_size);
}
