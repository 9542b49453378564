// N64 input.cfg: the defaults written byte for byte, one edit changing one
// line, an unbinding that survives the next load, slot order, labels and a
// damaged file.
#include <SDL.h>
#include <gtest/gtest.h>

#include "launcher/input/n64_input_cfg.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// Drives the N64 binding file through open, get, set and reset, and compares both the returned
// bindings and the file text. Bindings are kept in memory once loaded, and g_n64_binds_loaded says
// whether that has happened. The fixture clears the flag around each test, and tests clear it
// again wherever the next call has to read the file afresh. Device 0 is the keyboard and 1 the
// pad; inputs are numbered in the order of the default file, from A as 0 to STICK_RIGHT.
class N64InputCfg : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = fresh_test_dir() + "/input.cfg";
        g_n64_binds_loaded = false;
    }
    void TearDown() override { g_n64_binds_loaded = false; }
    // Needs no earlier open: with the flag clear, the lookup loads the file at path_ by itself.
    N64Binding get(int device, int input, int slot)
    {
        N64Binding b;
        bind_n64_cfg_get(path_.c_str(), device, input, slot, &b.kind, &b.code);
        return b;
    }
    std::string path_;
};

TEST_F(N64InputCfg, MissingFileGetsTheDefaultsByteForByte)
{
    bind_n64_cfg_open(path_.c_str());
    // The order of the lines matters as well as their values, since the whole text is compared.
    const std::string expected =
        "# Brightfen input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
        "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
        "kb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_RIGHT.0=key:79\n"
        "kb.L.0=key:20\nkb.R.0=key:8\nkb.C_UP.0=key:12\nkb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\n"
        "kb.STICK_UP.0=key:26\nkb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n"
        "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\npad.START.0=button:6\n"
        "pad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\npad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:14\n"
        "pad.L.0=button:9\npad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
        "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\npad.STICK_LEFT.0=axis-:0\n"
        "pad.STICK_RIGHT.0=axis+:0\n";
    EXPECT_EQ(read_file(path_), expected);
}

TEST_F(N64InputCfg, OneEditChangesOneLineAndUnbindingSticks)
{
    bind_n64_cfg_open(path_.c_str());
    // Lines the launcher does not know must survive the edits below, where each step may change
    // its own line only.
    std::string text = read_file(path_) + "# my note\nother.tool=1\n";
    write_file(path_, text);
    // The file was changed behind the loaded bindings, so they are dropped before the first edit.
    g_n64_binds_loaded = false;
    struct Step {
        int device, input, slot, kind, code;
        std::vector<std::string> lines;
    } steps[] = {
        {0, 0, 0, N64_KEY, SDL_SCANCODE_K, {"kb.A.0=key:14\n"}},
        {0, 1, 0, N64_NONE, 0, {"kb.B.0=none\n"}},
        {0, 3, 0, N64_KEY, 0, {"kb.START.0=none\n"}},  // key code 0 is unbound
        {1, 10, 0, N64_AXIS_POS, 5, {"pad.C_UP.0=axis+:5\n"}},
    };
    // The steps build on one another in the same file, so each compares with the text just before
    // it, not with the defaults. Input 10 on device 1, for example, is pad.C_UP.
    for (const Step& s : steps) {
        std::string was = read_file(path_);
        ASSERT_TRUE(bind_n64_cfg_set(path_.c_str(), s.device, s.input, s.slot, s.kind, s.code));
        EXPECT_EQ(changed_lines(was, read_file(path_)), s.lines);
    }
    // The next load keeps the unbound slots unbound.
    g_n64_binds_loaded = false;
    // An input without a line gets its default back on loading, so B would return as key 29 if its
    // line were removed. That is why unbinding writes "none".
    EXPECT_EQ(get(0, 1, 0).kind, N64_NONE);
    EXPECT_EQ(get(0, 3, 0).kind, N64_NONE);
    EXPECT_EQ(get(0, 3, 1).kind, N64_KEY);  // START's second key stays
    EXPECT_EQ(get(0, 3, 1).code, 88);
    EXPECT_EQ(get(0, 0, 0).code, SDL_SCANCODE_K);
}

TEST_F(N64InputCfg, ReadingRules)
{
    // The first valid line for an input clears both of its default slots, once. So "kb.Z.0=key:6"
    // alone leaves Z's slot 1 empty instead of 44, while a slot 1 line read before slot 0 is kept.
    // An ignored line clears nothing: after "kb.A.2=key:9", A is still 27. A zero key is a valid
    // line that unbinds, and an unbound slot reads back with code -1.
    struct Case {
        const char* what;
        const char* file;
        int device, input, slot, kind, code;
    } cases[] = {
        {"one line binds A, the rest stays", "kb.A.0=key:4\n", 0, 0, 0, N64_KEY, 4},
        {"slot 1 of A unbound by A's slot 0 line", "kb.A.0=key:4\n", 0, 0, 1, N64_NONE, -1},
        {"other inputs keep their defaults", "kb.A.0=key:4\n", 0, 2, 1, N64_KEY, 44},
        {"slot 1 before slot 0 is kept", "kb.Z.1=key:5\nkb.Z.0=key:6\n", 0, 2, 1, N64_KEY, 5},
        {"slot 0 alone clears slot 1", "kb.Z.0=key:6\n", 0, 2, 1, N64_NONE, -1},
        {"axis- reads kind 4", "pad.C_UP.0=axis-:3\n", 1, 10, 0, N64_AXIS_NEG, 3},
        {"lower-case input ignored", "kb.a.0=key:9\n", 0, 0, 0, N64_KEY, 27},
        {"slot 2 ignored", "kb.A.2=key:9\n", 0, 0, 0, N64_KEY, 27},
        {"key:0 is unbound", "kb.A.0=key:0\n", 0, 0, 0, N64_NONE, -1},
        {"spaces are not allowed", "kb.A.0 = key:9\n", 0, 0, 0, N64_KEY, 27},
        {"unknown kind ignored", "kb.A.0=foo:9\n", 0, 0, 0, N64_KEY, 27},
        {"CR LF line ends", "kb.A.0=key:9\r\n", 0, 0, 0, N64_KEY, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path_, c.file);
        // Without this, later cases would get the bindings loaded for the first one.
        g_n64_binds_loaded = false;
        N64Binding b = get(c.device, c.input, c.slot);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.code, c.code);
    }
}

// Binding slot 0 of an input that the file does not list keeps its bound
// slot 1: its line is written too.
TEST_F(N64InputCfg, EditOfAnUnlistedInputKeepsItsSecondSlot)
{
    write_file(path_, "kb.A.0=key:4\n");
    ASSERT_TRUE(bind_n64_cfg_set(path_.c_str(), 0, 2, 0, N64_KEY, SDL_SCANCODE_K));
    // Z's defaults are 225 and 44. Had only the new slot 0 line been written, the next load would
    // take Z as listed and drop 44 from slot 1.
    EXPECT_EQ(read_file(path_), "kb.A.0=key:4\nkb.Z.0=key:14\nkb.Z.1=key:44\n");
    g_n64_binds_loaded = false;
    EXPECT_EQ(get(0, 2, 1).code, 44);
}

// Labels depend on kind and code alone, so this needs neither the file nor the fixture. A pad
// button or axis without a name falls back to a general word, a joystick one shows its number, and
// an unknown kind such as 42 gets the same dash as an unbound slot.
TEST(N64InputCfgLabels, Texts)
{
    const struct {
        int kind, code;
        const char* text;
    } cases[] = {
        {N64_KEY, SDL_SCANCODE_X, "X"}, {N64_KEY, 0, "Key 0"},          {N64_BUTTON, 11, "D-Pad Up"},
        {N64_BUTTON, 20, "Button"},     {N64_AXIS_NEG, 3, "R-Stick Up"}, {N64_AXIS_POS, 9, "Axis+"},
        {N64_JOYBTN, 7, "Btn 7"},       {N64_JOYAXIS_NEG, 2, "Axis 2-"}, {N64_NONE, -1, "\xE2\x80\x94"},
        {42, 0, "\xE2\x80\x94"},
    };
    for (const auto& c : cases) {
        char out[32];
        bind_n64_cfg_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.kind << " " << c.code;
    }
}

TEST_F(N64InputCfg, DamagedFileIsRefusedAndKept)
{
    const std::string damaged = binary_file("kb.A.0=key:4\n");
    write_file(path_, damaged);
    // The captured text is thrown away; capturing only keeps it out of the test output.
    testing::internal::CaptureStderr();
    bind_n64_cfg_open(path_.c_str());
    // A is 27, the default, and not the 4 from the damaged file: none of its lines are taken over.
    EXPECT_EQ(get(0, 0, 0).code, 27);
    EXPECT_FALSE(bind_n64_cfg_set(path_.c_str(), 0, 0, 0, N64_KEY, 9));
    // Reset is refused as well, although it would not need the old content. Otherwise it would
    // overwrite a file the user may still want to repair.
    EXPECT_FALSE(bind_n64_cfg_reset(path_.c_str(), 1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(path_), damaged);
}

}  // namespace
