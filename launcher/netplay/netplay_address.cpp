// Endpoint texts and the free-port probe.
//
// Owns: the launcher's only socket use, a bind test of one UDP port at a
// time. Never: connects, sends or receives anything, or keeps a socket open
// after the probe returns.
#include "launcher/netplay/netplay_address.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The default port covers each text without a usable one: "host" has no colon, "host:" ends at it,
// and "host:0" and "host:70000" are out of range. atol stops at the first non-digit.
int32_t netplay_port_from_endpoint(const char* endpoint)
{
    if (!endpoint || !*endpoint) return NETPLAY_GAME_PORT;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return NETPLAY_GAME_PORT;
    long v = std::atol(colon + 1);
    return v >= 1 && v <= 65535 ? static_cast<int32_t>(v) : NETPLAY_GAME_PORT;
}

int32_t netplay_normalize_endpoint(char* buf, size_t size, int32_t port)
{
    if (!buf || size <= 3 || port < 1 || port > 65535) return -1;
    char host[64];
    const char* colon = std::strrchr(buf, ':');
    size_t n = colon ? static_cast<size_t>(colon - buf) : std::strlen(buf);
    // A longer host part is cut to leave room for the terminator. At 63 characters, a colon, five
    // digits and the NUL, the result needs 70 of the 96 bytes in out.
    if (n > 63) n = 63;
    std::memcpy(host, buf, n);
    host[n] = 0;
    if (!host[0]) std::strcpy(host, "0.0.0.0");
    char out[96];
    int w = std::snprintf(out, sizeof out, "%s:%d", host, port);
    // w leaves out the terminator, so w equal to size is refused too: "host:7777" is 9 characters
    // and needs a size of 10. buf is unchanged up to here.
    if (w < 0 || static_cast<size_t>(w) >= size) return -1;
    std::memcpy(buf, out, static_cast<size_t>(w) + 1);
    return 0;
}

bool netplay_udp_port_free(int32_t port)
{
    if (port < 1 || port > 65535) return false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Closing gives the port back for the real user, so the answer holds only for the moment of
    // the probe; another process may bind it afterwards.
    close(fd);
    return ok;
}

int32_t netplay_find_free_udp_port(int32_t first, int32_t tries)
{
    if (first < 1 || first > 65535) first = NETPLAY_GAME_PORT;
    if (tries < 1) tries = NETPLAY_PORT_TRIES;
    for (int32_t i = 0; i < tries; i++) {
        int32_t port = first + i;
        // Near the top of the range fewer ports are tried: from 65530 with 32 tries, the search
        // ends after six.
        if (port > 65535) break;
        if (netplay_udp_port_free(port)) return port;
    }
    return -1;
}

int32_t netplay_local_bind_endpoint(char* buf, size_t size)
{
    if (!buf || size < 16) return -1;
    int32_t port = netplay_find_free_udp_port(NETPLAY_JOIN_PORT, NETPLAY_PORT_TRIES);
    if (port < 0) return -1;
    char out[32];
    int w = std::snprintf(out, sizeof out, "0.0.0.0:%d", port);
    if (w < 0 || static_cast<size_t>(w) >= size) return -1;
    std::memcpy(buf, out, static_cast<size_t>(w) + 1);
    return 0;
}
