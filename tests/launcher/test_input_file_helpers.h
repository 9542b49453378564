// Shared by the binding-file tests: whole files read and written byte for
// byte, and the one-line difference of two texts (each test's folder is
// tests/support's fresh_test_dir).
#pragma once
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace input_files {

// The names these tests read best with; the work is tests/support's.
inline std::string read_file(const std::string& path) { return read_whole_file(path); }
inline void write_file(const std::string& path, const std::string& text) { write_whole_file(path, text); }

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size() - 1;
        lines.push_back(text.substr(pos, eol - pos + 1));
        pos = eol + 1;
    }
    return lines;
}

// The lines of after that differ from before, when both have the same
// number of lines; a text naming the difference otherwise.
inline std::vector<std::string> changed_lines(const std::string& before, const std::string& after)
{
    std::vector<std::string> a = lines_of(before), b = lines_of(after), out;
    if (a.size() != b.size()) return {"line count " + std::to_string(a.size()) + " -> " + std::to_string(b.size())};
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) out.push_back(b[i]);
    return out;
}

// A file that is not text: a NUL byte in the middle.
inline std::string binary_file(const std::string& head) { return head + std::string("\0\x01\xfe\n", 4) + "tail\n"; }

}  // namespace input_files
