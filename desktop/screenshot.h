// Window screenshots as 32-bit BMP files under "screenshots", named from the
// local time. A second screenshot within the same second gets a numbered
// name ("..._2.bmp", "..._3.bmp", ...) instead of replacing the first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

enum { SCREENSHOT_PATH_MAX = 1024 };

// Writes the BMP: "BM", file size, 0, offset 54, header size 40, width,
// positive height (rows bottom-up), 1 plane, 32 bits, no compression, pixel
// bytes, four zeros; then the rows. pixels are B, G, R, A bytes; bottom_up
// says whether the first row in memory is the bottom one (OpenGL read-back)
// or the top one (SDL read-back). False when the file could not be written.
bool screenshot_write_bmp(FILE* f, const uint8_t* pixels, int pitch, int w, int h, bool bottom_up);

// Creates the directory and a file that did not exist before, named from t
// (local time), and writes the picture into it. Prints "Screenshot saved:
// %s\n" on stdout on success, or "Screenshot: couldn't open '%s' for
// writing\n" on stderr. The path used is copied to path_out.
bool screenshot_save_bgra_at(const char* dir, time_t t, const uint8_t* pixels, int pitch, int w, int h,
                             bool bottom_up, char* path_out, size_t path_size);
// The on-screen words for a screenshot that failed with errno error, short
// enough for the toast of a 1x window: a player with the window open reads
// there what the standard error stream says.
const char* screenshot_failure_toast(int error);
// Same in "screenshots" with the current time.
bool screenshot_save_bgra(const uint8_t* pixels, int pitch, int w, int h, bool bottom_up, char* path_out,
                          size_t path_size);
