// The UI script without a window: how the text is split into commands, one
// command per frame with waits, the commands that wait for a state while the
// commit modal shows, and what "view:" and "player:" do to the state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/binding/bind_state.h"
#include "launcher/input/bind_capture.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/ui_script.h"
#include "launcher/state/binding_state.h"
#include "launcher/state/launcher_state.h"

namespace {

struct ScriptFixture : ::testing::Test {
    std::unique_ptr<LauncherState> state{new LauncherState};
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        oui_state_init(state.get(), nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        oui_script_load_text(nullptr);
        testing::internal::GetCapturedStderr();
    }
};

TEST_F(ScriptFixture, TextIsSplitIntoAtMost64Commands)
{
    struct Case {
        std::string text;
        int commands;
    } cases[] = {
        {"", 0},
        {";;  ;", 0},
        {"quit", 1},
        {"  view:settings;;\twait:2 ;  quit", 3},
        {[] {
             std::string s;
             for (int i = 0; i < 70; i++) s += "wait:0;";
             return s;
         }(),
         64},
    };
    for (const Case& c : cases) {
        oui_script_load_text(c.text.c_str());
        EXPECT_EQ(oui_script_command_count(), c.commands) << c.text;
        EXPECT_EQ(oui_script_active(), c.commands > 0);
    }
}

TEST_F(ScriptFixture, OneCommandPerFrameWithWaits)
{
    // view on frame 1, wait set on 2, 3 and 4 skipped, shot on 5 (no window:
    // it only fails), quit on 6.
    oui_script_load_text("view:settings;wait:2;shot:x.png;quit");
    bool quit[7] = {};
    int32_t page_after_first = -1;
    for (int frame = 1; frame <= 6; frame++) {
        quit[frame] = oui_script_step(nullptr, state.get());
        if (frame == 1) page_after_first = state->page;
    }
    EXPECT_EQ(page_after_first, LAUNCHER_PAGE_SETTINGS);
    for (int frame = 1; frame <= 5; frame++) EXPECT_FALSE(quit[frame]) << frame;
    EXPECT_TRUE(quit[6]);
    EXPECT_EQ(state->action, LAUNCHER_ACTION_QUIT);
    // Once an action is set nothing more runs.
    EXPECT_FALSE(oui_script_step(nullptr, state.get()));
}

// waitjob holds the script until the job's status text says what it waits
// for; without it the script goes on after 1,800 frames.
TEST_F(ScriptFixture, WaitJobHoldsUntilTheStatusSaysItOrGivesUp)
{
    oui_script_load_text("waitjob:Building 1/;quit");
    EXPECT_FALSE(oui_script_step(nullptr, state.get()));  // the command itself
    std::snprintf(state->jobs.job_status_text, sizeof state->jobs.job_status_text, "Building the game…");
    for (int frame = 0; frame < 100; frame++) ASSERT_FALSE(oui_script_step(nullptr, state.get())) << frame;
    std::snprintf(state->jobs.job_status_text, sizeof state->jobs.job_status_text, "Building 1/20: Linking");
    EXPECT_TRUE(oui_script_step(nullptr, state.get()));  // the wait ends, and quit runs on the same frame
    state->action = LAUNCHER_ACTION_NONE;
    oui_script_load_text("waitjob:never;quit");
    int frames = 0;
    while (!oui_script_step(nullptr, state.get()) && frames < 5000) frames++;
    EXPECT_EQ(frames, 1800);  // the command, then the 1,800th frame after it goes on
}

// The waits for a state hold the script until the state holds (the
// command after the wait runs on that frame), and give up after 1,800
// frames, saying so.
TEST_F(ScriptFixture, WaitsForAStateHoldUntilItHoldsOrGiveUp)
{
    struct Case {
        const char* wait;
        void (*before)(LauncherState*);  // the state while the script holds
        void (*reach)(LauncherState*);   // makes the state hold
    } const cases[] = {
        {"waitcap", [](LauncherState*) {}, [](LauncherState* s) { s->input.bind.hotkey_capture_active = true; }},
        {"waitcap", [](LauncherState*) {}, [](LauncherState* s) { s->input.bind.camera_capture_active = true; }},
        {"waitcapdone", [](LauncherState* s) { s->input.bind.capture_active = true; },
         [](LauncherState* s) { s->input.bind.capture_active = false; }},
        {"waitview:controller", [](LauncherState*) {},
         [](LauncherState* s) { s->page = LAUNCHER_PAGE_CONTROLLER; }},
        {"waitjobdone", [](LauncherState* s) { s->jobs.job_busy = true; },
         [](LauncherState* s) { s->jobs.job_busy = false; }},
        {"waitjob:done", [](LauncherState*) {},
         [](LauncherState* s) { std::snprintf(s->jobs.job_status_text, sizeof s->jobs.job_status_text, "all done"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        for (bool reached : {true, false}) {
            oui_state_init(state.get(), nullptr, nullptr, nullptr);
            c.before(state.get());
            oui_script_load_text((std::string(c.wait) + ";player:4;quit").c_str());
            testing::internal::GetCapturedStderr();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(oui_script_step(nullptr, state.get()));  // the wait itself
            int frames = 1;
            for (; frames < 300; frames++) ASSERT_FALSE(oui_script_step(nullptr, state.get()));
            EXPECT_EQ(state->current_player, 0) << "held";
            if (reached) {
                c.reach(state.get());
                EXPECT_FALSE(oui_script_step(nullptr, state.get()));
                EXPECT_EQ(state->current_player, 4) << "the next command runs on the frame the state holds";
            } else {
                while (state->current_player != 4 && frames < 5000) {
                    oui_script_step(nullptr, state.get());
                    frames++;
                }
                EXPECT_EQ(frames, 1801) << "the wait on frame 1, the next command on frame 1,801";
                EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] script: gave up waiting (" +
                                                                       std::string(c.wait) + ")"),
                          std::string::npos);
                testing::internal::CaptureStderr();
            }
        }
    }
}

// waitcommit holds while the launch commit's modal steps the script (no
// state), and ends with the first step that has one again.
TEST_F(ScriptFixture, WaitCommitHoldsWhileTheCommitModalShows)
{
    oui_script_load_text("waitcommit;quit");
    EXPECT_FALSE(oui_script_step(nullptr, state.get()));  // the wait, before the modal shows
    for (int frame = 0; frame < 300; frame++) ASSERT_FALSE(oui_script_wants_quit(nullptr)) << frame;
    EXPECT_TRUE(oui_script_step(nullptr, state.get())) << "the modal has gone: quit runs on that frame";
    oui_script_load_text("waitcommit;quit");
    int frames = 0;
    while (!oui_script_wants_quit(nullptr) && frames < 5000) frames++;
    EXPECT_EQ(frames, 1800) << "a modal that never goes: the wait gives up";
}

// The script's clock counts its frames at 60 a second; on it, a capture the
// script started ends after 600 frames however long they took (a frame
// holding a large screenshot, a sanitizer's slowness), where SDL's clock
// ended it while the script was still to answer.
TEST_F(ScriptFixture, ACaptureTimesOutOnTheScriptsFramesNotOnTheMachinesTime)
{
    oui_script_load_text("wait:5000");
    EXPECT_EQ(oui_script_clock_ms(), 0u);
    for (int frame = 0; frame < 60; frame++) oui_script_step(nullptr, state.get());
    EXPECT_EQ(oui_script_clock_ms(), 1000u);
    oui_script_load_text("wait:5000");
    EXPECT_EQ(oui_script_clock_ms(), 0u) << "a new script starts its clock over";

    bind_capture_set_clock(oui_script_clock_ms);
    oui_script_load_text("capbtn:4;wait:5000");
    int frames = 0;
    for (; frames < 2000; frames++) {
        oui_script_step(nullptr, state.get());
        if (frames == 0) { ASSERT_TRUE(oui_capture_active(state.get())); }
        oui_capture_poll(state.get(), nullptr, 0);
        if (!oui_capture_active(state.get())) break;
    }
    bind_capture_set_clock(nullptr);
    EXPECT_EQ(frames, BIND_CAPTURE_TIMEOUT_MS * 60 / 1000) << "started on frame 1, ended on frame 601";
}

TEST_F(ScriptFixture, AScriptThatRanOutQuits)
{
    oui_script_load_text("player:3");
    EXPECT_FALSE(oui_script_step(nullptr, state.get()));
    EXPECT_EQ(state->current_player, 3);
    EXPECT_TRUE(oui_script_step(nullptr, state.get()));
}

TEST_F(ScriptFixture, StateCommandsWaitWhileTheCommitModalShows)
{
    oui_script_load_text("view:credits;quit");
    EXPECT_FALSE(oui_script_wants_quit(nullptr));
    EXPECT_FALSE(oui_script_wants_quit(nullptr)) << "view: waits, not consumed";
    EXPECT_EQ(state->page, LAUNCHER_PAGE_HOME);
    EXPECT_FALSE(oui_script_step(nullptr, state.get()));
    EXPECT_EQ(state->page, LAUNCHER_PAGE_CREDITS);
    EXPECT_TRUE(oui_script_wants_quit(nullptr)) << "quit runs without a state";
}

TEST_F(ScriptFixture, ViewNamesAndPlayerNumbers)
{
    struct Case {
        const char* cmd;
        int32_t page;
    } views[] = {
        {"view:dashboard", LAUNCHER_PAGE_HOME},          {"view:settings", LAUNCHER_PAGE_SETTINGS},
        {"view:controller", LAUNCHER_PAGE_CONTROLLER},   {"view:assist_tools", LAUNCHER_PAGE_ASSIST_TOOLS},
        {"view:credits", LAUNCHER_PAGE_CREDITS},         {"view:netplay_mode", LAUNCHER_PAGE_NETPLAY_MODE},
        {"view:netplay", LAUNCHER_PAGE_LOBBY_LIST},      {"view:lobby", LAUNCHER_PAGE_LOBBY_ROOM},
        {"view:mods", LAUNCHER_PAGE_MODS},               {"view:nowhere", LAUNCHER_PAGE_MODS},
    };
    std::string text;
    for (const Case& v : views) text += std::string(v.cmd) + ";";
    oui_script_load_text(text.c_str());
    for (const Case& v : views) {
        oui_script_step(nullptr, state.get());
        EXPECT_EQ(state->page, v.page) << v.cmd;
    }
    const struct {
        const char* cmd;
        int32_t player;
    } players[] = {{"player:5", 5}, {"player:12", 7}, {"player:-1", 0}, {"player:x", 0}};
    for (const auto& p : players) {
        oui_script_load_text(p.cmd);
        oui_script_step(nullptr, state.get());
        EXPECT_EQ(state->current_player, p.player) << p.cmd;
    }
}

TEST_F(ScriptFixture, CaptureCommandsStartACapture)
{
    oui_script_load_text("capbtn:4;caphk:17;capbtn:40");
    oui_script_step(nullptr, state.get());
    EXPECT_TRUE(state->input.bind.capture_active);
    EXPECT_EQ(state->input.bind.capture_action, 4);
    oui_script_step(nullptr, state.get());
    EXPECT_FALSE(state->input.bind.capture_active);
    EXPECT_TRUE(state->input.bind.hotkey_capture_active);
    EXPECT_EQ(state->input.bind.hotkey_capture_index, 17);
    oui_script_step(nullptr, state.get());
    EXPECT_FALSE(state->input.bind.capture_active) << "an action the profile does not have starts nothing";
    EXPECT_EQ(state->input.bind.hotkey_capture_index, 17);
}

TEST_F(ScriptFixture, ClicksLandAtTheirLogicalCoordinates)
{
    oui_script_load_text("click:120.5,64");
    oui_script_step(nullptr, state.get());
    float x = 0, y = 0;
    ASSERT_TRUE(oui_script_mouse(&x, &y));
    EXPECT_FLOAT_EQ(x, 120.5f);
    EXPECT_FLOAT_EQ(y, 64.0f);
}

// Clicks outside the window are refused like other malformed commands: the
// script says so and nothing is pushed.
TEST_F(ScriptFixture, ClicksOutsideTheWindowAreRefused)
{
    LauncherPlatform p = {};
    p.logical_width = 800;
    p.logical_height = 600;
    p.pixel_ratio = 2.0f;
    struct Case {
        const char* arg;
        const char* error;  // null: the click is taken
    } cases[] = {
        {"1e12,2", "[dbg] click outside the window: 1e12,2\n"},
        {"5,-1e12", "[dbg] click outside the window: 5,-1e12\n"},
        {"-0.5,10", "[dbg] click outside the window: -0.5,10\n"},
        {"800,10", "[dbg] click outside the window: 800,10\n"},
        {"10,600", "[dbg] click outside the window: 10,600\n"},
        {"nan,3", "[dbg] click outside the window: nan,3\n"},
        {"inf,3", "[dbg] click outside the window: inf,3\n"},
        {"12", "[dbg] bad click: 12\n"},
        {"0,0", nullptr},
        {"799.5,599.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        oui_script_load_text((std::string("click:") + c.arg).c_str());
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        oui_script_step(&p, state.get());
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        float x = -1, y = -1;
        EXPECT_EQ(oui_script_mouse(&x, &y), c.error == nullptr);
        EXPECT_EQ(err, c.error ? c.error : "");
    }
}

}  // namespace
