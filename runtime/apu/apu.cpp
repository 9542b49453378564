// Temporary bodies while the APU is being written.
#include "runtime/apu/apu.h"

#include <new>

#include "runtime/apu/dsp.h"
#include "runtime/apu/spc700.h"

bool g_apu_cpu_clock_mode, g_apu_guest_clock_sync, g_apu_credit_suspended;
uint64_t g_apu_frame_start_clock[2], g_apu_frame_start_target, g_apu_target, g_apu_advance;
uint64_t g_apu_port_touch_seen, g_apu_credit_reference_clock;
ApuPortWriteHook g_apu_port_write_hooks[APU_HOOK_SLOTS];
uint32_t g_apu_port_write_hook_count;
ApuPortReadHook g_apu_port_read_hooks[APU_HOOK_SLOTS];
uint32_t g_apu_port_read_hook_count;
const uint8_t g_apu_boot_rom[64] = {};

ApuState* apu_create() { return new (std::nothrow) ApuState{}; }
void apu_destroy(ApuState* apu) { delete apu; }
void apu_reset(ApuState*) {}
void apu_cycle(ApuState*) {}
bool apu_run_until(ApuState*, uint64_t, uint32_t) { return true; }
bool apu_queue_port_write(ApuState*, uint8_t, uint8_t, uint64_t) { return true; }
void apu_write_port_direct(ApuState*, uint8_t, uint8_t) {}
uint8_t apu_bus_read(ApuState*, uint16_t) { return 0; }
void apu_bus_write(ApuState*, uint16_t, uint8_t) {}
uint64_t apu_clock_from_cpu() { return 0; }
void apu_credit_port_touches() {}
void apu_sync_cpu_port() {}
uint8_t apu_run_port_read_hooks(uint16_t, uint8_t v) { return v; }
void apu_cpu_port_write(uint16_t, uint8_t) {}
uint8_t apu_cpu_port_read(uint16_t) { return 0; }
uint16_t apu_cpu_port_read16(uint16_t) { return 0; }
bool apu_run_port_write_hooks(uint16_t, uint8_t) { return false; }
bool apu_cpu_clock_mode() { return g_apu_cpu_clock_mode; }
bool apu_guest_clock_sync_enabled() { return g_apu_guest_clock_sync; }
void apu_set_guest_clock_sync(bool on) { g_apu_guest_clock_sync = on; }
void apu_set_credit_suspended(bool on) { g_apu_credit_suspended = on; }
bool apu_credit_suspended() { return g_apu_credit_suspended; }
void apu_catchup_reset(uint64_t) {}
void apu_frame_begin(uint64_t) {}
bool apu_frame_boundary_sync() { return true; }
bool apu_serialize(ApuState*, StateStream*) { return true; }
void apu_port_queue_save(const ApuState*, uint8_t*) {}
bool apu_port_queue_restore(ApuState*, const uint8_t*) { return true; }
void snes_enable_audio_clock() { g_apu_cpu_clock_mode = true; }
double snes_emulated_speed_ratio() { return 1.0; }
uint32_t snes_get_dsp_ring_write_pos() { return 0; }
void snes_set_dsp_ring_write_pos(uint32_t) {}
void apu_set_tick_source(uint64_t (*)()) {}
