// Coverage capture ("tier2"): records what the translated code cannot do by
// itself, so that the code generator can translate more next time: every
// site where control fell back to the interpreter, samples of interpreted
// instruction cost per target, and the work-RAM routines the interpreter
// bridge found. Two files per run: an append-only journal (".jsonl", one
// line per newly discovered site) and a manifest (".json"), a complete
// document replaced atomically at every checkpoint.
//
// Capture is off unless the title, a mod package, config.ini, the command
// line or the environment turns it on. While it is off every recording entry
// returns at once: no allocation, no I/O. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

enum : uint8_t {
    TIER2_SITE_INDIRECT_DISPATCH = 0,
    TIER2_SITE_INDIRECT_GOTO = 1,
    TIER2_SITE_BANK_MISS = 2,
    TIER2_SITE_CALL_GAP = 3,
    TIER2_SITE_GOTO_GAP = 4,
};

enum : uint32_t {
    TIER2_JOURNALED_BY_RECORD = 1u << 0, // discovery row written by tier2_site_record
    TIER2_JOURNALED_BY_BRIDGE = 1u << 3, // discovery row written by the interpreter bridge
};

enum {
    TIER2_MAX_SITES = 65536,
    TIER2_INDEX_SLOTS = 131072,
    TIER2_COST_SLOTS = 131072,
    TIER2_COST_PROBES = 32,
};

struct FallbackSite {
    uint32_t site_pc24;   // where translated code gave up
    uint32_t target_pc24; // the target it cannot reach
    uint8_t mxe;          // bits 0-1 entry M/X (0 M0X0 .. 3 M1X1), bit 2 emulation
    uint8_t site_kind;    // TIER2_SITE_*
    uint64_t completed_hits, observed_hits, yielded_hits, pending_hits;
    uint64_t sequence;        // sequence number of the last counted hit
    uint32_t journal_flags;   // TIER2_JOURNALED_*
    const char* fallback_reason; // interned; never null once created
    uint64_t bail_hits;
    int32_t first_frame, last_frame;
};

// ---- Decision ---------------------------------------------------------------

void tier2_set_title_default(bool on);
void tier2_set_mod_request(bool on);
// exposure: --expose-coverage-mod or the exposure setting; config_value and
// launch_value: 0 off, 1 on, -1 not given.
void tier2_set_config(bool exposure, int32_t config_value, int32_t launch_value);
bool tier2_capture_enabled();
// "default", "mod", "config", "environment", "journal environment" or "launch".
const char* tier2_capture_source();
bool tier2_config_flag();

// ---- Recording --------------------------------------------------------------

// Finds or creates the site; a negative mode also counts a pending hit and
// journals a new site. Returns the site index or -1 (always -1 while capture
// is off, and when the site cannot be stored).
int32_t tier2_site_record(uint32_t site, uint32_t target, uint8_t mxe, uint8_t kind, int32_t mode);
// The site record behind an index from tier2_site_record, or null. The
// pointer is valid until the next tier2_site_record call.
FallbackSite* tier2_site(int32_t index);
int32_t tier2_site_count();
void tier2_record_cost(bool sa1, uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles);
void tier2_record_cpu_cost(uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles);
// The text recorded as a new site's fallback reason.
const char* tier2_fallback_reason(uint32_t target, uint8_t mxe, const FallbackSite* sites, uint32_t site_count);

// Once per guest frame: flushes the journal when the wall-clock second
// changes and writes a checkpoint every few seconds.
void tier2_frame_tick();

// ---- Files ------------------------------------------------------------------

// Builds the capture id and the two paths once (a later decision that turns
// capture on rebuilds an identity built while it was off).
void tier2_capture_identity(const char* title);
// Writes the manifest now (only with capture on and a ROM identity).
void tier2_checkpoint(const char* title);
// Writes the manifest to path (tmp + rename); false when nothing was published.
bool tier2_write_checkpoint(const char* path, const char* title);
FILE* tier2_journal_open(const char* title);
void tier2_journal_flush();
void tier2_journal_close();
bool tier2_journal_failed();
// Appends the site's discovery row to the journal.
void tier2_journal_site(int32_t index);
uint64_t tier2_next_sequence();
const char* tier2_manifest_path(const char* title);
const char* tier2_journal_path();
const char* tier2_capture_id();
bool tier2_has_rom_identity();

// ---- Set by the game module -------------------------------------------------

// Identity texts printed in every header; null leaves a text as it is.
void tier2_set_identity(const char* rom_sha256, const char* program_digest, const char* generation_digest,
                        const char* module_id, const char* mapper);
// Asked for a new site's fallback reason with (target, mxe, the site table,
// the number of sites including the one being created); null or an empty
// text keeps the default reason.
typedef const char* (*Tier2ExactEntryResolver)(uint32_t target, uint8_t mxe, const FallbackSite* sites,
                                               uint32_t site_count);
void tier2_set_exact_entry_resolver(Tier2ExactEntryResolver hook);
// Called when capture goes from on to off.
void tier2_set_capture_off_hook(void (*hook)());
void tier2_set_total_tier_hits(long hits);

// Drops every site, cost sample, counter, decision input and the identity,
// and closes the journal (the build digest is kept: the executable does not
// change within a run). For tests and a fresh capture.
void tier2_reset();
