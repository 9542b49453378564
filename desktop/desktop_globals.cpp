// The start-up state that lives for the whole run. Kept apart from
// korvane_desktop_main so that code reading it does not pull in the entry.
#include "desktop/desktop_main.h"

#include <SDL.h>

const TitleDescriptor* g_title;
char g_window_title[128];
char g_launcher_title[160];
double g_sim_hz = 60.098811862;
int32_t g_pic_width = 256;
int32_t g_pic_height = 224;
const char* g_argv0;
const char* g_config_path;
int32_t g_mods_open;
char g_mod_state_path[1100];
char g_mods_unavailable[768];
bool g_mods_folder_unwritable;
uint8_t g_expected_rom_sha256[32];
uint32_t g_expected_rom_crc32;
int32_t g_expected_rom_valid;
char g_rom_path[1024];
const char* g_current_rom = "";
int32_t g_restricted_mode;
uint32_t g_window_flags = SDL_WINDOW_RESIZABLE;
int32_t g_window_scale = 2;
int32_t g_wide_margin;
int32_t g_wide_on;
uint32_t g_ppu_render_flags;
