// The interpreter bridge: runs guest code in the 65816 core on behalf of
// g_cpu wherever no translated body exists, charges every instruction to the
// master clock and brings the machine up to it, bounces calls into
// translated bodies, and stops when its mode says so. Plus its services: the
// bus callbacks with time accounting, APU catch-up around port accesses,
// the diagnostic rings and dumps, the run-ahead block and the discovery of
// guest routines that run from work RAM.
//
// Run modes: INTERP_MODE_SCHEDULER (-2) runs main-line code until the
// deadline, an IRQ or an idle loop; 0 (call) runs until the code returns
// past its entry frame (or, with the vector flag, until RTI or the
// deadline); any other value is a yield PC (yield mode).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuContext;
struct Cpu65816;
struct StateStream;

enum : int32_t { INTERP_MODE_SCHEDULER = -2, INTERP_MODE_CALL = 0 };

enum InterpResumeReason : uint8_t {
    IRR_IRQ_PENDING = 0,
    IRR_DEADLINE = 1,
    IRR_D9_IRQ = 2,
    IRR_D9_DEADLINE = 3,
    IRR_QUIESCENT = 4,
    IRR_STABLE_POLL = 5,
    IRR_JOYPAD_WAIT = 6,
    IRR_NESTED_HANDOFF = 7,
    IRR_YIELD_FLAG = 8,
    IRR_WAI = 9,
    IRR_DEADLINE_UNWIND = 10,
    IRR_YIELD_UNWIND = 11,
    IRR_YIELD_PRIMITIVE = 12,
    IRR_STEP_CAP = 13,
    IRR_EXTERNAL = 14,
    IRR_ROLLBACK = 15,
    IRR_STP = 16,
    IRR_NMI = 17,
};

enum InterpResumeKind : uint8_t { IRK_SET = 0, IRK_UNWIND_ARM = 1, IRK_UNWIND_CONSUME = 2, IRK_RESTORE = 3 };

enum InterpEdgeKind : uint8_t {
    IEK_BRANCH = 1, IEK_JUMP = 2, IEK_CALL = 3, IEK_RETURN = 4, IEK_VECTOR = 5, IEK_EXTERNAL = 6,
    IEK_AOT_CALL = 7, IEK_ENTRY = 8,
};

struct ResumeRecord {
    uint32_t from;        // 24-bit PC
    uint32_t to;          // 24-bit PC
    uint32_t frame;       // guest frame
    uint16_t s;
    uint8_t reason;       // InterpResumeReason
    uint8_t kind;         // InterpResumeKind
    uint8_t depth;        // nesting depth
    uint8_t sched_depth;  // scheduler depth
};

struct InterpRecentStep {
    uint32_t pc;
    uint32_t frame;
    uint16_t s;
    uint8_t opcode;
    uint8_t zero;
};

struct InterpEdge {
    uint32_t from, to;
    uint32_t first_frame, last_frame;
    uint32_t count;
    uint16_t s;
    uint8_t kind;
    uint8_t opcode;
};

enum : uint32_t {
    INTERP_RESUME_RING = 1024,
    INTERP_RECENT_RING = 8192,
    INTERP_EDGE_RING = 16384,
    INTERP_READ_CACHE = 64,
    INTERP_BRIDGE_BLOCK_SIZE = 584,
    INTERP_RAM_ROUTINES = 64,
    INTERP_RAM_ROUTINE_BYTES = 512,
};

// The bridge's part of a run-ahead snapshot, "QXBI", 584 bytes; written and
// read field by field (see interp_bridge_save_block).
struct InterpBridgeBlock {
    uint8_t bytes[INTERP_BRIDGE_BLOCK_SIZE];
};

struct InterpRamRoutine {
    uint32_t address;     // 24-bit, bank $7E/$7F
    uint32_t site;        // PC that transferred control
    uint8_t mode;         // x bit 0, m bit 1, e bit 2
    uint8_t nondeterministic;
    uint16_t length;      // 0 = the whole 512-byte window
    uint32_t hash;        // FNV-1a of the 512 bytes
    uint64_t hits;
    uint32_t first_frame;
    uint8_t bytes[INTERP_RAM_ROUTINE_BYTES];
};

// ---- Bridge-wide state ------------------------------------------------------

extern uint32_t g_interp_active; // 1 while a run is in progress (0 inside a bounce)
extern uint32_t g_interp_pc;     // PB:PC being interpreted, 0 outside

// ---- Entry points -----------------------------------------------------------

int interp_bridge_enter(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                        uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                        bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector);
int interp_bridge_run(CpuContext* ctx, uint32_t entry_pc, uint16_t entry_s, uint32_t* out_resume_pc,
                      uint32_t* out_return_pc, int32_t mode, uint16_t flag_addr, uint8_t want,
                      bool restart_after_bounce, const uint32_t* stop_list, uint32_t stop_count, bool vector);
int interp_run_vector(CpuContext* ctx, uint32_t handler_pc);
int interp_run_scheduler(CpuContext* ctx, uint32_t pc);
void interp_set_deadline(uint64_t master_clock);
uint64_t interp_get_deadline();
uint32_t interp_get_resume_pc();
// The last scheduler run stopped at a quiescent loop that the next run,
// entered at the resume PC, will watch and skip (idle loops cost nothing).
bool interp_idle_hint_pending();
// Idle-loop skips made and the interpreter steps they covered (statistics).
uint64_t interp_idle_skip_count();
uint64_t interp_idle_skipped_steps();
void interp_set_resume_pc(uint32_t pc);
uint32_t interp_take_wai_flag();
// Non-zero once after a run that ended because the program executed STP.
uint32_t interp_take_stp_flag();

// Restarts the bridge for a console reset: resume PC, WAI-exit flag,
// deadline, pending APU work, unwind and yield state, bus accounting.
// Rings and counters (diagnostics) are kept.
void interp_bridge_reset();

// ---- Services ---------------------------------------------------------------

uint8_t interp_bus_read8(void* ctx, uint32_t address);
bool interp_bus_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out);
void interp_bus_write8(void* ctx, uint32_t address, uint8_t value);
bool interp_bus_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t value, bool high_first);
bool interp_volatile_address(uint32_t address);
void interp_apu_catch_up(CpuContext* ctx);
int interp_bridge_exit(CpuContext* ctx, Cpu65816* cpu, uint32_t pc, int32_t mode, uint8_t reason);
void interp_copy_regs_back(const Cpu65816* cpu, CpuContext* ctx);
void interp_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);

// Dumps (null stream = stderr).
void interp_recent(int n, FILE* out);
void interp_edges(int n, FILE* out);
void interp_resume(int n, FILE* out);
void interp_trace(uint32_t entry, const uint32_t* path, int path_count, const uint32_t* trace_ring, long total_steps);

// The interpret-into target list named by KORVANE_LLE_INTERP_TARGET_FILE,
// read once: one hex address per line after optional blanks (other lines
// skipped), kept to 24 bits, sorted.
void interp_load_target_list();
// Reads a list file now, replacing the current list (null or an unreadable
// file leaves it empty); returns the number of addresses.
size_t interp_load_target_list_file(const char* path);
bool interp_target_list_contains(uint32_t address);

// Run-ahead block: save zeroes and fills 584 bytes; load ignores a block
// whose tag is not "QXBI". A null block is ignored.
void interp_bridge_save_block(InterpBridgeBlock* block);
void interp_bridge_load_block(const InterpBridgeBlock* block);
// The same 584 bytes through a state stream, field by field in the block's
// order. Saving reads the live state only; a load with a wrong tag or a
// short stream changes nothing and returns false.
bool interp_bridge_serialize(StateStream* s);

void interp_snapshot_ram_routine(uint32_t target, uint32_t site, uint8_t mode);
void interp_read_ram_routine(uint32_t address, uint8_t* buffer, uint16_t* out_length);
extern InterpRamRoutine g_interp_ram_routines[INTERP_RAM_ROUTINES];
extern uint32_t g_interp_ram_routine_count;
extern uint64_t g_interp_ram_routine_overflow;

// Counters kept by the bus callbacks.
extern uint64_t g_interp_bus_writes;
extern uint64_t g_interp_volatile_reads;
extern uint64_t g_interp_read_changes;
extern uint64_t g_interp_nonrom_reads;

// Rings (read-only outside the bridge).
extern ResumeRecord g_interp_resume_ring[INTERP_RESUME_RING];
extern uint64_t g_interp_resume_total;
extern InterpRecentStep g_interp_recent_ring[INTERP_RECENT_RING];
extern uint64_t g_interp_recent_total;
extern InterpEdge g_interp_edge_ring[INTERP_EDGE_RING];
extern uint64_t g_interp_edge_total;

const char* interp_resume_reason_name(uint8_t reason);

// Side-effect-free look at guest memory for diagnostics: work RAM, battery
// RAM and ROM bytes directly; anything else (I/O, coprocessor space) reads
// as 0. Never changes open bus or the machine.
uint8_t interp_peek8(uint32_t address);
