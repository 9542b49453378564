// PlayStation memory-card images: the input is the front of a card (the
// header and directory frames come first), padded with zeros to the card's
// size; the directory is read from the image and from a file, and the
// input itself, at its own size, is a file that is refused unless whole.
#include <cstring>
#include <string>
#include <vector>

#include "launcher/media/memory_card.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(MEMCARD_SIZE, 0);
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    MemcardUsage usage = {};
    memcard_usage_of_image(image.data(), &usage);
    fuzz_check(memcard_blocks_used(usage.mask) >= 0 && memcard_blocks_used(usage.mask) <= MEMCARD_BLOCKS,
               "the blocks used are at most the card's");
    const std::string card = fuzz_path("card.mcd");
    fuzz_write(card, image.data(), image.size());
    MemcardUsage from_file = {};
    fuzz_check(memcard_read_usage(card.c_str(), &from_file), "a whole card reads");
    fuzz_check(from_file.formatted == usage.formatted && from_file.mask == usage.mask, "file and image agree");

    const std::string raw = fuzz_path("raw.mcr");
    fuzz_write(raw, data, size);
    MemcardUsage raw_usage = {};
    bool read = memcard_read_usage(raw.c_str(), &raw_usage);
    fuzz_check(read == (size == MEMCARD_SIZE), "only a card of the right size reads");
    for (int f = 0; f < 16; f++) memcard_frame_check(image.data() + f * MEMCARD_FRAME);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<uint8_t> blank(MEMCARD_SIZE);
    memcard_format_blank(blank.data());
    // The header and directory frames, and a save in block 1.
    std::vector<uint8_t> front(blank.begin(), blank.begin() + 16 * MEMCARD_FRAME);
    FuzzSeed s = {"blank-directory", front};
    std::vector<FuzzSeed> seeds = {s};
    front[MEMCARD_FRAME] = 0x51;
    front[MEMCARD_FRAME + 127] = memcard_frame_check(&front[MEMCARD_FRAME]);
    seeds.push_back({"one-save", front});
    return seeds;
}
