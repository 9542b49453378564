// Hook tables of the interpreter bridge. Nothing in the runtime fills them;
// a playable build may, to run native code at chosen guest addresses or to
// watch every interpreted instruction.
#pragma once
#include <cstdint>

struct CpuContext;

enum : uint32_t { INTERP_PC_HOOKS_MAX = 192, INTERP_INTO_TARGETS_MAX = 16 };

// Called before the instruction at an address (compared on its low 23 bits)
// with the registers published in the context; a hook that sets
// g_interp_redirect makes the run continue at (g_interp_redirect_pb,
// g_interp_redirect_pc) without executing the instruction.
struct InterpPcHook {
    uint32_t address;
    void (*hook)(CpuContext* ctx, uint32_t pc);
};
extern InterpPcHook g_interp_pc_hooks[INTERP_PC_HOOKS_MAX];
extern uint32_t g_interp_pc_hook_count;
extern uint8_t g_interp_redirect;
extern uint16_t g_interp_redirect_pc;
extern uint8_t g_interp_redirect_pb;

// Per-step hook (registers read back from the context afterwards), per-
// instruction hook (before runOpcode) and bounce hook (before a call into a
// translated body).
extern void (*g_interp_step_hook)(uint32_t pc, uint16_t a, uint16_t x, uint16_t y);
extern void (*g_interp_instr_hook)(uint32_t pc, uint8_t m, uint8_t x);
extern void (*g_interp_bounce_hook)(uint32_t target, uint8_t m, uint8_t x);

// Call targets that are always interpreted even when a body exists.
extern uint32_t g_interp_into_targets[INTERP_INTO_TARGETS_MAX];
extern uint32_t g_interp_into_target_count;
