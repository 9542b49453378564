// TitleDescriptor: the one static record that describes the title this
// program is built for. main() hands it to korvane_desktop_main, which keeps
// it in g_title for the whole run. Read-only.
//
// Texts are NUL-terminated; an absent text is null, and an empty text counts
// as absent wherever a default exists. Every hook may be null.
#pragma once
#include <cstdint>

struct GameInfo;
struct LauncherDescriptor;
struct ModProviderOps;

// Given to frame_stats after each guest frame.
struct FrameStats {
    uint32_t frame;          // frame count after this frame
    double seconds;          // since the loop began
    double frame_seconds;    // from the start of this frame's guest step to now
    uint32_t sample_rate;    // opened audio rate, 0 when audio is off
};

// The title's sound-file player (runtime/machine.h): the host keeps the
// object and only calls its third operation.
struct SpcPlayerRecord;

struct TitleRect {
    int32_t x, y, width, height;
};

struct TitleDescriptor {
    const char* display_name;        // required
    const char* window_title;        // absent: display_name + " (native)"
    const char* launcher_title;      // absent: "%s — Launcher"
    const char* region;              // shown by the launcher as "(%s)"
    const char* rom_file_name;       // default ROM file name
    const char* rom_sha256;          // 64 hex digits
    const char* rom_crc32;           // 8 hex digits
    const char* title_id;            // non-empty enables the mod catalog
    const char* version;             // absent: "dev"
    const char* env_prefix;          // second environment prefix
    const char* sram_path;           // battery save shown by the launcher
    const char* default_config;      // full config.ini text; absent: built-in
    GameInfo* game_info;             // required
    int32_t player_count;            // clamped to 2..8
    int32_t widescreen_toggle;
    int32_t msu1_options;
    double sim_hz;                   // not above 0: 60.098811862
    int32_t picture_width;           // below 1: 256
    int32_t picture_height;          // below 1: 224
    int32_t widescreen;
    int32_t alt_hotkeys;
    int32_t aspect_choice;
    int32_t shader_choice;
    SpcPlayerRecord* (*spc_player)();
    const ModProviderOps* (*mod_provider)();
    void (*after_config)();
    void (*rom_loaded)(const uint8_t* rom, uint32_t size);
    void (*on_reset)();
    void (*pre_frame)();
    void (*frame_stats)(const FrameStats* stats);
    int32_t (*is_lag_frame)();
    void (*output_size)(int32_t out_w, int32_t out_h, int32_t* pic_w, int32_t* pic_h);
    void (*draw_frame)(uint32_t frame);
    void (*frame_ready)(const uint32_t* pixels, uint32_t frame);
    int32_t (*compose)(uint32_t* dst, int32_t dst_pitch, const uint32_t* src, int32_t width, int32_t height,
                       int32_t blend_alpha);
    double (*presentation_rate)(double display_hz);
    int32_t (*window_width)(int32_t picture_width);   // absent: (5 * w + 2) / 4
    int32_t (*window_height)();                       // absent: 240
    void (*present_rect)(int32_t pic_w, int32_t pic_h, int32_t out_w, int32_t out_h, TitleRect* dst);
    const char* const* aspect_names;
    int32_t aspect_count;
    const char* aspect_label;        // absent: "Aspect ratio"
    const char* aspect_help;
    const char* const* rom_sha1_list;
    int32_t rom_sha1_count;
    int32_t rewind_options;
    int32_t rom_patch;               // the launcher offers a ROM patch (IPS, BPS) applied at PLAY
    int32_t ingame_launcher;
    void (*customize_launcher)(LauncherDescriptor* desc);
    const void* reserved_a;          // not read
    const void* reserved_b;          // not read
    void (*on_shutdown)();
};

// The title this program runs (set at start-up).
extern const TitleDescriptor* g_title;

// Defined by the title's data: what main() hands to korvane_desktop_main.
extern const TitleDescriptor g_title_descriptor;
