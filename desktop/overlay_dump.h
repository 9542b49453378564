// The one-shot pictures of a modal frame, for developers who check what the
// save-state browser and the rewind filmstrip look like without a person at
// the window: KORVANE_OVERLAY_DUMP names the file for the browser,
// KORVANE_REWIND_DUMP the one for the filmstrip. The first modal frame of
// each kind that has its overlay canvas is written as a binary PPM ("P6"),
// once per run, through a temporary file renamed into place, so a reader
// never sees half a picture. A path that cannot be written is said once on
// stderr and the game goes on. Main thread only.
#pragma once
#include <cstdint>

enum OverlayDumpKind : int {
    OVERLAY_DUMP_BROWSER = 0,  // KORVANE_OVERLAY_DUMP
    OVERLAY_DUMP_REWIND = 1,   // KORVANE_REWIND_DUMP
    OVERLAY_DUMP_KINDS = 2,
};

// The composed modal frame (w x h pixels, rows pitch bytes apart, 0x00RRGGBB
// in the low three bytes). Does nothing when that kind's variable is unset or
// its dump was already written or refused.
void overlay_dump_frame(int kind, const uint32_t* pixels, int pitch, int w, int h);
// Forgets the variables read and the dumps written (tests).
void overlay_dump_reset_for_tests();
