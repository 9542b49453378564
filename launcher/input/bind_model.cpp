// The rebinding model and its console dispatch. Owns the label planes and
// the process-wide paths; the files themselves belong to their modules
// (keybinds, ini_edit, pad_binds and the console modules), which this file
// only calls. Never draws and never reads SDL events.
#include "launcher/input/bind_model.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/input/bind_seats.h"
#include "launcher/input/genesis_settings.h"
#include "launcher/input/gb_prefs.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"
#include "launcher/input/n64_input_cfg.h"
#include "launcher/input/nes_keybinds.h"
#include "launcher/input/pad_binds.h"
#include "launcher/input/psx_keybinds.h"

// Turns an edit of one seat and row into calls on the current console's file module and keeps the
// label planes in step. console_id picks the branch; in refresh, key edits and resets, an id
// without its own branch uses the shared keybinds.ini store. bind_init must run once console_id is
// set: it records the paths, opens the matching store and then fills the labels. Seats count from
// 1 where seat_ok checks them, but players and seats in the SNES host calls count from 0.
const char* g_bind_keybinds_path = nullptr;
// Filled by bind_psx_padbind_path on each call. Code that names the buffer directly relies on an
// earlier call: bind_set_pad calls the function for its first write and uses the buffer for the
// next two steps.
char g_padbind_psx_path[1024];
char g_padbind_n64_path[1024];

// Launcher row (the console's button index) to the 16-row keybinds.ini row
// (a b x y l r start select up down left right l2 r2 l3 r3).
static const int kSnesRows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Rows 2 and 3 (x and y) are skipped for GBA: launcher row 6 goes to 4 (l) and row 8 to 6 (start).
static const int kGbaRows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// A label too long for its row is cut between characters, never inside one.
static void copy_label(char* dst, const char* src)
{
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= BIND_LABEL_SIZE) {
        // src[n] is the first byte left off. While it is a UTF-8 continuation byte (10xxxxxx) the
        // cut lies inside a character, so n steps back until that whole character is dropped. One
        // byte stays free for the terminator.
        n = BIND_LABEL_SIZE - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// console_id is null afterwards too, so bind_console_is answers false until the caller sets it.
// Pad instance and chord action need -1 for none, because 0 is a valid SDL instance and a valid
// action.
void bind_state_clear(LauncherInputState* state)
{
    if (!state) return;
    std::memset(state, 0, sizeof *state);
    for (BindSeat& s : state->seats) s.pad_instance = -1;
    state->extra_chord_action = -1;
    state->player_count = 2;
    state->bindings_per_action = 1;
}

// The match is exact, case included. A null state, id or console_id gives false, so callers can
// use it as their null check.
bool bind_console_is(const LauncherInputState* state, const char* id)
{
    return state && state->console_id && id && !std::strcmp(state->console_id, id);
}

static bool is_gb(const LauncherInputState* s) { return bind_console_is(s, "gb") || bind_console_is(s, "gbc"); }

// Without a console or a button count 12 rows are assumed. A larger count is cut to BIND_ROWS, so
// loops up to the result stay inside a label plane.
int bind_row_count(const LauncherInputState* state)
{
    if (!state || !state->console_id || state->button_count <= 0) return 12;
    return state->button_count < BIND_ROWS ? state->button_count : BIND_ROWS;
}

// The fallbacks are bare file names, so they are looked for in the working directory.
static const char* bindings_path(const char* fallback)
{
    return g_bind_keybinds_path && *g_bind_keybinds_path ? g_bind_keybinds_path : fallback;
}

// Worked out again at each call, so a changed g_bind_keybinds_path takes effect at once. The
// result points into the shared buffer and is not the caller's to free.
const char* bind_psx_padbind_path()
{
    padbind_path_beside(bindings_path("keybinds.ini"), "input.ini", g_padbind_psx_path, sizeof g_padbind_psx_path);
    return g_padbind_psx_path;
}

const char* bind_n64_padbind_path()
{
    padbind_path_beside(bindings_path("input.cfg"), "input.ini", g_padbind_n64_path, sizeof g_padbind_n64_path);
    return g_padbind_n64_path;
}

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------
const char* bind_key_label(int key)
{
    static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    // Mouse codes lie beyond SDL's 512 scancodes, so they must be tested before the range check
    // below, which would call them unbound: 513 gives Mouse1, 517 gives Mouse5.
    if (key >= 513 && key <= 517) return kMouse[key - 513];
    if (key <= 0 || key >= SDL_NUM_SCANCODES) return "(unbound)";
    const char* name = SDL_GetScancodeName((SDL_Scancode)key);
    return name && *name ? name : "(unbound)";
}

void bind_pad_label(int type, int index, int sign, char* out, int size)
{
    if (!out || size <= 0) return;
    // Type 1 is a button, 2 an axis, and any other value is unbound. Type 2 with index 1 and sign
    // -1 gives "lefty-"; sign 0 counts as positive.
    if (type == 1) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                            ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index)
                            : nullptr;
        std::snprintf(out, (size_t)size, "%s", s && *s ? s : "(unbound)");
    } else if (type == 2) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                            ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index)
                            : nullptr;
        std::snprintf(out, (size_t)size, "%s%c", s && *s ? s : "axis", sign < 0 ? '-' : '+');
    } else {
        std::snprintf(out, (size_t)size, "(unbound)");
    }
}

// Guards the functions that count seats from 1, so that seat - 1 stays inside the state's arrays.
static bool seat_ok(int seat) { return seat >= 1 && seat <= BIND_SEATS; }

// Reads a seat's bindings back from the console's store into plane 0 (keys), plane 1 (second keys)
// and plane 2 (pad). A branch writes just the planes and rows its console uses; the others keep
// what they held.
void bind_refresh_seat_labels(LauncherInputState* state, int seat)
{
    if (!state || !seat_ok(seat)) return;
    const int s = seat - 1;
    char (*key)[BIND_LABEL_SIZE] = state->bind_labels[0][s];
    char (*alt)[BIND_LABEL_SIZE] = state->bind_labels[1][s];
    char (*pad)[BIND_LABEL_SIZE] = state->bind_labels[2][s];
    const BindSeat& st = state->seats[s];
    if (bind_console_is(state, "psx")) {
        const char* path = bindings_path("keybinds.ini");
        for (int r = 0; r < PSX_KEY_ACTIONS; r++) {
            copy_label(key[r], bind_key_label(bind_psx_keys_get(path, s, r, 0)));
            copy_label(alt[r], bind_key_label(bind_psx_keys_get(path, s, r, 1)));
            padbind_psx_binding_text(bind_psx_padbind_path(), st.pad_guid, r, pad[r], BIND_LABEL_SIZE);
        }
    } else if (bind_console_is(state, "nes")) {
        // With host_bindings keybinds.ini is not read for the seat, and the labels keep their
        // current text.
        if (state->host_bindings) return;
        for (int r = 0; r < NES_KEY_ACTIONS; r++)
            copy_label(key[r], bind_key_label(bind_nes_get(bindings_path("keybinds.ini"), s, r)));
    } else if (bind_console_is(state, "genesis")) {
        const char* path = bindings_path("settings.ini");
        for (int r = 0; r < GEN_ACTIONS; r++) {
            copy_label(key[r], bind_key_label(bind_gen_get_key(path, s, r)));
            int kind, index, sign;
            bind_gen_get_pad(path, s, r, &kind, &index, &sign);
            bind_pad_label(kind, index, sign, pad[r], BIND_LABEL_SIZE);
        }
    } else if (is_gb(state)) {
        // The calls below take no player: one set of keys is shown, on seat 1 alone.
        if (seat != 1) return;
        const char* path = bindings_path("runtime_prefs.ini");
        for (int r = 0; r < GB_ACTIONS; r++) {
            copy_label(key[r], bind_key_label(bind_gb_get(path, r, 0)));
            copy_label(alt[r], bind_key_label(bind_gb_get(path, r, 1)));
        }
    } else if (bind_console_is(state, "n64")) {
        const char* path = bindings_path("input.cfg");
        for (int r = 0; r < N64_INPUTS; r++) {
            int kind, code;
            // Keys are read from device 0 without a seat number, so every seat shows the same
            // ones, while the pad column follows the seat's own pad GUID.
            bind_n64_cfg_get(path, 0, r, 0, &kind, &code);
            bind_n64_cfg_label(kind, code, key[r], BIND_LABEL_SIZE);
            padbind_n64_binding_text(bind_n64_padbind_path(), st.pad_guid, r, pad[r], BIND_LABEL_SIZE);
        }
    } else {
        // keybinds.ini keeps eight players: every seat has keys.
        bool gba = bind_console_is(state, "gba");
        // Must match the length of the row table picked below, 10 or 12; a larger count would read
        // past its end.
        int rows = gba ? 10 : 12;
        for (int r = 0; r < rows; r++) copy_label(key[r], bind_key_label(keybinds_ext_get(seat, gba ? kGbaRows[r] : kSnesRows[r])));
        if (bind_console_is(state, "snes")) {
            // The host reads a pad list for every seat ([GamepadMap] Controls
            // .. ControlsP8).
            char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
            // This list is already in launcher row order, so row r takes item r.
            // bind_snes_set_control works on the other order and has to map each row.
            bind_snes_controls_view_order(s, list);
            for (int r = 0; r < BIND_SNES_PAD_ITEMS; r++) bind_snes_pad_display_name(list[r], pad[r], BIND_LABEL_SIZE);
        }
    }
}

// Needed after an edit to a store the seats share, as on N64, where one new key changes the labels
// of all of them.
void bind_refresh_all_seats(LauncherInputState* state)
{
    for (int seat = 1; seat <= BIND_SEATS; seat++) bind_refresh_seat_labels(state, seat);
}

// ---------------------------------------------------------------------------
// Setup
// ---------------------------------------------------------------------------
static bool generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

void bind_init(LauncherInputState* state, const char* config_path, const char* bindings_path_in, const char* program_path)
{
    if (!state) return;
    // The pointers are kept, not the text, so both strings must outlive the calls that use them.
    g_bind_config_path = config_path;
    g_bind_keybinds_path = bindings_path_in;
    if (bind_console_is(state, "psx")) {
        bind_psx_keys_open(bindings_path("keybinds.ini"));
        padbind_psx_reload(bind_psx_padbind_path());
        for (BindSeat& s : state->seats) {
            // A pad seat with a GUID but no real name gets one: the name saved for that GUID, or
            // else the default. A name already given is left alone.
            if (s.input_source != BIND_SOURCE_GAMEPAD || !s.pad_guid[0] || !generic_name(s.pad_display_name)) continue;
            char saved[BIND_PAD_NAME_SIZE];
            // The buffer was filled by the bind_psx_padbind_path call in the reload above, so the
            // reload has to come first.
            padbind_psx_name(g_padbind_psx_path, s.pad_guid, saved, sizeof saved);
            if (!generic_name(saved)) std::snprintf(s.pad_display_name, sizeof s.pad_display_name, "%s", saved);
            else bind_default_pad_name(s.pad_guid, s.pad_display_name, sizeof s.pad_display_name);
        }
    } else if (bind_console_is(state, "n64")) {
        bind_n64_cfg_open(bindings_path("input.cfg"));
        padbind_n64_reload(bind_n64_padbind_path());
    } else if (bind_console_is(state, "nes")) {
        if (!state->host_bindings) {
            bind_nes_open(bindings_path("keybinds.ini"));
            bind_nes_zapper_get(bindings_path("keybinds.ini"), &state->zapper_mouse, &state->zapper_crosshair);
        } else {
            // The host's numbers stand for the switches: 0 or more is on, negative is off.
            // bind_nes_toggle_zapper writes them back as 1 or -1.
            state->zapper_mouse = state->zapper_mouse_value >= 0;
            state->zapper_crosshair = state->zapper_crosshair_value >= 0;
        }
    } else if (bind_console_is(state, "genesis")) {
        bind_gen_open(bindings_path("settings.ini"));
    } else if (is_gb(state)) {
        bind_gb_open(bindings_path("runtime_prefs.ini"));
    } else {
        // The game reads the keybinds.ini beside the program (or the one its
        // host names): so does the launcher, by the same rule.
        char program[1024] = "";
        // A path given by the host wins, then the program's own path, then SDL's base directory.
        // With none of them the store is opened with null.
        if (bindings_path_in && *bindings_path_in) {
            std::snprintf(program, sizeof program, "%s", bindings_path_in);
        } else if (program_path && *program_path) {
            std::snprintf(program, sizeof program, "%s", program_path);
        } else if (char* base = SDL_GetBasePath()) {
            // SDL's base path ends in a separator, so the file name follows directly. The string
            // is SDL's allocation and goes back through SDL_free.
            std::snprintf(program, sizeof program, "%skorvane", base);
            SDL_free(base);
        }
        keybinds_ext_init(program[0] ? program : nullptr);
    }
    // The labels come last because they are read from the stores opened above.
    bind_refresh_all_seats(state);
    bind_nes_camera_labels(state);
    bind_snes_hotkey_labels(state);
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------
void bind_set_key(LauncherInputState* state, int seat, int action, int key)
{
    if (!state || !seat_ok(seat)) return;
    const int s = seat - 1;
    if (bind_console_is(state, "n64")) {
        if (action < 0 || action >= N64_INPUTS) return;
        // The key goes to device 0, slot 0. That set belongs to no seat in particular, so the
        // labels of all seats are read again.
        bind_n64_cfg_set(bindings_path("input.cfg"), 0, action, 0, N64_KEY, key);
        bind_refresh_all_seats(state);
    } else if (bind_console_is(state, "psx") || is_gb(state)) {
        // These consoles keep two keys per action; a plain set means the first.
        bind_psx_gb_set_key(state, seat, action, 0, key);
    } else if (bind_console_is(state, "nes")) {
        if (action < 0 || action >= NES_KEY_ACTIONS) return;
        bind_nes_set(bindings_path("keybinds.ini"), s, action, key);
        copy_label(state->bind_labels[0][s][action], bind_key_label(key));
    } else if (bind_console_is(state, "genesis")) {
        // Keys are set for two players here, so seats 3 and up are ignored.
        if (seat > 2 || action < 0 || action >= GEN_ACTIONS) return;
        bind_gen_set_key(bindings_path("settings.ini"), s, action, key);
        copy_label(state->bind_labels[0][s][action], bind_key_label(key));
    } else {
        bool gba = bind_console_is(state, "gba");
        if (action < 0 || action >= (gba ? 10 : 12)) return;
        keybinds_ext_set(seat, gba ? kGbaRows[action] : kSnesRows[action], key);
        keybinds_ext_flush();
        // The label is read back from the store instead of made from key, so it shows what was
        // kept and not what was asked for.
        copy_label(state->bind_labels[0][s][action], bind_key_label(keybinds_ext_get(seat, gba ? kGbaRows[action] : kSnesRows[action])));
    }
}

// Edits one of an action's two keys, slot 0 or slot 1. On other consoles nothing happens, so
// set_button_key comes here only when bindings_per_action is at least 2.
void bind_psx_gb_set_key(LauncherInputState* state, int seat, int action, int slot, int key)
{
    if (!state || !seat_ok(seat)) return;
    if (is_gb(state)) {
        if (seat != 1 || action < 0 || action >= GB_ACTIONS) return;
        // Keys outside 0..511 are stored as 0, unbound: 513 (Mouse1) ends as 0. A slot other than
        // 1 means the first.
        bind_gb_set(bindings_path("runtime_prefs.ini"), action, slot == 1 ? 1 : 0, key >= 0 && key <= 511 ? key : 0);
        bind_refresh_seat_labels(state, 1);
    } else if (bind_console_is(state, "psx")) {
        if (action < 0 || action >= PSX_KEY_ACTIONS) return;
        const char* path = bindings_path("keybinds.ini");
        bind_psx_keys_set(path, seat - 1, action, slot, key);
        // Both slots of every row are read back, so if the set changed another row as well, that
        // row's label follows.
        for (int r = 0; r < PSX_KEY_ACTIONS; r++) {
            copy_label(state->bind_labels[0][seat - 1][r], bind_key_label(bind_psx_keys_get(path, seat - 1, r, 0)));
            copy_label(state->bind_labels[1][seat - 1][r], bind_key_label(bind_psx_keys_get(path, seat - 1, r, 1)));
        }
    }
}

// Takes a key or a pad input for the given slot, where bind_set_key is fixed to a key in slot 0.
void bind_n64_set_key_slot(LauncherInputState* state, int seat, int action, int slot, int kind, int code)
{
    if (!bind_console_is(state, "n64") || !seat_ok(seat) || action < 0 || action >= N64_INPUTS) return;
    // Device 1 is chosen just for input other than a key on a seat that plays on a pad. A key goes
    // to device 0 even there.
    int device = kind != N64_KEY && state->seats[seat - 1].input_source == BIND_SOURCE_GAMEPAD ? 1 : 0;
    bind_n64_cfg_set(bindings_path("input.cfg"), device, action, slot, kind, code);
    bind_refresh_all_seats(state);
}

// type, index and sign mean the same as in bind_pad_label. PlayStation and N64 store the choice
// per pad GUID and do nothing without one; SNES and Genesis store it per player. On other consoles
// the call has no effect.
void bind_set_pad(LauncherInputState* state, int seat, int action, int type, int index, int sign)
{
    if (!state || !seat_ok(seat)) return;
    const int s = seat - 1;
    BindSeat& st = state->seats[s];
    if (bind_console_is(state, "psx")) {
        if (action < 0 || action >= PSX_KEY_ACTIONS || !st.pad_guid[0]) return;
        // The path call in this line fills g_padbind_psx_path, which the next two lines read, so
        // this line has to stay first.
        padbind_psx_set_captured(bind_psx_padbind_path(), st.pad_guid, action, type, index, sign);
        padbind_psx_remember(g_padbind_psx_path, st.pad_guid, st.pad_display_name, -1);
        padbind_psx_binding_text(g_padbind_psx_path, st.pad_guid, action, state->bind_labels[2][s][action], BIND_LABEL_SIZE);
    } else if (bind_console_is(state, "n64")) {
        if (action < 0 || action >= N64_INPUTS || !st.pad_guid[0]) return;
        padbind_n64_set_captured(bind_n64_padbind_path(), st.pad_guid, action, type, index, sign);
        padbind_n64_remember(g_padbind_n64_path, st.pad_guid, st.pad_display_name, -1);
        // A negative push of axis 1 (type 2, sign -1) becomes N64_AXIS_NEG with code 1; a type
        // other than 1 or 2 becomes N64_NONE.
        int kind = type == 1 ? N64_BUTTON : type == 2 ? (sign < 0 ? N64_AXIS_NEG : N64_AXIS_POS) : N64_NONE;
        // The choice goes into input.cfg as well, under device 1, which carries no GUID, unlike
        // the store above.
        bind_n64_cfg_set(bindings_path("input.cfg"), 1, action, 0, kind, kind ? index : -1);
        padbind_n64_binding_text(g_padbind_n64_path, st.pad_guid, action, state->bind_labels[2][s][action], BIND_LABEL_SIZE);
    } else if (bind_console_is(state, "snes")) {
        // Takes the 0-based player and updates the pad labels itself, so no refresh follows here.
        bind_snes_set_control(state, s, action, type, index, sign);
    } else if (bind_console_is(state, "genesis")) {
        if (seat > 2 || action < 0 || action >= GEN_ACTIONS) return;
        bind_gen_set_pad(bindings_path("settings.ini"), s, action, type, index, sign);
        bind_pad_label(type, index, sign, state->bind_labels[2][s][action], BIND_LABEL_SIZE);
    }
}

// PlayStation and N64 reset one side, either the pad's bindings or the keys. SNES resets both the
// seat's keybinds.ini rows and its pad list.
void bind_reset_seat(LauncherInputState* state, int seat)
{
    if (!state || !seat_ok(seat)) return;
    const int s = seat - 1;
    const BindSeat& st = state->seats[s];
    if (bind_console_is(state, "n64")) {
        // On N64 the seat must play on a pad and have a GUID to reset the pad side; PlayStation
        // below goes by the GUID alone.
        if (st.input_source == BIND_SOURCE_GAMEPAD && st.pad_guid[0]) {
            padbind_n64_reset(bind_n64_padbind_path(), st.pad_guid);
            bind_n64_cfg_reset(bindings_path("input.cfg"), 1);
        } else {
            bind_n64_cfg_reset(bindings_path("input.cfg"), 0);
        }
        // input.cfg is shared by the seats, so the labels of all of them are read again.
        bind_refresh_all_seats(state);
        return;
    }
    if (bind_console_is(state, "psx")) {
        if (st.pad_guid[0]) padbind_psx_reset(bind_psx_padbind_path(), st.pad_guid);
        else bind_psx_keys_reset_player(bindings_path("keybinds.ini"), s);
        bind_refresh_seat_labels(state, seat);
        return;
    }
    if (bind_console_is(state, "nes")) {
        bind_nes_reset_player(bindings_path("keybinds.ini"), s);
        bind_refresh_seat_labels(state, seat);
        return;
    }
    if (bind_console_is(state, "genesis")) {
        if (seat > 2) return;
        bind_gen_reset_player(bindings_path("settings.ini"), s);
    } else if (is_gb(state)) {
        if (seat != 1) return;
        bind_gb_reset(bindings_path("runtime_prefs.ini"));
    } else {
        keybinds_ext_reset_player(seat);
        keybinds_ext_flush();
        // Has to run before the refresh at the end, which reads the pad list as well as the keys.
        if (bind_console_is(state, "snes")) bind_snes_reset_controls(s);
    }
    bind_refresh_seat_labels(state, seat);
}

void bind_psx_rewrite_keys(LauncherInputState* state, int seat)
{
    if (!bind_console_is(state, "psx") || !seat_ok(seat)) return;
    bind_psx_keys_flush(bindings_path("keybinds.ini"));
    bind_refresh_seat_labels(state, seat);
}

void bind_nes_camera_labels(LauncherInputState* state)
{
    // With host_bindings the camera labels stay as they are and keybinds.ini is not read.
    if (!bind_console_is(state, "nes") || state->host_bindings) return;
    for (int a = 0; a < BIND_CAMERA_COUNT; a++)
        copy_label(state->camera_labels[a], bind_key_label(bind_nes_camera_get(bindings_path("keybinds.ini"), a)));
}

void bind_nes_set_camera_key(LauncherInputState* state, int action, int key)
{
    if (!bind_console_is(state, "nes") || state->host_bindings || action < 0 || action >= BIND_CAMERA_COUNT) return;
    bind_nes_camera_set(bindings_path("keybinds.ini"), action, key);
    copy_label(state->camera_labels[action], bind_key_label(key));
}

void bind_nes_camera_reset(LauncherInputState* state)
{
    if (!bind_console_is(state, "nes") || state->host_bindings) return;
    bind_nes_camera_defaults(bindings_path("keybinds.ini"));
    // The labels are read back from the file module, so the default keys need not be known here.
    bind_nes_camera_labels(state);
}

// Flips one of the two switches, chosen by crosshair. With host_bindings the host's number changes
// too and no file is written.
void bind_nes_toggle_zapper(LauncherInputState* state, bool crosshair)
{
    if (!state) return;
    bool& flag = crosshair ? state->zapper_crosshair : state->zapper_mouse;
    flag = !flag;
    if (state->host_bindings) {
        (crosshair ? state->zapper_crosshair_value : state->zapper_mouse_value) = flag ? 1 : -1;
        return;
    }
    // Both switches are passed, so the one not toggled must already hold its loaded value, which
    // bind_init reads.
    bind_nes_zapper_set(bindings_path("keybinds.ini"), state->zapper_mouse, state->zapper_crosshair);
}

// ---------------------------------------------------------------------------
// SNES config.ini maps
// ---------------------------------------------------------------------------
int bind_snes_set_control(LauncherInputState* state, int player, int row, int type, int index, int sign)
{
    if (!state || player < 0 || player >= BIND_SNES_PLAYERS || row < 0 || row >= BIND_SNES_PAD_ITEMS) return 0;
    // A null item means the input has no SNES name and nothing changes. An empty item is valid and
    // clears the row.
    const char* item = bind_snes_item_for_input(type, index, sign);
    if (!item) return 0;
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(player, list);
    // The host gives a pad button to the first of the player's buttons that
    // lists it: the new choice takes the button from any other.
    if (*item)
        for (int i = 0; i < BIND_SNES_PAD_ITEMS; i++)
            if (i != bind_snes_row_item(row) && bind_text_equal_nocase(list[i], std::strlen(list[i]), item)) list[i][0] = 0;
    // The list is not in launcher row order, so the row goes through bind_snes_row_item before it
    // is used as an index.
    std::snprintf(list[bind_snes_row_item(row)], BIND_SNES_ITEM_SIZE, "%s", item);
    // Labels change only after a successful write, so a failed one leaves the page showing the old
    // bindings.
    if (!bind_snes_write_controls(player, list)) return 0;
    // All rows are redone because the loop above may have emptied another one: giving row 1 the
    // button of row 0 leaves row 0 without it.
    for (int r = 0; r < BIND_SNES_PAD_ITEMS; r++)
        bind_snes_pad_display_name(list[bind_snes_row_item(r)], state->bind_labels[2][player][r], BIND_LABEL_SIZE);
    return 1;
}

// Reads the hotkey, slot-key and per-seat host key labels again, with the flags bind_host_keys_act
// relies on. bind_find_holder learns of new host keys through these labels.
void bind_snes_hotkey_labels(LauncherInputState* state)
{
    if (!state) return;
    bind_snes_read_hotkey_labels(state->hotkey_labels);
    bind_snes_read_slot_key_labels(state->slot_key_labels);
    // A state without a console_id is treated like SNES here.
    state->host_keys_read = !state->console_id || bind_console_is(state, "snes");
    // Cleared before the loop, so a seat whose keys were removed loses its bit. Seat 2 sets bit 2,
    // value 4.
    state->host_keys_given = 0;
    for (int seat = 0; seat < BIND_SEATS; seat++) {
        char labels[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE];
        if (bind_snes_read_player_keys(seat, labels)) state->host_keys_given |= static_cast<uint8_t>(1u << seat);
        for (int r = 0; r < BIND_HOST_KEY_ROWS; r++) copy_label(state->host_key_labels[seat][r], labels[r]);
    }
}

void bind_snes_set_player_key(LauncherInputState* state, int seat, int row, int key_code, int modifiers)
{
    if (!state || seat < 0 || seat >= BIND_SEATS || row < 0 || row >= BIND_HOST_KEY_ROWS) return;
    // After a successful write everything is read again instead of one label, because the seat's
    // bit in host_keys_given may change with it.
    if (bind_snes_write_player_key(seat, row, key_code, modifiers)) bind_snes_hotkey_labels(state);
}

// Tells whether a seat's host keys take part in the search for a clash. A seat with its bit in
// host_keys_given counts whatever its input source; without the bit it counts just while it is not
// on the keyboard.
bool bind_host_keys_act(const LauncherInputState* state, int seat)
{
    if (!state || !state->host_keys_read || seat < 0 || seat >= BIND_SEATS) return false;
    if (state->host_keys_given >> seat & 1) return true;
    return state->seats[seat].input_source != BIND_SOURCE_KEYBOARD;
}

// bind_move_confirm passes 0 for key and modifiers to unbind. The writer is handed the label row
// itself, so nothing is read again here.
void bind_snes_set_hotkey(LauncherInputState* state, int hotkey, int key_code, int modifiers)
{
    if (!state || hotkey < 0 || hotkey >= BIND_HOTKEY_COUNT) return;
    bind_snes_write_hotkey(hotkey, key_code, modifiers, state->hotkey_labels[hotkey], BIND_LABEL_SIZE);
}

// slot numbers the slot keys from 0 to BIND_SLOT_KEYS - 1; it is not the 0 or 1 that picks one of
// a button's two keys.
void bind_snes_set_slot_key(LauncherInputState* state, int slot, int key_code, int modifiers)
{
    if (!state || slot < 0 || slot >= BIND_SLOT_KEYS) return;
    bind_snes_write_slot_key(slot, key_code, modifiers, state->slot_key_labels[slot], BIND_LABEL_SIZE);
}
