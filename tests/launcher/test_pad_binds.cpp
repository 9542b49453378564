// input.ini pad-binding store: the default files written byte for byte,
// round trips, the profile limits, and tables of malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/input/ini_edit.h"
#include "launcher/input/pad_binds.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// The last eight digits of this GUID, 10010000, come back in DisplayNames as the tail of the name
// made up for a pad without a real one.
const char kGuidA[] = "030000005e0400008e02000010010000";
const char kGuidB[] = "0300000054050000cc09000011810000";

// Compared byte for byte, so the blank line at the end counts: the next section starts right after
// it. The deadzone here belongs to [controller] and is apart from a profile's own deadzone, which
// the store holds within 0 to 100.
const char kPsxHeader[] =
    "; Halvard input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// A row's position is its action number: up is 0, triangle 4, cross 6, square 7 and rs_right 23,
// which makes 24 the first number out of range. Names are padded to ten columns, and the searches
// below depend on that spacing.
const char kPsxRows[] =
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n";

// The escaped bytes are the UTF-8 form of a dash. This layout has no [controller] section, so
// [mapping] follows the header directly.
const char kN64Header[] =
    "; pellorin input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Row order gives the action numbers here as well. dpad_up is number 4, the entry DpadRepair
// spoils and mends. The padding is twelve columns, set by the longest name.
const char kN64Rows[] =
    "a           = a\n"
    "b           = b\n"
    "z           = lefttrigger+\n"
    "start       = start\n"
    "dpad_up     = dpup\n"
    "dpad_down   = dpdown\n"
    "dpad_left   = dpleft\n"
    "dpad_right  = dpright\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "c_up        = righty-\n"
    "c_down      = righty+\n"
    "c_left      = rightx-\n"
    "c_right     = rightx+\n"
    "stick_up    = lefty-\n"
    "stick_down  = lefty+\n"
    "stick_left  = leftx-\n"
    "stick_right = leftx+\n";

// Stores stay in memory between calls and outlive a test, so the fixture drops them on both sides
// of each one. Without that, a test could be answered from an earlier test's file or find the
// stores used up, as NoFreeStore leaves them.
class PadBinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        padbind_forget_stores();
        dir_ = fresh_test_dir();
        path_ = dir_ + "/input.ini";
    }
    void TearDown() override { padbind_forget_stores(); }

    // Gives what the launcher would show for an action, which is not always what the file holds:
    // an unbound entry shows its default. A null guid asks for the [mapping] section itself.
    std::string text(const PadBindLayout* layout, const char* guid, int action)
    {
        char out[64];
        padbind_binding_text(layout, path_.c_str(), guid, action, out, sizeof out);
        return out;
    }

    std::string dir_, path_;
};

// The padbind_psx_ calls work on this layout; the general calls take the layout as an argument,
// which is how the N64 one is reached.
const PadBindLayout* psx() { return &g_padbind_psx_layout; }
const PadBindLayout* n64() { return &g_padbind_n64_layout; }

TEST_F(PadBinds, MissingFileGetsTheDefaultText)
{
    // Asking for the count opens the store, and opening a missing file is what writes the
    // defaults. [mapping] is no profile, so the count stays 0.
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 0);
    EXPECT_EQ(read_file(path_), std::string(kPsxHeader) + "[mapping]\n" + kPsxRows + "\n");

    std::string n64_path = dir_ + "/n64.ini";
    EXPECT_EQ(padbind_profile_count(n64(), n64_path.c_str()), 0);
    EXPECT_EQ(read_file(n64_path), std::string(kN64Header) + "[mapping]\n" + kN64Rows + "\n");
}

TEST_F(PadBinds, ProfileIsWrittenUnderItsGuidAndName)
{
    padbind_psx_remember(path_.c_str(), kGuidA, "Xbox 360 Controller", 25);
    std::string rows = kPsxRows;
    // The row is 13 characters long: the name padded to ten, then "= a".
    rows.replace(rows.find("cross     = a"), 13, "cross     = x");
    // After the action come the kind of source, its index and its direction. Kind 1 is a button,
    // kind 2 an axis with direction -1 or 1, and kind 0 clears the binding.
    padbind_psx_set_captured(path_.c_str(), kGuidA, 6, 1, 2, 0);  // button 2 is "x"
    // The header's lines, empty ones included, stay as the file had them.
    EXPECT_EQ(read_file(path_), std::string(kPsxHeader) + "[gamepads]\n" + kGuidA + " = Xbox 360 Controller\n\n" +
                                    "[mapping]\n" + kPsxRows + "\n[mapping." + kGuidA + "]\n" +
                                    "deadzone  = 25\nname_custom = 0\n" + rows + "\n");
}

TEST_F(PadBinds, RoundTripKeepsEveryValue)
{
    const char* p = path_.c_str();
    padbind_psx_remember(p, kGuidA, "Pad One", 40);
    // Renaming a pad the store has not met creates its profile, with the default deadzone of 10
    // and the name marked as custom.
    padbind_psx_rename(p, kGuidB, "My Pad");
    padbind_psx_set_captured(p, kGuidB, 0, 2, 1, -1);   // lefty-
    padbind_psx_set_captured(p, kGuidB, 5, 2, 5, 1);    // triggerright+
    padbind_psx_set_captured(p, kGuidB, 7, 0, 0, 0);    // unbound
    padbind_psx_set_captured(p, kGuidB, 8, 1, 999, 0);  // no such button: unbound
    // The deadzone of 250 is clamped, so 100 is what the checks after the reload expect.
    padbind_psx_save_profile(p, kGuidA, "", 0, 250);
    std::string first = read_file(path_);

    // From here the answers come from the file, so a value that was changed in memory but not
    // written would show up.
    padbind_psx_reload(p);
    EXPECT_EQ(padbind_psx_count(p), 2);
    EXPECT_EQ(padbind_psx_deadzone(p, kGuidA), 100);
    EXPECT_EQ(padbind_psx_deadzone(p, kGuidB), 10);
    EXPECT_EQ(padbind_psx_name_custom(p, kGuidB), 1);
    char name[64];
    padbind_psx_name(p, kGuidB, name, sizeof name);
    EXPECT_STREQ(name, "My Pad");
    EXPECT_EQ(text(psx(), kGuidB, 0), "lefty-");
    EXPECT_EQ(text(psx(), kGuidB, 5), "righttrigger+");
    EXPECT_EQ(text(psx(), kGuidB, 7), "x");  // an unbound entry shows the default
    // The file says none although the launcher shows x, so the unbound state itself is kept and
    // the default is put in only for display.
    EXPECT_NE(first.find("square    = none\n"), std::string::npos);

    // Writing what was read gives the same bytes.
    padbind_psx_remember(p, kGuidA, "", -1);
    // An empty name and a deadzone of -1 mean "leave as it is". The deadzone of 100 would
    // otherwise change and the bytes would differ.
    EXPECT_EQ(read_file(path_), first);
}

// Only the first source of a comma list counts, with case and outer spaces ignored. An empty first
// source, as in ",a", leaves the action unbound even though a valid one follows.
TEST_F(PadBinds, ActionValues)
{
    struct Case {
        const char* value;
        const char* shown;  // an unbound entry shows the default
    } cases[] = {
        {"dpup, a", "dpup"},   {"  A  ", "a"},        {"None", "y"},          {"disabled", "y"},
        {"LEFTX+,", "leftx+"}, {",a", "y"},           {"", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The store must be dropped before each new file, or it would go on answering from the
        // previous case.
        padbind_forget_stores();
        // The ls_up line marks the file as current. Without it, opening would take the file for an
        // older one and add the missing rows.
        write_file(path_, std::string("[mapping]\nls_up = lefty-\n[mapping.") + kGuidA + "]\ntriangle = " + c.value + "\n");
        EXPECT_EQ(text(psx(), kGuidA, 4), c.shown);
    }
}

TEST_F(PadBinds, MalformedFiles)
{
    // At 402 characters the comment is far longer than a usual line buffer. Its tail must not be
    // taken for a line of its own.
    std::string long_comment = "; " + std::string(400, 'x') + "\n";
    // Read whole, the value is "30", 300 spaces and "50", which is no number and gives the default
    // of 10. A reader that cut the line would see a valid 30.
    std::string long_tail = std::string("[mapping.") + kGuidA + "]\ndeadzone = 30" + std::string(300, ' ') + "50\n";
    // Section names and GUIDs match without regard to case, and two sections of one GUID fill the
    // same profile. A GUID with a space or a dot makes no profile, and unknown keys or lines
    // without a key or value are passed over.
    struct Case {
        const char* what;
        std::string file;
        int count;
        // Out-of-range numbers go to the nearest limit, even one of twenty digits that no 64-bit
        // integer holds. Text that is no number gives the default of 10.
        int deadzone_a;
        const char* up_a;  // action 0 for GUID A
    } cases[] = {
        {"deadzone above 100", std::string("[mapping.") + kGuidA + "]\ndeadzone = 150\n", 1, 100, "dpup"},
        {"deadzone below 0", std::string("[mapping.") + kGuidA + "]\ndeadzone = -7\n", 1, 0, "dpup"},
        {"deadzone not a number", std::string("[mapping.") + kGuidA + "]\ndeadzone = ten\n", 1, 10, "dpup"},
        {"deadzone huge", std::string("[mapping.") + kGuidA + "]\ndeadzone = 99999999999999999999\n", 1, 100, "dpup"},
        {"long comment", long_comment + "[mapping." + kGuidA + "]\nup = b\n", 1, 10, "b"},
        {"long line read whole: not a number", long_tail, 1, 10, "dpup"},
        {"upper-case guid", std::string("[MAPPING.") + "030000005E0400008E02000010010000" + "]\nup = a\n", 1, 10, "a"},
        {"duplicate guid sections merge",
         std::string("[mapping.") + kGuidA + "]\nup = a\n[mapping." + kGuidA + "]\ndeadzone = 20\n", 1, 20, "a"},
        {"malformed guid", "[mapping.bad guid]\nup = a\n[mapping.a.b]\nup = a\n[gamepads]\nno pe = x\n=x\n", 1, 10,
         "dpup"},
        {"unknown action and key", std::string("[mapping.") + kGuidA + "]\nturbo = a\nup\n= a\n", 1, 10, "dpup"},
        {"gamepads line makes a profile", std::string("[gamepads]\n") + kGuidA + " = Pad\n", 1, 10, "dpup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        padbind_forget_stores();
        write_file(path_, c.file + "[mapping]\nls_up = lefty-\n");
        // Taken before the claim below, which adds a profile and so would hide what the file alone
        // produced.
        int count = padbind_psx_count(path_.c_str());
        // The malformed-GUID case keeps no profile of its own; A is claimed here
        // to read the defaults.
        if (std::string(c.what) == "malformed guid") padbind_psx_remember(path_.c_str(), kGuidA, "", -1);
        EXPECT_EQ(padbind_psx_count(path_.c_str()), c.count);
        // In the malformed case the expected count of 1 is the claimed pad, so the earlier number
        // cannot be held against it.
        if (std::string(c.what) != "malformed guid") {
            EXPECT_EQ(count, c.count);
        }
        EXPECT_EQ(padbind_psx_deadzone(path_.c_str(), kGuidA), c.deadzone_a);
        EXPECT_EQ(text(psx(), kGuidA, 0), c.up_a);
    }
}

// A GUID becomes both a section name and a key in [gamepads], so a bracket, an equals sign or a
// line break in it would change how the file is read. Empty and null are refused too, and none of
// the five edits leaves a profile.
TEST_F(PadBinds, MalformedGuidsAreRefusedByEdits)
{
    const char* p = path_.c_str();
    padbind_psx_remember(p, "", "Pad", 20);
    padbind_psx_remember(p, nullptr, "Pad", 20);
    padbind_psx_rename(p, "a]b", "Pad");
    padbind_psx_save_profile(p, "line\nbreak", "Pad", 1, 20);
    padbind_psx_set_captured(p, "a=b", 0, 1, 0, 0);
    EXPECT_EQ(padbind_psx_count(p), 0);
    // The header mentions [gamepads] inside a comment. The line breaks on both sides make the
    // search match only a real section line.
    EXPECT_EQ(read_file(path_).find("\n[gamepads]\n"), std::string::npos);
}

TEST_F(PadBinds, NamesCannotBreakTheFile)
{
    const char* p = path_.c_str();
    // Each line break becomes a space and the outer spaces go. Written raw, the break could put
    // [mapping] at the start of a line and open a section there.
    padbind_psx_rename(p, kGuidA, "  Two\nLines\r[mapping]  ");
    char name[64];
    padbind_psx_name(p, kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Two Lines [mapping]");
    padbind_psx_reload(p);
    padbind_psx_name(p, kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "Two Lines [mapping]");
    // A name is cut to 63 characters, which with the closing null fill a 64-byte buffer.
    padbind_psx_rename(p, kGuidA, std::string(100, 'n').c_str());
    padbind_psx_reload(p);
    padbind_psx_name(p, kGuidA, name, sizeof name);
    EXPECT_EQ(std::strlen(name), 63u);
}

TEST_F(PadBinds, SixteenProfilesAtMost)
{
    std::string file = "[mapping]\nls_up = lefty-\n";
    // Each section's deadzone equals its number, so a value read back tells which section it came
    // from.
    for (int i = 0; i < 20; i++) {
        char guid[40];
        // The number is padded to 32 hex digits: 15 ends in 0f and is the last one kept, 16 ends
        // in 10 and is the first one dropped.
        std::snprintf(guid, sizeof guid, "%032x", i);
        file += std::string("[mapping.") + guid + "]\ndeadzone = " + std::to_string(i) + "\n";
    }
    write_file(path_, file);
    const char* p = path_.c_str();
    // Profiles are taken in file order until the store is full; the later sections do not push out
    // earlier ones.
    EXPECT_EQ(padbind_psx_count(p), 16);
    EXPECT_EQ(padbind_psx_deadzone(p, "0000000000000000000000000000000f"), 15);
    EXPECT_EQ(padbind_psx_deadzone(p, "00000000000000000000000000000010"), 10);  // dropped: the default

    // A full store refuses a new pad but still edits the pads it has.
    padbind_psx_remember(p, kGuidA, "New", 50);
    EXPECT_EQ(padbind_psx_count(p), 16);
    padbind_psx_rename(p, "00000000000000000000000000000003", "Three");
    padbind_psx_reload(p);
    char name[64];
    padbind_psx_name(p, "00000000000000000000000000000003", name, sizeof name);
    EXPECT_STREQ(name, "Three");

    // Deleting one frees a slot; its section and its [gamepads] line go.
    padbind_psx_delete(p, "00000000000000000000000000000003");
    // The whole text is searched for the GUID, so a leftover in either place would be found.
    std::string after = read_file(path_);
    EXPECT_EQ(after.find("00000000000000000000000000000003"), std::string::npos);
    padbind_psx_remember(p, kGuidA, "New", 50);
    EXPECT_EQ(padbind_psx_count(p), 16);
    EXPECT_EQ(padbind_psx_deadzone(p, kGuidA), 50);
}

TEST_F(PadBinds, RewriteKeepsRuntimeSections)
{
    // No ls_/rs_ line: the file is from before the sticks were mapped.
    write_file(path_,
               "; runtime notes\n\n[Controller]\nenabled = false\n\n[mapping]\nup = dpup\n[gamepads]\n" +
                   std::string(kGuidA) + " = Old Pad\n[extra]\nkey = 1\n");
    // Opening is what rewrites the file. Only the store's own sections gain lines: [Controller]
    // keeps its capital letter and its short list of keys.
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 1);
    // Every line stays where it was; the store's missing lines are added to
    // its sections, and the pad's own section follows at the end.
    std::string rows = kPsxRows;
    // Cuts the first row, line break included. The other 23 are expected after the existing line
    // and before [gamepads], that is, at the end of [mapping].
    rows.erase(0, rows.find('\n') + 1);  // "up" is in the file already
    EXPECT_EQ(read_file(path_), std::string("; runtime notes\n\n[Controller]\nenabled = false\n\n[mapping]\nup = dpup\n") +
                                    rows + "[gamepads]\n" + kGuidA + " = Old Pad\n[extra]\nkey = 1\n\n[mapping." +
                                    kGuidA + "]\ndeadzone  = 10\nname_custom = 0\n" + kPsxRows + "\n");
}

// An edit changes the one line it is about: further sources of other lines,
// comments inside the store's sections, a 17th pad's sections and CR LF line
// ends stay byte for byte.
TEST_F(PadBinds, EditChangesOneLine)
{
    // A file the store wrote for 16 pads, then edited by hand: a comment in
    // [mapping], a second source, a 17th pad, CR LF line ends.
    char guids[17][40];
    // Eight fixed digits and 24 padded ones make 32. The numbers start at 1, so guids[3] is "Pad
    // 4".
    for (int i = 0; i < 17; i++) std::snprintf(guids[i], sizeof guids[i], "03000000%024x", i + 1);
    for (int i = 0; i < 16; i++) padbind_psx_remember(path_.c_str(), guids[i], ("Pad " + std::to_string(i + 1)).c_str(), 20);
    std::string before = read_file(path_);
    // Insists that the text is there, since a search that misses would leave the expected file
    // wrong. ASSERT_NE returns from the lambda with no value, so the lambda must return void.
    auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(before, "[mapping]\nup        = dpup\n", "[mapping]\n; dpad first\nup = dpup, a\n");
    replace(before, std::string(guids[15]) + " = Pad 16\n", std::string(guids[15]) + " = Pad 16\n" + guids[16] + " = Pad 17\n");
    before += std::string("[mapping.") + guids[16] + "]\ncross = b, x\n";
    // The insert pushes the line feed to at + 1, so the search goes on at at + 2. A step of one
    // would find the same line feed again and never end.
    for (size_t at = 0; (at = before.find('\n', at)) != std::string::npos; at += 2) before.insert(at, "\r");
    write_file(path_, before);

    padbind_forget_stores();
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 16);  // the store keeps 16
    // Compared as a bool, so a failure prints the short message instead of both files.
    EXPECT_TRUE(read_file(path_) == before) << "opening rewrote the file";
    EXPECT_EQ(text(psx(), guids[3], 0), "dpup");
    padbind_psx_set_captured(path_.c_str(), guids[3], 7, 1, 3, 0);  // square = y
    std::string after = before;
    // The same square row stands in [mapping] and in the earlier pads' sections, so the search has
    // to start at this pad's own.
    size_t at = after.find(std::string("[mapping.") + guids[3]);
    after.replace(after.find("square    = x", at), 13, "square    = y");
    EXPECT_TRUE(read_file(path_) == after) << "more than one line changed";

    // Deleting a pad removes its section and its [gamepads] line only.
    padbind_psx_delete(path_.c_str(), guids[3]);
    std::string deleted = after;
    size_t s0 = deleted.find(std::string("[mapping.") + guids[3]);
    // Starts one character on, or it would find the section just located. What is erased runs up
    // to the next pad's header and so includes the blank line between them.
    size_t s1 = deleted.find("[mapping.", s0 + 1);
    deleted.erase(s0, s1 - s0);
    // The expected text already has CR LF line ends, so the removed line must be given with both
    // characters.
    replace(deleted, std::string(guids[3]) + " = Pad 4\r\n", "");
    EXPECT_TRUE(read_file(path_) == deleted) << "the delete changed other lines";
    // The 17th pad was never in the store, yet its section and second source come through both the
    // edit and the delete.
    EXPECT_NE(read_file(path_).find(std::string("[mapping.") + guids[16] + "]\r\ncross = b, x\r\n"), std::string::npos);
}

// One edit finds the sections of the file once, however many it has: a
// 0.9 MB input.ini of 100,000 sections once took 1.1 s for one captured
// binding (every action line looked through the whole file). Counted, not
// timed.
TEST_F(PadBinds, AnEditOfALargeFileFindsTheSectionsOnce)
{
    padbind_psx_remember(path_.c_str(), kGuidA, "Pad A", 20);
    std::string before = read_file(path_);
    // The extra sections go right before the pad's own, so a search from the top has to pass all
    // of them to reach it.
    const size_t at = before.find(std::string("[mapping.") + kGuidA + "]");
    ASSERT_NE(at, std::string::npos);
    std::string many;
    for (int i = 0; i < 100000; i++) {
        char section[32];
        // Each line is 9 bytes, so 100,000 of them make 900,000, and the original text takes the
        // file over the size asserted below.
        std::snprintf(section, sizeof section, "[r%05x]\n", i);
        many += section;
    }
    before.insert(at, many);
    ASSERT_GT(before.size(), 900000u);
    write_file(path_, before);
    padbind_forget_stores();
    ASSERT_EQ(padbind_psx_count(path_.c_str()), 1);
    ASSERT_TRUE(read_file(path_) == before) << "opening rewrote the file";

    // The counter runs on through the whole process and opening the file adds to it as well, so it
    // is read after the open and only the difference is checked.
    const unsigned scans = g_ini_section_scans;
    padbind_psx_set_captured(path_.c_str(), kGuidA, 7, 1, 3, 0);  // square = y
    EXPECT_EQ(g_ini_section_scans - scans, 1u);
    std::string after = before;
    // The pad's section has moved by the length of the inserted text. Starting there skips the
    // same row in [mapping].
    after.replace(after.find("square    = x", at + many.size()), 13, "square    = y");
    EXPECT_TRUE(read_file(path_) == after) << "more than one line changed";
}

// An input.ini that is not a text file is refused: defaults in memory, no
// edit writes over it.
TEST_F(PadBinds, DamagedFileIsRefusedAndKept)
{
    // The length is given because a string built from a plain literal ends at the first null byte:
    // two lines of 10 characters and two null bytes make 22.
    const std::string damaged = std::string("[mapping]\nup = dpup\n\0\0", 22);
    write_file(path_, damaged);
    // Capture starts before the first open and spans all the calls, so the message is caught
    // whichever of them prints it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 0);
    EXPECT_EQ(text(psx(), kGuidA, 0), "dpup");
    padbind_psx_remember(path_.c_str(), kGuidA, "Pad", 20);
    padbind_psx_set_captured(path_.c_str(), kGuidA, 0, 1, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    EXPECT_EQ(read_file(path_), damaged);
}

// The ls_up line alone is enough for the file to count as current: the missing rows are not added,
// and the name is taken from the pad's own section without a [gamepads] line.
TEST_F(PadBinds, CurrentFileIsNotRewritten)
{
    std::string file = std::string("[mapping]\nls_up = lefty-\n[mapping.") + kGuidA + "]\nname = Pad\n";
    write_file(path_, file);
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 1);
    EXPECT_EQ(read_file(path_), file);
    char guid[40], name[64];
    ASSERT_EQ(padbind_psx_profile_at(path_.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, kGuidA);
    EXPECT_STREQ(name, "Pad");
    EXPECT_EQ(text(psx(), kGuidA, 3), "dpright");
}

// A direction that holds another's default is put right only while that other still holds it too.
// Here down is absent and so still dpdown, while the pad's right has moved to b, which leaves its
// left free to keep dpright.
TEST_F(PadBinds, DpadRepair)
{
    // "up" took dpdown while "down" still holds it: up gets dpup back.
    write_file(path_, std::string("[mapping]\nup = dpdown\nls_up = a\n[mapping.") + kGuidA +
                          "]\nleft = dpright\nright = b\n");
    EXPECT_EQ(text(psx(), nullptr, 0), "dpup");
    EXPECT_EQ(text(psx(), kGuidA, 2), "dpright");  // right no longer holds its default
    // ls_up is present, so the repair itself caused this write; the row comes back in the padded
    // form.
    EXPECT_NE(read_file(path_).find("up        = dpup\n"), std::string::npos);

    char m[PADBIND_MAX_ACTIONS][PADBIND_SOURCE_SIZE];
    padbind_mapping_defaults(n64(), m);
    std::strcpy(m[4], "dpleft");
    // The result says whether anything was changed, so a second run over the mended rows gives
    // false.
    EXPECT_TRUE(padbind_repair_dpad(n64(), m));
    EXPECT_STREQ(m[4], "dpup");
    EXPECT_FALSE(padbind_repair_dpad(n64(), m));
}

TEST_F(PadBinds, DisplayNames)
{
    // Three kinds of name: the generic "Gamepad", an empty one and a real one.
    write_file(path_, std::string("[mapping]\nls_up = x\n[gamepads]\n") + kGuidA + " = Gamepad\nabc = \n" + kGuidB +
                          " = Named\n");
    const char* p = path_.c_str();
    char guid[40], name[64];
    ASSERT_EQ(padbind_psx_profile_at(p, 0, guid, sizeof guid, name, sizeof name), 1);
    // The literal is split because a hex escape takes in every hex digit after it, and the digits
    // of the GUID would become part of the last one.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "10010000");
    ASSERT_EQ(padbind_psx_profile_at(p, 1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "abc");
    // The GUID abc is too short to give eight digits, so the made-up name stays without a tail.
    EXPECT_STREQ(name, "Controller");
    ASSERT_EQ(padbind_psx_profile_at(p, 2, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Named");
    EXPECT_EQ(padbind_psx_profile_at(p, 3, guid, sizeof guid, name, sizeof name), 0);
    EXPECT_EQ(padbind_psx_profile_at(p, -1, guid, sizeof guid, name, sizeof name), 0);
    char small[4];
    // One buffer serves for both results and ends up with the name, so the name is written after
    // the GUID. Four bytes hold three characters and the closing null.
    ASSERT_EQ(padbind_psx_profile_at(p, 2, small, sizeof small, small, sizeof small), 1);
    EXPECT_STREQ(small, "Nam");

    // Remembering keeps a custom name and ignores "Gamepad".
    padbind_psx_rename(p, kGuidB, "Mine");
    padbind_psx_remember(p, kGuidB, "Driver Name", -1);
    padbind_psx_remember(p, kGuidA, "Gamepad", -1);
    padbind_psx_name(p, kGuidB, name, sizeof name);
    EXPECT_STREQ(name, "Mine");
    padbind_psx_name(p, kGuidA, name, sizeof name);
    // This call gives the stored name as it is; the made-up one comes from padbind_psx_profile_at.
    EXPECT_STREQ(name, "Gamepad");
}

TEST_F(PadBinds, ResetAndUnknownAction)
{
    const char* p = path_.c_str();
    write_file(path_, "[mapping]\ncross = b\nls_up = lefty-\n");
    // Capturing a binding creates the profile when the pad has none.
    padbind_psx_set_captured(p, kGuidA, 6, 1, 3, 0);  // "y"
    EXPECT_EQ(text(psx(), kGuidA, 6), "y");
    padbind_psx_reset(p, kGuidA);  // back to the console defaults, not [mapping]
    EXPECT_EQ(text(psx(), kGuidA, 6), "a");
    EXPECT_EQ(text(psx(), kGuidB, 6), "b");  // no profile: the [mapping] entry
    EXPECT_EQ(text(psx(), kGuidA, 24), "(unbound)");
    EXPECT_EQ(text(psx(), kGuidA, -1), "(unbound)");
    // An action out of range is refused before a profile is made, so the count below is still only
    // pad A.
    padbind_psx_set_captured(p, kGuidB, 24, 1, 0, 0);
    padbind_psx_set_captured(p, kGuidB, -1, 1, 0, 0);
    EXPECT_EQ(padbind_psx_count(p), 1);
}

TEST_F(PadBinds, FailedWriteKeepsTheFile)
{
    std::string file = std::string("[mapping]\nls_up = lefty-\n");
    write_file(path_, file);
    // Opens the store while writing still works, so that the blocked write below is the edit's
    // own.
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 0);
    std::filesystem::create_directories(path_ + ".tmp");  // the temporary file cannot be made
    padbind_psx_remember(path_.c_str(), kGuidA, "Pad", 30);
    EXPECT_EQ(read_file(path_), file);
    // The failed write left the new pad in memory. Once the directory is gone, the same call
    // writes it out without the edit being repeated.
    EXPECT_FALSE(padbind_save(padbind_store_for(psx()), path_.c_str()));
    std::filesystem::remove(path_ + ".tmp");
    EXPECT_TRUE(padbind_save(padbind_store_for(psx()), path_.c_str()));
    EXPECT_NE(read_file(path_).find("= Pad\n"), std::string::npos);
}

TEST_F(PadBinds, NoFreeStore)
{
    static const char* const names[] = {"a"};
    static const char* const sources[] = {"a"};
    static PadBindLayout layouts[OUI_PAD_MAX_STORES + 1];
    // All the layouts have equal contents, yet one too many finds no store, so a store belongs to
    // a layout's address and not to what it contains.
    for (auto& s : layouts) s = PadBindLayout{names, sources, 1, 0, 0, 5, 0, "", nullptr};
    for (int i = 0; i < OUI_PAD_MAX_STORES; i++) EXPECT_NE(padbind_store_for(&layouts[i]), nullptr);
    // Asking again for a known layout gives its store back, even when all are taken.
    EXPECT_EQ(padbind_store_for(&layouts[0]), padbind_store_for(&layouts[0]));
    testing::internal::CaptureStderr();
    EXPECT_EQ(padbind_store_for(&layouts[OUI_PAD_MAX_STORES]), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[pad_binds] no free store for layout"), std::string::npos);

    // With no store left for the PSX layout, edits are dropped and questions get the built-in
    // defaults. No file is created either.
    testing::internal::CaptureStderr();
    padbind_psx_remember(path_.c_str(), kGuidA, "Pad", 30);
    EXPECT_EQ(padbind_psx_count(path_.c_str()), 0);
    EXPECT_EQ(padbind_psx_deadzone(path_.c_str(), kGuidA), 10);
    EXPECT_EQ(text(psx(), kGuidA, 1), "dpdown");
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST(PadBindsPath, Beside)
{
    // The part up to the last slash or backslash is kept and the file name is put after it. A null
    // path gives the name alone, and an empty name gives an empty result, not the directory.
    struct Case {
        const char* path;
        const char* file;
        // The size includes the closing null, so 8 leaves room for the seven characters of
        // "dir/inp".
        int size;
        const char* out;
    } cases[] = {
        {"dir/keybinds.ini", "input.ini", 64, "dir/input.ini"},
        {"a\\b/c\\keys.ini", "input.ini", 64, "a\\b/c\\input.ini"},
        {"keybinds.ini", "input.ini", 64, "input.ini"},
        {nullptr, "input.ini", 64, "input.ini"},
        {"dir/x", "", 64, ""},
        {"dir/x", "input.ini", 8, "dir/inp"},
    };
    for (const Case& c : cases) {
        // Starting from "junk" shows that the empty result is really written and not just left
        // over.
        char out[64] = "junk";
        padbind_path_beside(c.path, c.file, out, c.size);
        EXPECT_STREQ(out, c.out);
    }
    char out[64];
    padbind_n64_path("/x/input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "/x/input.ini");
}

}  // namespace
