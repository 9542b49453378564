// The save-state menu: an in-game browser of the twelve numbered save slots
// and the quick slot, with a thumbnail, date and time per slot, and its
// 512 x 448 overlay canvas. The host opens it on the Select+R press edge and
// runs a modal loop that feeds it pad words and keys while the game is
// frozen.
//
// Thumbnail file "%s.thumb" beside a slot's state file (little-endian):
//
//   offset  size    field
//   0       4       "STHB"
//   4       4       u32 width, 128
//   8       4       u32 height, 112
//   12      57,344  14,336 u32 pixels, rows top to bottom, 0xAARRGGBB, alpha 0xFF
//
// Anything else (other tag or size, shorter file) counts as no thumbnail.
// Main thread only; every buffer is static.
#pragma once
#include <cstdint>
#include <cstddef>

#include "runtime/state/frame_thumb.h"

// The keys that pick a row, in the rows' order (see statemenu_on_key), as
// the key hint names them.
#define STATEMENU_SLOT_KEYS "= 1-9 0 - Q"

enum : int32_t {
    STATEMENU_WIDTH = 512,
    STATEMENU_HEIGHT = 448,
    STATEMENU_TITLE_HEIGHT = 40,   // the title bar across the top
    STATEMENU_ENTRIES = 13,        // slots 0..11 and the quick slot (12)
    STATEMENU_QUICK_ENTRY = 12,
    STATEMENU_AUTOSAVE_ENTRY = 0,  // the file the autosave slot uses
    STATEMENU_THUMB_WIDTH = FRAME_THUMB_WIDTH,
    STATEMENU_THUMB_HEIGHT = FRAME_THUMB_HEIGHT,
    STATEMENU_THUMB_PIXELS = STATEMENU_THUMB_WIDTH * STATEMENU_THUMB_HEIGHT,
    STATEMENU_THUMB_FILE_SIZE = 12 + STATEMENU_THUMB_PIXELS * 4,
    STATEMENU_CAPTURE_PIXELS = 262144,
    STATEMENU_RESULT_SIZE = 48,
};

enum : uint32_t {
    STATEMENU_THUMB_TAG = 0x42485453u,  // "STHB"
    STATEMENU_OPEN_MASK = 0x804u,       // Select + R
};

// The host's frame copier: copies the current frame (32-bit pixels, rows
// back to back) into dst when it fits in capacity pixels.
typedef bool (*StatemenuFrameCapture)(uint32_t* dst, uint64_t capacity, int* width, int* height);

struct StateMenuState {
    bool open;
    bool host_controls;            // the netplay line; nothing here sets it
    int32_t selection;             // entry 0..12
    bool dirty;                    // redraw before handing out the canvas
    char result[STATEMENU_RESULT_SIZE];
    bool thumbs_loaded;            // the 13 files were read since opening
    bool thumb_loaded[STATEMENU_ENTRIES];
    uint32_t prev_pad;
    uint32_t held_at_close;
    int8_t repeat_dir;
    uint32_t repeat_deadline;
    StatemenuFrameCapture capture;
};
extern StateMenuState g_statemenu;

// Per frame while the game runs: opens on the Select+R press edge.
bool statemenu_check_open(uint32_t pad);
// Per frame while open, with a millisecond clock.
void statemenu_on_pad(uint32_t pad, uint32_t now_ms);
// Key callback while open; repeated presses are ignored.
void statemenu_on_key(int key, bool repeat);
// The game's pad word without the buttons still held since the menu closed.
uint32_t statemenu_mask_held(uint32_t pad);
// Overlay getter: 1 with the canvas, 512 and 448 while open, else 0.
int statemenu_get_canvas(const uint32_t** pixels, int* width, int* height);
bool statemenu_is_open();
// Entries offered: 13 (12 inside a netplay session, which this program never has).
int statemenu_entry_count();
// Closes the menu; true when it closed.
bool statemenu_close();
// The name of an entry as its row shows it and every toast and result line
// says it: "SLOT 03" / "Slot 3" for the file save3.sav (the Load 3 and Save 3
// hotkeys' file), "AUTOSAVE" / "Autosave" for entry 0, "QUICK" / "Quick
// slot" for the quick slot.
void statemenu_entry_name(int entry, bool upper, char* out, size_t size);
// The keyboard keys that act as the pad's A (load) and X (save) in the
// menu, for its key hint line ("X", "S" unless the host says otherwise).
void statemenu_set_keys(const char* load_key, const char* save_key);
const char* statemenu_key_hint();
// Per presented game frame (skipped while the menu is open). The frame is
// only remembered: it is scaled when a save first needs its thumbnail, so
// the pixels must stay as they are until the next call or that save.
void statemenu_capture_thumb(const uint32_t* pixels, int width, int height);
void statemenu_set_frame_capture(StatemenuFrameCapture callback);

// Steps of the menu, also used by the host's self-tests.
void statemenu_move(int delta);
void statemenu_action(bool save);
void statemenu_render();
void statemenu_load_thumbs();
void statemenu_scale_thumb(const uint32_t* pixels, int width, int height);
bool statemenu_slot_exists(int slot);
bool statemenu_save_slot(int slot);

// Read access for tests and dumps.
const uint32_t* statemenu_thumbnail(int entry);      // null when not loaded
const uint32_t* statemenu_pending_thumbnail();       // null when not valid
// Back to the state at process start (tests).
void statemenu_reset_for_tests();
