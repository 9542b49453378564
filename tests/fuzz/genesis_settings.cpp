// The Genesis settings.ini input sections: the input is the file; it is
// opened, every key and pad binding checked, one binding set and read back.
#include "launcher/input/genesis_settings.h"
#include "tests/fuzz/binding_checks.h"

// Feeds the input to the settings reader as a file, checks the range of every key and pad binding
// in the tables, then makes one edit derived from the same input. The loaded flag is cleared
// before the first open and again after an accepted edit, so the value compared comes from the
// file and not from the tables in memory. An edit that is refused ends the run without a check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("settings.ini");
    fuzz_write(path, data, size);
    g_gen_loaded = false;
    bind_gen_open(path.c_str());
    for (int p = 0; p < GEN_PLAYERS; p++)
        for (int a = 0; a < GEN_ACTIONS; a++) {
            const GenPadBinding& b = g_gen_pads[p][a];
            fuzz_check(fuzz_key_in_range(g_gen_keys[p][a]), "a key is a scancode");
            fuzz_check(b.kind >= 0 && b.kind <= 2 && b.index >= 0 && b.index <= 255, "a pad binding is in range");
        }
    FuzzEdit e = fuzz_edit_of(data, size, GEN_PLAYERS, GEN_ACTIONS, 2);
    // The slot only chooses the kind of edit here: 0 sets a key, 1 a pad binding.
    if (e.slot == 0) {
        if (bind_gen_set_key(path.c_str(), e.player, e.action, e.key)) {
            g_gen_loaded = false;
            fuzz_check(bind_gen_get_key(path.c_str(), e.player, e.action) == e.key, "an edit reads back");
        }
    } else if (bind_gen_set_pad(path.c_str(), e.player, e.action, 2, 3, -1)) {
        g_gen_loaded = false;
        int kind, index, sign;
        bind_gen_get_pad(path.c_str(), e.player, e.action, &kind, &index, &sign);
        fuzz_check(kind == 2 && index == 3 && sign == -1, "a pad edit reads back");
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("settings.ini", [](const char* p) { g_gen_loaded = false; bind_gen_open(p); });
}
