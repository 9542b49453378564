// The program's entry and its start-up: descriptor check, command line,
// working directory, configuration, mods, the launcher, ROM choice and the
// hand-over to the title's SnesInit. The state below lives for the whole run.
#pragma once
#include <cstdint>

#include "desktop/title.h"

int korvane_desktop_main(const TitleDescriptor* title, int argc, char** argv);

// The single fatal path: records the text, shows an error box (printed
// instead when there is no display), writes "Error: %s\n" to stderr and ends
// the process with exit code 1.
[[noreturn]] void desktop_fatal_error(const char* text);
// A start-up refusal a player may meet with no terminal in view (a ROM that
// cannot be used, a setup build asked to play, an option that cannot
// work): the text goes to stderr and, when a display is there, into a
// message window the player answers. Not a fatal error: nothing is recorded
// for a crash report. The caller then ends the run with its exit code.
void desktop_startup_refusal(const char* text);

double desktop_seconds();
double desktop_process_cpu_seconds();   // -1 when the system call fails
int desktop_mkdir(const char* path);    // single directory, 0 on success

// 1 only when the title's rom_sha256 is 64 hex digits and rom_crc32 is 8.
int desktop_parse_expected_rom_hashes(uint8_t sha256_out[32], uint32_t* crc32_out);

void desktop_console_reset();
void desktop_reset_hooks_after_load();

// Start-up state.
extern char g_window_title[128];
extern char g_launcher_title[160];
extern double g_sim_hz;
extern int32_t g_pic_width;
extern int32_t g_pic_height;
extern const char* g_argv0;
extern const char* g_config_path;       // null: "config.ini"
extern int32_t g_mods_open;
extern char g_mod_state_path[1100];
// Why the mod catalog did not open, for the launcher's Mods page (empty: it
// opened, or the title names no mod target).
extern char g_mods_unavailable[768];
extern bool g_mods_folder_unwritable;   // the reason is a folder that cannot be written
extern uint8_t g_expected_rom_sha256[32];
extern uint32_t g_expected_rom_crc32;
extern int32_t g_expected_rom_valid;
extern char g_rom_path[1024];
extern const char* g_current_rom;       // what the in-game launcher reads
extern int32_t g_restricted_mode;
extern uint32_t g_window_flags;         // SDL window-creation flags
extern int32_t g_window_scale;
extern int32_t g_wide_margin;
extern int32_t g_wide_on;
extern uint32_t g_ppu_render_flags;

// The default window title appends this word to the display name.
#define DESKTOP_WINDOW_TITLE_WORD "native"
