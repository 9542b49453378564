// The coverage capture's own state, shared by its decision/recording half
// (coverage.cpp) and its file half (coverage_files.cpp). Nothing outside
// these two files includes this.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/coverage.h"

enum {
    TIER2_PATH_MAX = 1024,      // manifest and journal paths, with the NUL
    TIER2_IDENTITY_TEXT = 128,  // each identity text, with the NUL
    TIER2_TITLE_SANITISED = 79, // directory and capture-id form of the title
    TIER2_ROM_TITLE = 127,      // "rom_title" form of the title
};

struct Tier2CostSlot {
    uint32_t target;
    uint8_t mx;        // M << 1 | X
    uint8_t emulation;
    uint8_t used;
    uint8_t processor; // 0 S-CPU, 1 SA-1
    uint64_t instructions;
    uint64_t cycles;
};

struct Tier2State {
    // Decision inputs and result.
    bool title_default;
    bool mod_request;
    bool exposure;
    int32_t config_value = -1; // -1 not given
    int32_t launch_value = -1; // -1 not given
    bool enabled;         // the decided state
    bool decided;
    const char* source = "default";
    bool invalid_reported; // the invalid-boolean line is printed once

    // Identity.
    bool identity_built;
    bool identity_built_off; // built while capture was off: rebuilt when it turns on
    char build_digest[65];
    char capture_id[192];
    char manifest_path[TIER2_PATH_MAX];
    char journal_path[TIER2_PATH_MAX];
    bool journal_failed;
    uint32_t capture_counter;
    char rom_sha256[TIER2_IDENTITY_TEXT];
    char program_digest[TIER2_IDENTITY_TEXT];
    char generation_digest[TIER2_IDENTITY_TEXT];
    char module_id[TIER2_IDENTITY_TEXT] = "main";
    char mapper[TIER2_IDENTITY_TEXT] = "unknown";

    // Sites: a table in creation order and an open-addressed index into it.
    FallbackSite* sites;
    int32_t site_count;
    int32_t site_capacity;
    int32_t* site_index; // TIER2_INDEX_SLOTS entries, -1 empty

    // Cost samples.
    Tier2CostSlot* costs; // TIER2_COST_SLOTS entries, allocated on first sample
    uint64_t dropped_cost_samples;

    // Counters.
    long total_tier_hits;
    uint64_t overflowed_tuples;
    uint64_t journal_write_failures;
    uint64_t sequence;

    // Journal.
    FILE* journal;
    bool journal_atexit;

    // Frame tick.
    bool tick_started;
    int64_t tick_second;
    int64_t checkpoint_start;

    // Game-module hooks.
    Tier2ExactEntryResolver resolver;
    void (*capture_off_hook)();
};

extern Tier2State g_tier2;

// Appends to a caller's buffer; when a sink is set the buffer is written out
// whenever it fills. The first failure is sticky.
struct Tier2Out {
    char* buf;
    size_t cap;
    size_t len;
    FILE* sink;
    bool error;
};

void tier2_out_printf(Tier2Out* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes text as JSON string content (no quotes): '"' and '\' are escaped,
// control characters and bytes from 0x7F up become \u00XX.
void tier2_out_escaped(Tier2Out* o, const char* text);
void tier2_out_drain(Tier2Out* o);

// Sanitising of the title for directory names and capture ids.
void tier2_sanitise_title(const char* title, char* out, size_t out_size);
