// The main loop: what happens after the title's SnesInit until the process
// ends. desktop_main_loop_run performs the last start-up steps (window,
// output back end, audio lock and device, battery save, pads, autosave and
// resume state, input script, frame dumps), runs the paced loop on the main
// thread, shuts everything down in reverse order and relaunches the program
// when the in-game launcher asked for it.
#pragma once
#include <cstdint>

struct MainLoopOptions {
    const char* script_path;        // --script, null or empty: none
    const char* framedump_dir;      // --framedump, null or empty: none
    const char* resume_state_path;  // --resume-state, null or empty: none
    bool start_paused;              // --paused: the guest waits for the Pause key
};

// The run-frame limit from RUN_FRAMES (the environment rule of the
// configuration): 0 when it is not set, else a whole number of frames from 1
// up. Any other value (letters, a sign, 0, more than 32 bits) is refused with
// a message on stderr naming the variable and the value: false.
bool desktop_run_frames_limit(uint32_t* frames);

// Called by korvane_desktop_main right after SnesInit succeeded (and the
// mods' plugins are installed). Expects SDL initialised with the audio,
// video and gamepad subsystems, g_config read (the volume applied and the
// pad gestures parsed) and g_title installed. Does, in order: the input
// seats, the picture and window settings (margin, render flags, full
// screen, scale), the window size, the output back end, frame blending, the
// window, the back end's init, the audio lock and the title's sound-file
// player, the audio device, the output size and "saves", the battery save,
// the pad scan, the autosave and --resume-state loads, the input script and
// --framedump, the APU clock switch; then the loop and shutdown.
// Returns the process exit code: 0 normal end, 1 window/renderer/audio
// failure or failed relaunch, 2 an input script that cannot be opened or
// has a malformed line or a refused RUN_FRAMES value, 3 an input script's
// "until" timed out.
int desktop_main_loop_run(const MainLoopOptions* options);

// Host flags shared by the loop, the input commands and the overlays.
extern bool g_paused;
extern bool g_pause_dimmed;  // the pause on is the dimmed one (its picture says "Paused")
extern bool g_turbo;
extern bool g_volume_changed;
extern bool g_fullscreen_changed;
extern bool g_pacer_reset_request;
extern bool g_modal_browser_open;
extern bool g_request_state_browser;
extern bool g_request_rewind;
extern bool g_request_ingame_launcher;
// The loop's frame counter mirror (frames completed by the loop).
extern uint32_t g_frame_counter;

// The frame-capture callback handed to the run-ahead service: with draw set
// it draws frame *frame_counter + 1, else it only runs the render pass.
void desktop_frame_hook(const uint32_t* frame_counter, bool draw);

// --- Host profile -----------------------------------------------------------
// Nine stages; the loop times guest, raster-capture, state-trace, game-hook,
// event-pump and deadline-wait, the presentation the other three.
enum HostProfileStageId : int {
    PROFILE_GUEST,
    PROFILE_RASTER_CAPTURE,
    PROFILE_SURFACE_ACQUIRE,
    PROFILE_COMPOSE,
    PROFILE_UPLOAD_PRESENT,
    PROFILE_STATE_TRACE,
    PROFILE_GAME_HOOK,
    PROFILE_EVENT_PUMP,
    PROFILE_DEADLINE_WAIT,
    PROFILE_STAGE_COUNT,
};

struct HostProfileStage {
    double total;          // seconds
    double worst;          // seconds
    uint32_t count;
    uint32_t worst_frame;
};

enum { FRAME_TIMING_RECORDS = 36000 };

struct FrameTimingRecord {
    uint32_t frame;
    double present_seconds;
    double guest_periods;
    double stage_seconds[PROFILE_STAGE_COUNT];
};

// True while the profile is on and its window has started.
bool host_profile_active();
void host_profile_add(int stage, double seconds);
// After a present: counts it inside the window and appends a frame-timing
// record when the table exists and has room.
void host_profile_record_frame();
