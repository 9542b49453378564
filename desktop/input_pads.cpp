// Player seats for gamepads and raw joysticks: the start-up scan, hot-plug,
// the rescan after settings changed, pad buttons, sticks and triggers.
//
// Every gamepad this module opens is opened exactly once and listed in
// s_open_pads until it is removed (or everything is closed), so that its
// handle is closed when it goes away, whether or not it had a seat.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "desktop/config.h"
#include "desktop/input.h"
#include "desktop/main_loop.h"
#include "desktop/sdl_compat.h"
#include "desktop/title.h"

// A seat is free when its joystick_id is negative. SDL instance ids start at 0, so an all-zero
// slot would read as taken by joystick 0; input_init_seats has to run before seats are searched.
PlayerSlot g_player_slots[INPUT_SEATS];
// With an id of 0 or more here, other devices are turned away when they are opened, and the pad
// with this id asks for seat 0. -1 switches that off.
int32_t g_selftest_pad_id = -1;

// Kept apart from the seats because a gamepad can be open without having one. Raw joysticks are
// not listed here; their handle lives in the seat.
struct OpenPad {
    int32_t instance_id;   // -1 = free entry
    SdlGamepad* handle;
};
enum { INPUT_OPEN_PADS_MAX = 32 };
static OpenPad s_open_pads[INPUT_OPEN_PADS_MAX];
// The static table starts out zeroed, and 0 is a possible instance id, so the entries must be set
// to -1 once before the first search. The helpers below do that on demand through open_pads_init.
static bool s_open_pads_ready;

static void open_pads_init()
{
    if (s_open_pads_ready) return;
    for (OpenPad& p : s_open_pads) p = OpenPad{-1, nullptr};
    s_open_pads_ready = true;
}

static OpenPad* open_pad_find(int32_t id)
{
    open_pads_init();
    for (OpenPad& p : s_open_pads)
        if (p.instance_id == id && p.handle) return &p;
    return nullptr;
}

// Does not look for duplicates, so the caller searches with open_pad_find first. On false the
// table is full and the handle still belongs to the caller, who must close it.
static bool open_pad_add(int32_t id, SdlGamepad* handle)
{
    open_pads_init();
    for (OpenPad& p : s_open_pads)
        if (p.instance_id < 0) {
            p = OpenPad{id, handle};
            return true;
        }
    return false;
}

// An id that is not listed is ignored, so a removal event for a pad that was turned away earlier
// does nothing here.
static void open_pad_close(int32_t id)
{
    OpenPad* p = open_pad_find(id);
    if (!p) return;
    sdl_gamepad_close(p->handle);
    *p = OpenPad{-1, nullptr};
}

// Forgets the seat without closing a raw handle or releasing held buttons. Callers do both
// beforehand where needed, because pressed, bound_command and raw_joystick are gone afterwards.
static void seat_clear(PlayerSlot& s)
{
    std::memset(&s, 0, sizeof s);
    s.joystick_id = -1;
}

void input_init_seats()
{
    for (PlayerSlot& s : g_player_slots) seat_clear(s);
}

void input_reset_for_tests()
{
    input_close_all();
    g_keyboard_word = 0;
    g_gamepad_word = 0;
    std::memset(g_command_words, 0, sizeof g_command_words);
    std::memset(g_gamepad_words, 0, sizeof g_gamepad_words);
    input_take_presses();
    g_selftest_pad_id = -1;
    g_rewind_gesture = PadGesture{};
    g_launcher_gesture = PadGesture{};
}

// Raw joysticks are closed through their seat and gamepads through the table, so no handle is
// closed twice. A second call finds nulls and closes nothing.
void input_close_all()
{
    for (PlayerSlot& s : g_player_slots) {
        if (s.is_raw && s.raw_joystick) sdl_joystick_close(s.raw_joystick);
        seat_clear(s);
    }
    open_pads_init();
    for (OpenPad& p : s_open_pads) {
        if (p.handle) sdl_gamepad_close(p.handle);
        p = OpenPad{-1, nullptr};
    }
}

// The result lies between 2 and INPUT_SEATS: a title with player_count 1 still gets 2 seats, and
// so does a run with no title loaded.
int input_usable_seats()
{
    int n = g_title ? g_title->player_count : 2;
    if (n < 3) n = 2;
    if (n > INPUT_SEATS) n = INPUT_SEATS;
    return n;
}

int input_player_by_joystick(int32_t instance_id)
{
    // Free seats hold -1, so searching for a negative id would wrongly match the first empty seat.
    if (instance_id < 0) return -1;
    for (int i = 0; i < INPUT_SEATS; i++)
        if (g_player_slots[i].joystick_id == instance_id) return i;
    return -1;
}

// Takes the reported seat if it is usable, enabled and free, else the lowest seat that is. With
// seat 1 taken and seat 0 free, a reported 1 yields 0; a reported -1 means no preference. Returns
// -1 when nothing fits.
int input_choose_seat(int reported_index, const bool occupied[INPUT_SEATS], const bool enabled[INPUT_SEATS],
                      int usable)
{
    // The reported index is only a preference: it never displaces the pad or
    // joystick already in that seat.
    auto fits = [&](int seat) { return seat >= 0 && seat < usable && seat < INPUT_SEATS && enabled[seat] && !occupied[seat]; };
    if (fits(reported_index)) return reported_index;
    for (int seat = 0; seat < INPUT_SEATS; seat++)
        if (fits(seat)) return seat;
    return -1;
}

static void seats_state(bool occupied[INPUT_SEATS], bool enabled[INPUT_SEATS])
{
    for (int i = 0; i < INPUT_SEATS; i++) {
        occupied[i] = g_player_slots[i].joystick_id >= 0;
        enabled[i] = g_config.gamepad_enabled[i] != 0;
    }
}

void input_open_raw_joystick(int device)
{
    // SDL announces a mapped gamepad as a joystick too. Skipping it here leaves it to
    // input_open_gamepad, so one device does not get opened along both paths.
    if (sdl_is_gamepad(device)) return;
    SdlJoystick* js = sdl_joystick_open(device);
    if (!js) {
        std::fprintf(stderr, "Could not open raw joystick %d: %s\n", device, SDL_GetError());
        return;
    }
    int32_t id = sdl_joystick_id(js);
    // SDL counts references per open, so closing here gives back just the one taken above; a
    // joystick that already sits in a seat keeps its own.
    if (input_player_by_joystick(id) >= 0 || (g_selftest_pad_id >= 0 && id != g_selftest_pad_id)) {
        sdl_joystick_close(js);
        return;
    }
    bool occupied[INPUT_SEATS], enabled[INPUT_SEATS];
    seats_state(occupied, enabled);
    // Raw joysticks state no preference and take the lowest free seat. Without one the handle is
    // closed at once, unlike a gamepad, which stays open in the table.
    int seat = input_choose_seat(-1, occupied, enabled, input_usable_seats());
    if (seat < 0) {
        sdl_joystick_close(js);
        return;
    }
    PlayerSlot& s = g_player_slots[seat];
    seat_clear(s);
    s.raw_joystick = js;
    s.is_raw = 1;
    s.player = (uint8_t)seat;
    s.joystick_id = id;
    const char* name = sdl_joystick_name(js);
    std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
}

void input_open_gamepad(int device)
{
    if (!sdl_is_gamepad(device)) {
        input_open_raw_joystick(device);
        return;
    }
    SdlGamepad* pad = sdl_gamepad_open(device);
    if (!pad) {
        std::fprintf(stderr, "Could not open gamepad %d: %s\n", device, SDL_GetError());
        return;
    }
    // The device number is a position in SDL's current list and can shift on hot-plug. The
    // instance id stays with the device while it is connected, so seats and table use the id.
    int32_t id = sdl_joystick_id(sdl_gamepad_joystick(pad));
    if (OpenPad* known = open_pad_find(id)) {
        // Already ours (an added event for a pad the scan found): keep one
        // reference only.
        sdl_gamepad_close(pad);
        pad = known->handle;
    } else if (!open_pad_add(id, pad)) {
        // A pad that cannot be listed must not get a seat, since nothing would close its handle
        // later.
        sdl_gamepad_close(pad);
        return;
    }
    // An added event for a pad that already has a seat ends here, so its held buttons and stick
    // state are kept.
    if (input_player_by_joystick(id) >= 0) return;
    if (g_selftest_pad_id >= 0 && id != g_selftest_pad_id) {
        open_pad_close(id);
        return;
    }
    // SDL reports -1 for a pad without a player index, which input_choose_seat treats as no
    // preference.
    int reported = id == g_selftest_pad_id ? 0 : sdl_gamepad_player_index(pad);
    bool occupied[INPUT_SEATS], enabled[INPUT_SEATS];
    seats_state(occupied, enabled);
    int seat = input_choose_seat(reported, occupied, enabled, input_usable_seats());
    const char* name = sdl_gamepad_name(pad);
    std::printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
    if (seat < 0) return;  // stays open, unassigned
    // raw_joystick stays null and is_raw stays 0: the table owns this handle, and the event code
    // uses is_raw to tell the two kinds apart.
    PlayerSlot& s = g_player_slots[seat];
    seat_clear(s);
    s.player = (uint8_t)seat;
    s.joystick_id = id;
}

// Besides printing, this opens and seats each device it lists, so both the first scan and the
// rescan run through it.
static void list_devices()
{
    int n = sdl_joystick_count();
    std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n,
                g_config.gamepad_enabled[0], g_config.gamepad_enabled[1], g_config.gamepad_enabled[2],
                g_config.gamepad_enabled[3], g_config.gamepad_enabled[4]);
    for (int i = 0; i < n; i++) {
        const char* name = sdl_joystick_name_for_index(i);
        std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                    sdl_is_gamepad(i) ? 1 : 0);
        input_open_gamepad(i);
    }
    if (n == 0)
        std::printf("[Gamepad] No joysticks detected. A controller plugged in while the game runs is picked up "
                    "then; one that is plugged in but not seen needs read access to /dev/input/event*.\n");
    std::fflush(stdout);
}

void input_scan_gamepads() { list_devices(); }

void input_rescan_gamepads()
{
    // Gamepads stay open in the table, and list_devices then finds them there and seats them again
    // under the new settings. Raw joysticks have no such table, so they are closed and opened
    // afresh.
    for (PlayerSlot& s : g_player_slots) {
        if (s.is_raw && s.raw_joystick) sdl_joystick_close(s.raw_joystick);
        seat_clear(s);
    }
    // The seats have lost their pressed bits, so no release will follow for buttons held now.
    // Clearing the words here keeps those commands from sticking.
    g_gamepad_word = 0;
    std::memset(g_gamepad_words, 0, sizeof g_gamepad_words);
    list_devices();
}

// ---------------------------------------------------------------------------
// Buttons, sticks, triggers.
// ---------------------------------------------------------------------------
static void pad_player_command(int player, uint32_t command, bool down)
{
    // Players 0 and 1 share g_gamepad_word with 12 bits each: bit 0x10 of player 1 is stored as
    // 0x10000. Higher players have a 16-bit word of their own. The press is noted with the
    // unshifted bit, so this must come before the shift.
    uint32_t bit = input_command_bit(command);
    if (down) input_note_press(player, bit);
    if (player <= 1) {
        bit <<= 12 * player;
        if (down) g_gamepad_word |= bit;
        else g_gamepad_word &= ~bit;
    } else if (player < INPUT_SEATS) {
        if (down) g_gamepad_words[player] |= (uint16_t)bit;
        else g_gamepad_words[player] &= (uint16_t)~bit;
    }
}

void input_pad_button_changed(int seat, int button, bool down)
{
    if (seat < 0 || seat >= INPUT_SEATS || button < 0 || button >= INPUT_PAD_BUTTONS) return;
    PlayerSlot& s = g_player_slots[seat];
    uint32_t bit = 1u << button;
    // Repeated reports of the same state stop here. Triggers depend on it, as they send many
    // values while held down.
    if (((s.pressed & bit) != 0) == down) return;
    // Updated before the lookup, so the pressed set handed to input_pad_binding_lookup already
    // contains this button.
    s.pressed ^= bit;
    uint32_t command;
    if (down) {
        // Bindings lie in one list, INPUT_PAD_BUTTONS entries per player, so button 3 of player 1
        // is entry INPUT_PAD_BUTTONS + 3. Entries past PAD_LIST_COUNT count as unbound.
        int list = (int)s.player * INPUT_PAD_BUTTONS + button;
        command = list < PAD_LIST_COUNT ? input_pad_binding_lookup(list, s.pressed) : 0;
        // The release reuses this stored command instead of looking it up again. Otherwise a
        // change in the other held buttons or in the bindings could release a different command
        // and leave the first one down.
        s.bound_command[button] = (uint16_t)command;
    } else {
        command = s.bound_command[button];
    }
    if (command == 0) return;
    int player = input_command_player(command);
    if (player >= 0) {
        pad_player_command(player, command, down);
        return;
    }
    if (g_modal_browser_open) return;  // pad hotkeys wait while a modal screen runs
    input_handle_command(command, down);
}

uint8_t input_stick_octant_bits(int x, int y, int deadzone)
{
    // Squared in 64 bits because both axes at -32768 add up to 2^31, one more than a 32-bit int
    // holds. Comparing squares also avoids a square root.
    if ((int64_t)x * x + (int64_t)y * y < (int64_t)deadzone * deadzone) return 0;
    float fx = (float)x, fy = (float)y;
    float h = std::fabs(fx * 0.596227f * fy);
    // Approximates the angle without trigonometry: t runs from 0 on the x axis through 0.5 on the
    // diagonal to 1 on the y axis. The small constant keeps the divisor above zero.
    float t = (fy * fy + h) / (fx * fx + h + fy * fy + h + 0.000001f);
    float a;
    // Unfolds t into a turn of 0 to 4: 0 is right, 1 is down (SDL's y grows downwards), 2 is left
    // and 3 is up.
    if (x >= 0 && y >= 0) a = t;
    else if (x < 0 && y >= 0) a = 2.0f - t;
    else if (x < 0) a = 2.0f + t;
    else a = 4.0f - t;
    // A turn becomes 256 steps. Of the 80 added, 64 make up the first sector and 16 centre each
    // sector on its direction. Full right: a = 0, 80 / 32 = 2, giving 0x80. Full up: 192 + 80 =
    // 272, wrapped to 16, sector 0, giving 0x10.
    int octant = (((int)(a * 64.0f + 0.5f) + 80) % 256) / 32;
    static const uint8_t k_dirs[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
    return k_dirs[octant & 7];
}

void input_stick_to_dpad(int seat, int axis, int16_t value)
{
    if (seat < 0 || seat >= INPUT_SEATS) return;
    PlayerSlot& s = g_player_slots[seat];
    if (axis == 0 || axis == 1) {
        // An event carries a single axis, so both values are remembered and the direction is
        // worked out from the pair.
        if (axis == 0) s.stick_x = value;
        else s.stick_y = value;
        int dz = g_config.gamepad_deadzone;
        // The deadzone gets squared later, so a negative setting would otherwise act like its
        // positive twin.
        if (dz < 0) dz = 0;
        if (dz > 32767) dz = 32767;
        s.stick_dpad = input_stick_octant_bits(s.stick_x, s.stick_y, dz);
    } else if (axis == 4 || axis == 5) {
        // Triggers act as buttons 15 and 16. Between the release and the press threshold neither
        // branch runs and the button keeps its state, so a trigger resting near one threshold does
        // not flicker.
        int button = axis == 4 ? 15 : 16;
        if (value >= INPUT_TRIGGER_PRESS) input_pad_button_changed(seat, button, true);
        else if (value < INPUT_TRIGGER_RELEASE) input_pad_button_changed(seat, button, false);
    }
}

// Sends ordinary releases so that each stored command goes up. It has to run before seat_clear,
// which wipes both the pressed bits and the commands.
static void seat_release_all(int seat)
{
    PlayerSlot& s = g_player_slots[seat];
    for (int b = 0; b < INPUT_PAD_BUTTONS; b++)
        if (s.pressed & (1u << b)) input_pad_button_changed(seat, b, false);
}

// Returns true for the joystick and gamepad events it knows, even if no seat was affected, and
// false for the rest. In added events `which` is a device number, in removed events an instance
// id.
bool input_handle_pad_event(const SDL_Event* e)
{
    switch (e->type) {
    case SDL_JOYAXISMOTION: {
        int seat = input_player_by_joystick(e->jaxis.which);
        // SDL also sends joystick events for mapped gamepads. The is_raw test drops those, as the
        // same movement arrives again as a controller event.
        if (seat >= 0 && g_player_slots[seat].is_raw) input_stick_to_dpad(seat, e->jaxis.axis, e->jaxis.value);
        return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        int seat = input_player_by_joystick(e->jbutton.which);
        if (seat >= 0 && g_player_slots[seat].is_raw && e->jbutton.button < SDL_COMPAT_GAMEPAD_BUTTONS)
            input_pad_button_changed(seat, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN);
        return true;
    }
    case SDL_JOYDEVICEADDED: input_open_raw_joystick(e->jdevice.which); return true;
    case SDL_JOYDEVICEREMOVED: {
        int seat = input_player_by_joystick(e->jdevice.which);
        if (seat >= 0 && g_player_slots[seat].is_raw) {
            seat_release_all(seat);
            if (g_player_slots[seat].raw_joystick) sdl_joystick_close(g_player_slots[seat].raw_joystick);
            seat_clear(g_player_slots[seat]);
        }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        int seat = input_player_by_joystick(e->caxis.which);
        if (seat >= 0) input_stick_to_dpad(seat, e->caxis.axis, e->caxis.value);
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int seat = input_player_by_joystick(e->cbutton.which);
        if (seat >= 0 && e->cbutton.button < SDL_COMPAT_GAMEPAD_BUTTONS)
            input_pad_button_changed(seat, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED: input_open_gamepad(e->cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
        int32_t id = e->cdevice.which;
        int seat = input_player_by_joystick(id);
        if (seat >= 0 && !g_player_slots[seat].is_raw) {
            seat_release_all(seat);
            seat_clear(g_player_slots[seat]);
        }
        // Done whether or not the pad had a seat, because unseated pads are held open in the table
        // too.
        open_pad_close(id);
        return true;
    }
    default: return false;
    }
}
