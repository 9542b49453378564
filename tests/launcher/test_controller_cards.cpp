// The rules of the controller page's optional cards and of the PlayStation
// key table: which card shows for which seat (motion and camera only ever for
// player 1), the camera mod lookup through the provider table, the gyro
// readout with its clamp and the meter's geometry, the mouse-button choices
// and the "Also bound to" list with its length cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/input/bind_model.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/profiles/console_profile.h"
#include "launcher/sections/controller_cards.h"
#include "launcher/sections/section_registry.h"
#include "launcher/settings/settings_model.h"
#include "launcher/state/binding_state.h"
#include "launcher/state/launcher_state.h"
#include "mods/provider.h"
#include "tests/support/child_process.h"

namespace {

// A launcher state for a title; the binding seats taken from its settings.
struct Title {
    std::unique_ptr<LauncherState> s{new LauncherState};
    std::string old_cwd;
    // Changes into a fresh folder before the state is set up, so whatever the state looks up by a
    // relative path is found there. The working directory belongs to the process: two of these
    // alive at once must end in reverse order for the first directory to come back.
    Title(const char* system, int players, int ports, bool mouse, bool motion)
    {
        char buf[4096];
        // If getcwd fails the dot stands in, and the destructor's chdir then leaves the directory
        // as it is.
        old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
        const std::string dir = fresh_test_dir();
        EXPECT_EQ(chdir(dir.c_str()), 0);
        LauncherDescriptor d{};
        d.system_name = system;
        d.player_count = players;
        d.pad_port_count = ports;
        d.mouse = mouse;
        d.motion = motion;
        oui_state_init(s.get(), nullptr, &d, nullptr);
        // Needs the settings that oui_state_init has put in place, so it cannot come earlier.
        oui_binding_seats_in(s.get());
    }
    // GCC's unused-result warning ignores a plain cast to void; the added ! makes it an expression
    // whose value may be dropped. A destructor could do little about a failure anyway.
    ~Title() { (void)!chdir(old_cwd.c_str()); }
};

TEST(ControllerCards, WhichCardsShowForWhichSeat)
{
    struct Case {
        const char* what;
        const char* system;
        int players, ports;
        bool mouse, motion;
        // Seats count from 0, so seat 3 is player 4. Source 1 is the keyboard and 2 a gamepad.
        int seat, source;
        bool pak, mouse_card, motion_card;
    };
    // Neighbouring rows are best read in pairs. The two N64 rows differ only in the seat, and 4 is
    // the first one past four players. The first two SNES rows differ only in the source, 1
    // against 2, and only the mouse card follows it.
    const Case cases[] = {
        {"N64 seat inside the ports", "NINTENDO 64", 4, 4, false, false, 3, 2, true, false, false},
        {"N64 seat past the players", "NINTENDO 64", 4, 4, false, false, 4, 2, false, false, false},
        {"SNES without ports", "SUPER NINTENDO", 2, 0, true, true, 0, 1, false, true, true},
        {"mouse needs the keyboard", "SUPER NINTENDO", 2, 0, true, true, 0, 2, false, false, true},
        {"mouse on a keyboard seat 2", "SUPER NINTENDO", 2, 0, true, false, 1, 1, false, true, false},
        {"no mouse offered", "SUPER NINTENDO", 2, 0, false, false, 0, 1, false, false, false},
        {"motion for player 2", "SUPER NINTENDO", 2, 0, false, true, 1, 1, false, false, false},
        {"motion on PlayStation player 8", "PLAYSTATION", 8, 2, false, true, 7, 1, false, false, false},
        {"motion on PlayStation player 1", "PLAYSTATION", 8, 2, false, true, 0, 2, true, false, true},
    };
    for (const Case& c : cases) {
        // A fresh state per row, so a source set for one row cannot reach the next.
        Title t(c.system, c.players, c.ports, c.mouse, c.motion);
        // Set after the constructor has filled the seats, which would otherwise overwrite it.
        t.s->input.bind.seats[c.seat].input_source = c.source;
        EXPECT_EQ(oui_cfg_pak_shown(t.s.get(), c.seat), c.pak) << c.what;
        EXPECT_EQ(oui_cfg_mouse_shown(t.s.get(), c.seat), c.mouse_card) << c.what;
        EXPECT_EQ(oui_cfg_motion_shown(t.s.get(), c.seat), c.motion_card) << c.what;
    }
}

// What a port carries is its Transfer Pak switch, for the dashboard's cards
// and the controller page alike: on (1), off (-1), or 0, which is on exactly
// while a cartridge is set. An N64 port the player emptied of its pak has
// none (it used to keep a Transfer Pak whatever the switch said).
TEST(ControllerCards, APortCarriesWhatItsSwitchSays)
{
    struct Case {
        const char* what;
        int32_t sw;
        const char* cart;
        int32_t kind;
    } cases[] = {
        {"never chosen, no cartridge", 0, "", 0}, {"never chosen, a cartridge", 0, "/gb/Red.gb", 1},
        {"switched on, empty", 1, "", 1},         {"switched off with a cartridge", -1, "/gb/Red.gb", 0},
        {"switched off", -1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Title t("NINTENDO 64", 2, 2, false, false);
        LauncherState* s = t.s.get();
        s->desc.accessory_ports = 1;
        // Despite its name, this field holds the Transfer Pak switch here. Index 1 is the second
        // port; port 0 stays at its defaults, so the section's visibility below depends on index 1
        // alone.
        s->settings.battery_save_switch[1] = c.sw;
        std::snprintf(s->settings.transfer_pak_rom[1], sizeof s->settings.transfer_pak_rom[1], "%s", c.cart);
        const AccessoryKind* k = oui_accessory_kind(s, 1);
        EXPECT_EQ(k->kind, c.kind);
        // Kind 0 has nothing to draw and carries a null pointer, so a caller has to test draw
        // before calling it.
        EXPECT_EQ(k->draw != nullptr, c.kind == 1);
        EXPECT_EQ(k->kind, oui_pak_kind(s, 1)) << "the controller page's combo";
        EXPECT_EQ(oui_section_tpak_visible(s), c.kind == 1) << "port 1 carries nothing";
        EXPECT_EQ(oui_accessory_kind(s, 2)->kind, 0) << "no third port";
        // The toggle starts from what the port carries, not from the raw switch. A switch of 0
        // with a cartridge counts as on and goes to kind 0; a switch of 0 without one goes to kind
        // 1.
        oui_toggle_pak(s, 1);
        EXPECT_EQ(oui_accessory_kind(s, 1)->kind, 1 - c.kind) << "the combo's choice flips it";
    }
}

// A provider whose feature rows the test lists.
struct Features {
    std::vector<ModFeatureRow> rows;
    // Static, because the provider table holds plain function pointers; the object comes back
    // through ctx.
    static int32_t count(void* ctx) { return static_cast<int32_t>(static_cast<Features*>(ctx)->rows.size()); }
    static int32_t row(void* ctx, int32_t i, ModFeatureRow* out)
    {
        auto* f = static_cast<Features*>(ctx);
        // An index outside the rows returns 0 and leaves out unwritten, so a caller must look at
        // the result before using the row.
        if (i < 0 || i >= static_cast<int32_t>(f->rows.size())) return 0;
        *out = f->rows[i];
        return 1;
    }
    // The table stores this object's address, so the object has to outlive it and stay in place.
    // Members not set here are zero.
    ModProviderOps ops() { ModProviderOps o{}; o.context = this; o.feature_count = count; o.feature_row = row; return o; }
};

ModFeatureRow feature(bool enabled, bool camera)
{
    ModFeatureRow r{};
    r.enabled = enabled;
    r.camera_input = camera;
    return r;
}

TEST(ControllerCards, CameraCardNeedsAnEnabledCameraFeatureAndPlayerOne)
{
    struct Case {
        const char* what;
        std::vector<ModFeatureRow> rows;
        bool drop_row_member;
        // The position in the provider's own numbering, or -1. In the row that expects 2, feature
        // 0 is no camera, feature 1 is disabled, and 2 wins over 3, which would qualify as well.
        int index;
    };
    const Case cases[] = {
        {"no features", {}, false, -1},
        {"camera feature disabled", {feature(false, true)}, false, -1},
        {"enabled but not camera", {feature(true, false)}, false, -1},
        {"first enabled camera feature", {feature(true, false), feature(false, true), feature(true, true), feature(true, true)},
         false, 2},
        {"table without the row member", {feature(true, true)}, true, -1},
    };
    for (const Case& c : cases) {
        Features f;
        f.rows = c.rows;
        ModProviderOps ops = f.ops();
        // The count still reports one feature, but without the row function none can be read, so
        // the lookup has to answer -1 rather than call a null pointer.
        if (c.drop_row_member) ops.feature_row = nullptr;
        EXPECT_EQ(oui_camera_feature_index(&ops), c.index) << c.what;
        Title t("NINTENDO ENTERTAINMENT SYSTEM", 2, 0, false, false);
        // ops is declared before t and so is destroyed after it, which keeps this pointer valid
        // for the state's whole life.
        t.s->mod_provider = &ops;
        for (int seat = 0; seat < 8; seat++)
            EXPECT_EQ(oui_cfg_camera_shown(t.s.get(), seat), seat == 0 && c.index >= 0) << c.what << " seat " << seat;
    }
    EXPECT_EQ(oui_camera_feature_index(nullptr), -1);
}

// The rate is stored even when sample is false. The readout has to go by the flag: Plain Pad below
// carries 9.0 and still reads 0.
ConnectedPad pad(uint32_t id, const char* name, const char* guid, bool sample, float rate)
{
    ConnectedPad p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    p.has_gyro_sample = sample;
    p.gyro_sample = rate;
    return p;
}

BindSeat seat(int source, int instance, const char* guid)
{
    BindSeat s{};
    s.input_source = source;
    // -1 stands for no instance. 0 is a real pad, so a test for zero or for a true value would
    // miss the first one.
    s.pad_instance = instance;
    std::snprintf(s.pad_guid, sizeof s.pad_guid, "%s", guid);
    return s;
}

TEST(ControllerCards, GyroReadoutFindsTheSeatsPadAndClampsItsOutput)
{
    // Two pads share the GUID 0300bbbb. Instances 3 and 5 tell them apart, while a lookup by GUID
    // gets the earlier one.
    const ConnectedPad pads[] = {
        pad(0, "Pad Zero", "0300aaaa", true, 1.0f),
        pad(3, "Motion Pad", "0300bbbb", true, -0.5f),
        pad(4, "Plain Pad", "0300cccc", false, 9.0f),
        pad(5, "Second Motion Pad", "0300bbbb", true, 30.0f),
    };
    struct Case {
        const char* what;
        BindSeat seat;
        float sensitivity;
        int source;
        const char* name;  // the pad found
        float rate, output;
        const char* line;
    };
    // The outputs fit -rate x sensitivity x 128, held to 1536 either way: -0.5 at sensitivity 2
    // gives 128, and 30 at 1 would be -3840 but stops at -1536. The keyboard row names an instance
    // that is present and still finds no pad, so the source is decided first. GUIDs match in
    // either letter case.
    const Case cases[] = {
        {"keyboard seat", seat(1, 3, "0300bbbb"), 1, GYRO_NO_PAD, nullptr, 0, 0, "No gyro controller detected"},
        {"instance 0 is a pad", seat(2, 0, ""), 1, GYRO_PAD_WITH_SAMPLE, "Pad Zero", 1, -128, "Pad Zero"},
        {"by instance", seat(2, 3, ""), 2, GYRO_PAD_WITH_SAMPLE, "Motion Pad", -0.5f, 128, "Motion Pad"},
        {"by GUID, the first pad of the model", seat(2, -1, "0300BBBB"), 1, GYRO_PAD_WITH_SAMPLE, "Motion Pad", -0.5f, 64,
         "Motion Pad"},
        {"clamped high", seat(2, 5, ""), 1, GYRO_PAD_WITH_SAMPLE, "Second Motion Pad", 30, -1536, "Second Motion Pad"},
        {"pad without a sensor", seat(2, 4, ""), 4, GYRO_PAD_WITHOUT_SAMPLE, "Plain Pad", 0, 0,
         "Selected controller has no gyro sensor"},
        {"pad away", seat(2, 9, "0300dddd"), 1, GYRO_NO_PAD, nullptr, 0, 0, "No gyro controller detected"},
        {"no instance, no GUID", seat(2, -1, ""), 1, GYRO_NO_PAD, nullptr, 0, 0, "No gyro controller detected"},
    };
    for (const Case& c : cases) {
        GyroReadout r = oui_gyro_readout(c.seat, pads, 4, c.sensitivity);
        EXPECT_EQ(r.source, c.source) << c.what;
        // With no pad found both sides are null, which EXPECT_STREQ takes as equal.
        EXPECT_STREQ(r.pad ? r.pad->name : nullptr, c.name) << c.what;
        EXPECT_FLOAT_EQ(r.rate, c.rate) << c.what;
        EXPECT_FLOAT_EQ(r.output, c.output) << c.what;
        EXPECT_STREQ(oui_gyro_status_line(r), c.line) << c.what;
    }
    // The clamp on the other side, and a reading that is not a number.
    ConnectedPad odd[] = {pad(1, "A", "g1", true, -40.0f), pad(2, "B", "g2", true, NAN)};
    EXPECT_FLOAT_EQ(oui_gyro_readout(seat(2, 1, ""), odd, 2, 4).output, 1536);
    // NaN fails every ordered comparison, so a clamp made of comparisons can let it through. It
    // has to come out as 0 in both the rate and the output.
    GyroReadout nan = oui_gyro_readout(seat(2, 2, ""), odd, 2, 1);
    EXPECT_FLOAT_EQ(nan.output, 0);
    EXPECT_FLOAT_EQ(nan.rate, 0);
    // The count still says 2, so the null list has to be noticed before the count is trusted.
    EXPECT_EQ(oui_gyro_readout(seat(2, 1, ""), nullptr, 2, 1).source, GYRO_NO_PAD);

    char text[96];
    GyroReadout r = oui_gyro_readout(seat(2, 3, ""), pads, 4, 1);
    oui_gyro_readout_text(r, text, sizeof text);
    // The output and the sensor rate have opposite signs: a rate of -0.50 gives +64.
    EXPECT_STREQ(text, "Output +64 / 1536   Sensor -0.50 rad/s");
    // Zero has to print with a plus. A negative zero, which negating a rate of 0 produces, would
    // print as -0.
    oui_gyro_readout_text(oui_gyro_readout(seat(1, -1, ""), pads, 4, 1), text, sizeof text);
    EXPECT_STREQ(text, "Output +0 / 1536   Sensor +0.00 rad/s");
}

TEST(ControllerCards, GyroMeterGeometry)
{
    struct Case {
        float available, output;
        float width, centre;
        float ticks[5];
        bool bar;
        float needle;
    };
    // The width is the space available, held to 0 to 360, with ticks at 10, 30, 50, 70 and 90
    // percent. The needle stands at centre + output / 1536 x centre: 768 gives 180 + 90 = 270, and
    // -384 on a width of 200 gives 100 - 25 = 75. The bar depends on the output alone, so the last
    // row keeps it at width 0.
    const Case cases[] = {
        {800, 0, 360, 180, {36, 108, 180, 252, 324}, false, 180},
        {800, 768, 360, 180, {36, 108, 180, 252, 324}, true, 270},
        {800, -1536, 360, 180, {36, 108, 180, 252, 324}, true, 0},
        {800, 1536, 360, 180, {36, 108, 180, 252, 324}, true, 360},
        {200, -384, 200, 100, {20, 60, 100, 140, 180}, true, 75},
        {-5, 100, 0, 0, {0, 0, 0, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        GyroMeter m = oui_gyro_meter(c.available, c.output);
        SCOPED_TRACE(testing::Message() << "available " << c.available << " output " << c.output);
        EXPECT_FLOAT_EQ(m.width, c.width);
        EXPECT_FLOAT_EQ(m.height, 26);
        EXPECT_FLOAT_EQ(m.centre, c.centre);
        // A tolerance is needed here because fractions such as 0.1 and 0.3 have no exact binary
        // form.
        for (int k = 0; k < 5; k++) EXPECT_NEAR(m.ticks[k], c.ticks[k], 1e-3) << k;
        EXPECT_EQ(m.bar, c.bar);
        EXPECT_FLOAT_EQ(m.needle, c.needle);
    }
}

TEST(ControllerCards, MouseButtonChoicesAreNoneAndTheProfileButtons)
{
    const ConsoleProfile* snes = oui_console_profile_by_id("snes");
    ASSERT_NE(snes, nullptr);
    // One place more than the largest button count, for the None entry in front.
    OuiComboItem items[1 + PROFILE_MAX_BUTTONS];
    const int n = oui_mouse_button_items(snes, items, 1 + PROFILE_MAX_BUTTONS);
    ASSERT_EQ(n, 1 + snes->button_count);
    EXPECT_EQ(items[0].value, -1);
    EXPECT_STREQ(items[0].text, "None");
    for (int i = 0; i < snes->button_count; i++) {
        // The value is the button's index while its place in the list is one higher, because of
        // None; mixing the two up shifts a choice by one button.
        EXPECT_EQ(items[1 + i].value, i);
        EXPECT_STREQ(items[1 + i].text, snes->buttons[i].name);
    }
    // A short array is filled and the number written comes back: None and the first two buttons.
    EXPECT_EQ(oui_mouse_button_items(snes, items, 3), 3);
    EXPECT_EQ(oui_mouse_button_items(nullptr, items, 3), 1);
    // Whatever lies outside 0 to button_count - 1 reads as None, on both sides; with 12 buttons,
    // 12 is the first value too high.
    const struct {
        int32_t value;
        const char* name;
    } previews[] = {{-1, "None"}, {0, snes->buttons[0].name}, {snes->button_count - 1, snes->buttons[snes->button_count - 1].name},
                    {snes->button_count, "None"}, {-7, "None"}};
    for (const auto& p : previews) EXPECT_STREQ(oui_mouse_button_name(snes, p.value), p.name) << p.value;

    // What a choice stores: the index, -1 for "None" (any negative), and
    // nothing for a fourth mouse button.
    Title t("SUPER NINTENDO", 2, 0, true, false);
    const struct {
        int32_t button, value, stored[3];
    } choices[] = {{0, 5, {5, 2, -1}}, {2, 3, {5, 2, 3}}, {1, -1, {5, -1, 3}}, {2, -9, {5, -1, -1}}, {3, 4, {5, -1, -1}}};
    // The choices run one after another on the same state, so a row's stored values include the
    // earlier ones. The first row also shows the starting values of the other two buttons, 2 and
    // -1.
    for (const auto& c : choices) {
        oui_set_mouse_button(t.s.get(), c.button, c.value);
        for (int b = 0; b < 3; b++) EXPECT_EQ(t.s->settings.mouse_buttons[b], c.stored[b]) << c.button << "," << c.value;
    }
}

// Labels of a PlayStation seat: primary and alternate per action.
struct PsxLabels {
    std::unique_ptr<LauncherInputState> b{new LauncherInputState};
    PsxLabels()
    {
        std::memset(b.get(), 0, sizeof *b);
        // The primary labels P0 to P23 are all different, so two actions share a key only where a
        // test sets it. The alternates all read (unbound), and that shared text must not count as
        // a common key.
        for (int a = 0; a < 24; a++) {
            set(a, 0, ("P" + std::to_string(a)).c_str());
            set(a, 1, "(unbound)");
        }
    }
    // The indices are slot, seat and action. The seat is fixed at 1, which is the seat the tests
    // pass to oui_psx_also_bound.
    void set(int a, int slot, const char* label) { std::snprintf(b->bind_labels[slot][1][a], BIND_LABEL_SIZE, "%s", label); }
};

TEST(ControllerCards, AlsoBoundListsTheOtherActionsOfALabel)
{
    static const char* const kNames[24] = {"Up",          "Down",         "Left",         "Right",   "Triangle",
                                           "Cross",       "Circle",       "Square",       "L1",      "L2",
                                           "R1",          "R2",           "Select",       "Start",   "L3",
                                           "R3",          "L-Stick Up",   "L-Stick Down", "L-Stick Left",
                                           "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> bound_to_k;  // (action, slot) holding "K"
        int action, slot;
        const char* expected;
    };
    // Names come out in action order, whatever order they were set in: Down (1) stands before
    // Circle (6). Only the slot asked about is left out, so an action whose other slot has the
    // same key lists itself.
    const Case cases[] = {
        {"Cross and Circle", {{5, 0}, {6, 0}}, 5, 0, "Circle"},
        {"and the other way", {{5, 0}, {6, 0}}, 6, 0, "Cross"},
        {"alternate slots count", {{5, 0}, {6, 1}, {1, 1}}, 5, 0, "Down, Circle"},
        {"the same action's other slot", {{5, 0}, {5, 1}}, 5, 1, "Cross"},
        {"bound once", {{5, 0}}, 5, 0, ""},
        {"an unbound slot lists nothing", {}, 5, 1, ""},
    };
    for (const Case& c : cases) {
        PsxLabels l;
        for (auto [a, slot] : c.bound_to_k) l.set(a, slot, "K");
        // One byte more than the limit, for the closing zero.
        char out[ALSO_BOUND_LIMIT + 1];
        oui_psx_also_bound(l.b.get(), 1, c.action, c.slot, kNames, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.what;
    }
}

TEST(ControllerCards, AlsoBoundStopsBeforeTheNameThatPasses159Characters)
{
    // 24 names of 20 characters on one key: each entry takes 22 with ", ".
    std::vector<std::string> owned;
    const char* names[24];
    for (int a = 0; a < 24; a++) {
        char n[32];
        std::snprintf(n, sizeof n, "Action number %02d xyz", a);
        owned.push_back(n);
    }
    // Taken only after all strings are in: a growing vector moves its strings, which can
    // invalidate pointers into them.
    for (int a = 0; a < 24; a++) names[a] = owned[a].c_str();
    PsxLabels l;
    for (int a = 0; a < 24; a++) l.set(a, 0, "K");
    // Larger than the 159 characters allowed, so the limit stops the list here and not the buffer.
    char out[256];
    // 20 + 6 x 22 = 152 fits; a seventh name would make 174.
    EXPECT_EQ(oui_psx_also_bound(l.b.get(), 1, 0, 0, names, out, sizeof out), 7);
    EXPECT_EQ(std::strlen(out), 152u);
    // Action 0 is the one asked about, so the list runs from 01 to 07 and its last name starts at
    // 6 x 22 = 132.
    EXPECT_EQ(std::string(out).rfind("Action number 07 xyz"), 132u);
    // A list of exactly 159 characters is kept whole: 137 + ", " + 20.
    owned[1] = std::string(137, 'n');
    // Assigning to the string can move its text, so the pointer has to be taken again.
    names[1] = owned[1].c_str();
    EXPECT_EQ(oui_psx_also_bound(l.b.get(), 1, 0, 0, names, out, sizeof out), 2);
    EXPECT_EQ(std::strlen(out), 159u);
    // A long name stops the list; no shorter one after it slips in.
    owned[2] = std::string(150, 'm');
    names[2] = owned[2].c_str();
    // 137 + 2 + 150 = 289 is over the limit. Number 03 would have fitted, with exactly 159, but
    // the list has already ended.
    EXPECT_EQ(oui_psx_also_bound(l.b.get(), 1, 0, 0, names, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), owned[1]);
    // A small buffer cuts on a whole name too.
    char small[30];
    // Puts 20-character names back in the first two places. Both would need 42 characters and a
    // closing zero; 30 bytes hold one.
    names[1] = owned[3].c_str();
    names[2] = owned[4].c_str();
    EXPECT_EQ(oui_psx_also_bound(l.b.get(), 1, 0, 0, names, small, sizeof small), 1);
    EXPECT_STREQ(small, "Action number 03 xyz");
}

}  // namespace
