// The tracker keeps 64 name pointers (never copies) and a depth. A push
// beyond 64 stores nothing but is still counted, so the matching pop does not
// take away a level that was stored; the stored names stay aligned with the
// calls that pushed them.
#include "runtime/call_stack.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/machine.h"
#include "runtime/state/write_log.h"

// Keeps a fixed array of name pointers plus a counted depth, and derives the innermost name, the
// printed stack and the bounds of a call record from them. Push and pop must be paired, because a
// pop only lowers the count and never checks which name leaves. A push whose name matches a prefix
// can open a write-log record, which the matching pop or a reset closes. The report functions
// write JSON members to a file the caller has opened.
const char* g_last_ozmar_func = "(none)";
OzmarAbandonTable g_ozmar_abandons;

// Only the pointers are kept, so each string must outlive its entry.
static const char* s_names[OZMAR_STACK_MAX];
static int32_t s_depth;                 // counted depth, may exceed 64
static uint8_t s_entry_call_kind[OZMAR_STACK_MAX];
static uint16_t s_entry_s[OZMAR_STACK_MAX];
static uint8_t s_entry_flag_a[OZMAR_STACK_MAX];
static uint8_t s_entry_flag_b[OZMAR_STACK_MAX];
// -1 means no record is open. A push at depth 3 stores 3, deeper pushes leave it alone, and the
// pop that finds depth 4 ends the record.
static int32_t s_trigger_depth = -1;    // depth before the push that started a call record
static const char* s_prefix;
static size_t s_prefix_len;
static int s_cap_abort = -1;
static double s_frame_stamp;

static void tracker_read_prefix()
{
    // The environment is read once; an unset or empty variable selects the built-in prefix.
    if (s_prefix) return;
    const char* v = std::getenv("KORVANE_WLOG_FUNC_PREFIX");
    s_prefix = (v && *v) ? v : "vram_payload_handler_M";
    s_prefix_len = std::strlen(s_prefix);
}

void ozmar_stack_push(const char* name)
{
    if (s_depth < OZMAR_STACK_MAX) {
        int32_t d = s_depth;
        s_names[d] = name;
        uint8_t kind = g_cpu.call_kind;
        s_entry_call_kind[d] = (kind == 2 || kind == 3) ? kind : 0;
        s_entry_s[d] = g_cpu.s;
        s_entry_flag_a[d] = 0;
        s_entry_flag_b[d] = 0;
        s_depth++;
        // One record at a time: while one is open, a nested matching name does not start another.
        if (s_trigger_depth == -1 && wlog_should_trace()) {
            tracker_read_prefix();
            if (name && std::strncmp(name, s_prefix, s_prefix_len) == 0) {
                s_trigger_depth = d;
                wlog_call_begin(name);
            }
        }
    } else {
        // -1 means not decided yet. The variable's presence is enough, even with an empty value.
        if (s_cap_abort < 0) s_cap_abort = std::getenv("KORVANE_STACK_CAP_ABORT") != nullptr;
        if (s_cap_abort) {
            std::fprintf(stderr, "\n[ozmar-stack-cap] next=%s depth=%d\n", name ? name : "(null)", (int)s_depth);
            ozmar_stack_print();
            std::fflush(stderr);
            std::abort();
        }
        s_depth++;
    }
    g_last_ozmar_func = name;
}

void ozmar_stack_pop_frame()
{
    if (s_depth <= 0) {
        g_last_ozmar_func = "(none)";
        return;
    }
    // Tested before the decrement. With no record open the sum is 0, which the check above has
    // already ruled out.
    if (s_depth == s_trigger_depth + 1) {
        wlog_call_end();
        s_trigger_depth = -1;
    }
    s_depth--;
    if (s_depth == 0) g_last_ozmar_func = "(none)";
    else if (s_depth <= OZMAR_STACK_MAX) g_last_ozmar_func = s_names[s_depth - 1];
    // Above 64 the innermost stored name stays the best answer we have.
    else g_last_ozmar_func = s_names[OZMAR_STACK_MAX - 1];
}

void ozmar_stack_pop() { ozmar_stack_pop_frame(); }

void ozmar_stack_reset()
{
    s_depth = 0;
    s_frame_stamp = (double)std::clock() / CLOCKS_PER_SEC;
    std::memset(s_entry_flag_a, 0, sizeof s_entry_flag_a);
    std::memset(s_entry_flag_b, 0, sizeof s_entry_flag_b);
    // A call record cannot outlive the frame whose stack started it.
    if (s_trigger_depth != -1) {
        wlog_call_end();
        s_trigger_depth = -1;
    }
}

int32_t ozmar_stack_depth() { return s_depth; }
int32_t ozmar_stack_stored() { return s_depth < OZMAR_STACK_MAX ? s_depth : OZMAR_STACK_MAX; }

const char* ozmar_stack_name(int32_t i)
{
    int32_t n = ozmar_stack_stored();
    if (i < 0 || i >= n) return nullptr;
    // With depth 70, n is 64 and i = 0 gives s_names[63], the innermost stored name rather than
    // the innermost call.
    return s_names[n - 1 - i];
}

void ozmar_stack_print_to(FILE* f)
{
    int32_t n = ozmar_stack_stored();
    // The heading gives the counted depth, so it can exceed the number of lines listed.
    std::fprintf(f, "Ozmar call stack (%d deep):\n", (int)s_depth);
    for (int32_t i = 0; i < n; i++) {
        const char* name = s_names[n - 1 - i];
        std::fprintf(f, "  [%d] %s\n", (int)i, name ? name : "(null)");
    }
}

void ozmar_stack_print() { ozmar_stack_print_to(stderr); }

void ozmar_report_unresolved_abandons(FILE* f)
{
    const OzmarAbandonTable& t = g_ozmar_abandons;
    int32_t n = t.distinct_sites;
    // The count is clamped to the array at both ends, and the clamped value is what gets printed.
    if (n < 0) n = 0;
    if (n > OZMAR_ABANDON_SITES_MAX) n = OZMAR_ABANDON_SITES_MAX;
    std::fprintf(f,
                 "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
                 "    \"overflowed_hits\": %llu,\n    \"sites\": [",
                 (unsigned long long)t.total_hits, (int)n, (unsigned long long)t.overflowed_hits);
    for (int32_t i = 0; i < n; i++) {
        const OzmarAbandonSite& s = t.sites[i];
        std::fprintf(f,
                     "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, \"last_hrv\": %u}",
                     i ? "," : "", (unsigned)(s.site & 0xFFFFFF), (unsigned long long)s.hits, (int)s.first_frame,
                     (int)s.last_frame, (unsigned)s.last_hrv);
    }
    // The trailing comma means the caller must write another member after this one.
    std::fprintf(f, "\n    ]\n  },\n");
}

void ozmar_report_stack_balance(FILE* f)
{
    // Fixed output: no balance is computed here.
    std::fprintf(f, "  \"stack_balance\": [],\n");
    std::fprintf(f, "  \"stack_balance_disabled\": true,\n");
}

void ozmar_report_dispatch_log(FILE* f)
{
    std::fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
