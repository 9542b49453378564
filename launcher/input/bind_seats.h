// Pad seats: which pad plays for which seat, automatic assignment of
// connected pads to Gamepad seats, the seat's display name and dead zone
// kept in step with the pad's saved profile, and the controller types of a
// seat. The SNES edition keeps profiles in config.ini [Controller.<guid>],
// the PlayStation and N64 profiles in their input.ini stores.
//
// A GUID names a pad model, not one pad: two identical pads share it. A seat
// therefore holds a connected pad by its SDL instance id (pad_instance), and
// the GUID only keys the saved bindings and profile.
#pragma once
#include "launcher/input/bind_model.h"

// seat 0..7 (clamped), source 0..2 (clamped).
void oui_assign_controller(LauncherInputState* state, int seat, int source, int instance, const char* name,
                           const char* guid);
void oui_seat_type_follow_source(LauncherInputState* state, int seat);
void oui_set_controller_type(LauncherInputState* state, int seat, int type);
int oui_seat_row_count(const LauncherInputState* state, int seat);

// True when the seat (0..7) is a Gamepad seat holding that connected pad.
bool bind_seat_holds_pad(const LauncherInputState* state, int seat, const BindPad& pad);

// What a seat plays with now, as the player card says it: nothing, the
// keyboard, its pad, or a Gamepad seat whose pad is not connected. A Gamepad
// seat that names no pad plays on any connected pad no other seat holds.
enum BindSeatConnection {
    BIND_SEAT_NOT_ASSIGNED = 0,
    BIND_SEAT_KEYBOARD = 1,
    BIND_SEAT_PAD_CONNECTED = 2,
    BIND_SEAT_PAD_MISSING = 3,
};
int bind_seat_connection(const LauncherInputState* state, int seat);

// SNES (seats 1 and 2).
void bind_snes_apply_profile(LauncherInputState* state, int seat);
void bind_snes_save_profile(LauncherInputState* state, int seat);
void bind_snes_rename_profile(LauncherInputState* state, int seat, const char* name);
void bind_snes_forget_profile(LauncherInputState* state, int seat);
// Every idle frame: reads config.ini only when it changed.
void bind_snes_autoassign_pads(LauncherInputState* state, const BindPad* pads, int count);

// PlayStation (seats 1..8; apply takes the index 0..7).
void bind_psx_apply_profile(LauncherInputState* state, int seat_index);
void bind_psx_default_pad_names(LauncherInputState* state);
void bind_psx_autoassign_pads(LauncherInputState* state, const BindPad* pads, int count);
void bind_psx_persist_pads(LauncherInputState* state, const BindPad* pads, int count);
int bind_psx_profile_count();
int bind_psx_profile_at(int n, char* guid_out, int guid_size, char* name_out, int name_size);
int bind_psx_has_custom_name(const char* guid);
void bind_psx_save_profile(LauncherInputState* state, int seat);
void bind_psx_rename_pad(LauncherInputState* state, int seat, const char* name);
void bind_psx_forget_pad(LauncherInputState* state, int seat);

// N64 (seats 1..8).
void bind_n64_save_profile(LauncherInputState* state, int seat);
void bind_n64_rename_pad(LauncherInputState* state, int seat, const char* name);
void bind_n64_forget_pad(LauncherInputState* state, int seat);

// The pads of a seat's input-source list. Each connected pad is its own
// entry, so two pads of one model can go to two seats; a pad another seat
// plays on is listed but disabled. PlayStation seats also see the saved pad
// profiles, connected or not.
enum { BIND_SOURCE_ENTRIES = 32 };
struct BindSourceEntry {
    char guid[BIND_GUID_SIZE];
    char label[BIND_PAD_NAME_SIZE + 24];  // "(disconnected)" and "(2)" included
    int instance;                          // -1 for a saved pad that is not connected
    bool connected;
    bool selected;
    bool disabled;
};
int bind_input_source_entries(const LauncherInputState* state, int seat, BindSourceEntry* out, int max);
// What choosing an entry does: the seat takes the pad, its saved profile is
// applied and the labels refreshed.
void bind_choose_source_entry(LauncherInputState* state, int seat, const BindSourceEntry* entry);
// The combo's preview: "None", "Keyboard" ("Keyboard + Mouse" for seat 0 with
// the mouse on), the pad's name, its GUID, or "Gamepad".
const char* bind_input_source_label(const LauncherInputState* state, int seat, bool mouse_capability,
                                    bool keyboard_mouse);

// "Controller …" and the GUID's last 8 characters, or the whole of a short
// GUID, or "Controller" without one.
void bind_default_pad_name(const char* guid, char* out, int size);
