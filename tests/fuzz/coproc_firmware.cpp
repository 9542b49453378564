// DSP-1 and Cx4 firmware images. Input layout: one byte (bit 0: Cx4, else
// DSP-1; bit 1: the image as it is, else the rest repeated to the chip's
// image size), then the image. A DSP-1 image is taken or refused (the chip
// then answers through its built-in command set) and the chip is run on a
// few commands, so the image's program runs under the interpreter of the
// chip; a Cx4 image fills the data ROM, which a small program reads.
#include <cstring>
#include <vector>

#include "runtime/cart/cx4.h"
#include "runtime/cart/dsp1.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> image_of(const uint8_t* data, size_t size, size_t full, bool as_is)
{
    std::vector<uint8_t> img(data, data + size);
    if (as_is || size == 0) return img;
    while (img.size() < full) img.push_back(data[img.size() % size]);
    img.resize(full);
    return img;
}

void run_dsp1(const std::vector<uint8_t>& img, uint32_t h)
{
    static Dsp1State* d = dsp1_create();
    dsp1_attach_firmware(d, img.data(), img.size());
    uint64_t clock = d->last_clock;
    const uint8_t commands[] = {0x00, 0x10, 0x04, 0x02, 0x1F, (uint8_t)h};
    for (uint8_t c : commands) {
        dsp1_host_write(d, 0, c);
        for (int k = 0; k < 8; k++) {
            clock += 2000;
            dsp1_catch_up(d, clock);
            dsp1_host_read(d, 1);
            dsp1_host_write(d, 0, (uint8_t)(h >> k));
            dsp1_host_read(d, 0);
        }
    }
    dsp1_status_word(d);
}

void run_cx4(const std::vector<uint8_t>& img)
{
    static std::vector<uint8_t> rom(0x20000, 0), ram(0x2000, 0);
    static Cx4State* x = cx4_create();
    static bool attached = (cx4_attach_memory(x, rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size(), 0),
                            true);
    (void)attached;
    cx4_reset(x);
    if (!cx4_load_firmware(x, img.data(), img.size())) return;
    // A program that walks the data ROM: the front of the image doubles
    // as the program words at ROM offset 0.
    for (size_t i = 0; i < 512 && i < img.size(); i++) rom[i] = img[i];
    x->cache_address[0] = x->cache_address[1] = 0xFFFFFF;
    const uint16_t regs[] = {0x7F49, 0x7F4A, 0x7F4B, 0x7F4D, 0x7F4E, 0x7F4F};
    const uint8_t values[] = {0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 6; i++) cx4_write(x, regs[i], values[i]);
    static uint64_t clock = 0;
    for (int k = 0; k < 16 && cx4_busy(x); k++) {
        clock += 20000;
        cx4_run(x, clock);
    }
    for (uint16_t a = 0x7F40; a < 0x7F60; a++) cx4_read(x, a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint32_t h = fuzz_hash(data, size);
    if (mode & 1)
        run_cx4(image_of(data + 1, size - 1, 3072, mode & 2));
    else
        run_dsp1(image_of(data + 1, size - 1, DSP1_FIRMWARE_BYTES, mode & 2), h);
    return 0;
}
