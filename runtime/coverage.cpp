// Coverage capture, inert for now: the setters keep their inputs, capture
// stays off, and every recording entry returns at once.
#include "runtime/coverage.h"

static bool s_title_default;
static bool s_mod_request;
static bool s_exposure;
static int32_t s_config_value = -1;
static int32_t s_launch_value = -1;
static uint64_t s_sequence;

void tier2_set_title_default(bool on) { s_title_default = on; }
void tier2_set_mod_request(bool on) { s_mod_request = on; }
void tier2_set_config(bool exposure, int32_t config_value, int32_t launch_value)
{
    s_exposure = exposure;
    s_config_value = config_value;
    s_launch_value = launch_value;
}
bool tier2_capture_enabled() { return false; }
const char* tier2_capture_source() { return "default"; }
bool tier2_config_flag() { return s_exposure; }

int32_t tier2_site_record(uint32_t, uint32_t, uint8_t, uint8_t, int32_t) { return -1; }
FallbackSite* tier2_site(int32_t) { return nullptr; }
void tier2_record_cost(bool, uint32_t, uint8_t, uint8_t, uint64_t) {}
void tier2_record_cpu_cost(uint32_t, uint8_t, uint8_t, uint64_t) {}
void tier2_frame_tick() {}
void tier2_checkpoint(const char*) {}
void tier2_journal_flush() {}
void tier2_journal_site(int32_t) {}
uint64_t tier2_next_sequence() { return ++s_sequence; }
bool tier2_has_rom_identity() { return false; }
