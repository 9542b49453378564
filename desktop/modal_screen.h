// The parts of the modal screens (the save-state browser and the rewind
// filmstrip) that do not touch SDL: the filmstrip's keys and its pad rules
// with their auto-repeat, and the composition of one modal frame. The time
// and the pad word are handed in, and the filmstrip's actions go through a
// table, so that a test can drive the rules pump by pump. The loops that
// pump events, sleep and present are the main loop's; nothing here reads a
// clock, polls events or presents. Main thread only.
#pragma once
#include <cstdint>

// What the filmstrip's keys and pad do to the filmstrip (the rewind service
// in the game, a recorder in tests).
struct FilmstripActions {
    void (*step)(int direction);  // -1 one snapshot older, +1 one newer
    void (*commit)();
    void (*cancel)();
};
extern const FilmstripActions g_filmstrip_rewind_actions;

// The pad's state between pumps.
struct FilmstripPad {
    uint32_t prev;         // pad word of the last pump (edges are bits set now, clear then)
    int held_dir;          // -1 Left alone held, +1 Right alone held, 0 neither or both (pad and keys together)
    uint32_t hold_start;   // ms when held_dir last changed
    uint32_t last_repeat;  // ms of the last repeated step (or the hold start)
    uint32_t keys_before;  // arrow keys held since the filmstrip opened, not yet released
};

enum : uint32_t {
    FILMSTRIP_REPEAT_DELAY_MS = 350,  // first repeat after this long held
    FILMSTRIP_REPEAT_EVERY_MS = 90,   // then one step this often
};

// Return or Space commit, Escape cancels, Right steps +1, Left -1; other
// keys do nothing, and so does the system's key repeat of any key: a held
// arrow key repeats by the hold rule below, at the pad's pace, not the
// desktop's.
void filmstrip_key(const FilmstripActions* act, int keycode, bool repeat);
// Buttons held when the filmstrip opens are no presses, and arrow keys held
// then (keys, as filmstrip_pad_update takes them) hold nothing until they
// are released.
void filmstrip_pad_begin(FilmstripPad* p, uint32_t pad, uint32_t keys = 0);
// One pump: newly pressed Left steps -1, Right +1, A commits, B cancels (in
// this order); exactly one of Left and Right held, on the pad or as the
// arrow keys held (keys: their SNES_BTN_LEFT / SNES_BTN_RIGHT bits, whose
// presses already stepped through filmstrip_key), repeats its step once
// FILMSTRIP_REPEAT_DELAY_MS have passed since the hold began and
// FILMSTRIP_REPEAT_EVERY_MS since the last step. now_ms may wrap.
void filmstrip_pad_update(FilmstripPad* p, const FilmstripActions* act, uint32_t pad, uint32_t keys,
                          uint32_t now_ms);

// Rows (in the browser canvas's own pixels) of the band under the save-state
// browser that holds the toasts and the frame-rate readout: up to three
// lines at the browser's text size. Over the browser they would hide a slot
// row; in the band they stand inside the frame, and the browser's last line
// keeps a margin above the window's edge.
enum : int32_t { MODAL_BROWSER_BAND = 32 };

// The size of a modal frame for a last picture of fw x fh (below 1: the
// picture size pic_w x pic_h): twice the picture on each axis. For the
// browser the band is added under it, and the width grows alike so that the
// frame keeps its shape in the window.
void modal_frame_size(int fw, int fh, int pic_w, int pic_h, bool browser, int* w, int* h);
// Where modal_frame_compose puts a browser canvas of cw x ch and its band in
// a w x h frame: the canvas at (x, y) scaled to w x menu_h, the band the
// band_h rows under it, as wide. False when nothing fits.
struct ModalBrowserPlace {
    int x, y, w, menu_h, band_h;
};
bool modal_browser_place(int w, int h, int cw, int ch, ModalBrowserPlace* out);
// Composes one modal frame of w x h into px (rows pitch bytes apart), either
// - a browser canvas with the band under it, the two fitted together, the
//   rest of each row in the colour of the canvas's edge (the browser covers
//   the frame), and the toasts at the browser's text size (half the
//   game's) at the right of the band; or
// - the last picture (fw x fh, may be null or empty: black) scaled up by
//   nearest neighbour, a filmstrip canvas along the bottom at the full width
//   (its own height, or a third of the frame when that is out of 1..h/2) or
//   none, then the toasts and the volume gauge, at full size on frames 512
//   wide and over, at half size on narrower ones.
void modal_frame_compose(uint32_t* px, int pitch, int w, int h, const uint32_t* last, int fw, int fh,
                         const uint32_t* canvas, int cw, int ch, bool browser);
