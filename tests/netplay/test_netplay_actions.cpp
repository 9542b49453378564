// The netplay screens' actions over the fake provider: joining, hosting,
// starting and launching a match, lobby errors, automatch and chat.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/netplay/netplay_actions.h"
#include "launcher/netplay/netplay_address.h"
#include "mods/provider.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"

namespace {
// The env holds pointers into this fixture, so a test changes f, h, settings or env in place and
// the actions see it on the next call. Anything env points to has to outlive those calls.
struct Actions : ::testing::Test {
    FakeNetplay f;
    NetplayHooks h = {};
    NetplayUi ui;
    NetplayEnv env = {};
    // One record is shared by all the tests, so SetUp clears it first. Otherwise the name emptied
    // by one test, or the match recorded by another, would reach the next.
    static DesktopConfig settings;
    char launcher_status[256] = "";
    std::string root;
    void SetUp() override
    {
        root = fresh_test_dir();
        h = fake_netplay_hooks(&f);
        std::memset(&settings, 0, sizeof settings);
        std::strcpy(settings.netplay_name, "Ann");
        env.hooks = &h;
        env.enabled = true;
        env.settings = &settings;
        env.title_players = 2;
        env.title = "Test Title";
        env.game_ready = true;
        env.content_ready = true;
        env.content_path = "/games/test.sfc";
        // This points into the root string, which must not be assigned again while env is in use.
        env.settings_root = root.c_str();
        env.now = 100.0;
        env.launcher_status = launcher_status;
        env.launcher_status_size = sizeof launcher_status;
        netplay_ui_init(&ui, &h, 2);
    }
};
DesktopConfig Actions::settings;

// Keeps a UDP port busy on all local addresses for as long as the returned socket stays open. The
// caller closes it; -1 means that the port could not be bound.
int hold_udp(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}   // namespace

TEST_F(Actions, WithoutAProviderEveryEntrySaysNetplayIsUnavailable)
{
    EXPECT_EQ(netplay_unavailable_text(&env), nullptr);
    // The checks work on a copy, so the fixture's env stays usable.
    NetplayEnv none = env;
    none.hooks = nullptr;
    EXPECT_STREQ(netplay_unavailable_text(&none), "Netplay is not available in this build of the game.");
    none = env;
    none.enabled = false;
    EXPECT_STREQ(netplay_unavailable_text(&none), "Netplay is not available in this build of the game.");
}

TEST_F(Actions, ConnectAndRefresh)
{
    f.connect_succeeds = false;
    netplay_connect(&env, &ui);
    // The name comes from the settings and is handed to the provider as part of connecting.
    EXPECT_EQ(f.player_name, "Ann");
    EXPECT_EQ(f.called("connect"), 1);
    EXPECT_STREQ(ui.lobby_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_TRUE(ui.lobby_list_primed);
    netplay_connect(&env, &ui);
    EXPECT_EQ(f.called("connect"), 1);   // still connecting: not asked again
    // The attempt has ended without a connection. The status text changes only when the update
    // call looks at the provider again.
    f.connecting = false;
    netplay_update_connection_status(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "Could not reach lobby server.");

    ui.mode = NETPLAY_MODE_LAN;
    ui.selected_lobby = 3;
    netplay_refresh_lobbies(&env, &ui);
    EXPECT_EQ(f.list_mode, 1);
    // A selection is a row number, and after a refresh the same number could stand for another
    // lobby, so it is cleared.
    EXPECT_EQ(ui.selected_lobby, -1);
    EXPECT_STREQ(ui.lobby_status, "");
}

TEST_F(Actions, JoiningListedLobbies)
{
    fake_netplay_add_lobby(&f, "lan:192.168.1.5:7777", "Cellar", 1, 4);
    fake_netplay_add_lobby(&f, "online-7", "Attic", 1, 2, "DE");
    fake_netplay_add_lobby(&f, "online-8", "Locked", 1, 2, "", "secret");
    fake_netplay_add_lobby(&f, "lan:10.0.0.1;reboot:7777", "Bad", 1, 2);
    // Only this address answers on the LAN.
    f.lan_hosts = {"lan:192.168.1.5:7777"};

    // Nothing is selected after the UI is set up, so joining only asks the player to choose.
    netplay_join_selected(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "Select a lobby from the server list.");

    ui.selected_lobby = 0;
    netplay_join_selected(&env, &ui);
    EXPECT_TRUE(ui.lan_room);
    // The endpoint is the lobby id without its "lan:" prefix, and the seat count below is the
    // lobby's maximum of 4.
    EXPECT_STREQ(ui.room_endpoint, "192.168.1.5:7777");
    EXPECT_EQ(ui.room_seat_count, 4);
    // The guest's own endpoint is any local address plus a port, so only the start of it is fixed.
    EXPECT_EQ(f.last_join_endpoint.rfind("0.0.0.0:", 0), 0u);

    ui.selected_lobby = 1;
    netplay_join_selected(&env, &ui);
    // The LAN flag and the endpoint of the room joined before must not carry over into an online
    // room.
    EXPECT_FALSE(ui.lan_room);
    EXPECT_STREQ(ui.room_endpoint, "");

    ui.selected_lobby = 2;
    netplay_join_selected(&env, &ui);
    // A locked lobby is not joined at once. The password dialog opens, a wrong password is
    // reported in the status line, and the dialog closes only when the join succeeds.
    EXPECT_TRUE(ui.join_password_open);
    std::strcpy(ui.join_password, "wrong");
    EXPECT_FALSE(netplay_join_with_password(&env, &ui));
    EXPECT_STREQ(ui.lobby_status, "Incorrect password.");
    std::strcpy(ui.join_password, "secret");
    EXPECT_TRUE(netplay_join_with_password(&env, &ui));
    EXPECT_FALSE(ui.join_password_open);

    // A LAN id that is not an address never reaches the provider.
    const int joins = f.called("join_lobby");
    ui.selected_lobby = 3;
    netplay_join_selected(&env, &ui);
    EXPECT_EQ(f.called("join_lobby"), joins);
    EXPECT_STREQ(ui.lobby_status, "This LAN lobby's address is not valid.");

    // There are four rows, so 9 stands for a selection that was made before the list became
    // shorter.
    ui.selected_lobby = 9;
    netplay_join_selected(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "Selected lobby is no longer available.");
}

TEST_F(Actions, JoinDirect)
{
    // Zero, one past 65535, digits followed by a letter, and an empty field.
    const char* bad_ports[] = {"0", "65536", "77a", ""};
    for (const char* p : bad_ports) {
        std::strcpy(ui.direct_port, p);
        EXPECT_FALSE(netplay_join_direct_ready(&ui)) << p;
    }
    std::strcpy(ui.direct_port, "7777");
    EXPECT_TRUE(netplay_join_direct_ready(&ui));
    // The port is well formed, but no LAN host has been set up in the fake yet, so nobody answers.
    EXPECT_FALSE(netplay_join_direct(&env, &ui));
    EXPECT_EQ(std::string(ui.lobby_status).rfind("No response from that IP:port.", 0), 0u);
    f.lan_hosts = {"lan:127.0.0.1:7777"};
    ui.join_direct_open = true;
    EXPECT_TRUE(netplay_join_direct(&env, &ui));
    EXPECT_TRUE(ui.lan_room);
    // No address was typed, so the one the UI starts with is used.
    EXPECT_STREQ(ui.room_endpoint, "127.0.0.1:7777");
    EXPECT_FALSE(ui.join_direct_open);

    // Text after the address makes it invalid. It has to be refused before the provider is called,
    // which the unchanged join count shows.
    std::strcpy(ui.direct_host_ip, "1.2.3.4 --x");
    const int joins = f.called("join_lobby");
    EXPECT_FALSE(netplay_join_direct(&env, &ui));
    EXPECT_EQ(f.called("join_lobby"), joins);
}

TEST_F(Actions, HostStartsWithAutomaticTimingAndLaunches)
{
    f.in_room = f.host = true;
    fake_netplay_seat(&f, 0, "Ann", "a", true, true)->latency_ms = -1;
    fake_netplay_seat(&f, 1, "Bo", "b")->latency_ms = 130;
    EXPECT_TRUE(netplay_start_match(&env, &ui));
    // Bo's 130 ms gives a delay of 8, and the prediction is 8 + 4 = 12. Ann's own row is
    // unmeasured and would not count in any case.
    EXPECT_EQ(f.input_delay, 8);
    EXPECT_EQ(f.input_prediction, 12);
    EXPECT_EQ(f.mods_ready, 1);
    // The provider got the match settings, not the settings record.
    EXPECT_STREQ(f.last_settings.player_name, "Ann");
    EXPECT_EQ(f.last_settings.input_delay, 8);
    // The launch also leaves a record of the match in the settings, with the session id that the
    // provider gave.
    EXPECT_EQ(settings.netplay_match_record.settled, 1u);
    EXPECT_EQ(settings.netplay_match_record.session_id, 4242u);
    EXPECT_EQ(f.called("consume_match"), 1);

    // Manual delay with rollback: the prediction follows the typed delay.
    ui.match_manual_delay = true;
    ui.match_input_delay = 3;
    // The start request is accepted but no match settles, so there is nothing to launch yet. The
    // action returns false with a waiting text and not an error.
    f.match_ready = false;
    f.start_settles = false;
    EXPECT_FALSE(netplay_start_match(&env, &ui));
    // The typed delay of 3 replaces the computed one, and the prediction becomes 3 + 4 = 7.
    EXPECT_EQ(f.input_prediction, 7);
    EXPECT_STREQ(ui.lobby_status, "Starting match\xE2\x80\xA6");
    // Any result other than 0 from the provider is a refused start.
    f.start_result = 1;
    EXPECT_FALSE(netplay_start_match(&env, &ui));
    EXPECT_STREQ(ui.lobby_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(Actions, NoLaunchWithoutAVerifiedGame)
{
    fake_netplay_settle(&f, 7, 1);
    env.game_ready = false;
    env.media_noun = "ROM";
    EXPECT_FALSE(netplay_launch_match(&env, &ui));
    EXPECT_STREQ(ui.lobby_status, "Cannot start: select your ROM first.");
    // The match is taken from the provider even though it cannot be launched, but it is not
    // recorded as settled. A refusal by the mods, tested below, leaves the match ready instead.
    EXPECT_EQ(f.called("consume_match"), 1);
    EXPECT_EQ(settings.netplay_match_record.settled, 0u);
    // An empty content path is no game either.
    env.game_ready = true;
    env.content_path = "";
    fake_netplay_settle(&f, 8, 1);
    EXPECT_FALSE(netplay_launch_match(&env, &ui));
    EXPECT_EQ(settings.netplay_match_record.settled, 0u);
}

TEST_F(Actions, ARefusedModPlanIsNotRetriedEveryFrame)
{
    // The callbacks capture nothing, so their counters are statics. These outlive the test, and so
    // they are set by hand before use.
    static int s_prepares;
    static int32_t s_answer;
    s_prepares = 0;
    s_answer = 0;
    ModProviderOps mods = {};
    mods.prepare_match = [](void*, const char*) -> int32_t {
        s_prepares++;
        return s_answer;
    };
    mods.last_error = [](void*) -> const char* { return "Feature X needs the Other Game ROM"; };
    env.mods = &mods;
    fake_netplay_settle(&f, 11, 0);
    for (int frame = 0; frame < 5; frame++) EXPECT_FALSE(netplay_launch_match(&env, &ui));
    // Five frames lead to one attempt: the refusal is remembered for session 11 and the later
    // frames stop there.
    EXPECT_EQ(s_prepares, 1);
    EXPECT_STREQ(ui.lobby_status, "Cannot start: Feature X needs the Other Game ROM");
    // The launcher's own status line gets the bare reason, without the prefix that the lobby's
    // line has.
    EXPECT_STREQ(launcher_status, "Feature X needs the Other Game ROM");
    EXPECT_EQ(f.called("consume_match"), 0);   // the match stays ready
    // The player fixed the mods: tried again, and this time it applies.
    netplay_mods_changed(&ui);
    s_answer = 1;
    EXPECT_TRUE(netplay_launch_match(&env, &ui));
    EXPECT_EQ(s_prepares, 2);
    // A new session is tried at once.
    s_answer = 0;
    fake_netplay_settle(&f, 12, 0);
    EXPECT_FALSE(netplay_launch_match(&env, &ui));
    fake_netplay_settle(&f, 13, 0);
    EXPECT_FALSE(netplay_launch_match(&env, &ui));
    // Two attempts were made for session 11, and sessions 12 and 13 add one each. The refusal is
    // tied to the session, so a new one needs no call to netplay_mods_changed.
    EXPECT_EQ(s_prepares, 4);
}

// The Play check runs on the match road too, after prepare-match (or
// without it, when the provider offers none), and its refusal counts as one.
TEST_F(Actions, AMatchLaunchRunsThePlayCheck)
{
    static int s_checks;
    static int32_t s_answer;
    static std::string s_rom;
    s_checks = 0;
    s_answer = 0;
    ModProviderOps mods = {};
    // prepare_match stays null in this table, so the check has to run without it.
    mods.check_play = [](void*, const char* rom) -> int32_t {
        s_checks++;
        s_rom = rom ? rom : "";
        return s_answer;
    };
    mods.last_error = [](void*) -> const char* { return "Resolve the highlighted mod conflicts before Play."; };
    env.mods = &mods;
    fake_netplay_settle(&f, 21, 0);
    for (int frame = 0; frame < 3; frame++) EXPECT_FALSE(netplay_launch_match(&env, &ui));
    EXPECT_EQ(s_checks, 1);
    // The check is given the path of the content that is about to be launched.
    EXPECT_EQ(s_rom, env.content_path);
    EXPECT_STREQ(ui.lobby_status, "Cannot start: Resolve the highlighted mod conflicts before Play.");
    // The match stays with the provider, so it can still be launched once the conflict is
    // resolved.
    EXPECT_EQ(f.called("consume_match"), 0);
    netplay_mods_changed(&ui);
    s_answer = 1;
    EXPECT_TRUE(netplay_launch_match(&env, &ui));
    EXPECT_EQ(s_checks, 2);
}

TEST_F(Actions, LobbyErrorsAreShownOnceAndCleared)
{
    f.error_code = "version_mismatch";
    netplay_show_lobby_error(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "Game version does not match the lobby.");
    // The error is cleared in the provider as soon as it is shown. The next call therefore finds
    // none and leaves the emptied status line alone.
    EXPECT_EQ(f.called("clear_error"), 1);
    ui.lobby_status[0] = 0;
    netplay_show_lobby_error(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "");
    f.error_code = "weird_new_code";
    netplay_show_lobby_error(&env, &ui);
    EXPECT_STREQ(ui.lobby_status, "Lobby error: weird_new_code");
    f.error_code = "name_rejected";
    netplay_show_lobby_error(&env, &ui);
    // A rejected name is removed from the settings and the name dialog opens, so the player cannot
    // go on under it.
    EXPECT_TRUE(ui.name_dialog_open);
    EXPECT_TRUE(ui.name_auto_prompted);
    EXPECT_STREQ(settings.netplay_name, "");
    f.error_code = "lobby_name_rejected";
    netplay_show_lobby_error(&env, &ui);
    // A rejected lobby name leads back to the host dialog, where it can be changed.
    EXPECT_TRUE(ui.host_dialog_open);
}

TEST_F(Actions, SwapRequestsAndDeclines)
{
    char name[64];
    int32_t seat = -1;
    f.swap_from = "Bo";
    f.swap_seat = 2;
    ASSERT_TRUE(netplay_pending_swap(&env, &ui, name, sizeof name, &seat));
    EXPECT_STREQ(name, "Bo");
    EXPECT_EQ(seat, 2);
    netplay_answer_swap(&env, &ui, false);
    // The clock stood at 100, so declining holds off further requests for 30 seconds.
    EXPECT_DOUBLE_EQ(ui.swap_decline_until, 130.0);
    f.swap_from = "Bo";
    env.now = 120.0;
    // At 120 the hold still runs, so the request is answered no without a prompt. That is the
    // second recorded answer, after the player's own.
    EXPECT_FALSE(netplay_pending_swap(&env, &ui, name, sizeof name, &seat));   // answered no at once
    ASSERT_EQ(f.swap_answers.size(), 2u);
    EXPECT_EQ(f.swap_answers[1], 0);
    f.swap_from = "Bo";
    env.now = 131.0;
    // At 131 the hold has passed and the player is asked again.
    EXPECT_TRUE(netplay_pending_swap(&env, &ui, name, sizeof name, &seat));
    // The prompt shows the seat + 1: a seat number out of range is unknown.
    for (int32_t far : {INT32_MAX, INT32_MIN, 64}) {
        f.swap_from = "Bo";
        f.swap_seat = far;
        ASSERT_TRUE(netplay_pending_swap(&env, &ui, name, sizeof name, &seat));
        EXPECT_EQ(seat, -1) << far;
    }
}

TEST_F(Actions, HostingALanLobbyOnAHeldPortIsRefused)
{
    netplay_refresh_lan_addresses(&ui.net, &h);
    ui.mode = NETPLAY_MODE_LAN;
    netplay_host_lobby_action(&env, &ui);
    ASSERT_TRUE(ui.host_dialog_open);
    // The suggested lobby name is made from the player's name in the settings.
    EXPECT_STREQ(ui.lobby_name, "Ann's Lobby");
    const int port = netplay_find_free_udp_port(7790, 32);
    ASSERT_GT(port, 0);
    int fd = hold_udp(port);
    ASSERT_GE(fd, 0);
    std::snprintf(ui.net.host_port, sizeof ui.net.host_port, "%d", port);
    // On a LAN the port is not changed behind the player's back: a busy one is an error in the
    // dialog, and the provider is not asked to create anything.
    EXPECT_FALSE(netplay_create_lobby(&env, &ui));
    EXPECT_EQ(std::string(ui.host_error),
              "Port " + std::to_string(port) + " is already in use. Choose a different port for this LAN lobby.");
    EXPECT_EQ(f.called("create_lobby"), 0);
    // With the socket closed the same input succeeds, so the held port was the only obstacle.
    close(fd);
    EXPECT_TRUE(netplay_create_lobby(&env, &ui));
    EXPECT_TRUE(ui.lan_room);
    EXPECT_EQ(f.last_create_lan, 1);
    EXPECT_EQ(std::string(ui.room_endpoint), "127.0.0.1:" + std::to_string(port));
    // The chosen port is saved under the settings root once the lobby has been created.
    EXPECT_NE(read_whole_file(root + "/saves/netplay/network settings").find("preferred_port=" + std::to_string(port)),
              std::string::npos);
}

TEST_F(Actions, HostingOnlineOnAHeldPortAdvertisesTheNextFreeOne)
{
    f.connected = true;
    netplay_refresh_lan_addresses(&ui.net, &h);
    ui.mode = NETPLAY_MODE_ONLINE;
    netplay_host_lobby_action(&env, &ui);
    const int port = netplay_find_free_udp_port(7800, 32);
    // The socket has to stay open until the lobby has been created, or the port would be free
    // again.
    int fd = hold_udp(port);
    ASSERT_GE(fd, 0);
    std::snprintf(ui.net.host_port, sizeof ui.net.host_port, "%d", port);
    std::strcpy(ui.lobby_password, "pw");
    ASSERT_TRUE(netplay_create_lobby(&env, &ui)) << ui.host_error;
    close(fd);
    const int advertised = netplay_port_from_endpoint(f.last_create_endpoint.c_str());
    EXPECT_GT(advertised, port);
    // The field takes over the port that is really advertised, so the player sees the number that
    // is in use.
    EXPECT_EQ(std::string(ui.net.host_port), std::to_string(advertised));
    EXPECT_EQ(f.last_create_password, "pw");
    // This follows from the title's two players, set in the fixture.
    EXPECT_EQ(f.last_create_max, 2);
    EXPECT_FALSE(ui.lan_room);

    // Not ready to create: "Unavailable" address, or content not ready.
    std::strcpy(ui.net.advertised_ip, "Unavailable");
    EXPECT_FALSE(netplay_create_lobby_ready(&env, &ui));
}

TEST_F(Actions, HostingNeedsANameAndReadyContent)
{
    settings.netplay_name[0] = 0;
    netplay_host_lobby_action(&env, &ui);
    // Without a name the name dialog opens in place of the host dialog.
    EXPECT_TRUE(ui.name_dialog_open);
    EXPECT_FALSE(ui.host_dialog_open);
    env.content_ready = false;
    env.content_message = nullptr;
    netplay_host_lobby_action(&env, &ui);
    // The name is still empty here, yet the content is what gets reported. With no message from
    // the env, a fixed text is used.
    EXPECT_STREQ(ui.lobby_status, "Mount the supported .cue dump before hosting.");
}

TEST_F(Actions, Automatch)
{
    NetplayQueueRow q = {};
    std::strcpy(q.id, "ranked");
    f.queues = {q};
    // A single queue leaves nothing to choose, so it is joined directly.
    netplay_automatch_toggle(&env, &ui);
    EXPECT_EQ(f.called("join_queue"), 1);
    EXPECT_FALSE(ui.queue_picker_open);
    netplay_automatch_toggle(&env, &ui);   // queued: leave
    EXPECT_EQ(f.called("leave_queue"), 1);
    // The second queue is a copy of the first: it is their number that opens the picker.
    f.queues.push_back(q);
    netplay_automatch_toggle(&env, &ui);
    EXPECT_TRUE(ui.queue_picker_open);
    h.join_queue = [](void*, const char*) -> int32_t { return 1; };
    EXPECT_FALSE(netplay_join_queue(&env, &ui, "ranked"));
    EXPECT_STREQ(ui.lobby_status, "Could not join the automatch queue.");
}

// The footer's automatch entry in every state the provider can be in: what
// it reads, whether it can be pressed and what hovering it says.
TEST_F(Actions, TheAutomatchEntryInEveryState)
{
    struct Case {
        const char* what;
        bool no_hooks, no_offer_query, offered;
        // State 0 is idle, 1 is queued, 2 is an offer waiting for an answer and 3 an accepted one.
        // The time is shown as minutes and seconds: 754 seconds is 12:34, and seven hours, 420
        // minutes, stop at 99:59.
        int32_t state, seconds, waiting;
        const char* label;
        bool enabled;
        const char* waiting_text;
        const char* tooltip;
    };
    const Case cases[] = {
        {"no provider", true, false, false, 0, 0, 0, "\xE2\x9A\xA1 Automatch", false, "",
         "This build has no automatch support yet"},
        {"no offered query", false, true, false, 0, 0, 0, "\xE2\x9A\xA1 Automatch", false, "",
         "This build has no automatch support yet"},
        {"server without automatch", false, false, false, 0, 0, 0, "\xE2\x9A\xA1 Automatch", false, "",
         "This lobby server does not offer automatch"},
        {"idle", false, false, true, 0, 0, 0, "\xE2\x9A\xA1 Automatch", true, "",
         "Queue for a match against anyone else waiting"},
        {"queued alone", false, false, true, 1, 5, 0, "\xE2\x9A\xA1 Queued 0:05", true, "0 waiting",
         "Nobody else is waiting yet - click to leave"},
        {"queued with others", false, false, true, 1, 754, 3, "\xE2\x9A\xA1 Queued 12:34", true, "3 waiting",
         "Others are waiting in this queue - click to leave"},
        {"queued for hours", false, false, true, 1, 7 * 3600, 1, "\xE2\x9A\xA1 Queued 99:59", true, "1 waiting",
         "Others are waiting in this queue - click to leave"},
        {"offer pending", false, false, true, 2, 0, 1, "\xE2\x9A\xA1 Automatch", false, "",
         "Answer the match offer to continue"},
        {"offer accepted", false, false, true, 3, 0, 1, "\xE2\x9A\xA1 Automatch", false, "",
         "Answer the match offer to continue"},
    };
    for (const Case& c : cases) {
        // Each case gets its own fake, so no queue or state carries over to the next.
        FakeNetplay fake;
        NetplayHooks hooks = fake_netplay_hooks(&fake);
        // One empty queue row is enough for the server to count as offering automatch.
        if (c.offered) fake.queues.resize(1);
        // A missing query means that the build lacks support, which gets another tooltip than a
        // server that answers no.
        if (c.no_offer_query) hooks.automatch_available = nullptr;
        fake.automatch = c.state;
        fake.queue_seconds = c.seconds;
        fake.queue_waiting = c.waiting;
        NetplayAutomatchEntry e;
        netplay_automatch_entry(c.no_hooks ? nullptr : &hooks, &e);
        EXPECT_STREQ(e.label, c.label) << c.what;
        EXPECT_EQ(e.enabled, c.enabled) << c.what;
        // An offer, pending or accepted, no longer counts as queued, and the entry cannot be
        // pressed until it is answered.
        EXPECT_EQ(e.queued, c.state == 1) << c.what;
        EXPECT_STREQ(e.waiting, c.waiting_text) << c.what;
        ASSERT_NE(e.tooltip, nullptr) << c.what;
        EXPECT_STREQ(e.tooltip, c.tooltip) << c.what;
    }
}

TEST_F(Actions, ChatSending)
{
    NetplayChatOps ops;
    ASSERT_TRUE(netplay_lobby_chat_ops(&h, &ops));
    char edit[256] = "    ";
    char st[160] = "";
    EXPECT_FALSE(netplay_chat_send(&ops, edit, sizeof edit, "Chat is not available in this room.", st, sizeof st));
    EXPECT_STREQ(edit, "    ");   // a line of spaces stays in the field
    EXPECT_TRUE(f.lobby_chat.empty());
    // The spaces around the text are dropped before it is sent, and the field is emptied only
    // because the send succeeded.
    std::strcpy(edit, "  gg  ");
    EXPECT_TRUE(netplay_chat_send(&ops, edit, sizeof edit, "x", st, sizeof st));
    EXPECT_STREQ(edit, "");
    ASSERT_EQ(f.lobby_chat.size(), 1u);
    EXPECT_STREQ(f.lobby_chat[0].text, "gg");
    // The provider refuses the line. The caller's text goes into the status, and the typed line
    // stays in the field to be sent again.
    f.chat_send_result = 1;
    std::strcpy(edit, "hello");
    EXPECT_FALSE(netplay_chat_send(&ops, edit, sizeof edit, "Chat is not available in this room.", st, sizeof st));
    EXPECT_STREQ(st, "Chat is not available in this room.");
    EXPECT_STREQ(edit, "hello");
    NetplayHooks partial = h;
    // One missing hook is enough for the whole set to be refused, so a caller never gets a
    // half-filled one.
    partial.get_lobby_chat_line = nullptr;
    EXPECT_FALSE(netplay_lobby_chat_ops(&partial, &ops));
}

TEST_F(Actions, LocalSeatNeedsNetplay)
{
    fake_netplay_seat(&f, 1, "Ann", "a", true);
    EXPECT_EQ(netplay_local_seat(&env), 1);
    env.enabled = false;
    // The flagged row is still there, but with netplay turned off the provider's seat is not used
    // and the answer is 0.
    EXPECT_EQ(netplay_local_seat(&env), 0);
}
