// What the netplay screens do when the player acts, apart from drawing:
// connecting, refreshing, joining, hosting, starting and launching a match,
// lobby errors, automatch and chat. Each action works on the screens' own
// fields (NetplayUi) and the environment the launcher gives them
// (NetplayEnv), reaches the lobby service only through NetplayHooks, and
// leaves every failure as a text in the status line or the dialog's own
// error line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay/netplay_hooks.h"
#include "launcher/netplay/netplay_ui_fields.h"

struct DesktopConfig;
struct ModProviderOps;

// The launcher around the netplay screens, as they need it.
struct NetplayEnv {
    const NetplayHooks* hooks;          // null: no provider
    bool enabled;                       // the descriptor's netplay switch with a table
    DesktopConfig* settings;            // the settings being edited (netplay name, match record, ...)
    const ModProviderOps* mods;         // may be null
    int32_t title_players;              // the title's player count
    const char* title;                  // display title, may be null
    const char* media_noun;             // "ROM" when null or empty
    bool game_ready;                    // a verified copy of the game is selected
    bool content_ready;                 // the game's media suit netplay (discs)
    const char* content_message;        // why not, when the media say so (may be null)
    const char* content_path;           // the selected game (may be null)
    const char* settings_root;          // where saves/netplay/ lives ("." normally)
    double now;                         // UI clock seconds
    char* launcher_status;              // the launcher's own status line (may be null)
    size_t launcher_status_size;
};

// "Netplay is unavailable" for every netplay entry when there is no provider
// or the switch is off; null when netplay is there.
const char* netplay_unavailable_text(const NetplayEnv* env);
extern const char* const k_netplay_unavailable;

int32_t oui_netplay_seat_count_env(const NetplayEnv* env, bool is_lan);
// The match settings handed to the provider.
void netplay_match_settings_record(const NetplayEnv* env, const NetplayUi* ui, NetplayMatchSettings* out);

// ---- connecting and the lobby list ----
void netplay_connect(const NetplayEnv* env, NetplayUi* ui);
void netplay_refresh_lobbies(const NetplayEnv* env, NetplayUi* ui);
// The lobby list's per-frame status rules (step 6 of the page).
void netplay_update_connection_status(const NetplayEnv* env, NetplayUi* ui);
// The first visit of the run: network settings, list switches, addresses.
void netplay_first_visit(const NetplayEnv* env, NetplayUi* ui);

// ---- joining ----
void netplay_join_selected(const NetplayEnv* env, NetplayUi* ui);
// The Join Lobby dialog's Join (password): true when joined (close it).
bool netplay_join_with_password(const NetplayEnv* env, NetplayUi* ui);
// Join Direct: the button is enabled only when this holds.
bool netplay_join_direct_ready(const NetplayUi* ui);
bool netplay_join_direct(const NetplayEnv* env, NetplayUi* ui);

// ---- the room ----
void netplay_leave_room(const NetplayEnv* env, NetplayUi* ui);
// Swap requests addressed to this player: true when the prompt should show
// (the name and seat filled); auto-declines while swap_decline_until runs.
bool netplay_pending_swap(const NetplayEnv* env, NetplayUi* ui, char* name, size_t name_size, int32_t* seat);
void netplay_answer_swap(const NetplayEnv* env, NetplayUi* ui, bool swap);

// ---- match settings, start and launch ----
void netplay_reread_match_settings(const NetplayEnv* env, NetplayUi* ui);
void netplay_set_input_delay(const NetplayEnv* env, NetplayUi* ui, int32_t frames);
void netplay_set_input_prediction(const NetplayEnv* env, NetplayUi* ui, int32_t frames);
// The host's PLAY; returns true when the launcher should play now.
bool netplay_start_match(const NetplayEnv* env, NetplayUi* ui);
// Launches a settled match: true when the launcher should play (the match
// record is in the settings then).
bool netplay_launch_match(const NetplayEnv* env, NetplayUi* ui);
// Something about the mods changed: a refused launch may be tried again.
void netplay_mods_changed(NetplayUi* ui);
// Reads and clears the provider's lobby error; the two dialog codes open
// their dialogs.
void netplay_show_lobby_error(const NetplayEnv* env, NetplayUi* ui);
// This machine's seat for the controller page.
int32_t netplay_local_seat(const NetplayEnv* env);

// ---- hosting and automatch ----
void netplay_host_lobby_action(const NetplayEnv* env, NetplayUi* ui);
bool netplay_create_lobby_ready(const NetplayEnv* env, const NetplayUi* ui);
// The Host Lobby dialog's Create Lobby: true when created (close it).
bool netplay_create_lobby(const NetplayEnv* env, NetplayUi* ui);
void netplay_automatch_toggle(const NetplayEnv* env, NetplayUi* ui);
bool netplay_join_queue(const NetplayEnv* env, NetplayUi* ui, const char* queue_id);
// The lobby list footer's automatch entry as it stands this frame: its label
// (UTF-8, emoji not yet encoded), whether it can be pressed, the "%d waiting"
// line under it while queued (empty otherwise) and the hover text that says
// why it is or is not pressable.
struct NetplayAutomatchEntry {
    char label[48];
    char waiting[32];
    bool enabled;
    bool queued;
    const char* tooltip;
};
void netplay_automatch_entry(const NetplayHooks* h, NetplayAutomatchEntry* out);

// ---- chat ----
struct NetplayChatOps {
    void* context;
    int32_t (*send)(void* ctx, const char* text);
    int32_t (*count)(void* ctx);
    int32_t (*get_line)(void* ctx, int32_t index, NetplayChatLine* line);
};
bool netplay_lobby_chat_ops(const NetplayHooks* hooks, NetplayChatOps* out);
bool netplay_server_chat_ops(const NetplayHooks* hooks, NetplayChatOps* out);
// Sends the edit buffer (leading and trailing spaces dropped, glyphs turned
// back into their emoji): true when sent (the buffer is emptied); a text of
// only spaces is not sent and stays; a refused send puts failure_text into
// status.
bool netplay_chat_send(const NetplayChatOps* ops, char* edit, size_t edit_size, const char* failure_text,
                       char* status, size_t status_size);
