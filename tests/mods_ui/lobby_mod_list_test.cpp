// The host's list in the lobby's Lobby Mods modal, drawn frame by frame in a
// Dear ImGui context without a window over a provider table the test
// writes: it lists exactly the rows the Mods page lists (an enabled
// developer-only feature outside the provider's lobby mode, none of them in
// it), and a switch the provider takes is told to the netplay provider
// while a refused one leaves the provider's text. The window test of the
// room shows the same list over a real package store.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_provider.h"
#include "headless_ui.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/netplay/netplay_hooks.h"
#include "launcher/state/launcher_state.h"
#include "launcher/theme/palette.h"

namespace {

int g_mods_changed;

struct HostList : ::testing::Test {
    ModProviderOps table = fake::table();
    NetplayHooks hooks = {};
    ThemePalette palette;
    std::unique_ptr<LauncherState> s{new LauncherState{}};
    std::unique_ptr<Ui> ui;
    const std::function<void()> list = [this] { mods_lobby_host_list(s.get()); };

    // Alpha, Beta (developer-only, enabled), Gamma (developer-only), Delta.
    void rows()
    {
        fake::reset();
        g_mods_changed = 0;
        fake::mods().features = {fake::feature("p", "alpha", "Alpha", ""), fake::feature("p", "beta", "Beta", "", 1, 1),
                                 fake::feature("p", "gamma", "Gamma", "", 0, 1), fake::feature("p", "delta", "Delta", "")};
    }
    void SetUp() override
    {
        rows();
        hooks.local_mods_changed = [](void*) { g_mods_changed++; };
        s->mod_provider = &table;
        s->netplay_hooks = &hooks;
        oui_default_palette(&palette);
        oui_set_current_palette(&palette);
        ui.reset(new Ui(600, 400));
    }
    void TearDown() override
    {
        ui.reset();
        oui_set_current_palette(nullptr);
    }
    void frame() { ui->frame(list); }
    // A press and a release on the switch of the list's row-th line.
    void click_switch(int row)
    {
        const ImGuiStyle& st = ImGui::GetStyle();
        const float line = ImGui::GetFrameHeight() + st.ItemSpacing.y;
        ui->click(st.WindowPadding.x + ImGui::GetFrameHeight() / 2,
                  st.WindowPadding.y + row * line + ImGui::GetFrameHeight() / 2, list);
    }
};

TEST_F(HostList, ListsWhatTheModsPageListsAndTellsTheProviderOfEachSwitch)
{
    struct Case {
        const char* name;
        uint32_t lobby_mode;
        int row;
        const char* switched;
    } cases[] = {
        // Alpha, Beta, Delta: Gamma never.
        {"outside lobby mode, the second line", 0, 1, "off beta"},
        {"outside lobby mode, the third line", 0, 2, "on delta"},
        // Alpha, Delta.
        {"in lobby mode, the second line", 1, 1, "on delta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows();
        table.lobby_mode = c.lobby_mode;
        frame();
        click_switch(c.row);
        EXPECT_EQ(fake::mods().log, (std::vector<std::string>{c.switched}));
        EXPECT_EQ(g_mods_changed, 1);
    }
}

TEST_F(HostList, ARefusedSwitchLeavesTheProvidersText)
{
    fake::mods().refuse_call = 0;
    frame();
    click_switch(0);
    EXPECT_TRUE(fake::mods().log.empty());
    EXPECT_STREQ(s->status_text, "cannot change alpha");
    EXPECT_EQ(g_mods_changed, 0) << "nothing changed for the lobby";
}

}  // namespace
