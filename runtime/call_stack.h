// Call-stack tracker: translated code has no guest call stack a debugger can
// show, so every entry into a translated function (and every interpreter
// bridge entry) pushes a name and every exit pops it. Crash reports print it
// and the call write log is started from it.
#pragma once
#include <cstdint>
#include <cstdio>

enum { OZMAR_STACK_MAX = 64, OZMAR_ABANDON_SITES_MAX = 256 };

struct OzmarAbandonSite {
    uint32_t site;        // 24-bit address
    uint64_t hits;
    int32_t first_frame;
    int32_t last_frame;
    uint8_t last_hrv;
};

// Filled by the game module; the runtime only prints it.
struct OzmarAbandonTable {
    uint64_t total_hits;
    int32_t distinct_sites;   // at most 256
    uint64_t overflowed_hits;
    OzmarAbandonSite sites[OZMAR_ABANDON_SITES_MAX];
};

extern const char* g_last_ozmar_func;
extern OzmarAbandonTable g_ozmar_abandons;

void ozmar_stack_push(const char* name);
void ozmar_stack_pop();
void ozmar_stack_pop_frame();
void ozmar_stack_reset();
void ozmar_stack_print();
void ozmar_stack_print_to(FILE* f);

// Pushes and pops counted, including those beyond the 64 stored entries.
int32_t ozmar_stack_depth();
// Number of stored names (at most 64).
int32_t ozmar_stack_stored();
// Name at distance i from the top (0 = innermost), or null.
const char* ozmar_stack_name(int32_t i);

void ozmar_report_unresolved_abandons(FILE* f);
void ozmar_report_stack_balance(FILE* f);
void ozmar_report_dispatch_log(FILE* f);
