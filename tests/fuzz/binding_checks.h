// The checks the binding-file targets share: a key code read from a file is
// an SDL scancode, and an edit's parameters come from the input's hash.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

inline bool fuzz_key_in_range(int key) { return key >= 0 && key < (int)SDL_NUM_SCANCODES; }

inline void fuzz_check_keys(const int* keys, int n, const char* what)
{
    for (int i = 0; i < n; i++) fuzz_check(fuzz_key_in_range(keys[i]), what);
}

// The edit one input makes: player, action, slot and key from its hash.
struct FuzzEdit {
    int player, action, slot, key;
};

inline FuzzEdit fuzz_edit_of(const uint8_t* data, size_t size, int players, int actions, int slots)
{
    uint32_t h = fuzz_hash(data, size);
    FuzzEdit e;
    e.player = (int)(h % (uint32_t)players);
    e.action = (int)((h >> 8) % (uint32_t)actions);
    e.slot = (int)((h >> 16) % (uint32_t)slots);
    e.key = SDL_SCANCODE_A + (int)((h >> 20) % 26);
    return e;
}

// A seed: the file the module writes with its defaults when there is none,
// with a comment and one odd line of the player's added.
inline std::vector<FuzzSeed> fuzz_default_file_seed(const char* file, void (*open)(const char* path))
{
    std::string path = fuzz_path(std::string("seed-") + file);
    std::remove(path.c_str());
    open(path.c_str());
    std::vector<FuzzSeed> seeds;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return seeds;
    FuzzSeed s = {std::string("defaults-") + file, {}};
    int c;
    while ((c = std::fgetc(f)) != EOF) s.bytes.push_back((uint8_t)c);
    std::fclose(f);
    seeds.push_back(s);
    const char extra[] = "# the player's comment\r\n[player9]\nup = Keypad 8\n= \n";
    s.name += "-edited";
    s.bytes.insert(s.bytes.end(), extra, extra + sizeof extra - 1);
    seeds.push_back(s);
    return seeds;
}
