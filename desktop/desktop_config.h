// DesktopConfig: the settings record that the launcher edits and the host
// copies back. Host and launcher share this one definition: the launcher's
// settings-key table addresses the fields by position (offsetof), so fields
// are only ever added, never reordered.
//
// The first block is what the host fills (launcher_bridge_build) and reads
// back (launcher_bridge_apply); the second block is the launcher's own and
// stays zero on the host side. Text fields are always NUL-terminated.
#pragma once
#include <cstdint>

#include "launcher/netplay/netplay_match.h"

enum { DESKTOP_CONFIG_SEATS = 8 };

// The window scales the host runs at ([Graphics] WindowScale; 0 in the file
// means "not given", which runs as 2). The launcher offers and keeps exactly
// this range.
enum { DESKTOP_WINDOW_SCALE_MIN = 1, DESKTOP_WINDOW_SCALE_MAX = 10 };

// The launcher's VSync values (the host's are 0 off, 1 on, 2 adaptive).
enum DesktopVsync : int32_t {
    DESKTOP_VSYNC_ON = 1,
    DESKTOP_VSYNC_OFF = 2,
    DESKTOP_VSYNC_ADAPTIVE = 3,
};

struct DesktopConfig {
    // ---- filled and read back by the host, in this order ----
    int32_t output_method;                          // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t window_scale;                           // 2 when the config leaves it 0
    int32_t fullscreen;                             // 0 off, 1 borderless, 2 exclusive
    int32_t ignore_aspect_ratio;                    // flag
    int32_t linear_filtering;                       // flag
    int32_t enable_audio;                           // shown and kept
    int32_t audio_freq;                             // Hz
    int32_t volume;                                 // 0..100
    int32_t input_source[DESKTOP_CONFIG_SEATS];     // 0 none, 1 keyboard, 2 gamepad
    int32_t pad_deadzone[DESKTOP_CONFIG_SEATS];     // percent 0..100
    int32_t skip_launcher;                          // flag
    int32_t msu1_enabled;                           // launcher's ([Sound] Msu1Enabled)
    char msu1_dir[512];                             // launcher's ([Sound] Msu1Dir)
    int32_t display_aspect;                         // picture choice: widescreen 0/1, or aspect 0..2
    int32_t renderer_index;                         // renderer choice (presentation's list)
    NetplayMatchRecord netplay_match_record;        // launcher's; the host reads .settled only
    char pad_guid[DESKTOP_CONFIG_SEATS][40];        // launcher's: lower-case SDL GUID, empty = none
    int32_t rewind_depth;
    int32_t rewind_interval;
    char shader[512];                               // shader path, empty = none
    int32_t vsync;                                  // DesktopVsync
    int32_t rewind_enabled;                         // flag
    int32_t frame_blend;                            // flag
    int32_t run_ahead;                              // frames
    char renderer[64];                              // renderer name (launcher's)

    // ---- the launcher's own (zero on the host side) ----
    char netplay_name[64];
    int32_t netplay_view_index;
    int32_t netplay_server_index;
    char audio_device[128];
    int32_t spu_high_quality;
    int32_t language;
    int32_t pad_slot[DESKTOP_CONFIG_SEATS];         // SDL joystick instance id + 1, 0 none
    int32_t controller_type[DESKTOP_CONFIG_SEATS];
    int32_t window_width;
    int32_t supersampling;
    int32_t antialiasing;
    int32_t texture_filter;
    int32_t colour_mode;
    int32_t frame_interpolation;
    int32_t present_target;
    int32_t integer_scaling;
    int32_t hd_textures;
    char hd_texture_dir[512];
    int32_t sharp_fractional;
    int32_t affine_smoothing;
    int32_t screen_layout;
    int32_t perspective_textures;
    int32_t scanlines;
    int32_t scanline_strength;
    int32_t dynamic_resolution;
    int32_t dynamic_resolution_floor;
    int32_t render_thread;
    int32_t present_thread;
    int32_t smooth_motion;
    int32_t graphics_preset;
    int32_t graphics_preset_base;
    int32_t preset_managed;
    int32_t fmv_filter;
    int32_t skip_fmvs;
    int32_t display_multiplier;
    int32_t display_multiplier_value;
    int32_t display_refresh;
    int32_t display_section_choice;
    int32_t audio_section_choice;
    int32_t frame_skip;
    int32_t fullscreen_aspect_lock;
    int32_t keyboard_mouse;
    float mouse_sensitivity;
    int32_t mouse_invert_x;
    int32_t mouse_invert_y;
    int32_t mouse_buttons[3];
    float gyro_sensitivity;
    int32_t multitap;
    int32_t multitap_analog;
    int32_t stylus;
    int32_t zapper_mouse_value;
    int32_t zapper_crosshair_value;
    int32_t extra_keys[8];
    int32_t extra_pads[8];
    int32_t host_keys[8][24];
    int32_t host_pads[8][24];
    int32_t assist_enabled;
    int32_t fast_forward_speed;
    int32_t assist_level;
    int32_t slot_list_a[8];
    int32_t slot_list_b[8];
    char bios_path[512];
    int32_t memory_card_enabled[2];
    char memory_card_path[2][512];
    char transfer_pak_rom[4][512];
    char battery_save_path[4][512];
    int32_t battery_save_switch[4];
    int32_t rom_patch_enabled;
    char patch_path[512];
    char patch_source_rom[512];
    char patched_sha1[41];
    char patched_crc32[9];
    int32_t current_disc;
    int32_t solar_level;                            // 0..8 (fixed mode)
    int32_t solar_mode;                             // 0 live sunlight, 1 fixed level
    int32_t solar_full_sun;                         // W/m² of a full gauge, 300..1200
    char solar_postal_code[16];
    char solar_country[8];                          // two-letter code; empty reads as "us"
    int32_t internal_resolution;                    // one of the descriptor's internal-resolution values
};
