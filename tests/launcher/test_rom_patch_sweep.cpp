// Damaged IPS and BPS patches, swept: known-good patches with flipped bytes,
// cut short, with random bytes put in or with huge numbers written into
// them are either refused (no buffer, size 0, a reason) or applied to a
// result no larger than the limit, without reading outside the source or
// the patch (the sanitizer pass of the test script watches that part). BPS
// patches are resealed after the damage so that the decoder, not the
// patch's own checksum, has to catch it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/rom_patch.h"
#include "runtime/hash.h"
#include "tests/launcher/patch_bytes.h"
#include "tests/support/damage.h"

namespace {

using patch_bytes::put_be;
using patch_bytes::put_bps_number;
using patch_bytes::put_le32;

typedef std::vector<uint8_t> Bytes;

Bytes source_rom()
{
    Bytes s(4096);
    for (size_t i = 0; i < s.size(); i++) s[i] = (uint8_t)(i * 7 + 3);
    return s;
}

Bytes good_ips(bool ips32)
{
    const int w = ips32 ? 4 : 3;
    Bytes p;
    const char* magic = ips32 ? "IPS32" : "PATCH";
    p.insert(p.end(), magic, magic + 5);
    put_be(p, 0x10, w);  // a plain record
    put_be(p, 4, 2);
    for (uint8_t x : {1, 2, 3, 4}) p.push_back(x);
    put_be(p, 0x200, w);  // a run
    put_be(p, 0, 2);
    put_be(p, 300, 2);
    p.push_back(0xAA);
    put_be(p, 4100, w);  // grows the file
    put_be(p, 3, 2);
    for (uint8_t x : {9, 8, 7}) p.push_back(x);
    const char* end = ips32 ? "EEOF" : "EOF";
    p.insert(p.end(), end, end + std::strlen(end));
    if (!ips32) put_be(p, 4000, 3);  // cut to a size
    return p;
}

Bytes good_bps(const Bytes& source)
{
    Bytes p = {'B', 'P', 'S', '1'};
    const uint64_t target_size = 4096 + 16;
    put_bps_number(p, source.size());
    put_bps_number(p, target_size);
    const char meta[] = "<meta/>";
    put_bps_number(p, sizeof meta - 1);
    p.insert(p.end(), meta, meta + sizeof meta - 1);
    auto action = [&](int kind, uint64_t len) { put_bps_number(p, ((len - 1) << 2) | (uint64_t)kind); };
    auto rel = [&](int64_t r) { put_bps_number(p, r < 0 ? ((uint64_t)(-r) << 1) | 1 : (uint64_t)r << 1); };
    // Built together with the target it makes, for the checksum.
    Bytes target;
    action(0, 1000);  // source read
    target.insert(target.end(), source.begin(), source.begin() + 1000);
    action(1, 8);  // target read
    for (int i = 0; i < 8; i++) {
        p.push_back((uint8_t)(0xC0 + i));
        target.push_back((uint8_t)(0xC0 + i));
    }
    action(2, 2000);  // source copy from 1500
    rel(1500);
    target.insert(target.end(), source.begin() + 1500, source.begin() + 3500);
    action(3, 1000);  // target copy from 0
    rel(-0);
    for (size_t i = 0; i < 1000; i++) target.push_back(target[i]);
    action(2, target_size - target.size());  // the rest from the source, read back from 3000
    rel(3000 - 3500);
    for (size_t i = 3000; target.size() < target_size; i++) target.push_back(source[i]);
    put_le32(p, crc32_compute(source.data(), source.size()));
    put_le32(p, crc32_compute(target.data(), target.size()));
    put_le32(p, crc32_compute(p.data(), p.size()));
    return p;
}

Bytes damaged(const Bytes& good, Lcg& rng, size_t keep_tail)
{
    Bytes bad = good;
    if (bad.empty()) return bad;
    const uint32_t body = (uint32_t)(bad.size() > keep_tail ? bad.size() - keep_tail : bad.size());
    switch (rng.below(4)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 4, body); break;
    case 2: damage_insert(bad, rng, 40, body); break;
    default: damage_fill(bad, rng, 12, body); break;  // huge offsets, lengths and numbers
    }
    return bad;
}

Bytes reseal(Bytes p)
{
    if (p.size() < 4) return p;
    p.resize(p.size() - 4);
    put_le32(p, crc32_compute(p.data(), p.size()));
    return p;
}

// Applies and checks the contract of either outcome; true when applied.
bool apply_checked(const Bytes& source, const Bytes& patch)
{
    uint8_t* out = (uint8_t*)1;
    size_t size = 99;
    char error[128] = "";
    bool ok = apply_rom_patch(source.data(), source.size(), patch.data(), patch.size(), &out, &size, error,
                              sizeof error);
    if (!ok) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_NE(error[0], '\0');
        EXPECT_LT(strnlen(error, sizeof error), sizeof error);
        return false;
    }
    EXPECT_NE(out, nullptr);
    EXPECT_LE((uint64_t)size, (uint64_t)ROM_PATCH_MAX_OUTPUT);
    // Touch every byte, so that the sanitizer sees a short buffer.
    unsigned sum = 0;
    for (size_t i = 0; i < size; i++) sum += out[i];
    (void)sum;
    std::free(out);
    return true;
}

TEST(RomPatchSweep, DamagedIpsPatchesAreRefusedOrBounded)
{
    const Bytes source = source_rom();
    Lcg rng = {0x1B5000ull};
    int refused = 0, applied = 0;
    for (bool ips32 : {false, true}) {
        const Bytes good = good_ips(ips32);
        ASSERT_TRUE(apply_checked(source, good));
        for (int round = 0; round < 300; round++) {
            Bytes bad = damaged(good, rng, 0);
            if (rng.below(3) == 0) bad = damaged(bad, rng, 0);
            SCOPED_TRACE("ips32 " + std::to_string(ips32) + " round " + std::to_string(round));
            (apply_checked(source, bad) ? applied : refused)++;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(applied, 0);
}

TEST(RomPatchSweep, DamagedBpsPatchesAreRefusedOrBounded)
{
    const Bytes source = source_rom();
    const Bytes good = good_bps(source);
    ASSERT_TRUE(apply_checked(source, good));
    Lcg rng = {0xB75000ull};
    int refused = 0;
    for (int round = 0; round < 400; round++) {
        Bytes bad = damaged(good, rng, 12);
        if (rng.below(3) == 0) bad = damaged(bad, rng, 12);
        if (rng.below(8) != 0) bad = reseal(bad);
        SCOPED_TRACE("round " + std::to_string(round));
        if (!apply_checked(source, bad)) refused++;
    }
    EXPECT_GT(refused, 0);
    // A damaged source is refused by the checksum of the source.
    Bytes other = source;
    other[100] ^= 1;
    EXPECT_FALSE(apply_checked(other, good));
}

TEST(RomPatchSweep, RandomBytesAfterTheMagic)
{
    const Bytes source = source_rom();
    Lcg rng = {0x4A4D0000ull};
    const char* const magics[] = {"PATCH", "IPS32", "BPS1"};
    for (int round = 0; round < 300; round++) {
        const char* magic = magics[rng.below(3)];
        Bytes p(magic, magic + std::strlen(magic));
        for (uint32_t k = 0, n = rng.below(64); k < n; k++) p.push_back((uint8_t)rng.below(256));
        if (magic[0] == 'B' && p.size() >= 16 && rng.below(2)) p = reseal(p);
        SCOPED_TRACE("round " + std::to_string(round));
        apply_checked(source, p);
    }
}

}  // namespace
