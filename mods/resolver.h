// The resolver: turns the installed packages and the user's choices into a
// ModResolution (may the enabled features be played, what blocks them, and
// which trusted plugins they need, each bound to the install function this
// program provides). Also the verification of a chosen resource file with
// its status texts, the SHA-256 identity of a ROM file, the trusted-plugin
// registry, and the rule that switching a feature on switches off the others
// that claim one of its plugins.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "mods/catalog.h"

// Never fails: every problem becomes an issue and clears ok.
ModResolution mod_resolve(ModCatalog& catalog);
// Resolves again into the catalog's current resolution.
void mod_catalog_reresolve();

// Checks the path chosen for a resource. status (when given) receives one
// of the verification texts; the result says whether it passes.
bool mod_verify_resource(const ModResource& resource, const std::string& path, std::string* status);

// SHA-256 of a ROM file as 64 lowercase hex digits, without a 512-byte
// copier header (a file longer than 511 bytes whose length modulo 32,768 is
// 512). Files above 256 MiB are refused.
bool mod_rom_identity(const std::filesystem::path& path, std::string& hex, std::string* error);
// How many files mod_rom_identity has hashed in this process (the identity
// cache's tests count re-reads with it).
uint64_t mod_rom_identity_hash_count();
// Forgets every cached identity.
void mod_rom_identity_cache_clear();

// After feature F of M was switched on: every other enabled feature that
// names one of F's trusted plugins is switched off explicitly. The caller
// re-resolves.
void mod_disable_conflicting_features(const PackageManifest& manifest, const ModFeature& feature);

// The trusted plugins this program provides: id -> install function. Only
// code compiled into the program is ever registered here; a manifest only
// names an id, and an id without an entry is reported as not provided.
std::map<std::string, ModPluginInstall>& mod_builtin_plugins();
// Adds (or replaces) one entry; refuses an id that breaks the identifier
// rule, and a null function. Call before the catalog opens.
bool mod_register_builtin_plugin(const char* plugin_id, ModPluginInstall install);
