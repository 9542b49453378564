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

// Console-reset share of the runner (snes_console_reset calls it with the
// CPU clock): clears the in-frame flag and restarts an interpreter-driven
// program at its reset vector on the next frame: resume PC 0, WAI flag
// clear, the bridge's run state reset, and the CPU's reset registers
// (emulation mode, 8-bit registers, I set, S $01FF) loaded when that frame
// reads the vector. The frame-boundary APU bookkeeping restarts in
// apu_catchup_reset, which console reset calls next.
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
void interp_set_frame_waiting(bool waiting);
// Frames still to end, with nothing run in them, for the starts of line 225
// that a transfer held the CPU past (0-15).
uint8_t interp_frames_held();
void interp_set_frames_held(uint8_t frames);
// The interpreted program executed STP: no instruction, interrupt or frame
// runs it again until a console reset (interp_reset_pc).
bool interp_frame_stopped();
// The waiting state a frame goes on from, which no state image of a title
// without the frame record holds: bit 0 waiting in WAI, bit 1 stopped by
// STP, and the CPU clock at which the WAI began, which places its wake-up.
struct InterpWaitState {
    uint8_t flags;
    uint64_t wai_clock;
};
void interp_frame_wait_save(InterpWaitState* out);
void interp_frame_wait_load(const InterpWaitState* in);
// An NMI is due inside the interpreter-driven frame (NMI switched on while
// the vblank flag was set): the scheduler ends its slice so the frame can
// take it.
bool interp_frame_nmi_pending();

// The title extension of an interpreter-driven title: the CPU registers and
// where the program stands, which the machine state does not carry (a
// translated title keeps them implicit at its frame boundary). Without it a
// loaded state would go on from the current PC and registers over the old
// memory. The reader checks the record whole before it changes anything and
// sets the stream's error flag on a foreign or damaged record.
struct StateStream;
void interp_frame_state_write(StateStream* s);
void interp_frame_state_read(StateStream* s, uint32_t version);

// The mods' per-frame hooks, run after the frame-boundary APU sync on frames
// that are not hidden. The host points it at the mod catalog's runner (the
// mods library sits outside the core libraries); null runs nothing.
extern void (*g_snes_mod_frame_hooks)();
