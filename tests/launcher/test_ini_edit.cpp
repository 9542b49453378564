// INI line editor and the SNES pad map of config.ini: tables of files before
// and after one edit, and the pad list read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/config.h"
#include "launcher/input/ini_edit.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

class IniEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = fresh_test_dir() + "/config.ini";
        g_bind_config_path = path_.c_str();
    }
    void TearDown() override { g_bind_config_path = nullptr; }
    std::string path_;
};

TEST_F(IniEdit, SetValue)
{
    struct Case {
        const char* what;
        const char* before;  // null: no file
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"missing file", nullptr, "GamepadMap", "Controls", "A", "[GamepadMap]\nControls = A\n"},
        {"replace, case kept elsewhere, CR LF kept", "[gamepadmap]\r\nCONTROLS=x\r\nOther = 1", "GamepadMap",
         "Controls", "A", "[gamepadmap]\r\nControls = A\r\nOther = 1\r\n"},
        {"mostly LF file stays LF", "[S]\r\nA = 1\nB = 2\n", "S", "B", "3", "[S]\nA = 1\nB = 3\n"},
        {"prefix key does not match", "[GamepadMap]\nControlsP2 = x\n\n[Video]\nA = 1\n", "GamepadMap", "Controls",
         "B", "[GamepadMap]\nControlsP2 = x\nControls = B\n\n[Video]\nA = 1\n"},
        {"commented line stays a comment", "[GamepadMap]\n# Controls = old\nX = 1\n", "GamepadMap", "Controls", "C",
         "[GamepadMap]\n# Controls = old\nControls = C\nX = 1\n"},
        {"live line wins over comment", "[GamepadMap]\n#Controls = old\nControls = x\n", "GamepadMap", "Controls", "D",
         "[GamepadMap]\n#Controls = old\nControls = D\n"},
        {"missing section after text", "a = 1", "KeyMap", "Reset", "Ctrl+R", "a = 1\n\n[KeyMap]\nReset = Ctrl+R\n"},
        {"missing section after blank", "a = 1\n\n", "KeyMap", "Reset", nullptr, "a = 1\n\n[KeyMap]\nReset = \n"},
        {"key found in a later section of that name", "[K]\n[k]\nA = 1\n", "k", "A", "2", "[K]\n[k]\nA = 2\n"},
        {"last live line of the name wins", "[K]\nA = 1\n[X]\n[K]\nA = 3\n", "K", "A", "2",
         "[K]\nA = 1\n[X]\n[K]\nA = 2\n"},
        {"new key goes into the first section", "[K]\nB = 1\n\n[K]\nC = 1\n", "K", "A", "2",
         "[K]\nB = 1\nA = 2\n\n[K]\nC = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path_);
        if (c.before) write_file(path_, c.before);
        EXPECT_TRUE(ini_set_value(path_.c_str(), c.section, c.key, c.value));
        EXPECT_EQ(read_file(path_), c.after);
    }
}

// A section, key or value holding a line break (or a NUL) would forge lines
// of its own: refused and reported, the file left as it was.
TEST_F(IniEdit, LineBreaksAreRefusedNotWritten)
{
    const std::string before = "[S]\nK = 1\n";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "K", "a\nb"}, {"S", "K", "a\rb"}, {"S", "K", "x\n[KeyMap]\nReset = F1"}, {"S\n[T]", "K", "2"},
        {"S", "K\nL", "2"},
    };
    for (const auto& c : cases) {
        write_file(path_, before);
        unsigned failures = g_bind_file_failures;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ini_set_value(path_.c_str(), c.section, c.key, c.value)) << c.value;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(path_), before);
        EXPECT_NE(g_bind_file_failures, failures) << "the page sees the refusal";
        EXPECT_NE(std::string(bind_file_last_error()).find("line break"), std::string::npos) << err;
    }
    // The lines editor refuses the same, NUL included.
    BindLines lines;
    bind_lines_split(before, &lines);
    EXPECT_FALSE(ini_lines_set(&lines, "S", "K", std::string("K = a\0b", 7)));
    EXPECT_FALSE(ini_lines_set(&lines, "S", "K", "K = a\r\nL = 2"));
    EXPECT_EQ(bind_lines_join(lines), before);
    EXPECT_TRUE(ini_lines_set(&lines, "S", "K", "K = 2"));
    EXPECT_EQ(bind_lines_join(lines), "[S]\nK = 2\n");
}

// A file that cannot be read as text is refused and reported; it is never
// replaced by a file holding the one key.
TEST_F(IniEdit, DamagedFileIsRefusedAndKept)
{
    const std::string binary = std::string("[S]\nK = 1\n", 10) + std::string("\0\x01\xff", 3) + "tail\n";
    write_file(path_, binary);
    bind_file_clear_error();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ini_set_value(path_.c_str(), "S", "K", "2"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path_), std::string::npos);
    EXPECT_EQ(read_file(path_), binary);
    EXPECT_NE(std::string(bind_file_last_error()).find("damaged"), std::string::npos);

    // A folder where the file should be: refused, not replaced.
    std::filesystem::remove(path_);
    std::filesystem::create_directories(path_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ini_set_value(path_.c_str(), "S", "K", "2"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

TEST_F(IniEdit, FailedWriteKeepsTheFile)
{
    write_file(path_, "[S]\nK = 1\n");
    std::filesystem::create_directories(path_ + ".tmp");
    EXPECT_FALSE(ini_set_value(path_.c_str(), "S", "K", "2"));
    EXPECT_EQ(read_file(path_), "[S]\nK = 1\n");
}

TEST_F(IniEdit, ReadControls)
{
    struct Case {
        const char* file;
        int player;
        const char* item0;
        const char* item1;
        const char* item11;
    } cases[] = {
        {"", 0, "DpadUp", "DpadDown", "Rb"},
        {"[GamepadMap]\nControls = A, B\n", 0, "A", "B", "Rb"},
        {"[GamepadMap]\nControls = , , X\n", 0, "", "", "Rb"},
        {"[GamepadMap]\nControls = Y # note, Z\n", 0, "Y", "DpadDown", "Rb"},
        {"[GamepadMap]\nControls = A\nControlsP2 = R3,L3\n", 1, "R3", "L3", "Rb"},
        {"[Other]\nControls = A\n", 0, "DpadUp", "DpadDown", "Rb"},
        {"[GamepadMap]\nControls = 1,2,3,4,5,6,7,8,9,10,11,12,13\n", 0, "1", "2", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(path_, c.file);
        char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
        bind_snes_read_controls(c.player, list);
        EXPECT_STREQ(list[0], c.item0);
        EXPECT_STREQ(list[1], c.item1);
        EXPECT_STREQ(list[11], c.item11);
    }
    write_file(path_, "[GamepadMap]\nControls = " + std::string(300, 'q') + "\n");
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(0, list);
    EXPECT_EQ(std::string(list[0]), std::string(47, 'q'));
}

TEST_F(IniEdit, WriteAndViewOrder)
{
    ASSERT_TRUE(bind_snes_reset_controls(1));
    EXPECT_EQ(read_file(path_), "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, "
                                "Y, X, Lb, Rb\n");
    char rows[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_controls_view_order(1, rows);
    const char* expected[] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "B", "A",
                              "Y",      "X",        "Lb",       "Rb",        "Start", "Back"};
    for (int r = 0; r < BIND_SNES_PAD_ITEMS; r++) EXPECT_STREQ(rows[r], expected[r]);
}

TEST(IniEditItems, InputsAndDisplayNames)
{
    EXPECT_STREQ(bind_snes_item_for_input(1, 0, 0), "A");
    EXPECT_STREQ(bind_snes_item_for_input(1, 14, 0), "DpadRight");
    EXPECT_EQ(bind_snes_item_for_input(1, 15, 0), nullptr);
    EXPECT_EQ(bind_snes_item_for_input(1, -1, 0), nullptr);
    EXPECT_STREQ(bind_snes_item_for_input(2, 4, 1), "L2");
    EXPECT_EQ(bind_snes_item_for_input(2, 0, 1), nullptr);  // left stick
    EXPECT_EQ(bind_snes_item_for_input(2, 5, -1), nullptr);
    EXPECT_STREQ(bind_snes_item_for_input(0, 0, 0), "");
    EXPECT_EQ(bind_snes_item_for_input(3, 0, 0), nullptr);

    struct Case {
        const char* item;
        const char* shown;
    } cases[] = {{"dpadup", "D-Pad Up"}, {"LB", "L1"}, {"Rb", "R1"}, {"", "(unbound)"}, {nullptr, "(unbound)"},
                 {"Weird", "Weird"}};
    for (const Case& c : cases) {
        char out[32];
        bind_snes_pad_display_name(c.item, out, sizeof out);
        EXPECT_STREQ(out, c.shown);
    }
    char text[] = " \t value \t\r";
    EXPECT_STREQ(bind_trim(text), "value");
}

TEST_F(IniEdit, ProfileGet)
{
    write_file(path_, "[Controller.abc]\nName = One\n[Controller.abcd]\nName = Two\n; c\n Deadzone =  15 \nName =\n");
    char out[8];
    EXPECT_EQ(bind_snes_profile_get("ABC", "name", out, sizeof out), 1);
    EXPECT_STREQ(out, "One");
    EXPECT_EQ(bind_snes_profile_get("abcd", "Deadzone", out, sizeof out), 1);
    EXPECT_STREQ(out, "15");
    EXPECT_EQ(bind_snes_profile_get("abc", "Deadzone", out, sizeof out), 0);
    EXPECT_EQ(bind_snes_profile_get("", "Name", out, sizeof out), 0);
    write_file(path_, "[Controller.x]\nName = " + std::string(40, 'n') + "\n");
    EXPECT_EQ(bind_snes_profile_get("x", "Name", out, sizeof out), 1);
    EXPECT_STREQ(out, "nnnnnnn");
}

TEST_F(IniEdit, Hotkeys)
{
    write_file(path_, "[KeyMap]\nPause = none\nreset = F2 # was Ctrl+R\nTurbo =\nRewind = F1\nRewind = F3\n"
                      "[Other]\nFullscreen = F4\n");
    char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
    bind_snes_read_hotkey_labels(labels);
    EXPECT_STREQ(labels[0], "Alt+Return");
    EXPECT_STREQ(labels[1], "F2");
    EXPECT_STREQ(labels[2], "(unbound)");
    EXPECT_STREQ(labels[4], "(unbound)");
    EXPECT_STREQ(labels[5], "");
    EXPECT_STREQ(labels[14], "F3");

    char label[BIND_SNES_HOTKEY_LABEL_SIZE];
    ASSERT_TRUE(bind_snes_write_hotkey(9, SDLK_f, KMOD_LCTRL | KMOD_RSHIFT, label, sizeof label));
    EXPECT_STREQ(label, "Ctrl+Shift+F");
    ASSERT_TRUE(bind_snes_write_hotkey(17, 0, 0, label, sizeof label));
    EXPECT_STREQ(label, "(unbound)");
    EXPECT_FALSE(bind_snes_write_hotkey(19, SDLK_f, 0, label, sizeof label));
    // The host reads a '#' as a comment: such a key is refused, the label
    // and the file keep the binding they had.
    const std::string kept = read_file(path_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bind_snes_write_hotkey(9, SDLK_HASH, 0, label, sizeof label));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(label, "(unbound)");
    EXPECT_EQ(read_file(path_), kept);
    EXPECT_NE(std::string(bind_file_last_error()).find("'#'"), std::string::npos);
    EXPECT_NE(read_file(path_).find("Rewind = F3\nDisplayPerf = Ctrl+Shift+F\nTurboToggle = None\n[Other]"),
              std::string::npos);
}

// The host's last value of a key of config.ini, read by the host's own
// rules; "(none)" when it reads none.
std::string host_value(const std::string& path, const char* section, const char* key)
{
    struct Want {
        const char* section;
        const char* key;
        std::string value = "(none)";
    } want = {section, key};
    config_scan_file(
        path.c_str(),
        [](const char* s, const char* k, const char* v, void* user) {
            Want* w = static_cast<Want*>(user);
            if (text_equal_nocase(s, w->section) && text_equal_nocase(k, w->key)) w->value = v;
        },
        &want);
    return want.value;
}

// The launcher sees config.ini's sections as the host does: a header the
// host refuses ("[KeyMap]junk", two on a line, an unclosed "[") opens no
// section, so its lines neither show as the keys in force nor take the
// launcher's writes; a key goes where the host reads it, every other line
// stays byte for byte.
TEST_F(IniEdit, TheHostsConfigIniTakesKeysOnlyUnderHeadersTheHostReads)
{
    const std::string pause_default = bind_snes_hotkey_default_label(2);
    const struct {
        const char* what;
        const char* before;
        const char* after;
        std::string shown_before;  // the Pause label before the write
    } cases[] = {
        {"text after the bracket", "[KeyMap]\nReset = Ctrl+r\n[KeyMap]junk\nPause = P\n",
         "[KeyMap]\nReset = Ctrl+r\nPause = F6\n[KeyMap]junk\nPause = P\n", pause_default},
        {"two headers on a line", "[KeyMap][General]\nPause = P\n",
         "[KeyMap][General]\nPause = P\n\n[KeyMap]\nPause = F6\n", pause_default},
        {"unclosed", "[KeyMap\nPause = P\n[KeyMap]\n", "[KeyMap\nPause = P\n[KeyMap]\nPause = F6\n", pause_default},
        {"the last section the host reads",
         "[KeyMap]\nReset = Ctrl+r\n\n[Sound]Startme [KeyMap]\nAutosave = 1\n[KeyMap]\n",
         "[KeyMap]\nReset = Ctrl+r\n\n[Sound]Startme [KeyMap]\nAutosave = 1\n[KeyMap]\nPause = F6\n", pause_default},
        {"blanks and a comment around a header", "  [KeyMap] \t# keys\r\nPause = P\r\n",
         "  [KeyMap] \t# keys\r\nPause = F6\r\n", "P"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, c.before);
        char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
        bind_snes_read_hotkey_labels(labels);
        EXPECT_EQ(labels[2], c.shown_before);
        char label[BIND_SNES_HOTKEY_LABEL_SIZE];
        ASSERT_TRUE(bind_snes_write_hotkey(2, SDLK_F6, 0, label, sizeof label));
        EXPECT_EQ(read_file(path_), c.after);
        EXPECT_EQ(host_value(path_, "KeyMap", "Pause"), "F6");
        bind_snes_read_hotkey_labels(labels);
        EXPECT_STREQ(labels[2], "F6");
    }

    // The pad list and a pad profile the same way.
    write_file(path_, "[GamepadMap]x\nControls = A, B\n");
    char list[BIND_SNES_PAD_ITEMS][BIND_SNES_ITEM_SIZE];
    bind_snes_read_controls(0, list);
    EXPECT_STREQ(list[0], "DpadUp") << "the host's default list is in force";
    std::strcpy(list[0], "X");
    ASSERT_TRUE(bind_snes_write_controls(0, list));
    EXPECT_EQ(read_file(path_), "[GamepadMap]x\nControls = A, B\n\n[GamepadMap]\nControls = X, DpadDown, DpadLeft, "
                                "DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
    EXPECT_EQ(host_value(path_, "GamepadMap", "Controls"),
              "X, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
    write_file(path_, "[Controller.abc]\nName = One\n[Controller.abc\n[GamepadMap]]\nName = Two\n");
    char name[16];
    EXPECT_EQ(bind_snes_profile_get("abc", "Name", name, sizeof name), 1);
    EXPECT_STREQ(name, "One");
    ASSERT_TRUE(ini_set_value(path_.c_str(), "Controller.abc", "Name", "Three", INI_EDIT_HOST_CONFIG));
    EXPECT_EQ(read_file(path_), "[Controller.abc]\nName = Three\n[Controller.abc\n[GamepadMap]]\nName = Two\n");

    // A section the host does not read is refused, the file kept.
    const std::string kept = read_file(path_);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ini_set_value(path_.c_str(), "GamepadMap]x", "Controls", "A", INI_EDIT_HOST_CONFIG));
    EXPECT_FALSE(ini_set_value(path_.c_str(), "Nowhere", "Controls", "A", INI_EDIT_HOST_CONFIG));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path_), kept);
    EXPECT_NE(std::string(bind_file_last_error()).find("[Nowhere] is not one its reader takes"), std::string::npos)
        << bind_file_last_error();
}

// A hotkey that config.ini cannot take (its rewrite has nowhere to go)
// holds for this run all the same: the label shows it, the page's line says
// so, and the host's next key-map reload binds it instead of the file's.
TEST_F(IniEdit, AHotkeyConfigIniCannotTakeHoldsForTheRun)
{
    write_file(path_, "[KeyMap]\nReset = Ctrl+r\n");
    std::filesystem::create_directories(path_ + ".tmp");
    char label[BIND_SNES_HOTKEY_LABEL_SIZE];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bind_snes_write_hotkey(1, SDLK_F6, 0, label, sizeof label));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(label, "F6");
    EXPECT_NE(std::string(bind_file_last_error()).find("config.ini could not be written"), std::string::npos);
    EXPECT_NE(std::string(bind_file_last_error()).find("The new key applies to this run only."), std::string::npos);
    EXPECT_EQ(read_file(path_), "[KeyMap]\nReset = Ctrl+r\n");
    char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
    bind_snes_read_hotkey_labels(labels);
    EXPECT_STREQ(labels[1], "F6");
    config_reload_key_map(path_.c_str());
    EXPECT_EQ(input_key_command_lookup(SDLK_F6, 0), CMD_RESET);
    EXPECT_NE(input_key_command_lookup(SDLK_r, KMOD_LCTRL), CMD_RESET);
    // Once it is written, the file's line is what counts again.
    std::filesystem::remove_all(path_ + ".tmp");
    EXPECT_TRUE(bind_snes_write_hotkey(1, SDLK_F7, 0, label, sizeof label));
    EXPECT_EQ(config_key_row_override("Reset"), nullptr);
    config_reload_key_map(path_.c_str());
    EXPECT_EQ(input_key_command_lookup(SDLK_F7, 0), CMD_RESET);
    EXPECT_NE(input_key_command_lookup(SDLK_F6, 0), CMD_RESET);
}

// A hotkey config.ini leaves out shows the key the host binds then: its own
// default (F12 for Rewind; F8 with the title's alternative hotkeys; the
// launcher key only where the host has it), and the table's label for a key
// the host does not know.
TEST_F(IniEdit, HotkeysLeftOutShowTheHostsDefaults)
{
    write_file(path_, "[KeyMap]\nReset = F2\n");
    const struct {
        bool alt, launcher_key;
        const char* rewind;
        const char* state_menu;
        const char* open_launcher;
    } cases[] = {
        {false, false, "F12", "F11", ""},
        {true, false, "F8", "F7", ""},
        {false, true, "F12", "F11", "Ctrl+L"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rewind) + " " + c.open_launcher);
        config_reset_for_tests();
        if (c.alt) config_use_alt_hotkeys();
        if (c.launcher_key) config_enable_open_launcher_key();
        char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
        bind_snes_read_hotkey_labels(labels);
        EXPECT_STREQ(labels[0], "Alt+Return");
        EXPECT_STREQ(labels[1], "F2");
        EXPECT_STREQ(labels[2], "Shift+P");
        EXPECT_STREQ(labels[5], "");
        EXPECT_STREQ(labels[14], c.rewind);
        EXPECT_STREQ(labels[15], c.state_menu);
        EXPECT_STREQ(labels[16], c.open_launcher);
        EXPECT_STREQ(labels[17], "F9");
    }
    config_reset_for_tests();
}

// A program whose folder cannot be written: its config.ini is what the host
// reads while the working directory has none. The settings page shows that
// file's hotkeys (not the defaults, which left "(unbound)" where the game
// has Ctrl+Up), and a key captured there starts the working file from it,
// so that the next start keeps the rest of the player's settings.
TEST_F(IniEdit, TheProgramsConfigIniStandsInForAMissingWorkingOne)
{
    const std::string source = fresh_test_dir("_program") + "/config.ini";
    const std::string theirs = "[Graphics]\nWindowScale = 4\n[KeyMap]\nWindowBigger = Ctrl+Up\nReset = F2\n";
    write_file(source, theirs);
    config_set_fallback_source(source.c_str());
    std::filesystem::remove(path_);
    char labels[BIND_SNES_HOTKEYS][BIND_SNES_HOTKEY_LABEL_SIZE];
    bind_snes_read_hotkey_labels(labels);
    EXPECT_STREQ(labels[1], "F2");
    EXPECT_STREQ(labels[5], "Ctrl+Up");
    char label[BIND_SNES_HOTKEY_LABEL_SIZE];
    ASSERT_TRUE(bind_snes_write_hotkey(2, SDLK_F6, 0, label, sizeof label));
    EXPECT_EQ(read_file(path_), "[Graphics]\nWindowScale = 4\n[KeyMap]\nWindowBigger = Ctrl+Up\nReset = F2\nPause = F6\n");
    EXPECT_EQ(read_file(source), theirs);
    // The working file, once there, is the one read.
    write_file(path_, "[KeyMap]\nReset = F3\n");
    bind_snes_read_hotkey_labels(labels);
    EXPECT_STREQ(labels[1], "F3");
    EXPECT_STREQ(labels[5], "");
    config_set_fallback_source(nullptr);
}

}  // namespace
