// The netplay screens in the launcher's real window under Xvfb, driven by
// the UI script (QVX_SCRIPT) over the in-process fake provider: the mode
// choice, sign-in, the lobby list, joining, the room with its seats and chat
// (emoji and a country flag drawn), hosting, the match settings, the start
// and the launch result handed to the host with the settled match record.
//
// Each test runs in a child process on a private Xvfb server (skipping
// without one); the child's working folder is the test's own, so the
// launcher's files (config.ini, rom.cfg, moderation.ini, saves/netplay/)
// land there.
#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/oui.h"
#include "launcher/widgets/text_utils.h"
#include "mods/installer.h"
#include "mods/mod_catalog.h"
#include "mods/provider.h"
#include "runtime/hash.h"
#include "tests/mods/zip_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/xvfb.h"

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

Image load_png(const std::string& path)
{
    Image img;
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (!px) return img;
    img.rgb.assign(px, px + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(px);
    return img;
}

// The launcher run of one test: a verified game, the fake provider in the
// descriptor, the script in QVX_SCRIPT.
struct NetplayWindow {
    FakeNetplay fake;
    NetplayHooks hooks = {};
    LauncherDescriptor desc = {};
    DesktopConfig* config = new DesktopConfig();
    uint8_t digest[32] = {};
    std::string dir, rom;
    char out[1024] = "";

    NetplayWindow()
    {
        char cwd[4096];
        dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
        rom = dir + "/Netplay Title (USA).sfc";
        std::string bytes(4096, '\0');
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        write_whole_file(rom, bytes);
        sha256_digest(bytes.data(), bytes.size(), digest);
        hooks = fake_netplay_hooks(&fake);
        desc.display_title = "Netplay Title";
        desc.system_name = "SUPER NINTENDO";
        desc.media_noun = "ROM";
        desc.player_count = 2;
        desc.expected_sha256 = digest;
        desc.expected_sha256_count = 1;
        desc.netplay_enabled = 1;
        desc.netplay_hooks = &hooks;
        // Every file the launcher keeps (config.ini, launcher-window.ini,
        // rom.cfg, keybinds.ini, moderation.ini beside its assets) stays in
        // this folder, none beside the test program.
        static std::string config_path, cfg_path, keybinds_path;
        config_path = dir + "/config.ini";
        cfg_path = dir + "/rom.cfg";
        keybinds_path = dir + "/keybinds.ini";
        desc.config_path = config_path.c_str();
        desc.cfg_file_name = cfg_path.c_str();
        desc.keybinds_path = keybinds_path.c_str();
        std::error_code ec;
        std::filesystem::create_directory_symlink(KORVANE_ASSETS_DIR, dir + "/assets", ec);
        std::memset(config, 0, sizeof *config);
        std::strcpy(config->netplay_name, "Ann");
        oui_set_asset_base_for_tests(dir.c_str());
    }
    ~NetplayWindow() { delete config; }
    int32_t run(const std::string& script)
    {
        setenv("QVX_SCRIPT", script.c_str(), 1);
        return oui_run_window("Netplay Title \xE2\x80\x94 Launcher", config, &desc, ".", rom.c_str(), out, sizeof out);
    }
};

}   // namespace

// Pixels of a rectangle close to a colour.
int count_near(const Image& img, int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance = 40)
{
    int n = 0;
    for (int y = y0; y < y1 && y < img.h; y++)
        for (int x = x0; x < x1 && x < img.w; x++) {
            const uint8_t* p = img.at(x, y);
            if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
                n++;
        }
    return n;
}

int distinct_colours(const Image& img)
{
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < img.rgb.size() && seen.size() < 5000; i += 3 * 7)
        seen.insert(img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
    return static_cast<int>(seen.size());
}

// Layout of the 1,100 x 880 window (logical units), as the screenshots show.
constexpr const char* kLanCard = "234,268";
constexpr const char* kOnlineCard = "678,268";
constexpr const char* kSignInButton = "144,273";
constexpr const char* kFirstJoin = "701,181";
constexpr const char* kHostLobby = "88,818";
constexpr const char* kCreateLobby = "524,593";
constexpr const char* kRoomSettings = "248,818";
constexpr const char* kRoomPlay = "970,818";
constexpr const char* kSettingsClose = "373,651";
// The room's Mods button and, in its Lobby Mods list, the switches of its
// two rows; the second row's options start at kOptionsTop.
constexpr const char* kRoomMods = "390,818";
constexpr const char* kNeedsRomSwitch = "331,340";
constexpr const char* kRemixSwitch = "331,382";
constexpr int kOptionsTop = 402;

void add_lobby_scene(FakeNetplay& f)
{
    fake_netplay_add_lobby(&f, "online-1", "Friday \xF0\x9F\x8E\xAE Night", 1, 2, "DE");
    fake_netplay_add_lobby(&f, "lan:192.168.1.5:7777", "Cellar", 1, 4, "JP", "pw");
    fake_netplay_add_online(&f, "Bo", "acct-bo", "FR");
    fake_netplay_add_online(&f, "Ann", "acct-me", "GB", true);
    fake_netplay_chat(&f, false, "Bo", "acct-bo", "hello \xF0\x9F\x98\x80 all");
}

TEST(NetplayWindow, OnlineSignInJoinChatAndTheMatchReachesTheHost)
{
    XVFB_TEST_NEEDS_DISPLAY_SIZED("1280x1024x24");
    NetplayWindow w;
    add_lobby_scene(w.fake);
    w.fake.signin_completes = false;
    int waiting = 0, in_room = 0;
    w.fake.on_pump = [&](FakeNetplay& f) {
        // The browser sign-in finishes a moment after it started.
        if (f.signin_state == 1 && ++waiting == 20) {
            f.signin_state = 2;
            f.signed_in_name = "Ann";
        }
        if (!f.in_room) return;
        in_room++;
        if (in_room == 2)
            fake_netplay_chat(&f, true, "Hostess", "acct-host", "gg \xF0\x9F\x98\x80 from \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
        if (in_room == 3) fake_netplay_move(&f, 0, 1);   // the host swaps the two seats
        if (in_room == 40) fake_netplay_settle(&f, 77, 0);
    };
    std::string script = std::string("view:netplay_mode;wait:3;shot:mode.png;click:") + kOnlineCard +
                         ";wait:3;shot:signin.png;click:" + kSignInButton + ";wait:3;shot:waiting.png;wait:30;"
                         "shot:lobby.png;click:" + kFirstJoin + ";wait:12;shot:room.png;wait:200;quit";
    const int32_t r = w.run(script);

    // The launcher ended with play, and the host got the settled match.
    EXPECT_EQ(r, LAUNCHER_PLAY);
    EXPECT_EQ(w.config->netplay_match_record.settled, 1u);
    EXPECT_EQ(w.config->netplay_match_record.session_id, 77u);
    EXPECT_EQ(w.config->netplay_match_record.local_seat, 0);
    EXPECT_STREQ(w.out, w.rom.c_str());
    EXPECT_EQ(w.fake.called("start_signin"), 1);
    EXPECT_EQ(w.fake.called("join_lobby"), 1);
    EXPECT_EQ(w.fake.last_join_id, "online-1");
    EXPECT_EQ(w.fake.last_join_endpoint.rfind("0.0.0.0:", 0), 0u);
    EXPECT_EQ(w.fake.called("consume_match"), 1);

    for (const char* shot : {"mode.png", "signin.png", "waiting.png", "lobby.png", "room.png"})
        EXPECT_GT(distinct_colours(load_png(w.dir + "/" + shot)), 40) << shot;
    Image room = load_png(w.dir + "/room.png");
    ASSERT_GT(room.w, 1000);
    // The chat line's grinning face is drawn in colour (its yellow), and the
    // French flag beside the host's name and in the chat (its blue and red).
    EXPECT_GT(count_near(room, 696, 140, 1076, 700, 255, 200, 60, 50), 15);
    EXPECT_GT(count_near(room, 24, 140, 1076, 700, 0, 56, 168, 40), 15);
    EXPECT_GT(count_near(room, 24, 140, 1076, 700, 206, 32, 41, 40), 15);
}

TEST(NetplayWindow, LanHostNamesThemselfCreatesTheLobbyAndStartsTheMatch)
{
    XVFB_TEST_NEEDS_DISPLAY_SIZED("1280x1024x24");
    NetplayWindow w;
    // No name yet (and none from the provider): the lobby list asks for one.
    w.config->netplay_name[0] = 0;
    w.fake.default_name = "";
    int in_room = 0;
    w.fake.on_pump = [&](FakeNetplay& f) {
        if (!f.in_room) return;
        if (++in_room == 3) {
            fake_netplay_seat(&f, 1, "Bo \xF0\x9F\x91\x8B", "acct-bo", false, false, "FR")->latency_ms = 130;
            fake_netplay_chat(&f, true, "Bo", "acct-bo", "hi \xF0\x9F\x91\x8B");
        }
    };
    std::string script = std::string("view:netplay_mode;wait:3;click:") + kLanCard +
                         ";wait:5;shot:name.png;text:Ann;wait:2;key:Return;wait:4;click:" + kHostLobby +
                         ";wait:4;shot:host.png;click:" + kCreateLobby + ";wait:12;shot:room_host.png;click:" +
                         kRoomSettings + ";wait:4;shot:settings.png;click:" + kSettingsClose + ";wait:3;click:" + kRoomPlay +
                         ";wait:30;quit";
    const int32_t r = w.run(script);
    EXPECT_EQ(r, LAUNCHER_PLAY);
    EXPECT_STREQ(w.config->netplay_name, "Ann");
    EXPECT_EQ(w.fake.player_name, "Ann");
    EXPECT_EQ(w.fake.called("create_lobby"), 1);
    EXPECT_EQ(w.fake.last_create_lan, 1);
    EXPECT_EQ(w.fake.last_create_name, "Ann's Lobby");
    EXPECT_EQ(w.fake.last_create_endpoint, "127.0.0.1:7777");
    // The provider got the match settings, with the delay the host's rule
    // chose for the guest's 130 ms.
    EXPECT_STREQ(w.fake.last_settings.player_name, "Ann");
    EXPECT_EQ(w.fake.last_settings.input_delay, 8);
    EXPECT_EQ(w.fake.last_settings.input_prediction, 12);
    EXPECT_EQ(w.config->netplay_match_record.settled, 1u);
    EXPECT_EQ(w.config->netplay_match_record.session_id, 4242u);
    EXPECT_NE(read_whole_file(w.dir + "/saves/netplay/network settings").find("preferred_port=7777"),
              std::string::npos);
    for (const char* shot : {"name.png", "host.png", "room_host.png", "settings.png"})
        EXPECT_GT(distinct_colours(load_png(w.dir + "/" + shot)), 40) << shot;
}

TEST(NetplayWindow, WithoutAProviderNetplaySaysItIsUnavailable)
{
    XVFB_TEST_NEEDS_DISPLAY_SIZED("1280x1024x24");
    NetplayWindow w;
    w.desc.netplay_hooks = nullptr;
    w.desc.netplay_enabled = 0;
    const int32_t r = w.run("view:netplay_mode;wait:3;shot:off.png;view:netplay;wait:3;shot:off_list.png;quit");
    EXPECT_EQ(r, LAUNCHER_QUIT);
    EXPECT_EQ(w.config->netplay_match_record.settled, 0u);
    EXPECT_GT(distinct_colours(load_png(w.dir + "/off.png")), 10);
}

// The host's Lobby Mods list over a real package store (packages put in by
// the installer, the catalog's own provider table) in a room of the fake
// provider: the Mods page's rows with their switches, a feature switched on
// showing its option widgets under it, and a feature that needs a file of
// another game asking for it at once through the desktop dialog (a fake
// zenity that answers with a file). Each switch is told to the provider.
TEST(NetplayWindow, TheHostsLobbyModsListIsTheModsPagesList)
{
    XVFB_TEST_NEEDS_DISPLAY_SIZED("1280x1024x24");
    NetplayWindow w;
    char sha[65];
    hash_hex_lower(w.digest, 32, sha);
    const std::string target =
        std::string("[[target]]\ngame_id = \"netplay-window\"\nrom_sha256 = \"") + sha + "\"\n";
    const std::string store = w.dir + "/mods";
    auto install = [&](const std::string& name, const std::string& manifest) {
        zip_builder::Bytes zip = zip_builder::make_zip({zip_builder::stored("manifest.toml", manifest)});
        const std::string path = w.dir + "/" + name + ".cartpak";
        write_whole_file(path, std::string(zip.begin(), zip.end()));
        std::string error;
        ASSERT_TRUE(mod_install_archive(store, path, nullptr, nullptr, &error, false)) << error;
    };
    install("music", "format_version = 1\nid = \"np.music\"\nversion = \"1.2.0\"\nname = \"Music Pack\"\n" + target +
                         "[[feature]]\nid = \"remix\"\nname = \"Remixed Music\"\ngroup = \"Audio\"\n"
                         "[[option]]\nfeature = \"remix\"\nid = \"loud\"\nlabel = \"Louder drums\"\n"
                         "type = \"boolean\"\ndefault = \"false\"\n"
                         "[[option]]\nfeature = \"remix\"\nid = \"tempo\"\nlabel = \"Tempo\"\ntype = \"integer\"\n"
                         "default = \"120\"\nmin = 80\nmax = 200\nstep = 10\n");
    install("extras", "format_version = 1\nid = \"np.extras\"\nversion = \"0.9\"\nname = \"Extras\"\n" + target +
                          "[[feature]]\nid = \"needs-rom\"\nname = \"Needs a ROM\"\n"
                          "[[external_rom]]\nfeature = \"needs-rom\"\nid = \"source\"\nlabel = \"Source ROM\"\n");
    ASSERT_EQ(mod_open_catalog(store.c_str(), "netplay-window", sha), 1) << mod_last_error();
    w.desc.mod_provider = mod_get_provider_ops();
    // The desktop dialog answers with another game's ROM.
    const std::string other = w.dir + "/Other Game.sfc";
    write_whole_file(other, std::string(2048, '\x11'));
    std::filesystem::create_directories(w.dir + "/fakebin");
    write_whole_file(w.dir + "/fakebin/zenity", "#!/bin/sh\nprintf '%s\\n' '" + other + "'\n");
    std::filesystem::permissions(w.dir + "/fakebin/zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    setenv("PATH", (w.dir + "/fakebin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    w.fake.in_room = true;
    w.fake.host = true;
    fake_netplay_seat(&w.fake, 0, "Ann", "acct-me", true, true);
    const std::string script = std::string("wait:5;click:") + kRoomMods + ";wait:4;shot:mods.png;click:" +
                               kNeedsRomSwitch + ";wait:4;click:" + kRemixSwitch + ";wait:4;shot:options.png;quit";
    EXPECT_EQ(w.run(script), LAUNCHER_QUIT);

    // The catalog took both switches and the chosen file; the provider heard
    // of each switch.
    const ModProviderOps* m = mod_get_provider_ops();
    std::vector<std::string> enabled;
    for (int32_t i = 0; i < m->feature_count(m->context); i++) {
        ModFeatureRow row = {};
        if (m->feature_row(m->context, i, &row) && row.enabled) enabled.push_back(row.feature_id);
    }
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<std::string>{"needs-rom", "remix"}));
    ModResourceRow source = {};
    ASSERT_TRUE(m->resource_row(m->context, "np.extras", "needs-rom", 0, &source));
    EXPECT_STREQ(source.path, other.c_str());
    EXPECT_EQ(w.fake.called("local_mods_changed"), 2);

    // The list before and after: the rows with their switches, then the
    // remix feature's two options under its row.
    Image before = load_png(w.dir + "/mods.png"), after = load_png(w.dir + "/options.png");
    ASSERT_GT(before.w, 1000);
    ASSERT_GT(after.w, 1000);
    EXPECT_GT(distinct_colours(before), 40);
    int changed = 0;
    for (int y = kOptionsTop; y < kOptionsTop + 70; y++)
        for (int x = 330; x < 800; x++) changed += std::memcmp(before.at(x, y), after.at(x, y), 3) != 0;
    EXPECT_GT(changed, 1500) << "the option widgets under Remixed Music";
    mod_open_catalog(nullptr, nullptr, nullptr);
}

// The lobby list's bottom bar over the fake provider, one launcher run per
// case: the automatch entry in each state the provider can be in, at the
// full width (its own button, right-aligned) and in a window too narrow for
// the buttons (the Actions list). The lightning bolt of the automatch label
// is drawn in colour, "%d waiting" shows under the button while queued, a
// disabled entry says why on hover and pressing it reaches no queue.
namespace {
enum FooterAutomatch { AM_OFFERED, AM_NOT_OFFERED, AM_NO_QUERY, AM_LAN };
// Where the checks look, in the screenshots' pixels (the window's units).
struct Box {
    int x0, y0, x1, y1;
};
struct FooterCase {
    const char* name;
    const char* screen;          // Xvfb screen
    FooterAutomatch automatch;
    const char* card;            // the mode page's card to press
    const char* script;          // after the lobby list is open; its shots are read below
    int join_queue, leave_queue; // calls expected
    int refreshes;               // refresh_lobbies calls the script's own presses add
    Box bolt;                    // the automatch label's bolt (in "idle.png" and "after.png")
    Box waiting;                 // under the automatch button
    bool waiting_after;          // "after.png" shows "%d waiting" there
    Box hover;                   // where the hover text of the last press appears
};
std::ostream& operator<<(std::ostream& o, const FooterCase& c) { return o << c.name; }
struct LobbyFooter : ::testing::TestWithParam<FooterCase> {};

// The wide window (1,100 x 880): Refresh at 475,818, the automatch button
// (Join Direct in LAN mode) right-aligned at 990,818.
constexpr Box kWideBolt = {900, 800, 960, 838};
constexpr Box kWideWaiting = {886, 843, 1076, 872};
constexpr Box kWideHover = {700, 730, 1100, 796};
// The narrow window (608 x 448): Actions at 104,386 and, in the list it
// opens upwards, Refresh at 110,249 and the automatch entry at 110,281.
constexpr const char* kNarrowCard = "435,260";
constexpr Box kNarrowBolt = {40, 268, 80, 295};
constexpr Box kNarrowWaiting = {40, 298, 200, 320};
constexpr Box kNarrowHover = {100, 290, 608, 360};
constexpr Box kNowhere = {0, 0, 0, 0};

int pixels_changed(const Image& a, const Image& b, const Box& r)
{
    int n = 0;
    for (int y = r.y0; y < r.y1 && y < a.h && y < b.h; y++)
        for (int x = r.x0; x < r.x1 && x < a.w && x < b.w; x++) n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return n;
}
// Yellow pixels, bright or dimmed by a disabled button (the bolt: the
// theme's text and panels are greys and violets, never this).
int yellow_pixels(const Image& img, const Box& r)
{
    int n = 0;
    for (int y = r.y0; y < r.y1 && y < img.h; y++)
        for (int x = r.x0; x < r.x1 && x < img.w; x++) {
            const uint8_t* p = img.at(x, y);
            n += p[0] > 100 && p[1] > 70 && p[2] * 2 < p[1] && p[0] > p[2] + 60;
        }
    return n;
}
// Light text pixels (the dim text colour and brighter).
int light_pixels(const Image& img, const Box& r)
{
    int n = 0;
    for (int y = r.y0; y < r.y1 && y < img.h; y++)
        for (int x = r.x0; x < r.x1 && x < img.w; x++) {
            const uint8_t* p = img.at(x, y);
            n += p[0] > 110 && p[1] > 110 && p[2] > 110;
        }
    return n;
}
}   // namespace

TEST_P(LobbyFooter, AutomatchEntryInEachStateAndWidth)
{
    const FooterCase& c = GetParam();
    XVFB_TEST_NEEDS_DISPLAY_SIZED(c.screen);
    NetplayWindow w;
    w.fake.signin_state = 2;
    w.fake.signed_in_name = "Ann";
    w.fake.connected = true;
    fake_netplay_add_lobby(&w.fake, "online-1", "Friday Night", 1, 2, "DE");
    if (c.automatch != AM_NOT_OFFERED) w.fake.queues.resize(1);
    if (c.automatch == AM_NO_QUERY) w.hooks.automatch_available = nullptr;
    w.fake.queue_seconds = 75;
    w.fake.queue_waiting = 2;
    // The lobby list's own refresh comes on its first frame, before its
    // first pump (the mode page pumps as well, without that switch).
    int refreshes_at_open = -1;
    w.fake.on_pump = [&](FakeNetplay& f) {
        if (refreshes_at_open < 0 && f.list_switch_2) refreshes_at_open = f.called("refresh_lobbies");
    };
    const int32_t r = w.run(std::string("view:netplay_mode;wait:3;click:") + c.card + ";wait:6;" + c.script + ";quit");
    EXPECT_EQ(r, LAUNCHER_QUIT);
    EXPECT_EQ(w.fake.called("join_queue"), c.join_queue);
    EXPECT_EQ(w.fake.called("leave_queue"), c.leave_queue);
    EXPECT_EQ(w.fake.called("refresh_lobbies") - refreshes_at_open, c.refreshes);

    const Image idle = load_png(w.dir + "/idle.png"), after = load_png(w.dir + "/after.png");
    ASSERT_GT(idle.w, 500);
    ASSERT_GT(after.w, 500);
    // The bolt in its yellow, in the first shot and the last.
    if (c.bolt.x1 > 0) {
        EXPECT_GT(yellow_pixels(idle, c.bolt), 20) << "idle";
        EXPECT_GT(yellow_pixels(after, c.bolt), 20) << "after";
    }
    if (c.waiting.x1 > 0) {
        EXPECT_LT(light_pixels(idle, c.waiting), 5) << "nothing under the button before queueing";
        if (c.waiting_after) {
            EXPECT_GT(light_pixels(after, c.waiting), 40) << "the players waiting";
        } else {
            EXPECT_LT(light_pixels(after, c.waiting), 5);
        }
    }
    // The mouse rests on the entry it pressed last: its hover text is up.
    if (c.hover.x1 > 0) {
        EXPECT_GT(pixels_changed(idle, after, c.hover), 1500) << "hover text";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LobbyFooter,
    ::testing::Values(
        FooterCase{"WideQueueAndLeave", "1280x1024x24", AM_OFFERED, kOnlineCard,
                   "shot:idle.png;click:990,818;wait:4;shot:queued.png;click:990,818;wait:4;"
                   "click:990,818;wait:4;shot:after.png",
                   2, 1, 0, kWideBolt, kWideWaiting, true, kWideHover},
        FooterCase{"WideServerWithoutAutomatch", "1280x1024x24", AM_NOT_OFFERED, kOnlineCard,
                   "shot:idle.png;click:990,818;wait:4;shot:after.png", 0, 0, 0, kWideBolt, kWideWaiting, false,
                   kWideHover},
        FooterCase{"WideBuildWithoutAutomatch", "1280x1024x24", AM_NO_QUERY, kOnlineCard,
                   "shot:idle.png;click:990,818;wait:4;shot:after.png", 0, 0, 0, kWideBolt, kWideWaiting, false,
                   kWideHover},
        FooterCase{"WideRefreshAndLanJoinDirect", "1280x1024x24", AM_LAN, kLanCard,
                   "shot:idle.png;click:475,818;wait:4;click:990,818;wait:4;shot:after.png", 0, 0, 1, kNowhere,
                   kNowhere, false, Box{300, 300, 800, 500}},
        FooterCase{"NarrowQueueThroughTheActionsList", "640x480x24", AM_OFFERED, kNarrowCard,
                   "click:104,386;wait:4;shot:idle.png;click:110,281;wait:4;click:104,386;wait:4;shot:after.png;"
                   "click:110,249;wait:4;click:104,386;wait:4;click:110,281;wait:4",
                   1, 1, 1, kNarrowBolt, kNarrowWaiting, true, kNowhere},
        FooterCase{"NarrowServerWithoutAutomatch", "640x480x24", AM_NOT_OFFERED, kNarrowCard,
                   "click:104,386;wait:4;shot:idle.png;click:110,281;wait:4;shot:after.png", 0, 0, 0, kNarrowBolt,
                   kNowhere, false, kNarrowHover}),
    [](const ::testing::TestParamInfo<FooterCase>& i) { return std::string(i.param.name); });
