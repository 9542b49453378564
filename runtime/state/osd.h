// The on-screen display: toasts, the frame-rate and turbo badge, and the
// volume gauge. A warning toast (a run whose saves are lost, moved or not
// read) stays for its time whatever else is said: ordinary toasts stand on
// a line under it, and a later warning waits until it has gone. Each
// overlay is a private 0xAARRGGBB canvas handed out by a getter (1 with
// pixels and size while visible, 0 with null and zeros otherwise); the host
// blends it into the frame. Main thread only; fixed static buffers, nothing
// allocated.
#pragma once
#include <cstdint>

enum : int32_t {
    OSD_TOAST_MAX_WIDTH = 1032,
    OSD_TOAST_MAX_LINES = 5,  // the badge, a warning and a toast, the latter two broken once each
    OSD_TOAST_MAX_HEIGHT = 6 + 18 * OSD_TOAST_MAX_LINES,
    OSD_WARNINGS_WAITING = 4,   // later warnings kept while one is shown
    OSD_VOLUME_WIDTH = 60,
    OSD_VOLUME_HEIGHT = 160,
};

// Toasts and badge. An ordinary toast replaces the ordinary one before it.
void osd_toast(const char* text, int duration_ms);
// A warning: shown for its whole time, above any ordinary toast; one that
// comes while another is shown waits for it (the same text again only
// restarts the time of the one shown, or is already waiting).
void osd_toast_warning(const char* text, int duration_ms);
// The most characters a line of the toast canvas may hold (0: as many as a
// line has, up to 64). The game window's present sets what its picture
// holds, so a long toast breaks at its spaces onto a further line rather
// than run off the picture's edge; a change redraws the canvas.
void osd_set_toast_line_chars(int chars);
// Takes the ordinary toast down before its time (the picture drops it at the
// next present); a warning stays.
void osd_toast_hide();
void osd_toast_slot_saved(int n);
void osd_toast_slot_loaded(int n);
void osd_toast_slot_empty(int n);
int osd_get_toast_canvas(const uint32_t** pixels, int* width, int* height);
void osd_render_toast();
void osd_set_fps_visible(bool on);
void osd_toggle_fps();
bool osd_fps_visible();
void osd_set_turbo(bool on);
void osd_fps_tick();
void osd_update_badge_text();
void osd_ack_toast_expired();
bool osd_overlay_expired();
const char* osd_toast_text();
const char* osd_toast_warning_text();  // the warning shown, empty when none
const char* osd_badge_text();

// Volume gauge.
void osd_show_volume(int volume);
int osd_get_volume_canvas(const uint32_t** pixels, int* width, int* height);
void osd_render_volume();

// Clocks: milliseconds for the deadlines (the SDL tick clock in the host) and
// a performance counter with its frequency for the frame rate. Tests install
// their own; null restores the monotonic system clock.
void osd_set_clocks(uint32_t (*ms_clock)(), uint64_t (*counter)(), uint64_t (*frequency)());
// Back to the state at process start.
void osd_reset_for_tests();
