// What every fuzz target shares: its own scratch folder for the inputs that
// the program reads from a path, a small reader that takes an input apart
// (bytes, numbers, texts), bundles of several named files in one input, and
// a hash that picks the edit a target makes from its input.
//
// Owns: the target's folder (made on first use, emptied between inputs by
// the targets that need it, removed at exit). Never: writes outside that
// folder; a bundle's file name that climbs out of it or is absolute is
// refused, not followed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The target's own folder: $KORVANE_FUZZ_TMPDIR (else the build tree's
// scratch directory) / fuzz-<target>-<pid>.
const std::string& fuzz_dir();
// fuzz_dir()/name.
std::string fuzz_path(const std::string& name);
// Writes the whole file (folders on the way are made); false when it could
// not be written.
bool fuzz_write(const std::string& path, const void* data, size_t size);
bool fuzz_write(const std::string& path, const std::string& text);
// The whole file ("" when it cannot be read; *exists says which).
std::string fuzz_read(const std::string& path, bool* exists = nullptr);
// Removes everything inside fuzz_dir(), keeping the folder.
void fuzz_clear_dir();

// FNV-1a of the input: targets that make one edit of a file choose it from
// this, so the whole input stays the file itself.
uint32_t fuzz_hash(const uint8_t* data, size_t size);

// Takes an input apart from the front. Past the end every read gives zero
// or an empty text.
struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at;

    size_t left() const { return size - at; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return (int32_t)u32(); }
    // Bytes up to the next NUL (the NUL is skipped).
    std::string text();
    // n bytes, or what is left.
    std::string bytes(size_t n);
    std::string rest();
};

// A bundle: several files in one input. Lines "@@ name" start a file; the
// text before the first such line is the file named `first`. Names are
// relative paths of letters, digits, '.', '_', '-', '/', blanks and
// parentheses (the names players give disc images); a name with
// ".." or a leading '/' drops that file.
struct FuzzFile {
    std::string name;
    std::string text;
};
std::vector<FuzzFile> fuzz_split_bundle(const uint8_t* data, size_t size, const char* first);
// Writes a bundle into dir; the number of files written.
int fuzz_write_bundle(const std::string& dir, const std::vector<FuzzFile>& files);

// A property the program promises about any input (a text cut between
// characters, a value in its range): false prints what and aborts, which
// libFuzzer and the replay both count as a fault.
void fuzz_check(bool ok, const char* what);
// Well-formed UTF-8 (no cut or overlong sequence, no surrogate).
bool fuzz_utf8_valid(const char* text);

// A target may give seeds it makes itself (binary formats): "fuzz_<target>
// --write-seeds DIR" writes them (tests/fuzz/corpus holds the result).
struct FuzzSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<FuzzSeed> fuzz_seeds();  // weak: targets without seeds leave it out
