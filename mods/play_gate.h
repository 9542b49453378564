// The Play gate: nothing chosen in the launcher reaches the game until Play.
// It checks that the ROM about to run is the catalog's stock ROM and that the
// choices resolve without issues, and only then commits them: the MSU-1 pack
// is published in KORVANE_MSU1, state.toml is written, the resolution
// becomes the applied one (whose trusted plugins are installed at game start)
// and the packages' variants are registered with the runtime.
//
// Everything that can fail runs before state.toml is written, and a failed
// write puts KORVANE_MSU1 back, so a refused Play changes no file and no
// setting.
#pragma once
#include <filesystem>
#include <string>

#include "runtime/variant.h"
#include "mods/mod_model.h"

// True at once for an inactive catalog. The ROM (when a path is given) must
// be the catalog's stock ROM while some package feature is on. False with
// the reason in the catalog's last error (and in error when given and not
// that text itself).
bool mod_catalog_check_play(const std::filesystem::path& rom_path, std::string* error);

// Sets KORVANE_MSU1 to the MSU-1 pack of the enabled features (the first
// "snes.msu1.pack" resource that verifies with a path). A player's own value
// gives way only to a pack, with a log line saying so; without a pack the
// player's value stays, and a value an earlier Play exported is taken back.
// False (verification or environment failure) with the reason in error.
bool mod_export_msu1_env(std::string* error);

// Drops the package variants from the runtime's registry and registers the
// variants of the enabled features of every package's active version.
void mod_register_variants();

// The package part of one variant as handed to the registry. False (and a
// log line) when a text would not fit its field: a cut id or path could name
// another variant or file.
bool mod_variant_package_part(const PackageManifest& manifest, const ModVariant& variant, VariantPackagePart& part);
