// Variant registry: up to 32 alternative builds of the game's code, the
// title's built-in ones and those declared by mod packages, keyed by name.
#pragma once
#include <cstdint>

struct VariantBootPoke {
    uint32_t address;   // 24-bit
    uint8_t value;
};

// The package part: everything the mod manager fills, copied as one block.
struct VariantPackagePart {
    char name[64];
    char display_name[64];
    char module[64];
    char save_namespace[64];
    char selector_group[64];
    int32_t selector_order;
    uint32_t selector_wram_set;
    uint32_t selector_wram_address;
    uint8_t selector_wram_value;
    char package_id[64];
    char feature_id[64];
    char source_rom[64];
    uint8_t source_rom_sha256[32];
    uint32_t source_rom_sha256_set;
    char patch_path[1024];
    uint8_t patch_sha256[32];
    uint32_t patch_sha256_set;
    VariantBootPoke boot_pokes[8];
    uint32_t boot_poke_count;
    uint32_t boot_entry;
};

struct VariantRecord {
    VariantPackagePart pkg;
    uint32_t builtin;          // non-zero for the title's own variants
    char check_status[160];
    uint64_t check_result;
};

enum { VARIANT_MAX = 32 };

VariantRecord* variant_lookup(const char* name);
VariantRecord* variant_find_or_add(const char* name);
VariantRecord* variant_register_package(const VariantPackagePart* part);
void variant_drop_package_variants();

uint32_t variant_count();
VariantRecord* variant_at(uint32_t index);
VariantRecord* variant_active();
void variant_set_active(VariantRecord* record);
// Empties the registry (tests and shutdown).
void variant_clear();
