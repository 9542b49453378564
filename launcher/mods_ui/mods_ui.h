// The launcher's mod screens: the Mods page (page 4) with its two views,
// "Features" (a grouped, searchable feature list beside the selected
// feature's details and options) and "Installed packages" (packages with
// their versions and removal), and the rules those views share with the
// lobby screens (which rows a lobby may show).
//
// Everything is read and edited through the ModProviderOps table that the
// launcher state's mod_provider points to; a member that is null counts as
// absent and the part of the page that needs it is not drawn. Every edit
// takes effect in the provider at once; the texts say that changes apply on
// PLAY, because the mod state is written when the game starts. Failures go
// to the state's status_text (the provider's last error, else "The mod
// operation failed.").
//
// The rules below need no ImGui context; the drawing functions are called
// inside the main window's body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/provider.h"

struct LauncherState;
struct ThemePalette;

// ---- texts of a package kind ----
// What the page says about the packages of one provider: the file
// extension its Install button and picker use, the picker's type label, and
// the hint under packages that failed to load. Taken from the provider where
// it says, else from the kind its extension names, else a neutral text.
struct ModKindTexts {
    std::string extension;     // ".cartpak"
    std::string type_label;    // "Korvane mod package (.cartpak)"
    std::string failure_hint;  // shown under "%d mod packages could not be loaded"
};
ModKindTexts mods_kind_texts(const ModProviderOps* provider);

// ---- provider capabilities ----
// The Features view needs feature count, feature row, option row, set
// feature enabled and set option value; without them the page is the
// packages view alone ("package mode").
bool mods_feature_mode(const ModProviderOps* provider);

// ---- status ----
// status_text := the provider's last error when non-empty, else "The mod
// operation failed.".
void mods_set_error_status(LauncherState* state);
// A success of a mod screen: status_text, shown in the success colour (and
// not on the home page, whose status is for what still needs doing).
void mods_set_success_status(LauncherState* state, const char* text);
bool mods_status_is_success(const LauncherState* state);
// The success of a version switch: "NAME now runs version VERSION. Changes
// apply when you press PLAY." A name too long for the status line with the
// rest is cut on a character, so the sentence always ends whole.
void mods_set_version_status(LauncherState* state, const char* name, const char* version);
// The status line of the mod screens, in the colour of what it says.
void mods_status_line(const LauncherState* state, bool wrap);

// ---- lobby gating (shared with the lobby screens) ----
// A developer-only row while the provider is in lobby mode.
bool mods_feature_hidden_in_lobby(const ModProviderOps* provider, const ModFeatureRow* row);
// A row that is not developer-only, or (outside lobby mode) a developer-only
// row that is enabled. A null row is not listable.
bool mods_feature_listable(const ModProviderOps* provider, const ModFeatureRow* row);
int32_t mods_listable_feature_count(const ModProviderOps* provider);
// False only in lobby mode for a package whose feature rows (at least one)
// are all developer-only.
bool mods_feature_usable(const ModProviderOps* provider, const char* package_id);

// ---- search and order ----
// An empty query matches. Otherwise the query, lower-cased (ASCII), must
// occur in the row's texts joined by spaces, lower-cased the same way; a
// feature row's texts include "EXPERIMENTAL" or "DEVELOPER" by maturity.
bool mods_search_match(const char* query, const ModFeatureRow* row);
bool mods_package_search_match(const char* query, const ModPackageRow* row);
// Group, feature name, package id, feature id: byte-wise, ascending.
bool mods_feature_order(const ModFeatureRow& a, const ModFeatureRow& b);

// ---- edits ----
// Switches off every enabled feature a lobby may show, all or nothing: a
// refusal half-way switches the ones already switched off back on and keeps
// the refusal's text. With nothing switched on the status says there was
// nothing to disable. False without the members it needs.
bool mods_disable_all(LauncherState* state);
// The Install pickers' completion; a null path (cancelled) clears the
// status line.
void mods_install_completion(LauncherState* state, const char* path);
// The picker of one requirement (a folder picker for a folder resource);
// the chosen path is stored through set resource path and reported. The
// continuation, when given, runs after with the path (null: cancelled) and
// whether it was stored.
using ModsPickContinuation = void (*)(LauncherState* state, const char* package_id, const char* feature_id,
                                      int32_t index, const char* label, const char* path, bool stored);
void mods_pick_requirement_file(LauncherState* state, const char* package_id, const char* feature_id,
                                const ModResourceRow* row, ModsPickContinuation continuation, int32_t index);
// Asks for the first required resource with no path at or after index, one
// picker at a time; a cancelled pick says what is still missing.
void mods_pick_feature_files(LauncherState* state, const char* package_id, const char* feature_id, int32_t first);
// The completion of one requirement's picker (the pickers call it).
bool mods_resource_completion(LauncherState* state, const char* package_id, const char* feature_id,
                              const char* resource_id, const char* label, const char* path);

// ---- option values ----
// The integer field's rules. A value that is not a whole signed decimal
// 64-bit number (or overflows) reads as the option's min; the field shows
// the value clamped into min..max; a committed value is clamped and moved
// down onto the step grid that starts at min. None of the arithmetic can
// overflow, whatever the range: the ends of the 64-bit range are values
// like any other.
struct ModIntRange {
    int64_t min;
    int64_t max;   // taken as min when below it
    int64_t step;  // at least 1
};
ModIntRange mods_int_range(const ModOptionRow& option);
bool mods_parse_i64(const char* text, int64_t* out);
int64_t mods_int_shown(const ModIntRange& range, const char* value_text);
int64_t mods_int_commit(const ModIntRange& range, int64_t value);
// The +/- buttons: one step up or down, saturating at the range's ends.
int64_t mods_int_step(const ModIntRange& range, int64_t value, int direction);
// Longest option value a row can carry (its value field, less the NUL).
constexpr size_t kModsOptionValueMax = MOD_ROW_VALUE_SIZE - 1;

// ---- author line ----
// The author text split at the names of its links (only links whose name
// and URL are both non-empty; the earliest name wins, and on equal
// positions the earlier link): runs of plain text (link -1) and names.
struct ModAuthorRun {
    std::string text;
    int link;  // index into the links, -1 for plain text
};
std::vector<ModAuthorRun> mods_author_runs(const char* author, const ModAuthorLink* links, int32_t count);

// ---- drawing ----
void mods_page(LauncherState* state, const ThemePalette* theme);
void mods_feature_list(LauncherState* state, const ThemePalette* theme);
void mods_feature_detail(LauncherState* state, const ThemePalette* theme, const ModFeatureRow* row);
void mods_package_list(LauncherState* state, const ThemePalette* theme);
void mods_author_line(const char* author, const ModAuthorLink* links, int32_t count, const ThemePalette* theme);
void mods_validation_block(LauncherState* state, const ThemePalette* theme, const ModFeatureRow* row);
// One feature option, written back through set option value.
void mods_option_widget(LauncherState* state, const ModFeatureRow* feature, const ModOptionRow* option);
// A package-level option (packages view), written through set package option.
void mods_package_option_widget(LauncherState* state, const ModPackageRow* package, const ModOptionRow* option);
// The widgets alone: true when the player changed the value (out holds it).
bool mods_integer_option(const ModOptionRow* option, char* out, size_t out_size);
// False also when the text is longer than an option value can be; *too_long
// then says so (the value is not written and the field shows the limit).
bool mods_text_option(const ModOptionRow* option, char* out, size_t out_size, bool* too_long);
// The "Install <ext>" request, shared by both views.
void mods_open_install_picker(LauncherState* state);
// The host's list of the lobby's mods (inside the "Lobby Mods" modal): the
// rows the Mods page lists with their switches and, while on, their option
// widgets; a feature switched on asks for the files it still needs.
void mods_lobby_host_list(LauncherState* state);
