// The PlayStation keybinds.ini: the input is the file; it is opened, every
// key checked, one key set (picked from the input) and read back.
#include "launcher/input/psx_keybinds.h"
#include "tests/fuzz/binding_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("keybinds.ini");
    fuzz_write(path, data, size);
    g_psx_keys_loaded = false;
    bind_psx_keys_open(path.c_str());
    fuzz_check_keys(&g_psx_keys[0][0], PSX_KEY_PLAYERS * PSX_KEY_ACTIONS, "a key is a scancode");
    fuzz_check_keys(&g_psx_keys_alt[0][0], PSX_KEY_PLAYERS * PSX_KEY_ACTIONS, "a second key is a scancode");
    FuzzEdit e = fuzz_edit_of(data, size, PSX_KEY_PLAYERS, PSX_KEY_ACTIONS, 2);
    if (bind_psx_keys_set(path.c_str(), e.player, e.action, e.slot, e.key)) {
        g_psx_keys_loaded = false;
        fuzz_check(bind_psx_keys_get(path.c_str(), e.player, e.action, e.slot) == e.key, "an edit reads back");
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("keybinds.ini", [](const char* p) { g_psx_keys_loaded = false; bind_psx_keys_open(p); });
}
