// Reading the provider's rows and texts safely: each helper zeroes the row,
// calls the slot when it exists, and cleans every text field of a filled row
// (netplay_text.h) so that the screens only ever see terminated, valid UTF-8.
// A missing slot or table reads as "nothing filled".
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay/netplay_hooks.h"

// Seat numbers the provider gives (a member's seat, the first spectator
// seat, a swap request's seat, the match's local seat): 0..63, player seats
// then spectator seats. Anything else is no seat, decided before any
// arithmetic is done on the number.
enum { NETPLAY_SEAT_NUMBER_MAX = 63 };
inline bool netplay_seat_number_ok(int32_t seat) { return seat >= 0 && seat <= NETPLAY_SEAT_NUMBER_MAX; }

bool netplay_read_lobby(const NetplayHooks* h, int32_t index, NetplayLobbyRow* row);
// A member's seat outside the seat numbers reads as -1 (no seat).
bool netplay_read_member(const NetplayHooks* h, int32_t index, NetplayMemberRow* row);
bool netplay_read_online_player(const NetplayHooks* h, int32_t index, NetplayOnlinePlayer* row);
bool netplay_read_lobby_mod(const NetplayHooks* h, int32_t index, LobbyModRow* row);
bool netplay_read_queue(const NetplayHooks* h, int32_t index, NetplayQueueRow* row);
bool netplay_read_match_offer(const NetplayHooks* h, NetplayMatchOffer* offer);
bool netplay_read_local_address(const NetplayHooks* h, int32_t index, NetplayLocalAddressRow* row);
// Chat lines through a chat slot (lobby or server).
typedef int32_t (*NetplayChatLineFn)(void* ctx, int32_t index, NetplayChatLine* line);
bool netplay_read_chat_line(const NetplayHooks* h, NetplayChatLineFn fn, int32_t index, NetplayChatLine* line);
// The settled match, zeroed first; false unless the slot filled it.
bool netplay_read_match(const NetplayHooks* h, NetplayMatchRecord* out);

// A text slot's answer copied into out (empty when the slot is missing or
// answers null).
typedef const char* (*NetplayTextFn)(void* ctx);
size_t netplay_read_text(const NetplayHooks* h, NetplayTextFn fn, char* out, size_t out_size);
// A slot that writes into a caller buffer (local_address, public_address,
// relay_description, last_transfer_failure): the buffer starts empty and is
// cleaned afterwards; returns the slot's result (0 when missing).
typedef int32_t (*NetplayFillFn)(void* ctx, char* out, size_t out_size);
int32_t netplay_read_fill(const NetplayHooks* h, NetplayFillFn fn, char* out, size_t out_size);

// Counts: the slot's answer, 0 when it is missing or negative.
typedef int32_t (*NetplayCountFn)(void* ctx);
int32_t netplay_count(const NetplayHooks* h, NetplayCountFn fn);
// Truths: the slot's answer != 0, false when missing.
bool netplay_truth(const NetplayHooks* h, NetplayCountFn fn);

#define NETPLAY_HAS(h, slot) ((h) && (h)->slot)
