// The launcher's gamepad layer on SDL's virtual joysticks: which pads a
// refresh describes and keeps open, a slot kept while its pad stays and
// given to the next pad once it goes, the idle rule (no button held, every
// axis within -7,999..+7,999) and the gyroscopes switched on and off with
// the title's motion controls. SDL2's virtual pads have no sensor, so the
// gyroscope tests stand a table of their own in for SDL's calls.
#include <SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/platform/launcher_gamepads.h"
#include "tests/launcher/virtual_pad.h"

namespace {

class Gamepads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override
    {
        oui_gamepads_close();
        for (int id : attached_) detach(id);
        SDL_Quit();
    }

    // A virtual game controller at rest (SDL reads a fresh virtual trigger
    // as half pressed); returns its instance id.
    int attach(const char* name = "Test Pad", uint16_t product = 0x028e)
    {
        int dev = virtual_pad_attach(name, product);
        int id = SDL_JoystickGetDeviceInstanceID(dev);
        // The virtual pad's own handle sets its buttons and axes; the
        // layer's handle is a second reference to the same device.
        SDL_Joystick* js = SDL_JoystickOpen(dev);
        EXPECT_NE(js, nullptr) << SDL_GetError();
        joysticks_[id] = js;
        attached_.push_back(id);
        axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        return id;
    }
    // Unplugs a pad: SDL forgets the device once its last handle closes.
    void detach(int id)
    {
        auto js = joysticks_.find(id);
        if (js == joysticks_.end()) return;
        int index = -1;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
        SDL_JoystickClose(js->second);
        joysticks_.erase(js);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }
    // value as the game controller reports it; SDL maps a trigger's raw
    // -32768..32767 onto 0..32767 (rounding down), so the raw value is the
    // smallest that maps onto it.
    void axis(int id, int a, int value)
    {
        int raw = a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? (value * 65535 + 32766) / 32767 - 32768 : value;
        raw = raw < -32768 ? -32768 : raw > 32767 ? 32767 : raw;
        SDL_JoystickSetVirtualAxis(joysticks_[id], a, static_cast<Sint16>(raw));
        SDL_GameControllerUpdate();
    }
    void button(int id, int b, bool down)
    {
        SDL_JoystickSetVirtualButton(joysticks_[id], b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    // One refresh; *log gets what it printed.
    int refresh(int capacity = LAUNCHER_MAX_PADS, bool gyro = false, std::string* log = nullptr)
    {
        testing::internal::CaptureStderr();
        int n = oui_gamepads_refresh(pads_, capacity, gyro);
        std::string err = testing::internal::GetCapturedStderr();
        if (log) *log = err;
        return n;
    }
    static bool open_in_sdl(int id) { return SDL_GameControllerFromInstanceID(id) != nullptr; }
    static int count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    static std::string opened_line(int id) { return "[launcher] gamepad opened: id=" + std::to_string(id) + " "; }

    ConnectedPad pads_[LAUNCHER_MAX_PADS + 4] = {};
    std::vector<int> attached_;
    std::map<int, SDL_Joystick*> joysticks_;
};

// A pad is opened once and kept while it stays connected; unplugged, its
// slot is closed on the next refresh; plugged in again it is a new pad that
// is opened (and said) again.
TEST_F(Gamepads, APadIsKeptOpenWhileConnectedAndOpenedAgainWhenReplugged)
{
    const int first = attach("First Pad"), second = attach("Second Pad", 0x02ea);
    std::string log;
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &log), 2);
    EXPECT_EQ(pads_[0].instance_id, static_cast<uint32_t>(first));
    EXPECT_STREQ(pads_[0].name, "First Pad");
    EXPECT_STREQ(pads_[1].name, "Second Pad");
    EXPECT_EQ(std::string(pads_[0].guid).size(), 32u) << pads_[0].guid;
    EXPECT_STRNE(pads_[0].guid, pads_[1].guid);
    EXPECT_NE(log.find(opened_line(first) + "name=\"First Pad\" guid=" + pads_[0].guid + " mapping=\""),
              std::string::npos)
        << log;
    EXPECT_EQ(count(log, "gamepad opened"), 2) << log;
    EXPECT_TRUE(open_in_sdl(first) && open_in_sdl(second));

    // The next frames keep the same pads open, without opening them again.
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &log), 2);
        EXPECT_EQ(log, "");
    }
    button(second, SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(oui_gamepad_buttons(second), 1u << SDL_CONTROLLER_BUTTON_Y);
    button(second, SDL_CONTROLLER_BUTTON_Y, false);

    detach(first);
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &log), 1);
    EXPECT_EQ(pads_[0].instance_id, static_cast<uint32_t>(second));
    EXPECT_FALSE(open_in_sdl(first)) << "the slot of the unplugged pad was closed";
    EXPECT_TRUE(oui_gamepad_idle(first));
    EXPECT_EQ(oui_gamepad_buttons(first), 0u);

    const int again = attach("First Pad");
    ASSERT_NE(again, first);
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &log), 2);
    EXPECT_EQ(count(log, opened_line(again)), 1) << log;
    EXPECT_EQ(count(log, "gamepad opened"), 1) << log;

    // Closing the layer lets every pad go.
    oui_gamepads_close();
    EXPECT_FALSE(open_in_sdl(second) || open_in_sdl(again));
}

// Eight slots: a ninth pad is neither described nor kept open until a slot
// frees; the capacity a caller gives bounds both, and what it leaves out is
// closed.
TEST_F(Gamepads, EightSlotsAndTheNinthPadTakesAFreedOne)
{
    std::vector<int> ids;
    for (int i = 0; i < 9; i++) ids.push_back(attach(("Pad " + std::to_string(i + 1)).c_str()));
    std::string log;
    EXPECT_EQ(refresh(0), 0);
    EXPECT_EQ(oui_gamepads_refresh(nullptr, 8, false), 0);
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS + 4, false, &log), 8) << "a capacity above 8 counts as 8";
    EXPECT_EQ(count(log, "gamepad opened"), 8) << log;
    for (int i = 0; i < 8; i++) EXPECT_TRUE(open_in_sdl(ids[i])) << i;
    EXPECT_FALSE(open_in_sdl(ids[8])) << "the ninth pad was opened";
    EXPECT_EQ(pads_[8].instance_id, 0u) << "a record past the eighth was written";

    // Unplugging one frees its slot (at the end of the refresh that finds
    // it gone); the ninth pad takes it on the next and is said as opened.
    detach(ids[2]);
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &log), 8);
    EXPECT_EQ(pads_[7].instance_id, static_cast<uint32_t>(ids[8])) << "the ninth pad is listed";
    EXPECT_FALSE(open_in_sdl(ids[2]));
    std::string next;
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false, &next), 8);
    log += next;
    EXPECT_TRUE(open_in_sdl(ids[8]));
    EXPECT_EQ(count(log, opened_line(ids[8])), 1) << log;
    EXPECT_EQ(count(log, "gamepad opened"), 1) << log;

    // Three records asked for: the pads beyond them are let go.
    ASSERT_EQ(refresh(3), 3);
    for (int i : {0, 1, 3}) EXPECT_TRUE(open_in_sdl(ids[i])) << i;
    for (int i : {4, 5, 6, 7, 8}) EXPECT_FALSE(open_in_sdl(ids[i])) << i;
}

// The idle rule that the binding capture's release waits and Auto Map go
// by: every stick and trigger within -7,999..+7,999 and no button held.
TEST_F(Gamepads, IdleIsNoButtonAndEveryAxisWithin7999)
{
    const int pad = attach();
    ASSERT_EQ(refresh(), 1);
    ASSERT_TRUE(oui_gamepad_idle(pad));
    struct Case {
        int axis;
        int value;
        bool idle;
    } const cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 7999, true},        {SDL_CONTROLLER_AXIS_LEFTX, 8000, false},
        {SDL_CONTROLLER_AXIS_LEFTX, -7999, true},       {SDL_CONTROLLER_AXIS_LEFTX, -8000, false},
        {SDL_CONTROLLER_AXIS_LEFTY, 8000, false},       {SDL_CONTROLLER_AXIS_LEFTY, -7999, true},
        {SDL_CONTROLLER_AXIS_RIGHTX, -8000, false},     {SDL_CONTROLLER_AXIS_RIGHTX, 7999, true},
        {SDL_CONTROLLER_AXIS_RIGHTY, 32767, false},     {SDL_CONTROLLER_AXIS_RIGHTY, -32768, false},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 7999, true},  {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000, false},
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 7999, true}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 8000, false},
    };
    for (const Case& c : cases) {
        axis(pad, c.axis, c.value);
        EXPECT_EQ(oui_gamepad_idle(pad), c.idle) << "axis " << c.axis << " at " << c.value;
        axis(pad, c.axis, 0);
    }
    ASSERT_TRUE(oui_gamepad_idle(pad));
    for (int b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
        button(pad, b, true);
        EXPECT_FALSE(oui_gamepad_idle(pad)) << "button " << b;
        EXPECT_EQ(oui_gamepad_buttons(pad), 1u << b);
        button(pad, b, false);
    }
    EXPECT_TRUE(oui_gamepad_idle(pad));
    EXPECT_EQ(oui_gamepad_buttons(pad), 0u);

    // A pad the layer does not keep open counts as idle, whatever it holds.
    const int other = attach("Other");
    button(other, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(oui_gamepad_idle(other));
    EXPECT_EQ(oui_gamepad_buttons(other), 0u);
    ASSERT_EQ(refresh(), 2);
    EXPECT_FALSE(oui_gamepad_idle(other));
    EXPECT_EQ(oui_gamepad_buttons(other), 1u << SDL_CONTROLLER_BUTTON_A);
}

// A pretend gyroscope per instance id.
struct FakeGyro {
    bool present = true;
    bool on = false;
    int enable_result = 0, read_result = 0;
    int switched_on = 0, switched_off = 0;
    float sample[3] = {0.25f, -0.5f, 1.5f};
};
std::map<uint32_t, FakeGyro> g_gyros;

const OuiGyroOps kFakeGyro = {
    [](uint32_t id) { return g_gyros[id].present; },
    [](uint32_t id, bool on) {
        FakeGyro& g = g_gyros[id];
        (on ? g.switched_on : g.switched_off)++;
        if (g.enable_result == 0) g.on = on;
        return on ? g.enable_result : 0;
    },
    [](uint32_t id, float out[3]) {
        FakeGyro& g = g_gyros[id];
        if (!g.on || g.read_result != 0) return -1;
        for (int i = 0; i < 3; i++) out[i] = g.sample[i];
        return 0;
    },
};

class GamepadGyro : public Gamepads {
protected:
    void SetUp() override
    {
        Gamepads::SetUp();
        g_gyros.clear();
        g_oui_gyro_ops = &kFakeGyro;
    }
    void TearDown() override
    {
        Gamepads::TearDown();  // closes the slots through the fake
        g_oui_gyro_ops = saved_;
    }
    const OuiGyroOps* saved_ = g_oui_gyro_ops;
};

// With motion controls the gyroscope is switched on once and read every
// frame (the third axis is the sample); without them it is switched off on
// the next refresh and stays off. A pad without one gives no sample, and a
// sensor that would not start is asked again on the next frame.
TEST_F(GamepadGyro, OnWithMotionControlsOffWithout)
{
    const uint32_t gyro = attach("Gyro Pad"), plain = attach("Plain Pad"), stubborn = attach("Stubborn Pad");
    g_gyros[plain].present = false;
    g_gyros[stubborn].enable_result = -1;

    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, true), 3);
    EXPECT_EQ(g_gyros[gyro].switched_on, 1);
    EXPECT_TRUE(pads_[0].has_gyro_sample);
    EXPECT_FLOAT_EQ(pads_[0].gyro_sample, 1.5f);
    EXPECT_EQ(g_gyros[plain].switched_on, 0);
    EXPECT_FALSE(pads_[1].has_gyro_sample);
    EXPECT_EQ(pads_[1].gyro_sample, 0.0f);
    EXPECT_FALSE(pads_[2].has_gyro_sample);

    g_gyros[gyro].sample[2] = -2.0f;
    g_gyros[stubborn].enable_result = 0;
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, true), 3);
    EXPECT_EQ(g_gyros[gyro].switched_on, 1) << "switched on again while on";
    EXPECT_FLOAT_EQ(pads_[0].gyro_sample, -2.0f);
    EXPECT_EQ(g_gyros[stubborn].switched_on, 2);
    EXPECT_TRUE(pads_[2].has_gyro_sample);

    // A reading that fails leaves the frame without a sample.
    g_gyros[gyro].read_result = -1;
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, true), 3);
    EXPECT_FALSE(pads_[0].has_gyro_sample);
    g_gyros[gyro].read_result = 0;

    // Motion controls off: switched off once, no samples, and not again.
    for (int frame = 0; frame < 2; frame++) {
        ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, false), 3);
        for (int i = 0; i < 3; i++) EXPECT_FALSE(pads_[i].has_gyro_sample) << i;
    }
    EXPECT_EQ(g_gyros[gyro].switched_off, 1);
    EXPECT_FALSE(g_gyros[gyro].on);
    EXPECT_EQ(g_gyros[stubborn].switched_off, 1);
    EXPECT_EQ(g_gyros[plain].switched_off, 0);

    // On again; then the pad is unplugged, and the layer closed: each
    // sensor is switched off before its pad is let go.
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, true), 3);
    EXPECT_EQ(g_gyros[gyro].switched_on, 2);
    detach(static_cast<int>(gyro));
    ASSERT_EQ(refresh(LAUNCHER_MAX_PADS, true), 2);
    EXPECT_EQ(g_gyros[gyro].switched_off, 2);
    oui_gamepads_close();
    EXPECT_EQ(g_gyros[stubborn].switched_off, 2);
    EXPECT_FALSE(g_gyros[stubborn].on);
}

}  // namespace
