// The overlay self-test's virtual pad (see the header). Main thread only;
// without the variable (or without a virtual pad) every entry does nothing.
#include "desktop/overlay_selftest.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "desktop/config.h"
#include "desktop/sdl_compat.h"
#include "runtime/state/rewind.h"
#include "runtime/state/statemenu.h"

namespace {

// Runs the virtual pad from two counters: the frame number times the opening gestures, and the
// pump number steers and closes the overlay that is open. Both share s_test, which setup resets
// and fills, so setup comes first. overlay_selftest_begin must name the overlay before its pumps
// are checked. Pump 0 then records the opening, which the frame step reads to let go of the
// gesture and to judge the run at the end.
enum { PAD_BUTTONS = 15 };

struct OverlaySelftest {
    bool configured;        // the variable was given
    long start;             // N
    SDL_Joystick* pad;      // the virtual pad, null when absent
    int overlay;            // the overlay under test
    uint32_t opened;        // OVERLAY_UNDER_TEST_* bits seen opening
    bool failed;
    bool reported;
    uint32_t last_frame;
    // Tells the first call from a repeated one: last_frame starts at 0, so without this flag frame
    // 0 would look already handled.
    bool any_frame;
};
OverlaySelftest s_test;

void set_button(int button, bool down)
{
    if (s_test.pad) SDL_JoystickSetVirtualButton(s_test.pad, button, down ? SDL_PRESSED : SDL_RELEASED);
}

// Everything is released first, so no button of an earlier gesture or steering press joins this
// pair.
void hold(int a, int b)
{
    overlay_selftest_pad_release();
    set_button(a, true);
    set_button(b, true);
}

const char* overlay_name(int overlay) { return overlay == OVERLAY_UNDER_TEST_BROWSER ? "save-state browser" : "rewind"; }

}  // namespace

void overlay_selftest_setup()
{
    s_test = OverlaySelftest{};
    const char* v = desktop_getenv("OVERLAY_SELFTEST_PAD");
    if (!v) return;
    s_test.configured = true;
    // Base 0 accepts decimal and 0x forms, so "120" and "0x78" both start at frame 120. Text that
    // is no number gives 0.
    s_test.start = std::strtol(v, nullptr, 0);
    int index = sdl_attach_virtual_gamepad("korvane self-test pad", 6, PAD_BUTTONS);
    if (index >= 0) s_test.pad = SDL_JoystickOpen(index);
    std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", s_test.pad ? "attached" : "FAILED to attach");
    if (!s_test.pad) s_test.failed = true;
}

void overlay_selftest_pad_release()
{
    for (int b = 0; b < PAD_BUTTONS; b++) set_button(b, false);
}

void overlay_selftest_frame(uint32_t frame)
{
    if (!s_test.pad || (s_test.any_frame && frame == s_test.last_frame)) return;
    s_test.any_frame = true;
    s_test.last_frame = frame;
    // With N = 100 the browser gesture may be held on frames 100 to 129 and the rewind one on 160
    // to 189, and the report falls on 220.
    const long n = s_test.start, f = static_cast<long>(frame);
    // A gesture is held until its overlay opened (at most 30 frames): a
    // press of one frame can fall between two looks at the pad when the
    // loop is late and runs frames back to back.
    if (f >= n && f < n + 30 && !(s_test.opened & OVERLAY_UNDER_TEST_BROWSER)) {
        if (f == n) std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
        hold(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    } else if (f >= n + 60 && f < n + 90 && !(s_test.opened & OVERLAY_UNDER_TEST_REWIND)) {
        if (f == n + 60) std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
        hold(SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    } else if (static_cast<long>(frame) == n + 120 && !s_test.reported) {
        s_test.reported = true;
        overlay_selftest_pad_release();
        if (!(s_test.opened & OVERLAY_UNDER_TEST_BROWSER))
            std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                         "the save-state browser");
        if (!(s_test.opened & OVERLAY_UNDER_TEST_REWIND))
            std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "rewind");
        // Both bits must be set, 1 | 2 = 3, and no step may have failed, a forced close at pump 40
        // included.
        bool ok = !s_test.failed && s_test.opened == (OVERLAY_UNDER_TEST_BROWSER | OVERLAY_UNDER_TEST_REWIND);
        if (!ok) s_test.failed = true;
        std::fprintf(stderr, "[overlay_selftest_pad] %s\n",
                     ok ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
    } else {
        overlay_selftest_pad_release();
    }
}

void overlay_selftest_begin(int overlay) { s_test.overlay = overlay; }

void overlay_selftest_pad_check(uint32_t pump)
{
    if (!s_test.pad || !s_test.overlay) return;
    const bool browser = s_test.overlay == OVERLAY_UNDER_TEST_BROWSER;
    switch (pump) {
    // The overlay's number doubles as its bit, 1 for the browser and 2 for the rewind, so it can
    // be ORed in as it is.
    case 0: s_test.opened |= static_cast<uint32_t>(s_test.overlay); break;
    // Lets go of the opening gesture, so the d-pad press at pump 6 starts from an idle pad.
    case 2: overlay_selftest_pad_release(); break;
    case 6: set_button(browser ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); break;
    case 9: set_button(browser ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_LEFT, false); break;
    case 14: set_button(SDL_CONTROLLER_BUTTON_A, true); break;
    case 40:
        if (browser ? statemenu_is_open() : rewind_is_open()) {
            std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                         overlay_name(s_test.overlay));
            s_test.failed = true;
            // Closing by force lets the main loop go on, so the later frames and the final report
            // are still reached.
            if (browser) statemenu_close();
            else rewind_cancel();
        }
        break;
    default: break;
    }
}

void overlay_selftest_shutdown()
{
    if (s_test.pad) SDL_JoystickClose(s_test.pad);
    // With the pad null the frame step, the pump check and the button setter do nothing from here
    // on.
    s_test.pad = nullptr;
}
