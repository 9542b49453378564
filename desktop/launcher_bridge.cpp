// The launcher bridge: fills DesktopConfig and LauncherDescriptor from
// g_config and the title, copies the launcher's edits back, and runs the
// start-up launcher when the decision rules let it.
//
// [SECTION] Console families
// [SECTION] Building the records
// [SECTION] Applying the edits
// [SECTION] Start-up decision and run
#include "desktop/launcher_bridge.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen.h"
#include "desktop/audio_device.h"
#include "desktop/cmdline.h"
#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "desktop/desktop_main.h"
#include "desktop/paths.h"
#include "desktop/rom_identity.h"
#include "desktop/title.h"
#include "desktop/video.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/oui.h"
#include "launcher/state/launcher_state.h"
#include "mods/mod_catalog.h"
#include "runtime/cart/rom_header.h"
#include "runtime/machine.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/host_log.h"

// ---------------------------------------------------------------------------
// [SECTION] Console families
// ---------------------------------------------------------------------------
namespace {

enum FamilyFlag : uint32_t {
    FF_RENDERER = 1u << 0,
    FF_WINDOW_SIZE = 1u << 1,
    FF_SUPERSAMPLING = 1u << 2,
    FF_ANTIALIASING = 1u << 3,
    FF_TEXTURE_FILTER = 1u << 4,
    FF_SCREEN_MODEL = 1u << 5,
    FF_FMV_FILTER = 1u << 6,
    FF_SCANLINES = 1u << 7,
    FF_HQ_SPU = 1u << 8,
    FF_REWIND = 1u << 9,
    FF_VSYNC = 1u << 10,
    FF_MULTITAP = 1u << 11,
    FF_CONTROLLER_PAGE = 1u << 12,
    FF_BIOS = 1u << 13,
    FF_PSX_EXTRA = 1u << 14,
    FF_NES_EXTRA = 1u << 15,
    FF_NDS_EXTRA = 1u << 16,
    FF_NDS_ACTIONS = 1u << 17,
};

struct ConsoleFamily {
    const char* ids[4];  // null-terminated when shorter
    const char* tag;
    const char* name;
    const char* media_noun;
    int32_t widescreen_row;   // -1: left as it is
    int32_t player_count;     // 0: left as it is
    uint32_t flags;
};

const ConsoleFamily kFamilies[] = {
    {{"playstation", "ps1", "psx", nullptr}, "psx", "PLAYSTATION", "Disc", 0, 0,
     FF_RENDERER | FF_WINDOW_SIZE | FF_SUPERSAMPLING | FF_ANTIALIASING | FF_TEXTURE_FILTER | FF_SCREEN_MODEL |
         FF_FMV_FILTER | FF_SCANLINES | FF_HQ_SPU | FF_REWIND | FF_VSYNC | FF_MULTITAP | FF_CONTROLLER_PAGE |
         FF_BIOS | FF_PSX_EXTRA},
    {{"snes", "supernintendo", "sfc", nullptr}, nullptr, "SUPER NINTENDO", "ROM", 1, 0, 0},
    {{"gba", "gameboyadvance", nullptr, nullptr}, "gba", "GAME BOY ADVANCE", "ROM", -1, 1, FF_SCREEN_MODEL | FF_BIOS},
    {{"n64", "nintendo64", nullptr, nullptr}, "n64", "NINTENDO 64", "ROM", -1, 0,
     FF_RENDERER | FF_SUPERSAMPLING | FF_ANTIALIASING},
    {{"nes", "famicom", "nintendoentertainmentsystem", nullptr}, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", -1,
     0, FF_RENDERER | FF_NES_EXTRA},
    {{"genesis", "megadrive", "md", "segagenesis"}, "genesis", "SEGA GENESIS", "ROM", 1, 0,
     FF_MULTITAP | FF_CONTROLLER_PAGE},
    {{"gbc", "gameboycolor", "cgb", nullptr}, "gbc", "GAME BOY COLOR", "ROM", -1, 1, FF_SCREEN_MODEL},
    {{"gb", "gameboy", "dmg", nullptr}, "gb", "GAME BOY", "ROM", -1, 1, FF_SCREEN_MODEL},
    {{"nds", "nintendods", "ds", nullptr}, "nds", "NINTENDO DS", "ROM", -1, 1,
     FF_SUPERSAMPLING | FF_ANTIALIASING | FF_BIOS | FF_NDS_ACTIONS | FF_NDS_EXTRA},
    {{"smsgg", "sms", "gg", nullptr}, nullptr, "MASTER SYSTEM", "ROM", -1, 0, 0},
    {{"vb", "virtualboy", nullptr, nullptr}, nullptr, "VIRTUAL BOY", "ROM", -1, 0, 0},
};
enum { FAMILY_PSX, FAMILY_SNES, FAMILY_GBA, FAMILY_N64, FAMILY_NES, FAMILY_GENESIS, FAMILY_GBC, FAMILY_GB,
       FAMILY_NDS, FAMILY_SMSGG, FAMILY_VB };

const char* const kNdsActions[] = {"Virtual Stylus", "Virtual Stylus Tap"};
const LauncherInputLayout kNdsLayouts[] = {{0, 0, 0}, {1, 0, 0}};

bool family_has(int family, const char* id)
{
    if (!id) return false;
    for (const char* alias : kFamilies[family].ids)
        if (alias && text_equal_nocase(id, alias)) return true;
    return false;
}

}  // namespace

bool launcher_bridge_family_gameboy(const char* id) { return family_has(FAMILY_GB, id); }
bool launcher_bridge_family_gameboy_color(const char* id) { return family_has(FAMILY_GBC, id); }
bool launcher_bridge_family_genesis(const char* id) { return family_has(FAMILY_GENESIS, id); }
bool launcher_bridge_family_nds(const char* id) { return family_has(FAMILY_NDS, id); }
bool launcher_bridge_family_nes(const char* id) { return family_has(FAMILY_NES, id); }
bool launcher_bridge_family_playstation(const char* id) { return family_has(FAMILY_PSX, id); }
bool launcher_bridge_family_snes(const char* id) { return family_has(FAMILY_SNES, id); }

int32_t launcher_bridge_platform_info(const char* system_id, LauncherDescriptor* d)
{
    if (!d) return 0;
    int match = -1;
    for (int f = 0; f < static_cast<int>(sizeof kFamilies / sizeof kFamilies[0]) && match < 0; f++)
        if (family_has(f, system_id)) match = f;
    if (match < 0) {
        d->console_tag = nullptr;
        d->media_noun = "ROM";
        return 0;
    }
    const ConsoleFamily& fam = kFamilies[match];
    d->console_tag = fam.tag;
    d->system_name = fam.name;
    d->media_noun = fam.media_noun;
    if (fam.widescreen_row >= 0) d->widescreen_row = fam.widescreen_row;
    if (fam.player_count) d->player_count = fam.player_count;
    const uint32_t f = fam.flags;
    if (match == FAMILY_PSX) d->picture_row_kind = 0;
    if (f & FF_RENDERER) d->renderer_row = 1;
    if (f & FF_WINDOW_SIZE) d->window_size_row = 1;
    if (f & FF_SUPERSAMPLING) d->supersampling_row = 1;
    if (f & FF_ANTIALIASING) d->antialiasing_row = 1;
    if (f & FF_TEXTURE_FILTER) d->texture_filter_row = 1;
    if (f & FF_SCREEN_MODEL) d->screen_model_row = 1;
    if (f & FF_FMV_FILTER) d->fmv_filter_row = 1;
    if (f & FF_SCANLINES) d->scanlines_row = 1;
    if (f & FF_HQ_SPU) d->high_quality_spu_row = 1;
    if (f & FF_REWIND) d->rewind_row = 1;
    if (f & FF_VSYNC) d->vsync_row = 1;
    if (f & FF_MULTITAP) d->multitap = 1;
    if (f & FF_CONTROLLER_PAGE) d->controller_page = 1;
    if (f & FF_BIOS) d->bios_required = 1;
    if (f & FF_PSX_EXTRA) d->psx_extra[0] = d->psx_extra[1] = 1;
    if (f & FF_NES_EXTRA) d->nes_extra[0] = d->nes_extra[1] = 1;
    if (f & FF_NDS_EXTRA) d->nds_extra[0] = d->nds_extra[1] = 1;
    if (f & FF_NDS_ACTIONS) {
        d->extra_action_names = kNdsActions;
        d->extra_action_count = 2;
        d->extra_action_layouts = kNdsLayouts;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] Building the records
// ---------------------------------------------------------------------------
static const char* const kBuiltinAspectNames[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
static const char kBuiltinAspectHelp[] =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
    "controls pixel proportions in adaptive widescreen.";

static char s_subtitle[64];
static uint8_t s_expected_sha256[32];
static char s_shader_path[512];  // Shader after the launcher: the host's own copy

static int32_t deadzone_percent(int32_t units) { return (units * 100 + 16383) / 32767; }

// One range everywhere: what the host runs at (a larger stored value runs as
// the largest).
static int32_t window_scale_in_range(int32_t scale)
{
    return scale < DESKTOP_WINDOW_SCALE_MIN ? DESKTOP_WINDOW_SCALE_MIN
           : scale > DESKTOP_WINDOW_SCALE_MAX ? DESKTOP_WINDOW_SCALE_MAX
                                              : scale;
}

// Whether a pad was connected when the launcher was shown its records: the
// edits are compared with what it was shown, not with a pad plugged in since.
static bool s_pad_connected_when_shown;

// fresh: records for the launcher (else the copy the edits are compared with).
static void build_config(DesktopConfig* c, bool fresh)
{
    const Config& g = g_config;
    const TitleDescriptor* t = g_title;
    std::memset(c, 0, sizeof *c);
    c->output_method = g.output_method;
    c->window_scale = window_scale_in_range(g.window_scale ? g.window_scale : 2);
    c->fullscreen = g.fullscreen;
    c->ignore_aspect_ratio = g.ignore_aspect_ratio;
    c->linear_filtering = g.linear_filtering;
    c->enable_audio = g.enable_audio;
    c->audio_freq = g.audio_freq;
    c->volume = g.volume;
    // Without a SourceP1 the game plays player 1 on the keyboard (and on a
    // pad as soon as one is there): with no pad connected the launcher says
    // what will play, the keyboard.
    if (fresh) s_pad_connected_when_shown = SDL_NumJoysticks() > 0;
    const bool pad_connected = s_pad_connected_when_shown;
    for (int seat = 0; seat < DESKTOP_CONFIG_SEATS; seat++) {
        if (config_source_given(seat))
            c->input_source[seat] = g.source[seat];
        else if (g.gamepad_enabled[seat] && (seat > 0 || pad_connected))
            c->input_source[seat] = INPUT_SOURCE_GAMEPAD;
        else
            c->input_source[seat] = seat == 0 ? INPUT_SOURCE_KEYBOARD : INPUT_SOURCE_NONE;
        c->pad_deadzone[seat] = deadzone_percent(g.gamepad_deadzone);
    }
    c->skip_launcher = g.skip_launcher;
    c->msu1_enabled = 0;
    if (t && t->widescreen_toggle)
        c->display_aspect = g.widescreen ? 1 : 0;
    else
        c->display_aspect = g.display_aspect > 2 ? 0 : g.display_aspect;
    c->renderer_index = video_renderer_request();
    if (t && t->rewind_options) {
        c->rewind_depth = g.rewind_depth;
        c->rewind_interval = g.rewind_interval;
        c->rewind_enabled = g.rewind_enabled;
    }
    if (g.shader) std::snprintf(c->shader, sizeof c->shader, "%s", g.shader);
    c->vsync = g.vsync == 0 ? DESKTOP_VSYNC_OFF : g.vsync == 2 ? DESKTOP_VSYNC_ADAPTIVE : DESKTOP_VSYNC_ON;
    c->frame_blend = g.frame_blend;
    c->run_ahead = g.run_ahead;
}

// The launcher replaced or removed the battery save it was given: a game
// already running must not write its battery RAM back over the new file.
static void bridge_battery_save_replaced(void*, const char* path)
{
    std::fprintf(stderr, "[launcher] battery save %s replaced\n", path ? path : "");
    sram_note_replaced_on_disk();
}

// The game's battery RAM: the running machine's, else what the module made
// from the ROM's header has (the module is generated from that header).
static int64_t bridge_battery_ram_size(void*, const char* rom_path)
{
    if (g_sram && g_sram_size > 0) return g_sram_size;
    if (!rom_path || !rom_path[0]) return -1;
    DesktopRomFile rom = {};
    if (!desktop_read_rom_file(rom_path, &rom)) return -1;
    RomHeaderInfo info;
    rom_header_read(rom.image, rom.image_size, &info);
    int64_t size = info.score > 0 ? (int64_t)rom_header_battery_ram_size(rom.image, rom.image_size, &info) : -1;
    desktop_free_rom_file(&rom);
    return size;
}

// The battery save of a start with rom_path when it is not the title's:
// another ROM's, in the folder its start gives it.
static int32_t bridge_battery_save_for(void*, const char* rom_path, char* out)
{
    char dir[ROM_IDENTITY_SAVE_DIR];
    if (!rom_path || !rom_path[0] || !desktop_rom_own_save_dir(rom_path, dir, sizeof dir)) return 0;
    std::snprintf(out, 512, "%s/save.srm", dir);
    return 1;
}

void launcher_bridge_build(DesktopConfig* cfg, LauncherDescriptor* d, const char* config_path, int in_game)
{
    const TitleDescriptor* t = g_title;
    if (cfg) build_config(cfg, true);
    if (!d) return;
    std::memset(d, 0, sizeof *d);
    launcher_bridge_platform_info("snes", d);
    if (t) {
        d->display_title = t->display_name;
        if (t->region && *t->region) {
            std::snprintf(s_subtitle, sizeof s_subtitle, "(%s)", t->region);
            d->subtitle = s_subtitle;
        }
        uint32_t crc = 0;
        int valid = desktop_parse_expected_rom_hashes(s_expected_sha256, &crc);
        d->expected_crc32 = valid ? crc : 0;
        d->has_expected_crc32 = valid;
        d->expected_sha256 = valid ? s_expected_sha256 : nullptr;
        d->expected_sha256_count = valid ? 1 : 0;
        d->expected_sha1 = t->rom_sha1_list;
        d->expected_sha1_count = t->rom_sha1_list ? t->rom_sha1_count : 0;
        d->widescreen_row = t->widescreen_toggle;
        d->player_count = t->player_count < 1 ? 1 : t->player_count;
        d->msu1_row = t->msu1_options;
        d->save_path = in_game ? nullptr : t->sram_path;
        // What the configuration reader refused, for the settings page.
        d->config_notes = config_notes_count() ? config_notes_text() : nullptr;
        d->battery_save_replaced = bridge_battery_save_replaced;
        d->battery_ram_size = bridge_battery_ram_size;
        d->battery_save_for = bridge_battery_save_for;
    }
    d->config_path = config_path;
    d->picture_row_kind = t && t->widescreen_toggle ? 3 : 0;
    d->renderer_row = 1;
    if (t && t->aspect_names && t->aspect_count > 0) {
        d->aspect_names = t->aspect_names;
        d->aspect_count = t->aspect_count;
        d->aspect_label = t->aspect_label && *t->aspect_label ? t->aspect_label : "Aspect ratio";
        d->aspect_help = t->aspect_help;
        d->display_aspect_row = 0;
    } else if (t && t->aspect_choice) {
        d->aspect_names = kBuiltinAspectNames;
        d->aspect_count = 3;
        d->aspect_label = "Display aspect";
        d->aspect_help = kBuiltinAspectHelp;
        d->display_aspect_row = 1;
    }
    d->shader_row = t ? t->shader_choice : 0;
    if (t && t->rom_patch) {
        // Patched copies are kept beside the title's saves.
        static char s_patch_cache[512];
        const char* sram = t->sram_path && *t->sram_path ? t->sram_path : "saves/save.srm";
        const char* slash = std::strrchr(sram, '/');
        std::snprintf(s_patch_cache, sizeof s_patch_cache, "%.*spatched", slash ? static_cast<int>(slash - sram + 1) : 0,
                      sram);
        d->rom_patch_allowed = 1;
        d->patch_cache_dir = s_patch_cache;
        d->patch_note = "The patch applies to a copy of the verified ROM when you press PLAY; your ROM file is not "
                        "changed. A patched game keeps saves of its own.";
    }
    d->rewind_row = t ? t->rewind_options : 0;
    d->vsync_row = 1;
    d->frame_blend_row = 1;
    d->run_ahead_row = 1;
    d->renderer_names = video_renderer_names();
    d->renderer_count = video_renderer_count();
    int base_w = 0, base_h = 0;
    video_base_window_size(&base_w, &base_h);
    d->game_window_width = base_w;
    d->game_window_height = base_h;
    d->game_window_scale = in_game ? g_window_scale : 0;
    const ModProviderOps* provider = t && t->mod_provider ? t->mod_provider() : nullptr;
    if (!provider && g_mods_open) provider = mod_get_provider_ops();
    d->mod_provider = provider;
    // What the Mods page says when its installs or the ROM patch cannot work
    // in this run: a folder that cannot be written, with the system's reason.
    static char s_mods_unavailable[1400];
    s_mods_unavailable[0] = 0;
    bool unwritable = false;
    if (!provider && g_mods_unavailable[0]) {
        std::snprintf(s_mods_unavailable, sizeof s_mods_unavailable, "%s", g_mods_unavailable);
        unwritable = g_mods_folder_unwritable;
    }
    // The same reason alone is the ROM PATCH block's: its controls are
    // greyed with it, since nothing they choose could be applied.
    static char s_patch_unavailable[768];
    s_patch_unavailable[0] = 0;
    if (d->rom_patch_allowed && d->patch_cache_dir) {
        char full[512], why[128];
        if (!desktop_folder_writable(d->patch_cache_dir, full, sizeof full, why, sizeof why)) {
            std::snprintf(s_patch_unavailable, sizeof s_patch_unavailable,
                          "ROM patches cannot be applied here: the folder \"%s\" cannot be written (%s).", full, why);
            const size_t n = std::strlen(s_mods_unavailable);
            std::snprintf(s_mods_unavailable + n, sizeof s_mods_unavailable - n, "%s%s", n ? " " : "",
                          s_patch_unavailable);
            unwritable = true;
        }
    }
    d->patch_unavailable_text = s_patch_unavailable[0] ? s_patch_unavailable : nullptr;
    if (unwritable) {
        const size_t n = std::strlen(s_mods_unavailable);
        std::snprintf(s_mods_unavailable + n, sizeof s_mods_unavailable - n, "%s",
                      " Start the program from a folder you can write to, or move it to one, to use them.");
    }
    d->mods_unavailable_text = s_mods_unavailable[0] ? s_mods_unavailable : nullptr;
    d->in_game = in_game ? 1 : 0;
    d->launcher_gesture = t ? t->ingame_launcher : 0;
    // The title that opens the launcher over the game honours its hotkey
    // (Ctrl+L by default): the hotkeys page lists it for rebinding.
    d->open_launcher_hotkey = t ? t->ingame_launcher : 0;
    // A key bound to Screenshot always takes one (no key by default).
    d->screenshot_hotkey = 1;
    if (!in_game) codegen_setup_for_title(d, t ? t->display_name : nullptr);
    if (t && t->customize_launcher) t->customize_launcher(d);
    // The launcher edits the keybinds.ini the game reads (a title of another
    // console family keeps its own binding file).
    if (!d->keybinds_path && oui_is_snes_title(d)) {
        static char s_keybinds[1100];
        desktop_keybinds_path(s_keybinds, sizeof s_keybinds);
        d->keybinds_path = s_keybinds;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Applying the edits
// ---------------------------------------------------------------------------
static uint8_t as_flag(int32_t v) { return v ? 1 : 0; }

static uint8_t as_u8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void launcher_bridge_apply(const DesktopConfig* c, const char* config_path)
{
    if (!c) return;
    // What the launcher was shown, and what the host ran with before it
    // (config.ini, config.local.ini and the title's own adjustments). A
    // setting is taken back only when the launcher hands back another value
    // than it was shown, and only the keys whose values changed are written,
    // so a value that came from another layer stays where it came from, and
    // a run that changed nothing leaves config.ini exactly as it was.
    static DesktopConfig shown;
    build_config(&shown, false);
    static Config before;
    static char before_shader[512];
    before = g_config;
    std::snprintf(before_shader, sizeof before_shader, "%s", g_config.shader ? g_config.shader : "");
    before.shader = g_config.shader ? before_shader : nullptr;
    Config& g = g_config;
    const TitleDescriptor* t = g_title;
#define CHANGED(field) (c->field != shown.field)
    if (CHANGED(output_method))
        g.output_method = c->output_method >= 0 && c->output_method <= 2 ? static_cast<uint8_t>(c->output_method) : 0;
    // A scale that was never set is shown as 2 (what it runs at); handing
    // back that same 2 leaves it unset rather than writing it into the file.
    if (CHANGED(window_scale)) g.window_scale = static_cast<uint8_t>(window_scale_in_range(c->window_scale));
    if (CHANGED(fullscreen)) g.fullscreen = as_u8(c->fullscreen);
    if (CHANGED(ignore_aspect_ratio)) g.ignore_aspect_ratio = as_flag(c->ignore_aspect_ratio);
    if (CHANGED(linear_filtering)) g.linear_filtering = as_flag(c->linear_filtering);
    // The player's own audio switch stands: audio is never forced back on.
    if (CHANGED(enable_audio)) g.enable_audio = as_flag(c->enable_audio);
    if (CHANGED(audio_freq)) g.audio_freq = c->audio_freq;
    if (CHANGED(volume)) g.volume = c->volume < 0 ? 0 : c->volume > 100 ? 100 : c->volume;
    audio_set_volume_percent();
    const int players = config_player_count();
    for (int seat = 0; seat < DESKTOP_CONFIG_SEATS; seat++) {
        if (seat >= 2 && seat >= players) continue;
        if (!CHANGED(input_source[seat])) continue;
        int32_t src = c->input_source[seat];
        g.source[seat] = src >= 0 && src <= 2 ? src : INPUT_SOURCE_NONE;
        g.gamepad_enabled[seat] = src == INPUT_SOURCE_GAMEPAD;
    }
    // The percent is coarse: a deadzone the player left alone keeps its
    // exact value instead of being rounded through the percent.
    if (CHANGED(pad_deadzone[0])) g.gamepad_deadzone = (c->pad_deadzone[0] * 32767 + 50) / 100;
    if (CHANGED(skip_launcher)) g.skip_launcher = as_flag(c->skip_launcher);
    if (CHANGED(display_aspect)) {
        if (t && t->widescreen_toggle)
            g.widescreen = c->display_aspect == 1;
        else if (t && t->aspect_choice)
            g.display_aspect =
                c->display_aspect >= 0 && c->display_aspect < 3 ? static_cast<uint8_t>(c->display_aspect) : 0;
    }
    // The choice shown is the current request: only a different one is
    // applied (applying the same would still turn an unset Renderer into
    // "auto", a change the player never made).
    if (CHANGED(renderer_index)) video_apply_renderer_choice(c->renderer_index);
    if (t && t->rewind_options) {
        if (CHANGED(rewind_depth) && c->rewind_depth > 0) g.rewind_depth = c->rewind_depth;
        if (CHANGED(rewind_interval) && c->rewind_interval > 0) g.rewind_interval = c->rewind_interval;
        if (CHANGED(rewind_enabled)) g.rewind_enabled = as_flag(c->rewind_enabled);
    }
    // A path is one line of config.ini: one holding a line break or a '#'
    // (or not ending inside its field) is refused and the old path kept.
    if (t && t->shader_choice && std::strncmp(c->shader, shown.shader, sizeof c->shader) != 0) {
        if (std::memchr(c->shader, 0, sizeof c->shader) && !std::strpbrk(c->shader, "\r\n#")) {
            std::snprintf(s_shader_path, sizeof s_shader_path, "%s", c->shader);
            g.shader = s_shader_path[0] ? s_shader_path : nullptr;
        } else {
            std::fprintf(stderr, "[launcher] the shader path cannot be kept in config.ini; the old one stays\n");
        }
    }
    if (CHANGED(vsync)) g.vsync = c->vsync == DESKTOP_VSYNC_OFF ? 0 : c->vsync == DESKTOP_VSYNC_ADAPTIVE ? 2 : 1;
    if (CHANGED(frame_blend)) g.frame_blend = as_flag(c->frame_blend);
    if (CHANGED(run_ahead)) g.run_ahead = c->run_ahead;
#undef CHANGED
    config_write_changed(config_path, &before);
    config_reload_key_map(config_path);
    config_reload_gamepad_map(config_path);
}

// ---------------------------------------------------------------------------
// [SECTION] Start-up decision and run
// ---------------------------------------------------------------------------
static bool launcher_skipped(const DesktopOptions* o)
{
    const char* video = std::getenv("SDL_VIDEODRIVER");
    if (o->paused || o->script || o->framedump || (video && !std::strcmp(video, "dummy"))) return true;
    const char* no_launcher = std::getenv("KORVANE_NO_LAUNCHER");
    if (o->no_launcher || (no_launcher && *no_launcher)) return true;
    if (!o->launcher && o->rom) return true;
    return false;
}

// A start that carries a netplay launch record goes to the launcher whatever
// would skip it: the hand-off opens no window, and the process that wrote the
// record waits for its answer.
static bool netplay_handoff_pending()
{
    const char* record = std::getenv("OZMAR_NETPLAY_LAUNCH");
    return record && *record;
}

int launcher_bridge_startup(const DesktopOptions* o, const char* default_candidate, int* exit_code)
{
    *exit_code = 0;
    const bool handoff = netplay_handoff_pending();
    if (!handoff && launcher_skipped(o)) return LAUNCHER_STARTUP_NONE;
    if (!handoff && !o->launcher && g_config.skip_launcher) {
        char cached[1024];
        if (desktop_read_rom_cfg(cached, sizeof cached)) {
            if (FILE* f = std::fopen(cached, "rb")) {
                std::fclose(f);
                std::snprintf(g_rom_path, sizeof g_rom_path, "%s", cached);
                host_log("launcher skipped (SkipLauncher=1, cached rom)");
                return LAUNCHER_STARTUP_ROM;
            }
        }
    }

    static DesktopConfig cfg;
    static LauncherDescriptor desc;
    host_log("launcher: opening GUI");
    launcher_bridge_build(&cfg, &desc, g_config_path, 0);
    char cached[1024] = "";
    const char* initial = o->rom;
    if (!initial || !*initial) initial = default_candidate;
    if (!initial || !*initial) {
        desktop_read_rom_cfg(cached, sizeof cached);
        initial = cached;
    }
    if (!*initial) initial = nullptr;
    g_rom_path[0] = 0;
    // PLAY keeps the launcher's window for the game.
    oui_keep_window_on_play(1);
    int32_t action = oui_run_window(g_launcher_title, &cfg, &desc, ".", initial, g_rom_path, sizeof g_rom_path);
    oui_keep_window_on_play(0);
    host_log("launcher: action=%d rom=%s", action, g_rom_path[0] ? g_rom_path : "(none)");
    const bool settled = cfg.netplay_match_record.settled != 0;
    if (desc.page_hook && !(action == LAUNCHER_PLAY && settled)) desc.page_hook(0);
    if (action == LAUNCHER_UNAVAILABLE) {
        g_rom_path[0] = 0;
        return LAUNCHER_STARTUP_NONE;
    }
    if (action == LAUNCHER_FAILED) {
        host_log("exit: the launcher could not start what was asked (netplay hand-off)");
        g_rom_path[0] = 0;
        *exit_code = 1;
        return LAUNCHER_STARTUP_EXIT;
    }
    launcher_bridge_apply(&cfg, g_config_path);
    switch (action) {
    case LAUNCHER_QUIT:
        host_log("exit: player quit from the launcher");
        *exit_code = 0;
        return LAUNCHER_STARTUP_EXIT;
    case LAUNCHER_RELAUNCH:
        codegen_relaunch_after_build(g_rom_path);
    case LAUNCHER_PLAY:
        if (g_rom_path[0]) {
            // A patched copy runs; the player's own ROM is what is remembered,
            // and the launcher already said that the copy keeps saves of its
            // own (no "Wrong ROM" box for it).
            const bool patched = cfg.patch_source_rom[0] && std::strcmp(cfg.patch_source_rom, g_rom_path) != 0;
            desktop_write_rom_cfg(patched ? cfg.patch_source_rom : g_rom_path);
            if (patched) {
                desktop_rom_note_told(g_rom_path);
                host_log("launcher: a patched copy of %s runs: %s", cfg.patch_source_rom, g_rom_path);
            }
            return LAUNCHER_STARTUP_ROM;
        }
        std::fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                     settled ? " (netplay match)" : "");
        *exit_code = 1;
        return LAUNCHER_STARTUP_EXIT;
    default:
        g_rom_path[0] = 0;
        return LAUNCHER_STARTUP_NONE;
    }
}
