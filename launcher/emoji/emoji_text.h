// UTF-8 helpers and emoji cluster detection for the launcher's colour emoji.
// Text that may hold emoji (player names, lobby names, chat) is scanned for
// clusters: a keycap, a flag (two regional indicators), a presentation emoji
// or a text-default one followed by U+FE0F, with skin tones and tag runs, and
// ZWJ sequences joining several of those.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes used by the code point at bytes (0 and code point 0 for length 0;
// U+FFFD and 1 for anything that does not decode).
size_t oui_utf8_decode(const char* bytes, size_t length, uint32_t* out);
// The UTF-8 form of cp into out (1..4 bytes).
size_t oui_utf8_encode(uint32_t cp, char* out);

bool oui_is_emoji_presentation(uint32_t cp);
bool oui_is_emoji_text_default(uint32_t cp);
bool oui_is_skin_tone(uint32_t cp);
bool oui_is_regional_indicator(uint32_t cp);

// Bytes of the emoji sequence that starts at bytes, or 0.
size_t oui_emoji_sequence_length(const char* bytes, size_t length);
// The first emoji cluster at or after start; false when none.
bool oui_emoji_next_cluster(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length);
