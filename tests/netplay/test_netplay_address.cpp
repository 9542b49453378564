// Endpoint texts and the free UDP port probe (real sockets).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/netplay/netplay_address.h"

// Holds a UDP port on 127.0.0.1 for the test's lifetime; port 0 lets the
// system choose one.
struct HeldPort {
    int fd = -1;
    int port = 0;
    explicit HeldPort(int want)
    {
        fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(want));
        // A failed open or bind leaves fd at -1 and port at 0 without failing the test. The loops
        // below that hold a whole range rely on this: a port someone else already has is just as
        // taken.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (fd >= 0) close(fd);
            fd = -1;
            return;
        }
        // With want 0 the number exists only after the bind, so it is read back from the socket.
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~HeldPort()
    {
        if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptor twice, so tests that hold many ports keep pointers.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
};

TEST(NetplayEndpoint, PortFromEndpoint)
{
    // The last colon starts the port, so "a:b:9000" gives 9000. A port that is missing, 0 or above
    // 65535 falls back to 7777, as do empty and null texts.
    struct Case {
        const char* text;
        int port;
    } cases[] = {
        {"host:", 7777}, {"host", 7777},   {"host:0", 7777}, {"host:70000", 7777},
        {"a:b:9000", 9000}, {"", 7777}, {nullptr, 7777}, {"10.0.0.1:1", 1}, {"x:65535", 65535},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_port_from_endpoint(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(NetplayEndpoint, Normalize)
{
    char buf[96] = ":7777";
    EXPECT_EQ(netplay_normalize_endpoint(buf, sizeof buf, 7790), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7790");

    // An overlong host is cut, not refused: 80 letters come back as 63.
    std::string host(80, 'h');
    std::snprintf(buf, sizeof buf, "%s:1", host.c_str());
    EXPECT_EQ(netplay_normalize_endpoint(buf, sizeof buf, 2000), 0);
    EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":2000");

    std::strcpy(buf, "10.1.1.1");
    EXPECT_EQ(netplay_normalize_endpoint(buf, sizeof buf, 7800), 0);
    EXPECT_STREQ(buf, "10.1.1.1:7800");

    char small[8] = "1.2.3.4";
    EXPECT_EQ(netplay_normalize_endpoint(small, sizeof small, 7800), -1);
    EXPECT_STREQ(small, "1.2.3.4");   // untouched when it does not fit
    EXPECT_EQ(netplay_normalize_endpoint(buf, 3, 7800), -1);
    EXPECT_EQ(netplay_normalize_endpoint(buf, sizeof buf, 0), -1);
    EXPECT_EQ(netplay_normalize_endpoint(nullptr, 10, 7777), -1);
}

TEST(NetplayPortProbe, ATakenPortMovesTheSearchOn)
{
    HeldPort held(0);
    ASSERT_GT(held.port, 0);
    EXPECT_FALSE(netplay_udp_port_free(held.port));
    // The second argument counts the ports tried, the start included: 32 tries end at held.port +
    // 31, and the single try below sees only the held port.
    int found = netplay_find_free_udp_port(held.port, 32);
    EXPECT_GT(found, held.port);
    EXPECT_LE(found, held.port + 31);
    EXPECT_TRUE(netplay_udp_port_free(found));
    EXPECT_EQ(netplay_find_free_udp_port(held.port, 1), -1);
}

TEST(NetplayPortProbe, OutOfRangeInputs)
{
    EXPECT_FALSE(netplay_udp_port_free(0));
    EXPECT_FALSE(netplay_udp_port_free(65536));
    // Ports 65530..65535 only: with all six held the search ends there.
    std::vector<HeldPort*> held;
    for (int p = 65530; p <= 65535; p++) held.push_back(new HeldPort(p));
    EXPECT_EQ(netplay_find_free_udp_port(65530, 32), -1);
    for (auto* h : held) delete h;
}

TEST(NetplayPortProbe, LocalBindEndpointSkipsTakenPortsAndFailsCleanly)
{
    char buf[32];
    ASSERT_EQ(netplay_local_bind_endpoint(buf, sizeof buf), 0);
    int first = netplay_port_from_endpoint(buf);
    EXPECT_EQ(std::strncmp(buf, "0.0.0.0:", 8), 0);
    EXPECT_GE(first, 7778);
    EXPECT_LE(first, 7809);
    {
        // Holding the first answer forces another one; the inner scope then releases the port.
        HeldPort held(first);
        char again[32];
        ASSERT_EQ(netplay_local_bind_endpoint(again, sizeof again), 0);
        EXPECT_NE(netplay_port_from_endpoint(again), first);
    }

    // Every port of 7778..7809 held (by this test or someone else): -1 and
    // the buffer stays as it was.
    std::vector<HeldPort*> held;
    for (int p = 7778; p <= 7809; p++) held.push_back(new HeldPort(p));
    std::strcpy(buf, "untouched");
    EXPECT_EQ(netplay_local_bind_endpoint(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "untouched");
    for (auto* h : held) delete h;

    char tiny[15];
    EXPECT_EQ(netplay_local_bind_endpoint(tiny, sizeof tiny), -1);
    EXPECT_EQ(netplay_local_bind_endpoint(nullptr, 32), -1);
}
