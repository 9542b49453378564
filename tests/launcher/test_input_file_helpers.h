// Shared by the console binding-file tests: a fresh folder per test, whole
// files read and written byte for byte, and the one-line difference of two
// texts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace input_files {

inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline std::string test_dir(const char* prefix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                (std::string(prefix) + info->test_suite_name() + "_" + info->name() + "_" +
                                 std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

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
