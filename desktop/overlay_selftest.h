// The overlay self-test's virtual gamepad (OVERLAY_SELFTEST_PAD = N): a
// virtual SDL pad that opens the save-state browser and the rewind filmstrip
// by their pad gestures and steers and closes each from inside its modal
// loop, so both overlays are exercised from a pad without a person.
//
// Frame by frame (main loop, once per new frame number): N hold Select+R,
// N + 60 hold Select+R3, N + 120 report; every other frame releases the pad.
// Pump by pump (inside an overlay's loop): 0 mark it opened, 2 release,
// 6 d-pad down (browser) or left (rewind), 9 release, 14 south (closes it),
// 40 still open: failure, closed by force.
#pragma once
#include <cstdint>

enum { OVERLAY_UNDER_TEST_BROWSER = 1, OVERLAY_UNDER_TEST_REWIND = 2 };

// Start-up: attaches and opens the virtual pad when OVERLAY_SELFTEST_PAD is set.
void overlay_selftest_setup();
// The main loop's step for a new frame number.
void overlay_selftest_frame(uint32_t frame);
// An overlay's modal loop begins (OVERLAY_UNDER_TEST_*).
void overlay_selftest_begin(int overlay);
void overlay_selftest_pad_check(uint32_t pump);
void overlay_selftest_pad_release();
void overlay_selftest_shutdown();
