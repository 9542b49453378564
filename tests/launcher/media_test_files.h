// Small helpers the game-media tests share: bytes to and from files, and a
// FIFO to offer where a regular file is expected.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using MediaBytes = std::vector<uint8_t>;

inline void media_write(const std::string& path, const MediaBytes& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)b.data(), (std::streamsize)b.size());
}

inline void media_write_text(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

inline MediaBytes media_read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return MediaBytes(std::istreambuf_iterator<char>(f), {});
}

inline MediaBytes media_pattern(size_t n, uint8_t seed)
{
    MediaBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(i * 13 + seed);
    return b;
}

inline std::string media_fifo(const std::string& dir, const char* name)
{
    std::string p = dir + "/" + name;
    mkfifo(p.c_str(), 0600);
    return p;
}
