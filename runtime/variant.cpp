// The variant registry: one fixed array of 32 records, a count and the active
// pointer. The runtime only registers, looks up and compacts; the game module
// decides what a variant runs.
#include "runtime/variant.h"

#include <cstdio>
#include <cstring>

static VariantRecord s_variants[VARIANT_MAX];
static uint32_t s_variant_count;
// Points into s_variants or is null, so code that moves records must move this pointer with them.
static VariantRecord* s_active;

// Text fields are always NUL-terminated, whatever the caller copied in.
template <size_t N>
static void terminate(char (&field)[N])
{
    field[N - 1] = 0;
}

static void terminate_package_texts(VariantPackagePart* p)
{
    terminate(p->name);
    terminate(p->display_name);
    terminate(p->module);
    terminate(p->save_namespace);
    terminate(p->selector_group);
    terminate(p->package_id);
    terminate(p->feature_id);
    terminate(p->source_rom);
    terminate(p->patch_path);
}

VariantRecord* variant_lookup(const char* name)
{
    if (!name) return nullptr;
    // The length test refuses names of 97 characters or more, which could otherwise match a stored
    // field that has no NUL within its 97 bytes.
    for (uint32_t i = 0; i < s_variant_count; i++)
        if (std::strncmp(s_variants[i].pkg.name, name, sizeof s_variants[i].pkg.name) == 0 &&
            std::strlen(name) < sizeof s_variants[i].pkg.name)
            return &s_variants[i];
    return nullptr;
}

VariantRecord* variant_find_or_add(const char* name)
{
    if (VariantRecord* r = variant_lookup(name)) return r;
    if (s_variant_count >= VARIANT_MAX) {
        std::fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", (unsigned)VARIANT_MAX, name ? name : "(null)");
        return nullptr;
    }
    VariantRecord* r = &s_variants[s_variant_count++];
    // The new record is all zeros, its name included. The caller has to fill pkg.name before a
    // lookup by that name can find it.
    std::memset(r, 0, sizeof *r);
    return r;
}

VariantRecord* variant_register_package(const VariantPackagePart* part)
{
    if (!part || part->name[0] == 0) return nullptr;
    char name[sizeof part->name];
    // The part is const and its name may lack a NUL, so the lookups work on a terminated copy.
    std::memcpy(name, part->name, sizeof name);
    name[sizeof name - 1] = 0;

    VariantRecord* existing = variant_lookup(name);
    if (existing && existing->builtin) {
        std::fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", name);
        return nullptr;
    }
    VariantRecord* r = variant_find_or_add(name);
    if (!r) return nullptr;
    // Registering a known package name again overwrites its record in place, so its index and
    // pointers to it stay valid. The texts must be terminated before the defaults below read them.
    std::memcpy(&r->pkg, part, sizeof r->pkg);
    terminate_package_texts(&r->pkg);
    if (r->pkg.display_name[0] == 0) std::memcpy(r->pkg.display_name, r->pkg.name, sizeof r->pkg.name);
    if (r->pkg.save_namespace[0] == 0) std::memcpy(r->pkg.save_namespace, r->pkg.name, sizeof r->pkg.name);
    if (r->pkg.selector_group[0] == 0) std::snprintf(r->pkg.selector_group, sizeof r->pkg.selector_group, "default");
    // boot_pokes has 8 entries; a larger count would lead a reader past the array.
    if (r->pkg.boot_poke_count > 8) r->pkg.boot_poke_count = 8;
    r->builtin = 0;
    std::snprintf(r->check_status, sizeof r->check_status, "not yet checked");
    r->check_result = 0;
    return r;
}

void variant_drop_package_variants()
{
    VariantRecord* new_active = nullptr;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_variant_count; i++) {
        if (!s_variants[i].builtin) continue;
        // Built-in records slide down over the dropped ones in their old order. With built-in,
        // package, built-in and the third active, the third moves to slot 1, s_active follows it
        // there and slot 2 is zeroed. Record pointers and indexes obtained before this call may
        // then refer to another variant.
        if (&s_variants[i] == s_active) new_active = &s_variants[kept];
        if (kept != i) std::memcpy(&s_variants[kept], &s_variants[i], sizeof s_variants[i]);
        kept++;
    }
    for (uint32_t i = kept; i < s_variant_count; i++) std::memset(&s_variants[i], 0, sizeof s_variants[i]);
    s_variant_count = kept;
    s_active = new_active;
    // If the active variant was dropped, or none was active, the first built-in one takes over;
    // with none left the pointer stays null.
    if (!s_active && s_variant_count > 0) s_active = &s_variants[0];
}

uint32_t variant_count() { return s_variant_count; }
VariantRecord* variant_at(uint32_t index) { return index < s_variant_count ? &s_variants[index] : nullptr; }
VariantRecord* variant_active() { return s_active; }

void variant_set_active(VariantRecord* record)
{
    if (!record) { s_active = nullptr; return; }
    // A pointer outside the records in use is ignored and the current choice stays.
    if (record >= s_variants && record < s_variants + s_variant_count) s_active = record;
}

void variant_clear()
{
    std::memset(s_variants, 0, sizeof s_variants);
    s_variant_count = 0;
    s_active = nullptr;
}
