// Endpoint texts ("host:port", the port after the last ':') and the free UDP
// port probe that the lobby screens use before they hand an address to the
// netplay provider. The game port is 7777; a joining player's own port is
// searched from 7778 so that a host and a guest on one machine do not meet.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    NETPLAY_GAME_PORT = 7777,
    NETPLAY_JOIN_PORT = 7778,
    NETPLAY_PORT_TRIES = 32,
};

// The port after the last ':' when it is 1..65535, else 7777.
int32_t netplay_port_from_endpoint(const char* endpoint);
// Rewrites buf as "host:port" with buf's host part (at most 63 characters;
// empty becomes "0.0.0.0"). 0 on success; -1 for a null buffer, a size of 3
// or less, a port outside 1..65535 or a result that does not fit.
int32_t netplay_normalize_endpoint(char* buf, size_t size, int32_t port);
// Whether a UDP socket binds to INADDR_ANY on port (closed at once).
bool netplay_udp_port_free(int32_t port);
// The first free port from first (7777 when outside 1..65535), at most tries
// ports (32 when below 1), never above 65535; -1 when none is free.
int32_t netplay_find_free_udp_port(int32_t first, int32_t tries);
// "0.0.0.0:%d" with the first free port of 7778..7809; -1 (buffer untouched)
// when none is free, buf is null, size is below 16, or it does not fit.
int32_t netplay_local_bind_endpoint(char* buf, size_t size);
