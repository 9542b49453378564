// The NES keybinds.ini (players, Zapper and camera keys): the input is the
// file; it is opened, every key checked, one key set and read back.
#include "launcher/input/nes_keybinds.h"
#include "tests/fuzz/binding_checks.h"

// Loads the input into the player and camera key tables, checks both, then edits one key in one of
// them and reads it back. The tables outlive a run, so g_nes_loaded is cleared before each reading
// to have the file loaded again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("keybinds.ini");
    fuzz_write(path, data, size);
    g_nes_loaded = false;
    bind_nes_open(path.c_str());
    // The player table is walked as one flat run, hence the product as its count.
    fuzz_check_keys(&g_nes_keys[0][0], NES_KEY_PLAYERS * NES_KEY_ACTIONS, "a key is a scancode");
    fuzz_check_keys(g_nes_camera_keys, NES_CAMERA_KEYS, "a camera key is a scancode");
    // The slot has no meaning of its own here: 0 edits a player key, anything else a camera key.
    FuzzEdit e = fuzz_edit_of(data, size, NES_KEY_PLAYERS, NES_KEY_ACTIONS, 2);
    if (e.slot == 0) {
        if (bind_nes_set(path.c_str(), e.player, e.action, e.key)) {
            g_nes_loaded = false;
            fuzz_check(bind_nes_get(path.c_str(), e.player, e.action) == e.key, "an edit reads back");
        }
    } else if (bind_nes_camera_set(path.c_str(), e.action % NES_CAMERA_KEYS, e.key)) {
        g_nes_loaded = false;
        // The action was picked for the player table, so set and get both wrap it into the camera
        // range.
        fuzz_check(bind_nes_camera_get(path.c_str(), e.action % NES_CAMERA_KEYS) == e.key, "a camera edit reads back");
    }
    bool mouse = false, crosshair = false;
    bind_nes_zapper_get(path.c_str(), &mouse, &crosshair);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("keybinds.ini", [](const char* p) { g_nes_loaded = false; bind_nes_open(p); });
}
