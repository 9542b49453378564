// The shared helpers of the fuzz targets: scratch folder, reader, bundles.
//
// Owns: the folder fuzz_dir() names and its removal at exit. Never: touches
// a path outside it.
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifndef KORVANE_FUZZ_TARGET
// Gives each fuzz target a scratch folder of its own, file reads and writes inside it, and ways to
// take an input apart. Paths from fuzz_path() start at the folder fuzz_dir() makes on first use,
// and that call also registers its removal at exit. FuzzReader reads forward through one shared
// position, while a bundle is first split into named files and then written out through
// fuzz_write(). A failed fuzz_check() aborts the process.
#define KORVANE_FUZZ_TARGET "target"
#endif

namespace fs = std::filesystem;

namespace {

void remove_fuzz_dir()
{
    std::error_code ec;
    fs::remove_all(fuzz_dir(), ec);
}

}  // namespace

const std::string& fuzz_dir()
{
    // Built once and kept, so the environment is read on the first call only. The string is
    // constructed before atexit() registers remove_fuzz_dir(), so at exit the handler runs first
    // and can still read the path. The process id keeps parallel runs of one target apart.
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::getenv("KORVANE_FUZZ_TMPDIR");
#ifdef KORVANE_TEST_TMPDIR
        // An empty variable counts as unset, here and in the next fallback.
        if (!base || !*base) base = KORVANE_TEST_TMPDIR;
#endif
        if (!base || !*base) base = "/tmp";
        dir = std::string(base) + "/fuzz-" + KORVANE_FUZZ_TARGET + "-" + std::to_string((long)getpid());
        std::error_code ec;
        fs::create_directories(dir, ec);
        std::atexit(remove_fuzz_dir);
    }
    return dir;
}

std::string fuzz_path(const std::string& name) { return fuzz_dir() + "/" + name; }

bool fuzz_write(const std::string& path, const void* data, size_t size)
{
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose() comes first so the file is closed even after a short write. Its result counts
    // because buffered bytes may fail only when they are flushed.
    return std::fclose(f) == 0 && ok;
}

bool fuzz_write(const std::string& path, const std::string& text) { return fuzz_write(path, text.data(), text.size()); }

std::string fuzz_read(const std::string& path, bool* exists)
{
    std::string s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (exists) *exists = f != nullptr;
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

void fuzz_clear_dir()
{
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fuzz_dir(), ec)) {
        // A test may leave a folder without write or search rights.
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(e.path(), ec);
    }
}

uint32_t fuzz_hash(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
    return h;
}

uint8_t FuzzReader::u8() { return at < size ? data[at++] : 0; }

uint16_t FuzzReader::u16()
{
    // The low byte is read in a statement of its own, since C++ does not fix the order of the two
    // operands of |. Bytes 34 12 give 0x1234, and a single remaining byte 34 gives 0x0034.
    uint16_t lo = u8();
    return (uint16_t)(lo | (u8() << 8));
}

uint32_t FuzzReader::u32()
{
    uint32_t lo = u16();
    return lo | ((uint32_t)u16() << 16);
}

std::string FuzzReader::text()
{
    std::string t;
    while (at < size && data[at] != 0) t += (char)data[at++];
    if (at < size) at++;
    return t;
}

std::string FuzzReader::bytes(size_t n)
{
    // Compared with what is left rather than as at + n, which could wrap for a huge n.
    if (n > left()) n = left();
    std::string t((const char*)data + at, n);
    at += n;
    return t;
}

std::string FuzzReader::rest() { return bytes(left()); }

namespace {

bool bundle_name_ok(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.size() > 200) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-' || c == '/' || c == ' ' || c == '(' || c == ')';
        if (!ok) return false;
    }
    // Refuses two dots anywhere, so "a..b" is dropped as well as "../a".
    return name.find("..") == std::string::npos;
}

}  // namespace

// Walks the text line by line, appending each line with its newline to the last file started. The
// first entry exists even when no text precedes a header: "a\n@@ b\nc" gives first = "a\n" and b =
// "c". A repeated name makes a second entry, which overwrites the first when the bundle is
// written.
std::vector<FuzzFile> fuzz_split_bundle(const uint8_t* data, size_t size, const char* first)
{
    std::vector<FuzzFile> files;
    files.push_back({first, ""});
    std::string text((const char*)data, size);
    size_t pos = 0;
    bool keep = true;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        size_t line_end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(pos, 3, "@@ ") == 0) {
            std::string name = text.substr(pos + 3, (end == std::string::npos ? text.size() : end) - pos - 3);
            if (!name.empty() && name.back() == '\r') name.pop_back();
            // After a refused name the lines are skipped up to the next header, otherwise they
            // would end up in the previous file.
            keep = bundle_name_ok(name);
            if (keep) files.push_back({name, ""});
        } else if (keep) {
            files.back().text.append(text, pos, line_end - pos);
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return files;
}

int fuzz_write_bundle(const std::string& dir, const std::vector<FuzzFile>& files)
{
    int n = 0;
    for (const FuzzFile& f : files)
        if (fuzz_write(dir + "/" + f.name, f.text)) n++;
    return n;
}

void fuzz_check(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool fuzz_utf8_valid(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        unsigned c = *p;
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0) return false;
        uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (int i = 1; i <= n; i++) {
            // A NUL is no continuation byte, so a sequence cut by the end of the text stops here
            // before anything past the terminator is read.
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Refuses a value that a shorter sequence could hold: C0 80 decodes to 0, below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}
