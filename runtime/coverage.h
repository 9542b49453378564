// Coverage capture ("tier2"): records every fallback from translated code
// into the interpreter, interpreted-instruction costs and work-RAM routines
// for the code generator. Capture is not built yet: the entry points exist
// for their callers (frame runner, interpreter bridge, host) and do nothing
// while capture is off, which it always is for now.
#pragma once
#include <cstdint>

struct FallbackSite {
    uint32_t site_pc24;
    uint32_t target_pc24;
    uint8_t mxe;        // bits 0-1 entry M/X, bit 2 emulation
    uint8_t site_kind;  // 0 indirect_dispatch .. 4 goto_gap
    uint64_t completed_hits, observed_hits, yielded_hits, pending_hits;
    uint64_t sequence;
    uint32_t journal_flags; // bit 0 journaled by tier2_site_record, bit 3 by the bridge
    const char* fallback_reason;
    uint64_t bail_hits;
    int32_t first_frame, last_frame;
};

void tier2_set_title_default(bool on);
void tier2_set_mod_request(bool on);
void tier2_set_config(bool exposure, int32_t config_value, int32_t launch_value);
bool tier2_capture_enabled();
const char* tier2_capture_source();
bool tier2_config_flag();

// Returns the site index or -1 (always -1 while capture is off).
int32_t tier2_site_record(uint32_t site, uint32_t target, uint8_t mxe, uint8_t kind, int32_t mode);
// The site record behind an index from tier2_site_record, or null.
FallbackSite* tier2_site(int32_t index);
void tier2_record_cost(bool sa1, uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles);
void tier2_record_cpu_cost(uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles);
void tier2_frame_tick();
void tier2_checkpoint(const char* title);
void tier2_journal_flush();
void tier2_journal_site(int32_t index);
uint64_t tier2_next_sequence();
bool tier2_has_rom_identity();
