// Small services of the start-up that other host modules share: the fatal
// path, clocks, directory creation, the expected ROM identity and the
// console-reset helpers.
#include <SDL.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/paths.h"
#include "desktop/video.h"
#include "launcher/oui.h"
#include "runtime/hash.h"
#include "runtime/machine.h"
#include "runtime/state/host_log.h"

void desktop_fatal_error(const char* text)
{
    // A null text is replaced first, as the log, the box and the %s below all take it.
    if (!text) text = "(null)";
    host_log_fatal(text);
    desktop_message_box(DESKTOP_MSG_ERROR, g_window_title, text);
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    std::exit(1);
}

void desktop_startup_refusal(const char* text)
{
    if (!text) text = "(null)";
    std::fprintf(stderr, "%s\n", text);
    // korvane_desktop_main makes stderr fully buffered, so without this flush the text could stay
    // unseen while the message box waits for an answer.
    std::fflush(stderr);
    // The launcher's window PLAY left open for the game goes: the message
    // takes its place.
    if (SDL_Window* kept = oui_take_kept_window()) SDL_DestroyWindow(kept);
    if (!desktop_headless()) desktop_message_box(DESKTOP_MSG_ERROR, g_window_title, text);
}

double desktop_seconds()
{
    // The counter starts at an arbitrary point, so only the difference between two calls means
    // anything.
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency());
}

double desktop_process_cpu_seconds()
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return -1.0;
    // User and system time are added: 1.25 s and 0.50 s give 1.75.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The umask narrows 0777. A missing parent or an existing directory gives -1, with the reason in
// errno.
int desktop_mkdir(const char* path) { return mkdir(path, 0777); }

static bool all_hex(const char* s, size_t n)
{
    if (!s || std::strlen(s) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Needs g_title set. The CRC output is written only on success, but the digest may already be
// filled when 0 is returned.
int desktop_parse_expected_rom_hashes(uint8_t sha256_out[32], uint32_t* crc32_out)
{
    if (!g_title || !all_hex(g_title->rom_sha256, 64) || !all_hex(g_title->rom_crc32, 8)) return 0;
    if (!hash_hex_parse(g_title->rom_sha256, sha256_out, 32)) return 0;
    // The first byte becomes the highest: 12 34 56 78 gives 0x12345678.
    uint8_t crc[4];
    if (!hash_hex_parse(g_title->rom_crc32, crc, 4)) return 0;
    *crc32_out = (uint32_t(crc[0]) << 24) | (uint32_t(crc[1]) << 16) | (uint32_t(crc[2]) << 8) | crc[3];
    return 1;
}

static void after_reset_hooks()
{
    if (g_title && g_title->on_reset) g_title->on_reset();
    if (g_frame_blend) video_frame_blend_invalidate(g_frame_blend);
    g_pacer_reset_request = true;
}

// The machine is reset before the hooks, so the title's on_reset runs on the machine as the reset
// left it.
void desktop_console_reset()
{
    host_log("console reset");
    snes_console_reset(1);
    after_reset_hooks();
}

// Runs the same hooks without snes_console_reset, leaving the machine's state alone.
void desktop_reset_hooks_after_load() { after_reset_hooks(); }
