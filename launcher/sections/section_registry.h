// The page and section framework: the registry of SettingsSection rows from
// which the dashboard, the settings page and the controller page are built,
// the lookup through a profile's id lists, the section entries that frame
// each body, and the row helpers the section bodies share.
//
// Adding a section: one file named for it (section_<id>.cpp) with its draw
// function (and visibility test), declared below, plus one row in the
// registry table (section_registry.cpp); the profiles' id lists say where it
// shows.
#pragma once
#include <cstdint>

struct LauncherState;
struct ThemePalette;

enum SectionGroup : int32_t { SECTION_DASHBOARD = 0, SECTION_SETTINGS = 1, SECTION_CONTROLLER_PAGE = 2 };
enum SectionColumn : int32_t { SECTION_LEFT = 0, SECTION_RIGHT = 1, SECTION_WIDE = 2 };

typedef int32_t (*SectionVisibleFn)(LauncherState* state);
typedef void (*SectionDrawFn)(LauncherState* state, const ThemePalette* theme);

struct SettingsSection {
    const char* id;            // the id the profiles' lists use
    int32_t group;             // SectionGroup
    int32_t column;            // SectionColumn (the settings page honours it)
    SectionVisibleFn visible;  // null: always
    SectionDrawFn draw;
};

// The registry, ended by a row with a null id.
const SettingsSection* oui_section_registry();
const SettingsSection* oui_section_row(const char* id);
// Null when the list or id is null, the id is not in the list, no row has it,
// or its visibility test says no.
const SettingsSection* oui_find_section(const char* const* profile_list, const char* id, LauncherState* state);
int32_t oui_pad_port_count(const LauncherState* state);

// ---- section entries (each opens a child named for its id, draws, closes) ----
void oui_section_game_draw(LauncherState* state, const ThemePalette* theme);
void oui_section_controller_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_identity_visible(LauncherState* state);
void oui_section_identity_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_save_visible(LauncherState* state);
void oui_section_save_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_tpak_visible(LauncherState* state);
void oui_section_tpak_draw(LauncherState* state, const ThemePalette* theme);
void oui_section_video_draw(LauncherState* state, const ThemePalette* theme);
void oui_section_audio_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_input_visible(LauncherState* state);
void oui_section_input_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_system_visible(LauncherState* state);
void oui_section_system_draw(LauncherState* state, const ThemePalette* theme);
int32_t oui_section_solar_visible(LauncherState* state);
void oui_section_solar_draw(LauncherState* state, const ThemePalette* theme);
void oui_section_hotkeys_draw(LauncherState* state, const ThemePalette* theme);
void oui_section_controller_config_draw(LauncherState* state, const ThemePalette* theme);

// ---- bodies the page groups fill (called inside the entries' frames) ----
void oui_game_section_body(LauncherState* state, const ThemePalette* theme, bool wide_column);
// compact: the dashboard's bottom card of a fixed height, whose memory-card
// panels fill it.
void oui_save_section_body(LauncherState* state, const ThemePalette* theme, bool compact);
// The height of a compact save card whose memory-card panels can fill it (0
// for a battery-save console): the dashboard keeps at least this for it.
float oui_save_card_fill_height(const LauncherState* state);
// The battery-save block (password and save rows) of the save card and the
// game card; with_status clear leaves the save row's status to the caller
// (the game card shows it under its picture).
void oui_save_section(LauncherState* state, const ThemePalette* theme, bool with_status = true);
void oui_display_section_body(LauncherState* state, const ThemePalette* theme);
void oui_audio_section_body(LauncherState* state, const ThemePalette* theme);
void oui_input_section_body(LauncherState* state, const ThemePalette* theme);
void oui_system_section_body(LauncherState* state, const ThemePalette* theme);
void oui_solar_section_body(LauncherState* state, const ThemePalette* theme);
void oui_hotkeys_section_body(LauncherState* state, const ThemePalette* theme);
void oui_controller_section_body(LauncherState* state, const ThemePalette* theme);
// Rows of the display section drawn by their own files: the graphics
// preset row, the shader row (label_width 0: the label column) and the
// aspect row; the layout the display section uses.
void oui_graphics_preset_combo(LauncherState* state, const ThemePalette* theme);
void oui_shader_section(LauncherState* state, const ThemePalette* theme, float label_width);
void oui_aspect_combo(LauncherState* state, const ThemePalette* theme);
bool oui_display_extended_layout(const LauncherState* state);
// The host's extra actions with their bindings: the assist tools page's
// table (row_limit 0: every action; with_reset adds the reset button) and
// the controller page's card; the PlayStation chord hint; the reset to the
// descriptor's default keys and pad codes.
void oui_assist_bindings_table(LauncherState* state, const ThemePalette* theme, const char* table_id, int row_limit,
                               bool with_reset);
void oui_assist_shortcuts_table(LauncherState* state, const ThemePalette* theme);
void oui_assist_chord_hint(LauncherState* state);
void oui_extra_bindings_reset(LauncherState* state);
// The system section's "Optimize FMV Playback": opens the confirmation when
// no job is busy and the host supplies the optimise job.
void oui_request_fmv_optimize(LauncherState* state);
void oui_player_card(LauncherState* state, const ThemePalette* theme, int player);
void oui_player_tabs(LauncherState* state, const ThemePalette* theme, int players);
// The controller configuration page (page 2) for one seat (0-based).
void oui_open_controller_config(LauncherState* state, int seat);
// The entries of a seat's input-source list (None, the keyboard, each pad),
// for the player card's list and the controller page's combo.
void oui_input_source_items(LauncherState* state, int seat);

// ---- the controller card of the dashboard, accessories ----
void oui_dashboard_controller_card(LauncherState* state, const ThemePalette* theme);
struct AccessoryKind {
    int32_t kind;
    const char* label;
    // The panel (null: none), drawn at the width its caller leaves.
    void (*draw)(LauncherState* state, const ThemePalette* theme, int port);
};
// What a port carries: the row of its oui_pak_kind (the port's Transfer Pak
// switch), the same for the dashboard and the controller page.
const AccessoryKind* oui_accessory_kind(const LauncherState* state, int port);
// The table's row of a kind (oui_pak_kind's 0 or 1); the first row for any
// other value.
const AccessoryKind* oui_accessory_kind_row(int32_t kind);
// The accessory choice of a port ("None", "Transfer Pak") at a width.
void oui_accessory_kind_combo(LauncherState* state, int port, float width);
// A port's accessory panel in its card frame ("pk%d" on the frame colour, a
// bordered "pak%d" inside) under its player header; nothing for a port whose
// kind has no panel.
void oui_accessory_card(LauncherState* state, const ThemePalette* theme, int port, float width);
// "PLAYER %d - %s" (port + 1, the label) in capitals, spaced out after the
// header's accent bar, then a spacing line.
void oui_player_header(int port, const char* label);
void oui_accessory_transfer_pak_draw(LauncherState* state, const ThemePalette* theme, int port);

// ---- shared queries ----
bool oui_display_window_group_shown(const LauncherState* state);
bool oui_assist_eligible(const LauncherState* state);
bool oui_multitap_available(const LauncherState* state);
bool oui_bios_row_shown(const LauncherState* state);

// ---- row helpers of the settings sections ----
struct OuiComboItem {
    int32_t value;
    const char* text;
};
void oui_row_label(const char* label, const ThemePalette* theme, float width);
void oui_row_label_right(const char* label, const ThemePalette* theme, float control_width);
int32_t oui_row_combo(const char* label, const ThemePalette* theme, const char* combo_id, const OuiComboItem* items,
                      int count, int32_t current);
void oui_run_ahead_row(LauncherState* state, const ThemePalette* theme);
// A bordered card child that grows with its content (the previous frame's
// height), as the section frames use: begin returns whether to draw.
bool oui_card_begin(const char* id, bool grow, float fixed_height);
// The same with a width (0: the available width) and an optional border
// (without one the child is transparent); end it with oui_card_end.
bool oui_card_begin_ex(const char* id, float width, bool grow, float fixed_height, bool border);
void oui_card_end(const char* id);
