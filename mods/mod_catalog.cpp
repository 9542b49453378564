// The catalog until the package manager lands: it never becomes active, so
// Play is never gated, no plugin is installed and no hook runs.
#include "mods/mod_catalog.h"

#include <cstring>

#include "runtime/hash.h"

static char s_last_error[256];

int32_t mod_open_catalog(const char*, const char* title_id, const char* target_rom_sha256)
{
    if (!title_id || !*title_id || !hash_is_sha256_hex_lower(target_rom_sha256)) {
        std::strncpy(s_last_error, "invalid SNES mod target identity", sizeof s_last_error - 1);
        return 0;
    }
    std::strncpy(s_last_error, "mod packages are not supported in this build", sizeof s_last_error - 1);
    return 0;
}

const char* mod_last_error() { return s_last_error; }
int32_t mod_prepare_play(const char*) { return 1; }
void mod_install_plugins() {}
const ModProviderOps* mod_get_provider_ops() { return nullptr; }
int32_t mod_run_apu_port_hooks(uint16_t, uint8_t) { return 0; }
void mod_run_frame_hooks() {}
bool mod_catalog_active() { return false; }
