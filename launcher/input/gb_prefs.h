// The keyboard lines of the Game Boy runtimes' runtime_prefs.ini: two keys
// ("keyboard.<action>.<slot>=key:N" or "=none") for each of the 8 buttons of
// the one player. Every other preference belongs to the runtime.
#pragma once

enum { GB_ACTIONS = 8, GB_SLOTS = 2 };

extern const char* const g_gb_action_names[GB_ACTIONS];  // up down left right a b start select
extern int g_gb_keys[GB_ACTIONS][GB_SLOTS];
extern bool g_gb_loaded;

void bind_gb_load(const char* path);
// Defaults; the file when a path is given (a missing one is created with the
// 16 lines); keys given to several slots resolved; marks loaded.
void bind_gb_open(const char* path);
int bind_gb_get(const char* path, int action, int slot);
// Binds the key to the slot, unbinding it from every other slot; writes the
// lines that changed when a path is given.
bool bind_gb_set(const char* path, int action, int slot, int key);
void bind_gb_unbind_duplicate(int key, int action, int slot);
bool bind_gb_reset(const char* path);
// Writes the lines whose meaning differs from the file; a line the file
// lacks goes at its end.
bool bind_gb_save(const char* path);
