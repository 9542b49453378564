// The SuperFX (GSU): a 16-bit RISC coprocessor with sixteen registers, a
// 512-byte instruction cache, its own view of cartridge ROM and work RAM and
// a bitmap plotting unit that writes SNES character data. The S-CPU reaches
// it through $3000-$32FF and starts it by writing R15; it runs against the
// master clock on a budget carried between catch-ups.
//
// One record per GSU cartridge (gsu_create / gsu_destroy, called by the
// cartridge). All clocks and costs are master clocks.
#pragma once
#include <cstdint>

struct StateStream;
struct GsuState;

// SFR bits.
enum : uint16_t {
    GSU_SFR_Z = 1u << 1,
    GSU_SFR_CY = 1u << 2,
    GSU_SFR_S = 1u << 3,
    GSU_SFR_OV = 1u << 4,
    GSU_SFR_GO = 1u << 5,
    GSU_SFR_R = 1u << 6,
    GSU_SFR_ALT1 = 1u << 8,
    GSU_SFR_ALT2 = 1u << 9,
    GSU_SFR_IL = 1u << 10,
    GSU_SFR_IH = 1u << 11,
    GSU_SFR_B = 1u << 12,
    GSU_SFR_IRQ = 1u << 15,
};

// One of the two pixel caches: the 8 pixels of one character row.
struct GsuPixelCache {
    uint16_t offset;   // (y << 5 | x >> 3); $FFFF when none
    uint8_t pending;   // bit (x & 7) ^ 7 set: that pixel holds a colour
    uint8_t colour[8]; // indexed by (x & 7) ^ 7
};

// The register block that the save chunk carries (696 bytes on the wire;
// gsu_serialize writes it field by field at its fixed offsets).
enum { GSU_REGISTER_BLOCK_SIZE = 696 };
struct GsuRegisters {
    uint16_t r[16];
    uint8_t modified[16];
    uint16_t sfr;
    uint8_t pbr, rombr, rambr;
    uint16_t cbr;
    uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
    uint8_t pipeline;      // prefetched opcode byte
    uint16_t ram_address;  // last RAM word address (SBK)
    uint8_t sreg, dreg;    // WITH/FROM/TO selections
    uint32_t rom_delay;    // clocks until the pending ROM buffer read lands
    uint8_t rom_buffer;
    uint32_t ram_delay;    // clocks until the pending RAM write-back lands
    uint16_t ram_wb_address;
    uint8_t ram_wb_data;
    uint8_t cache[512];
    uint8_t cache_valid[32]; // one flag per 16-byte line
    GsuPixelCache pixel[2];  // 0 primary, 1 secondary
    uint64_t clock;          // the master clock the last run reached
    int64_t budget;          // clocks still to spend (may be negative)
    uint8_t irq;             // IRQ line to the S-CPU
};

// A native routine called when the GSU is about to execute at `address`
// (PBR << 16 | PC). Its result is ignored.
typedef int (*GsuHookFn)(GsuState* g, uint32_t address, void* ctx);
struct GsuHook {
    uint32_t address;
    GsuHookFn fn;
    void* ctx;
};

struct GsuRingRecord {
    uint64_t sequence;
    uint16_t r15;
    uint16_t sfr;
    uint8_t pbr;
    uint8_t opcode;
};

enum { GSU_WS_WIDTH_MAX = 800, GSU_WS_ROWS_MAX = 192, GSU_WS_BUFFER_BYTES = 800 * 192 };

struct GsuState {
    // ---- captured by the widescreen and peer copies: `rom` through `peer`
    const uint8_t* rom;
    uint32_t rom_size, rom_mask;
    uint8_t* ram;
    uint32_t ram_size, ram_mask;
    GsuRegisters reg;
    uint64_t ring_count;
    GsuRingRecord ring[256];
    uint32_t current_address; // $FFFFFFFF when the pipeline holds no instruction
    GsuHook* hooks;
    uint16_t hook_count;
    uint16_t hook_extra;
    uint8_t hook_continue;
    uint16_t hook_continue_pc;
    uint32_t ws_mode; // 0 off, 1 capture and replay, 2 replay peer
    uint8_t* ws_colour;   // GSU_WS_BUFFER_BYTES each
    uint8_t* ws_coverage;
    void* ws_spare[2];
    GsuState* ws_state_copy;
    uint8_t* ws_ram_copy; // ram_size bytes
    uint16_t ws_width;
    uint16_t ws_extension;
    uint8_t ws_rows;
    uint8_t ws_captured, ws_replay_pending, ws_replay_active, ws_replay_result;
    uint8_t ws_clear_count;
    uint16_t ws_clear_words[8];
    uint16_t ws_left, ws_right;
    uint16_t start_r15;
    uint16_t ws_trigger_r15;
    uint8_t ws_trigger_pbr;
    uint16_t ws_left_address, ws_right_address;
    GsuState* peer;
    // ---- the peer's own fields (kept by reset and by the copies)
    uint8_t* peer_ram; // ram_size bytes, owned by whoever set up the peer
    uint8_t peer_trigger_pbr;
    uint16_t peer_trigger_r15;
    uint8_t peer_armed, peer_pending;
    uint8_t (*peer_prepare)(void* ctx, GsuState* main, uint8_t* peer_ram);
    void (*peer_done)(void* ctx, GsuState* peer);
    void* peer_ctx;
};

struct GsuStartRecord {
    uint64_t start_clock;
    uint64_t stop_clock; // 0 until STOP
    uint32_t pc24;       // PBR << 16 | R15
};
enum { GSU_START_LOG_SIZE = 4096 };
struct GsuStartLog {
    GsuStartRecord records[GSU_START_LOG_SIZE];
    uint64_t count;
    const GsuState* last;
};
extern GsuStartLog g_gsu_start_log;

// A reset record without ROM or RAM (the cartridge attaches its own); null
// when out of memory. gsu_destroy frees it (null is fine).
GsuState* gsu_create();
void gsu_destroy(GsuState* g);
uint8_t gsu_read_register(GsuState* g, uint16_t addr);
void gsu_write_register(GsuState* g, uint16_t addr, uint8_t value);
uint8_t gsu_cpu_ram_read(GsuState* g, uint32_t offset, uint8_t open_bus);
void gsu_cpu_ram_write(GsuState* g, uint32_t offset, uint8_t value);
uint8_t gsu_cpu_rom_read(GsuState* g, uint32_t offset, uint8_t open_bus);
void gsu_run(GsuState* g, uint64_t clock);
void gsu_reset(GsuState* g);
bool gsu_irq_pending(const GsuState* g);
// The GSU chunk: the register block, field by field. A load with values out
// of range (a budget beyond what one frame hands the chip among them) sets
// the stream's error flag and leaves the GSU as it was. The clock travels as
// its distance from master_clock, the S-CPU's master clock at the save and
// at the load (runtime/cart/chip_clock.h); 0 for a GSU outside a machine.
void gsu_serialize(GsuState* g, StateStream* s, uint64_t master_clock = 0);
// Copies up to max (negative: 0) of the most recent start records, oldest
// first; returns the count.
int gsu_start_log_read(GsuStartRecord* out, int max);

// Internals, public for the tests and the game module's hooks.
void gsu_step(GsuState* g);
void gsu_spend(GsuState* g, uint32_t n);
uint8_t gsu_bus_read(const GsuState* g, uint32_t address);
void gsu_run_peer(GsuState* g);
uint8_t gsu_widescreen_replay(GsuState* g);
