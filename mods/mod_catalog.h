// The mod catalog as the machine core and the desktop host see it: open it
// for a title, gate Play, install plugins and run the mods' hooks.
#pragma once
#include <cstdint>

struct ModProviderOps;

int32_t mod_open_catalog(const char* mods_dir, const char* title_id, const char* target_rom_sha256);
const char* mod_last_error();
int32_t mod_prepare_play(const char* rom_path);
void mod_install_plugins();
const ModProviderOps* mod_get_provider_ops();
int32_t mod_run_apu_port_hooks(uint16_t address, uint8_t value);
void mod_run_frame_hooks();
bool mod_catalog_active();
