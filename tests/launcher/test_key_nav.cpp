// Key timing of the launcher's keyboard navigation: which key events the
// frame loop hands to Dear ImGui at once and which wait for the next frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "launcher/shell/key_nav.h"

namespace {

struct KeyNavTiming : ::testing::Test {
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_Quit(); }
    static SDL_Event key(Uint32 type, SDL_Scancode sc)
    {
        SDL_Event e = {};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        return e;
    }
    // One frame's events through the navigation: the ones that went on at
    // once, as "+" (down) or "-" (up) and the scancode; then the held ones
    // are handed back to SDL for the next frame.
    static std::vector<int> frame(const std::vector<SDL_Event>& events)
    {
        std::vector<int> passed;
        for (const SDL_Event& e : events)
            if (!oui_keynav_hold_event(&e))
                passed.push_back(e.type == SDL_KEYDOWN ? e.key.keysym.scancode : -(int)e.key.keysym.scancode);
        oui_keynav_release_held();
        return passed;
    }
    static std::vector<SDL_Event> queued()
    {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) out.push_back(e);
        return out;
    }
};

TEST_F(KeyNavTiming, ATapReadsAsDownForAFrameAndASecondTapWaitsItsTurn)
{
    const int tab = SDL_SCANCODE_TAB, enter = SDL_SCANCODE_RETURN;
    const struct {
        const char* what;
        std::vector<SDL_Event> events;
        std::vector<std::vector<int>> frames;  // what reaches the UI, frame by frame
    } cases[] = {
        {"one tap", {key(SDL_KEYDOWN, SDL_SCANCODE_TAB), key(SDL_KEYUP, SDL_SCANCODE_TAB)}, {{tab}, {-tab}}},
        {"two taps of one key",
         {key(SDL_KEYDOWN, SDL_SCANCODE_TAB), key(SDL_KEYUP, SDL_SCANCODE_TAB), key(SDL_KEYDOWN, SDL_SCANCODE_TAB),
          key(SDL_KEYUP, SDL_SCANCODE_TAB)},
         {{tab}, {-tab, tab}, {-tab}}},
        {"taps of two keys",
         {key(SDL_KEYDOWN, SDL_SCANCODE_TAB), key(SDL_KEYUP, SDL_SCANCODE_TAB), key(SDL_KEYDOWN, SDL_SCANCODE_RETURN),
          key(SDL_KEYUP, SDL_SCANCODE_RETURN)},
         {{tab, enter}, {-tab, -enter}}},
        {"a key-up of a key pressed in an earlier frame", {key(SDL_KEYUP, SDL_SCANCODE_TAB)}, {{-tab}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SDL_Event> events = c.events;
        for (const auto& want : c.frames) {
            EXPECT_EQ(frame(events), want);
            events = queued();
        }
        EXPECT_TRUE(events.empty());
    }
}

}  // namespace
