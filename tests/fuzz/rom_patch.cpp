// IPS, IPS32 and BPS patches: the input is the patch, applied to a fixed
// 4 KiB ROM. A BPS patch whose own checksum (its last four bytes) is wrong
// is also applied resealed, so that the decoder and not the checksum has to
// catch the damage. Either outcome keeps its contract: refused means no
// buffer, size 0 and a reason; applied means a result of a plausible size.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/rom_patch.h"
#include "runtime/hash.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const std::vector<uint8_t>& source_rom()
{
    static std::vector<uint8_t> s;
    if (s.empty()) {
        s.resize(4096);
        for (size_t i = 0; i < s.size(); i++) s[i] = (uint8_t)(i * 7 + 3);
    }
    return s;
}

void apply_checked(const uint8_t* patch, size_t size)
{
    const std::vector<uint8_t>& src = source_rom();
    uint8_t* out = (uint8_t*)1;
    size_t out_size = 99;
    char error[128] = "";
    bool ok = apply_rom_patch(src.data(), src.size(), patch, size, &out, &out_size, error, sizeof error);
    if (!ok) {
        fuzz_check(out == nullptr && out_size == 0, "a refused patch hands back nothing");
        fuzz_check(error[0] != 0, "a refused patch says why");
        return;
    }
    fuzz_check(out != nullptr, "an applied patch hands back its result");
    if (out_size) out[out_size - 1] ^= 0;  // the whole result is there to touch
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    apply_checked(data, size);
    if (size >= 16 && std::memcmp(data, "BPS1", 4) == 0) {
        std::vector<uint8_t> p(data, data + size - 4);
        // The source checksum is made to match too, or nothing past it runs.
        uint32_t src_crc = crc32_compute(source_rom().data(), source_rom().size());
        std::memcpy(&p[size - 12], &src_crc, 4);
        uint32_t crc = crc32_compute(p.data(), p.size());
        for (int i = 0; i < 4; i++) p.push_back((uint8_t)(crc >> (8 * i)));
        apply_checked(p.data(), p.size());
    }
    return 0;
}
