// The console binding files, swept: known-good files with flipped bytes, cut
// short, with random bytes or long lines put in are read without reaching
// outside any buffer (the sanitizer pass watches that part) and give key
// codes and bindings in their ranges; an edit of a file that is read either
// is refused and leaves the file as it was, or changes the one binding it is
// about, which reads back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "launcher/input/gb_prefs.h"
#include "launcher/input/genesis_settings.h"
#include "launcher/input/n64_input_cfg.h"
#include "launcher/input/nes_keybinds.h"
#include "launcher/input/psx_keybinds.h"
#include "tests/launcher/test_input_file_helpers.h"
#include "tests/support/damage.h"

using namespace input_files;

namespace {

// Damages good binding files and checks that the launcher's readers and editors keep to their
// rules. damaged() breaks a text in one of four ways, a Console row wraps one console's open,
// range check, edit and read-back, and the sweep runs 60 rounds over each row. Parsed bindings
// live in global tables with a loaded flag, which has to be cleared before a changed file is read
// again. The second test uses small handwritten files to check that the readers and the line
// editors agree on where a section or key begins.
std::string damaged(const std::string& good, Lcg& rng)
{
    std::string bad = good;
    // A first round of damage can cut the text down to nothing before a second one, and the cases
    // below draw positions below its size, which must not be zero.
    if (bad.empty()) return bad;
    switch (rng.below(4)) {
    case 0: damage_cut(bad, rng); break;
    case 1: damage_flip(bad, rng, 6, (uint32_t)bad.size()); break;
    case 2: damage_insert(bad, rng, 120, (uint32_t)bad.size(), true); break;
    default: {
        // Opens like a section header that may never close, and runs to between 302 and 2301
        // characters, to press on any line buffer of fixed size.
        std::string line = "[x";
        // The length is drawn once, in the loop's first part; drawn in the condition it would
        // change at each step.
        for (size_t i = 0, n = 300 + rng.below(2000); i < n; i++) line += "ab01=:.[]-+ ,"[rng.below(13)];
        // Looks for a line end from a random place and inserts after it, so the long text starts a
        // line of its own. With no line end left it goes at the end of the text, possibly onto an
        // unfinished line.
        size_t at = bad.find('\n', rng.below((uint32_t)bad.size()));
        bad.insert(at == std::string::npos ? bad.size() : at + 1, line + "\n");
        break;
    }
    }
    return bad;
}

// SDL_NUM_SCANCODES is 512 in SDL 2, so 513 to 517 are five extra codes beyond the scancodes, and
// 512 itself is out of range, as are negative values. 0 passes too.
bool key_in_range(int key) { return key == 0 || (key > 0 && key < SDL_NUM_SCANCODES) || (key >= 513 && key <= 517); }

struct Console {
    const char* name;
    // Only the tail of the name on disk. The sweep puts the console's name in front, because psx
    // and nes both use keybinds.ini.
    const char* file;
    std::function<void(const char*)> open;           // loads the file (the loaded flag cleared first)
    std::function<bool()> in_range;                  // every table value in its range
    // Returns false for a refused edit, which must then have left the file alone.
    std::function<bool(const char*)> edit;           // one edit
    // Has to clear the loaded flag first, or it would see the value the edit left in memory
    // instead of the one in the file.
    std::function<bool(const char*)> edit_reads_back;
};

TEST(ConsoleFilesSweep, DamagedFilesReadInRangeAndEditOneBinding)
{
    const std::string dir = fresh_test_dir();
    const Console consoles[] = {
        {"psx", "keybinds.ini",
         [](const char* p) { g_psx_keys_loaded = false; bind_psx_keys_open(p); },
         [] {
             for (int p = 0; p < PSX_KEY_PLAYERS; p++)
                 for (int a = 0; a < PSX_KEY_ACTIONS; a++)
                     if (!key_in_range(g_psx_keys[p][a]) || !key_in_range(g_psx_keys_alt[p][a])) return false;
             return true;
         },
         [](const char* p) { return bind_psx_keys_set(p, 2, 7, 1, SDL_SCANCODE_F); },
         [](const char* p) { g_psx_keys_loaded = false; return bind_psx_keys_get(p, 2, 7, 1) == SDL_SCANCODE_F; }},
        {"n64", "input.cfg",
         [](const char* p) { g_n64_binds_loaded = false; bind_n64_cfg_open(p); },
         [] {
             for (auto& dev : g_n64_binds)
                 for (auto& in : dev)
                     for (const N64Binding& b : in)
                         if (b.kind < 0 || b.kind > 7 || (b.kind == 0) != (b.code == -1)) return false;
             return true;
         },
         [](const char* p) { return bind_n64_cfg_set(p, 1, 5, 1, N64_AXIS_NEG, 2); },
         [](const char* p) {
             g_n64_binds_loaded = false;
             int kind, code;
             bind_n64_cfg_get(p, 1, 5, 1, &kind, &code);
             return kind == N64_AXIS_NEG && code == 2;
         }},
        {"nes", "keybinds.ini",
         [](const char* p) { g_nes_loaded = false; bind_nes_open(p); },
         [] {
             for (auto& pl : g_nes_keys)
                 for (int k : pl)
                     if (!key_in_range(k)) return false;
             for (int k : g_nes_camera_keys)
                 if (!key_in_range(k)) return false;
             return true;
         },
         [](const char* p) { return bind_nes_set(p, 3, 6, SDL_SCANCODE_F); },
         [](const char* p) { g_nes_loaded = false; return bind_nes_get(p, 3, 6) == SDL_SCANCODE_F; }},
        {"genesis", "settings.ini",
         [](const char* p) { g_gen_loaded = false; bind_gen_open(p); },
         [] {
             for (int p = 0; p < GEN_PLAYERS; p++)
                 for (int a = 0; a < GEN_ACTIONS; a++) {
                     const GenPadBinding& b = g_gen_pads[p][a];
                     if (!key_in_range(g_gen_keys[p][a]) || b.kind < 0 || b.kind > 2 || b.index < 0 || b.index > 255)
                         return false;
                 }
             return true;
         },
         [](const char* p) { return bind_gen_set_pad(p, 2, 9, 2, 3, -1); },
         [](const char* p) {
             g_gen_loaded = false;
             int kind, index, sign;
             bind_gen_get_pad(p, 2, 9, &kind, &index, &sign);
             return kind == 2 && index == 3 && sign == -1;
         }},
        {"gb", "runtime_prefs.ini",
         [](const char* p) { g_gb_loaded = false; bind_gb_open(p); },
         [] {
             for (auto& a : g_gb_keys)
                 for (int k : a)
                     if (k < 0 || k >= SDL_NUM_SCANCODES) return false;
             return true;
         },
         [](const char* p) { return bind_gb_set(p, 6, 1, SDL_SCANCODE_F); },
         [](const char* p) { g_gb_loaded = false; return bind_gb_get(p, 6, 1) == SDL_SCANCODE_F; }},
    };
    // A fixed seed makes the same damage on each run, so a failing round can be repeated.
    Lcg rng = {0xC0A50000ull};
    testing::internal::CaptureStderr();
    for (const Console& c : consoles) {
        std::string path = dir + "/" + c.name + "_" + c.file;
        // With the file gone, open writes the defaults, and these become the good text.
        std::remove(path.c_str());
        c.open(path.c_str());  // the defaults, written whole
        const std::string good = read_file(path) + "# a comment of the player's\n";
        ASSERT_FALSE(good.empty()) << c.name;
        for (int round = 0; round < 60; round++) {
            // Damage starts from the good text in each round, so it does not pile up; about one
            // round in three takes a second hit.
            std::string bad = damaged(good, rng);
            if (rng.below(3) == 0) bad = damaged(bad, rng);
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            write_file(path, bad);
            c.open(path.c_str());
            EXPECT_TRUE(c.in_range());
            // A refusal is judged by the file's bytes. An accepted edit is checked twice, first in
            // the tables in memory and then by reading the file again.
            if (!c.edit(path.c_str())) {
                EXPECT_EQ(read_file(path), bad) << "a refused edit changed the file";
                continue;
            }
            EXPECT_TRUE(c.in_range());
            EXPECT_TRUE(c.edit_reads_back(path.c_str())) << read_file(path);
        }
        c.open(path.c_str());
    }
    testing::internal::GetCapturedStderr();
    // The tables still hold values from this test's files; with the flags set, a later test in the
    // same process could take them for its own.
    g_psx_keys_loaded = g_n64_binds_loaded = g_nes_loaded = g_gen_loaded = g_gb_loaded = false;
}

// The line editor finds a section in any letter case, and a header or a
// key only after spaces and tabs; the readers must read the lines it edits,
// or an edit is written and never read.
TEST(ConsoleFiles, SectionsAreTheLineEditorsSections)
{
    const std::string dir = fresh_test_dir();
    testing::internal::CaptureStderr();
    const std::string psx = dir + "/psx_keybinds.ini";
    // The last line begins with a vertical tab, so it is no header and Player3 goes on past it. An
    // editor and a reader that disagreed here would put action 14 in different sections.
    write_file(psx, "[Player3]\nselect = F\n\x0b[not a header\n");
    g_psx_keys_loaded = false;
    // Players count from 0, so 2 is the section Player3, and action 15 is its select line.
    EXPECT_EQ(bind_psx_keys_get(psx.c_str(), 2, 15, 0), SDL_SCANCODE_F);
    ASSERT_TRUE(bind_psx_keys_set(psx.c_str(), 2, 14, 0, SDL_SCANCODE_G));
    g_psx_keys_loaded = false;
    EXPECT_EQ(bind_psx_keys_get(psx.c_str(), 2, 14, 0), SDL_SCANCODE_G) << read_file(psx);

    const std::string nes = dir + "/nes_keybinds.ini";
    write_file(nes, "[PLAYER2]\na = F\n[Camera]\n");
    g_nes_loaded = false;
    EXPECT_EQ(bind_nes_get(nes.c_str(), 1, 4), SDL_SCANCODE_F);
    // Two edits in two sections come before the single read, so the second must also keep what the
    // first wrote.
    ASSERT_TRUE(bind_nes_set(nes.c_str(), 1, 4, SDL_SCANCODE_G));
    ASSERT_TRUE(bind_nes_camera_set(nes.c_str(), 0, SDL_SCANCODE_H));
    g_nes_loaded = false;
    EXPECT_EQ(bind_nes_get(nes.c_str(), 1, 4), SDL_SCANCODE_G) << read_file(nes);
    EXPECT_EQ(bind_nes_camera_get(nes.c_str(), 0), SDL_SCANCODE_H) << read_file(nes);

    const std::string gen = dir + "/settings.ini";
    // Values are key codes as numbers here: key.Start = 9 reads back as 9. The line led by a
    // vertical tab is no header, and the one led by a carriage return is no key.
    write_file(gen, "[Input.P2]\nkey.Start = 9\n\x0b[x\nkey.X = 5\n\rkey.X = 6\n");
    g_gen_loaded = false;
    EXPECT_EQ(bind_gen_get_key(gen.c_str(), 1, 7), 9);
    ASSERT_TRUE(bind_gen_set_key(gen.c_str(), 1, 8, SDL_SCANCODE_G));
    ASSERT_TRUE(bind_gen_set_key(gen.c_str(), 1, 9, SDL_SCANCODE_H));
    g_gen_loaded = false;
    EXPECT_EQ(bind_gen_get_key(gen.c_str(), 1, 8), SDL_SCANCODE_G) << read_file(gen);
    EXPECT_EQ(bind_gen_get_key(gen.c_str(), 1, 9), SDL_SCANCODE_H) << read_file(gen);
    testing::internal::GetCapturedStderr();
    g_psx_keys_loaded = g_nes_loaded = g_gen_loaded = false;
}

}  // namespace
