// The UI script: test automation drives a launcher run through QVX_SCRIPT, a
// list of commands separated by ";" (at most 64, the text at most 2,047
// characters), one command per frame:
//
//   view:NAME     switch page (dashboard, settings, controller, mods,
//                 assist_tools, credits, netplay_mode, netplay, lobby, signin)
//   player:N      current player 0..7
//   capbtn:N      start capturing action N; caphk:N hotkey N
//   size:WxH      resize the window (logical units)
//   click:X,Y     a left click at logical coordinates
//   key:NAME      press and release a key ("escape" or an SDL key name)
//   text:TEXT     type text
//   wait:N        skip the next N frames
//   waitjob:TEXT  wait until the job's status text holds TEXT
//   waitjobdone   wait until a job runs and then ends (put it right after
//                 the step that starts the job)
//   waitcommit    wait until the launch commit's modal has gone (put it
//                 where the modal shows)
//   waitcap       wait until a binding capture listens (after the click
//                 or command that starts one)
//   waitcapdone   wait until no binding capture listens (the key or
//                 button it waited for was taken, or it was cancelled)
//   waitview:NAME wait until page NAME is on the window
//   shot:FILE     PNG screenshot of the window
//   close         ask to close the window, as its close button does
//   quit          end the launcher (action quit)
//
// A step that needs a state waits for it with one of the wait commands,
// not with a count of frames: a slower or busier machine changes how many
// frames a job, a capture or a page takes. Each wait for a state gives up
// after 1,800 frames, says "[dbg] script: gave up waiting (COMMAND)" and
// goes on.
//
// Frame by frame for "view:settings;wait:2;shot:a.png;quit": 1 view, 2 wait
// is set, 3-4 skipped, 5 shot, 6 quit.
#pragma once
#include <cstdint>

struct LauncherPlatform;
struct LauncherState;

// Reads QVX_SCRIPT (empty or absent: inactive).
void oui_script_load();
// The same from a given text (null or empty: inactive).
void oui_script_load_text(const char* text);
bool oui_script_active();
int oui_script_command_count();
// One step; true when the script asks to quit (the state's action then
// becomes quit).
bool oui_script_step(LauncherPlatform* platform, LauncherState* state);
// The same step without a state (while the launch-commit modal shows): only
// size, click, key, text, wait, shot, close and quit run; others wait, and
// so does a wait for a state (waitcommit waits for the state to return).
bool oui_script_wants_quit(LauncherPlatform* platform);
bool oui_script_screenshot(const char* file, int width, int height);
void oui_script_key_event(LauncherPlatform* platform, int32_t key_code);
// The script's clock: the frames it has stepped since it was loaded, at 60
// a second, in milliseconds. While a script runs, the launcher's timers
// that end a wait count on it, so a run goes frame for frame the same on a
// slow or busy machine.
uint32_t oui_script_clock_ms();
// The scripted pointer: after a "click:" the frame loop places ImGui's mouse
// at these logical coordinates (the real pointer of a test display may not
// be over the window, and the back end polls it rather than reading events).
bool oui_script_mouse(float* x, float* y);
