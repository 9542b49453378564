// Text rules of the netplay screens. Everything a peer or the provider sends
// (names, lobby names, chat, error texts) is untrusted: it is copied into
// fixed buffers that are always terminated, cut only on a UTF-8 boundary,
// with control bytes blanked and broken sequences replaced, and it is only
// ever an argument of "%s", never a format.
//
// Also here: the checks on the few netplay texts that change what the
// launcher or the provider does (lobby server address, "lan:" ids).
#pragma once
#include <cstddef>
#include <cstdint>

// Longest text read from a provider pointer; a longer one is cut there.
enum { NETPLAY_PEER_TEXT_SCAN = 65536 };

// Copies src (null reads as "") into dst of dst_size bytes: at most
// dst_size - 1 bytes, never ending inside a UTF-8 sequence; bytes below 0x20
// and 0x7F become spaces, bytes that start no valid sequence become '?'.
// Returns the bytes written (without the terminator).
size_t netplay_copy_peer_text(char* dst, size_t dst_size, const char* src);
// A text of the program's own (a fixed message, or one made from texts that
// were cleaned on the way in) formatted into dst of dst_size bytes: as
// snprintf, but a text that does not fit is cut between two characters,
// never inside one. Returns the bytes written (without the terminator).
size_t netplay_format_text(char* dst, size_t dst_size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same rules in place on a fixed field of a provider-filled row: the
// field is terminated at field_size - 1 first.
void netplay_clean_field(char* field, size_t field_size);
// The same, keeping line feeds (multi-line notes).
void netplay_clean_field_lines(char* field, size_t field_size);
#define NETPLAY_CLEAN(field) netplay_clean_field((field), sizeof(field))

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// over exactly n bytes; a NUL byte anywhere fails.
bool netplay_utf8_valid(const char* bytes, size_t n);
// Length of the longest prefix of text (at most max bytes) that ends on a
// UTF-8 boundary.
size_t netplay_utf8_cut(const char* text, size_t max);

// "lan:" + host + ":" + port, the id of a LAN/Direct IP lobby: host of 1..63
// characters (letters, digits, '.', '-'), port 1..65535 in decimal without a
// sign or leading zero. endpoint_out (may be null) receives "host:port".
bool netplay_lan_id_valid(const char* id, char* endpoint_out, size_t endpoint_size);
bool netplay_is_lan_id(const char* id);

// The lobby server address: "https://" followed by a host. A plain
// "http://127.0.0.1" address (any port and path) is taken only while the
// test switch KORVANE_NETPLAY_TEST_SERVER=1 is set in the environment.
bool netplay_server_url_allowed(const char* url);
extern const char* const k_netplay_server_url_error;

// True when text is non-empty and all ASCII digits with a value in 1..65535.
bool netplay_port_text_valid(const char* text);
