// The title this program is built for, as data. The game-module build
// replaces these values with the ones generated from the player's ROM.
#include "desktop/desktop_main.h"
#include "runtime/frame_runner.h"
#include "runtime/game_info.h"

// The title's frame, render pass and restart: the interpreter-driven frame
// of the runtime. The setup build never reaches them (it stops in SnesInit),
// but the table names them as a playable build of this title would.

static void desktop_title_output_size(int32_t, int32_t, int32_t* pic_w, int32_t* pic_h)
{
    *pic_w = 256;
    *pic_h = 224;
}

static GameInfo s_game_info = [] {
    GameInfo g = {};
    g.slug = "korvane-demo";
    g.frame_entry = interp_run_frame;
    g.render_pass = snes_render_frame;
    g.save_prefix = "save";
    g.interp_restart = interp_reset_pc;
    g.state_ext_write = interp_frame_state_write;
    g.state_ext_read = interp_frame_state_read;
    return g;
}();

#define TITLE_DISPLAY_NAME "Korvane Demo"

const TitleDescriptor g_title_descriptor = [] {
    TitleDescriptor t = {};
    t.display_name = TITLE_DISPLAY_NAME;
    t.window_title = TITLE_DISPLAY_NAME;
    t.region = "USA";
    t.rom_file_name = "korvane_demo.sfc";
    t.rom_sha256 = nullptr;  // the generated title data carries the digests
    t.rom_crc32 = nullptr;
    t.title_id = "korvane-demo-usa";
    t.version = "0.1.0";
    t.sram_path = "saves/save.srm";
    t.game_info = &s_game_info;
    t.player_count = 2;
    t.output_size = desktop_title_output_size;
    return t;
}();
