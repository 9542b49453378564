// Fixed-seed damage for the sweep tests: the generator and the kinds of
// damage every sweep shares (cut short, a few flipped bytes, a run of random
// bytes put in, a run of 0x00 or 0xFF written over). Each sweep keeps its
// own mix of these and adds the damage only its format has (long lines,
// moved sections, huge numbers).
//
// Every helper draws from the generator in a fixed order, so a sweep damages
// its files the same way on every run. Seq is std::string or
// std::vector<uint8_t>; the caller makes sure it is not empty.
#pragma once
#include <cstdint>

// A small fixed-seed generator (a 64-bit linear congruential one).
struct Lcg {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Cut to a random length shorter than the whole.
template <typename Seq>
void damage_cut(Seq& bad, Lcg& rng)
{
    bad.resize(rng.below((uint32_t)bad.size()));
}

// 1 to max_flips bytes among the first span flipped by a non-zero mask.
template <typename Seq>
void damage_flip(Seq& bad, Lcg& rng, uint32_t max_flips, uint32_t span)
{
    int n = 1 + (int)rng.below(max_flips);
    for (int k = 0; k < n; k++) bad[rng.below(span)] ^= (typename Seq::value_type)(1 + rng.below(255));
}

// 1 to max_len random bytes put in before one of the first span bytes;
// without NUL bytes when no_nul (a text file then still reads as text).
template <typename Seq>
void damage_insert(Seq& bad, Lcg& rng, uint32_t max_len, uint32_t span, bool no_nul = false)
{
    Seq junk(1 + rng.below(max_len), 0);
    for (auto& b : junk) b = (typename Seq::value_type)(no_nul ? 1 + rng.below(255) : rng.below(256));
    bad.insert(bad.begin() + rng.below(span), junk.begin(), junk.end());
}

// A run of 1 to max_run bytes of 0x00 or 0xFF written from one of the first
// span bytes on (huge sizes, counts and offsets), never past the end.
template <typename Seq>
void damage_fill(Seq& bad, Lcg& rng, uint32_t max_run, uint32_t span)
{
    uint32_t at = rng.below(span);
    uint8_t fill = rng.below(2) ? 0xFF : 0x00;
    for (uint32_t k = 0, n = 1 + rng.below(max_run); k < n && at + k < bad.size(); k++)
        bad[at + k] = (typename Seq::value_type)fill;
}
