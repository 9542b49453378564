// Variant registry: up to 32 alternative builds of the game's code, the
// title's built-in ones and those declared by mod packages, keyed by name.
#pragma once
#include <cstdint>

struct VariantBootPoke {
    uint32_t address;   // 24-bit
    uint8_t value;
};

// Room for a 96-byte mod id and its NUL: the mod manager refuses a text that
// does not fit rather than cut it, since two cut ids could name one record.
enum { VARIANT_TEXT_SIZE = 97 };

// The package part: everything the mod manager fills, copied as one block.
struct VariantPackagePart {
    char name[VARIANT_TEXT_SIZE];
    char display_name[VARIANT_TEXT_SIZE];
    char module[VARIANT_TEXT_SIZE];
    char save_namespace[VARIANT_TEXT_SIZE];
    char selector_group[VARIANT_TEXT_SIZE];
    int32_t selector_order;
    uint32_t selector_wram_set;
    uint32_t selector_wram_address;
    uint8_t selector_wram_value;
    char package_id[VARIANT_TEXT_SIZE];
    char feature_id[VARIANT_TEXT_SIZE];
    char source_rom[VARIANT_TEXT_SIZE];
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
