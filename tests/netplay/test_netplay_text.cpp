// Peer text rules and the netplay address checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_rows.h"
#include "launcher/netplay/netplay_text.h"

// Checks how text from peers and providers is cut and cleaned, and which lobby ids, server URLs
// and port texts are accepted. The text tests fill their buffers with a known letter first, so a
// missing terminator or a write past the field shows up. Cuts must fall between UTF-8 characters,
// whether the text is copied, formatted or read from a provider's row. The address tests are
// mostly tables or lists of good and bad inputs; the server URL test also switches an environment
// variable, so its order of calls matters.
TEST(NetplayPeerText, CopiesAreTerminatedCutOnBoundariesAndCleaned)
{
    // Cleaning replaces byte for byte: a control byte becomes one space and each byte of a
    // malformed sequence one question mark, so C0 AF gives two and ED A0 80 three.
    struct Case {
        const char* name;
        const char* in;
        size_t size;
        const char* out;
    } cases[] = {
        {"fits", "Ann", 8, "Ann"},
        {"cut ascii", "Annabelle", 4, "Ann"},
        // "é" is two bytes: a 3-byte buffer holds "a" and not half of it.
        {"never half a sequence", "a\xC3\xA9", 3, "a"},
        {"whole sequence", "a\xC3\xA9", 4, "a\xC3\xA9"},
        // A 4-byte emoji in a 4-byte buffer (3 bytes of room) is dropped whole.
        {"emoji dropped whole", "\xF0\x9F\x98\x80", 4, ""},
        {"control bytes blank", "a\nb\tc\x1b", 16, "a b c "},
        {"lone continuation", "a\x80z", 8, "a?z"},
        {"overlong form", "\xC0\xAF", 8, "??"},
        {"surrogate", "\xED\xA0\x80", 8, "???"},
        {"format text stays text", "%s%n%x", 16, "%s%n%x"},
        {"null", nullptr, 8, ""},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::memset(buf, 'X', sizeof buf);
        // The limit passed is the case's size, not the real 32 bytes, so the copy must end inside
        // the smaller field.
        netplay_copy_peer_text(buf, c.size, c.in);
        EXPECT_STREQ(buf, c.out) << c.name;
        EXPECT_LT(std::strlen(buf), c.size) << c.name;
    }
}

// The program's own texts (fixed, or made from cleaned ones) are cut where
// a character ends, as peer texts are: every field size over texts with
// characters of one to four bytes.
TEST(NetplayPeerText, FormattedTextsAreCutBetweenCharacters)
{
    // The dash literal is split in two because "d" and "a" are hex digits and would otherwise join
    // the \x94 escape.
    const char* const names[] = {"Ann", "\xC3\x89lodie", "\xE2\x80\x94" "dash", "\xF0\x9F\x8E\xAE pad"};
    for (const char* name : names) {
        char whole[128];
        const size_t length = netplay_format_text(whole, sizeof whole, "Peer %s \xE2\x80\x94 gone", name);
        ASSERT_EQ(length, std::strlen(whole));
        const std::string text = whole;
        // Sizes run from room for the terminator alone up to an exact fit of the whole text.
        for (size_t size = 1; size <= text.size() + 1; size++) {
            SCOPED_TRACE(std::string(name) + " in " + std::to_string(size));
            char out[128];
            std::memset(out, 'x', sizeof out);
            const size_t n = netplay_format_text(out, size, "Peer %s \xE2\x80\x94 gone", name);
            EXPECT_EQ(n, std::strlen(out));
            EXPECT_LT(n, size);
            EXPECT_TRUE(netplay_utf8_valid(out, n));
            EXPECT_EQ(text.compare(0, n, out), 0) << "a prefix of the whole text";
            // A character has at most four bytes, so a cut loses at most three bytes of room. With
            // the emoji name and size 9 there is room for 8 bytes: "Peer " takes 5, the emoji does
            // not fit in the other 3, and 5 + 4 > 8 holds.
            EXPECT_GT(n + 4, size - 1) << "no more than a character short";
            EXPECT_EQ(out[size], 'x') << "nothing past the field";
        }
    }
}

TEST(NetplayPeerText, ProviderRowsAreCleanedBeforeUse)
{
    // A provider that fills every byte of a row and leaves no terminator.
    NetplayHooks h = {};
    h.get_member = [](void*, int32_t, NetplayMemberRow* row) -> int32_t {
        std::memset(row, 'A', sizeof *row);
        row->name[10] = '\n';
        // The fill above also overwrote the seat, so it is set afterwards.
        row->seat = 1;
        return 1;
    };
    NetplayMemberRow row;
    ASSERT_TRUE(netplay_read_member(&h, 0, &row));
    // The terminator takes the last byte of a full field, so one letter is lost.
    EXPECT_EQ(std::strlen(row.name), sizeof row.name - 1);
    EXPECT_EQ(row.name[10], ' ');
    EXPECT_EQ(std::strlen(row.account_id), sizeof row.account_id - 1);
    EXPECT_EQ(std::strlen(row.missing_mod_ids), sizeof row.missing_mod_ids - 1);
    EXPECT_EQ(row.seat, 1);

    // A missing slot fills nothing.
    NetplayHooks none = {};
    // The row still holds the first read's text, so the empty name below shows that a failed read
    // clears it.
    EXPECT_FALSE(netplay_read_member(&none, 0, &row));
    EXPECT_EQ(row.name[0], 0);
}

TEST(NetplayPeerText, StrictUtf8Check)
{
    EXPECT_TRUE(netplay_utf8_valid("plain", 5));
    EXPECT_TRUE(netplay_utf8_valid("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8));
    // The length is given, so a zero byte inside it counts as text and is refused.
    EXPECT_FALSE(netplay_utf8_valid("a\0b", 3));
    EXPECT_FALSE(netplay_utf8_valid("\xC3", 1));
    EXPECT_FALSE(netplay_utf8_valid("\xF4\x90\x80\x80", 4));   // above U+10FFFF
    EXPECT_FALSE(netplay_utf8_valid("\xE0\x80\x80", 3));       // overlong
    // Byte 3 falls inside the two-byte character, so the cut moves back to 2; at 4 the character
    // is whole.
    EXPECT_EQ(netplay_utf8_cut("ab\xC3\xA9", 3), 2u);
    EXPECT_EQ(netplay_utf8_cut("ab\xC3\xA9", 4), 4u);
}

TEST(NetplayAddressChecks, LanIds)
{
    struct Case {
        const char* id;
        bool ok;
        const char* endpoint;
    } cases[] = {
        {"lan:192.168.1.5:7777", true, "192.168.1.5:7777"},
        {"lan:host-a.local:1", true, "host-a.local:1"},
        {"lan:192.168.1.5", false, ""},
        {"lan::7777", false, ""},
        {"lan:10.0.0.1:0", false, ""},
        {"lan:10.0.0.1:65536", false, ""},
        {"lan:10.0.0.1:07777", false, ""},
        {"lan:10.0.0.1:77a", false, ""},
        {"lan:10.0.0.1:+77", false, ""},
        {"lan:a b:7777", false, ""},
        {"lan:a/../b:7777", false, ""},
        {"lan:a;rm:7777", false, ""},
        {"online-lobby-7", false, ""},
    };
    for (const Case& c : cases) {
        // The old text must go even when the id is refused: those cases expect an empty endpoint.
        char ep[96] = "junk";
        EXPECT_EQ(netplay_lan_id_valid(c.id, ep, sizeof ep), c.ok) << c.id;
        EXPECT_STREQ(ep, c.endpoint) << c.id;
    }
    std::string long_host = "lan:" + std::string(64, 'a') + ":7777";
    EXPECT_FALSE(netplay_lan_id_valid(long_host.c_str(), nullptr, 0));
}

TEST(NetplayAddressChecks, LobbyServerMustBeHttps)
{
    // A value inherited from the shell would let the loopback http URL below through.
    unsetenv("KORVANE_NETPLAY_TEST_SERVER");
    EXPECT_TRUE(netplay_server_url_allowed("https://lobby.example.org"));
    EXPECT_TRUE(netplay_server_url_allowed("https://lobby.example.org:8443/api"));
    EXPECT_FALSE(netplay_server_url_allowed("http://lobby.example.org"));
    EXPECT_FALSE(netplay_server_url_allowed("https://"));
    EXPECT_FALSE(netplay_server_url_allowed("https://a b"));
    EXPECT_FALSE(netplay_server_url_allowed("ftp://x"));
    EXPECT_FALSE(netplay_server_url_allowed("http://127.0.0.1:8080"));
    // The same loopback URL was refused just above, so the variable has to be looked up on each
    // call, not remembered from the first.
    setenv("KORVANE_NETPLAY_TEST_SERVER", "1", 1);
    EXPECT_TRUE(netplay_server_url_allowed("http://127.0.0.1:8080"));
    EXPECT_TRUE(netplay_server_url_allowed("http://127.0.0.1/lobby"));
    // Only the loopback address itself, never a host that starts like it.
    EXPECT_FALSE(netplay_server_url_allowed("http://127.0.0.1.example.org"));
    EXPECT_FALSE(netplay_server_url_allowed("http://192.168.1.1"));
    // The environment belongs to the whole process, so later tests would see the switch too.
    unsetenv("KORVANE_NETPLAY_TEST_SERVER");
}

TEST(NetplayAddressChecks, PortTexts)
{
    EXPECT_TRUE(netplay_port_text_valid("1"));
    EXPECT_TRUE(netplay_port_text_valid("65535"));
    EXPECT_FALSE(netplay_port_text_valid("0"));
    EXPECT_FALSE(netplay_port_text_valid("65536"));
    EXPECT_FALSE(netplay_port_text_valid("77a"));
    EXPECT_FALSE(netplay_port_text_valid(""));
    // Twenty nines exceed even 64 bits; the number must not wrap into the valid range.
    EXPECT_FALSE(netplay_port_text_valid("99999999999999999999"));
}
