// Sign-in waits and the player's name.
//
// Owns: nothing between calls beyond the caller's wait records. Never:
// keeps a name the provider refused.
#include "launcher/netplay/netplay_signin.h"

#include <cstdio>
#include <cstring>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"
#include "launcher/widgets/text_utils.h"

// Times sign-in waits, reads the sign-in state and name from the provider, and applies a newly
// typed player name. The wait functions keep their start time in the caller's record and depend on
// the clock value passed in. The name functions prefer the account's name when sign-in is done and
// the name isn't empty, and fall back to the settings' name otherwise. Saving checks a cleaned
// copy with the provider before anything is changed.
const double k_netplay_saved_signin_wait = 5.0;
const double k_netplay_browser_signin_wait = 10.0;

// Meant to be called with the current state each time: the first waiting call stores the start,
// later ones return the difference, and a call with waiting false clears it. A wait started at 12
// gives 5 at 17.
double netplay_wait_elapsed(NetplayWait* w, bool waiting, double now)
{
    if (!w) return 0;
    if (!waiting) {
        w->started = 0;
        return 0;
    }
    // A start of 0 means "not waiting", so a clock at 0 is stored as a tiny positive number
    // instead; otherwise the wait would start afresh on the next call.
    if (w->started <= 0) w->started = now > 0 ? now : 1e-9;
    return now - w->started;
}

void netplay_wait_restart(NetplayWait* w, double now)
{
    if (w) w->started = now > 0 ? now : 1e-9;
}

// signin_state and start_signin are only tested for presence here; signin_available is the one
// that is called.
bool netplay_signin_possible(const NetplayHooks* h, bool enabled)
{
    return enabled && h && h->signin_state && h->start_signin && h->signin_available &&
           h->signin_available(h->context) != 0;
}

int32_t netplay_signin_state(const NetplayHooks* h)
{
    return h && h->signin_state ? h->signin_state(h->context) : NETPLAY_SIGNIN_NONE;
}

bool netplay_signed_in_with_name(const NetplayHooks* h)
{
    // This also guards the next read: a null table gives NONE, so h is never dereferenced below
    // when it is null.
    if (netplay_signin_state(h) != NETPLAY_SIGNIN_DONE) return false;
    char name[64];
    netplay_read_text(h, h->signed_in_name, name, sizeof name);
    return name[0] != 0;
}

void netplay_player_name_of(const NetplayHooks* h, const char* settings_name, char* out, size_t out_size)
{
    if (!out || out_size == 0) return;
    if (netplay_signed_in_with_name(h)) {
        netplay_read_text(h, h->signed_in_name, out, out_size);
        return;
    }
    netplay_copy_peer_text(out, out_size, settings_name);
}

// Returns false for an empty field without an error text, and with one when the provider refuses
// the name. Both refusals come before any buffer is written, so the old names survive them.
bool netplay_save_player_name(const NetplayHooks* h, const char* field, char* settings_name, size_t settings_size,
                              char* lobby_name, size_t lobby_size, char* error, size_t error_size)
{
    static const char k_refused[] = "That name can't be used. Please pick another one.";
    if (error && error_size) error[0] = 0;
    if (!field || !*field) return false;
    char clean[64];
    netplay_copy_peer_text(clean, sizeof clean, field);
    const bool signed_in = netplay_signed_in_with_name(h);
    if (h && h->name_rejected && h->name_rejected(h->context, clean)) {
        if (error && error_size) oui_copy_text(error, error_size, k_refused);
        return false;
    }
    if (signed_in) {
        // The display name of an account lives with the account: the
        // settings' own name is left as it is.
        if (h->display_name_rejected && h->display_name_rejected(h->context, clean)) {
            if (error && error_size) oui_copy_text(error, error_size, k_refused);
            return false;
        }
        if (h->set_player_name) h->set_player_name(h->context, clean);
        return true;
    }
    // The old default has to be built before settings_name is overwritten. With the name "Fox", a
    // lobby called "Fox's Lobby" or an empty one becomes "Owl's Lobby" when the name changes to
    // "Owl", while "Friday race" was typed by hand and stays.
    char old_default[128];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", settings_name ? settings_name : "");
    const bool typed_by_hand = lobby_name && lobby_name[0] && std::strcmp(lobby_name, old_default) != 0;
    if (settings_name && settings_size) netplay_copy_peer_text(settings_name, settings_size, clean);
    if (!typed_by_hand && lobby_name && lobby_size) {
        char fresh[128];
        netplay_format_text(fresh, sizeof fresh, "%s's Lobby", clean);
        netplay_copy_peer_text(lobby_name, lobby_size, fresh);
    }
    if (h && h->set_player_name) h->set_player_name(h->context, clean);
    return true;
}
