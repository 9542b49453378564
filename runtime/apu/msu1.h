// MSU-1: the streaming interface at $2000-$2007. A game reads a large data
// file byte by byte ("<base>.msu") and plays 44,100 Hz 16-bit stereo tracks
// ("<base>-<n>.pcm", optionally led by "MSU1" + u32 loop point) that are
// mixed into the host-rate output.
//
// Switched on by KORVANE_MSU1 ("1", "on", "auto", "true": base from the ROM
// path; anything else: the base path itself, or a pack directory). Register
// access comes from the main thread, mixing from the audio thread; both run
// under the audio lock. Pack files are untrusted: a short or malformed file
// logs a line and plays silence. Files are opened and seeked only on track
// select and data seeks; the mixer allocates only while its block buffer
// grows to a block's need.
#pragma once
#include <cstdint>
#include <cstdio>

enum : uint32_t {
    MSU1_PATH_MAX = 1024,           // base path buffer, 1,023 characters + NUL
    MSU1_TRACK_PATH_MAX = 1056,     // track path buffer handed to a resolver
    MSU1_CARRY_MAX = 8,             // track frames carried between blocks
    MSU1_TRACK_RATE = 44100,
    MSU1_MAX_STEMS = 16,            // distinct stems pack detection weighs
};

enum : uint8_t {
    MSU1_STATUS_ALWAYS = 0x01,
    MSU1_STATUS_TRACK_MISSING = 0x08,
    MSU1_STATUS_PLAYING = 0x10,
    MSU1_STATUS_REPEAT = 0x20,
};

struct MsuState {
    uint8_t enabled;                // KORVANE_MSU1 was set
    uint8_t auto_base;              // the base comes from the ROM path
    uint8_t base_known;             // base_path is set
    char base_path[MSU1_PATH_MAX];  // pack file prefix, no extension
    FILE* track_file;               // the open track or null
    uint32_t loop_point;            // track frames from the start of the PCM data
    uint32_t data_offset;           // 8 with the "MSU1" header, else 0
    uint8_t playing;
    uint8_t repeat;
    uint8_t track_missing;          // the last selected track failed to open
    uint8_t volume;                 // 0-255
    uint16_t track_latch;           // low byte from $2004
    FILE* data_file;                // "<base>.msu", opened on first use
    uint8_t data_file_tried;        // never retried after a failed open
    uint8_t seek_latch[4];          // $2000-$2003
};
extern MsuState g_msu1;

// Optional hook that turns (base path, track) into a track file path. It
// must return true with a non-empty, NUL-terminated path in out (size
// bytes); anything else counts as a missing track. Null restores the
// default "<base>-<n>.pcm".
using MsuTrackResolver = bool (*)(void* context, const char* base_path, uint16_t track, char* out, uint32_t size);
void msu1_set_track_resolver(MsuTrackResolver resolver, void* context);

// Clears the state (closing any open files), sets volume 255 and reads
// KORVANE_MSU1. Called once by snes_set_game_info.
void msu1_init();
// In auto-base mode, takes the ROM path minus its extension as the base.
void msu1_set_rom_path(const char* path);
bool msu1_active();
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing track to frames stereo frames at the host output rate.
void msu1_mix(int16_t* buffer, int32_t frames);
// When the base path names a directory: picks the stem with the most
// "<stem>-<n>.pcm" files as the base.
void msu1_detect_pack();
// Closes the files and frees the mixer buffer (tests, shutdown).
void msu1_shutdown();
