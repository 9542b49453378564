// NES keybinds.ini: the file written byte for byte when missing, edits that
// change their own lines in one write, the camera keys an older file gains,
// the Zapper switches and a damaged file.
#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/bind_file.h"
#include "launcher/input/nes_keybinds.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// Drives the NES key file through opening, edits, resets and the zapper switches, checking the
// stored values, the file text and the number of writes. Loaded bindings stay in memory while
// g_nes_loaded is set, so the fixture clears it around each test, and a test clears it again to
// force another read. g_bind_file_writes only counts up, so tests compare it with a value taken
// just before the call.
class NesKeybinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = fresh_test_dir() + "/keybinds.ini";
        g_nes_loaded = false;
    }
    void TearDown() override { g_nes_loaded = false; }
    std::string path_;
};

// The exact text of a new file, comments and blank lines included. A doubled backslash here is one
// backslash in the file, the name of that key.
const char kNewFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[player3]\na = None\nb = None\nselect = None\nstart = None\nup = None\ndown = None\nleft = None\nright = None\n\n"
    "[player4]\na = None\nb = None\nselect = None\nstart = None\nup = None\ndown = None\nleft = None\nright = None\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\nroll_left = Keypad 7\n"
    "roll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\nsprite_smaller = Keypad 1\n"
    "sprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

TEST_F(NesKeybinds, MissingFileIsWrittenByteForByte)
{
    bind_nes_open(path_.c_str());
    EXPECT_EQ(read_file(path_), kNewFile);
    // Button numbers do not follow the order of the lines in the file: 7 is select and 4 is a,
    // though a comes first in each player section.
    EXPECT_EQ(bind_nes_get(path_.c_str(), 0, 7), SDL_SCANCODE_BACKSLASH);
}

TEST_F(NesKeybinds, EditsChangeTheirLinesInOneWrite)
{
    bind_nes_open(path_.c_str());
    struct Step {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one carries
        // its own player, key and value.
        bool (*edit)(const char* path);
        std::vector<std::string> lines;
    } steps[] = {
        {"one key", [](const char* p) { return bind_nes_set(p, 0, 4, SDL_SCANCODE_J); }, {"a = J\n"}},
        {"reset of player 3: already unbound", [](const char* p) { return bind_nes_reset_player(p, 2); }, {}},
        {"reset of player 1", [](const char* p) { return bind_nes_reset_player(p, 0); }, {"a = Z\n"}},
        {"one camera key", [](const char* p) { return bind_nes_camera_set(p, 11, SDL_SCANCODE_F); }, {"toggle = F\n"}},
        {"camera defaults", [](const char* p) { return bind_nes_camera_defaults(p); }, {"toggle = Keypad 0\n"}},
        {"zapper", [](const char* p) { return bind_nes_zapper_set(p, false, true); }, {"mouse = false\n"}},
    };
    // The order of the steps matters. Player 1's reset changes only "a" because the first step set
    // it to J, and the camera defaults have only the F from the step before to undo. Camera key 11
    // is toggle, the last of twelve counted from 0.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        std::string was = read_file(path_);
        unsigned writes = g_bind_file_writes;
        ASSERT_TRUE(s.edit(path_.c_str()));
        // An edit that changes nothing still succeeds but must not write: player 3 is all None
        // already, so the count stays put. Any other step adds exactly one, however many keys it
        // covers.
        EXPECT_EQ(g_bind_file_writes, writes + (s.lines.empty() ? 0 : 1));
        EXPECT_EQ(changed_lines(was, read_file(path_)), s.lines);
    }
}

TEST_F(NesKeybinds, OlderFileGainsTheCameraKeysOnce)
{
    const std::string old = "; my file\n[player1]\nA = lshift\n[gamepad1]\na = b\n";
    write_file(path_, old);
    unsigned writes = g_bind_file_writes;
    bind_nes_open(path_.c_str());
    // The twelve camera keys are added in a single write, not one write for each key.
    EXPECT_EQ(g_bind_file_writes, writes + 1);
    std::string text = read_file(path_);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the old text is an untouched prefix, the user's comment included.
    EXPECT_EQ(text.rfind(old, 0), 0u) << text;
    // The 30 characters are the blank line and section header (10), the look_up line (19) and the
    // first letter of the next key, so no comment lines come between them.
    EXPECT_EQ(text.substr(old.size(), 30), "\n[camera]\nlook_up = Keypad 8\nl");
    // The capital A and the short name lshift are both understood, and the old file keeps its own
    // spelling.
    EXPECT_EQ(bind_nes_get(path_.c_str(), 0, 4), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(bind_nes_camera_get(path_.c_str(), 11), SDL_SCANCODE_KP_0);
    // Forces a real second load; with the flag still set, the unchanged text would prove little.
    g_nes_loaded = false;
    bind_nes_open(path_.c_str());
    EXPECT_EQ(read_file(path_), text);  // nothing more to add
}

TEST_F(NesKeybinds, ZapperSwitchValues)
{
    // Case does not matter for the words that switch on. Anything else, even an empty value,
    // counts as off, although a new file has both switches on.
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"true", true}, {"Yes", true}, {"1", true}, {"on", true}, {"ON", true},
                 {"false", false}, {"0", false}, {"off", false}, {"", false}, {"maybe", false}};
    for (const auto& c : cases) {
        write_file(path_, std::string("[zapper]\nmouse = ") + c.value + "\ncrosshair = " + c.value + "\n[camera]\n");
        g_nes_loaded = false;
        // Starting from the opposite value makes the check fail if the call leaves an output
        // untouched.
        bool mouse = !c.on, crosshair = !c.on;
        bind_nes_zapper_get(path_.c_str(), &mouse, &crosshair);
        EXPECT_EQ(mouse, c.on) << c.value;
        EXPECT_EQ(crosshair, c.on) << c.value;
    }
}

TEST_F(NesKeybinds, DamagedFileIsRefusedAndKept)
{
    const std::string damaged = binary_file("[player1]\na = K\n");
    write_file(path_, damaged);
    testing::internal::CaptureStderr();
    bind_nes_open(path_.c_str());
    // Z is player 1's default for a; the K in the damaged file is not used.
    EXPECT_EQ(bind_nes_get(path_.c_str(), 0, 4), SDL_SCANCODE_Z);
    EXPECT_FALSE(bind_nes_set(path_.c_str(), 0, 4, SDL_SCANCODE_J));
    EXPECT_FALSE(bind_nes_zapper_set(path_.c_str(), false, false));
    // Saving everything is refused like the single edits, so the defaults now in memory can't
    // replace the damaged file.
    EXPECT_FALSE(bind_nes_save(path_.c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path_), damaged);
}

}  // namespace
