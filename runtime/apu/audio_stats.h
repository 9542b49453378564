// Diagnostics of the sound path: running totals of S-DSP production and host
// consumption (one line per second under KORVANE_AUDIO_STATS), an audio event
// ring, and the CPU/APU port event ring that the state dump writes out.
// Process-wide, never reset; callers hold the audio lock.
#pragma once
#include <cstdint>

enum : uint32_t {
    AUDIO_EVENT_RING_SIZE = 16384,
    AUDIO_PORT_EVENT_RING_SIZE = 65536,
};

enum : uint8_t {
    AUDIO_EVENT_DSP_WRITE = 1,
    AUDIO_EVENT_DROP_RUN = 2,
    AUDIO_EVENT_CONSUME = 3,
    AUDIO_PORT_CPU_WR = 4,
    AUDIO_PORT_SPC_RD = 5,
    AUDIO_PORT_SPC_WR = 6,
    AUDIO_PORT_CPU_RD = 7,
    AUDIO_PORT_CPU_AP = 8,
};

enum : uint32_t {
    AUDIO_PRODUCER_DEFAULT = 0,
    AUDIO_PRODUCER_CPU = 1,
    AUDIO_PRODUCER_AUDIO = 2,
};

struct AudioStatsTotals {
    uint64_t produced, consumed, dropped, dropped_audible, drop_runs, underflows, consume_calls;
    uint32_t high_water;
    uint64_t produced_cpu, produced_audio, missing_frames, priming;
    // Kept but printed nowhere: APU cycles run by syncs, and the stall nudge.
    uint64_t apu_cycles, stall_nudges, stall_nudge_cycles;
};

struct AudioEvent {
    uint64_t produced;
    uint32_t number;
    uint8_t kind, a, b, producer;
};

struct AudioPortEvent {
    uint64_t sample_time;
    uint32_t guest_frame;
    uint16_t scanline;
    uint16_t dot;
    uint8_t kind;
    uint8_t port;
    uint8_t value;
    uint8_t zero;
};

void audio_stats_set_cpu_driven(uint32_t tag);
void audio_stats_sink(int16_t left, int16_t right, bool dropped, uint32_t level);
void audio_stats_consume(uint32_t old_read_index, uint32_t frames, uint32_t level_after);
void audio_stats_priming(uint32_t level);
void audio_stats_underflow(uint32_t level, uint32_t missing);
void audio_stats_dsp_write(uint8_t reg, uint8_t value);
void audio_stats_cpu_port_write(uint8_t port, uint8_t value);
void audio_stats_port_applied(uint8_t port, uint8_t value);
void audio_stats_spc_port_read(uint8_t port, uint8_t value);
void audio_stats_spc_port_write(uint8_t port, uint8_t value);
void audio_stats_cpu_port_read(uint8_t port, uint8_t value);
void audio_stats_port_event(uint8_t kind, uint8_t port, uint8_t value);
// Whether a read of value by the SPC700 (the CPU) would note nothing new.
bool audio_stats_spc_port_read_quiet(uint8_t port, uint8_t value);
bool audio_stats_cpu_port_read_quiet(uint8_t port, uint8_t value);
// Takes the audio lock. Copies events max(first, oldest) .. total - 1, at
// most max of them, oldest first; returns how many.
uint32_t audio_stats_copy_port_events(uint64_t first, uint32_t max, AudioPortEvent* out, uint64_t* oldest,
                                      uint64_t* total);
void audio_stats_add_apu_cycles(uint64_t cycles);
void audio_stats_stall_nudge(bool host_consuming, uint64_t cycles_added);

// Name of a port event kind in the dump ("cpu_wr", ...), "?" for others.
const char* audio_stats_port_event_name(uint8_t kind);

// Reading the totals and the rings (dumps, tests).
const AudioStatsTotals* audio_stats_totals();
uint64_t audio_stats_event_count();
const AudioEvent* audio_stats_event_at(uint64_t index);   // slot index mod ring size
uint64_t audio_stats_port_event_count();

// The scanline/dot provider; nothing installs one by default.
void audio_stats_set_position_provider(void (*provider)(uint16_t* scanline, uint16_t* dot, uint32_t guest_frame,
                                                        uint64_t sample_time));
// The once-per-second clock (milliseconds); null restores the system's.
void audio_stats_set_tick_source(uint64_t (*ticks_ms)());
