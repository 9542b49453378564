// The mod catalog: the one process-wide record of what the mod manager knows
// about the current title (mods directory, title and stock-ROM identity,
// every installed package version, the user's choices, the current and the
// applied resolution, the package versions that failed to load, the last
// error), and the lookups every other mod module reads it through.
//
// The catalog lives in memory. state.toml is read when it opens and written
// only by the Play gate (play_gate.h); the package store is changed only by
// install and removal (provider.h). No lock: the host, the launcher and the
// Play gate take turns on it (the launcher's asynchronous commit runs while
// its UI makes no other catalog call).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_model.h"
#include "mods/mod_state.h"
#include "mods/version_order.h"

// The installed versions of one package, in version order (1.9.0 before
// 1.10.0), so the last entry is the greatest.
using ModVersionMap = std::map<std::string, PackageManifest, ModVersionLess>;

constexpr const char* kModCoveragePackageId = "korvane.diagnostics.coverage";

struct ModCatalog {
    std::filesystem::path mods_dir;
    std::string game_id;                           // the title's mod game id
    std::string target_sha256;                     // stock ROM, 64 lowercase hex digits
    std::map<std::string, ModVersionMap> packages; // package id -> installed versions
    ModPackageStateMap package_states;             // the user's choices, per package
    ModSharedResourceMap shared_resources;         // shared_key -> chosen path
    std::vector<ModIssue> load_failures;           // versions the last scan could not load
    ModResolution current;                         // after the last load or edit
    ModResolution applied;                         // taken at the last successful Play
    std::string last_error;                        // "" when none
    uint8_t active = 0;                            // 1 once a load succeeded
    // KORVANE_MSU1 as the player set it when the catalog opened, and whether
    // a mod's MSU-1 pack replaces it now (the Play gate's, play_gate.cpp).
    bool msu1_player_set = false;
    std::string msu1_player_value;
    bool msu1_exported = false;
};

using ModFeatureRef = std::pair<const PackageManifest*, const ModFeature*>;

// The singleton, built empty on first use.
ModCatalog& mod_catalog();
bool mod_catalog_active();

// Resets the catalog and loads it: identity check, store scan, state.toml,
// resolution and variant registration. False leaves it inactive with the
// reason in its last error (and in error when given).
bool mod_catalog_load(const std::filesystem::path& mods_dir, const std::string& game_id,
                      const std::string& target_sha256, std::string* error);

// Rebuilds the installed-package map from <mods>/packages/<id>/<version>/.
// A version whose manifest fails to parse, or does not match its folders,
// becomes a load failure and the others load. True with the new map in
// place; false (folder cannot be made or listed) leaves the map and the load
// failures as they were, with the reason in the last error and in error.
bool mod_catalog_scan(std::string* error);

// The package's active version: the one its state names when installed,
// else its greatest installed version; null when none is installed. Creates
// nothing.
PackageManifest* mod_find_package(const std::string& package_id);
// The active version of every package, in package-id order.
std::vector<const PackageManifest*> mod_list_packages();
// The same without engine-owned packages, unless coverage exposure or
// capture is on.
std::vector<const PackageManifest*> mod_list_visible_packages();
// Every feature of every listed package (engine-owned included), in order.
std::vector<ModFeatureRef> mod_list_features();

// The package's state, created when absent; an empty active version becomes
// the manifest's version.
ModPackageState& mod_package_state(const PackageManifest& manifest);
ModFeatureState& mod_feature_state(const PackageManifest& manifest, const std::string& feature_id);
// Effective on/off: the stored state once set explicitly, else the
// feature's default. For the engine-owned package the state is handed to
// the runtime as the capture request and the answer is whether capture is
// on.
bool mod_feature_enabled(const PackageManifest& manifest, const ModFeature& feature);
std::string mod_option_value(const PackageManifest& manifest, const std::string& feature_id, const ModOption& option);
// The path chosen for a resource (through its shared key when it has one).
std::string mod_resource_path(const PackageManifest& manifest, const std::string& feature_id,
                              const ModResource& resource);
const ModFeature* mod_find_feature(const PackageManifest& manifest, const std::string& feature_id);
const ModResource* mod_find_resource(const PackageManifest& manifest, const std::string& feature_id,
                                     const std::string& resource_id);
const ModOption* mod_find_option(const PackageManifest& manifest, const std::string& feature_id,
                                 const std::string& option_id);

// state.toml of the catalog's mods directory, into and out of its maps.
bool mod_state_read(ModCatalog& catalog, std::string* error);
bool mod_state_write(const ModCatalog& catalog, std::string* error);

// Sets the last error and returns false.
bool mod_catalog_fail(const std::string& message);
