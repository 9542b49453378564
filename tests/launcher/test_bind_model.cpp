// The rebinding model's console dispatch: each console's key and pad edits
// land in its own file, the label planes follow, and the seats each console
// keeps in its file.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/input/bind_model.h"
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

// Each case builds a state, points it at files in a fresh folder with open(), edits one binding or
// switch, and then compares the label text with what the file holds. The loaded flags, the pad
// stores and the extra-player key table are globals, so they are put back between cases; otherwise
// one case could see another's bindings. Fields that steer bind_init, such as host_bindings, have
// to be set after reset() and before open(). A pad seat needs no device here: a GUID copied into
// the seat is enough.
const char kGuid[] = "030000005e0400008e02000010010000";

class BindModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before reset(), which copies ext_ back into the global table; the other way
        // round it would write uninitialised values there.
        std::memcpy(ext_, g_keybinds_ext_players, sizeof ext_);
        reset();
    }
    void TearDown() override
    {
        cleanup();
        std::memcpy(g_keybinds_ext_players, ext_, sizeof ext_);
    }
    // A fresh folder, state and module tables, for each case of a table.
    void reset()
    {
        dir_ = fresh_test_dir();
        g_psx_keys_loaded = g_n64_binds_loaded = g_nes_loaded = g_gen_loaded = g_gb_loaded = false;
        padbind_forget_stores();
        std::memcpy(g_keybinds_ext_players, ext_, sizeof ext_);
        // Overwrites the pointer without freeing it, so every call after the one in SetUp needs
        // cleanup() first.
        state_ = new LauncherInputState;
        bind_state_clear(state_);
    }
    void cleanup()
    {
        delete state_;
        state_ = nullptr;
        g_bind_config_path = nullptr;
        g_bind_keybinds_path = nullptr;
        g_psx_keys_loaded = g_n64_binds_loaded = g_nes_loaded = g_gen_loaded = g_gb_loaded = false;
        padbind_forget_stores();
    }
    // The path strings are members, so the pointers given to bind_init stay valid after open()
    // returns. A null file means the console has no binding file of its own to pass.
    void open(const char* console, int buttons, const char* file)
    {
        state_->console_id = console;
        state_->button_count = buttons;
        bindings_ = file ? dir_ + "/" + file : "";
        config_ = dir_ + "/config.ini";
        bind_init(state_, config_.c_str(), file ? bindings_.c_str() : nullptr, (dir_ + "/korvane").c_str());
    }
    // Seats count from 1 here, as in the bind_ calls, but from 0 in the array: label(2, 1, 4)
    // reads bind_labels[2][0][4]. Plane 0 is the keyboard key, plane 2 the pad.
    std::string label(int plane, int seat, int row) { return state_->bind_labels[plane][seat - 1][row]; }

    std::string dir_, bindings_, config_;
    LauncherInputState* state_ = nullptr;
    int ext_[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
};

TEST_F(BindModel, EveryConsoleWritesItsOwnFile)
{
    struct Case {
        const char* console;
        int buttons;
        const char* file;      // the binding file, in the test folder
        int seat, action;
        // Some files store the key's name and others its SDL scancode, which is 13 for J. Null
        // means the seat has no place in the file, so the edit must not stick.
        const char* written;   // a line the edit writes
    } cases[] = {
        {"snes", 12, nullptr, 1, 4, "a       = J"},   // launcher row 4 is A
        {"snes", 12, nullptr, 5, 0, "up      = J"},   // every seat of keybinds.ini
        {"gba", 10, nullptr, 2, 6, "l       = J"},
        {"psx", 24, "keybinds.ini", 6, 6, nullptr},   // the file keeps 5 players
        {"psx", 24, "keybinds.ini", 3, 6, "cross     = J"},
        {"n64", 18, "input.cfg", 4, 0, "kb.A.0=key:13"},
        {"nes", 8, "keybinds.ini", 2, 4, "a = J"},
        {"genesis", 12, "settings.ini", 2, 4, "key.A = 13"},
        {"gb", 8, "runtime_prefs.ini", 1, 4, "keyboard.a.0=key:13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.console) + " seat " + std::to_string(c.seat));
        cleanup();
        reset();
        open(c.console, c.buttons, c.file);
        bind_set_key(state_, c.seat, c.action, SDL_SCANCODE_J);
        std::string path = c.file ? bindings_ : dir_ + "/keybinds.ini";
        std::string text = read_file(path);
        if (c.written) {
            EXPECT_NE(text.find(std::string(c.written) + "\n"), std::string::npos) << text;
            EXPECT_EQ(label(0, c.seat, c.action), "J");
        }
        // Rebuilds the labels from the stored bindings, so a label that was only painted by the
        // edit would be found out here.
        bind_refresh_seat_labels(state_, c.seat);
        EXPECT_EQ(label(0, c.seat, c.action), c.written ? "J" : "(unbound)");
    }
}

TEST_F(BindModel, SnesPadListAndLabels)
{
    open("snes", 12, nullptr);
    EXPECT_EQ(label(2, 1, 4), "B");         // A is the pad's east button by default
    EXPECT_EQ(label(0, 1, 0), "Up");
    // The last three arguments are type, index and sign: type 1 is a button, 2 an axis, and the
    // sign matters only for an axis.
    bind_set_pad(state_, 1, 4, 1, 0, 0);     // SDL button 0 (south), which B had
    EXPECT_EQ(label(2, 1, 4), "A");
    EXPECT_EQ(label(2, 1, 5), "(unbound)");  // the host would give it to one button only
    // The list has its own order, not the launcher's rows: row 4 is the seventh item and row 5 the
    // eighth, so B's loss shows as the empty item after A.
    EXPECT_NE(read_file(config_).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, , Y, X, Lb, Rb"),
              std::string::npos);
    bind_set_pad(state_, 1, 5, 1, 0, 0);     // B takes the south button back from A
    EXPECT_EQ(label(2, 1, 4), "(unbound)");
    EXPECT_EQ(label(2, 1, 5), "A");
    // Empties B again first, so that the unbound label below shows the stick was refused.
    bind_set_pad(state_, 1, 4, 1, 0, 0);
    bind_set_pad(state_, 1, 5, 2, 0, 1);     // the left stick has no item: nothing stored
    EXPECT_EQ(label(2, 1, 5), "(unbound)");
    bind_set_pad(state_, 5, 0, 1, 3, 0);     // every seat has its list
    EXPECT_EQ(label(2, 5, 0), "Y");
    EXPECT_NE(read_file(config_).find("ControlsP5 = Y, DpadDown,"), std::string::npos);
    bind_reset_seat(state_, 1);
    EXPECT_EQ(label(2, 1, 4), "B");
    // This X is the keyboard key for the A button, not a pad button.
    EXPECT_EQ(label(0, 1, 4), "X");
}

TEST_F(BindModel, PadSeatsOfTheStoreConsoles)
{
    open("psx", 24, "keybinds.ini");
    bind_set_pad(state_, 2, 6, 1, 3, 0);  // no GUID: nothing
    EXPECT_EQ(read_file(dir_ + "/input.ini").find("\n[mapping."), std::string::npos);
    // The seats array counts from 0, so this is the seat 2 of the calls around it.
    state_->seats[1].input_source = BIND_SOURCE_GAMEPAD;
    std::strcpy(state_->seats[1].pad_guid, kGuid);
    std::strcpy(state_->seats[1].pad_display_name, "Pad Two");
    bind_set_pad(state_, 2, 6, 1, 3, 0);
    EXPECT_EQ(label(2, 2, 6), "y");
    std::string ini = read_file(dir_ + "/input.ini");
    EXPECT_NE(ini.find(std::string(kGuid) + " = Pad Two\n"), std::string::npos);
    EXPECT_NE(ini.find("cross     = y\n"), std::string::npos);
    bind_reset_seat(state_, 2);
    EXPECT_EQ(label(2, 2, 6), "a");

    cleanup();
    reset();
    open("n64", 18, "input.cfg");
    state_->seats[0].input_source = BIND_SOURCE_GAMEPAD;
    std::strcpy(state_->seats[0].pad_guid, kGuid);
    // Axis 3 is the right stick's Y and -1 its upward half. This console keeps pad bindings in its
    // binding file, not in input.ini.
    bind_set_pad(state_, 1, 10, 2, 3, -1);
    EXPECT_NE(read_file(bindings_).find("pad.C_UP.0=axis-:3\n"), std::string::npos);
    EXPECT_EQ(label(2, 1, 10), "righty-");
    // Keyboard keys are shared by all seats.
    bind_set_key(state_, 7, 1, SDL_SCANCODE_M);
    for (int seat = 1; seat <= 8; seat++) EXPECT_EQ(label(0, seat, 1), "M") << seat;
}

TEST_F(BindModel, HostManagedNesBindingsLeaveTheLabels)
{
    // The settings hold a switch as a signed number: -1 reads as off and 2 as on.
    state_->host_bindings = true;
    state_->zapper_mouse_value = -1;
    state_->zapper_crosshair_value = 2;
    std::strcpy(state_->bind_labels[0][0][4], "kept");
    open("nes", 8, "keybinds.ini");
    EXPECT_EQ(label(0, 1, 4), "kept");
    EXPECT_FALSE(state_->zapper_mouse);
    EXPECT_TRUE(state_->zapper_crosshair);
    bind_nes_set_camera_key(state_, 0, SDL_SCANCODE_K);
    EXPECT_STREQ(state_->camera_labels[0], "");
}

TEST_F(BindModel, ZapperSwitchesGoToTheFileOrTheSettings)
{
    open("nes", 8, "keybinds.ini");
    EXPECT_TRUE(state_->zapper_mouse);
    // The flag picks the switch: false is the mouse, true the crosshair.
    bind_nes_toggle_zapper(state_, false);
    EXPECT_FALSE(state_->zapper_mouse);
    EXPECT_NE(read_file(bindings_).find("mouse = false\n"), std::string::npos);
    cleanup();
    reset();
    state_->host_bindings = true;
    state_->zapper_mouse_value = 1;
    state_->zapper_crosshair_value = 1;
    open("nes", 8, "keybinds.ini");
    bind_nes_toggle_zapper(state_, true);
    EXPECT_EQ(state_->zapper_crosshair_value, -1);
    EXPECT_FALSE(std::filesystem::exists(bindings_));  // the host keeps them
}

TEST(BindLabels, KeyAndPadTexts)
{
    EXPECT_STREQ(bind_key_label(0), "(unbound)");
    // Mouse buttons follow the 512 scancodes, so 513 is button 1 and 517 button 5.
    EXPECT_STREQ(bind_key_label(513), "Mouse1");
    EXPECT_STREQ(bind_key_label(517), "Mouse5");
    EXPECT_STREQ(bind_key_label(SDL_SCANCODE_KP_PLUS), "Keypad +");
    EXPECT_STREQ(bind_key_label(9999), "(unbound)");
    // An unknown button has no label, while an unknown axis still gets a generic name with its
    // sign.
    const struct {
        int type, index, sign;
        const char* text;
    } cases[] = {{1, 0, 0, "a"}, {1, 11, 0, "dpup"}, {1, 99, 0, "(unbound)"}, {2, 1, -1, "lefty-"},
                 {2, 4, 1, "lefttrigger+"}, {2, 9, 1, "axis+"}, {0, 0, 0, "(unbound)"}};
    for (const auto& c : cases) {
        char out[32];
        bind_pad_label(c.type, c.index, c.sign, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    // Room for three characters and the terminator, so the text is cut short, not overrun.
    char tiny[4];
    bind_pad_label(2, 4, 1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "lef");
}

}  // namespace
