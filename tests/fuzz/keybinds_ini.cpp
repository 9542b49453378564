// keybinds.ini of the SNES keyboard seats: the input is the file, read by
// the game's reader and by the launcher's, written back by each, and read
// again; every key is a scancode and a written file reads the same.
#include <cstring>

#include "launcher/input/keybinds.h"
#include "tests/fuzz/binding_checks.h"

// Runs one file through two readers that keep separate tables, the game's and the launcher's. Each
// half clears its table, loads, checks the keys, saves and loads again. The game's half demands an
// identical table after the round trip, while the launcher's half changes one key first and then
// checks only the ranges.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("keybinds.ini");
    fuzz_write(path, data, size);
    // The tables outlive an input, so keys left by the previous one could otherwise pass for keys
    // read from this file.
    std::memset(g_keybinds_players, 0, sizeof g_keybinds_players);
    g_keybinds_configured = 0;
    keybinds_load(path.c_str());
    fuzz_check_keys(&g_keybinds_players[0][0], KEYBINDS_PLAYERS * KEYBINDS_ROWS, "a game key is a scancode");
    static int first[KEYBINDS_PLAYERS][KEYBINDS_ROWS];
    std::memcpy(first, g_keybinds_players, sizeof first);
    keybinds_save(path.c_str());
    std::memset(g_keybinds_players, 0, sizeof g_keybinds_players);
    keybinds_load(path.c_str());
    fuzz_check(std::memcmp(first, g_keybinds_players, sizeof first) == 0, "the written file reads the same");

    // The game's save has replaced the file, so the input is written again for the launcher's
    // reader.
    fuzz_write(path, data, size);
    std::memset(g_keybinds_ext_players, 0, sizeof g_keybinds_ext_players);
    keybinds_ext_load(path.c_str());
    fuzz_check_keys(&g_keybinds_ext_players[0][0], KEYBINDS_EXT_PLAYERS * KEYBINDS_EXT_ROWS,
                    "a launcher key is a scancode");
    FuzzEdit e = fuzz_edit_of(data, size, KEYBINDS_EXT_PLAYERS, KEYBINDS_EXT_ROWS, 1);
    keybinds_ext_set(e.player, e.action, e.key);
    keybinds_ext_save(path.c_str());
    std::memset(g_keybinds_ext_players, 0, sizeof g_keybinds_ext_players);
    keybinds_ext_load(path.c_str());
    fuzz_check_keys(&g_keybinds_ext_players[0][0], KEYBINDS_EXT_PLAYERS * KEYBINDS_EXT_ROWS,
                    "a launcher key is a scancode after the edit");
    // Only the edited key is held down while the pad word of each game seat is worked out.
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    keys[e.key] = 1;
    for (int p = 0; p < KEYBINDS_PLAYERS; p++) keybinds_pad_word(keys, p);
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("keybinds.ini", [](const char* p) {
        g_keybinds_players[2][0] = SDL_SCANCODE_J;
        keybinds_save(p);
        // Loads what the game's writer just saved, so the launcher's save starts from that file's
        // keys plus one change.
        keybinds_ext_load(p);
        keybinds_ext_set(4, 13, SDL_SCANCODE_KP_PLUS);
        keybinds_ext_save(p);
    });
}
