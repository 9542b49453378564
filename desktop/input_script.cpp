// Input scripts (--script): the reader that refuses a malformed file whole,
// and the per-frame stepping of its entries.
//
// Owns: the loaded entries, the forced pokes and the script's end state.
// Never: reads the file again after start-up, runs part of a refused file,
// or pokes past the end of work RAM.
#include "desktop/input_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/desktop_main.h"
#include "desktop/main_loop.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "runtime/machine.h"
#include "runtime/state/savestate.h"
#include "runtime/state/state_dump.h"

// One write that script_apply_pokes repeats on each call; length says how many of the bytes count.
struct ForcePoke {
    uint32_t address;
    uint8_t bytes[SCRIPT_POKE_MAX_BYTES + 1];
    int32_t length;
};

static std::vector<ScriptEntry> s_entries;
static std::vector<ForcePoke> s_force_pokes;
static bool s_loaded;
// Index of the current entry; it equals the entry count once the script has run out.
static int s_cursor;
// Tells what s_countdown is counting: true for the frames before the entry starts, false for the
// frames it still has to run.
static bool s_waiting;
static int32_t s_countdown;
static bool s_quit;
static bool s_timed_out;
// Bit 0 is set when a press uses player 1, bit 1 for player 2. Filled in while parsing, so it is
// known before the first step.
static uint32_t s_players_used;

void script_reset()
{
    s_entries.clear();
    s_force_pokes.clear();
    s_loaded = false;
    s_cursor = 0;
    s_waiting = true;
    s_countdown = 0;
    s_quit = false;
    s_timed_out = false;
    s_players_used = 0;
}

// Stays true after the last entry has run, and is also true for a file that loaded without any
// entries.
bool script_active() { return s_loaded; }
bool script_quit() { return s_quit; }
bool script_timed_out() { return s_timed_out; }
uint32_t script_players_used() { return s_players_used; }
int script_entry_count() { return (int)s_entries.size(); }
// The pointer goes into the entry vector and becomes invalid on the next script_reset or
// script_load.
const ScriptEntry* script_entry(int index)
{
    if (index < 0 || index >= (int)s_entries.size()) return nullptr;
    return &s_entries[(size_t)index];
}

// ---------------------------------------------------------------------------
// Buttons.
// ---------------------------------------------------------------------------
static uint32_t parse_one_button(const char* name, bool* bad)
{
    // Player 2's buttons sit 12 bits above player 1's: "p2:a" is 256 << 12 = 0x100000. A name
    // without a prefix belongs to player 1.
    int shift = 0;
    if (std::strncmp(name, "p1:", 3) == 0) name += 3;
    else if (std::strncmp(name, "p2:", 3) == 0) {
        name += 3;
        shift = 12;
    }
    static const struct {
        const char* name;
        uint32_t bit;
    } k_names[] = {
        {"b", 1},    {"y", 2},      {"select", 4}, {"start", 8}, {"up", 16},  {"down", 32},
        {"left", 64}, {"right", 128}, {"a", 256},   {"x", 512},   {"l", 1024}, {"r", 2048},
    };
    for (const auto& n : k_names)
        if (std::strcmp(name, n.name) == 0) return n.bit << shift;
    // The flag is set here but not cleared, so one bad part spoils the whole list even if later
    // parts are fine.
    std::fprintf(stderr, "script: unknown button '%s'\n", name);
    *bad = true;
    return 0;
}

// The prefix applies to its own part alone: "p2:a+b" is 0x100000 | 1, with b pressed by player 1.
// Missing or empty text is bad.
static uint32_t parse_buttons(const char* text, bool* bad)
{
    *bad = false;
    if (!text || !text[0]) {
        *bad = true;
        return 0;
    }
    if (!std::strpbrk(text, "+,|")) return parse_one_button(text, bad);
    uint32_t mask = 0;
    const char* p = text;
    while (*p) {
        size_t len = std::strcspn(p, "+,|");
        // An empty part, as in "a++b", is refused; 31 characters plus the terminator are what part
        // can hold.
        if (len == 0 || len > 31) {
            *bad = true;
            return 0;
        }
        char part[32];
        std::memcpy(part, p, len);
        part[len] = '\0';
        mask |= parse_one_button(part, bad);
        p += len;
        if (*p) p++;  // a separator at the very end is allowed
    }
    return mask;
}

// Drops the error flag, so the caller gets whatever was recognised: "a+zz" prints a message and
// returns 0x100.
uint32_t script_parse_buttons(const char* text)
{
    bool bad;
    return parse_buttons(text, &bad);
}

// ---------------------------------------------------------------------------
// Loading.
// ---------------------------------------------------------------------------
static bool parse_hex_u32(const char* s, uint32_t* out)
{
    // Takes plain digits without "0x" or a sign. Leading zeros count towards the limit of 8, which
    // keeps the value within 32 bits.
    if (!s || !s[0]) return false;
    uint64_t v = 0;
    int digits = 0;
    for (; *s; s++) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else return false;
        if (++digits > 8) return false;
        v = v * 16 + (uint64_t)d;
    }
    *out = (uint32_t)v;
    return true;
}

static bool parse_dec_i32(const char* s, int32_t* out)
{
    if (!s || !s[0]) return false;
    int64_t v = 0;
    int digits = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        // Nine digits reach 999999999 at most, which fits an int32_t. No sign is accepted, so
        // results are not negative.
        if (++digits > 9) return false;
        v = v * 10 + (*s - '0');
    }
    *out = (int32_t)v;
    return true;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// HEXBYTES: an even, non-zero number of hex digits, at most 255 characters.
static bool parse_hex_bytes(const char* s, uint8_t* out, int32_t* length)
{
    size_t n = s ? std::strlen(s) : 0;
    // The longest even length is 254 characters, so out needs room for 127 bytes. On failure it
    // may already be partly written.
    if (n == 0 || n > 255 || (n & 1)) return false;
    for (size_t i = 0; i < n; i += 2) {
        int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two digits make a byte, in written order: "7E01" becomes 0x7E, 0x01 with length 2.
        out[i / 2] = (uint8_t)(hi * 16 + lo);
    }
    *length = (int32_t)(n / 2);
    return true;
}

enum { SCRIPT_MAX_WORDS = 6 };

struct ScriptLoader {
    const char* path;
    int line_number;
    char raw[SCRIPT_LINE_MAX + 2];  // the line as read, with its line feed, for messages
};

// Just prints; the caller still has to return false so that the load is given up.
static void loader_refuse(const ScriptLoader& ld, const char* why)
{
    std::fprintf(stderr, "script: %s:%d: %s; the script is not run\n", ld.path, ld.line_number, why);
}

// Parses one line (comment already cut) into e. Returns false when it is
// malformed (after printing why); *is_entry tells whether it makes an entry.
static bool parse_line(const ScriptLoader& ld, char* text, ScriptEntry* e, bool* is_entry, int32_t* wait_add)
{
    *is_entry = false;
    *wait_add = 0;
    char* words[SCRIPT_MAX_WORDS] = {};
    int nwords = 0;
    // strtok cuts the text in place and the words point into it, which is why messages quote
    // ld.raw instead. Words after the sixth are ignored.
    for (char* tok = std::strtok(text, " \t\r\n"); tok && nwords < SCRIPT_MAX_WORDS; tok = std::strtok(nullptr, " \t\r\n"))
        words[nwords++] = tok;
    if (nwords == 0) return true;
    const char* cmd = words[0];
    // Zeroing starts waited at 0. The count of 1 makes commands without a frame count of their own
    // act on a single step.
    std::memset(e, 0, sizeof *e);
    e->count = 1;

    if (std::strcmp(cmd, "wait") == 0) {
        int32_t n;
        if (nwords < 2 || !parse_dec_i32(words[1], &n)) {
            loader_refuse(ld, "'wait' needs a frame count");
            return false;
        }
        *wait_add = n;
        return true;
    }
    if (std::strcmp(cmd, "press") == 0) {
        bool bad;
        // The comma expression marks a missing button word as bad, since parse_buttons is not
        // called then to set the flag.
        uint32_t mask = nwords >= 2 ? parse_buttons(words[1], &bad) : (bad = true, 0u);
        if (bad || mask == 0) {
            loader_refuse(ld, "'press' needs buttons such as a, b, start or p2:a, joined by '+'");
            return false;
        }
        int32_t n = 1;
        if (nwords >= 3 && !parse_dec_i32(words[2], &n)) {
            loader_refuse(ld, "the frame count of 'press' is not a number");
            return false;
        }
        // The buttons themselves form the kind: 12 bits per player in the low 24. script_step
        // returns them through its default case.
        e->kind = mask & 0x00FFFFFFu;
        e->count = n;
        if (mask & 0x000FFFu) s_players_used |= 1;
        if (mask & 0xFFF000u) s_players_used |= 2;
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "turbo") == 0) {
        if (nwords >= 2 && std::strcmp(words[1], "on") == 0) e->kind = SCRIPT_KIND_TURBO | 1;
        else if (nwords >= 2 && std::strcmp(words[1], "off") == 0) e->kind = SCRIPT_KIND_TURBO;
        else {
            std::fprintf(stderr, "script: expected 'turbo on' or 'turbo off': %s", ld.raw);
            loader_refuse(ld, "bad 'turbo' line");
            return false;
        }
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "loadstate") == 0) {
        int32_t n;
        if (nwords < 2 || !parse_dec_i32(words[1], &n)) {
            loader_refuse(ld, "'loadstate' needs a slot number");
            return false;
        }
        // Just the low four bits are kept, so slot 17 means slot 1.
        e->kind = SCRIPT_KIND_LOADSTATE | ((uint32_t)n & 15u);
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "reset") == 0) {
        e->kind = SCRIPT_KIND_RESET;
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "poke") == 0 || std::strcmp(cmd, "forcepoke") == 0 || std::strcmp(cmd, "pokefor") == 0) {
        // The fifth letter is 'f' only in "pokefor": "poke" has its terminator there and
        // "forcepoke" an 'e'.
        bool is_for = cmd[4] == 'f';
        uint32_t addr;
        int32_t len = 0;
        if (nwords < 3 || !parse_hex_u32(words[1], &addr) || !parse_hex_bytes(words[2], e->bytes, &len)) {
            loader_refuse(ld, "a poke needs a work-RAM offset and an even number of hex digits");
            return false;
        }
        // Added in 64 bits, because in 32 bits an offset of FFFFFFFF plus one byte would wrap to 0
        // and pass the test.
        if ((uint64_t)addr + (uint64_t)len > SNES_WRAM_SIZE) {
            loader_refuse(ld, "the poke reaches past the end of work RAM");
            return false;
        }
        int32_t n = 1;
        if (is_for) {
            if (nwords < 4 || !parse_dec_i32(words[3], &n)) {
                loader_refuse(ld, "'pokefor' needs a frame count");
                return false;
            }
            if (n < 1) n = 1;
        }
        e->kind = cmd[0] == 'f' ? SCRIPT_KIND_FORCEPOKE : SCRIPT_KIND_POKE;
        e->address = addr;
        e->length = len;
        e->count = n;
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "until") == 0 || std::strcmp(cmd, "until16") == 0) {
        // The sixth character is '1' in "until16" and the terminator in "until", so this picks two
        // bytes or one.
        uint8_t width = cmd[5] == '1' ? 2 : 1;
        uint32_t addr = 0, value = 0;
        int32_t timeout = SCRIPT_DEFAULT_TIMEOUT;
        // The conditions run in order, so words[1] and words[3] are read only when at least four
        // words exist. The value must fit the entry's 16-bit field.
        bool ok = nwords >= 4 && parse_hex_u32(words[1], &addr) && parse_hex_u32(words[3], &value) && value <= 0xFFFF;
        bool negate = false;
        if (ok) {
            if (std::strcmp(words[2], "==") == 0) negate = false;
            else if (std::strcmp(words[2], "!=") == 0) negate = true;
            else ok = false;
        }
        if (ok && nwords >= 5 && !parse_dec_i32(words[4], &timeout)) ok = false;
        // The last byte read has to lie inside work RAM too, so "until16" may not start on the
        // final byte.
        if (ok && (uint64_t)addr + width > SNES_WRAM_SIZE) ok = false;
        if (!ok) {
            std::fprintf(stderr, "script: bad %s line: %s", cmd, ld.raw);
            loader_refuse(ld, "'until' needs a work-RAM offset, == or !=, a hex value and optionally frames");
            return false;
        }
        e->kind = SCRIPT_KIND_UNTIL;
        e->address = addr;
        e->width = width;
        e->negate = negate;
        e->value = (uint16_t)value;
        e->timeout = timeout;
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "dump") == 0) {
        const char* name = nwords >= 2 ? words[1] : "";
        // The name becomes a file name inside the dump directory: nothing that
        // could lead out of it.
        if (!name[0] || std::strlen(name) > SCRIPT_NAME_MAX || std::strpbrk(name, "/\\") ||
            std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            loader_refuse(ld, "'dump' needs a plain file name (no directories)");
            return false;
        }
        e->kind = SCRIPT_KIND_DUMP;
        std::snprintf(e->name, sizeof e->name, "%s", name);
        *is_entry = true;
        return true;
    }
    if (std::strcmp(cmd, "quit") == 0) {
        e->kind = SCRIPT_KIND_QUIT;
        *is_entry = true;
        return true;
    }
    std::fprintf(stderr, "script: unknown command '%s'\n", cmd);
    loader_refuse(ld, "unknown command");
    return false;
}

bool script_load(const char* path)
{
    script_reset();
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        std::fprintf(stderr, "script: cannot open '%s'\n", path ? path : "(null)");
        return false;
    }
    ScriptLoader ld = {path, 0, {}};
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    int32_t pending_wait = 0;
    bool ok = true;
    // Entries gather in a local list and replace s_entries only after the last line has passed, so
    // a refused file leaves none of them behind.
    std::vector<ScriptEntry> entries;
    while ((n = getline(&line, &cap, f)) >= 0) {
        ld.line_number++;
        // The comment goes before the length is measured, so a long comment does not get a line
        // refused.
        char* hash = std::strchr(line, '#');
        if (hash) *hash = '\0';
        size_t len = std::strlen(line);
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
        // A long line stays one line: it is refused, never read as several.
        if (len > SCRIPT_LINE_MAX) {
            loader_refuse(ld, "the line is longer than 255 characters");
            ok = false;
            break;
        }
        std::snprintf(ld.raw, sizeof ld.raw, "%s\n", line);
        ScriptEntry e;
        bool is_entry;
        int32_t wait_add;
        if (!parse_line(ld, line, &e, &is_entry, &wait_add)) {
            ok = false;
            break;
        }
        // Waits in a row add up: "wait 30" and "wait 12" before a press give 42. The sum is tested
        // in 64 bits and stops at 0x7FFFFFFF instead of overflowing.
        if (wait_add > 0) pending_wait = (int32_t)((int64_t)pending_wait + wait_add > 0x7FFFFFFF ? 0x7FFFFFFF : pending_wait + wait_add);
        if (is_entry) {
            // The entry takes all frames gathered so far and the sum starts again. A wait after
            // the last entry has nothing to attach to and is dropped.
            e.wait = pending_wait;
            pending_wait = 0;
            entries.push_back(e);
        }
    }
    // getline reuses and grows a single buffer, so one free after the loop covers the normal end
    // and each refusal.
    std::free(line);
    std::fclose(f);
    if (!ok) {
        // Needed even though the entries are local: parse_line has already set bits in
        // s_players_used for the lines before the bad one.
        script_reset();
        return false;
    }
    s_entries = std::move(entries);
    s_loaded = true;
    if (!s_entries.empty()) {
        s_cursor = 0;
        s_waiting = true;
        s_countdown = s_entries[0].wait;
        std::fprintf(stderr, "script: loaded %d entries from '%s'\n", (int)s_entries.size(), path);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Stepping.
// ---------------------------------------------------------------------------
void script_apply_pokes()
{
    // Applied in the order they were added, so where two forced pokes overlap the later one wins.
    for (const ForcePoke& p : s_force_pokes)
        if (p.length > 0 && (uint64_t)p.address + (uint64_t)p.length <= SNES_WRAM_SIZE)
            std::memcpy(g_ram + p.address, p.bytes, (size_t)p.length);
}

static void script_advance()
{
    // Past the last entry the countdown is left as it is, since script_step checks the cursor
    // before using it.
    s_cursor++;
    if (s_cursor < (int)s_entries.size()) {
        s_waiting = true;
        s_countdown = s_entries[(size_t)s_cursor].wait;
    }
}

static uint32_t script_read_wram(uint32_t address, uint8_t width)
{
    // Masking wraps the address into work RAM and relies on its size being a power of two. The low
    // byte comes first: 34 12 in memory reads as 0x1234.
    address &= SNES_WRAM_SIZE - 1;
    uint32_t v = g_ram[address];
    if (width == 2) v |= (uint32_t)g_ram[(address + 1) & (SNES_WRAM_SIZE - 1)] << 8;
    return v;
}

static void script_dump(const ScriptEntry& e)
{
    const char* dir = std::getenv("KORVANE_DUMP_DIR");
    if (!dir) dir = "";
    // The row pitch passed on is 4 bytes per pixel, so the plain 256-pixel picture has rows of
    // 1024 bytes.
    int w = (g_title && g_title->widescreen) ? g_pic_width : 256;
    int rc = state_dump(dir, e.name, g_framebuffer, 4 * w, g_wide_margin, g_pic_height, g_guest_frame_counter);
    std::fprintf(stderr, "script f=%u dump %s %s\n", g_guest_frame_counter, e.name, rc == 0 ? "ok" : "partial");
}

// Each call is one frame and returns the buttons held in it. "press a 3" returns 0x100 three
// times, then 0 on a fourth call that moves on, so two presses in a row have a released frame
// between them.
uint32_t script_step()
{
    // Comes before the end check, so forced pokes keep being written after the last entry has run.
    script_apply_pokes();
    int n = (int)s_entries.size();
    if (!s_loaded || s_cursor >= n) return 0;
    // Entries that need no frame (a met condition, dump, turbo, quit) run one after another within
    // the same call. The first of another kind leaves the loop and is handled below.
    for (;;) {
        ScriptEntry& e = s_entries[(size_t)s_cursor];
        if (s_waiting) {
            // A wait of 2 makes two calls return 0; the third finds the countdown at 0 and starts
            // the entry. From then on the counter holds the entry's own frame count.
            if (s_countdown > 0) {
                s_countdown--;
                return 0;
            }
            s_countdown = e.count;
            s_waiting = false;
        }
        uint32_t kind = e.kind & SCRIPT_KIND_MASK;
        if (kind == SCRIPT_KIND_UNTIL) {
            uint32_t v = script_read_wram(e.address, e.width);
            // Comparing with negate flips the result: for "!=" the condition holds when the values
            // differ.
            bool holds = (v == e.value) != e.negate;
            if (!holds) {
                e.waited++;
                // waited counts the failed checks, so a timeout of 2 allows two of them and the
                // third ends the script. With a timeout of 0 the first failure does.
                if (e.waited > e.timeout) {
                    std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", g_guest_frame_counter,
                                 e.address, e.timeout);
                    s_timed_out = true;
                    s_quit = true;
                }
                return 0;
            }
            std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", g_guest_frame_counter, e.address,
                         e.waited);
        } else if (kind == SCRIPT_KIND_DUMP) {
            script_dump(e);
        } else if (kind == SCRIPT_KIND_TURBO) {
            g_turbo = (e.kind & 1) != 0;
            std::fprintf(stderr, "script f=%u turbo %s\n", g_guest_frame_counter, g_turbo ? "on" : "off");
        } else if (kind == SCRIPT_KIND_QUIT) {
            std::fprintf(stderr, "script f=%u quit\n", g_guest_frame_counter);
            s_quit = true;
        } else {
            break;
        }
        script_advance();
        // After a quit, nothing further in the script runs in this call. The end check protects
        // the lookup at the top of the loop.
        if (s_quit || s_cursor >= n) return 0;
    }

    ScriptEntry& e = s_entries[(size_t)s_cursor];
    // The entry has used up its frames, and this call serves as the empty one. A press with a
    // count of 0 lands here directly and holds nothing.
    if (s_countdown <= 0) {
        script_advance();
        return 0;
    }
    s_countdown--;
    uint32_t kind = e.kind & SCRIPT_KIND_MASK;
    switch (kind) {
    case SCRIPT_KIND_LOADSTATE:
        savestate_slot_saveload(2, (int)(e.kind & 15u));
        // The game jumps to another moment here, so the title's hook runs and frame blending and
        // pacing start over instead of carrying on from the frames before the load.
        if (g_title && g_title->on_reset) g_title->on_reset();
        video_frame_blend_invalidate(g_frame_blend);
        video_frame_blend_reset_id();
        g_pacer_reset_request = true;
        return 0;
    case SCRIPT_KIND_RESET:
        desktop_console_reset();
        return 0;
    case SCRIPT_KIND_POKE:
        // Written after the forced pokes of this call, so it overrides one at the same address
        // until they are applied again. "pokefor" gets here once per call until its count is used
        // up.
        if ((uint64_t)e.address + (uint64_t)e.length <= SNES_WRAM_SIZE)
            std::memcpy(g_ram + e.address, e.bytes, (size_t)e.length);
        return 0;
    case SCRIPT_KIND_FORCEPOKE: {
        ForcePoke p;
        p.address = e.address;
        p.length = e.length;
        // Copies the whole array, so the entry's bytes must be at least as long as this one. The
        // poke is first written when script_apply_pokes next runs, not in this call.
        std::memcpy(p.bytes, e.bytes, sizeof p.bytes);
        s_force_pokes.push_back(p);
        return 0;
    }
    default:
        return e.kind & 0x00FFFFFFu;
    }
}
