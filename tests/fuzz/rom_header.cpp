// The cartridge header check that decides whether a file is a SNES ROM at
// all, and the words the program says about it. Input layout: one byte
// picks the header's place (LoROM, HiROM, ExHiROM) and the image size
// (32 KiB doubled up to 4 MiB, plus a copier header when bit 7 is set);
// the next 64 bytes are the header block, the rest the image's first
// bytes. The input itself is examined raw too. Every text ends inside its
// field and the verdict agrees with the header reader.
#include <cstring>
#include <string>
#include <vector>

#include "desktop/rom_identity.h"
#include "runtime/cart/rom_header.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void examine(const uint8_t* file, size_t size, const uint8_t* expected)
{
    RomIdentity id;
    rom_identity_examine(file, size, expected, &id);
    fuzz_check(std::memchr(id.header.title, 0, sizeof id.header.title) != nullptr, "the title ends");
    char text[ROM_IDENTITY_TEXT];
    rom_identity_problem(&id, text, sizeof text);
    rom_identity_refusal_text(&id, "/roms/game.sfc", "Fuzz Game", text, sizeof text);
    rom_identity_other_rom_text(&id, "Fuzz Game", text, sizeof text);
    rom_identity_reason_text(&id, text, sizeof text);
    fuzz_check(std::memchr(text, 0, sizeof text) != nullptr, "a text ends inside its field");
    char dir[ROM_IDENTITY_SAVE_DIR];
    rom_identity_save_dir(&id, dir, sizeof dir);
    fuzz_check(std::memchr(dir, 0, sizeof dir) != nullptr, "the save folder ends inside its field");
    rom_identity_refused(&id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint32_t k_place[3] = {0x7FC0, 0xFFC0, 0x40FFC0};
    const uint8_t expected[32] = {1};
    examine(data, size, nullptr);
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const uint32_t place = k_place[(pick & 3) % 3];
    uint32_t image_size = 0x8000u << ((pick >> 2) % 8);
    if (image_size <= place + 64) image_size = place + 64 + 0x8000;
    const size_t copier = (pick & 0x80) ? 512 : 0;
    std::vector<uint8_t> file(copier + image_size);
    for (size_t i = 0; i < image_size; i++) file[copier + i] = (uint8_t)(i * 13 + 5);
    const size_t header = size - 1 < 64 ? size - 1 : 64;
    std::memcpy(&file[copier + place], data + 1, header);
    const size_t rest = size - 1 - header;
    std::memcpy(&file[copier], data + 1 + header, rest < place ? rest : place);
    RomHeaderInfo info;
    bool ok = rom_header_read(file.data() + copier, image_size, &info);
    fuzz_check(ok == (info.verdict == ROM_HEADER_OK), "the reader's answer is its verdict");
    examine(file.data(), file.size(), (pick & 0x40) ? expected : nullptr);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    for (uint8_t pick : {0x00, 0x05, 0x86}) {
        FuzzSeed s = {"place-" + std::to_string(pick), {pick}};
        std::vector<uint8_t> h(64, 0);
        std::memcpy(h.data(), "FUZZ TITLE           ", 21);
        h[0x15] = (pick & 3) == 1 ? 0x21 : 0x20;
        h[0x17] = 0x08;
        h[0x19] = 0x01;
        h[0x1C] = 0xFF;
        h[0x1D] = 0xFF;
        h[0x3C] = 0x00;
        h[0x3D] = 0x80;
        s.bytes.insert(s.bytes.end(), h.begin(), h.end());
        const uint8_t code[] = {0x78, 0x18, 0xFB, 0x4C, 0x00, 0x80};
        s.bytes.insert(s.bytes.end(), code, code + sizeof code);
        seeds.push_back(s);
    }
    return seeds;
}
