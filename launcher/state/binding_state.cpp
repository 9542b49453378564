// The input block's construction (step 21 of the state's construction), the
// seat mirror between the settings record and the binding model, and the
// capture entry points. What a capture binds is launcher/input's.
#include <cstdio>
#include <cstring>

#include "launcher/profiles/console_profile.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/launcher_state.h"

// Overwrites the model's seats, extra bindings and zapper values with the settings record's, so
// model changes not yet taken out by oui_binding_seats_out are lost.
void oui_binding_seats_in(LauncherState* s)
{
    LauncherInputState& b = s->input.bind;
    for (int i = 0; i < BIND_SEATS; i++) {
        BindSeat& seat = b.seats[i];
        seat.input_source = s->settings.input_source[i];
        seat.pad_deadzone = s->settings.pad_deadzone[i];
        std::memcpy(seat.pad_guid, s->settings.pad_guid[i], sizeof seat.pad_guid);
        // The copy takes raw bytes, so the last one is forced to zero to end the text inside the
        // array whatever the record held.
        seat.pad_guid[sizeof seat.pad_guid - 1] = 0;
        seat.pad_slot = s->settings.pad_slot[i];
        seat.controller_type = s->settings.controller_type[i];
    }
    // Worked out anew on each copy because it depends on the multitap setting: a four-player "psx"
    // launcher counts 2 with multitap off and 4 with it on.
    b.player_count = oui_player_count(s);
    b.current_player = s->current_player;
    for (int i = 0; i < BIND_EXTRA_ACTIONS; i++) {
        b.extra_keys[i] = s->settings.extra_keys[i];
        b.extra_pads[i] = s->settings.extra_pads[i];
    }
    b.zapper_mouse_value = s->settings.zapper_mouse_value;
    b.zapper_crosshair_value = s->settings.zapper_crosshair_value;
}

// The player count and current player are not written back: for them the launcher state is the
// source and the model only follows.
void oui_binding_seats_out(LauncherState* s)
{
    const LauncherInputState& b = s->input.bind;
    for (int i = 0; i < BIND_SEATS; i++) {
        const BindSeat& seat = b.seats[i];
        s->settings.input_source[i] = seat.input_source;
        s->settings.pad_deadzone[i] = seat.pad_deadzone;
        std::memcpy(s->settings.pad_guid[i], seat.pad_guid, sizeof s->settings.pad_guid[i]);
        s->settings.pad_slot[i] = seat.pad_slot;
        s->settings.controller_type[i] = seat.controller_type;
    }
    for (int i = 0; i < BIND_EXTRA_ACTIONS; i++) {
        s->settings.extra_keys[i] = b.extra_keys[i];
        s->settings.extra_pads[i] = b.extra_pads[i];
    }
    s->settings.zapper_mouse_value = b.zapper_mouse_value;
    s->settings.zapper_crosshair_value = b.zapper_crosshair_value;
}

// Needs the profile, the copied descriptor and the normalised settings in place, so oui_state_init
// calls it near its end.
void oui_binding_state_init(LauncherState* s)
{
    LauncherInputState& b = s->input.bind;
    bind_state_clear(&b);
    bind_auto_map_stop(&s->input.auto_map);
    const ConsoleProfile* p = s->profile;
    if (p) {
        b.console_id = p->id;
        b.button_count = p->button_count;
        // Zero or less counts as one binding; from 2 up, oui_capture_start_button captures into a
        // numbered slot.
        b.bindings_per_action = p->bindings_per_action > 0 ? p->bindings_per_action : 1;
        b.has_pad_bindings = p->has_pad_bindings != 0;
        // Capped to the size of modes, which the loop below fills; modes past the cap are dropped.
        b.mode_count = p->controller_mode_count < BIND_MODES ? p->controller_mode_count : BIND_MODES;
        for (int i = 0; i < b.mode_count; i++)
            b.modes[i] = {p->controller_modes[i].mode, p->controller_modes[i].label, p->controller_modes[i].button_count};
    }
    b.host_bindings = s->desc.host_bindings != 0;
    b.hotkey_mask = oui_offered_hotkeys(s);
    b.controller_types_supported = s->desc.controller_page != 0;
    b.controller_types_per_seat = s->desc.per_port_controller_modes != 0;
    // A null name list already counts 0 in the copied descriptor; this second cap keeps the loop
    // inside extra_names.
    b.extra_action_count = s->desc.extra_action_count < BIND_EXTRA_ACTIONS ? s->desc.extra_action_count : BIND_EXTRA_ACTIONS;
    for (int i = 0; i < b.extra_action_count; i++)
        std::snprintf(b.extra_names[i], sizeof b.extra_names[i], "%s",
                      s->desc.extra_action_names && s->desc.extra_action_names[i] ? s->desc.extra_action_names[i] : "");
    for (auto& plane : b.bind_labels)
        for (auto& seat : plane)
            for (auto& label : seat) std::snprintf(label, sizeof label, "(unbound)");
    // Comes after the clear, which would otherwise undo the copied seats.
    oui_binding_seats_in(s);
}

void oui_capture_start_button(LauncherState* s, int32_t action)
{
    LauncherInputState& b = s->input.bind;
    // The page or a "player:" command may have changed the player since the last copy, and the
    // tests below see only the model.
    b.current_player = s->current_player;
    if (bind_table_pad_mode(&b) || (bind_console_is(&b, "psx") && bind_seat_has_pad(&b)))
        bind_capture_pad_start(&b, action);
    else if (b.bindings_per_action >= 2)
        bind_capture_key_slot_start(&b, action, 0);
    else
        bind_capture_key_start(&b, action);
}

void oui_capture_start_hotkey(LauncherState* s, int32_t hotkey) { bind_capture_hotkey_start(&s->input.bind, hotkey); }

bool oui_capture_active(const LauncherState* s) { return bind_capture_any(&s->input.bind); }
