// Coverage capture: the on/off decision, the capture identity and paths, and
// the site and cost tables. The journal and manifest writers live in
// coverage_files.cpp.
//
// Hot path: the interpreter bridge calls tier2_record_cpu_cost once per
// interpreted instruction while capture is on; it does a masked probe into a
// table allocated once and never allocates or writes a file. While capture is
// off every recording entry tests one flag and returns.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/coverage_internal.h"
#include "runtime/hash.h"
#include "runtime/machine.h"

// Constant-initialised: the host may set decision inputs from its own static
// initialisers.
constinit Tier2State g_tier2 = {};

// ---- Decision ---------------------------------------------------------------

static bool env_set_nonempty_not_zero(const char* name)
{
    const char* v = std::getenv(name);
    // Just the exact text "0" counts as off. Values such as "false" or "00" count as set, which
    // matters for KORVANE_TIER2_JOURNAL, where the same text is then used as the path.
    return v && v[0] && std::strcmp(v, "0") != 0;
}

// 1 on, 0 off, -1 no usable override.
static int env_override()
{
    const char* v = std::getenv("KORVANE_TIER2_CAPTURE");
    // The second variable is read when the first is unset or empty. An unrecognised word in the
    // first one does not fall through to the second.
    if (!v || !v[0]) v = std::getenv("KORVANE_TIER2");
    // The length limit keeps the text and its terminator within low[8]. Text of eight or more
    // characters is ignored without the message below.
    if (!v || !v[0] || std::strlen(v) >= 8) return -1;
    char low[8];
    size_t n = std::strlen(v);
    for (size_t i = 0; i <= n; i++) low[i] = (char)std::tolower((unsigned char)v[i]);
    static const char* const on_words[] = {"1", "true", "on", "yes"};
    static const char* const off_words[] = {"0", "false", "off", "no"};
    for (const char* w : on_words)
        if (!std::strcmp(low, w)) return 1;
    for (const char* w : off_words)
        if (!std::strcmp(low, w)) return 0;
    // Every change to a decision input resolves again, so this flag keeps the message from being
    // repeated each time.
    if (!g_tier2.invalid_reported) {
        g_tier2.invalid_reported = true;
        std::fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", low);
    }
    return -1;
}

// Works out the decision from the stored inputs, weakest first, with each later input overwriting
// the earlier ones: title default or mod request, then config, then environment, then launch. With
// config 1, KORVANE_TIER2=0 and no launch value, capture is off and the source is "environment".
static void tier2_resolve()
{
    Tier2State& s = g_tier2;
    bool on = s.title_default || s.mod_request;
    const char* source = s.mod_request ? "mod" : "default";
    if (s.config_value >= 0) {
        on = s.config_value != 0;
        source = "config";
    }
    int env = env_override();
    if (env >= 0) {
        on = env != 0;
        // A journal path turns capture on by itself, but just when there is no usable boolean
        // override: KORVANE_TIER2=0 together with a journal path leaves capture off.
        source = "environment";
    } else if (env_set_nonempty_not_zero("KORVANE_TIER2_JOURNAL")) {
        on = true;
        source = "journal environment";
    }
    if (s.launch_value >= 0) {
        on = s.launch_value != 0;
        source = "launch";
    }
    bool was_on = s.decided && s.enabled;
    if (was_on && !on) {
        // The hook and the flush run before enabled is changed, so code called from here still
        // sees capture as on.
        if (s.capture_off_hook) s.capture_off_hook();
        tier2_journal_flush();
    }
    // An identity built while capture was off has neither the digest nor the
    // directories; build it again on the next use.
    if (on && s.identity_built && s.identity_built_off) s.identity_built = false;
    s.enabled = on;
    s.source = source;
    s.decided = true;
}

void tier2_set_title_default(bool on)
{
    g_tier2.title_default = on;
    tier2_resolve();
}

void tier2_set_mod_request(bool on)
{
    g_tier2.mod_request = on;
    tier2_resolve();
}

void tier2_set_config(bool exposure, int32_t config_value, int32_t launch_value)
{
    g_tier2.exposure = exposure;
    // Any negative number is folded to -1, "not given". tier2_resolve treats every other non-zero
    // value as on.
    g_tier2.config_value = config_value < 0 ? -1 : config_value;
    g_tier2.launch_value = launch_value < 0 ? -1 : launch_value;
    tier2_resolve();
}

bool tier2_capture_enabled()
{
    if (!g_tier2.decided) tier2_resolve();
    return g_tier2.enabled;
}

const char* tier2_capture_source()
{
    if (!g_tier2.decided) tier2_resolve();
    return g_tier2.source;
}

bool tier2_config_flag() { return g_tier2.exposure; }

// ---- Identity ---------------------------------------------------------------

static void compute_build_digest(char out[65])
{
    // An empty string is the failure result, and each early return below leaves it in place.
    // tier2_capture_identity tests the first character to decide whether the digest still has to
    // be computed.
    out[0] = 0;
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    // readlink adds no terminator and cuts long paths silently. A result of 1024 may be a cut path
    // and would leave no room for the zero, so it is rejected.
    if (n < 1 || n > 1023) return;
    exe[n] = 0;
    FILE* f = std::fopen(exe, "rb");
    if (!f) return;
    struct stat st;
    // The whole executable is read into memory for hashing, so its size is limited to 256 MB, and
    // anything but a non-empty regular file is refused.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        st.st_size > (off_t)256 * 1024 * 1024) {
        std::fclose(f);
        return;
    }
    size_t size = (size_t)st.st_size;
    uint8_t* data = (uint8_t*)std::malloc(size);
    if (!data) {
        std::fclose(f);
        return;
    }
    bool ok = std::fread(data, 1, size, f) == size;
    std::fclose(f);
    if (ok) {
        uint8_t digest[32];
        sha256_digest(data, size, digest);
        hash_hex_lower(digest, 32, out);
    }
    std::free(data);
}

void tier2_sanitise_title(const char* title, char* out, size_t out_size)
{
    // A null title becomes "unknown", but an empty one stays empty.
    if (!title) title = "unknown";
    size_t n = 0;
    // Stops at the title's end, at TIER2_TITLE_SANITISED characters or one short of out_size,
    // whichever comes first. out_size must be at least 1 because the terminator is written
    // regardless. Replacement is per byte: "A b:1" becomes "A_b_1", and a two-byte UTF-8 letter
    // becomes two underscores. Slashes and dots are replaced too, so the result is a single path
    // component.
    for (; title[n] && n < TIER2_TITLE_SANITISED && n + 1 < out_size; n++) {
        unsigned char c = (unsigned char)title[n];
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out[n] = keep ? (char)c : '_';
    }
    out[n] = 0;
}

// mkdir -p; an existing directory is fine.
static bool make_dirs(const char* path)
{
    char buf[TIER2_PATH_MAX];
    size_t n = std::strlen(path);
    if (n == 0 || n >= sizeof buf) return false;
    std::memcpy(buf, path, n + 1);
    // Cuts the path at each separator in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips
    // a leading slash, which would give an empty path, and running to n includes the terminator,
    // so the last component is made as well.
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != 0) continue;
        char keep = buf[i];
        buf[i] = 0;
        if (mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
        buf[i] = keep;
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file too, so the final path is checked to really be a
    // directory.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory that holds the per-title capture directories.
static bool coverage_base_dir(char* out, size_t size)
{
    const char* dir = std::getenv("KORVANE_COVERAGE_DIR");
    int n;
    if (dir && dir[0]) {
        n = std::snprintf(out, size, "%s", dir);
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (data && data[0])
            n = std::snprintf(out, size, "%s/korvane-coverage", data);
        else if (home && home[0])
            n = std::snprintf(out, size, "%s/.local/share/korvane-coverage", home);
        else
            n = std::snprintf(out, size, ".");
    }
    // snprintf returns the length it needed, so a value of size or more means the path was cut. A
    // cut path counts as failure.
    return n > 0 && (size_t)n < size;
}

// Fills manifest_path and journal_path from the environment overrides or the defaults. A false
// return may leave one of them filled in; the caller clears both.
static bool build_paths(const char* safe_title)
{
    Tier2State& s = g_tier2;
    const char* manifest = std::getenv("KORVANE_TIER2_MANIFEST");
    // A manifest override replaces the whole path: neither the title nor the capture id goes into
    // it, and no directory is created for it.
    if (manifest && manifest[0]) {
        if (std::strlen(manifest) >= TIER2_PATH_MAX) return false;
        std::strcpy(s.manifest_path, manifest);
    } else {
        char base[TIER2_PATH_MAX], dir[TIER2_PATH_MAX];
        if (!coverage_base_dir(base, sizeof base)) return false;
        int n = std::snprintf(dir, sizeof dir, "%s/%s", base, safe_title);
        if (n <= 0 || (size_t)n >= sizeof dir) return false;
        // Directories are made just while capture is on, so asking for a path with capture off
        // leaves the disk untouched.
        if (s.enabled && !make_dirs(dir)) return false;
        n = std::snprintf(s.manifest_path, sizeof s.manifest_path, "%s/%s.json", dir, s.capture_id);
        if (n <= 0 || (size_t)n >= sizeof s.manifest_path) return false;
    }
    if (env_set_nonempty_not_zero("KORVANE_TIER2_JOURNAL")) {
        const char* j = std::getenv("KORVANE_TIER2_JOURNAL");
        if (std::strlen(j) >= TIER2_PATH_MAX) return false;
        std::strcpy(s.journal_path, j);
    } else {
        size_t len = std::strlen(s.manifest_path);
        int n;
        // The default journal sits beside the manifest: "x.json" gives "x.jsonl", while an
        // override such as "x.txt" gives "x.txt.jsonl".
        if (len >= 5 && !std::strcmp(s.manifest_path + len - 5, ".json"))
            n = std::snprintf(s.journal_path, sizeof s.journal_path, "%sl", s.manifest_path);
        else
            n = std::snprintf(s.journal_path, sizeof s.journal_path, "%s.jsonl", s.manifest_path);
        if (n <= 0 || (size_t)n >= sizeof s.journal_path) return false;
    }
    return true;
}

void tier2_capture_identity(const char* title)
{
    Tier2State& s = g_tier2;
    if (!s.decided) tier2_resolve();
    if (s.identity_built) return;
    // Marked as built before the work starts, so a failure below is not retried on every call.
    // Another attempt needs tier2_resolve to drop an identity built while off, or tier2_reset.
    s.identity_built = true;
    s.identity_built_off = !s.enabled;
    // Hashing the executable is slow, so it is skipped while capture is off and once a digest
    // exists.
    if (s.enabled && !s.build_digest[0]) compute_build_digest(s.build_digest);
    s.journal_failed = false;

    char safe[TIER2_TITLE_SANITISED + 1];
    tier2_sanitise_title(title, safe, sizeof safe);
    s.capture_counter++;
    // Title, time, process id and counter together, for example "My_Game_1000_p42_s3". The counter
    // separates two captures started by one process within the same second.
    std::snprintf(s.capture_id, sizeof s.capture_id, "%s_%lld_p%ld_s%u", safe, (long long)std::time(nullptr),
                  (long)getpid(), s.capture_counter);

    s.manifest_path[0] = 0;
    s.journal_path[0] = 0;
    if (!build_paths(safe)) {
        // Empty paths are what callers of the path getters see after a failure, rather than a
        // half-built name.
        s.manifest_path[0] = 0;
        s.journal_path[0] = 0;
        s.journal_failed = true;
        std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
        return;
    }
    std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", s.enabled ? "enabled" : "disabled", s.source,
                 s.manifest_path);
}

const char* tier2_manifest_path(const char* title)
{
    tier2_capture_identity(title);
    return g_tier2.manifest_path;
}

const char* tier2_journal_path() { return g_tier2.journal_path; }
const char* tier2_capture_id() { return g_tier2.capture_id; }
bool tier2_has_rom_identity() { return g_tier2.rom_sha256[0] != 0; }
uint64_t tier2_next_sequence() { return ++g_tier2.sequence; }

static void set_text(char* dst, const char* src)
{
    if (!src) return;
    // Longer texts are cut to TIER2_IDENTITY_TEXT - 1 characters, so dst must be a buffer of that
    // full size.
    std::snprintf(dst, TIER2_IDENTITY_TEXT, "%s", src);
}

void tier2_set_identity(const char* rom_sha256, const char* program_digest, const char* generation_digest,
                        const char* module_id, const char* mapper)
{
    set_text(g_tier2.rom_sha256, rom_sha256);
    set_text(g_tier2.program_digest, program_digest);
    set_text(g_tier2.generation_digest, generation_digest);
    set_text(g_tier2.module_id, module_id);
    set_text(g_tier2.mapper, mapper);
}

// The hook is consulted when a site is created; sites already in the table keep the reason they
// have.
void tier2_set_exact_entry_resolver(Tier2ExactEntryResolver hook) { g_tier2.resolver = hook; }
void tier2_set_capture_off_hook(void (*hook)()) { g_tier2.capture_off_hook = hook; }
void tier2_set_total_tier_hits(long hits) { g_tier2.total_tier_hits = hits; }

// ---- Sites ------------------------------------------------------------------

// The resolver's texts are copied once each: its pointer may not outlive the
// call, and a site keeps its reason for the whole run.
enum { REASON_POOL = 1024, REASON_MAX = 127 };
// Owns the copies that sites point to through fallback_reason. They are freed in tier2_reset,
// together with the sites.
static char* s_reasons[REASON_POOL];
static int s_reason_count;

// Returns a lasting copy of text, reusing an equal one. Only the first 127 characters count, so
// two longer texts that differ after that share a copy. Null means the pool is full or memory ran
// out, and the caller then uses the default reason.
static const char* intern_reason(const char* text)
{
    for (int i = 0; i < s_reason_count; i++)
        if (!std::strncmp(s_reasons[i], text, REASON_MAX) && std::strlen(s_reasons[i]) == strnlen(text, REASON_MAX))
            return s_reasons[i];
    if (s_reason_count >= REASON_POOL) return nullptr;
    size_t n = strnlen(text, REASON_MAX);
    char* copy = (char*)std::malloc(n + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    s_reasons[s_reason_count++] = copy;
    return copy;
}

const char* tier2_fallback_reason(uint32_t target, uint8_t mxe, const FallbackSite* sites, uint32_t site_count)
{
    if (g_tier2.resolver) {
        const char* text = g_tier2.resolver(target, mxe, sites, site_count);
        if (text && text[0])
            if (const char* kept = intern_reason(text)) return kept;
    }
    return "exact_entry_unavailable";
}

// True while the resolver runs. It makes a nested tier2_site_record return -1, since a nested
// insertion could reallocate the table the resolver is reading.
static bool s_in_resolver;

// First slot to probe for a site key. Unsigned wrap-around is intended, and the mask works because
// TIER2_INDEX_SLOTS is a power of two. For site 0, target 1, mxe 3, kind 2 the product is
// 0xFFFF79B1, the XORs give 0xFFFF7AB3 and the mask leaves slot 0x17AB3.
static uint32_t site_slot(uint32_t site, uint32_t target, uint8_t mxe, uint8_t kind)
{
    return (target * (uint32_t)-34383 ^ (uint32_t)mxe << 8 ^ kind ^ site) & (TIER2_INDEX_SLOTS - 1);
}

// Makes sure the index exists and the table has room for one more site. Capacity starts at 256 and
// doubles up to 65,536. Growing may move the table, so pointers to sites become stale; indices
// stay valid. On failure the existing sites are untouched.
static bool sites_reserve()
{
    Tier2State& s = g_tier2;
    if (!s.site_index) {
        // The index has twice as many slots as there can be sites, so it is at most half full and
        // a probe is certain to meet an empty slot.
        s.site_index = (int32_t*)std::malloc(sizeof(int32_t) * TIER2_INDEX_SLOTS);
        if (!s.site_index) return false;
        for (int i = 0; i < TIER2_INDEX_SLOTS; i++) s.site_index[i] = -1;
    }
    if (s.site_count < s.site_capacity) return true;
    if (s.site_capacity >= TIER2_MAX_SITES) return false;
    int32_t cap = s.site_capacity ? s.site_capacity * 2 : 256;
    if (cap > TIER2_MAX_SITES) cap = TIER2_MAX_SITES;
    FallbackSite* grown = (FallbackSite*)std::realloc(s.sites, sizeof(FallbackSite) * (size_t)cap);
    if (!grown) return false;
    s.sites = grown;
    s.site_capacity = cap;
    return true;
}

int32_t tier2_site_record(uint32_t site, uint32_t target, uint8_t mxe, uint8_t kind, int32_t mode)
{
    Tier2State& s = g_tier2;
    if (!tier2_capture_enabled() || s_in_resolver) return -1;
    // Keys are 24-bit addresses. Without the masks, stray high bits would split one site into
    // several entries.
    site &= 0xFFFFFF;
    target &= 0xFFFFFF;
    int32_t index = -1;
    uint32_t slot = site_slot(site, target, mxe, kind);
    if (s.site_index) {
        for (uint32_t probe = 0; probe < TIER2_INDEX_SLOTS; probe++, slot = (slot + 1) & (TIER2_INDEX_SLOTS - 1)) {
            int32_t i = s.site_index[slot];
            // Sites are not removed one by one, so the first empty slot proves that the key is
            // absent.
            if (i < 0) break;
            const FallbackSite& f = s.sites[i];
            if (f.site_pc24 == site && f.target_pc24 == target && f.mxe == mxe && f.site_kind == kind) {
                index = i;
                break;
            }
        }
    }
    if (index < 0) {
        if (!sites_reserve()) {
            // Counts refused calls, not distinct sites: the same new site adds one each time it is
            // tried.
            s.overflowed_tuples++;
            return -1;
        }
        // Find the empty slot again: the index may just have been allocated.
        slot = site_slot(site, target, mxe, kind);
        while (s.site_index[slot] >= 0) slot = (slot + 1) & (TIER2_INDEX_SLOTS - 1);
        index = s.site_count++;
        FallbackSite& f = s.sites[index];
        f = FallbackSite{};
        f.site_pc24 = site;
        f.target_pc24 = target;
        f.mxe = mxe;
        f.site_kind = kind;
        // The resolver is handed this table, so the entry gets a valid reason before it runs.
        f.fallback_reason = "exact_entry_unavailable";
        f.first_frame = f.last_frame = (int32_t)g_guest_frame_counter;
        s.site_index[slot] = index;
        // The resolver sees the new site in the table; a resolver that records
        // sites itself gets -1 rather than moving the table under us.
        s_in_resolver = true;
        const char* reason = tier2_fallback_reason(target, mxe, s.sites, (uint32_t)s.site_count);
        s_in_resolver = false;
        s.sites[index].fallback_reason = reason;
    }
    // A mode of zero or more just finds or creates the site, with no hit counted and no journal
    // row. The row is then written by the first call with a negative mode, and the flag limits it
    // to one per site.
    if (mode < 0) {
        FallbackSite& f = s.sites[index];
        f.pending_hits++;
        f.sequence = tier2_next_sequence();
        if (!(f.journal_flags & TIER2_JOURNALED_BY_RECORD)) {
            f.journal_flags |= TIER2_JOURNALED_BY_RECORD;
            tier2_journal_site(index);
        }
    }
    return index;
}

FallbackSite* tier2_site(int32_t index)
{
    if (index < 0 || index >= g_tier2.site_count) return nullptr;
    return &g_tier2.sites[index];
}

int32_t tier2_site_count() { return g_tier2.site_count; }

// ---- Cost samples -----------------------------------------------------------

static void record_cost(uint8_t processor, uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles)
{
    Tier2State& s = g_tier2;
    if (!s.costs) {
        // calloc leaves every slot with used at 0, which marks it empty. The table is allocated on
        // the first sample, so a run without samples costs no memory.
        s.costs = (Tier2CostSlot*)std::calloc(TIER2_COST_SLOTS, sizeof(Tier2CostSlot));
        if (!s.costs) {
            s.dropped_cost_samples++;
            return;
        }
    }
    target &= 0xFFFFFF;
    mx &= 3;
    emulation &= 1;
    // Unsigned arithmetic wraps and the mask keeps the low 17 bits. For processor 0, mx 3,
    // emulation 1 and target 0x8000, the small terms sum to 52 and the slot is 0x8034.
    uint32_t slot = ((uint32_t)processor * 97 + (uint32_t)mx * 17 + emulation - target * 34383u) & (TIER2_COST_SLOTS - 1);
    // At most 32 neighbouring slots are tried, wrapping at the table's end, which bounds the work
    // per interpreted instruction. A new key takes the first unused slot, and a sample is dropped
    // when all 32 hold other keys, even if the table has room elsewhere.
    for (int probe = 0; probe < TIER2_COST_PROBES; probe++, slot = (slot + 1) & (TIER2_COST_SLOTS - 1)) {
        Tier2CostSlot& c = s.costs[slot];
        if (!c.used) {
            c.used = 1;
            c.target = target;
            c.mx = mx;
            c.emulation = emulation;
            c.processor = processor;
        } else if (c.target != target || c.mx != mx || c.emulation != emulation || c.processor != processor) {
            continue;
        }
        c.instructions++;
        c.cycles += cycles;
        return;
    }
    s.dropped_cost_samples++;
}

void tier2_record_cost(bool sa1, uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles)
{
    if (!g_tier2.enabled) return;
    record_cost(sa1 ? 1 : 0, target, mx, emulation, cycles);
}

void tier2_record_cpu_cost(uint32_t target, uint8_t mx, uint8_t emulation, uint64_t cycles)
{
    // Tests the flag directly instead of calling tier2_capture_enabled, so the hot path does not
    // trigger the decision itself.
    if (!g_tier2.enabled) return;
    record_cost(0, target, mx, emulation, cycles);
}

// ---- Frame tick -------------------------------------------------------------

void tier2_frame_tick()
{
    Tier2State& s = g_tier2;
    if (!tier2_capture_enabled()) return;
    int64_t now = (int64_t)std::time(nullptr);
    // The first tick only starts both timers, so nothing is flushed or checkpointed until time has
    // passed.
    if (!s.tick_started) {
        s.tick_started = true;
        s.tick_second = now;
        s.checkpoint_start = now;
    }
    if (now != s.tick_second) {
        s.tick_second = now;
        tier2_journal_flush();
    }
    // Times are whole seconds, so a timer started at 100 fires at 105. It restarts from this
    // tick's time, not from a fixed schedule.
    if (now - s.checkpoint_start > 4) {
        tier2_checkpoint(snes_game_name());
        s.checkpoint_start = now;
    }
}

// ---- Reset ------------------------------------------------------------------

void tier2_reset()
{
    Tier2State& s = g_tier2;
    if (s.journal) std::fclose(s.journal);
    std::free(s.sites);
    std::free(s.site_index);
    std::free(s.costs);
    // Kept: the executable does not change within a run, and capture ids
    // must stay distinct.
    bool atexit_done = s.journal_atexit;
    uint32_t counter = s.capture_counter;
    char digest[65];
    std::memcpy(digest, s.build_digest, sizeof digest);
    // This also clears the resolver, the capture-off hook, the identity texts and the decision
    // inputs, so the caller must set them again. The buffers have to be freed first, because their
    // pointers are lost here.
    s = Tier2State{};
    std::memcpy(s.build_digest, digest, sizeof digest);
    s.journal_atexit = atexit_done;
    s.capture_counter = counter;
    // Reasons go after the sites that point to them. Any reason pointer kept from before the reset
    // is now dangling, except the built-in default text.
    for (int i = 0; i < s_reason_count; i++) std::free(s_reasons[i]);
    s_reason_count = 0;
}
