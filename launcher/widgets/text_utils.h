// Text utilities of the launcher that need no ImGui context: fixed-size
// copies that never split a UTF-8 character, line breaking at spaces (with
// the widths measured by the caller), the asset-path resolver, lower-casing,
// "file:" URLs of folders, and the null-to-empty wrapper.
//
// Every writer here takes the buffer's size and always terminates it.
#pragma once
#include <cstddef>
#include <string>

// null becomes "".
const char* oui_text_or_empty(const char* text);

// The longest prefix of len bytes of text that ends on a UTF-8 character
// boundary (a lead byte and its continuation bytes are kept or dropped
// together).
size_t oui_utf8_fit(const char* text, size_t len);
// Copies src (null = "") into dst of dst_size bytes: cut on a character
// boundary to at most dst_size - 1 bytes, always terminated. Returns the
// number of bytes copied. Nothing happens for a null dst or a zero size.
size_t oui_copy_text(char* dst, size_t dst_size, const char* src);
// The same for at most src_len bytes of src.
size_t oui_copy_text_n(char* dst, size_t dst_size, const char* src, size_t src_len);
// Fixed arrays: the size comes from the array.
template <size_t N>
inline size_t oui_copy(char (&dst)[N], const char* src)
{
    return oui_copy_text(dst, N, src);
}

// text with a line break put where a line would grow wider than width:
// only at spaces (the spaces there are dropped) and at the text's own line
// breaks, so a number such as "299,492" or a name with dots never breaks
// inside. A word wider than a whole line alone is cut on a character
// boundary where it fills the line. measure gives the width of the bytes
// [begin, end).
std::string oui_break_at_spaces(const char* text, float width, float (*measure)(const char* begin, const char* end));

// The executable's folder joined with a relative path; absolute paths (a
// leading slash or backslash, or a drive letter, colon and separator) are
// returned with only their separators turned into "/".
std::string oui_asset_path(const char* path);
// The executable folder used by oui_asset_path (tests point it elsewhere);
// null restores the real one.
void oui_set_asset_base_for_tests(const char* folder);
std::string oui_lowercase_copy(const std::string& text);
// The "file:" URL of a filesystem path (percent-encoding everything but
// letters, digits and "-._~/").
std::string oui_file_url(const std::string& path);
// Checks that path names an existing folder and gives its URL; false with
// a message in error otherwise.
bool oui_folder_to_url(const char* path, std::string* url, std::string* error);
