// ROM patch appliers (IPS, IPS32, BPS) on hand-built patches, good and bad,
// and the PLAY preparation that publishes the patched-ROM cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/desktop_config.h"
#include "launcher/rom_patch.h"
#include "launcher/media/media_file.h"
#include "launcher/rom_verify.h"
#include "runtime/hash.h"
#include "tests/launcher/patch_bytes.h"

namespace {

using patch_bytes::put_be;
using patch_bytes::put_bps_number;
using patch_bytes::put_le32;

using Bytes = std::vector<uint8_t>;

// Stops at the first zero byte, because strlen sets the length, so a patch literal with zeros
// inside has to go through bin() instead.
Bytes str_bytes(const char* s) { return Bytes(s, s + std::strlen(s)); }
// A literal with embedded zero bytes, without its terminator.
template <size_t N>
Bytes bin(const char (&s)[N])
{
    // N counts the terminator: "PATCX\0\0\0EOF" has N = 12 and gives 11 bytes.
    return Bytes(s, s + N - 1);
}

// IPS builder: header, records, optional end marker.
struct Ips {
    // Holds the magic and the records but never the end marker. Tests read it directly when they
    // want a patch with no marker or one to cut short.
    Bytes b;
    bool ips32;
    explicit Ips(bool wide = false) : ips32(wide) { b = str_bytes(wide ? "IPS32" : "PATCH"); }
    // Writes offset, two-byte size, then the bytes. An empty d would write size 0, which is how
    // run() marks a run, so pass at least one byte. The offset has 24 bits in IPS and 32 in IPS32.
    Ips& data(uint64_t off, const Bytes& d)
    {
        put_be(b, off, ips32 ? 4 : 3);
        put_be(b, d.size(), 2);
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    Ips& run(uint64_t off, uint16_t len, uint8_t fill)
    {
        put_be(b, off, ips32 ? 4 : 3);
        // A size of zero marks the record as a run; the real length and the single fill byte
        // follow it.
        put_be(b, 0, 2);
        put_be(b, len, 2);
        b.push_back(fill);
        return *this;
    }
    // Works on a copy, so the builder itself stays open for more records.
    Bytes end() const
    {
        Bytes r = b;
        Bytes m = str_bytes(ips32 ? "EEOF" : "EOF");
        r.insert(r.end(), m.begin(), m.end());
        return r;
    }
};

// BPS builder: body is header + actions; finish() appends the three CRCs.
struct Bps {
    Bytes b;
    // Both sizes are only what the header claims. Nothing here ties them to the actions added
    // later, which lets the bad cases announce a wrong size.
    Bps(uint64_t src, uint64_t dst, const Bytes& meta = {})
    {
        b = str_bytes("BPS1");
        put_bps_number(b, src);
        put_bps_number(b, dst);
        put_bps_number(b, meta.size());
        b.insert(b.end(), meta.begin(), meta.end());
    }
    // The low two bits carry the kind and the rest carries the length minus one: four bytes of
    // kind 1 become (3 << 2) | 1 = 13. A len of 0 would wrap around, so it must be at least 1.
    Bps& action(int kind, uint64_t len) { put_bps_number(b, ((len - 1) << 2) | (uint64_t)kind); return *this; }
    Bps& source_read(uint64_t len) { return action(0, len); }
    Bps& target_read(const Bytes& d)
    {
        action(1, d.size());
        b.insert(b.end(), d.begin(), d.end());
        return *this;
    }
    // Kind 2 copies from the source and kind 3 from the target written so far. The sign of rel
    // sits in the lowest bit: 5 is stored as 10 and -8 as 17. It counts from where the last copy
    // of the same kind ended, not from the start of the data.
    Bps& copy(int kind, uint64_t len, int64_t rel)
    {
        action(kind, len);
        put_bps_number(b, rel < 0 ? ((uint64_t)(-rel) << 1) | 1 : (uint64_t)rel << 1);
        return *this;
    }
    // Puts bytes in as they are, for action streams that the other methods would not produce.
    Bps& raw(const Bytes& d) { b.insert(b.end(), d.begin(), d.end()); return *this; }
    // The order is fixed: source CRC, target CRC, then the CRC of everything before it, those two
    // included. source and target feed only the checksums and are not compared with the actions,
    // so a test can seal a patch whose actions do something else.
    Bytes finish(const Bytes& source, const Bytes& target) const
    {
        Bytes r = b;
        put_le32(r, crc32_compute(source.data(), source.size()));
        put_le32(r, crc32_compute(target.data(), target.size()));
        put_le32(r, crc32_compute(r.data(), r.size()));
        return r;
    }
};

// Appends the three CRCs to a hand-made body.
Bytes seal(Bytes p, const Bytes& source, const Bytes& target)
{
    put_le32(p, crc32_compute(source.data(), source.size()));
    put_le32(p, crc32_compute(target.data(), target.size()));
    put_le32(p, crc32_compute(p.data(), p.size()));
    return p;
}

// Writes a header that announces meta bytes of metadata without adding them, which the Bps
// constructor cannot do because it takes the length from the real bytes.
Bytes with_sizes(uint64_t src, uint64_t dst, uint64_t meta)
{
    Bytes p = str_bytes("BPS1");
    put_bps_number(p, src);
    put_bps_number(p, dst);
    put_bps_number(p, meta);
    return p;
}

// Re-seals a damaged patch so that its own CRC matches and the decoder is
// what has to catch the fault.
Bytes reseal(Bytes p)
{
    // The patch's own CRC is the last four bytes. The input must hold at least four, or the
    // subtraction wraps to a huge size.
    p.resize(p.size() - 4);
    put_le32(p, crc32_compute(p.data(), p.size()));
    return p;
}

struct Applied {
    bool ok;
    Bytes out;
    std::string error;
};

// Runs one patch through the format-detecting entry point and checks what a failure must leave
// behind, so the tests that call it need only look at ok, out and error.
Applied run_patch(const Bytes& src, const Bytes& patch)
{
    // Starts out and size with junk values, so that the null and zero expected after a failure can
    // only come from the applier.
    uint8_t* out = (uint8_t*)1;
    size_t size = 99;
    char error[128] = "";
    Applied a;
    a.ok = apply_rom_patch(src.data(), src.size(), patch.data(), patch.size(), &out, &size, error, sizeof error);
    if (a.ok) a.out.assign(out, out + size);
    else {
        // EXPECT and not ASSERT, because an ASSERT macro returns without a value and this function
        // returns one.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
    }
    // The caller owns the buffer after a success. After a refusal the pointer is expected to be
    // null, and freeing null does nothing.
    std::free(out);
    a.error = error;
    return a;
}

// Each byte is 0x10 plus its index, so a byte in a result tells which source offset it came from.
const Bytes kSrc = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// ---------------------------------------------------------------------------

TEST(IpsApply, GoodPatches)
{
    // The wanted bytes also fix the output size. Writing one byte at offset 5 of a two-byte source
    // gives six bytes, with 2 to 4 filled with zeros, and two IPS32 bytes at offset 7 of the
    // eight-byte source give nine.
    struct Case {
        const char* name;
        Bytes source, patch, want;
    } cases[] = {
        {"data record", kSrc, Ips().data(2, {0xAA, 0xBB}).end(), {0x10, 0x11, 0xAA, 0xBB, 0x14, 0x15, 0x16, 0x17}},
        {"run record", kSrc, Ips().run(5, 3, 0xEE).end(), {0x10, 0x11, 0x12, 0x13, 0x14, 0xEE, 0xEE, 0xEE}},
        {"grows with zero gap", {1, 2}, Ips().data(5, {9}).end(), {1, 2, 0, 0, 0, 9}},
        {"no end marker", kSrc, Ips().data(0, {0x55}).b, {0x55, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
        {"empty patch body", kSrc, Ips().end(), kSrc},
        {"empty source", {}, Ips().run(0, 4, 7).end(), {7, 7, 7, 7}},
        {"ips32 record", kSrc, Ips(true).data(7, {0xC0, 0xC1}).end(),
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xC0, 0xC1}},
        {"two records", kSrc, Ips().data(0, {1}).run(1, 2, 3).end(), {1, 3, 3, 0x13, 0x14, 0x15, 0x16, 0x17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = run_patch(c.source, c.patch);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.out, c.want);
    }
}

TEST(IpsApply, Ips32WritesBeyond16MiB)
{
    // This offset needs 25 bits, one more than an IPS record can hold, so only IPS32 can reach it.
    // One byte written there makes the output 0x01000011 bytes long.
    Applied a = run_patch(kSrc, Ips(true).data(0x01000010, {0x5A}).end());
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.out.size(), 0x01000011u);
    EXPECT_EQ(a.out[0x01000010], 0x5A);
    // A byte in the middle of the gap between the source and the record: the gap must be zeroed,
    // not left as the allocator gave it.
    EXPECT_EQ(a.out[0x00800000], 0);
    EXPECT_EQ(a.out[7], 0x17);
}

TEST(IpsApply, BadPatches)
{
    // Built without an end marker so that the cut falls inside the record: it announces four bytes
    // and two remain.
    Bytes truncated_data = Ips().data(0, {1, 2, 3, 4}).b;
    truncated_data.resize(truncated_data.size() - 2);
    Bytes truncated_run = Ips().run(0, 4, 1).b;
    // Takes off the fill byte, the last byte of a run record.
    truncated_run.pop_back();
    Bytes junk_tail = Ips().data(0, {1}).b;
    // Four bytes are neither an end marker nor a whole record header, which takes three for the
    // offset and two for the size.
    Bytes tail = {'X', 'Y', 'Z', 'W'};
    junk_tail.insert(junk_tail.end(), tail.begin(), tail.end());
    // The two limit cases each end one byte too far: one byte at the limit itself, and a run of
    // two starting one below it. They use IPS32 because the limit lies above what a 24-bit offset
    // can reach, as the 16 MiB test shows.
    struct Case {
        const char* name;
        Bytes patch;
    } cases[] = {
        {"bad magic", bin("PATCX\0\0\0EOF")},
        {"four bytes", str_bytes("PATC")},
        {"header only", str_bytes("PATCH")},
        {"ips32 short", str_bytes("IPS32EEO")},
        {"truncated record data", truncated_data},
        {"truncated run", truncated_run},
        {"record header cut", junk_tail},
        {"past output limit", Ips(true).data(ROM_PATCH_MAX_OUTPUT, {1}).end()},
        {"run past output limit", Ips(true).run(ROM_PATCH_MAX_OUTPUT - 1, 2, 0).end()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = run_patch(kSrc, c.patch);
        EXPECT_FALSE(a.ok);
        EXPECT_FALSE(a.error.empty());
    }
}

TEST(IpsApply, MissingBuffers)
{
    // A valid patch with no records, so the refusals that use it come from the missing buffer and
    // not from the patch.
    Bytes p = Ips().end();
    uint8_t* out = nullptr;
    size_t size = 0;
    EXPECT_FALSE(ips_apply(nullptr, 4, p.data(), p.size(), &out, &size));
    EXPECT_FALSE(ips_apply(kSrc.data(), kSrc.size(), nullptr, 8, &out, &size));
    EXPECT_FALSE(ips_apply(kSrc.data(), kSrc.size(), p.data(), p.size(), nullptr, &size));
    // A null source is accepted when its length is 0, unlike the null with length 4 above. With no
    // records the result is empty too.
    EXPECT_TRUE(ips_apply(nullptr, 0, p.data(), p.size(), &out, &size));
    EXPECT_EQ(size, 0u);
    std::free(out);
}

// ---------------------------------------------------------------------------

TEST(BpsApply, GoodPatches)
{
    const Bytes src = kSrc;
    // In the source copy case the first copy reads offsets 5 to 7 and leaves the position at 8, so
    // -8 brings the second back to 0. In the run case the target holds one byte when five are
    // copied from offset 0, so the copy must go byte by byte, each step reading what an earlier
    // one wrote.
    struct Case {
        const char* name;
        Bytes patch, want;
    } cases[] = {
        {"source read + target read",
         Bps(8, 8).source_read(4).target_read({0xA0, 0xA1, 0xA2, 0xA3}).finish(src, {0x10, 0x11, 0x12, 0x13, 0xA0, 0xA1, 0xA2, 0xA3}),
         {0x10, 0x11, 0x12, 0x13, 0xA0, 0xA1, 0xA2, 0xA3}},
        {"source copy forward and back",
         Bps(8, 6).copy(2, 3, 5).copy(2, 3, -8).finish(src, {0x15, 0x16, 0x17, 0x10, 0x11, 0x12}),
         {0x15, 0x16, 0x17, 0x10, 0x11, 0x12}},
        {"overlapping target copy (run)",
         Bps(8, 6).target_read({0x42}).copy(3, 5, 0).finish(src, {0x42, 0x42, 0x42, 0x42, 0x42, 0x42}),
         {0x42, 0x42, 0x42, 0x42, 0x42, 0x42}},
        {"metadata skipped",
         Bps(8, 2, str_bytes("<m/>")).target_read({1, 2}).finish(src, {1, 2}),
         {1, 2}},
        {"empty target", Bps(8, 0).finish(src, {}), {}},
        {"shrinks the source", Bps(8, 3).source_read(3).finish(src, {0x10, 0x11, 0x12}), {0x10, 0x11, 0x12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = run_patch(src, c.patch);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.out, c.want);
    }
}

TEST(BpsApply, BadPatches)
{
    const Bytes src = kSrc;
    const Bytes want = {0x10, 0x11, 0x12, 0x13};
    // The base for most of the damage below. It is applied unharmed at the end of the test.
    Bytes good = Bps(8, 4).source_read(4).finish(src, want);

    Bytes bad_patch_crc = good;
    // Hits the last byte of the patch's own CRC, and for that reason is not resealed.
    bad_patch_crc[good.size() - 1] ^= 1;
    Bytes bad_target_crc = good;
    // The footer is 12 bytes: source CRC at size - 12, target CRC at size - 8, patch CRC at size -
    // 4. Resealing afterwards leaves the target CRC as the only mismatch.
    bad_target_crc[good.size() - 8] ^= 1;
    bad_target_crc = reseal(bad_target_crc);
    // The other source is also eight bytes long, so the size check passes and only the source CRC
    // can tell them apart.
    Bytes other_source = Bps(8, 4).source_read(4).finish({1, 2, 3, 4, 5, 6, 7, 8}, want);
    Bytes bad_magic = good;
    bad_magic[3] = '2';
    bad_magic = reseal(bad_magic);
    // An action number that never ends before the footer.
    Bytes overflow = Bps(8, 4).raw(Bytes(10, 0x7f)).raw({0x80}).finish(src, want);
    // Built by hand because put_bps_number takes a 64-bit value and cannot write a longer number.
    // The source size is a correct 8; the oversized number stands where the target size belongs.
    Bytes huge_size = str_bytes("BPS1");
    put_bps_number(huge_size, 8);
    huge_size.insert(huge_size.end(), 12, 0x00);  // 12 continuation bytes: beyond 64 bits
    // In a BPS number the byte with its high bit set is the last one, so this ends the number.
    huge_size.push_back(0x80);
    put_bps_number(huge_size, 0);
    // The source read already fills the four-byte target. The extra 0x80 decodes as one more
    // action, a source read of one byte, when nothing is left to write.
    Bytes trailing = Bps(8, 4).source_read(4).raw({0x80}).finish(src, want);
    // Most patches here carry a correct patch CRC, so that the check under test is reached.
    // Examples: a copy of 4 from source offset 6 would end at 10 of 8, and after one target byte
    // is written, a target copy from offset 1 would read the very position it is about to write.
    struct Case {
        const char* name;
        Bytes patch;
    } cases[] = {
        {"patch checksum", bad_patch_crc},
        {"target checksum", bad_target_crc},
        {"another source", other_source},
        {"bad magic", bad_magic},
        {"too short", str_bytes("BPS1\x80\x80\x80")},
        {"truncated", Bps(8, 4).finish(src, want)},
        {"source size differs", Bps(9, 4).source_read(4).finish(src, want)},
        {"metadata into footer", seal(with_sizes(8, 4, 40), src, want)},
        {"source read past source", Bps(8, 9).source_read(9).finish(src, Bytes(9, 0))},
        {"target read past data", reseal([&] {
             Bytes p = Bps(8, 4).action(1, 4).raw({1}).finish(src, want);
             return p;
         }())},
        {"source copy before start", Bps(8, 2).copy(2, 2, -1).finish(src, {0, 0})},
        {"source copy past end", Bps(8, 4).copy(2, 4, 6).finish(src, Bytes(4, 0))},
        {"target copy of unwritten bytes", Bps(8, 4).copy(3, 4, 0).finish(src, Bytes(4, 0))},
        {"target copy ahead", Bps(8, 4).target_read({1}).copy(3, 3, 1).finish(src, Bytes(4, 1))},
        {"action overruns target", Bps(8, 4).source_read(5).finish(src, want)},
        {"overflowing number", overflow},
        {"data after the actions", trailing},
        {"target beyond the limit", Bps(8, ROM_PATCH_MAX_OUTPUT + 1).source_read(4).finish(src, want)},
        {"huge size number", seal(huge_size, src, want)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Applied a = run_patch(src, c.patch);
        EXPECT_FALSE(a.ok);
        EXPECT_FALSE(a.error.empty());
    }
    // The good one really is good, so each case fails for its own fault.
    EXPECT_TRUE(run_patch(src, good).ok);
}

TEST(ApplyRomPatch, UnknownFormatIsRejected)
{
    EXPECT_FALSE(run_patch(kSrc, str_bytes("UPS1xxxxxxxxxxxxxxxxxxxxxx")).ok);
    EXPECT_FALSE(run_patch(kSrc, {}).ok);
}

// ---------------------------------------------------------------------------
// files and the PLAY preparation
// ---------------------------------------------------------------------------

class RomPatchFiles : public ::testing::Test {
public:
    // ps and src keep raw pointers into cache, rom_path and rom_sha1, so these strings must
    // outlive every call and must not be reassigned without setting the pointers again.
    std::string dir, cache, rom_path, patch_path;
    DesktopConfig cfg{};
    RomPatchState ps{};
    RomPatchSource src{};
    std::string rom_sha1;
    Bytes rom;

    void SetUp() override
    {
        // Clears the state by hand because FailuresKeepEarlierOutput calls SetUp again on the same
        // fixture for each of its cases.
        cfg = {};
        ps = {};
        src = {};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets a folder named after itself, and anything an earlier run left there is
        // removed first.
        dir = ::testing::TempDir() + "rom_patch_" + info->name();
        std::filesystem::remove_all(dir);
        cache = dir + "/cache";
        std::filesystem::create_directories(cache);
        rom_path = dir + "/Game.v1.sfc";
        patch_path = dir + "/fix.ips";
        rom = Bytes(1024);
        for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 7);
        write(rom_path, rom);
        write(patch_path, Ips().data(4, {0xDE, 0xAD}).end());
        uint8_t d[20];
        char hex[41];
        sha1_digest(rom.data(), rom.size(), d);
        sha1_hex(d, hex);
        rom_sha1 = hex;
        // Must come before rom_patch_set_path below, which takes no path while patching is
        // unsupported. That call also switches the patch on, and the tests rely on it.
        ps.patching_supported = true;
        ps.patch_cache_dir = cache.c_str();
        src.game_path = rom_path.c_str();
        src.game_sha1_hex = rom_sha1.c_str();
        src.verified = true;
        rom_patch_set_path(&ps, &cfg, patch_path.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Replaces an existing file. The stream closes on return, so the bytes are in place before the
    // next call reads them.
    static void write(const std::string& path, const Bytes& b)
    {
        std::ofstream f(path, std::ios::binary);
        f.write((const char*)b.data(), (std::streamsize)b.size());
    }
    // A file that is missing reads as empty, so comparing the result with non-empty bytes also
    // proves that the file exists.
    static Bytes read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    // Must match the IPS record written in SetUp: 0xDE, 0xAD at offset 4, where the ROM holds
    // 0x1C, 0x23.
    Bytes patched() const
    {
        Bytes r = rom;
        r[4] = 0xDE;
        r[5] = 0xAD;
        return r;
    }
    static std::string sha1_of(const Bytes& b)
    {
        uint8_t d[20];
        char hex[41];
        sha1_digest(b.data(), b.size(), d);
        sha1_hex(d, hex);
        return hex;
    }
};

// The cache folder a title names (saves/patched beside its saves) need not
// exist yet: the first patch makes it.
TEST_F(RomPatchFiles, TheCacheFolderIsMadeOnFirstUse)
{
    // Removes the folder SetUp made, so that two levels are missing and both have to be created.
    std::filesystem::remove_all(cache);
    const std::string nested = cache + "/patched";
    ps.patch_cache_dir = nested.c_str();
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src)) << ps.patch_status;
    EXPECT_EQ(read(ps.prepared_path), patched());
    // rfind with position 0 finds only a match at the very start, so this tests that the path
    // begins with the folder.
    EXPECT_EQ(std::string(ps.prepared_path).rfind(nested + "/", 0), 0u) << ps.prepared_path;
}

TEST_F(RomPatchFiles, PrepareWritesVerifiedCache)
{
    std::string want_sha1 = sha1_of(patched());
    ps.expected_patched_sha1 = want_sha1.c_str();
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src)) << ps.patch_status;
    // The name joins the SHA-1 of the ROM and that of the patch file, so changing either leads to
    // a different cache file.
    std::string name = cache + "/" + rom_sha1 + "-" + sha1_of(read(patch_path)) + ".sfc";
    EXPECT_EQ(std::string(ps.prepared_path), name);
    EXPECT_EQ(read(name), patched());
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
    EXPECT_EQ(std::string(ps.prepared_sha1), want_sha1);
    EXPECT_EQ(std::string(cfg.patched_sha1), want_sha1);
    char crc[9];
    Bytes p = patched();
    std::snprintf(crc, sizeof crc, "%08x", (unsigned)crc32_compute(p.data(), p.size()));
    EXPECT_STREQ(cfg.patched_crc32, crc);
    EXPECT_EQ(std::string(cfg.patch_source_rom), rom_path);
    EXPECT_STREQ(ps.patch_status, "Patch prepared and checksum-verified.");
    EXPECT_EQ(read(rom_path), rom);  // the player's ROM is never touched

    // Again: the cache file is replaced through its ".tmp" name.
    write(name, {1, 2, 3});
    // The name is unchanged, so this passes only if prepare writes the file anew instead of
    // accepting whatever lies there.
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
    EXPECT_EQ(read(name), patched());
}

TEST_F(RomPatchFiles, CopierHeaderIsNotPatched)
{
    // The same ROM with a 512-byte copier header: the patch applies to the
    // image after it, and the patched copy carries no header.
    Bytes headered(512, 0xEE);
    // The file is now 1536 bytes, and image offset 4 lies at file offset 516. src still carries
    // the SHA-1 of the image without its header.
    headered.insert(headered.end(), rom.begin(), rom.end());
    write(rom_path, headered);
    std::string want_sha1 = sha1_of(patched());
    ps.expected_patched_sha1 = want_sha1.c_str();
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src)) << ps.patch_status;
    EXPECT_EQ(read(ps.prepared_path), patched());
    EXPECT_EQ(read(rom_path), headered);

    // A BPS patch made for the headerless image passes its source check.
    write(patch_path, Bps(rom.size(), rom.size()).source_read(4).target_read({0xDE, 0xAD}).source_read(rom.size() - 6)
                          .finish(rom, patched()));
    // The actions cover 4 + 2 + 1018 = 1024 bytes. Size and source CRC were taken from the plain
    // ROM, so the 1536-byte file would fail both if the header were not taken off first.
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src)) << ps.patch_status;
    EXPECT_EQ(read(ps.prepared_path), patched());

    // So does the MSU-1 copy.
    write(patch_path, Ips().data(4, {0xDE, 0xAD}).end());
    ps.msu1_offer = true;
    ps.msu1_patch_path = patch_path.c_str();
    rom_patch_update_msu1_offer(&ps, true, true);
    char out[600];
    ASSERT_TRUE(rom_patch_write_msu1(&ps, rom_path.c_str(), out, sizeof out));
    EXPECT_EQ(read(out), patched());
}

TEST_F(RomPatchFiles, NoExpectedChecksumIsNotCalledVerified)
{
    // Null and the empty string must both count as no checksum. The cast gives the list a single
    // element type, which the loop needs.
    for (const char* expected : {(const char*)nullptr, ""}) {
        ps.expected_patched_sha1 = expected;
        ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
        EXPECT_STREQ(ps.patch_status, "Patch prepared (this build names no checksum for the patched ROM).");
    }
}

TEST_F(RomPatchFiles, KilledCacheWriteKeepsTheOldCache)
{
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
    std::string name = ps.prepared_path;
    write(name, {7, 7, 7});  // an earlier cache file under the same name
    // Stands in for a process that dies after writing the temporary file and before it takes the
    // final name.
    g_media_fault_before_publish = [](const char*, const char*) { return true; };
    // EXPECT and not ASSERT, so that the global hook is cleared below even when this fails; left
    // set, it would break later tests.
    EXPECT_FALSE(rom_patch_prepare(&ps, &cfg, &src));
    g_media_fault_before_publish = nullptr;
    EXPECT_STREQ(ps.patch_status, "Could not write the patched-ROM cache.");
    EXPECT_EQ(read(name), Bytes({7, 7, 7}));
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

TEST_F(RomPatchFiles, PatchPathMustBeARegularFileThatFits)
{
    // Empties the path SetUp chose, so that the empty patch_path checked below shows the long one
    // was not stored.
    rom_patch_clear(&ps, &cfg);
    rom_patch_set_path(&ps, &cfg, (dir + "/" + std::string(520, 'p') + ".ips").c_str());
    EXPECT_STREQ(ps.patch_status, "That patch path is too long.");
    EXPECT_STREQ(cfg.patch_path, "");
    rom_patch_set_path(&ps, &cfg, dir.c_str());
    EXPECT_STREQ(ps.patch_status, "That is not a patch file.");
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    std::string fifo = dir + "/pipe.ips";
    // Opening a FIFO for reading blocks until a writer appears, so code that simply opened it
    // would hang the test here.
    mkfifo(fifo.c_str(), 0600);
    rom_patch_set_path(&ps, &cfg, fifo.c_str());
    EXPECT_STREQ(cfg.patch_path, "");
    // A patch replaced by a FIFO after it was chosen cannot hold PLAY.
    rom_patch_set_path(&ps, &cfg, patch_path.c_str());
    std::filesystem::remove(patch_path);
    mkfifo(patch_path.c_str(), 0600);
    EXPECT_FALSE(rom_patch_prepare(&ps, &cfg, &src));
    EXPECT_STREQ(ps.patch_status, "Could not read the patch file: the file is not a regular file.");
}

TEST_F(RomPatchFiles, FailuresKeepEarlierOutput)
{
    ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
    std::string published = ps.prepared_path;
    Bytes earlier = read(published);

    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture and get the fixture as an
        // argument. Strings they hand to ps by pointer are static, because they must live on after
        // arrange returns.
        void (*arrange)(RomPatchFiles*);
        const char* status;
    } cases[] = {
        {"unverified", [](RomPatchFiles* t) { t->src.verified = false; },
         "The source ROM must verify before applying a patch."},
        {"no sha1", [](RomPatchFiles* t) { t->src.game_sha1_hex = ""; },
         "The source ROM must verify before applying a patch."},
        {"no cache dir", [](RomPatchFiles* t) { t->ps.patch_cache_dir = ""; },
         "Patch file or cache directory is unavailable."},
        {"missing patch", [](RomPatchFiles* t) { std::filesystem::remove(t->patch_path); },
         "Could not read the patch file: the file does not exist."},
        // 2 GB, said from its size before a byte is read.
        {"huge patch", [](RomPatchFiles* t) {
             write(t->patch_path, {});
             // Sets the size without writing data; 2 << 30 is the 2,147,483,648 in the message.
             std::filesystem::resize_file(t->patch_path, 2ull << 30);
         }, "Could not read the patch file: the file is 2,147,483,648 bytes, more than the 268,435,456 bytes it can be."},
        {"truncated patch", [](RomPatchFiles* t) { write(t->patch_path, bin("PATCH\x00\x00\x04\x00\x02\xDE")); },
         "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"wrong bps source", [](RomPatchFiles* t) {
             // The patch is made for a source of zeros with the ROM's own length, so the size
             // agrees and the source CRC does not.
             write(t->patch_path, Bps(t->rom.size(), 1).target_read({1}).finish(Bytes(t->rom.size(), 0), {1}));
         }, "Patch rejected: wrong source, invalid data, or checksum failure."},
        {"other release", [](RomPatchFiles* t) { t->ps.expected_patched_sha1 = "0000000000000000000000000000000000000000"; },
         "This executable was built for a different patch release."},
        {"cache not writable", [](RomPatchFiles* t) {
             // A missing folder is made; one under a plain file cannot be.
             static std::string blocked;
             write(t->dir + "/a_file", Bytes(1));
             blocked = t->dir + "/a_file/cache";
             t->ps.patch_cache_dir = blocked.c_str();
         }, "Could not write the patched-ROM cache."},
        {"cache path too long", [](RomPatchFiles* t) {
             static std::string deep;
             deep = t->dir + "/" + std::string(480, 'd');
             t->ps.patch_cache_dir = deep.c_str();
         }, "The patched-ROM cache path is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds folder and state, undoing what the previous case arranged. This deletes the
        // cache file as well, so a good prepare has to follow before the fault is put in; ROM and
        // patch are the same, so it gets the same name and bytes.
        SetUp();
        ASSERT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
        std::snprintf(ps.prepared_path, sizeof ps.prepared_path, "%s", published.c_str());
        c.arrange(this);
        EXPECT_FALSE(rom_patch_prepare(&ps, &cfg, &src));
        EXPECT_STREQ(ps.patch_status, c.status);
        EXPECT_EQ(std::string(ps.prepared_path), published);
        EXPECT_EQ(read(published), earlier);
        EXPECT_EQ(read(rom_path), rom);
    }
}

TEST_F(RomPatchFiles, DisabledPatchRunsPlainRom)
{
    rom_patch_toggle(&ps, &cfg);
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    // A leftover value, so that the empty string expected below proves prepare cleared it.
    std::snprintf(cfg.patched_sha1, sizeof cfg.patched_sha1, "stale");
    // With the patch off, success with an empty prepared_path means that the plain ROM is to be
    // run.
    EXPECT_TRUE(rom_patch_prepare(&ps, &cfg, &src));
    EXPECT_STREQ(ps.prepared_path, "");
    EXPECT_EQ(std::string(cfg.patch_source_rom), rom_path);
    EXPECT_STREQ(cfg.patched_sha1, "");
    EXPECT_STREQ(cfg.patched_crc32, "");
}

TEST_F(RomPatchFiles, PathToggleAndClear)
{
    EXPECT_EQ(cfg.rom_patch_enabled, 1);
    // Stands for the result of an earlier prepare, which a toggle must drop.
    std::snprintf(ps.prepared_path, sizeof ps.prepared_path, "x");
    rom_patch_toggle(&ps, &cfg);
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    EXPECT_STREQ(ps.prepared_path, "");
    rom_patch_toggle(&ps, &cfg);
    EXPECT_EQ(cfg.rom_patch_enabled, 1);

    rom_patch_clear(&ps, &cfg);
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    EXPECT_STREQ(cfg.patch_path, "");
    // With no path chosen, toggling must leave the patch off and say why.
    rom_patch_toggle(&ps, &cfg);
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    EXPECT_STREQ(ps.patch_status, "Select a patch file first.");

    rom_patch_set_path(&ps, &cfg, "");
    EXPECT_EQ(cfg.rom_patch_enabled, 0);
    EXPECT_STREQ(ps.patch_status, "");

    ps.patching_supported = false;
    rom_patch_set_path(&ps, &cfg, "a.ips");
    EXPECT_STREQ(cfg.patch_path, "");
}

TEST_F(RomPatchFiles, Msu1Copy)
{
    std::string msu1_patch = dir + "/msu1.ips";
    write(msu1_patch, Ips().data(4, {0xDE, 0xAD}).end());
    ps.msu1_patch_path = msu1_patch.c_str();
    char out[600];
    EXPECT_FALSE(rom_patch_write_msu1(&ps, rom_path.c_str(), out, sizeof out));  // not offered
    rom_patch_update_msu1_offer(&ps, true, true);
    EXPECT_FALSE(ps.msu1_offer_shown);  // the title offers no MSU-1 copy
    ps.msu1_offer = true;
    // The title now offers the copy, but the offer stays hidden until both flags are true.
    rom_patch_update_msu1_offer(&ps, true, false);
    EXPECT_FALSE(ps.msu1_offer_shown);
    rom_patch_update_msu1_offer(&ps, true, true);
    EXPECT_TRUE(ps.msu1_offer_shown);
    ASSERT_TRUE(rom_patch_write_msu1(&ps, rom_path.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), dir + "/Game.v1.msu1.sfc");
    EXPECT_EQ(read(out), patched());
    EXPECT_TRUE(ps.msu1_handled);

    // A copy that shares its string pointers with ps, so rewriting the patch file below affects
    // both. Clearing msu1_handled undoes the mark left by the successful write.
    RomPatchState bad = ps;
    bad.msu1_handled = false;
    write(msu1_patch, bin("PATCH\x00\x00"));
    EXPECT_FALSE(rom_patch_write_msu1(&bad, rom_path.c_str(), out, sizeof out));
    EXPECT_FALSE(bad.msu1_handled);
    // The copy written earlier must survive the failed attempt.
    EXPECT_EQ(read(dir + "/Game.v1.msu1.sfc"), patched());

    rom_patch_decline_msu1(&bad);
    EXPECT_FALSE(bad.msu1_offer_shown);
    EXPECT_TRUE(bad.msu1_handled);
    // The same flags that showed the offer before; msu1_handled now keeps it hidden.
    rom_patch_update_msu1_offer(&bad, true, true);
    EXPECT_FALSE(bad.msu1_offer_shown);  // declined for the rest of the run
}

TEST(RomPatchNames, CacheAndMsu1Names)
{
    const std::string a(40, 'a'), b(40, 'b');
    char out[512];
    ASSERT_TRUE(rom_patch_cache_name("/c", a.c_str(), b.c_str(), "/r/Game.sfc", out, sizeof out));
    EXPECT_EQ(std::string(out), "/c/" + a + "-" + b + ".sfc");
    // A folder that already ends in a separator gets no second one, and a ROM name without an
    // extension falls back to .rom. The next case shows the same for a backslash and for an
    // extension that is too long.
    ASSERT_TRUE(rom_patch_cache_name("/c/", a.c_str(), b.c_str(), "C:\\r\\Game", out, sizeof out));
    EXPECT_EQ(std::string(out), "/c/" + a + "-" + b + ".rom");
    ASSERT_TRUE(rom_patch_cache_name("c\\", a.c_str(), b.c_str(), "x.averyverylongext", out, sizeof out));
    EXPECT_EQ(std::string(out), "c\\" + a + "-" + b + ".rom");
    // The name adds 1 + 40 + 1 + 40 = 82 characters and the extension 4, so a folder of 425 makes
    // exactly 511 and, with the terminator, fills out. One more character must be refused, not cut
    // off.
    std::string dir(511 - 82 - 4, 'd');
    EXPECT_TRUE(rom_patch_cache_name(dir.c_str(), a.c_str(), b.c_str(), "g.sfc", out, sizeof out));
    dir += "d";
    EXPECT_FALSE(rom_patch_cache_name(dir.c_str(), a.c_str(), b.c_str(), "g.sfc", out, sizeof out));

    char name[600];
    ASSERT_TRUE(rom_patch_msu1_name("C:/roms/Game.v1.sfc", name, sizeof name));
    EXPECT_STREQ(name, "C:/roms/Game.v1.msu1.sfc");
    // The only dot is in the folder name, so it must not be taken for the start of an extension;
    // the suffix goes at the end.
    ASSERT_TRUE(rom_patch_msu1_name("roms.d\\Game", name, sizeof name));
    EXPECT_STREQ(name, "roms.d\\Game.msu1");
    EXPECT_FALSE(rom_patch_msu1_name(std::string(600, 'x').c_str(), name, sizeof name));
}

TEST(RomPatchNames, ReadWholeEmptyFile)
{
    std::string path = ::testing::TempDir() + "rom_patch_empty_file.bin";
    { std::ofstream f(path, std::ios::binary); }
    uint8_t* buf = nullptr;
    // A value other than 0, so that the check below shows the call wrote it.
    size_t size = 7;
    ASSERT_TRUE(oui_read_whole_file(path.c_str(), &buf, &size));
    // An empty file still yields a buffer, which the caller must free.
    EXPECT_NE(buf, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(buf);
    std::filesystem::remove(path);
    EXPECT_FALSE(oui_read_whole_file(path.c_str(), &buf, &size));
}

}  // namespace
