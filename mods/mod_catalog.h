// The mod manager as the machine core and the desktop host see it: open the
// catalog for a title, gate Play, install the trusted plugins at game start,
// hand the launcher its provider table, and run the mods' hooks. Plain
// functions with text arguments, so callers need none of the mod records.
#pragma once
#include <cstdint>

struct ModProviderOps;

// Resets and loads the process-wide catalog from mods_dir (null: "mods")
// for the title id and the stock ROM's SHA-256 (64 lowercase hex digits).
// 1 when the catalog is active; else 0 with the reason in mod_last_error.
int32_t mod_open_catalog(const char* mods_dir, const char* title_id, const char* target_rom_sha256);
// "" when none; valid until the next catalog operation.
const char* mod_last_error();
bool mod_catalog_active();
// The Play gate for the ROM about to run (null: no ROM check). 1 passes (at
// once for an inactive catalog); 0 with the reason in mod_last_error.
int32_t mod_prepare_play(const char* rom_path);
// Game start: empties the hook lists and installs the applied plugins.
void mod_install_plugins();
// The launcher's table while the catalog is active, else null.
const ModProviderOps* mod_get_provider_ops();
// Every CPU write to $2140-$217F: 1 when a hook consumed it.
int32_t mod_run_apu_port_hooks(uint16_t address, uint8_t value);
// The end of every shown guest frame.
void mod_run_frame_hooks();
