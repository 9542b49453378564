// Audio statistics: production and consumption totals with the optional
// once-per-second line, the audio event ring and the port event ring.
#include "runtime/apu/audio_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/audio_lock.h"
#include "runtime/machine.h"

// Keeps running totals and two event rings describing how sound is produced, dropped and consumed
// and how the four APU ports are used. Each produced sample passes through audio_stats_sink, which
// also drives the once-per-second line; the other recorders add to the totals or push events. Port
// events go into both rings, and repeated port reads are filtered through a small memory per port.
// Only the port event copy takes the audio lock; the recorders change shared state without taking
// it.
static AudioStatsTotals s_totals;
// Tag of whoever is running the APU now: it decides which production total a sample counts towards
// and is stamped on each event.
static uint32_t s_producer;

static AudioEvent s_events[AUDIO_EVENT_RING_SIZE];
// Free-running; the slot is the index modulo the ring size, so an index also tells whether its
// entry has been overwritten.
static uint64_t s_event_count;
static bool s_drop_run_open;
static uint64_t s_drop_run_index;

static AudioPortEvent s_port_events[AUDIO_PORT_EVENT_RING_SIZE];
static uint64_t s_port_event_count;

// What was last logged for a port, so that a polling loop does not flood the rings. A flag marks a
// write since the last logged read and lets the next read through even if the byte is the same.
struct PortMemory {
    uint8_t spc_read, cpu_read, spc_wrote;
    bool applied_since_spc_read, spc_wrote_since_cpu_read;
};
static PortMemory s_ports[4];

static void (*s_position_provider)(uint16_t*, uint16_t*, uint32_t, uint64_t);

static uint64_t system_ticks_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
static uint64_t (*s_ticks_ms)() = system_ticks_ms;

// Once-per-second line.
static int s_line_mode = -1;   // -1 undecided, 0 off, 1 on
static FILE* s_line_file;
static bool s_line_header_done;
static bool s_line_tick_seen;
static uint64_t s_line_last_second;

void audio_stats_set_tick_source(uint64_t (*ticks_ms)()) { s_ticks_ms = ticks_ms ? ticks_ms : system_ticks_ms; }

void audio_stats_set_position_provider(void (*provider)(uint16_t*, uint16_t*, uint32_t, uint64_t))
{
    s_position_provider = provider;
}

void audio_stats_set_cpu_driven(uint32_t tag) { s_producer = tag; }

// Returns the free-running index, which lets audio_stats_sink go on counting in an entry it pushed
// earlier.
static uint64_t push_event(uint8_t kind, uint32_t number, uint8_t a, uint8_t b)
{
    uint64_t index = s_event_count++;
    AudioEvent& e = s_events[index % AUDIO_EVENT_RING_SIZE];
    e.produced = s_totals.produced;
    e.number = number;
    e.kind = kind;
    e.a = a;
    e.b = b;
    e.producer = (uint8_t)s_producer;
    return index;
}

static void close_drop_run() { s_drop_run_open = false; }

// Reached for each sample, so it returns at once until the clock enters another second. The
// environment is looked at only on the first pass: unset, empty or "0" means off, "1" means
// stderr, and anything else is a file to append to. A file that cannot be opened leaves the line
// off.
static void stats_line(uint32_t level)
{
    uint64_t now = s_ticks_ms();
    uint64_t second = now / 1000;
    if (s_line_tick_seen && second == s_line_last_second) return;
    s_line_tick_seen = true;
    s_line_last_second = second;
    if (s_line_mode < 0) {
        const char* e = std::getenv("KORVANE_AUDIO_STATS");
        s_line_mode = 0;
        if (e && *e && std::strcmp(e, "0") != 0) {
            if (std::strcmp(e, "1") == 0) {
                s_line_file = stderr;
            } else {
                s_line_file = std::fopen(e, "a");
            }
            s_line_mode = s_line_file ? 1 : 0;
        }
    }
    if (s_line_mode != 1) return;
    if (!s_line_header_done) {
        std::fprintf(s_line_file, "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                                  "occupancy hiwater prod_cpu prod_audio missing_frames priming\n");
        s_line_header_done = true;
    }
    const AudioStatsTotals& t = s_totals;
    std::fprintf(s_line_file, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
                 (unsigned long long)now, (unsigned long long)t.produced, (unsigned long long)t.consumed,
                 (unsigned long long)t.dropped, (unsigned long long)t.dropped_audible,
                 (unsigned long long)t.drop_runs, (unsigned long long)t.underflows,
                 (unsigned long long)t.consume_calls, level, t.high_water, (unsigned long long)t.produced_cpu,
                 (unsigned long long)t.produced_audio, (unsigned long long)t.missing_frames,
                 (unsigned long long)t.priming);
    // Flushed per line, so the output can be followed while the program runs.
    std::fflush(s_line_file);
}

void audio_stats_sink(int16_t left, int16_t right, bool dropped, uint32_t level)
{
    if (dropped) {
        // Consecutive drops share one event whose number counts them. Port events do not close a
        // run, so they can push its entry out of the ring; once more than a ring's worth of events
        // has been added since, a new run is opened rather than counting in a stranger's slot.
        if (s_drop_run_open && s_event_count - s_drop_run_index <= AUDIO_EVENT_RING_SIZE) {
            s_events[s_drop_run_index % AUDIO_EVENT_RING_SIZE].number++;
        } else {
            s_drop_run_index = push_event(AUDIO_EVENT_DROP_RUN, 1, 0, 0);
            s_drop_run_open = true;
            s_totals.drop_runs++;
        }
        s_totals.dropped++;
        // Counted as audible when either channel lies beyond 256 in either direction; a sample of
        // exactly 256 is not.
        if (left < -256 || left > 256 || right < -256 || right > 256) s_totals.dropped_audible++;
    } else {
        close_drop_run();
    }
    // Dropped samples count as produced too. The increment comes after the event push, so a drop
    // event carries the count before its own sample.
    s_totals.produced++;
    if (s_producer == AUDIO_PRODUCER_CPU) s_totals.produced_cpu++;
    else if (s_producer == AUDIO_PRODUCER_AUDIO) s_totals.produced_audio++;
    if (level > s_totals.high_water) s_totals.high_water = level;
    stats_line(level);
}

// The event's number is the ring level left after the read. Consuming ends a drop run, so drops on
// either side of it are counted as separate runs.
void audio_stats_consume(uint32_t, uint32_t frames, uint32_t level_after)
{
    s_totals.consume_calls++;
    s_totals.consumed += frames;
    push_event(AUDIO_EVENT_CONSUME, level_after, 0, 0);
    close_drop_run();
}

void audio_stats_priming(uint32_t) { s_totals.priming++; }

void audio_stats_underflow(uint32_t, uint32_t missing)
{
    s_totals.underflows++;
    s_totals.missing_frames += missing;
}

void audio_stats_dsp_write(uint8_t reg, uint8_t value)
{
    push_event(AUDIO_EVENT_DSP_WRITE, 0, reg, value);
    close_drop_run();
}

// Records the event in the port ring with its guest position, then in the general ring so that it
// is ordered among DSP writes and consumption. Without a position provider, scanline and dot stay
// 0.
void audio_stats_port_event(uint8_t kind, uint8_t port, uint8_t value)
{
    AudioPortEvent& e = s_port_events[s_port_event_count % AUDIO_PORT_EVENT_RING_SIZE];
    s_port_event_count++;
    e.sample_time = s_totals.produced;
    e.guest_frame = g_guest_frame_counter;
    e.scanline = 0;
    e.dot = 0;
    if (s_position_provider) s_position_provider(&e.scanline, &e.dot, e.guest_frame, e.sample_time);
    e.kind = kind;
    e.port = port & 3;
    e.value = value;
    e.zero = 0;
    push_event(kind, g_guest_frame_counter, port & 3, value);
}

void audio_stats_cpu_port_write(uint8_t port, uint8_t value) { audio_stats_port_event(AUDIO_PORT_CPU_WR, port, value); }

// Runs when a queued or direct CPU write takes effect, apart from the event for the CPU issuing
// it; the flag makes the SPC700's next read count as new.
void audio_stats_port_applied(uint8_t port, uint8_t value)
{
    s_ports[port & 3].applied_since_spc_read = true;
    audio_stats_port_event(AUDIO_PORT_CPU_AP, port, value);
}

// Logs a read only if the byte differs from the last one logged or a write was applied since.
// After 5 is applied twice with a read after each, both reads are logged; further reads of 5 are
// not.
void audio_stats_spc_port_read(uint8_t port, uint8_t value)
{
    PortMemory& p = s_ports[port & 3];
    if (p.applied_since_spc_read || value != p.spc_read) {
        p.spc_read = value;
        p.applied_since_spc_read = false;
        audio_stats_port_event(AUDIO_PORT_SPC_RD, port, value);
    }
}

// True when audio_stats_spc_port_read would log nothing and change nothing for this byte. The
// condition must stay the exact opposite of the one there.
bool audio_stats_spc_port_read_quiet(uint8_t port, uint8_t value)
{
    const PortMemory& p = s_ports[port & 3];
    return !p.applied_since_spc_read && value == p.spc_read;
}

// The same test for audio_stats_cpu_port_read; the two conditions have to change together.
bool audio_stats_cpu_port_read_quiet(uint8_t port, uint8_t value)
{
    const PortMemory& p = s_ports[port & 3];
    return !p.spc_wrote_since_cpu_read && value == p.cpu_read;
}

void audio_stats_spc_port_write(uint8_t port, uint8_t value)
{
    PortMemory& p = s_ports[port & 3];
    // Set even when the byte is unchanged: the repeated write itself is not logged, but the CPU's
    // next read of it is.
    p.spc_wrote_since_cpu_read = true;
    if (value != p.spc_wrote) {
        p.spc_wrote = value;
        audio_stats_port_event(AUDIO_PORT_SPC_WR, port, value);
    }
}

void audio_stats_cpu_port_read(uint8_t port, uint8_t value)
{
    PortMemory& p = s_ports[port & 3];
    if (p.spc_wrote_since_cpu_read || value != p.cpu_read) {
        p.cpu_read = value;
        p.spc_wrote_since_cpu_read = false;
        audio_stats_port_event(AUDIO_PORT_CPU_RD, port, value);
    }
}

// Copies events from index first onwards, oldest first, and returns how many. A first that has
// already been overwritten is raised to the oldest entry still held, and one at or past the total
// yields 0. With out null only the two counters are reported. The lock keeps entries from changing
// during the copy.
uint32_t audio_stats_copy_port_events(uint64_t first, uint32_t max, AudioPortEvent* out, uint64_t* oldest,
                                      uint64_t* total)
{
    audio_lock_enter();
    uint64_t t = s_port_event_count;
    uint64_t o = t > AUDIO_PORT_EVENT_RING_SIZE ? t - AUDIO_PORT_EVENT_RING_SIZE : 0;
    if (total) *total = t;
    if (oldest) *oldest = o;
    uint32_t n = 0;
    if (out) {
        for (uint64_t i = first > o ? first : o; i < t && n < max; i++)
            out[n++] = s_port_events[i % AUDIO_PORT_EVENT_RING_SIZE];
    }
    audio_lock_leave();
    return n;
}

void audio_stats_add_apu_cycles(uint64_t cycles) { s_totals.apu_cycles += cycles; }

void audio_stats_stall_nudge(bool, uint64_t cycles_added)
{
    // A nudge that added no cycles is not counted.
    if (cycles_added) {
        s_totals.stall_nudges++;
        s_totals.stall_nudge_cycles += cycles_added;
    }
}

const char* audio_stats_port_event_name(uint8_t kind)
{
    switch (kind) {
    case AUDIO_PORT_CPU_WR: return "cpu_wr";
    case AUDIO_PORT_SPC_RD: return "spc_rd";
    case AUDIO_PORT_SPC_WR: return "spc_wr";
    case AUDIO_PORT_CPU_RD: return "cpu_rd";
    case AUDIO_PORT_CPU_AP: return "cpu_ap";
    default: return "?";
    }
}

const AudioStatsTotals* audio_stats_totals() { return &s_totals; }
uint64_t audio_stats_event_count() { return s_event_count; }
// The index is reduced to a slot without a check, so it must lie within the last ring's worth
// before audio_stats_event_count; an older one returns a newer event.
const AudioEvent* audio_stats_event_at(uint64_t index) { return &s_events[index % AUDIO_EVENT_RING_SIZE]; }
uint64_t audio_stats_port_event_count() { return s_port_event_count; }
