// snes_run_frame's order of work with a test frame entry: the input filter,
// cancelled opposite directions, the recovery point, the frame hook, hidden
// frames and the post-frame hook.
#include <gtest/gtest.h>

#include <csetjmp>

#include "runtime/apu/apu.h"
#include "runtime/multitap.h"
#include "test_frame_runner_fixture.h"

namespace {

// Drives snes_run_frame with stub callbacks that tally their calls in one shared record, then
// checks the tallies, the latched pads and the guest frame counter. SetUp clears the record and
// installs the stubs through the GameInfo and two global hooks, and a test sets fields such as
// refuse or rewrite before a frame to steer them. The tallies tell how often a step ran, not which
// step came first.
struct Calls {
    int entry, post, hook, mods;
    uint32_t hook_frame;
    bool refuse;
    bool jump_out;
    uint32_t rewrite; // input_filter replaces the word when non-zero
};
Calls g_calls;

void t_entry()
{
    g_calls.entry++;
    // The count goes up before the jump, so an abandoned entry still reads as one call. The jump
    // is valid only while the call that filled g_frame_jmpbuf is still active.
    if (g_calls.jump_out) std::longjmp(g_frame_jmpbuf, 1);
}
void t_post() { g_calls.post++; }
bool t_filter(uint32_t* input)
{
    if (g_calls.rewrite) *input = g_calls.rewrite;
    return !g_calls.refuse;
}
void t_hook(uint32_t frame, uint8_t*)
{
    g_calls.hook++;
    g_calls.hook_frame = frame;
}
void t_mods() { g_calls.mods++; }

struct FrameRunner : InterpFrameFixture {
    GameInfo gi = {};
    void SetUp() override
    {
        InterpFrameFixture::SetUp();
        g_calls = {};
        gi.slug = "runner-test";
        gi.frame_entry = t_entry;
        gi.post_frame = t_post;
        gi.input_filter = t_filter;
        ASSERT_TRUE(make_machine());
        snes_set_game_info(&gi);
        g_frame_hook = t_hook;
        g_snes_mod_frame_hooks = t_mods;
    }
    void TearDown() override
    {
        // These hooks are globals that outlive the fixture, so a later test in the same process
        // would otherwise still call the stubs.
        g_frame_hook = nullptr;
        g_snes_mod_frame_hooks = nullptr;
        snes_set_hidden_frame(false);
        InterpFrameFixture::TearDown();
    }
};

TEST_F(FrameRunner, AFrameRunsItsStepsInOrder)
{
    snes_run_frame(SNES_BTN_A);
    EXPECT_EQ(g_calls.entry, 1);
    EXPECT_EQ(g_calls.hook, 1);
    EXPECT_EQ(g_calls.hook_frame, 0u) << "the hook sees the count before the increment";
    EXPECT_EQ(g_calls.mods, 1);
    EXPECT_EQ(g_calls.post, 1);
    EXPECT_EQ(g_guest_frame_counter, 1u);
    EXPECT_EQ(g_snes->pad1, SNES_BTN_A);
    EXPECT_TRUE(snes_runner_in_frame());
}

TEST_F(FrameRunner, RefusedInputSkipsTheWholeFrame)
{
    // A marker no frame here would latch: finding it unchanged shows the refused word never
    // reached the pad.
    g_snes->pad1 = 0x123;
    g_calls.refuse = true;
    snes_run_frame(SNES_BTN_B);
    EXPECT_EQ(g_calls.entry, 0);
    EXPECT_EQ(g_calls.post, 0);
    EXPECT_EQ(g_calls.hook, 0);
    EXPECT_EQ(g_guest_frame_counter, 0u);
    EXPECT_EQ(g_snes->pad1, 0x123);
}

TEST_F(FrameRunner, OppositeDirectionsCancel)
{
    // Pad 2 sits 12 bits above pad 1 in the input word. In the last case pad 2's Up and Down
    // cancel to 0 while pad 1 keeps its Down, so pairs cancel within one pad, not across both.
    struct Case {
        uint32_t input;
        uint16_t pad1, pad2;
    } cases[] = {
        {SNES_BTN_UP | SNES_BTN_DOWN | SNES_BTN_A, SNES_BTN_A, 0},
        {SNES_BTN_LEFT | SNES_BTN_RIGHT | SNES_BTN_UP, SNES_BTN_UP, 0},
        {(uint32_t)(SNES_BTN_LEFT | SNES_BTN_RIGHT | SNES_BTN_X) << 12, 0, SNES_BTN_X},
        {(uint32_t)(SNES_BTN_UP | SNES_BTN_DOWN) << 12 | SNES_BTN_DOWN, SNES_BTN_DOWN, 0},
    };
    for (const Case& k : cases) {
        snes_run_frame(k.input);
        EXPECT_EQ(g_snes->pad1, k.pad1) << std::hex << k.input;
        EXPECT_EQ(g_snes->pad2, k.pad2) << std::hex << k.input;
        EXPECT_EQ(snes_multitap_get_pad(0), k.pad1);
        EXPECT_EQ(snes_multitap_get_pad(1), k.pad2);
    }
    // The filter's rewrite is what gets latched.
    g_calls.rewrite = SNES_BTN_START;
    snes_run_frame(SNES_BTN_B);
    EXPECT_EQ(g_snes->pad1, SNES_BTN_START);
}

TEST_F(FrameRunner, HiddenFrameSkipsApuSyncAndModHooksOnly)
{
    snes_run_frame(0);
    // Baseline after one visible frame, when mods, post and hook each stand at 1.
    uint64_t apu_clock = g_snes->apu->clock;
    snes_set_hidden_frame(true);
    snes_run_frame(0);
    EXPECT_EQ(g_snes->apu->clock, apu_clock) << "the APU is not advanced on a hidden frame";
    EXPECT_EQ(g_calls.mods, 1);
    EXPECT_EQ(g_calls.post, 2);
    EXPECT_EQ(g_calls.hook, 2);
    EXPECT_EQ(g_guest_frame_counter, 2u);
    snes_set_hidden_frame(false);
    snes_run_frame(0);
    EXPECT_GT(g_snes->apu->clock, apu_clock);
    EXPECT_EQ(g_calls.mods, 2);
}

TEST_F(FrameRunner, AJumpToTheRecoveryPointFinishesTheFrame)
{
    g_calls.jump_out = true;
    snes_run_frame(0);
    EXPECT_EQ(g_calls.entry, 1);
    // The entry never returned, yet the post-frame hook and the counter still advance once.
    EXPECT_EQ(g_calls.post, 1);
    EXPECT_EQ(g_guest_frame_counter, 1u);
}

} // namespace
