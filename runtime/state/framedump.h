// Frame dumps: pictures of presented frames as BMP files (KORVANE_FRAME_BMP
// family), the --framedump directory with per-frame work-RAM images and
// checksums, and the BMP writer they share.
//
// 32-bit BMP: 54-byte header ("BM", file size, 0, offset 54, header size 40,
// width, minus the height so rows go top to bottom, 1 plane, 32 bits, no
// compression, image size, 16 zero bytes), then pixels B, G, R, A.
#pragma once
#include <cstdint>

struct PpuState;

// Copies the frame into the destination texture memory row by row and runs
// the KORVANE_FRAME_BMP dumps from it.
void framedump_frame_bmp(uint8_t* dest, int dest_pitch, const uint32_t* pixels, int width, int height);
// 32-bit top-down BMP; false when the file could not be written whole.
bool framedump_write_bmp(const char* path, const uint32_t* pixels, int width, int height);
// Same with rows pitch bytes apart.
bool framedump_write_bmp_pitched(const char* path, const uint8_t* pixels, int pitch, int width, int height);

void framedump(const char* directory);
void framedump_frame_hook(uint32_t frame, uint8_t* wram);
void framedump_write_json(const char* path, uint32_t frame, const uint8_t* wram);
void framedump_write_frame_bmp(uint32_t frame, const uint8_t* pixels, int pitch, int width, int height);
void framedump_write_video(uint32_t frame, const PpuState* ppu);

// At most this many numbered BMPs are written by one call when the frame
// counter jumps; the rest of the passed numbers are skipped with a log line.
enum { FRAMEDUMP_BMP_MAX_PER_CALL = 16 };
// Forgets the KORVANE_FRAME_BMP settings so they are read again (tests).
void framedump_frame_bmp_reset();
