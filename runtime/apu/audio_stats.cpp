// Temporary bodies while the statistics are being written.
#include "runtime/apu/audio_stats.h"

static AudioStatsTotals s_totals;
void audio_stats_set_cpu_driven(uint32_t) {}
void audio_stats_sink(int16_t, int16_t, bool, uint32_t) {}
void audio_stats_consume(uint32_t, uint32_t, uint32_t) {}
void audio_stats_priming(uint32_t) {}
void audio_stats_underflow(uint32_t, uint32_t) {}
void audio_stats_dsp_write(uint8_t, uint8_t) {}
void audio_stats_cpu_port_write(uint8_t, uint8_t) {}
void audio_stats_port_applied(uint8_t, uint8_t) {}
void audio_stats_spc_port_read(uint8_t, uint8_t) {}
void audio_stats_spc_port_write(uint8_t, uint8_t) {}
void audio_stats_cpu_port_read(uint8_t, uint8_t) {}
void audio_stats_port_event(uint8_t, uint8_t, uint8_t) {}
uint32_t audio_stats_copy_port_events(uint64_t, uint32_t, AudioPortEvent*, uint64_t* o, uint64_t* t)
{
    if (o) *o = 0;
    if (t) *t = 0;
    return 0;
}
void audio_stats_add_apu_cycles(uint64_t) {}
void audio_stats_stall_nudge(bool, uint64_t) {}
const char* audio_stats_port_event_name(uint8_t) { return "?"; }
const AudioStatsTotals* audio_stats_totals() { return &s_totals; }
uint64_t audio_stats_event_count() { return 0; }
const AudioEvent* audio_stats_event_at(uint64_t) { return nullptr; }
uint64_t audio_stats_port_event_count() { return 0; }
void audio_stats_set_position_provider(void (*)(uint16_t*, uint16_t*, uint32_t, uint64_t)) {}
void audio_stats_set_tick_source(uint64_t (*)()) {}
