// keybinds.ini in the running game: a child of this program builds a machine
// around a fake game, reads keybinds.ini as the host does, holds one key
// through SDL (a key-down event and the keyboard state) and runs one frame
// of the real main loop; the parent reads the joypad word that the game saw.
// A player's binding replaces the built-in key of that button.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/main_loop.h"
#include "desktop/title.h"
#include "launcher/input/bind_capture.h"
#include "launcher/input/bind_model.h"
#include "launcher/input/ini_edit.h"
#include "launcher/input/keybinds.h"
#include "runtime/frame_runner.h"
#include "runtime/game_module.h"
#include "tests/support/child_process.h"

namespace {

void pad_frame_entry()
{
    static bool reported;
    if (g_snes && !reported) {
        reported = true;
        std::fprintf(stderr, "child: first frame pad1 %04x\n", (unsigned)g_snes->pad1);
    }
}

void no_render() {}

GameInfo g_pad_info = [] {
    GameInfo gi = {};
    gi.slug = "keybinds-test";
    gi.frame_entry = pad_frame_entry;
    gi.render_pass = no_render;
    gi.save_prefix = "save";
    return gi;
}();

TitleDescriptor g_pad_title = [] {
    TitleDescriptor t = {};
    t.display_name = "Keybinds Test";
    t.window_title = "Keybinds Test";
    t.game_info = &g_pad_info;
    t.player_count = 2;
    return t;
}();

}  // namespace

TEST(KeybindsChild, Run)
{
    const char* key_name = std::getenv("KORVANE_KEYBINDS_CHILD");
    if (!key_name) GTEST_SKIP() << "runs only as the child of the keybinds tests";
    config_read("config.ini");
    g_config.autosave = 0;
    g_config.disable_frame_delay = 1;
    g_config.enable_audio = 0;
    g_config.output_method = OUTPUT_METHOD_SDL;
    g_title = &g_pad_title;
    std::vector<uint8_t> rom(128 * 1024);
    SnesModuleConfig cfg = {};
    cfg.map_type = CART_MAP_LOROM;
    snes_set_game_info(&g_pad_info);
    ASSERT_NE(snes_module_create_machine(rom.data(), (uint32_t)rom.size(), &cfg), nullptr);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::string exe = std::filesystem::current_path().string() + "/korvane";
    keybinds_init(exe.c_str());

    // The held key: its key-down event (the [KeyMap] path) and SDL's
    // keyboard state (the keybinds.ini path), as a real key press gives them.
    SDL_Scancode sc = SDL_GetScancodeFromName(key_name);
    ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << key_name;
    const_cast<uint8_t*>(SDL_GetKeyboardState(nullptr))[sc] = 1;
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);

    MainLoopOptions opts = {};
    int code = desktop_main_loop_run(&opts);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

namespace {

struct KeybindsGame : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = ::testing::TempDir() + "/keybinds_game_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The joypad word of the first frame with key_name held, or -1.
    int first_frame_pad(const char* key_name, std::string* err)
    {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = '\0';
        ChildResult r = run_child(self, {self, "--gtest_filter=KeybindsChild.Run"}, dir,
                                  {{"KORVANE_KEYBINDS_CHILD", key_name},
                                   {"KORVANE_RUN_FRAMES", "1"},
                                   {"SDL_VIDEODRIVER", "dummy"},
                                   {"SDL_AUDIODRIVER", "dummy"}});
        *err = r.err;
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        size_t at = r.err.find("child: first frame pad1 ");
        if (at == std::string::npos) return -1;
        return (int)std::strtol(r.err.c_str() + at + 24, nullptr, 16);
    }
};

TEST_F(KeybindsGame, PlayersBindingReplacesTheBuiltInKey)
{
    struct Case {
        const char* what;
        const char* keybinds;  // null: no file (the defaults are written)
        const char* held;
        int pad;
    } cases[] = {
        {"default keys", nullptr, "Right", SNES_BTN_RIGHT},
        {"right unbound", "[player1]\nright = None\n", "Right", 0},
        {"right moved to D: the arrow is free", "[player1]\nright = D\n", "Right", 0},
        {"right moved to D: D presses it", "[player1]\nright = D\n", "D", SNES_BTN_RIGHT},
        {"another button keeps its default", "[player1]\nright = None\n", "Left", SNES_BTN_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir + "/keybinds.ini");
        if (c.keybinds) write_whole_file(dir + "/keybinds.ini", c.keybinds);
        std::string err;
        EXPECT_EQ(first_frame_pad(c.held, &err), c.pad) << err;
    }
}

TEST_F(KeybindsGame, UnknownKeyNameAndSectionAreReportedWithTheirLine)
{
    write_whole_file(dir + "/keybinds.ini", "[player1]\nright = Rihgt\n[plyer2]\na = X\n");
    std::string err;
    EXPECT_EQ(first_frame_pad("Right", &err), 0);
    EXPECT_NE(err.find("/keybinds.ini:2: Unknown key name 'Rihgt'; right is unbound"), std::string::npos) << err;
    EXPECT_NE(err.find("/keybinds.ini:3: Unknown section [plyer2]"), std::string::npos) << err;
}

// The whole road: the launcher captures a key for a button (a key event
// through SDL's queue), shows it and writes keybinds.ini beside the program;
// the game run from that folder then moves with the new key and no longer
// with the old one.
TEST_F(KeybindsGame, CapturedBindingIsHonouredByTheGame)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    LauncherInputState* state = new LauncherInputState;
    bind_state_clear(state);
    state->console_id = "snes";
    state->button_count = 12;
    std::string config = dir + "/config.ini";
    int saved[KEYBINDS_EXT_PLAYERS][KEYBINDS_EXT_ROWS];
    std::memcpy(saved, g_keybinds_ext_players, sizeof saved);
    testing::internal::CaptureStdout();
    bind_init(state, config.c_str(), nullptr, (dir + "/korvane").c_str());
    bind_capture_key_start(state, 3);  // Right
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_D;
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_SCANCODE_D);
    SDL_PushEvent(&e);
    while (SDL_PollEvent(&e)) oui_capture_event_filter(state, &e);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(state->capture_active);
    EXPECT_STREQ(state->bind_labels[0][0][3], "D");
    EXPECT_NE(read_whole_file(dir + "/keybinds.ini").find("right   = D\n"), std::string::npos);
    delete state;
    std::memcpy(g_keybinds_ext_players, saved, sizeof saved);
    g_bind_config_path = nullptr;
    SDL_Quit();

    std::string err;
    EXPECT_EQ(first_frame_pad("D", &err), SNES_BTN_RIGHT) << err;
    EXPECT_EQ(first_frame_pad("Right", &err), 0) << err;
}

}  // namespace
