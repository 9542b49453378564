// korvane_desktop_main: everything between the process start and the main
// loop, in this order: descriptor check, crash handlers, command line,
// working directory, configuration, mods, the launcher, ROM choice, SDL,
// keybinds.ini, the ROM image and the title's SnesInit. What follows
// SnesInit (window, output, audio, the loop and shutdown) is the main loop's.
#include "desktop/desktop_main.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/audio_device.h"
#include "desktop/cmdline.h"
#include "desktop/config.h"
#include "desktop/input.h"
#include "desktop/launcher_bridge.h"
#include "desktop/main_loop.h"
#include "desktop/paths.h"
#include "desktop/rom_identity.h"
#include "desktop/video_gl.h"
#include "launcher/input/keybinds.h"
#include "mods/mod_catalog.h"
#include "runtime/apu/msu1.h"
#include "runtime/coverage.h"
#include "runtime/game_module.h"
#include "runtime/machine.h"
#include "runtime/state/crash_report.h"
#include "runtime/state/host_log.h"

static char s_stdout_buf[4096];
static char s_stderr_buf[4096];

static void build_titles(const TitleDescriptor* t)
{
    if (t->window_title && *t->window_title)
        std::snprintf(g_window_title, sizeof g_window_title, "%s", t->window_title);
    else
        std::snprintf(g_window_title, sizeof g_window_title, "%s (" DESKTOP_WINDOW_TITLE_WORD ")", t->display_name);
    if (t->launcher_title && *t->launcher_title)
        std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s", t->launcher_title);
    else
        std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", t->display_name);
    g_sim_hz = t->sim_hz > 0 ? t->sim_hz : 60.098811862;
    g_pic_width = t->picture_width >= 1 ? t->picture_width : 256;
    g_pic_height = t->picture_height >= 1 ? t->picture_height : 224;
}

// KEYMAP_DUMP: which of a few likely keys reach each hotkey.
static void keymap_dump()
{
    static const struct {
        const char* name;
        uint16_t command;
    } kCommands[] = {
        {"VolumeUp", CMD_VOLUME_UP},   {"VolumeDown", CMD_VOLUME_DOWN}, {"SaveStateMenu", CMD_SAVE_STATE_MENU},
        {"Rewind", CMD_REWIND},        {"Screenshot", CMD_SCREENSHOT},  {"DisplayPerf", CMD_DISPLAY_PERF},
        {"Pause", CMD_PAUSE},          {"Reset", CMD_RESET},            {"OpenLauncher", CMD_OPEN_LAUNCHER},
    };
    static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                        SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
    static const struct {
        uint32_t mod;
        const char* prefix;
    } kMods[] = {{0, ""}, {KMOD_LSHIFT, "Shift+"}, {KMOD_LCTRL, "Ctrl+"}};
    for (const auto& c : kCommands) {
        char found[96] = "(unbound among the probed keys)";
        for (SDL_Keycode k : kKeys)
            for (const auto& m : kMods)
                if (input_key_command_lookup(k, m.mod) == c.command)
                    std::snprintf(found, sizeof found, "%s%s", m.prefix, SDL_GetKeyName(k));
        std::fprintf(stderr, "[keymap] %s = %s\n", c.name, found);
    }
}

static void check_debug_port()
{
    const char* v = std::getenv("KORVANE_DEBUG_PORT");
    if (!v || !*v) return;
    errno = 0;
    char* end = nullptr;
    long port = std::strtol(v, &end, 0);
    if (errno != 0 || end == v || *end || port < 1 || port > 65535)
        std::fprintf(stderr, "[main] Ignoring invalid KORVANE_DEBUG_PORT='%s'\n", v);
}

static bool folder_has_entries(const std::string& path)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    return !ec && it != std::filesystem::directory_iterator();
}

static void open_mods()
{
    const TitleDescriptor* t = g_title;
    if (!t->title_id || !*t->title_id) return;
    char dir[1024];
    if (!desktop_exe_relative_path("mods/preloaded", dir, sizeof dir)) {
        return;  // the executable's directory is unknown: no catalog
    } else if (!folder_has_entries(std::string(dir) + "/packages") &&
               (desktop_exe_dir_read_only() || !desktop_folder_writable(dir, nullptr, 0, nullptr, 0))) {
        // Beside a program whose folder cannot be written, a catalog with no
        // package in it moves to the working directory with the other
        // writes: the play gate writes the mod state on every start.
        std::snprintf(dir, sizeof dir, "mods/preloaded");
    }
    // The catalog takes the digest as lower-case hex; the title may carry
    // either case.
    char digest[65] = "";
    if (t->rom_sha256 && std::strlen(t->rom_sha256) == 64) {
        for (int i = 0; i < 64; i++) {
            char c = t->rom_sha256[i];
            digest[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        digest[64] = 0;
    }
    if (mod_open_catalog(dir, t->title_id, digest)) {
        g_mods_open = 1;
        std::snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", dir);
    } else {
        std::fprintf(stderr, "mods: unavailable: %s\n", mod_last_error());
        // A title with a mod target keeps its Mods page, which says why: a
        // folder that cannot be written is the player's to change.
        if (digest[0]) {
            char full[512], why[128];
            g_mods_folder_unwritable = !desktop_folder_writable(dir, full, sizeof full, why, sizeof why);
            if (g_mods_folder_unwritable)
                std::snprintf(g_mods_unavailable, sizeof g_mods_unavailable,
                              "Mod packages cannot be installed here: the folder \"%s\" cannot be written (%s).", full,
                              why);
            else
                std::snprintf(g_mods_unavailable, sizeof g_mods_unavailable, "Mod packages are unavailable: %s.",
                              mod_last_error());
        }
    }
}

static bool default_rom_candidate(char* out, size_t size)
{
    out[0] = 0;
    const char* name = g_title->rom_file_name;
    if (!name || !*name) return false;
    if (desktop_exe_relative_path(name, out, size)) {
        if (FILE* f = std::fopen(out, "rb")) {
            std::fclose(f);
            return true;
        }
    }
    if (FILE* f = std::fopen(name, "rb")) {
        std::fclose(f);
        std::snprintf(out, size, "%s", name);
        return true;
    }
    out[0] = 0;
    return false;
}

int korvane_desktop_main(const TitleDescriptor* title, int argc, char** argv)
{
    // 1. Descriptor check.
    if (!title || !title->game_info || !title->display_name) {
        std::fprintf(stderr, "korvane_desktop_main: descriptor needs display_name and game_info\n");
        return 2;
    }
    // 2. Titles and picture.
    g_title = title;
    build_titles(title);
    video_gl_set_present_hook(title->present_rect);

    // 3-4. Crash handling, buffered output.
    g_crash_fatal_hook = desktop_fatal_error;
    crash_install_handlers();
    std::setvbuf(stdout, s_stdout_buf, _IOFBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOFBF, sizeof s_stderr_buf);

    // 5-6.
    host_report(title->display_name, title->version && *title->version ? title->version : "dev");
    g_argv0 = argc >= 1 ? argv[0] : nullptr;
    const char* program = g_argv0;

    // 7. Command line.
    DesktopOptions opts;
    if (!desktop_parse_command_line(&argc, &argv, &opts)) return 2;
    if (opts.help) {
        desktop_print_usage(program, nullptr);
        return 0;
    }
    if (!desktop_check_options(argc, argv, program, nullptr)) return 2;
    // Options whose value cannot work are refused here, before anything runs.
    if (opts.resume_state) {
        struct stat st;
        if (stat(opts.resume_state, &st) != 0 || !S_ISREG(st.st_mode)) {
            char text[1200];
            std::snprintf(text, sizeof text, "--resume-state: no save state file at '%s'", opts.resume_state);
            desktop_startup_refusal(text);
            std::fputc('\n', stderr);
            desktop_print_usage(program, nullptr);
            return 2;
        }
    }
    uint32_t run_frames = 0;
    if (!desktop_run_frames_limit(&run_frames)) return 2;

    // 8. Working directory and the first-run config.ini. Whatever --config
    // names (it was made absolute), the run keeps its saves, states, mods
    // and keys in the folder a run without it uses: the executable's
    // directory. Only a run without --config gets a new config.ini there.
    {
        int anchored = desktop_anchor_to_exe_dir();
        if (!anchored && !desktop_exe_dir_read_only()) desktop_find_config_upwards();
        if (!opts.config && !config_fallback_source()) config_generate_default(g_argv0);
        char cwd[4096];
        host_log("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
                 anchored ? "ok" : "declined");
    }

    // 9-11. Key defaults, the configuration.
    if (title->alt_hotkeys) config_use_alt_hotkeys();
    if (title->ingame_launcher) config_enable_open_launcher_key();
    config_set_player_count(title->player_count);
    config_read(opts.config);
    if (FILE* f = std::fopen(CONFIG_LOCAL_FILE, "rb")) {
        std::fclose(f);
        config_read_overlay(CONFIG_LOCAL_FILE);
    }
    g_config_path = opts.config;
    if (title->rewind_options) config_enable_rewind_keys();

    // 12-13.
    if (title->after_config) title->after_config();
    audio_set_volume_percent();

    // 14. KEYMAP_DUMP.
    if (desktop_getenv("KEYMAP_DUMP")) keymap_dump();

    // 15. Migrations found while reading. Only the moved lines of
    // config.ini itself are rewritten; a migration met in config.local.ini
    // or an include is made again at each start and never copied into
    // config.ini.
    if (config_volume_keys_migrated())
        host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting "
                 "config.ini)");
    if (config_deadzone_migrated())
        host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting "
                 "config.ini)",
                 3277);
    config_write_migrations(g_config_path);

    // 16.
    host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
             g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
             g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);

    // 17-18. Pad gestures and coverage capture.
    input_setup_gestures();
    tier2_set_config(opts.expose_coverage_mod || g_config.expose_coverage_mod, g_config.coverage_capture,
                     opts.coverage_capture);

    // 19. Mods.
    open_mods();

    // 20-21. Expected identity, default ROM candidate.
    g_expected_rom_valid = desktop_parse_expected_rom_hashes(g_expected_rom_sha256, &g_expected_rom_crc32);
    char candidate[1024] = "";
    if (!opts.rom) default_rom_candidate(candidate, sizeof candidate);

    // 22. The launcher.
    int exit_code = 0;
    int outcome = launcher_bridge_startup(&opts, candidate, &exit_code);
    if (outcome == LAUNCHER_STARTUP_EXIT) return exit_code;

    // 23. ROM resolution.
    if (outcome != LAUNCHER_STARTUP_ROM) {
        char* vec[3];
        vec[0] = const_cast<char*>(program ? program : "korvane");
        vec[1] = const_cast<char*>(opts.rom ? opts.rom : candidate);
        vec[2] = nullptr;
        int count = vec[1][0] ? 2 : 1;
        int chosen = desktop_resolve_rom(count, vec, g_rom_path, sizeof g_rom_path,
                                         g_expected_rom_valid ? g_expected_rom_sha256 : nullptr);
        if (chosen == DESKTOP_ROM_UNREADABLE) return 1;
        if (chosen != 1) {
            desktop_print_usage(program, nullptr);
            std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", title->display_name);
            return 1;
        }
    }

    // 24-25.
    host_log("rom resolved: %s", g_rom_path);
    g_current_rom = g_rom_path;
    if (g_mods_open && !mod_prepare_play(g_rom_path)) {
        char text[1200];
        std::snprintf(text, sizeof text, "mods: plan rejected: %s", mod_last_error());
        desktop_startup_refusal(text);
        return 1;
    }

    // 26. The input seats (27) and the picture and window settings (28)
    // are set by the main loop's start, right before the window is made.
    if (!g_restricted_mode) check_debug_port();

    // 29. Audio settings the device can take.
    config_sanitize_audio();

    // 30. SDL.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetMainReady();
    // Sound comes up on its own when the device opens: a machine whose sound
    // system cannot start still plays, silently.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        host_log("SDL_Init FAILED: %s", SDL_GetError());
        std::printf("Failed to init SDL: %s\n", SDL_GetError());
        return 1;
    }
    const char* vd = SDL_GetCurrentVideoDriver();
    const char* ad = SDL_GetCurrentAudioDriver();
    host_log("SDL init ok: video=%s audio=%s", vd ? vd : "(none)", ad ? ad : "(none)");

    // 31. keybinds.ini beside the executable (in the working directory when
    // the executable's folder cannot be written).
    char keybinds[1100];
    desktop_keybinds_path(keybinds, sizeof keybinds);
    keybinds_init(keybinds);

    // 32-33 (window size, output back end) belong to the main loop's start.

    // 34. The ROM image. A 512-byte copier header in front of it is dropped
    // here, as the hash check and the generator drop it: the machine maps the
    // image alone (the file stays read for the whole run, as SnesInit may
    // keep pointers into it).
    static DesktopRomFile s_rom_file;
    if (!g_rom_path[0] || !desktop_read_rom_file(g_rom_path, &s_rom_file)) {
        // A file that changed since it was chosen (now too large, gone) is
        // refused with what is wrong with it, as the choice would have.
        char text[ROM_IDENTITY_TEXT + 1100];
        if (g_rom_path[0] && desktop_rom_refusal(g_rom_path, text, sizeof text)) {
            desktop_rom_set_refusal(text);
            desktop_startup_refusal(text);
            return 1;
        }
        desktop_fatal_error("unable to load rom");
    }
    const uint8_t* rom = s_rom_file.image;
    size_t rom_size = s_rom_file.image_size;
    if (s_rom_file.size != rom_size) host_log("rom: a %u-byte copier header skipped", (unsigned)(s_rom_file.size - rom_size));
    host_log("rom loaded: %u bytes", static_cast<unsigned>(rom_size));
    // Whatever road chose it, a file that is not a SNES ROM never starts, and
    // another ROM than the build's is said once.
    if (!desktop_rom_accept_image(s_rom_file.data, s_rom_file.size, g_rom_path)) return 1;
    if (title->rom_loaded) title->rom_loaded(rom, static_cast<uint32_t>(rom_size));

    // 35-36. The title's machine.
    snes_set_game_info(title->game_info);
    msu1_set_rom_path(g_rom_path);
    SnesMachine* machine = SnesInit(rom, static_cast<uint32_t>(rom_size));
    host_log("SnesInit: %s", machine ? "ok" : "FAILED");
    if (!machine) desktop_fatal_error("unable to load rom");
    // Another ROM keeps its saves apart from the title's.
    desktop_rom_apply_save_dir();
    if (g_mods_open) mod_install_plugins();

    // 37 onwards: frame blending, run-ahead, window, output, audio, loop.
    MainLoopOptions loop = {};
    loop.script_path = opts.script;
    loop.framedump_dir = opts.framedump;
    loop.resume_state_path = opts.resume_state;
    loop.start_paused = opts.paused != 0;
    return desktop_main_loop_run(&loop);
}
