// Pad seats of the store consoles: assignment from connected pads and saved
// profiles, names kept in step with the profiles, "Delete Gamepad", and the
// controller types of a seat.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/input/bind_model.h"
#include "launcher/input/bind_seats.h"
#include "launcher/input/pad_binds.h"
#include "launcher/input/psx_keybinds.h"
#include "tests/launcher/test_input_file_helpers.h"

using namespace input_files;

namespace {

// The two GUIDs differ in their last eight digits, 10010000 against 00010000. Default pad names
// are built from that tail, so the expected strings further down change if these digits do.
const char kGuidA[] = "030000005e0400008e02000010010000";
const char kGuidB[] = "050000004c050000cc09000000010000";

// Runs the PlayStation seat code against real files in a fresh folder. The pad stores and the
// loaded flag are process-wide, so they are reset both before and after each test; otherwise
// bindings from one test's folder could answer for the next.
class PsxSeats : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fresh_test_dir();
        padbind_forget_stores();
        g_psx_keys_loaded = false;
        state_ = new LauncherInputState;
        // Plain new may leave simple members unset, so the state is cleared before any field is
        // filled in. Clearing later would wipe the console id and counts that bind_init is given.
        bind_state_clear(state_);
        state_->console_id = "psx";
        state_->button_count = 24;
        state_->bindings_per_action = 2;
        state_->player_count = 8;
        // The path is kept in a member so that the text handed to bind_init lasts for the whole
        // test body.
        keys_ = dir_ + "/keybinds.ini";
        bind_init(state_, nullptr, keys_.c_str());
    }
    void TearDown() override
    {
        delete state_;
        // The path global is reset before keys_ goes away with the fixture, so a later test does
        // not start on this folder.
        g_bind_keybinds_path = nullptr;
        padbind_forget_stores();
        g_psx_keys_loaded = false;
    }
    static BindPad pad(int instance, const char* name, const char* guid)
    {
        BindPad p = {};
        p.instance = instance;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        return p;
    }
    // Makes the seat a gamepad seat that names no pad: instance -1, no name, no GUID. This is the
    // open state that auto-assignment has to fill.
    void gamepad(int seat) { oui_assign_controller(state_, seat, BIND_SOURCE_GAMEPAD, -1, nullptr, nullptr); }
    std::string dir_, keys_;
    LauncherInputState* state_ = nullptr;
};

TEST_F(PsxSeats, WithoutPadsSeatsTakeSavedProfilesInTurn)
{
    padbind_psx_rename(bind_psx_padbind_path(), kGuidA, "Left Hand");
    padbind_psx_remember(g_padbind_psx_path, kGuidB, "", -1);
    gamepad(0);
    gamepad(1);
    gamepad(2);
    // Null with a count of 0 means no pad is connected, leaving the saved profiles as the one
    // source. Seats 0 and 1 take A and B in the order they were stored, with instance -1 because
    // neither is plugged in.
    bind_psx_autoassign_pads(state_, nullptr, 0);
    EXPECT_STREQ(state_->seats[0].pad_guid, kGuidA);
    EXPECT_STREQ(state_->seats[0].pad_display_name, "Left Hand");
    EXPECT_EQ(state_->seats[0].pad_instance, -1);
    EXPECT_STREQ(state_->seats[1].pad_guid, kGuidB);
    // The literal is split because a hex escape swallows all hex digits after it: without the gap,
    // \xA6 and 00010000 would be read as one oversized escape. The three bytes are an ellipsis in
    // UTF-8.
    EXPECT_STREQ(state_->seats[1].pad_display_name, "Controller \xE2\x80\xA6" "00010000");
    EXPECT_STREQ(state_->seats[2].pad_guid, "");  // every profile is held
}

TEST_F(PsxSeats, CustomNameWinsOverTheNameSdlReports)
{
    padbind_psx_rename(bind_psx_padbind_path(), kGuidA, "Mine");
    gamepad(0);
    BindPad pads[] = {pad(3, "Xbox 360 Controller", kGuidA)};
    bind_psx_autoassign_pads(state_, pads, 1);
    EXPECT_EQ(state_->seats[0].pad_instance, 3);
    EXPECT_STREQ(state_->seats[0].pad_display_name, "Mine");
    // A pad without a custom name takes SDL's; leaving for the game keeps it.
    gamepad(1);
    // Pad 3 is listed again although seat 0 already plays on it. Seat 1 must therefore skip it and
    // take pad 4.
    BindPad two[] = {pad(3, "Xbox 360 Controller", kGuidA), pad(4, "Wireless Pad", kGuidB)};
    bind_psx_autoassign_pads(state_, two, 2);
    EXPECT_EQ(state_->seats[1].pad_instance, 4);
    EXPECT_STREQ(state_->seats[1].pad_display_name, "Wireless Pad");
    bind_psx_persist_pads(state_, two, 2);
    char name[64];
    // The name is read back through the profile lookup, not from the seat, so this checks what was
    // stored.
    padbind_psx_name(g_padbind_psx_path, kGuidB, name, sizeof name);
    EXPECT_STREQ(name, "Wireless Pad");
}

TEST_F(PsxSeats, DeleteGamepadFreesEverySeatOfThatPad)
{
    BindPad pads[] = {pad(0, "Pad", kGuidA)};
    // Seats 1 and 4 get the same instance and GUID, which shows whether one pad's seats are all
    // released together. Seat 2 sits on a different pad and has to keep its gamepad.
    for (int s : {1, 4}) oui_assign_controller(state_, s, BIND_SOURCE_GAMEPAD, 0, "Pad", kGuidA);
    oui_assign_controller(state_, 2, BIND_SOURCE_GAMEPAD, 7, "Other", kGuidB);
    bind_psx_save_profile(state_, 2);
    ASSERT_EQ(bind_psx_profile_count(), 1);
    bind_psx_forget_pad(state_, 2);
    EXPECT_EQ(bind_psx_profile_count(), 0);
    EXPECT_EQ(state_->seats[1].input_source, BIND_SOURCE_KEYBOARD);
    EXPECT_EQ(state_->seats[4].input_source, BIND_SOURCE_KEYBOARD);
    EXPECT_EQ(state_->seats[2].input_source, BIND_SOURCE_GAMEPAD);
    (void)pads;
}

TEST_F(PsxSeats, SavedPadNotConnectedIsListedAndChosen)
{
    padbind_psx_rename(bind_psx_padbind_path(), kGuidA, "Old Faithful");
    // The connected pad has a GUID other than the saved one, so the list must hold two entries:
    // the saved profile first, then the live pad.
    state_->pads[0] = pad(2, "Wireless Pad", kGuidB);
    state_->pad_count = 1;
    BindSourceEntry e[BIND_SOURCE_ENTRIES];
    int n = bind_input_source_entries(state_, 0, e, BIND_SOURCE_ENTRIES);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(e[0].label, "Old Faithful (disconnected)");
    EXPECT_FALSE(e[0].connected);
    EXPECT_STREQ(e[1].label, "Wireless Pad");
    // The "(disconnected)" suffix belongs to the list label alone. The seat takes the plain
    // profile name, and its instance stays -1 until the pad turns up.
    bind_choose_source_entry(state_, 0, &e[0]);
    EXPECT_STREQ(state_->seats[0].pad_guid, kGuidA);
    EXPECT_EQ(state_->seats[0].pad_instance, -1);
    EXPECT_STREQ(state_->seats[0].pad_display_name, "Old Faithful");
    EXPECT_STREQ(bind_input_source_label(state_, 0, false, false), "Old Faithful");
}

// Two pads of one model: listed as two entries, each for its own seat.
TEST(InputSourceList, IdenticalPadsAreTwoEntries)
{
    LauncherInputState* s = new LauncherInputState;
    bind_state_clear(s);
    s->console_id = "nds";
    s->player_count = 2;
    for (int i = 0; i < 2; i++) {
        s->pads[i].instance = 10 + i;
        std::snprintf(s->pads[i].name, sizeof s->pads[i].name, "Twin");
        // Both pads share name and GUID, so the instance, 10 or 11, is all that tells them apart.
        std::snprintf(s->pads[i].guid, sizeof s->pads[i].guid, "%s", kGuidA);
    }
    s->pad_count = 2;
    BindSourceEntry e[BIND_SOURCE_ENTRIES];
    ASSERT_EQ(bind_input_source_entries(s, 0, e, BIND_SOURCE_ENTRIES), 2);
    EXPECT_STREQ(e[0].label, "Twin");
    EXPECT_STREQ(e[1].label, "Twin (2)");
    bind_choose_source_entry(s, 0, &e[0]);
    // A pad held by another seat stays in the list and is merely disabled, which is why the count
    // is still 2.
    ASSERT_EQ(bind_input_source_entries(s, 1, e, BIND_SOURCE_ENTRIES), 2);
    EXPECT_TRUE(e[0].disabled);   // seat 1 plays on it
    EXPECT_FALSE(e[1].disabled);
    bind_choose_source_entry(s, 1, &e[0]);  // refused
    EXPECT_EQ(s->seats[1].input_source, BIND_SOURCE_NONE);
    bind_choose_source_entry(s, 1, &e[1]);
    EXPECT_EQ(s->seats[0].pad_instance, 10);
    EXPECT_EQ(s->seats[1].pad_instance, 11);
    // The entries are a snapshot, so the list is built again to see the new choice. Selection
    // follows the instance: seat index 1 holds 11, hence the second twin and not the first.
    ASSERT_EQ(bind_input_source_entries(s, 1, e, BIND_SOURCE_ENTRIES), 2);
    EXPECT_FALSE(e[0].selected);
    EXPECT_TRUE(e[1].selected);

    s->pad_count = 0;  // nothing connected: no pad entry at all
    EXPECT_EQ(bind_input_source_entries(s, 1, e, BIND_SOURCE_ENTRIES), 0);
    // A gamepad seat shows its stored name, unless that is empty or the bare word "Gamepad"; then
    // the GUID is shown. For the keyboard, the last flag is true in both rows and the mouse flag
    // decides whether "+ Mouse" is added.
    struct {
        int source;
        const char* name;
        bool mouse, keyboard_mouse;
        const char* label;
    } cases[] = {{0, "", false, false, "None"},          {1, "", true, true, "Keyboard + Mouse"},
                 {1, "", false, true, "Keyboard"},        {2, "My Pad", false, false, "My Pad"},
                 {2, "Gamepad", false, false, kGuidA},    {2, "", false, false, kGuidA}};
    for (const auto& c : cases) {
        oui_assign_controller(s, 0, c.source, 3, c.name, kGuidA);
        EXPECT_STREQ(bind_input_source_label(s, 0, c.mouse, c.keyboard_mouse), c.label);
    }
    delete s;
}

// What the dashboard's player card says a seat plays with: "connected" only
// while the seat's pad (or, for a seat that names none, a free pad) is there.
TEST(SeatConnection, ConnectedOnlyWhileThePadIs)
{
    LauncherInputState* s = new LauncherInputState;
    // Example: with pads = 2, instances 10 and 11 are present, so a seat on 11 is connected and
    // one on 12 is missing. With pads = 1 there is only model A, so a seat asking for model B by
    // GUID is missing even though a pad is free.
    struct Case {
        const char* name;
        int source, instance;
        const char* guid;
        int pads;            // connected: instance 10 (model A), then 11 (model B)
        bool other_holds_10; // seat 1 plays on pad 10
        int want;
    } cases[] = {
        {"nothing", BIND_SOURCE_NONE, -1, "", 2, false, BIND_SEAT_NOT_ASSIGNED},
        {"keyboard", BIND_SOURCE_KEYBOARD, -1, "", 0, false, BIND_SEAT_KEYBOARD},
        {"gamepad, no pad at all", BIND_SOURCE_GAMEPAD, -1, "", 0, false, BIND_SEAT_PAD_MISSING},
        {"its pad by instance", BIND_SOURCE_GAMEPAD, 11, "", 2, false, BIND_SEAT_PAD_CONNECTED},
        {"its pad unplugged", BIND_SOURCE_GAMEPAD, 12, "", 2, false, BIND_SEAT_PAD_MISSING},
        {"its model by GUID", BIND_SOURCE_GAMEPAD, -1, kGuidB, 2, false, BIND_SEAT_PAD_CONNECTED},
        {"another model only", BIND_SOURCE_GAMEPAD, -1, kGuidB, 1, false, BIND_SEAT_PAD_MISSING},
        {"names none, a pad is free", BIND_SOURCE_GAMEPAD, -1, "", 1, false, BIND_SEAT_PAD_CONNECTED},
        {"names none, the only pad is taken", BIND_SOURCE_GAMEPAD, -1, "", 1, true, BIND_SEAT_PAD_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state object serves all cases, so it is cleared here to drop the pads and seats of
        // the case before.
        bind_state_clear(s);
        s->console_id = "snes";
        s->player_count = 2;
        const char* guids[2] = {kGuidA, kGuidB};
        for (int i = 0; i < c.pads; i++) {
            s->pads[i].instance = 10 + i;
            std::snprintf(s->pads[i].name, sizeof s->pads[i].name, "Pad");
            std::snprintf(s->pads[i].guid, sizeof s->pads[i].guid, "%s", guids[i]);
        }
        s->pad_count = c.pads;
        // The seat fields are written directly, not through oui_assign_controller, so that
        // combinations such as an instance with an empty GUID reach the check exactly as tabled.
        s->seats[0].input_source = c.source;
        s->seats[0].pad_instance = c.instance;
        std::snprintf(s->seats[0].pad_guid, sizeof s->seats[0].pad_guid, "%s", c.guid);
        if (c.other_holds_10) {
            s->seats[1].input_source = BIND_SOURCE_GAMEPAD;
            s->seats[1].pad_instance = 10;
        }
        EXPECT_EQ(bind_seat_connection(s, 0), c.want);
    }
    delete s;
}

TEST(PadNames, DefaultDisplayNames)
{
    char out[64];
    // A short GUID is shown whole, a long one as an ellipsis and its last eight digits, and an
    // empty one leaves the bare word without a trailing space.
    bind_default_pad_name("abc", out, sizeof out);
    EXPECT_STREQ(out, "Controller abc");
    bind_default_pad_name(kGuidA, out, sizeof out);
    EXPECT_STREQ(out, "Controller \xE2\x80\xA6" "10010000");
    bind_default_pad_name("", out, sizeof out);
    EXPECT_STREQ(out, "Controller");
}

TEST(ControllerTypes, SourceModesAndRows)
{
    LauncherInputState* s = new LauncherInputState;
    bind_state_clear(s);
    s->console_id = "snes";
    s->button_count = 12;
    s->controller_types_supported = s->controller_types_per_seat = true;
    oui_assign_controller(s, 0, BIND_SOURCE_KEYBOARD, -1, nullptr, nullptr);
    EXPECT_EQ(s->seats[0].controller_type, 2);
    oui_set_controller_type(s, 0, 1);  // a Keyboard seat takes only type 2
    EXPECT_EQ(s->seats[0].controller_type, 2);
    // Changing the source also moves the type: the keyboard seat stood at 2, the gamepad seat
    // starts at 1. The slot is one above the instance, so 5 gives 6.
    oui_assign_controller(s, 0, BIND_SOURCE_GAMEPAD, 5, "Pad", kGuidA);
    EXPECT_EQ(s->seats[0].controller_type, 1);
    EXPECT_EQ(s->seats[0].pad_slot, 6);
    // An excessive type is brought to 2 here, not ignored; if it were ignored, the seat would
    // still be at 1.
    oui_set_controller_type(s, 0, 9);
    EXPECT_EQ(s->seats[0].controller_type, 2);
    EXPECT_EQ(oui_seat_row_count(s, 0), 12);

    s->console_id = "genesis";
    // With modes present, the row count comes from the chosen mode and not from button_count,
    // which is still 12. Mode 0 has 8 rows, so the two sources can be told apart. Unlike the 9
    // above, an unknown type leaves the seat alone.
    s->modes[0] = {0, "3-Button", 8};
    s->modes[1] = {1, "6-Button", 12};
    s->mode_count = 2;
    oui_set_controller_type(s, 1, 0);
    EXPECT_EQ(oui_seat_row_count(s, 1), 8);
    oui_set_controller_type(s, 1, 5);  // not a mode: unchanged
    EXPECT_EQ(oui_seat_row_count(s, 1), 8);
    oui_set_controller_type(s, 1, 1);
    EXPECT_EQ(oui_seat_row_count(s, 1), 12);
    delete s;
}

}  // namespace
