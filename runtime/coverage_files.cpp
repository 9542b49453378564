// Coverage capture files: the append-only discovery journal (".jsonl") and
// the per-run manifest (".json").
//
// Journal line:  header("discovery") "row": site-object "}\n"
// Manifest:      header("coverage") counters, "discoveries":[sites],
//                "ram_routines_overflow", "ram_routines":[...], "costs":[...],
//                "checkpoint_complete":true
// where header = {"schema":"korvane tier2 <kind> v2","capture_id":..,
// "rom_title":..,"sequence":..,"identity":{six texts}, (left open).
//
// The manifest is written to "<path>.tmp", committed to the disk and renamed
// over the previous one, so a reader (or a crash) never sees half of it. The
// journal is block-buffered and flushed about once a second by the frame
// tick. Every text that goes into a JSON string is escaped.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/coverage_internal.h"
#include "runtime/interp_bridge.h"
#include "runtime/machine.h"
#include "runtime/state/safe_file.h"

// ---- Output buffer ----------------------------------------------------------

void tier2_out_drain(Tier2Out* o)
{
    // Without a sink the text stays in the buffer, so an in-memory writer such as the journal line
    // can only run out of room, never lose its beginning.
    if (!o->sink || o->len == 0) return;
    // A short write sets the sticky error, but the length is reset all the same, so later output
    // keeps flowing through the buffer and the caller tests the error once at the end.
    if (std::fwrite(o->buf, 1, o->len, o->sink) != o->len) o->error = true;
    o->len = 0;
}

// Formats straight into the free part of the buffer. If the text does not fit and there is a sink,
// the buffer is drained and the text formatted once more from the start. With 65500 of 65536 bytes
// used, a 100-character text finds room for 36, so the buffer is written out and the second
// attempt starts at 0. A text that does not fit an empty buffer, or any overflow without a sink,
// sets the error.
void tier2_out_printf(Tier2Out* o, const char* fmt, ...)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        // The argument list is used up by vsnprintf, so each attempt has to start its own.
        va_list ap;
        va_start(ap, fmt);
        size_t room = o->cap - o->len;
        int n = std::vsnprintf(o->buf + o->len, room, fmt, ap);
        va_end(ap);
        if (n < 0) {
            o->error = true;
            return;
        }
        // A result equal to the room is already a truncation, because vsnprintf needs one byte for
        // the NUL.
        if ((size_t)n < room) {
            o->len += (size_t)n;
            return;
        }
        // Cuts off the truncated tail, so that only whole pieces count as buffer content.
        o->buf[o->len] = 0;
        if (!o->sink || attempt) break;
        tier2_out_drain(o);
    }
    o->error = true;
}

// Keeps one byte free behind the text, so the room computed by tier2_out_printf is at least 1 and
// its terminator always has a place.
static void out_char(Tier2Out* o, char c)
{
    if (o->len + 1 >= o->cap) tier2_out_drain(o);
    if (o->len + 1 >= o->cap) {
        o->error = true;
        return;
    }
    o->buf[o->len++] = c;
}

void tier2_out_escaped(Tier2Out* o, const char* text)
{
    static const char hex[] = "0123456789abcdef";
    if (!text) return;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out_char(o, '\\');
            out_char(o, (char)c);
        } else if (c < 0x20 || c >= 0x7F) {
            const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            for (char e : esc) out_char(o, e);
        } else {
            out_char(o, (char)c);
        }
    }
}

static void out_string(Tier2Out* o, const char* text)
{
    out_char(o, '"');
    tier2_out_escaped(o, text);
    out_char(o, '"');
}

// ---- Shared pieces ----------------------------------------------------------

static const char* const k_entry_mx[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
static const char* const k_site_kind[5] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};

// A kind outside the table is reported as "indirect_dispatch" instead of reading past the end.
static const char* site_kind_name(uint8_t kind) { return kind < 5 ? k_site_kind[kind] : k_site_kind[0]; }

// The title as "rom_title" prints it: at most 127 characters, control
// characters, '"' and '\' replaced by '_'.
static void rom_title(const char* title, char* out)
{
    if (!title) title = "unknown";
    size_t n = 0;
    // The NUL is tested before the limit, and n stops at 127 at the latest, which leaves the last
    // of the caller's 128 bytes for the terminator.
    for (; title[n] && n < TIER2_ROM_TITLE; n++) {
        unsigned char c = (unsigned char)title[n];
        out[n] = (c < 0x20 || c == 0x7F || c == '"' || c == '\\') ? '_' : (char)c;
    }
    out[n] = 0;
}

// Ends with a comma after the identity object and leaves the outer object open, so the caller must
// go on directly with a key and close the brace itself.
static void write_header(Tier2Out* o, const char* kind, const char* title, uint64_t sequence)
{
    const Tier2State& s = g_tier2;
    char shown[TIER2_ROM_TITLE + 1];
    rom_title(title, shown);
    tier2_out_printf(o, "{\"schema\":\"korvane tier2 %s v2\",\"capture_id\":", kind);
    out_string(o, s.capture_id);
    tier2_out_printf(o, ",\"rom_title\":");
    out_string(o, shown);
    tier2_out_printf(o, ",\"sequence\":%llu,\"identity\":{\"rom_sha256\":", (unsigned long long)sequence);
    out_string(o, s.rom_sha256);
    tier2_out_printf(o, ",\"module_id\":");
    out_string(o, s.module_id);
    tier2_out_printf(o, ",\"program_digest\":");
    out_string(o, s.program_digest);
    tier2_out_printf(o, ",\"build_digest\":");
    out_string(o, s.build_digest);
    tier2_out_printf(o, ",\"generation_digest\":");
    out_string(o, s.generation_digest);
    tier2_out_printf(o, ",\"mapper\":");
    out_string(o, s.mapper);
    tier2_out_printf(o, "},");
}

static void write_site(Tier2Out* o, const FallbackSite& f)
{
    // Addresses are masked to 24 bits so that they print as exactly six digits. The low two bits
    // of mxe are M and X, bit 2 is emulation: mxe = 5 prints "M0X1" with emulation 1.
    tier2_out_printf(o, "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                        "\"site_kind\":\"%s\",\"fallback_reason\":",
                     f.site_pc24 & 0xFFFFFF, f.target_pc24 & 0xFFFFFF, k_entry_mx[f.mxe & 3], (unsigned)(f.mxe >> 2 & 1),
                     site_kind_name(f.site_kind));
    out_string(o, f.fallback_reason ? f.fallback_reason : "exact_entry_unavailable");
    tier2_out_printf(o,
                     ",\"observed_hits\":%llu,\"completed_hits\":%llu,\"yielded_hits\":%llu,\"pending_hits\":%llu,"
                     "\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,\"last_frame\":%d}",
                     (unsigned long long)f.observed_hits, (unsigned long long)f.completed_hits,
                     (unsigned long long)f.yielded_hits, (unsigned long long)f.pending_hits,
                     (unsigned long long)f.bail_hits, (unsigned long long)f.sequence, (int)f.first_frame,
                     (int)f.last_frame);
}

// ---- Journal ----------------------------------------------------------------

static char s_journal_buffer[64 * 1024];

static void journal_at_exit() { tier2_journal_close(); }

// Returns the open journal, opening it on first use, or null when capture is off or the journal
// has failed. The identity call comes before the path is looked at.
FILE* tier2_journal_open(const char* title)
{
    Tier2State& s = g_tier2;
    if (!tier2_capture_enabled()) return nullptr;
    tier2_capture_identity(title);
    // Tested before the open handle, so after a failed flush the journal is no longer handed out
    // even though it is still open. A failed open is likewise not retried for every site.
    if (s.journal_failed) return nullptr;
    if (s.journal) return s.journal;
    if (!s.journal_path[0]) {
        s.journal_failed = true;
        return nullptr;
    }
    s.journal = std::fopen(s.journal_path, "ab");
    if (!s.journal) {
        std::fprintf(stderr, "[coverage] cannot open journal: %s\n", s.journal_path);
        s.journal_failed = true;
        return nullptr;
    }
    // setvbuf has to come before any other operation on the stream, and the buffer is static
    // because it must outlive the stream, which may stay open until exit.
    std::setvbuf(s.journal, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
    // The journal can be closed and opened again; the flag keeps the exit handler registered only
    // once.
    if (!s.journal_atexit) {
        s.journal_atexit = true;
        std::atexit(journal_at_exit);
    }
    return s.journal;
}

void tier2_journal_flush()
{
    Tier2State& s = g_tier2;
    if (!s.journal) return;
    if (std::fflush(s.journal) != 0) {
        std::fprintf(stderr, "[coverage] journal flush failed\n");
        s.journal_failed = true;
    }
}

void tier2_journal_close()
{
    Tier2State& s = g_tier2;
    if (!s.journal) return;
    FILE* f = s.journal;
    // Cleared before fclose, since the handle is unusable afterwards even if closing fails. A
    // second close then does nothing, and a later open appends to the file.
    s.journal = nullptr;
    if (std::fclose(f) != 0) std::fprintf(stderr, "[coverage] journal close failed\n");
}

bool tier2_journal_failed() { return g_tier2.journal_failed; }

// Appends one discovery line for the site at this index. Bad indexes are ignored; a line that
// cannot be opened, formatted or written raises journal_write_failures, which the next manifest
// reports.
void tier2_journal_site(int32_t index)
{
    Tier2State& s = g_tier2;
    if (!s.enabled || index < 0 || index >= s.site_count) return;
    FILE* f = tier2_journal_open(snes_game_name());
    if (!f) {
        s.journal_write_failures++;
        return;
    }
    // The whole line is formatted first so that the file only ever receives
    // complete lines from us.
    static char line[16 * 1024];
    // No sink is given, so a line that outgrows the buffer sets the error and is dropped whole
    // instead of being written in part.
    Tier2Out o = {line, sizeof line, 0, nullptr, false};
    // Uses the current sequence number without advancing it; the manifest takes a new one.
    write_header(&o, "discovery", snes_game_name(), s.sequence);
    tier2_out_printf(&o, "\"row\":");
    write_site(&o, s.sites[index]);
    tier2_out_printf(&o, "}\n");
    if (o.error || std::fwrite(line, 1, o.len, f) != o.len) s.journal_write_failures++;
}

// ---- Manifest ---------------------------------------------------------------

static void write_ram_routine(Tier2Out* o, const InterpRamRoutine& r)
{
    static const char hex[] = "0123456789ABCDEF";
    uint32_t len = r.length;
    bool terminated = len != 0;
    // Length 0 means no end was found: the full capture window is dumped with "terminated" false.
    // A length above the window is cut to it but still counts as terminated, so the loop below
    // stays inside r.bytes.
    if (len == 0 || len > INTERP_RAM_ROUTINE_BYTES) len = INTERP_RAM_ROUTINE_BYTES;
    tier2_out_printf(o,
                     "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\","
                     "\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\","
                     "\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"",
                     r.address & 0xFFFFFF, len, terminated ? "true" : "false", r.hash, (unsigned long long)r.hits,
                     (int)r.first_frame, r.site & 0xFFFFFF, k_entry_mx[r.mode & 3], (unsigned)(r.mode >> 2 & 1),
                     r.nondeterministic ? "true" : "false");
    for (uint32_t i = 0; i < len; i++) {
        out_char(o, hex[r.bytes[i] >> 4]);
        out_char(o, hex[r.bytes[i] & 15]);
    }
    tier2_out_printf(o, "\"}");
}

static void write_manifest_body(Tier2Out* o, const char* title)
{
    Tier2State& s = g_tier2;
    // Taken before anything is written, so a checkpoint that later fails has still used up its
    // number.
    uint64_t sequence = tier2_next_sequence();
    write_header(o, "coverage", title, sequence);
    // A failed journal counts as one more failure on top of the lost lines: 3 lost lines and a
    // failed journal give 4.
    uint64_t failures = s.journal_write_failures + (s.journal_failed ? 1 : 0);
    tier2_out_printf(o,
                     "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
                     "\"journal_write_failures\":%llu,\"discoveries\":[",
                     s.total_tier_hits, (int)s.site_count, (unsigned long long)s.overflowed_tuples,
                     (unsigned long long)failures);
    for (int32_t i = 0; i < s.site_count; i++) {
        tier2_out_printf(o, "%s  ", i ? ",\n" : "\n");
        write_site(o, s.sites[i]);
    }
    tier2_out_printf(o, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
                     (unsigned long long)g_interp_ram_routine_overflow);
    uint32_t routines = g_interp_ram_routine_count;
    // The count is clamped to the table size before it is used as an index limit.
    if (routines > INTERP_RAM_ROUTINES) routines = INTERP_RAM_ROUTINES;
    for (uint32_t i = 0; i < routines; i++) {
        tier2_out_printf(o, "%s  ", i ? ",\n" : "\n");
        write_ram_routine(o, g_interp_ram_routines[i]);
    }
    tier2_out_printf(o, "],");
    tier2_out_printf(o, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s.dropped_cost_samples);
    // Unused slots are skipped, so the slot index cannot tell whether a comma is due.
    bool first = true;
    // The table does not exist until the first sample; the null test then yields an empty array.
    for (int i = 0; s.costs && i < TIER2_COST_SLOTS; i++) {
        const Tier2CostSlot& c = s.costs[i];
        if (!c.used) continue;
        tier2_out_printf(o,
                         "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
                         "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"M%uX%u\",\"emulation\":%u,"
                         "\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                         first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.target & 0xFFFFFF,
                         (unsigned)(c.mx >> 1 & 1), (unsigned)(c.mx & 1), (unsigned)(c.emulation & 1),
                         (unsigned long long)c.instructions, (unsigned long long)c.cycles);
        first = false;
    }
    tier2_out_printf(o, "],");
    // Written last, so its presence shows that the body was produced to the end.
    tier2_out_printf(o, "\"checkpoint_complete\":true}\n");
}

// Writes the manifest beside its target and replaces the target only when every step succeeded.
// Returns false when capture is off, the path is empty or a step fails.
bool tier2_write_checkpoint(const char* path, const char* title)
{
    if (!g_tier2.enabled || !path || !path[0]) return false;
    char tmp[1100];
    if (!safe_file_tmp_path(path, tmp, sizeof tmp)) {
        std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", path);
        return false;
    }
    FILE* f = std::fopen(tmp, "wb");
    if (!f) {
        std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
        return false;
    }
    static char buffer[64 * 1024];
    Tier2Out o = {buffer, sizeof buffer, 0, f, false};
    write_manifest_body(&o, title);
    // The tail of the manifest is still in the buffer here; it must reach the stream before the
    // error checks and the commit.
    tier2_out_drain(&o);
    bool ok = !o.error && !std::ferror(f) && safe_file_commit(f);
    // fclose stands first so that the file is closed even when an earlier step failed, and its own
    // failure also prevents the rename.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && safe_file_publish(tmp, path);
    if (!ok) {
        std::remove(tmp);
        std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
    }
    // Runs whether or not the manifest succeeded, so journal lines written so far leave the buffer
    // too.
    tier2_journal_flush();
    return ok;
}

static bool verbose_checkpoints()
{
    static int verbose = -1;
    if (verbose < 0) {
        const char* v = std::getenv("KORVANE_TIER2_VERBOSE");
        // Unset, empty or starting with '0' means off. The answer is cached, so later changes to
        // the environment have no effect.
        verbose = v && v[0] && v[0] != '0';
    }
    return verbose != 0;
}

void tier2_checkpoint(const char* title)
{
    // Without a ROM identity no manifest is written at all.
    if (!tier2_capture_enabled() || !tier2_has_rom_identity()) return;
    const char* path = tier2_manifest_path(title);
    if (tier2_write_checkpoint(path, title) && verbose_checkpoints())
        std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}
