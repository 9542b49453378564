// The frame runner: one guest frame per call of snes_run_frame, and the
// interpreter-driven frame entry (interp_run_frame) with its interrupt entry
// and render pass, which the setup build's GameInfo uses.
#pragma once
#include <cstdint>

// Runs one guest frame: input filter, opposite directions cancelled, pads
// latched, the title's frame entry under the recovery point, frame hook,
// traces, frame counter, coverage tick, frame-boundary APU sync and the
// mods' frame hooks (both skipped on run-ahead's hidden frames), post-frame.
void snes_run_frame(uint32_t input);

// Console-reset share of the runner: clears the in-frame flag, restarts the
// frame-boundary bookkeeping at the given CPU clock, and restarts an
// interpreter-driven program at its reset vector on the next frame (resume
// PC 0, WAI flag clear, the bridge's run state reset).
void snes_runner_console_reset(uint64_t cpu_clock);

// The in-frame flag: set at every frame start, cleared only by console
// reset. While set, CPU writes to the APU ports are queued with a time stamp.
bool snes_runner_in_frame();

// ---- Interpreter-driven frame --------------------------------------------

// Where the interpreter-driven frame resumes the main program; 0 = the next
// frame starts from the reset vector.
extern uint32_t g_interp_resume_pc;

void interp_run_frame();
void interp_reset_pc();
bool interp_irq_line_pending();
void interp_take_interrupt(uint16_t handler, uint64_t deadline);
void snes_render_frame();
// The interpreted program executed WAI and waits for an interrupt.
bool interp_frame_waiting();
