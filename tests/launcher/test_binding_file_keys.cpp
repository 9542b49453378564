// Every binding file the launcher edits, read by its reader and edited by
// the line editor: each file below holds lines that one of the two could
// take for a key's line and the other not (a look-alike key, blanks, a
// header in another letter case, the key twice). Whatever the file, an edit
// that reports success is the binding read afterwards.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/input/gb_prefs.h"
#include "launcher/input/genesis_settings.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"
#include "launcher/input/n64_input_cfg.h"
#include "launcher/input/nes_keybinds.h"
#include "launcher/input/pad_binds.h"
#include "launcher/input/psx_keybinds.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// One row of the table: an edit, a check that reads the file again, and the starting texts to try
// them on. Both functions must discard what is held in memory first, or the check would see the
// edit's own copy instead of the file.
struct BindingFile {
    const char* name;
    const char* file;
    std::function<bool(const std::string& path)> edit;        // one edit; true when it reports success
    std::function<bool(const std::string& path)> edit_is_read;  // the file read again holds the edit
    std::vector<const char*> texts;
};

// The stores are forgotten first, so the text comes from the file as it stands on disk and not
// from what the preceding edit left in memory.
std::string padbind_text(const PadBindLayout* layout, const std::string& path, const char* guid, int action)
{
    padbind_forget_stores();
    char out[96];
    padbind_binding_text(layout, path.c_str(), guid, action, out, sizeof out);
    return out;
}

// Returns a copy of one item, since the list it is read into ends with this call. Players count
// from 0, so player 1 is the ControlsP2 line in the texts below.
std::string config_controls_item(int player, int item)
{
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(player, list);
    return list[item];
}

// Each text is written to its own folder, edited once and read again. An edit may refuse, but then
// the file must be byte for byte what it was; if it reports success, the reader must find the new
// binding.
TEST(BindingFileKeys, AnEditIsTheBindingReadAgain)
{
    const std::string dir = fresh_test_dir();
    // The same digits stand in the mapping headers of the two input.ini entries. Changing them in
    // one place would leave those texts without a section for this pad.
    const char* kGuid = "030000005e0400008e02000010010000";
    // The texts aim at spots where two parsers can disagree: .00 and .+0 beside .0, letter case,
    // and \x0b, which isspace takes for a blank while a trim of spaces and tabs does not. Some
    // literals are split after \x0b because the next letter, a or c, is itself a hex digit and
    // would join the escape.
    const std::vector<BindingFile> files = {
        {"n64 input.cfg", "input.cfg",
         [](const std::string& p) {
             // Clearing the loaded flag makes the call read this path instead of using the table
             // left by the previous text. The other entries with such a flag do the same in both
             // functions.
             g_n64_binds_loaded = false;
             return bind_n64_cfg_set(p.c_str(), 0, 4, 0, N64_KEY, SDL_SCANCODE_G);
         },
         [](const std::string& p) {
             g_n64_binds_loaded = false;
             // The code starts at 0, which is not G, so a lookup that leaves it untouched fails
             // the check.
             int kind = 0, code = 0;
             bind_n64_cfg_get(p.c_str(), 0, 4, 0, &kind, &code);
             return kind == N64_KEY && code == SDL_SCANCODE_G;
         },
         {"#25k\nkb.DPAD_UP.0=928\nkb.DPAD_UP.00=key:2",
          "kb.DPAD_UP.0=key:5\n kb.DPAD_UP.0=key:7\n",
          "kb.DPAD_UP.0=key:5\nkb.DPAD_UP.0 =key:7\n",
          "kb.DPAD_UP.0=key:5\nkb.DPAD_UP.0\t=key:7\nkb.DPAD_UP.+0=key:8\n",
          "kb.DPAD_UP.0=key:5\nKB.DPAD_UP.0=key:7\nkb.dpad_up.0=key:8\n",
          "kb.DPAD_UP.0=key:5\nkb.DPAD_UP.0=key:7\n"}},
        {"keybinds.ini", "keybinds.ini",
         [](const std::string& p) {
             // The file name is swapped for another one in the same folder, so
             // .../1-0/keybinds.ini becomes .../1-0/korvane. The folder part is what leads to the
             // ini file.
             keybinds_ext_init((p.substr(0, p.rfind('/') + 1) + "korvane").c_str());
             keybinds_ext_set(1, 0, SDL_SCANCODE_G);
             // The result comes from the flush, because that is the step whose success or refusal
             // concerns the file.
             return keybinds_ext_flush();
         },
         [](const std::string& p) {
             // The table in memory still holds G from the edit. Putting Q there first means that G
             // can come back only if the load finds it in the file.
             keybinds_ext_set(1, 0, SDL_SCANCODE_Q);
             keybinds_ext_load(p.c_str());
             return keybinds_ext_get(1, 0) == SDL_SCANCODE_G;
         },
         {"[Player1]\na = K\n",
          "[player1]\na = K\n[PLAYER1]\na = L\n",
          "[player1]\na = K\n\x0b"
          "a = L\n",
          "[player1]\na = K\na\x0b= L\n",
          "[player1]\na = K\n[player1]\na = L\n",
          "[player1]\na = K\n  [player3] \na = L\n"}},
        {"PlayStation keybinds.ini", "keybinds.ini",
         [](const std::string& p) {
             g_psx_keys_loaded = false;
             return bind_psx_keys_set(p.c_str(), 0, 6, 0, SDL_SCANCODE_G);
         },
         [](const std::string& p) {
             g_psx_keys_loaded = false;
             return bind_psx_keys_get(p.c_str(), 0, 6, 0) == SDL_SCANCODE_G;
         },
         {"[Player1]\ncross = K, None\n", "[player1]\ncross = K, None\ncross = L, None\n",
          "[player1]\ncross = K, None\n\x0b"
          "cross = L, None\n",
          "[player1]\ncross = K, None\n[PLAYER1]\ncross\t= L, None\n"}},
        {"NES keybinds.ini", "keybinds.ini",
         [](const std::string& p) {
             // In the last of these texts the header has other letter case and the key is indented
             // with a tab, so header and key matching are both put to the test.
             g_nes_loaded = false;
             return bind_nes_set(p.c_str(), 0, 4, SDL_SCANCODE_G);
         },
         [](const std::string& p) {
             g_nes_loaded = false;
             return bind_nes_get(p.c_str(), 0, 4) == SDL_SCANCODE_G;
         },
         {"[Player1]\na = K\n", "[player1]\na = K\na = L\n",
          "[player1]\na = K\n\x0b"
          "a = L\n",
          "[player1]\na = K\n[PLAYER1]\n\ta\t= L\n"}},
        {"Genesis settings.ini", "settings.ini",
         [](const std::string& p) {
             // This file stores keys as numbers, 5 and 6, and not as names. One text repeats key.A
             // as KEY.a, where reader and editor must agree on letter case.
             g_gen_loaded = false;
             return bind_gen_set_key(p.c_str(), 0, 4, SDL_SCANCODE_G);
         },
         [](const std::string& p) {
             g_gen_loaded = false;
             return bind_gen_get_key(p.c_str(), 0, 4) == SDL_SCANCODE_G;
         },
         {"[Input.P1]\nkey.A = 5\n", "[input.p1]\nkey.A = 5\nkey.A = 6\n", "[input.p1]\nkey.A = 5\nKEY.a = 6\n",
          "[input.p1]\nkey.A = 5\n\x0bkey.A = 6\n"}},
        {"Game Boy runtime_prefs.ini", "runtime_prefs.ini",
         [](const std::string& p) {
             // There are no sections in this file. The last text repeats the key with the value
             // junk, so it matters whether a line with an unreadable number still counts as the
             // key's line.
             g_gb_loaded = false;
             return bind_gb_set(p.c_str(), 4, 0, SDL_SCANCODE_G);
         },
         [](const std::string& p) {
             g_gb_loaded = false;
             return bind_gb_get(p.c_str(), 4, 0) == SDL_SCANCODE_G;
         },
         {"keyboard.a.0 = 5\nkeyboard.a.0 = 6\n", "keyboard.a.0 = 5\nkeyboard.a.00 = 6\n",
          "keyboard.a.0 = 5\n keyboard.a.0\t= junk\n"}},
        {"PlayStation input.ini", "input.ini",
         [kGuid](const std::string& p) {
             padbind_forget_stores();
             padbind_psx_set_captured(p.c_str(), kGuid, 6, 1, 3, 0);
             // The capture call gives no result to pass on, so this entry reports success and the
             // binding is demanded back for each of its texts. The captured input 1, 3, 0 is the
             // one that reads as "y".
             return true;
         },
         [kGuid](const std::string& p) { return padbind_text(&g_padbind_psx_layout, p, kGuid, 6) == "y"; },
         {"[Mapping.030000005e0400008e02000010010000]\ncross = a\n",
          "[mapping.030000005e0400008e02000010010000]\ncross = a\n[MAPPING.030000005e0400008e02000010010000]\ncross = "
          "b\n",
          "[mapping.030000005e0400008e02000010010000]\ncross = a\ncross = b\n",
          "[mapping.030000005e0400008e02000010010000]\ncross = a\n\x0b"
          "cross = b\n"}},
        {"N64 input.ini", "input.ini",
         [kGuid](const std::string& p) {
             padbind_forget_stores();
             padbind_set_captured(&g_padbind_n64_layout, p.c_str(), kGuid, 0, 1, 3, 0);
             return true;
         },
         [kGuid](const std::string& p) { return padbind_text(&g_padbind_n64_layout, p, kGuid, 0) == "y"; },
         {"[Mapping.030000005e0400008e02000010010000]\na = b\n",
          "[mapping.030000005e0400008e02000010010000]\na = b\nA = y\n"}},
        {"config.ini [GamepadMap]", "config.ini",
         [](const std::string& p) {
             // The global points into the loop's path string, so it is set again in both functions
             // and cleared after the loop, once that string is gone.
             g_bind_config_path = p.c_str();
             char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
             // The line is rewritten as a whole, so the list is read first and just one item
             // replaced. Counting from 0, item 6 is the last one in the texts, after Start: B or A
             // becomes Y.
             bind_snes_read_controls(1, list);
             std::snprintf(list[6], sizeof list[6], "%s", "Y");
             return bind_snes_write_controls(1, list);
         },
         [](const std::string& p) {
             g_bind_config_path = p.c_str();
             return config_controls_item(1, 6) == "Y";
         },
         {"[GamepadMap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B\n"
          "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A\n",
          "[gamepadmap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B\n"
          "[GamepadMap]\ncontrolsp2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A\n"}},
        {"config.ini [KeyMap]", "config.ini",
         [](const std::string& p) {
             g_bind_config_path = p.c_str();
             char label[32];
             // Hotkey 9 is the DisplayPerf line. The key is given as the lower-case SDLK_g, but
             // the label read back is the capital "G".
             return bind_snes_write_hotkey(9, SDLK_g, 0, label, sizeof label);
         },
         [](const std::string& p) {
             g_bind_config_path = p.c_str();
             char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
             bind_snes_read_hotkey_labels(labels);
             return std::string(labels[9]) == "G";
         },
         {"[KeyMap]\nDisplayPerf = f\nDisplayPerf = h\n", "[keymap]\nDisplayPerf = f\n[KEYMAP]\ndisplayperf\t= h\n"}},
        {"config.ini [KeyMap] Controls", "config.ini",
         [](const std::string& p) {
             g_bind_config_path = p.c_str();
             return bind_snes_write_player_key(0, 4, SDLK_g, 0);
         },
         [](const std::string& p) {
             g_bind_config_path = p.c_str();
             char labels[BIND_SNES_PAD_ITEMS][BIND_SNES_HOTKEY_LABEL_SIZE];
             // The labels are looked at only if the read succeeds, as the array starts unfilled.
             // Row 5 must still be z, which shows that the edit spared its neighbour and that "#
             // mine" is not taken into the last key. Rows do not follow the line's order: z stands
             // at position 7 there.
             return bind_snes_read_player_keys(0, labels) && std::string(labels[4]) == "G" &&
                    std::string(labels[5]) == "z";
         },
         {"[KeyMap]\nControls = Up, Down, Left, Right, None, None, x, z\nControls = Up, Down, Left, Right, None, None, "
          "k, z\n",
          "[keymap]\ncontrols = Up, Down, Left, Right, None, None, x, z\n",
          "[KeyMap]\nControls\t= Up, Down, Left, Right, None, None, x, z # mine\n"}},
    };
    // The keybinds.ini entry works on this global table, so its contents are set aside and put
    // back at the end for the tests that follow.
    int keybinds[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
    std::memcpy(keybinds, g_keybinds_ext_players, sizeof keybinds);
    // Whatever the readers print about these odd files is collected and dropped. The loop uses
    // EXPECT and not ASSERT, because an early return would skip both the end of the capture and
    // the restoring below.
    testing::internal::CaptureStderr();
    for (const BindingFile& f : files)
        for (size_t t = 0; t < f.texts.size(); t++) {
            // The folder is named by table index and text number, so the third text of the second
            // entry goes to "1-2". Several entries use the same file name and would otherwise
            // overwrite one another. The subtraction needs f to be a reference into the vector,
            // not a copy.
            const std::string folder = dir + "/" + std::to_string(&f - files.data()) + "-" + std::to_string(t);
            std::filesystem::create_directories(folder);
            const std::string path = folder + "/" + f.file;
            write_file(path, f.texts[t]);
            SCOPED_TRACE(std::string(f.name) + ", file " + std::to_string(t));
            if (!f.edit(path)) {
                EXPECT_EQ(read_file(path), f.texts[t]) << "a refused edit changed the file";
                continue;
            }
            EXPECT_TRUE(f.edit_is_read(path)) << read_file(path);
        }
    testing::internal::GetCapturedStderr();
    g_bind_config_path = nullptr;
    std::memcpy(g_keybinds_ext_players, keybinds, sizeof keybinds);
    // All stores and flags are reset, so that no later test is answered from the files written
    // here.
    padbind_forget_stores();
    g_psx_keys_loaded = g_n64_binds_loaded = g_nes_loaded = g_gen_loaded = g_gb_loaded = false;
}

}  // namespace
