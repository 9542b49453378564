// Run-ahead: every host frame shows the picture the game would show N frames
// later with the current input held, while the machine itself advances by one
// frame. Per host frame the driver runs the real frame, keeps a snapshot of
// the whole machine in memory, runs N hidden frames with the same input, lets
// the host take the picture of the last one, and rolls back to the snapshot.
//
// Snapshot buffer (process memory only, read back by the same process):
//
//   offset     size    field
//   0          S       save-state image (savestate_save_mem; guarded when the
//                      title has a variant id)
//   S          E       the title's run-ahead extension (0 without one)
//   S + E      4       u32 E
//   S + E + 4  18,608  RunaheadSideBlock ("QXRA", version 8)
//
// The buffer is allocated on the first run-ahead frame, grown only when a
// larger snapshot is needed and freed by runahead_free; a steady run-ahead
// frame allocates nothing. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    RUNAHEAD_MAX_FRAMES = 4,
    RUNAHEAD_SIDE_BLOCK_SIZE = 18608,
    RUNAHEAD_TRAILER_SIZE = RUNAHEAD_SIDE_BLOCK_SIZE + 4,  // u32 E + side block
    RUNAHEAD_STATE_ROOM = 1048576,                          // room for the state image
    RUNAHEAD_SIDE_VERSION = 8,
    RUNAHEAD_REFUSAL_LIMIT = 120,                           // refusals before run-ahead turns off
};

// Transient runtime values a save state does not carry, copied raw at fixed
// offsets (see runahead.cpp for the table). Zero-filled before it is written.
struct RunaheadSideBlock {
    uint8_t bytes[RUNAHEAD_SIDE_BLOCK_SIZE];
};
static_assert(sizeof(RunaheadSideBlock) == 18608, "the run-ahead side block is 18,608 bytes");

// Hidden frames per host frame, 0 (off) to 4.
extern int32_t g_runahead_frames;

// The host's frame capture. Phase 0: the real frame is complete (the host
// runs its render pass); phase 1: the frame to show is complete (the host
// draws and keeps its picture).
typedef void (*RunaheadFrameCapture)(void* context, int phase);

// One host frame with run-ahead. 1: the frame ran (the host must not run it
// again); 0: run-ahead is off or impossible and the host runs the frame.
int runahead_run_frame(uint32_t input);

// Snapshot of the whole machine into buffer; its length, or 0.
uint64_t runahead_snapshot_save(uint8_t* buffer, uint64_t size);
// Rolls the machine back to a snapshot. g_state_load_count is left as it was.
bool runahead_snapshot_load(const uint8_t* buffer, uint64_t length);
// The buffer size a snapshot needs now.
uint64_t runahead_snapshot_size();

void runahead_side_block_capture(RunaheadSideBlock* block);
// Applies a block captured by this process; a block without the tag and
// version changes nothing and returns false.
bool runahead_side_block_restore(const RunaheadSideBlock* block);

// Clamps n to 0..4; prints the frame count when it changes.
void runahead_set_frames(int n);
// KORVANE_RUNAHEAD, when set and non-empty, applied like runahead_set_frames.
void runahead_read_env();
void runahead_set_frame_capture(RunaheadFrameCapture callback, void* context);
// Run-ahead is on and a machine exists.
bool runahead_active();
// Frees the snapshot buffer (shutdown).
void runahead_free();

// Current snapshot buffer size, 0 when none (for diagnostics and tests).
uint64_t runahead_buffer_size();
// Back to the state at process start: frames 0, no callback, counters and
// the one-time message flag cleared, buffer freed (tests).
void runahead_reset_for_tests();
