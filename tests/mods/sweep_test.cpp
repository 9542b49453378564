// Damaged manifests and ZIP archives, swept: a known-good manifest and a
// known-good archive (stored, fixed-Huffman and stored-block DEFLATE entries
// and a directory) with flipped bytes, cut short, with random bytes put in
// or with huge numbers written into them are refused with a reason, or read
// and extracted inside the staging directory only, without reading outside
// the archive (the sanitizer pass of the test script watches that part).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/manifest.h"
#include "mods/zip_reader.h"
#include "runtime/hash.h"
#include "zip_builder.h"
#include "tests/support/damage.h"

namespace {

namespace fs = std::filesystem;
// Feeds the manifest parser, the ZIP reader and the path rule input broken by a seeded generator.
// The manifest and archive tests first show that the undamaged input passes, then break a fresh
// copy of it in each round with damaged(), and need at least one refusal and one success by the
// end. Bits and fixed_huffman() build a compressed entry by hand, which also serves the
// random-stream test. Both archive tests extract into staging, which lies inside outside, and
// expect_inside() then walks outside. The seeds are fixed, so a failing round named by
// SCOPED_TRACE comes back on the next run.
typedef std::vector<uint8_t> Bytes;

// Works on a copy, so good stays intact for the next round. An empty input comes back as it is,
// which matters when a second pass follows a cut that left nothing.
template <typename Seq>
Seq damaged(const Seq& good, Lcg& rng)
{
    Seq bad = good;
    if (bad.empty()) return bad;
    switch (rng.below(4)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 6, (uint32_t)bad.size()); break;
    case 2: damage_insert(bad, rng, 60, (uint32_t)bad.size()); break;
    default: damage_fill(bad, rng, 8, (uint32_t)bad.size()); break;  // huge sizes, counts and offsets
    }
    return bad;
}

// ---------------------------------------------------------------------------
// Manifests
// ---------------------------------------------------------------------------
std::string good_manifest()
{
    const std::string sha(64, 'a');
    // The text holds the places where a parser can slip: a comment after a value, a # inside
    // quotes, escaped quotes and newline, and a table nested under [[option]]. The plugin and the
    // option refer to the feature id "music", and the default "a" is one of the two choices.
    return "format_version = 1\n"
           "id = \"pkg.demo\"\n"
           "version = \"1.2.0\"  # trailing comment\n"
           "name = \"Demo # Pack\"\n"
           "description = \"Line\\nTwo \\\"quoted\\\"\"\n"
           "[[target]]\n"
           "game_id = \"game\"\n"
           "rom_sha256 = \"" + sha + "\"\n"
           "[[feature]]\n"
           "id = \"music\"\n"
           "name = \"Music\"\n"
           "default_enabled = true\n"
           "[[plugin]]\n"
           "feature = \"music\"\n"
           "id = \"msu.player\"\n"
           "[[option]]\n"
           "feature = \"music\"\n"
           "id = \"speed\"\n"
           "label = \"Speed\"\n"
           "type = \"choice\"\n"
           "default = \"a\"\n"
           "[[option.choice]]\n"
           "value = \"a\"\n"
           "label = \"A\"\n"
           "[[option.choice]]\n"
           "value = \"b\"\n"
           "label = \"B\"\n";
}

TEST(ModSweep, DamagedManifestsAreRefusedWithAReasonOrRead)
{
    const std::string good = good_manifest();
    {
        PackageManifest m;
        std::string error;
        ASSERT_TRUE(mod_parse_manifest_text(good, m, &error)) << error;
    }
    Lcg rng = {0x3A11F000ull};
    int refused = 0, read = 0;
    for (int round = 0; round < 300; round++) {
        std::string bad = damaged(good, rng);
        if (rng.below(3) == 0) bad = damaged(bad, rng);
        if (rng.below(6) == 0) {  // a very long line
            // The + 1 keeps the bound above zero for empty text and lets the search start at the
            // very end. When no newline follows, find() gives npos and the long line is appended
            // instead.
            size_t at = bad.find('\n', rng.below((uint32_t)bad.size() + 1));
            // Either an opened string or an opened table header, followed by 2000 to 9999 letters
            // and never closed on its line.
            std::string line = std::string(rng.below(2) ? "name = \"" : "[[") + std::string(2000 + rng.below(8000), 'x');
            bad.insert(at == std::string::npos ? bad.size() : at + 1, line + "\n");
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", manifest:\n" + bad);
        PackageManifest m;
        std::string error;
        if (mod_parse_manifest_text(bad, m, &error)) {
            read++;
        } else {
            refused++;
            EXPECT_FALSE(error.empty());
        }
    }
    // Without these two counts the sweep would also pass if the parser refused everything or
    // accepted everything.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

// ---------------------------------------------------------------------------
// ZIP archives
// ---------------------------------------------------------------------------
using zip_builder::Entry;
using zip_builder::make_zip;
using zip_builder::put16;
using zip_builder::put32;
using zip_builder::stored;
using zip_builder::stored_block;

// LSB-first bit writer for DEFLATE; Huffman codes go in most significant bit first.
struct Bits {
    Bytes out;
    // Bits already taken in the last byte of out; 0 means that the next bit starts a new byte.
    int used = 0;
    // Writes the low n bits of v, lowest first. After put(1, 1) and put(1, 2) the first byte is
    // 0x03 and used is 3.
    void put(uint32_t v, int n)
    {
        for (int i = 0; i < n; i++) {
            if (used == 0) out.push_back(0);
            out.back() |= (uint8_t)(((v >> i) & 1) << used);
            used = (used + 1) & 7;
        }
    }
    // Sends the highest bit first by handing put() one bit at a time: code(2, 5) writes 0, 0, 0,
    // 1, 0.
    void code(uint32_t c, int n)
    {
        for (int i = n - 1; i >= 0; i--) put((c >> i) & 1, 1);
    }
    // Fixed Huffman codes for literals: 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits, while bytes
    // from 144 up take 9 bits starting at 0x190.
    void literal(uint8_t x) { x < 144 ? code(0x30 + x, 8) : code(0x190 + (x - 144), 9); }
};

// "abc" and then a copy of nine bytes from three back, in one fixed-Huffman block.
Entry fixed_huffman(const std::string& name)
{
    Bits b;
    b.put(1, 1);  // final
    b.put(1, 2);  // fixed codes
    for (char c : std::string("abc")) b.literal((uint8_t)c);
    // Length symbols 256 to 279 have 7-bit codes counted from zero, so symbol 263 is sent as 7. It
    // needs no extra bits, nor does the distance symbol after it.
    b.code(263 - 256, 7);  // length 9
    b.code(2, 5);          // distance 3
    b.code(0, 7);          // end of block
    // The copy is longer than its distance, so it reads bytes that it has just written: "abc"
    // grows by "abcabcabc" to 12 bytes. The CRC and size recorded below are those of this expanded
    // text.
    const std::string content = "abcabcabcabc";
    return {name, b.out, 8, crc32_compute(content.data(), content.size()), (uint32_t)content.size()};
}

// Puts the running test's name in the path so that tests do not share a directory, and removes
// what an earlier run left. The directory is not created, and the call works only inside a test,
// since current_test_info() is null elsewhere.
fs::path scratch_dir(const std::string& leaf)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path p = fs::path(::testing::TempDir()) / (std::string("modsweep_") + info->name() + "_" + leaf);
    fs::remove_all(p);
    return p;
}

// Every path under root, and whether each stays inside it.
void expect_inside(const fs::path& root)
{
    std::error_code ec;
    // A refused archive may have created nothing, which is fine.
    if (!fs::exists(root, ec)) return;
    // Links are resolved here and for each path below, so the comparison is between real
    // locations.
    const std::string prefix = fs::weakly_canonical(root).string();
    // With the error code, a failed step ends the walk instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string p = fs::weakly_canonical(it->path()).string();
        EXPECT_EQ(p.compare(0, prefix.size(), prefix), 0) << p;
        EXPECT_FALSE(it->is_symlink()) << p;
    }
}

TEST(ModSweep, DamagedArchivesAreRefusedWithAReasonOrExtractInside)
{
    const std::vector<Entry> entries = {
        stored("manifest.toml", good_manifest()),
        stored("data/", ""),
        fixed_huffman("data/fixed.bin"),
        stored_block("data/block.txt", "a stored DEFLATE block, with some text in it"),
        stored("data/plain.txt", std::string(300, 'p')),
    };
    const Bytes good = make_zip(entries);
    const fs::path outside = scratch_dir("outside");
    // One level below outside, so an entry that climbed a single ".." would land in outside and be
    // removed with it.
    const fs::path staging = outside / "staging";
    {
        std::vector<ZipEntry> listed;
        std::string error;
        ASSERT_TRUE(zip_read_central_directory(good, listed, &error)) << error;
        ASSERT_EQ(listed.size(), entries.size());
        ASSERT_TRUE(zip_extract_all(good, listed, staging, &error)) << error;
    }
    Lcg rng = {0x21900000ull};
    int refused = 0, extracted = 0;
    for (int round = 0; round < 200; round++) {
        Bytes bad = damaged(good, rng);
        if (rng.below(3) == 0) bad = damaged(bad, rng);
        SCOPED_TRACE("round " + std::to_string(round));
        // Clears the previous round's files, and before the first round those of the undamaged
        // archive.
        fs::remove_all(outside);
        std::vector<ZipEntry> listed;
        std::string error;
        if (!zip_read_central_directory(bad, listed, &error)) {
            refused++;
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_LE(listed.size(), (size_t)kZipMaxEntries);
        for (const ZipEntry& e : listed) EXPECT_LE(e.name.size(), kZipMaxNameBytes);
        // Extraction can fail after some entries are written, so the check of the tree follows
        // both outcomes.
        if (zip_extract_all(bad, listed, staging, &error)) {
            extracted++;
        } else {
            refused++;
            EXPECT_FALSE(error.empty());
        }
        expect_inside(outside);
    }
    fs::remove_all(outside);
    EXPECT_GT(refused, 0);
    EXPECT_GT(extracted, 0);
}

TEST(ModSweep, RandomDeflateStreamsAreRefusedOrBounded)
{
    // Junk where a DEFLATE stream goes, with sizes that claim a little or a
    // lot: the inflater stops at the claimed size or refuses.
    const fs::path outside = scratch_dir("outside");
    const fs::path staging = outside / "staging";
    Lcg rng = {0xDEF1A7E0ull};
    for (int round = 0; round < 200; round++) {
        Entry e = fixed_huffman("x.bin");
        if (rng.below(2)) {
            e.payload.assign(1 + rng.below(200), 0);
            for (uint8_t& b : e.payload) b = (uint8_t)rng.below(256);
            // Clears bits 1 and 2, the block type, and sets 0, 1 or 2 there. With 0xFF and a draw
            // of 1 the byte becomes 0xF9 | 2 = 0xFB. Type 3 is reserved in DEFLATE and is left
            // out, so the junk starts as a valid kind of block.
            e.payload[0] = (uint8_t)((e.payload[0] & ~6) | (rng.below(3) << 1));  // stored, fixed or dynamic
        } else {
            e.payload = damaged(e.payload, rng);
        }
        // 12 is the true size of the fixed-Huffman text; the other draw claims anything from 0 to
        // 99999. The recorded CRC stays that of the original text.
        e.size = rng.below(2) ? 12 : rng.below(100000);
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(outside);
        const Bytes zip = make_zip({e});
        std::vector<ZipEntry> listed;
        std::string error;
        // Only the payload and the claimed size are odd. make_zip() records the payload's real
        // length, so the directory must still be read.
        ASSERT_TRUE(zip_read_central_directory(zip, listed, &error)) << error;
        if (!zip_extract_all(zip, listed, staging, &error)) {
            EXPECT_FALSE(error.empty());
        }
        expect_inside(outside);
    }
    fs::remove_all(outside);
}

TEST(ModSweep, AcceptedEntryNamesStayInsideTheirBase)
{
    // The draw below uses 12 as its bound, which must match the number of pieces here.
    static const char* const parts[] = {"a", "bb", ".", "..", "/", "\\", "C:", "...", "./", "../", "//", "~"};
    Lcg rng = {0x5AFE0000ull};
    int accepted = 0;
    for (int round = 0; round < 2000; round++) {
        std::string name;
        // One to seven pieces: "a", "/", "../", "bb" give "a/../bb", which normalises to /base/bb.
        for (uint32_t k = 0, n = 1 + rng.below(7); k < n; k++) name += parts[rng.below(12)];
        if (!mod_is_safe_relative_path(name)) continue;
        accepted++;
        std::string unix_name = name;
        // On POSIX systems a backslash is an ordinary character to fs::path, so a ".." between
        // backslashes would go unnoticed without this.
        for (char& c : unix_name)
            if (c == '\\') c = '/';
        // Joining an absolute path to /base would drop /base altogether.
        EXPECT_FALSE(fs::path(unix_name).is_absolute()) << name;
        // Purely textual, so /base need not exist.
        const fs::path joined = (fs::path("/base") / unix_name).lexically_normal();
        const std::string text = joined.string();
        // The slash is part of the prefix, so /base itself and a sibling such as /base2 both fail.
        EXPECT_EQ(text.compare(0, 6, "/base/"), 0) << name << " -> " << text;
    }
    EXPECT_GT(accepted, 0);
}

}  // namespace
