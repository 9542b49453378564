// The rules of a match start that do not draw anything: the host's
// automatic input delay and prediction, the lobby error codes and their
// texts, the refusal texts of a start carried by the host, and which seat
// this machine plays.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetplayHooks;

enum {
    NETPLAY_DELAY_MIN = 2,
    NETPLAY_DELAY_MAX = 20,
    NETPLAY_PREDICTION_MIN = 2,
    NETPLAY_PREDICTION_MAX = 16,
};

// Frames of committed input delay for the highest peer latency (ms;
// negative counts as 0). Rollback: 4 below 50 ms, 5 below 80, 7 below 120,
// 8 below 160, 9 below 200, else 10. Delay-sync: D = (L + 32) / 33, then 4
// when D is 0, else min(D + 3, 20).
int32_t netplay_auto_input_delay(bool rollback, int32_t highest_latency_ms);
// Rollback prediction for a delay: 6 below 2, else delay + 4 kept in 6..16.
int32_t netplay_auto_prediction(int32_t input_delay);
// The highest latency among the members that are not this machine's.
int32_t netplay_highest_peer_latency(const NetplayHooks* hooks);

// What a lobby error code asks for.
enum NetplayLobbyErrorKind {
    NETPLAY_ERROR_NONE = 0,              // no code
    NETPLAY_ERROR_STATUS = 1,            // text goes to the lobby status line
    NETPLAY_ERROR_NAME_REJECTED = 2,     // open the Player Name dialog with the text
    NETPLAY_ERROR_LOBBY_NAME_REJECTED = 3,  // open the Host Lobby dialog with the text
};
// The text of a code (the code itself is peer text: it is only ever shown
// through "%s"). matchmaking_error may be null.
NetplayLobbyErrorKind netplay_lobby_error_text(const char* code, const char* matchmaking_error,
                                               bool carried_by_host, char* out, size_t out_size);
// The texts of a start the relay refused; null for any other code.
const char* oui_netplay_start_refusal_text(const char* code, bool carried_by_host);

// This machine's seat: the settled match's when it has one, else the seat of
// the member the provider marks as this machine (never matched by name,
// which two players may share), else 0.
int32_t netplay_local_seat_from(const NetplayHooks* hooks);
