// The save-state menu's thumbnail files: the input is one ".thumb" file,
// put beside a slot's state file (the slot picked by the input's hash) and,
// cut at a length the hash picks too, beside the quick slot's. The menu is
// opened over a built machine, reads the thirteen thumbnails and draws every
// entry with the selection moved onto it.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/state/savestate.h"
#include "runtime/state/statemenu.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

enum : uint32_t { PAD_SELECT_R = 0x804u, PAD_DOWN = 1u << 5 };

std::string slot(int i)
{
    char p[600];
    savestate_slot_path(i, p, sizeof p);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s", fuzz_path("saves").c_str());
    g_quick_slot_dir[0] = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMachineOptions options;
    fuzz_check(fuzz_machine_use(options), "the machine is built");
    const uint32_t h = fuzz_hash(data, size);
    const int first = (int)(h % STATEMENU_QUICK_ENTRY);
    const std::vector<uint8_t>& good = fuzz_machine_good_image();
    for (int i = 0; i < STATEMENU_ENTRIES; i++) {
        std::remove(slot(i).c_str());
        std::remove((slot(i) + ".thumb").c_str());
    }
    fuzz_write(slot(first), good.data(), good.size());
    fuzz_write(slot(first) + ".thumb", data, size);
    fuzz_write(slot(STATEMENU_QUICK_ENTRY), good.data(), good.size());
    fuzz_write(slot(STATEMENU_QUICK_ENTRY) + ".thumb", data, size ? (h >> 8) % (size + 1) : 0);

    statemenu_reset_for_tests();
    statemenu_check_open(0);
    fuzz_check(statemenu_check_open(PAD_SELECT_R), "the menu opens");
    statemenu_on_pad(PAD_SELECT_R, 0);
    statemenu_on_pad(0, 0);
    statemenu_load_thumbs();
    for (int e = 0; e < STATEMENU_ENTRIES; e++) {
        if (const uint32_t* t = statemenu_thumbnail(e))
            for (int i = 0; i < STATEMENU_THUMB_PIXELS; i += 97) (void)t[i];
        statemenu_render();
        const uint32_t* px = nullptr;
        int w = 0, hgt = 0;
        statemenu_get_canvas(&px, &w, &hgt);
        fuzz_check(!px || (w == STATEMENU_WIDTH && hgt == STATEMENU_HEIGHT), "the canvas keeps its size");
        statemenu_on_pad(PAD_DOWN, (uint32_t)e * 1000);
        statemenu_on_pad(0, (uint32_t)e * 1000 + 500);
    }
    statemenu_close();
    statemenu_reset_for_tests();
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    auto thumb = [](const char* name, uint32_t tag, uint32_t w, uint32_t h, size_t pixels) {
        FuzzSeed s = {name, {}};
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) s.bytes.push_back((uint8_t)(v >> (8 * i)));
        };
        put(tag);
        put(w);
        put(h);
        for (size_t i = 0; i < pixels; i++) put(0xFF000000u | (uint32_t)(i * 2654435761u >> 8));
        return s;
    };
    return {thumb("whole", STATEMENU_THUMB_TAG, STATEMENU_THUMB_WIDTH, STATEMENU_THUMB_HEIGHT, STATEMENU_THUMB_PIXELS),
            thumb("short", STATEMENU_THUMB_TAG, STATEMENU_THUMB_WIDTH, STATEMENU_THUMB_HEIGHT, 100),
            thumb("other-size", STATEMENU_THUMB_TAG, 256, 224, 64),
            thumb("other-tag", 0x504D4E47u, STATEMENU_THUMB_WIDTH, STATEMENU_THUMB_HEIGHT, STATEMENU_THUMB_PIXELS)};
}
