// The title this program is built for, as data. The game-module build
// replaces these values with the ones generated from the player's ROM.
#include "desktop/desktop_main.h"
#include "runtime/game_info.h"

// The title's frame, render pass and reset: the interpreter-driven frame of
// the runtime. They run only in a playable build (the setup build stops in
// SnesInit).
// wire: interp_run_frame(), snes_render_frame() and interp_reset_pc() are
// declared in runtime/frame_runner.h but not defined yet; call them here
// once they are.
static void desktop_game_run_frame() {}
static void desktop_game_draw() {}
static void desktop_game_reset() {}

static void desktop_title_output_size(int32_t, int32_t, int32_t* pic_w, int32_t* pic_h)
{
    *pic_w = 256;
    *pic_h = 224;
}

static GameInfo s_game_info = [] {
    GameInfo g = {};
    g.slug = "thimble-meadow-saga";
    g.frame_entry = desktop_game_run_frame;
    g.render_pass = desktop_game_draw;
    g.save_prefix = "save";
    g.reset_hook = desktop_game_reset;
    return g;
}();

#define TITLE_DISPLAY_NAME "Thimble Meadow Saga"

const TitleDescriptor g_title_descriptor = [] {
    TitleDescriptor t = {};
    t.display_name = TITLE_DISPLAY_NAME;
    t.window_title = TITLE_DISPLAY_NAME;
    t.region = "USA";
    t.rom_file_name = TITLE_DISPLAY_NAME " (USA) (Rev 1).sfc";
    t.rom_sha256 = nullptr;  // the generated title data carries the digests
    t.rom_crc32 = nullptr;
    t.title_id = "thimblemeadowsagathe-usa";
    t.version = "0.1.0";
    t.sram_path = "saves/save.srm";
    t.game_info = &s_game_info;
    t.player_count = 2;
    t.output_size = desktop_title_output_size;
    return t;
}();
