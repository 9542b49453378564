// The save-state menu: opening and closing, pad and key handling, the slot
// actions with their result lines and toasts, and the ".thumb" files. The
// picture is drawn in statemenu_render.cpp.
//
// Pad handling, per call while open (edges = down now, up in the last word):
//
//   Select or R edge with both down, or B edge   close
//   A edge                                       load the selected slot
//   X edge                                       save the selected slot
//   Down (else Up) held                          move once, again after
//                                                350 ms, then every 90 ms
//
// The menu knows of netplay sessions only through four queries; this
// program has no session for the game, so they answer false and only the
// single-player paths run.
#include "runtime/state/statemenu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "runtime/machine.h"
#include "runtime/state/osd.h"
#include "runtime/state/savestate.h"

// The rows a player sees: entry 0 is the autosave slot's file (save0.sav),
// entries 1 to 11 are "SLOT 01" to "SLOT 11", the files the Load and Save
// hotkeys F1 and Shift+F1 onwards use, and entry 12 the quick slot. The menu
// opens on SLOT 01 the first time.
static StateMenuState initial_state()
{
    StateMenuState s = {};
    s.dirty = true;
    s.selection = 1;
    return s;
}
StateMenuState g_statemenu = initial_state();
static char s_key_hint[72] = "KEYS: " STATEMENU_SLOT_KEYS " SLOT  X KEY LOAD  S KEY SAVE  ESC BACK";

// Shared with statemenu_render.cpp.
uint32_t g_statemenu_thumbs[STATEMENU_ENTRIES][STATEMENU_THUMB_PIXELS];
static FrameThumb s_pending_thumb;  // the latest frame, scaled when a save needs it
static uint32_t s_capture_scratch[STATEMENU_CAPTURE_PIXELS];

// ---------------------------------------------------------------------------
// Netplay queries (no session in this program)
// ---------------------------------------------------------------------------
static bool netplay_session_active() { return false; }
static bool netplay_local_may_operate() { return false; }
static bool netplay_request_possible() { return false; }
static bool netplay_request_sent(bool save, int slot)
{
    (void)save;
    (void)slot;
    return false;
}

int statemenu_entry_count() { return netplay_session_active() ? STATEMENU_ENTRIES - 1 : STATEMENU_ENTRIES; }

static void set_result(const char* text)
{
    std::snprintf(g_statemenu.result, sizeof g_statemenu.result, "%s", text ? text : "");
    g_statemenu.dirty = true;
}

void statemenu_entry_name(int entry, bool upper, char* out, size_t size)
{
    if (entry == STATEMENU_QUICK_ENTRY) std::snprintf(out, size, "%s", upper ? "QUICK" : "Quick slot");
    else if (entry == STATEMENU_AUTOSAVE_ENTRY) std::snprintf(out, size, "%s", upper ? "AUTOSAVE" : "Autosave");
    else std::snprintf(out, size, upper ? "SLOT %02d" : "Slot %d", entry);
}

// A result line naming the entry as its row does ("%s" is the row's name).
static void set_result_slot(const char* fmt, int entry)
{
    char name[16];
    statemenu_entry_name(entry, true, name, sizeof name);
    std::snprintf(g_statemenu.result, sizeof g_statemenu.result, fmt, name);
    g_statemenu.dirty = true;
}

const char* statemenu_key_hint() { return s_key_hint; }

void statemenu_set_keys(const char* load_key, const char* save_key)
{
    const char* load = load_key && *load_key ? load_key : "NO";
    const char* save = save_key && *save_key ? save_key : "NO";
    // Every row has its key, in the rows' order: '=' the autosave row, 1-9
    // SLOT 01-09, 0 SLOT 10, '-' SLOT 11 and Q the quick slot. The line
    // must fit the 512-pixel canvas from x 20 (61 characters): with long key
    // names the back hint goes first (the pad line names B), then the word
    // KEY, and the slot keys only when nothing else is left to shorten.
    static const char* const kForms[] = {
        "KEYS: " STATEMENU_SLOT_KEYS " SLOT  %s KEY LOAD  %s KEY SAVE  ESC BACK",
        "KEYS: " STATEMENU_SLOT_KEYS " SLOT  %s KEY LOAD  %s KEY SAVE",
        "KEYS: " STATEMENU_SLOT_KEYS " SLOT  %s LOAD  %s SAVE",
        "KEYS: %s KEY LOAD  %s KEY SAVE",
    };
    for (const char* form : kForms) {
        int n = std::snprintf(s_key_hint, sizeof s_key_hint, form, load, save);
        if (n >= 0 && n <= 61) break;
    }
    s_key_hint[61] = 0;
    g_statemenu.dirty = true;
}

static void slot_path(int slot, char* out, size_t size) { savestate_slot_path(slot, out, size); }

// ---------------------------------------------------------------------------
// Opening, closing, held buttons
// ---------------------------------------------------------------------------

bool statemenu_check_open(uint32_t pad)
{
    StateMenuState& m = g_statemenu;
    uint32_t before = m.prev_pad;
    m.prev_pad = pad;
    if (m.open) return false;
    bool now = (pad & STATEMENU_OPEN_MASK) == STATEMENU_OPEN_MASK;
    bool was = (before & STATEMENU_OPEN_MASK) == STATEMENU_OPEN_MASK;
    if (!now || was) return false;
    bool session = netplay_session_active();
    if (session && !netplay_local_may_operate()) return false;
    if (session && m.selection == STATEMENU_QUICK_ENTRY) m.selection = 0;
    m.open = true;
    m.host_controls = false;
    m.result[0] = 0;
    if (session) set_result("PAUSING EVERY PEER ON ONE FRAME...");
    m.thumbs_loaded = false;
    m.repeat_dir = 0;
    m.dirty = true;
    return true;
}

bool statemenu_close()
{
    StateMenuState& m = g_statemenu;
    if (netplay_session_active() && netplay_local_may_operate())
        return netplay_request_possible() && netplay_request_sent(false, -1);
    m.result[0] = 0;
    m.open = false;
    m.host_controls = false;
    m.repeat_dir = 0;
    m.held_at_close = m.prev_pad;
    m.dirty = true;
    return true;
}

bool statemenu_is_open() { return g_statemenu.open; }

uint32_t statemenu_mask_held(uint32_t pad)
{
    uint32_t old = g_statemenu.held_at_close;
    g_statemenu.held_at_close = pad & old;
    return pad & ~old;
}

// ---------------------------------------------------------------------------
// Pad and keys
// ---------------------------------------------------------------------------

static bool may_act()
{
    return !netplay_session_active() || (netplay_local_may_operate() && netplay_request_possible());
}

void statemenu_on_pad(uint32_t pad, uint32_t now_ms)
{
    StateMenuState& m = g_statemenu;
    // 1-2
    if (!may_act()) {
        m.prev_pad = pad;
        return;
    }
    uint32_t edges = pad & ~m.prev_pad;
    m.prev_pad = pad;
    if (!m.open) return;
    // 3-4
    bool pair = (pad & STATEMENU_OPEN_MASK) == STATEMENU_OPEN_MASK;
    if (((edges & STATEMENU_OPEN_MASK) && pair) || (edges & SNES_BTN_B)) {
        statemenu_close();
        return;
    }
    if (edges & SNES_BTN_A) {
        statemenu_action(false);
        return;
    }
    if (edges & SNES_BTN_X) {
        statemenu_action(true);
        return;
    }
    // 5-6
    int dir = (pad & SNES_BTN_DOWN) ? 1 : (pad & SNES_BTN_UP) ? -1 : 0;
    if (dir == 0) {
        m.repeat_dir = 0;
        return;
    }
    if (dir == m.repeat_dir) {
        if ((int32_t)(now_ms - m.repeat_deadline) < 0) return;
        m.repeat_deadline = now_ms + 90;
    } else {
        m.repeat_dir = (int8_t)dir;
        m.repeat_deadline = now_ms + 350;
    }
    statemenu_move(dir);
}

static void select_entry(int entry)
{
    if (entry < 0 || entry >= statemenu_entry_count()) return;
    g_statemenu.selection = entry;
    set_result("");
}

void statemenu_on_key(int key, bool repeat)
{
    if (!g_statemenu.open || repeat || !may_act()) return;
    if (key == 27 || key == 8) {
        statemenu_close();
        return;
    }
    // The digits pick the row of that number: 1 SLOT 01 ... 9 SLOT 09, 0 SLOT
    // 10, '-' SLOT 11; '=' the autosave row and 'q' the quick slot.
    if (key >= '1' && key <= '9') select_entry(key - '0');
    else if (key == '0') select_entry(10);
    else if (key == '-') select_entry(11);
    else if (key == '=') select_entry(STATEMENU_AUTOSAVE_ENTRY);
    else if (key == 'q' && !netplay_session_active()) select_entry(12);
}

void statemenu_move(int delta)
{
    StateMenuState& m = g_statemenu;
    int count = statemenu_entry_count();
    int sel = m.selection + delta;
    // Any delta, and a selection left out of range, lands inside the list.
    sel %= count;
    if (sel < 0) sel += count;
    m.selection = sel;
    set_result("");
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

static void action_in_session(bool save, int s)
{
    if (!save && !statemenu_slot_exists(s)) {
        set_result_slot("%s IS EMPTY", s);
        return;
    }
    if (netplay_request_sent(save, s))
        set_result_slot(save ? "SAVING %s ON EVERY PEER" : "LOADING %s ON EVERY PEER", s);
    else set_result_slot("BUSY - TRY AGAIN: %s", s);
}

void statemenu_action(bool save)
{
    StateMenuState& m = g_statemenu;
    int s = m.selection;
    if (s < 0 || s >= statemenu_entry_count()) return;
    if (netplay_session_active()) {
        action_in_session(save, s);
        return;
    }
    // Toasts and result lines name the row as the menu shows it; a failure's
    // toast also says why.
    bool quick = s == STATEMENU_QUICK_ENTRY;
    char name[16];
    statemenu_entry_name(s, false, name, sizeof name);
    char toast[96];
    if (save) {
        savestate_ensure_dirs();
        if (statemenu_save_slot(s)) {
            if (quick) {
                set_result("QUICK STATE SAVED");
                osd_toast("Quick state saved", 2000);
            } else {
                set_result_slot("SAVED %s", s);
                std::snprintf(toast, sizeof toast, "%s saved", name);
                osd_toast(toast, 2000);
            }
        } else {
            if (quick) set_result("QUICK SAVE FAILED");
            else set_result_slot("SAVE FAILED: %s", s);
            std::snprintf(toast, sizeof toast, "%s not saved: %s", name, savestate_last_reason());
            osd_toast(toast, 4000);
        }
        return;
    }
    if (!statemenu_slot_exists(s)) {
        if (quick) {
            set_result("QUICK SLOT IS EMPTY");
            osd_toast("Quick slot is empty", 2000);
        } else {
            set_result_slot("%s IS EMPTY", s);
            std::snprintf(toast, sizeof toast, "%s empty", name);
            osd_toast(toast, 2000);
        }
        return;
    }
    char path[512];
    slot_path(s, path, sizeof path);
    if (savestate_load_file(path)) {
        if (quick) osd_toast("Quick state loaded", 2000);
        else {
            std::snprintf(toast, sizeof toast, "%s loaded", name);
            osd_toast(toast, 2000);
        }
        statemenu_close();
    } else {
        if (quick) set_result("QUICK LOAD FAILED");
        else set_result_slot("LOAD FAILED: %s", s);
        std::snprintf(toast, sizeof toast, "%s not loaded: %s", name, savestate_last_reason());
        osd_toast(toast, 4000);
    }
}

bool statemenu_slot_exists(int slot)
{
    if (slot < 0 || slot >= STATEMENU_ENTRIES) return false;
    char path[512], fallback[1100];
    slot_path(slot, path, sizeof path);
    struct stat st;
    return stat(savestate_read_path(path, fallback, sizeof fallback), &st) == 0 && st.st_size > 0;
}

// ---------------------------------------------------------------------------
// Thumbnails
// ---------------------------------------------------------------------------

static void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void thumb_path(int slot, char* out, size_t size)
{
    char path[512];
    slot_path(slot, path, sizeof path);
    std::snprintf(out, size, "%s.thumb", path);
}

// The thumbnail file image, built in place before it is written.
static uint8_t s_thumb_file[STATEMENU_THUMB_FILE_SIZE];

bool statemenu_save_slot(int slot)
{
    if (slot < 0) return false;
    // 1
    savestate_ensure_dirs();
    char path[512];
    slot_path(slot, path, sizeof path);
    if (!savestate_save_file(path)) return false;
    // 2
    StateMenuState& m = g_statemenu;
    if (m.capture) {
        int w = 0, h = 0;
        if (m.capture(s_capture_scratch, STATEMENU_CAPTURE_PIXELS, &w, &h) && w > 0 && h > 0 &&
            (int64_t)w * h <= STATEMENU_CAPTURE_PIXELS)
            statemenu_scale_thumb(s_capture_scratch, w, h);
    }
    // 3
    if (slot > STATEMENU_QUICK_ENTRY) return true;
    // 4: a thumbnail that cannot be written, or none at all, must not leave
    //    the previous save's picture beside the new state.
    char tpath[560];
    thumb_path(slot, tpath, sizeof tpath);
    bool written = false;
    if (const uint32_t* thumb = frame_thumb_pixels(&s_pending_thumb)) {
        put_le32(s_thumb_file, STATEMENU_THUMB_TAG);
        put_le32(s_thumb_file + 4, STATEMENU_THUMB_WIDTH);
        put_le32(s_thumb_file + 8, STATEMENU_THUMB_HEIGHT);
        for (int i = 0; i < STATEMENU_THUMB_PIXELS; i++) put_le32(s_thumb_file + 12 + 4 * i, thumb[i]);
        written = savestate_write_file_atomic(tpath, s_thumb_file, sizeof s_thumb_file);
    }
    if (!written) std::remove(tpath);
    // 5
    statemenu_load_thumbs();
    m.dirty = true;
    return true;
}

void statemenu_scale_thumb(const uint32_t* pixels, int width, int height)
{
    frame_thumb_take(&s_pending_thumb, pixels, width, height);
}

void statemenu_capture_thumb(const uint32_t* pixels, int width, int height)
{
    bool open_but_watching = netplay_session_active() && !netplay_local_may_operate();
    if (g_statemenu.open && !open_but_watching) return;
    frame_thumb_offer(&s_pending_thumb, pixels, width, height);
}

static bool read_thumb(int slot, uint32_t* out)
{
    char tpath[560], fallback[1100];
    thumb_path(slot, tpath, sizeof tpath);
    FILE* f = std::fopen(savestate_read_path(tpath, fallback, sizeof fallback), "rb");
    if (!f) return false;
    uint8_t* b = s_thumb_file;
    bool ok = std::fread(b, 1, 12, f) == 12 && get_le32(b) == STATEMENU_THUMB_TAG &&
              get_le32(b + 4) == STATEMENU_THUMB_WIDTH && get_le32(b + 8) == STATEMENU_THUMB_HEIGHT;
    if (ok) ok = std::fread(b + 12, 1, STATEMENU_THUMB_PIXELS * 4, f) == (size_t)STATEMENU_THUMB_PIXELS * 4;
    std::fclose(f);
    if (!ok) return false;
    for (int i = 0; i < STATEMENU_THUMB_PIXELS; i++) out[i] = get_le32(b + 12 + 4 * i);
    return true;
}

void statemenu_load_thumbs()
{
    StateMenuState& m = g_statemenu;
    for (int i = 0; i < STATEMENU_ENTRIES; i++) m.thumb_loaded[i] = read_thumb(i, g_statemenu_thumbs[i]);
    m.thumbs_loaded = true;
}

void statemenu_set_frame_capture(StatemenuFrameCapture callback) { g_statemenu.capture = callback; }

const uint32_t* statemenu_thumbnail(int entry)
{
    if (entry < 0 || entry >= STATEMENU_ENTRIES || !g_statemenu.thumb_loaded[entry]) return nullptr;
    return g_statemenu_thumbs[entry];
}

const uint32_t* statemenu_pending_thumbnail() { return frame_thumb_pixels(&s_pending_thumb); }

void statemenu_reset_for_tests()
{
    g_statemenu = initial_state();
    frame_thumb_clear(&s_pending_thumb);
    statemenu_set_keys("X", "S");
}
