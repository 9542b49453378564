// The machine state every part of the runtime works on: the register block of
// translated code (g_cpu), work RAM (g_ram), the machine object (g_snes) with
// its sub-objects, and the handful of machine globals. The game module creates
// the objects; nothing in the runtime creates, replaces or frees them.
#pragma once
#include <csetjmp>
#include <cstdint>

struct PpuState;
struct ApuState;
struct DmaController;
struct Cartridge;
struct GameInfo;

// Register block of translated code and the interpreter bridge. No PC: the
// translated code keeps it implicit and the interpreter keeps its own.
struct CpuContext {
    uint16_t a, x, y, s, d;
    uint8_t db, pb;
    uint8_t call_kind;     // kind of the current entry into translated code
    uint8_t p;             // packed NVMXDIZC, rebuilt when an interrupt frame is pushed
    uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
    uint8_t open_bus;      // last byte on the CPU data bus
    uint8_t* wram;         // work RAM for translated code; set by the game module
    uint64_t cycles;       // CPU cycles run
    uint64_t master_clock; // CPU position in master clocks (21,477,272 Hz)
    uint64_t aux;          // bridge's copy of master_clock; only run-ahead reads it
};

// CPU register block inside the machine, in the interpreter's register order.
// Stored raw as the first 24 bytes of the machine state.
struct MachineCpuState {
    uint16_t a, x, y, s, pc, d;
    uint8_t pb, db;
    uint8_t c, z, v, n, i, d_flag, x_flag, m, e;
    uint8_t irq_line;      // the interpreter's IRQ-line byte
};
static_assert(sizeof(MachineCpuState) == 24, "MachineCpuState is a 24-byte stored block");

// Timer IRQ statistics kept in the timing block (stored offsets in brackets).
struct IrqCounters {
    uint32_t fired;             // [28] irq_count: timer IRQs raised
    uint32_t missed;            // [32] irq_missed_frames: frames that ended with a timer IRQ enabled and none raised
    uint16_t missed_vtime;      // [36] irq_missed_vtime: vtime at the last such frame
    uint8_t fired_this_frame;   // [38] irq_fired_this_frame
    uint32_t late;              // [40] irq_late_count: IRQ points found already passed at a step's start
    uint32_t late_key;          // [44] irq_late_key: that point, H OR (line << 16)
    uint16_t late_line;         // [48] irq_late_line
    uint16_t late_by;           // [50] irq_late_by: master clocks it was passed by
    uint32_t vtime_late_count;  // [52] $4209 writes on a visible line setting vtime below it (V-IRQ on)
    uint16_t vtime_late_value;  // [56] that vtime
    uint16_t vtime_late_line;   // [58] the line at that moment
    uint32_t nmi_taken;         // [60] NMIs the interpreter-driven frame entered
};

struct SnesMachine {
    MachineCpuState* cpu;
    ApuState* apu;
    PpuState* ppu;
    DmaController* dma;
    Cartridge* cart;
    uint16_t pad1, pad2;          // 12-bit button words of seats 1 and 2
    uint8_t port_strobe;          // last $4016 bit 0
    uint8_t port_bit_index[2];    // per-port mirror of the serial position
    uint16_t port_shift[2];       // per-port mirror of the latched words of seats 0 and 1
    uint8_t hidden_frame;         // 1 while the frame being run will not be shown
    uint32_t wram_port_addr;      // 17-bit $2180 port address
    uint8_t* wram;                // points at g_ram
    uint8_t vblank_flag;          // $4210 NMI flag
    uint64_t master_clock;        // machine position; behind or level with g_cpu's
    uint16_t hpos, vpos;          // master clocks into the line (0-1363), line (0-261)
    double apu_credit;            // APU time owed by CPU accesses
    uint8_t hirq_enable, virq_enable, nmi_enable; // $4200 bits 4, 5, 7
    uint16_t htime, vtime;        // 9-bit timer targets
    uint8_t nmi_active;           // interpreter is entering an NMI handler
    uint8_t irq_flag;             // TIMEUP, $4211 bit 7
    IrqCounters irq_counters;
    uint8_t in_vblank;            // vpos >= 225
    uint8_t hdma_deferred;        // HDMA runs in the render pass
    uint8_t autojoy_enable;       // $4200 bit 0
    uint16_t autojoy_busy;        // master clocks left of the auto-joypad read
    uint8_t wrio_latch;           // $4201 bit 7
    uint8_t mul_a;
    uint16_t mul_result;
    uint16_t div_dividend;
    uint16_t div_quotient;
};

enum { SNES_WRAM_SIZE = 131072 };

extern CpuContext g_cpu;
extern uint8_t g_ram[SNES_WRAM_SIZE];
extern SnesMachine* g_snes;
extern MachineCpuState* g_cpu_state_ptr;
extern PpuState* g_ppu;
extern DmaController* g_dma;
extern uint8_t* g_sram;
extern int32_t g_sram_size;
extern GameInfo* g_game_info;
extern uint32_t g_guest_frame_counter;
extern uint64_t g_state_load_count;
extern void (*g_frame_hook)(uint32_t frame, uint8_t* wram);
extern jmp_buf g_frame_jmpbuf;
extern uint8_t* g_offrails_fallback;   // what unresolved ROM pointers resolve to

// The title's SPC-player record; console reset calls its third operation.
struct SpcPlayerRecord {
    void (*op0)(SpcPlayerRecord*);
    void (*op1)(SpcPlayerRecord*);
    void (*on_console_reset)(SpcPlayerRecord*);
};
extern SpcPlayerRecord* g_spc_player;

// Button word: bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right,
// 8 A, 9 X, 10 L, 11 R.
enum : uint16_t {
    SNES_BTN_B = 1 << 0, SNES_BTN_Y = 1 << 1, SNES_BTN_SELECT = 1 << 2, SNES_BTN_START = 1 << 3,
    SNES_BTN_UP = 1 << 4, SNES_BTN_DOWN = 1 << 5, SNES_BTN_LEFT = 1 << 6, SNES_BTN_RIGHT = 1 << 7,
    SNES_BTN_A = 1 << 8, SNES_BTN_X = 1 << 9, SNES_BTN_L = 1 << 10, SNES_BTN_R = 1 << 11,
};

void snes_set_game_info(GameInfo* info);
const char* snes_game_name();
void snes_console_reset(uint32_t flags);
void snes_reset_cpu_regs();
void snes_cpu_block_reset(MachineCpuState* cpu);
int snes_multitap_seat_count();
void snes_set_pad(int seat, uint16_t bits);
void snes_set_hidden_frame(bool hidden);
bool snes_get_hidden_frame();
uint64_t snes_get_state_load_count();
