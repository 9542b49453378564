// Pad seats, automatic assignment and pad profiles. Owns no file: profiles go
// through the config.ini editor (SNES) and the pad-binding stores
// (PlayStation, N64). Runs on the UI thread, every idle frame for the
// automatic assignment, so the per-frame paths read no file unless it changed.
#include "launcher/input/bind_seats.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/input/ini_edit.h"
#include "launcher/input/pad_binds.h"

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static bool generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }
static bool is_psx(const LauncherInputState* s) { return bind_console_is(s, "psx"); }

// Cuts text that is too long, ends the result with a zero, and turns a null source into an empty
// string, so callers may pass a missing name or GUID.
static void set_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Builds a name from the end of the GUID: "0123456789abcdef" gives "Controller …89abcdef", a GUID
// under 8 characters is shown whole, and an empty or null one gives plain "Controller". The three
// escaped bytes are the UTF-8 ellipsis.
void bind_default_pad_name(const char* guid, char* out, int size)
{
    if (!out || size <= 0) return;
    size_t n = guid ? std::strlen(guid) : 0;
    if (n == 0) std::snprintf(out, (size_t)size, "Controller");
    else if (n < 8) std::snprintf(out, (size_t)size, "Controller %s", guid);
    else std::snprintf(out, (size_t)size, "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// ---------------------------------------------------------------------------
// Seats and controller types
// ---------------------------------------------------------------------------
void oui_assign_controller(LauncherInputState* state, int seat, int source, int instance, const char* name,
                           const char* guid)
{
    // The seat is 0-based here, while the profile functions that check for seat >= 1 count from 1;
    // a caller that has both must convert.
    if (!state) return;
    BindSeat& s = state->seats[clamp(seat, 0, BIND_SEATS - 1)];
    s.input_source = clamp(source, 0, 2);
    if (s.input_source == BIND_SOURCE_GAMEPAD) {
        s.pad_instance = instance >= 0 ? instance : -1;
        // The slot is the instance id plus one, so instance 0 becomes slot 1 and 0 stays free to
        // mean no pad. A negative instance still leaves the seat a gamepad seat, one that knows
        // its model by GUID but has no live pad.
        s.pad_slot = instance >= 0 ? instance + 1 : 0;
        set_text(s.pad_display_name, sizeof s.pad_display_name, name ? name : "Gamepad");
        set_text(s.pad_guid, sizeof s.pad_guid, guid);
    } else {
        // Leaving the gamepad source drops the pad's whole identity. If the seat is later set to
        // gamepad with an empty GUID, the automatic assignment sees it as a seat to fill.
        s.pad_instance = -1;
        s.pad_slot = 0;
        s.pad_display_name[0] = 0;
        s.pad_guid[0] = 0;
    }
    // Must come after input_source is set, because the type is derived from it.
    oui_seat_type_follow_source(state, clamp(seat, 0, BIND_SEATS - 1));
}

void oui_seat_type_follow_source(LauncherInputState* state, int seat)
{
    // With controller modes, controller_type holds a mode id chosen by the player, so a change of
    // source must not overwrite it.
    if (!state || !state->controller_types_supported || !state->controller_types_per_seat || state->mode_count > 0)
        return;
    BindSeat& s = state->seats[clamp(seat, 0, BIND_SEATS - 1)];
    // Keyboard seats get type 2 and gamepad seats type 1; a seat without a source keeps the type
    // it had.
    if (s.input_source == BIND_SOURCE_KEYBOARD) s.controller_type = 2;
    else if (s.input_source == BIND_SOURCE_GAMEPAD) s.controller_type = 1;
}

void oui_set_controller_type(LauncherInputState* state, int seat, int type)
{
    if (!state || !state->controller_types_supported || !state->controller_types_per_seat) return;
    BindSeat& s = state->seats[clamp(seat, 0, 1)];
    // For consoles with modes the type has to be one of the listed ids; an unknown id leaves the
    // seat as it was.
    if (state->mode_count > 0) {
        for (int i = 0; i < state->mode_count && i < BIND_MODES; i++)
            if (state->modes[i].id == type) {
                s.controller_type = type;
                return;
            }
        return;
    }
    // A keyboard seat accepts only type 2, the same value oui_seat_type_follow_source gives it;
    // other requests are ignored.
    if (s.input_source == BIND_SOURCE_KEYBOARD) {
        if (type == 2) s.controller_type = 2;
        return;
    }
    // Out-of-range requests go to the nearer end: 0 becomes 1 and 5 becomes 2.
    s.controller_type = type <= 0 ? 1 : type > 2 ? 2 : type;
}

// The rows shown depend on the seat's current mode. If no mode matches its type, the profile's own
// button count stands, and the result is held to 0..24 so that it fits the label arrays.
int oui_seat_row_count(const LauncherInputState* state, int seat)
{
    if (!state || !state->console_id) return 12;
    int rows = state->button_count;
    if (state->mode_count > 0) {
        int type = state->seats[clamp(seat, 0, 1)].controller_type;
        for (int i = 0; i < state->mode_count && i < BIND_MODES; i++)
            if (state->modes[i].id == type) {
                rows = state->modes[i].button_count;
                break;
            }
    }
    return clamp(rows, 0, BIND_ROWS);
}

// Neither state nor seat is checked here, so callers must pass a valid state and a seat in 0..7.
bool bind_seat_holds_pad(const LauncherInputState* state, int seat, const BindPad& pad)
{
    const BindSeat& s = state->seats[seat];
    if (s.input_source != BIND_SOURCE_GAMEPAD) return false;
    // Once an instance is known it decides alone. With two pads of one model, a seat on instance 3
    // does not hold instance 4 although the GUIDs are equal.
    if (s.pad_instance >= 0) return s.pad_instance == pad.instance;
    // A seat whose pad is away keeps its claim on that model.
    return s.pad_guid[0] && !std::strcmp(s.pad_guid, pad.guid);
}

// Looks only at seats 0 to seats - 1 and skips the asking seat, so the caller chooses how many
// seats can block a pad.
static bool held_by_other(const LauncherInputState* state, int seat, const BindPad& pad, int seats)
{
    for (int j = 0; j < seats; j++)
        if (j != seat && bind_seat_holds_pad(state, j, pad)) return true;
    return false;
}

int bind_seat_connection(const LauncherInputState* state, int seat)
{
    if (seat < 0 || seat >= BIND_SEATS) return BIND_SEAT_NOT_ASSIGNED;
    const BindSeat& s = state->seats[seat];
    if (s.input_source == BIND_SOURCE_KEYBOARD) return BIND_SEAT_KEYBOARD;
    if (s.input_source != BIND_SOURCE_GAMEPAD) return BIND_SEAT_NOT_ASSIGNED;
    // A gamepad seat that names no pad yet still counts as connected when some pad is held by no
    // other seat, since that pad is free for it. A seat that names a pad must find that one.
    const bool names_a_pad = s.pad_instance >= 0 || s.pad_guid[0];
    for (int i = 0; i < state->pad_count; i++) {
        if (bind_seat_holds_pad(state, seat, state->pads[i])) return BIND_SEAT_PAD_CONNECTED;
        if (!names_a_pad && !held_by_other(state, seat, state->pads[i], BIND_SEATS)) return BIND_SEAT_PAD_CONNECTED;
    }
    return BIND_SEAT_PAD_MISSING;
}

// The connected pad of a seat that has a GUID: its own instance when that is
// still connected, else a connected pad of that model that no other seat is
// playing on; null when there is none.
static const BindPad* seat_pad(const LauncherInputState* state, int seat, const BindPad* pads, int count, int seats)
{
    const BindSeat& s = state->seats[seat];
    // Instance and GUID must both agree, so an instance id left from another model is not
    // accepted. This match does not ask whether other seats use the pad, so seats that share one
    // pad all keep it.
    if (s.pad_instance >= 0)
        for (int i = 0; i < count; i++)
            if (pads[i].instance == s.pad_instance && !std::strcmp(pads[i].guid, s.pad_guid)) return &pads[i];
    for (int i = 0; i < count; i++) {
        if (std::strcmp(pads[i].guid, s.pad_guid) != 0) continue;
        // Only seats linked to this very instance block the pad; a seat that merely remembers the
        // model does not. With two seats on one GUID and a single pad, the seat linked first keeps
        // it and the other gets null.
        bool live_elsewhere = false;
        for (int j = 0; j < seats && !live_elsewhere; j++)
            live_elsewhere = j != seat && state->seats[j].input_source == BIND_SOURCE_GAMEPAD &&
                             state->seats[j].pad_instance == pads[i].instance;
        if (!live_elsewhere) return &pads[i];
    }
    return nullptr;
}

// Changes only the connection. GUID and name stay, so a seat whose pad was unplugged can be linked
// again when a pad of that model returns.
static void link_instance(BindSeat& s, const BindPad* pad)
{
    s.pad_instance = pad ? pad->instance : -1;
    s.pad_slot = pad ? pad->instance + 1 : 0;
}

// ---------------------------------------------------------------------------
// SNES: config.ini [Controller.<guid>]
// ---------------------------------------------------------------------------
static bool snes_seat(const LauncherInputState* state, int seat)
{
    // Takes a 1-based seat and accepts 1 and 2 only. A GUID is required because it names the
    // profile section.
    return state && seat >= 1 && seat <= 2 && state->seats[seat - 1].pad_guid[0];
}

// The section is keyed by model, not by seat or instance, so two pads with the same GUID share one
// profile.
static std::string profile_section(const char* guid) { return std::string("Controller.") + guid; }

// Without a configured path this falls back to config.ini in the working directory.
static const char* config_file() { return g_bind_config_path && *g_bind_config_path ? g_bind_config_path : "config.ini"; }

// Copies the saved profile of the seat's model into use: the button list goes into the seat's
// [GamepadMap] line, the deadzone and name into the seat. The labels are refreshed last so that
// they follow the line just written.
void bind_snes_apply_profile(LauncherInputState* state, int seat)
{
    if (!snes_seat(state, seat)) return;
    BindSeat& s = state->seats[seat - 1];
    char value[768];
    // When the profile has no button list, the seat's present [GamepadMap] line is left alone.
    if (bind_snes_profile_get(s.pad_guid, "Controls", value, sizeof value))
        ini_set_value(config_file(), "GamepadMap", seat == 1 ? "Controls" : "ControlsP2", value, INI_EDIT_HOST_CONFIG);
    // A missing deadzone becomes 10 percent. Stored text is held to 0..100, so "250" gives 100,
    // and text that is not a number gives 0.
    s.pad_deadzone = bind_snes_profile_get(s.pad_guid, "Deadzone", value, sizeof value) ? clamp(std::atoi(value), 0, 100) : 10;
    char name[BIND_PAD_NAME_SIZE];
    if (bind_snes_profile_get(s.pad_guid, "Name", name, sizeof name))
        set_text(s.pad_display_name, sizeof s.pad_display_name, name);
    bind_refresh_seat_labels(state, seat);
}

// The reverse of bind_snes_apply_profile: the button list is read back from the current controls,
// not from the labels, and stored under the pad's GUID.
void bind_snes_save_profile(LauncherInputState* state, int seat)
{
    if (!snes_seat(state, seat)) return;
    BindSeat& s = state->seats[seat - 1];
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(seat - 1, list);
    std::string joined;
    // Joins the items with ", " and puts no separator before the first, giving the single-line
    // list that bind_snes_apply_profile later copies whole.
    for (int i = 0; i < BIND_SNES_PAD_ITEMS; i++) joined += (i ? ", " : "") + std::string(list[i]);
    std::string section = profile_section(s.pad_guid);
    ini_set_value(config_file(), section.c_str(), "Controls", joined.c_str(), INI_EDIT_HOST_CONFIG);
    ini_set_value(config_file(), section.c_str(), "Deadzone", std::to_string(clamp(s.pad_deadzone, 0, 100)).c_str(),
                  INI_EDIT_HOST_CONFIG);
    // A seat without a name leaves the saved Name as it is instead of blanking it.
    if (s.pad_display_name[0])
        ini_set_value(config_file(), section.c_str(), "Name", s.pad_display_name, INI_EDIT_HOST_CONFIG);
}

void bind_snes_rename_profile(LauncherInputState* state, int seat, const char* name)
{
    if (!snes_seat(state, seat) || !name || !*name) return;
    BindSeat& s = state->seats[seat - 1];
    std::string section = profile_section(s.pad_guid);
    ini_set_value(config_file(), section.c_str(), "Name", name, INI_EDIT_HOST_CONFIG);
    // Records that the name was chosen by the player; bind_snes_forget_profile sets the mark back
    // to 0.
    ini_set_value(config_file(), section.c_str(), "NameCustom", "1", INI_EDIT_HOST_CONFIG);
    set_text(s.pad_display_name, sizeof s.pad_display_name, name);
}

// Clears the profile's values key by key. The seat keeps its pad, its deadzone and its current
// [GamepadMap] line.
void bind_snes_forget_profile(LauncherInputState* state, int seat)
{
    if (!snes_seat(state, seat)) return;
    std::string section = profile_section(state->seats[seat - 1].pad_guid);
    ini_set_value(config_file(), section.c_str(), "Controls", "", INI_EDIT_HOST_CONFIG);
    ini_set_value(config_file(), section.c_str(), "Name", "", INI_EDIT_HOST_CONFIG);
    ini_set_value(config_file(), section.c_str(), "Deadzone", "", INI_EDIT_HOST_CONFIG);
    ini_set_value(config_file(), section.c_str(), "NameCustom", "0", INI_EDIT_HOST_CONFIG);
}

// The saved Name of a pad, read again only when config.ini changed (an edit
// of ours, or a new size or time stamp) or the seat's GUID did.
struct ProfileNameCache {
    char guid[BIND_GUID_SIZE];
    unsigned generation;
    long long size, mtime_ns;
    char name[BIND_PAD_NAME_SIZE];
    bool valid;
};
// One entry for each of the two SNES seats. Static storage starts zeroed, so valid is false and
// the first lookup reads the file.
static ProfileNameCache s_profile_names[2];

static const char* cached_profile_name(int seat_index, const char* guid)
{
    ProfileNameCache& c = s_profile_names[seat_index];
    struct stat st;
    // A size of -1 stands for a file that cannot be examined, which keeps it distinct from an
    // empty file of size 0; when the file appears, the comparison fails and the name is read.
    long long size = -1, mtime = 0;
    if (stat(config_file(), &st) == 0) {
        size = (long long)st.st_size;
        // Seconds and nanoseconds are folded into one number: 2 s and 5 ns give 2000000005. This
        // needs 64 bits, and the fraction tells apart two writes within the same second.
        mtime = (long long)st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    }
    // The generation catches the launcher's own edits even when size and time stamp come out the
    // same; size and time catch changes made by other programs.
    if (!c.valid || std::strcmp(c.guid, guid) != 0 || c.generation != ini_edit_generation() || c.size != size ||
        c.mtime_ns != mtime) {
        set_text(c.guid, sizeof c.guid, guid);
        c.generation = ini_edit_generation();
        c.size = size;
        c.mtime_ns = mtime;
        bind_snes_profile_get(guid, "Name", c.name, sizeof c.name);
        c.valid = true;
    }
    // The text lives in the cache entry and may change at the next call for the same seat, so
    // callers copy it.
    return c.name;
}

// Works in two passes: the first gives a pad to each gamepad seat without a GUID, the second
// relinks the seats that have one to what is connected now. Doing all the assigning first means
// the relinking sees the final choice of both seats.
void bind_snes_autoassign_pads(LauncherInputState* state, const BindPad* pads, int count)
{
    if (!bind_console_is(state, "snes")) return;
    for (int seat = 0; seat < 2; seat++) {
        BindSeat& s = state->seats[seat];
        // A seat that already has a GUID is never moved to another model, even while its pad is
        // away.
        if (s.input_source != BIND_SOURCE_GAMEPAD || s.pad_guid[0] || count <= 0) continue;
        for (int i = 0; i < count; i++) {
            // Pads without a GUID are passed over because no profile could be found for them. With
            // pads A and B and two empty seats, seat 0 takes A, then seat 1 finds A held and takes
            // B.
            if (!pads[i].guid[0] || held_by_other(state, seat, pads[i], 2)) continue;
            oui_assign_controller(state, seat, BIND_SOURCE_GAMEPAD, pads[i].instance, pads[i].name, pads[i].guid);
            // The profile functions for the SNES count seats from 1, hence the + 1.
            bind_snes_apply_profile(state, seat + 1);
            break;
        }
    }
    for (int seat = 0; seat < 2; seat++) {
        BindSeat& s = state->seats[seat];
        if (s.input_source != BIND_SOURCE_GAMEPAD || !s.pad_guid[0]) continue;
        const BindPad* pad = seat_pad(state, seat, pads, count, 2);
        // When the pad is gone this is null, and link_instance then clears the instance while the
        // GUID keeps the claim.
        link_instance(s, pad);
        const char* saved = cached_profile_name(seat, s.pad_guid);
        // The saved name wins over the name SDL reports; with neither, the seat keeps the name it
        // shows.
        if (saved[0]) set_text(s.pad_display_name, sizeof s.pad_display_name, saved);
        else if (pad) set_text(s.pad_display_name, sizeof s.pad_display_name, pad->name);
    }
}

// ---------------------------------------------------------------------------
// PlayStation and N64: the pad-binding stores
// ---------------------------------------------------------------------------
static bool store_seat(const LauncherInputState* state, int seat)
{
    // Stricter than snes_seat: the seat must also be set to gamepad. Seats are 1-based here too,
    // up to 8.
    return state && seat >= 1 && seat <= BIND_SEATS && state->seats[seat - 1].input_source == BIND_SOURCE_GAMEPAD &&
           state->seats[seat - 1].pad_guid[0];
}

// Gives a usable name in each case: a saved name that is empty or "Gamepad" is replaced by the one
// built from the GUID.
static void saved_or_default_name(const char* saved, const char* guid, char* out, size_t size)
{
    if (!generic_name(saved)) set_text(out, size, saved);
    else bind_default_pad_name(guid, out, (int)size);
}

// The seat index is 0-based, unlike in bind_snes_apply_profile, so the label refresh needs i + 1.
// A generic saved name leaves the shown one in place.
void bind_psx_apply_profile(LauncherInputState* state, int seat_index)
{
    if (!state) return;
    int i = clamp(seat_index, 0, BIND_SEATS - 1);
    BindSeat& s = state->seats[i];
    if (s.input_source != BIND_SOURCE_GAMEPAD || !s.pad_guid[0]) return;
    char saved[BIND_PAD_NAME_SIZE];
    padbind_psx_name(bind_psx_padbind_path(), s.pad_guid, saved, sizeof saved);
    if (!generic_name(saved)) set_text(s.pad_display_name, sizeof s.pad_display_name, saved);
    s.pad_deadzone = padbind_psx_deadzone(g_padbind_psx_path, s.pad_guid);
    bind_refresh_seat_labels(state, i + 1);
}

void bind_psx_default_pad_names(LauncherInputState* state)
{
    if (!state) return;
    for (BindSeat& s : state->seats) {
        // Only seats still showing a generic name are touched, so a name already settled is not
        // replaced.
        if (s.input_source != BIND_SOURCE_GAMEPAD || !s.pad_guid[0] || !generic_name(s.pad_display_name)) continue;
        char saved[BIND_PAD_NAME_SIZE];
        padbind_psx_name(bind_psx_padbind_path(), s.pad_guid, saved, sizeof saved);
        saved_or_default_name(saved, s.pad_guid, s.pad_display_name, sizeof s.pad_display_name);
    }
}

// Each playing gamepad seat goes through the same steps: take a connected pad if it has no GUID,
// else a saved profile, then link to the connected pad and settle the name. Unlike on the SNES,
// several seats may end up on one pad.
void bind_psx_autoassign_pads(LauncherInputState* state, const BindPad* pads, int count)
{
    if (!is_psx(state)) return;
    int seats = clamp(state->player_count, 0, BIND_SEATS);
    const char* path = bind_psx_padbind_path();
    for (int seat = 0; seat < seats; seat++) {
        BindSeat& s = state->seats[seat];
        if (s.input_source != BIND_SOURCE_GAMEPAD) continue;
        if (!s.pad_guid[0] && count > 0) {
            const BindPad* pick = nullptr;
            // Claims of all eight seats count, although only the playing seats are filled.
            for (int i = 0; i < count && !pick; i++)
                if (pads[i].guid[0] && !held_by_other(state, seat, pads[i], BIND_SEATS)) pick = &pads[i];
            if (!pick) pick = &pads[0];  // every pad is taken: share the first
            oui_assign_controller(state, seat, BIND_SOURCE_GAMEPAD, pick->instance, pick->name, pick->guid);
            // On to its saved name at once, not a frame later.
        }
        // Still no GUID means no connected pad supplied one. The seat then takes the first saved
        // profile that no other gamepad seat holds, with instance -1, so it waits for that model
        // to be plugged in.
        if (!s.pad_guid[0]) {
            int n = padbind_psx_count(path);
            for (int k = 0; k < n; k++) {
                char guid[BIND_GUID_SIZE], name[BIND_PAD_NAME_SIZE];
                if (!padbind_psx_profile_at(path, k, guid, sizeof guid, name, sizeof name)) continue;
                bool held = false;
                for (int j = 0; j < BIND_SEATS && !held; j++)
                    held = j != seat && state->seats[j].input_source == BIND_SOURCE_GAMEPAD &&
                           !std::strcmp(state->seats[j].pad_guid, guid);
                if (held) continue;
                char shown[BIND_PAD_NAME_SIZE];
                saved_or_default_name(name, guid, shown, sizeof shown);
                oui_assign_controller(state, seat, BIND_SOURCE_GAMEPAD, -1, shown, guid);
                break;
            }
            // There is nothing to link yet; a profile taken just now has its GUID set, so the next
            // call goes on to the linking below.
            continue;
        }
        // A seat sharing a pad keeps it here, because seat_pad accepts the seat's own instance
        // before it looks at other seats.
        const BindPad* pad = seat_pad(state, seat, pads, count, BIND_SEATS);
        char saved[BIND_PAD_NAME_SIZE];
        padbind_psx_name(path, s.pad_guid, saved, sizeof saved);
        link_instance(s, pad);
        if (!pad) {
            // With the pad away, the saved name comes first, then the name already shown, and only
            // then the one built from the GUID.
            if (!generic_name(saved)) set_text(s.pad_display_name, sizeof s.pad_display_name, saved);
            else if (generic_name(s.pad_display_name))
                bind_default_pad_name(s.pad_guid, s.pad_display_name, sizeof s.pad_display_name);
            continue;
        }
        // A name the player chose beats the name the pad reports. Otherwise the pad's name is
        // shown and remembered, and the comparison with the shown name keeps this per-frame path
        // from saving the same name again and again.
        if (padbind_psx_name_custom(path, s.pad_guid) && saved[0]) {
            set_text(s.pad_display_name, sizeof s.pad_display_name, saved);
        } else if (!generic_name(pad->name) && std::strcmp(s.pad_display_name, pad->name) != 0) {
            set_text(s.pad_display_name, sizeof s.pad_display_name, pad->name);
            padbind_psx_remember(path, s.pad_guid, pad->name, -1);
        }
    }
}

// Writes a profile for each gamepad seat that has a GUID, over all eight seats and not just those
// that play, after giving seats without one a connected pad where possible.
void bind_psx_persist_pads(LauncherInputState* state, const BindPad* pads, int count)
{
    if (!is_psx(state)) return;
    const char* path = bind_psx_padbind_path();
    for (int seat = 0; seat < BIND_SEATS; seat++) {
        BindSeat& s = state->seats[seat];
        if (s.input_source != BIND_SOURCE_GAMEPAD) continue;
        if (!s.pad_guid[0] && count > 0) {
            const BindPad* pick = nullptr;
            for (int i = 0; i < count && !pick; i++)
                if (!held_by_other(state, seat, pads[i], seat)) pick = &pads[i];
            if (!pick) pick = &pads[0];
            oui_assign_controller(state, seat, BIND_SOURCE_GAMEPAD, pick->instance, pick->name, pick->guid);
        }
        // The GUID is the key of the store, so a seat without one has nothing to save.
        if (!s.pad_guid[0]) continue;
        int custom = padbind_psx_name_custom(path, s.pad_guid);
        char name[BIND_PAD_NAME_SIZE];
        // A custom name is read back and saved unchanged, so the name SDL reports cannot replace
        // the player's choice.
        if (custom) {
            char saved[BIND_PAD_NAME_SIZE];
            padbind_psx_name(path, s.pad_guid, saved, sizeof saved);
            if (saved[0]) set_text(name, sizeof name, saved);
            else bind_default_pad_name(s.pad_guid, name, sizeof name);
        } else {
            saved_or_default_name(s.pad_display_name, s.pad_guid, name, sizeof name);
            // Without a custom name, the connected pad's own name is preferred and also shown on
            // the seat; the seat's name is used only when no pad is found or it reports none.
            if (const BindPad* pad = seat_pad(state, seat, pads, count, BIND_SEATS)) {
                if (pad->name[0]) {
                    set_text(name, sizeof name, pad->name);
                    set_text(s.pad_display_name, sizeof s.pad_display_name, pad->name);
                }
                link_instance(s, pad);
            }
        }
        padbind_psx_save_profile(path, s.pad_guid, name, custom, clamp(s.pad_deadzone, 0, 100));
    }
}

int bind_psx_profile_count() { return padbind_psx_count(bind_psx_padbind_path()); }

int bind_psx_profile_at(int n, char* guid_out, int guid_size, char* name_out, int name_size)
{
    return padbind_psx_profile_at(bind_psx_padbind_path(), n, guid_out, guid_size, name_out, name_size);
}

int bind_psx_has_custom_name(const char* guid)
{
    // A null or empty GUID answers 0 without asking the store.
    return guid && *guid ? padbind_psx_name_custom(bind_psx_padbind_path(), guid) : 0;
}

// These signatures let one set of helpers serve both the PlayStation and the N64 store; the store
// functions passed in must match them exactly.
typedef void (*StoreSaveFn)(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
typedef int (*StoreCustomFn)(const char* path, const char* guid);
typedef void (*StoreRenameFn)(const char* path, const char* guid, const char* name);
typedef void (*StoreDeleteFn)(const char* path, const char* guid);

static void save_profile(LauncherInputState* state, int seat, const char* path, StoreSaveFn save, StoreCustomFn custom)
{
    if (!store_seat(state, seat)) return;
    BindSeat& s = state->seats[seat - 1];
    char name[BIND_PAD_NAME_SIZE];
    saved_or_default_name(s.pad_display_name, s.pad_guid, name, sizeof name);
    // The custom flag is read from the store and written back as it was, so saving neither sets
    // nor clears it.
    save(path, s.pad_guid, name, custom(path, s.pad_guid), clamp(s.pad_deadzone, 0, 100));
    // The seat shows the very name that was stored, which matters when a generic name was replaced
    // by the default.
    set_text(s.pad_display_name, sizeof s.pad_display_name, name);
}

static void rename_pad(LauncherInputState* state, int seat, const char* name, const char* path, StoreRenameFn rename)
{
    if (!store_seat(state, seat) || !name || !*name) return;
    rename(path, state->seats[seat - 1].pad_guid, name);
    set_text(state->seats[seat - 1].pad_display_name, sizeof state->seats[seat - 1].pad_display_name, name);
}

// "Delete Gamepad": the profile goes, and every seat that played on that
// model becomes a Keyboard seat.
static void forget_pad(LauncherInputState* state, int seat, const char* path, StoreDeleteFn remove)
{
    if (!state || seat < 1 || seat > BIND_SEATS) return;
    char guid[BIND_GUID_SIZE];
    // The GUID is copied first because oui_assign_controller clears it in the seat it came from,
    // while the loop still has to compare the later seats with it.
    set_text(guid, sizeof guid, state->seats[seat - 1].pad_guid);
    if (guid[0]) {
        remove(path, guid);
        for (int j = 0; j < BIND_SEATS; j++)
            if (state->seats[j].input_source == BIND_SOURCE_GAMEPAD && !std::strcmp(state->seats[j].pad_guid, guid))
                oui_assign_controller(state, j, BIND_SOURCE_KEYBOARD, -1, nullptr, nullptr);
    }
    // Runs even when the seat had no GUID and nothing was deleted.
    bind_refresh_all_seats(state);
}

void bind_psx_save_profile(LauncherInputState* state, int seat)
{
    if (!is_psx(state)) return;
    save_profile(state, seat, bind_psx_padbind_path(), padbind_psx_save_profile, padbind_psx_name_custom);
    bind_refresh_seat_labels(state, seat);
}

void bind_psx_rename_pad(LauncherInputState* state, int seat, const char* name)
{
    if (is_psx(state)) rename_pad(state, seat, name, bind_psx_padbind_path(), padbind_psx_rename);
}

void bind_psx_forget_pad(LauncherInputState* state, int seat)
{
    if (is_psx(state)) forget_pad(state, seat, bind_psx_padbind_path(), padbind_psx_delete);
}

void bind_n64_save_profile(LauncherInputState* state, int seat)
{
    if (!bind_console_is(state, "n64")) return;
    save_profile(state, seat, bind_n64_padbind_path(), padbind_n64_save_profile, padbind_n64_name_custom);
    bind_refresh_all_seats(state);
}

void bind_n64_rename_pad(LauncherInputState* state, int seat, const char* name)
{
    if (bind_console_is(state, "n64")) rename_pad(state, seat, name, bind_n64_padbind_path(), padbind_n64_rename);
}

void bind_n64_forget_pad(LauncherInputState* state, int seat)
{
    if (bind_console_is(state, "n64")) forget_pad(state, seat, bind_n64_padbind_path(), padbind_n64_delete);
}

// ---------------------------------------------------------------------------
// The input-source list
// ---------------------------------------------------------------------------
const char* bind_input_source_label(const LauncherInputState* state, int seat, bool mouse_capability,
                                    bool keyboard_mouse)
{
    // The returned text may point into the state itself, so it holds only until that seat's name
    // or GUID changes.
    if (!state) return "None";
    const BindSeat& s = state->seats[clamp(seat, 0, BIND_SEATS - 1)];
    if (s.input_source < 1) return "None";
    // The mouse is mentioned only for seat 0, and only when both the title and the setting allow
    // it.
    if (s.input_source == 1) return mouse_capability && seat == 0 && keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
    if (!generic_name(s.pad_display_name)) return s.pad_display_name;
    if (s.pad_guid[0]) return s.pad_guid;
    return "Gamepad";
}

static const char* shown_name(const char* name) { return generic_name(name) ? "Controller" : name; }

// Fills the list in three steps: saved profiles (PlayStation only), connected pads not yet listed,
// then the selected and disabled marks. The marks come last because they are worked out for the
// finished list.
int bind_input_source_entries(const LauncherInputState* state, int seat, BindSourceEntry* out, int max)
{
    if (!state || !out || max <= 0) return 0;
    seat = clamp(seat, 0, BIND_SEATS - 1);
    const BindSeat& me = state->seats[seat];
    int n = 0;
    auto add = [&](const char* guid, const char* label, int instance, bool connected) -> BindSourceEntry* {
        // When the caller's array or the fixed maximum is full, further entries are dropped and
        // the list stays valid.
        if (n >= max || n >= BIND_SOURCE_ENTRIES) return nullptr;
        BindSourceEntry& e = out[n++];
        // Clears the selected and disabled flags; the marking loop below relies on disabled
        // starting out false.
        std::memset(&e, 0, sizeof e);
        set_text(e.guid, sizeof e.guid, guid);
        // The " (disconnected)" suffix is searched for and cut off again in
        // bind_choose_source_entry, so the two texts must stay the same.
        std::snprintf(e.label, sizeof e.label, "%s%s", label, connected ? "" : " (disconnected)");
        e.instance = instance;
        e.connected = connected;
        return &e;
    };
    auto listed_guid = [&](const char* guid) {
        for (int i = 0; i < n; i++)
            if (!std::strcmp(out[i].guid, guid)) return true;
        return false;
    };
    auto listed_instance = [&](int instance) {
        // Only connected entries count, since a disconnected one may carry -1 or an old instance
        // id.
        for (int i = 0; i < n; i++)
            if (out[i].connected && out[i].instance == instance) return true;
        return false;
    };
    auto connected_pad = [&](const char* guid) -> const BindPad* {
        for (int i = 0; i < state->pad_count; i++)
            if (!std::strcmp(state->pads[i].guid, guid)) return &state->pads[i];
        return nullptr;
    };
    if (is_psx(state)) {
        int count = bind_psx_profile_count();
        for (int k = 0; k < count; k++) {
            char guid[BIND_GUID_SIZE], name[BIND_PAD_NAME_SIZE];
            if (!bind_psx_profile_at(k, guid, sizeof guid, name, sizeof name) || !guid[0] || listed_guid(guid)) continue;
            const BindPad* pad = connected_pad(guid);
            // A connected pad's own name replaces the saved one unless the player chose that name,
            // the same order of preference as in bind_psx_autoassign_pads.
            if (pad && !bind_psx_has_custom_name(guid) && !generic_name(pad->name)) set_text(name, sizeof name, pad->name);
            add(guid, shown_name(name), pad ? pad->instance : -1, pad != nullptr);
        }
        // The seat's own pad is listed even without a saved profile, so the current choice does
        // not vanish from the list.
        if (me.input_source == BIND_SOURCE_GAMEPAD && me.pad_guid[0] && !listed_guid(me.pad_guid)) {
            const BindPad* pad = connected_pad(me.pad_guid);
            add(me.pad_guid, shown_name(me.pad_display_name), pad ? pad->instance : me.pad_instance, pad != nullptr);
        }
    }
    for (int i = 0; i < state->pad_count; i++) {
        const BindPad& p = state->pads[i];
        if (!p.guid[0] || listed_instance(p.instance)) continue;
        // A second pad of a model already listed gets its own entry.
        int same = 0;
        // Counts earlier pads of the same model: two pads named "Pad" with one GUID are listed as
        // "Pad" and "Pad (2)".
        for (int j = 0; j < i; j++) same += !std::strcmp(state->pads[j].guid, p.guid) ? 1 : 0;
        if (same == 0 && listed_guid(p.guid)) continue;  // its saved profile stands for it
        char label[BIND_PAD_NAME_SIZE + 8];
        if (same) std::snprintf(label, sizeof label, "%s (%d)", shown_name(p.name), same + 1);
        else set_text(label, sizeof label, shown_name(p.name));
        add(p.guid, label, p.instance, true);
    }
    // Seats beyond the title's player count do not block an entry; a count of 0 is treated as 1.
    int players = clamp(state->player_count, 1, BIND_SEATS);
    for (int i = 0; i < n; i++) {
        BindSourceEntry& e = out[i];
        // Of two connected pads of one model, only the one with the seat's instance is selected. A
        // seat with no live instance matches by GUID alone.
        bool mine = me.input_source == BIND_SOURCE_GAMEPAD && !std::strcmp(me.pad_guid, e.guid) &&
                    (!e.connected || me.pad_instance < 0 || me.pad_instance == e.instance);
        e.selected = mine;
        for (int j = 0; j < players && !e.disabled; j++) {
            if (j == seat) continue;
            const BindSeat& o = state->seats[j];
            // If another seat plays on instance 4, the entry for instance 4 is disabled while one
            // for instance 5 of the same model stays open. A seat without a GUID blocks nothing.
            if (o.input_source != BIND_SOURCE_GAMEPAD || !o.pad_guid[0]) continue;
            // A connected entry is taken when another seat plays on that very
            // pad; a saved one when another seat holds that model.
            e.disabled = e.connected && o.pad_instance >= 0 ? o.pad_instance == e.instance
                                                             : !std::strcmp(o.pad_guid, e.guid);
        }
    }
    return n;
}

void bind_choose_source_entry(LauncherInputState* state, int seat, const BindSourceEntry* entry)
{
    if (!state || !entry || entry->disabled) return;
    seat = clamp(seat, 0, BIND_SEATS - 1);
    // Works on a copy because the entry is const, and the suffix has to go before the label
    // becomes the seat's name.
    char label[sizeof entry->label];
    set_text(label, sizeof label, entry->label);
    if (char* cut = std::strstr(label, " (disconnected)")) *cut = 0;
    // A disconnected entry is assigned with instance -1, so the seat claims the model by GUID
    // until such a pad is linked.
    oui_assign_controller(state, seat, BIND_SOURCE_GAMEPAD, entry->connected ? entry->instance : -1, label, entry->guid);
    // The profile is applied after the assignment because it is looked up by the seat's new GUID.
    // The SNES call counts seats from 1, the PlayStation one from 0.
    if (bind_console_is(state, "snes")) bind_snes_apply_profile(state, seat + 1);
    else if (is_psx(state)) bind_psx_apply_profile(state, seat);
    bind_refresh_all_seats(state);
}
