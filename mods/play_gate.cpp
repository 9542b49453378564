// The Play gate, the MSU-1 hand-over and the variant registration.
//
// Never writes a file except state.toml (through the state writer), and that
// only after every check and export that can fail has passed.
//
// Order of a Play, and what a refusal leaves behind:
//   1  ROM identity against the catalog's target     nothing changed
//      (when some package feature is on)
//   2  resolve; any issue refuses                    the current resolution
//   3  verify and publish the MSU-1 pack             KORVANE_MSU1 put back
//   4  write state.toml                              KORVANE_MSU1 put back
//   5  applied resolution, variants                  cannot fail
#include "mods/play_gate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods/catalog.h"
#include "mods/mod_catalog.h"
#include "mods/resolver.h"
#include "runtime/apu/msu1.h"
#include "runtime/hash.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMsu1Env = "KORVANE_MSU1";
constexpr const char* kMsu1PackIdentity = "snes.msu1.pack";

struct EnvValue {
    bool set = false;
    std::string value;
};

EnvValue env_get(const char* name) {
    EnvValue v;
    if (const char* text = std::getenv(name)) {
        v.set = true;
        v.value = text;
    }
    return v;
}

bool env_put(const char* name, const EnvValue& v) {
    return v.set ? ::setenv(name, v.value.c_str(), 1) == 0 : ::unsetenv(name) == 0;
}

// What the MSU-1 unit takes as a pack: a folder as it is (the unit finds the
// pack's stem in it), a file by its base path, without a final ".msu".
std::string msu1_base_of(const std::string& path) {
    if (path.size() > 4) {
        std::string ext = path.substr(path.size() - 4);
        for (char& ch : ext) ch = (char)std::tolower((unsigned char)ch);
        std::error_code ec;
        if (ext == ".msu" && !fs::is_directory(path, ec)) return path.substr(0, path.size() - 4);
    }
    return path;
}

template <size_t N>
bool put_text(char (&field)[N], const std::string& text) {
    if (text.size() >= N || text.find('\0') != std::string::npos) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = 0;
    return true;
}

bool put_digest(uint8_t (&bytes)[32], uint32_t& present, const std::string& hex) {
    if (hex.size() != 64) return false;
    present = hash_hex_parse(hex.c_str(), bytes, 32) ? 1 : 0;
    return true;
}

// Some feature of a package (not the engine's own) is on.
bool play_applies_packages(const ModCatalog& c) {
    for (const auto& entry : c.packages) {
        const PackageManifest* m = mod_find_package(entry.first);
        if (!m || m->engine_owned) continue;
        for (const ModFeature& f : m->features)
            if (mod_feature_enabled(*m, f)) return true;
    }
    return false;
}

}  // namespace

bool mod_export_msu1_env(std::string* error) {
    ModCatalog& c = mod_catalog();
    std::string chosen;
    std::string chosen_from;
    for (const auto& entry : c.packages) {
        const PackageManifest* m = mod_find_package(entry.first);
        if (!m) continue;
        for (const ModFeature& f : m->features) {
            if (!mod_feature_enabled(*m, f)) continue;
            for (const ModResource& r : m->resources) {
                if (r.feature != f.id || r.identity != kMsu1PackIdentity) continue;
                std::string path = mod_resource_path(*m, f.id, r);
                std::string status;
                if (!mod_verify_resource(r, path, &status)) {
                    if (error) *error = status;
                    return false;
                }
                if (chosen.empty() && !path.empty()) {
                    chosen = path;
                    chosen_from = m->id + "/" + f.id;
                }
            }
        }
    }

    if (!chosen.empty()) {
        const std::string base = msu1_base_of(chosen);
        // The MSU-1 unit keeps its base in a fixed buffer; cut, the path
        // would name some other pack.
        if (base.size() >= MSU1_PATH_MAX) {
            if (error) *error = "MSU-1 pack path is too long";
            return false;
        }
        const EnvValue now = env_get(kMsu1Env);
        const bool already = c.msu1_exported && now.set && now.value == base;  // a second Play of the same pack
        if (!already && c.msu1_player_set && !c.msu1_player_value.empty() && c.msu1_player_value != base)
            std::fprintf(stderr, "[mods] KORVANE_MSU1 '%s' gives way to the MSU-1 pack of %s: %s\n",
                         c.msu1_player_value.c_str(), chosen_from.c_str(), base.c_str());
        if (::setenv(kMsu1Env, base.c_str(), 1) != 0) {
            if (error) *error = "cannot set MSU-1 resource environment";
            return false;
        }
        c.msu1_exported = true;
        return true;
    }
    // No pack: the player's own choice stands; a pack an earlier Play put
    // there is taken back.
    if (c.msu1_exported) {
        if (!env_put(kMsu1Env, EnvValue{c.msu1_player_set, c.msu1_player_value})) {
            if (error) *error = "cannot clear MSU-1 resource environment";
            return false;
        }
        c.msu1_exported = false;
    }
    return true;
}

bool mod_variant_package_part(const PackageManifest& m, const ModVariant& v, VariantPackagePart& part) {
    std::memset(&part, 0, sizeof part);
    bool ok = put_text(part.name, v.id) && put_text(part.display_name, v.display_name) &&
              put_text(part.module, v.module) && put_text(part.save_namespace, v.save_namespace) &&
              put_text(part.selector_group, v.selector_group) && put_text(part.package_id, m.id) &&
              put_text(part.feature_id, v.feature) && put_text(part.source_rom, v.source_rom);
    part.selector_order = (int32_t)(uint32_t)(uint64_t)v.selector_order;
    part.selector_wram_set = v.selector_wram.present ? 1 : 0;
    part.selector_wram_address = v.selector_wram.address;
    part.selector_wram_value = v.selector_wram.value;
    if (!v.source_rom.empty()) {
        if (const ModResource* r = mod_find_resource(m, v.feature, v.source_rom))
            put_digest(part.source_rom_sha256, part.source_rom_sha256_set, r->sha256);
    }
    if (!v.patch.empty()) {
        for (const ModPatch& p : m.patches) {
            if (p.feature != v.feature || p.id != v.patch) continue;
            std::memset(part.patch_path, 0, sizeof part.patch_path);
            ok = put_text(part.patch_path, (m.directory / p.file).string()) && ok;
            std::memset(part.patch_sha256, 0, sizeof part.patch_sha256);
            part.patch_sha256_set = 0;
            put_digest(part.patch_sha256, part.patch_sha256_set, p.target_sha256);
        }
    }
    uint32_t n = 0;
    for (const ModBootPoke& poke : v.boot_pokes) {
        if (n == 8) break;
        part.boot_pokes[n].address = poke.address;
        part.boot_pokes[n].value = poke.value;
        ++n;
    }
    part.boot_poke_count = n;
    part.boot_entry = v.boot_entry;
    if (!ok)
        std::fprintf(stderr, "[mods] variant '%s' of %s: a text is too long for the variant registry; not registered\n",
                     v.id.c_str(), m.id.c_str());
    return ok;
}

void mod_register_variants() {
    variant_drop_package_variants();
    for (const PackageManifest* m : mod_list_packages()) {
        for (const ModVariant& v : m->variants) {
            // A variant belongs to its feature: while the feature is off the
            // game must not be offered its code.
            const ModFeature* f = mod_find_feature(*m, v.feature);
            if (!f || !mod_feature_enabled(*m, *f)) continue;
            VariantPackagePart part;
            if (mod_variant_package_part(*m, v, part)) variant_register_package(&part);
        }
    }
}

bool mod_catalog_check_play(const fs::path& rom_path, std::string* error) {
    ModCatalog& c = mod_catalog();
    if (!c.active) return true;
    auto refuse = [&]() {
        if (error && error != &c.last_error) *error = c.last_error;
        return false;
    };
    // The stock-ROM check guards what the packages change. With none of
    // their features on there is nothing to guard, and the host's own ROM
    // check (which lets another dump run with a warning) has the last word.
    if (!rom_path.empty() && play_applies_packages(c)) {
        std::string hex;
        if (!mod_rom_identity(rom_path, hex, &c.last_error)) return refuse();
        if (hex != c.target_sha256) {
            c.last_error = "The selected ROM does not match this mod catalog target.";
            return refuse();
        }
    }
    c.current = mod_resolve(c);
    if (!c.current.ok) {
        c.last_error = "Resolve the highlighted mod conflicts before Play.";
        return refuse();
    }
    const EnvValue env_before = env_get(kMsu1Env);
    const bool exported_before = c.msu1_exported;
    auto put_back = [&]() {
        env_put(kMsu1Env, env_before);
        c.msu1_exported = exported_before;
    };
    if (!mod_export_msu1_env(&c.last_error)) {
        put_back();
        return refuse();
    }
    if (!mod_state_write(c, &c.last_error)) {
        put_back();
        return refuse();
    }
    c.applied = c.current;
    mod_register_variants();
    c.last_error.clear();
    return true;
}

int32_t mod_prepare_play(const char* rom_path) {
    return mod_catalog_check_play(fs::path(rom_path ? rom_path : ""), nullptr) ? 1 : 0;
}
