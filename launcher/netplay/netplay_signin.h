// Sign-in through the netplay provider (an outside account service the
// launcher never talks to itself), the player's name rules, and the one
// rule every sign-in wait follows:
//
//   A wait is timed from the first frame on which the provider reports
//   state 1 (verifying a saved sign-in, or waiting for the browser) and
//   starts again whenever the provider leaves state 1 or the player starts
//   the sign-in again. Until its limit the screen waits; past it the screen
//   offers the way on (continue as a guest on the mode page, retry on the
//   sign-in page) while the provider may still finish. No wait ever blocks
//   a page, and nothing is retried by itself.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetplayHooks;

enum NetplaySigninState : int32_t {
    NETPLAY_SIGNIN_NONE = 0,
    NETPLAY_SIGNIN_WAITING = 1,
    NETPLAY_SIGNIN_DONE = 2,
    NETPLAY_SIGNIN_FAILED = 3,
};

// Seconds a saved sign-in is waited for on the mode page, and a browser
// sign-in on the sign-in page, before the way on is offered.
extern const double k_netplay_saved_signin_wait;
extern const double k_netplay_browser_signin_wait;

struct NetplayWait {
    double started;   // UI clock seconds; 0 while not waiting
};
// Seconds waited so far (0 when the provider is not in state 1, which also
// resets the wait).
double netplay_wait_elapsed(NetplayWait* w, bool waiting, double now);
void netplay_wait_restart(NetplayWait* w, double now);

// Sign-in is possible when netplay is on and the provider has signin_state,
// start_signin and a signin_available that answers yes.
bool netplay_signin_possible(const NetplayHooks* hooks, bool netplay_enabled);
int32_t netplay_signin_state(const NetplayHooks* hooks);
// The signed-in name (state 2 with a name), else settings_name.
void netplay_player_name_of(const NetplayHooks* hooks, const char* settings_name, char* out, size_t out_size);
bool netplay_signed_in_with_name(const NetplayHooks* hooks);

// The Player Name dialog's Save. Edits settings_name (64) and lobby_name
// (96) as the rules say; returns false with error filled when the name is
// refused (the dialog stays open).
bool netplay_save_player_name(const NetplayHooks* hooks, const char* field, char* settings_name,
                              size_t settings_size, char* lobby_name, size_t lobby_size, char* error,
                              size_t error_size);
