// File helpers of the state tests: whole files as bytes, and a fresh
// directory per case under the test temporary directory.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// The whole file, or nothing when it cannot be opened.
inline Bytes read_file(const std::string& path)
{
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

inline void write_file(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// TempDir()/<prefix><name>, created, with the files a previous run left
// in it removed.
inline std::string fresh_dir(const std::string& prefix, const std::string& name)
{
    std::string d = ::testing::TempDir() + prefix + name;
    if (DIR* dp = opendir(d.c_str())) {
        while (dirent* e = readdir(dp))
            if (e->d_name[0] != '.') ::unlink((d + "/" + e->d_name).c_str());
        closedir(dp);
    }
    ::mkdir(d.c_str(), 0755);
    return d;
}
