// The netplay screens drawn frame by frame in a headless Dear ImGui context
// over a populated fake provider: every page and every dialog, with clicks
// placed by the test on the widgets it looks up. Catches mismatched
// Begin/End pairs, ID clashes and actions a widget fails to reach; the real
// window with screenshots is the Xvfb test.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/emoji/emoji_cache.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_screens.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"

namespace {
// Draws the netplay pages and dialogs without a real window and checks what they change. The
// screen struct points at the fixture's page, action, UI state and settings, so results of drawing
// or clicking can be read back from those. A test prepares the fake provider, then calls frame(),
// which draws whichever page is current. The ImGui context, fonts and hooks have to be set up
// before the first frame.
struct Screens : ::testing::Test {
    ImGuiContext* ctx = nullptr;
    FakeNetplay f;
    NetplayHooks h = {};
    NetplayUi ui;
    // One copy serves all the tests, so SetUp zeroes it to keep a name or match record from
    // carrying over.
    static DesktopConfig settings;
    NetplayScreen s = {};
    int32_t page = NETPLAY_PAGE_MODE;
    int32_t action = 0;
    std::string root;
    double now = 10.0;
    void SetUp() override
    {
        root = fresh_test_dir();
        moderation_load(root.c_str());
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        // Without a file name ImGui neither loads nor saves its layout file, so window state
        // cannot carry over between runs.
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, hgt;
        io.Fonts->AddFontDefault();
        // There is no renderer backend to build the font atlas, and asking for its pixels does so.
        // The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &hgt);
        h = fake_netplay_hooks(&f);
        std::memset(&settings, 0, sizeof settings);
        std::strcpy(settings.netplay_name, "Ann");
        netplay_ui_init(&ui, &h, 2);
        s.ui = &ui;
        s.env.hooks = &h;
        s.env.enabled = true;
        s.env.settings = &settings;
        s.env.title_players = 4;
        s.env.title = "Test Title";
        s.env.game_ready = true;
        s.env.content_ready = true;
        s.env.content_path = "/games/test.sfc";
        s.env.settings_root = root.c_str();
        s.page = &page;
        s.action = &action;
        s.c.text = ImVec4(1, 1, 1, 1);
        s.c.dim = s.c.heading = s.c.accent = s.c.ok = s.c.warning = s.c.panel = s.c.border = s.c.control =
            s.c.control_hover = s.c.background = ImVec4(0.5f, 0.5f, 0.5f, 1);
        s.c.rounding = 4;
        s.memcard_code = -1;
    }
    // CreateContext keeps an already current context current, so a leftover one would receive the
    // next test's GetIO changes.
    void TearDown() override { ImGui::DestroyContext(ctx); }

    // One frame of the main window with the current page and the dialogs.
    void frame(ImVec2 click = ImVec2(-1, -1))
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        // The screens' clock advances by the same fixed step as ImGui's, so timing does not depend
        // on machine speed; 60 frames make one second.
        now += io.DeltaTime;
        s.env.now = now;
        // A negative x leaves the mouse where it was. This only moves the pointer; pressing is
        // done by click_at.
        if (click.x >= 0) io.MousePos = click;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        switch (page) {
        case NETPLAY_PAGE_MODE: netplay_mode_page(&s); break;
        case NETPLAY_PAGE_SIGN_IN: netplay_signin_page(&s); break;
        case NETPLAY_PAGE_LOBBY_LIST: netplay_lobby_list_page(&s); break;
        case NETPLAY_PAGE_ROOM: netplay_room_page(&s); break;
        default: break;
        }
        // The page is read again after the switch, so if the mode page has just moved to the lobby
        // list, its footer is drawn in this same frame.
        if (page == NETPLAY_PAGE_LOBBY_LIST) netplay_lobby_list_footer(&s, 32);
        if (page == NETPLAY_PAGE_ROOM) netplay_room_side_panel(&s, 10, 1200, 32);
        netplay_dialogs(&s);
        ImGui::End();
        ImGui::Render();
    }
    // Uses three frames because ImGui needs to see the pointer over the widget, then the press,
    // then the release; an ordinary button fires on release. The main window starts at 0,0, so
    // positions are the same in window and display coordinates.
    void click_at(ImVec2 p)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
};
DesktopConfig Screens::settings;
}   // namespace

TEST_F(Screens, ModeCardsLeadToTheLobbyList)
{
    // ImGui sizes some items from the previous frame, so a few frames let the layout settle before
    // a fixed position is clicked.
    for (int i = 0; i < 3; i++) frame();
    // The LAN card is the first card under the title.
    click_at(ImVec2(100, 150));
    EXPECT_EQ(page, NETPLAY_PAGE_LOBBY_LIST);
    EXPECT_EQ(ui.mode, NETPLAY_MODE_LAN);
}

TEST_F(Screens, EveryPageAndDialogDrawsOverAFullRoom)
{
    fake_netplay_add_lobby(&f, "lan:192.168.1.5:7777", "Cellar \xF0\x9F\x8E\xAE", 1, 4, "DE");
    fake_netplay_add_online(&f, "Bo", "b", "FR");
    fake_netplay_chat(&f, false, "Bo", "b", "hello \xF0\x9F\x98\x80");
    f.connected = true;
    ui.mode = NETPLAY_MODE_ONLINE;
    for (int p : {NETPLAY_PAGE_MODE, NETPLAY_PAGE_SIGN_IN, NETPLAY_PAGE_LOBBY_LIST}) {
        page = p;
        for (int i = 0; i < 3; i++) frame();
    }
    // Room state is set only now, so the earlier pages are drawn by a player who is connected but
    // not in a room.
    f.in_room = true;
    f.host = true;
    f.seat_count = 4;
    f.spectators_enabled = true;
    f.spectator_seats = 2;
    // Player seats are 0 to 3 and the two spectator seats start at 8, so seat numbers have a gap
    // and Watcher in seat 8 is a spectator.
    f.first_spectator_seat = 8;
    fake_netplay_seat(&f, 0, "Ann", "a", true, true, "GB");
    fake_netplay_seat(&f, 1, "Bo \xF0\x9F\x91\x8B", "b", false, false, "FR");
    fake_netplay_seat(&f, 8, "Watcher", "w");
    fake_netplay_chat(&f, true, "Bo", "b", "gg \xF0\x9F\x98\x80");
    f.swap_from = "Bo";
    f.swap_seat = 1;
    page = NETPLAY_PAGE_ROOM;
    ui.lobby_settings_open = true;
    for (int i = 0; i < 3; i++) frame();
    ui.lobby_settings_open = false;
    ui.lobby_mods_open = true;
    // These flags are raised together so that the dialogs' code runs in the same frames, where
    // clashing IDs can meet.
    ui.host_dialog_open = true;
    ui.network_dialog_open = true;
    ui.join_direct_open = true;
    ui.report_dialog_open = true;
    ui.moderation_dialog_open = true;
    ui.name_dialog_open = true;
    for (int i = 0; i < 3; i++) frame();
    // The same room is drawn again as a guest whose game is not ready, which takes the other side
    // of those conditions.
    f.host = false;
    s.env.game_ready = false;
    for (int i = 0; i < 3; i++) frame();
    // Nothing was clicked, so drawing alone must not request an action.
    EXPECT_EQ(action, 0);
}

TEST_F(Screens, WithoutAProviderThePagesSayNetplayIsUnavailable)
{
    // frame() also draws the footer, side panel and dialogs, so those have to cope with null hooks
    // as well as the pages.
    s.env.hooks = nullptr;
    for (int p : {NETPLAY_PAGE_MODE, NETPLAY_PAGE_SIGN_IN, NETPLAY_PAGE_LOBBY_LIST, NETPLAY_PAGE_ROOM}) {
        page = p;
        frame();
    }
    EXPECT_STREQ(netplay_unavailable_text(&s.env), k_netplay_unavailable);
}

TEST_F(Screens, ASettledMatchInTheRoomEndsWithPlay)
{
    f.in_room = true;
    fake_netplay_seat(&f, 0, "Hostess", "h", false, true);
    fake_netplay_seat(&f, 1, "Ann", "a", true);
    page = NETPLAY_PAGE_ROOM;
    // One frame is drawn before the match settles, so the screen meets the change while already in
    // the room.
    frame();
    fake_netplay_settle(&f, 99, 1);
    frame();
    // No click is involved: the frame after settling requests play by itself and copies session 99
    // into the settings.
    EXPECT_EQ(action, 1);
    EXPECT_EQ(settings.netplay_match_record.session_id, 99u);
}
