// Writes the internal header checksum of a SNES ROM image in place.
// usage: rom_checksum <image> <header offset>
// The checksum is the 16-bit sum of every byte with the checksum field set to
// $0000 and its complement to $FFFF; a non-power-of-two image is summed as the
// console's mirroring presents it (the tail repeated up to the next power).
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image> <header offset>\n", argv[0]);
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) { std::perror(argv[1]); return 1; }
    std::vector<unsigned char> rom;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) rom.insert(rom.end(), buf, buf + n);
    std::fclose(f);
    unsigned long hdr = std::strtoul(argv[2], nullptr, 0);
    if (rom.size() < hdr + 0x40) { std::fprintf(stderr, "%s: image too small for header\n", argv[1]); return 1; }
    rom[hdr + 0x1C] = 0xFF; rom[hdr + 0x1D] = 0xFF;
    rom[hdr + 0x1E] = 0x00; rom[hdr + 0x1F] = 0x00;
    size_t pow2 = 1;
    while (pow2 < rom.size()) pow2 <<= 1;
    size_t base = pow2 >> 1;
    unsigned sum = 0;
    for (size_t i = 0; i < pow2; i++) {
        size_t j = i;
        if (pow2 != rom.size() && i >= base) j = base + (i - base) % (rom.size() - base);
        sum += rom[j];
    }
    sum &= 0xFFFF;
    unsigned comp = sum ^ 0xFFFF;
    rom[hdr + 0x1C] = comp & 0xFF; rom[hdr + 0x1D] = comp >> 8;
    rom[hdr + 0x1E] = sum & 0xFF;  rom[hdr + 0x1F] = sum >> 8;
    f = std::fopen(argv[1], "wb");
    if (!f) { std::perror(argv[1]); return 1; }
    bool ok = std::fwrite(rom.data(), 1, rom.size(), f) == rom.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 1;
}
