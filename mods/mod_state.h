// state.toml: the user's mod choices between runs (active version per
// package, per feature the on/off state, option values and chosen resource
// paths, plus the paths of shared resources).
//
// The reader is lenient: it skips every line, key and value it does not
// understand. The writer rewrites the whole file to "state.toml.tmp" and
// renames it over "state.toml", so a crash never leaves half a file.
//
// These functions work on the maps the catalog owns, handed in by reference,
// so the file format does not depend on the catalog's record.
#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_model.h"

using ModPackageStateMap = std::map<std::string, ModPackageState>;
using ModSharedResourceMap = std::map<std::string, std::string>;

// The active manifest of a package (the version named by its state when
// installed, else its greatest installed version), or null when the package
// is not installed. The reader calls it while it fills the package states.
using ModStateFindPackageFn = const PackageManifest* (*)(void* user, const std::string& package_id);

// The largest state.toml read; a larger one is refused unread.
constexpr uint64_t kModStateMaxBytes = 16u * 1024 * 1024;

// Replaces both maps with the content of <mods_dir>/state.toml. An absent
// file is an empty state. False with "cannot read mod state" when the file
// exists but cannot be read; both maps are then empty. find_package may be
// null (no package counts as installed).
bool mod_state_read_file(const std::filesystem::path& mods_dir, ModPackageStateMap& package_states,
                         ModSharedResourceMap& shared_resources, ModStateFindPackageFn find_package, void* user,
                         std::string* error);

// Writes both maps to <mods_dir>/state.toml through state.toml.tmp. The maps
// are not changed.
bool mod_state_write_file(const std::filesystem::path& mods_dir, const ModPackageStateMap& package_states,
                          const ModSharedResourceMap& shared_resources, std::string* error);

// The exact text the writer puts in the file (lines end with '\n').
std::string mod_state_format(const ModPackageStateMap& package_states, const ModSharedResourceMap& shared_resources);

// The catalog wraps these as mod_state_read / mod_state_write (catalog.h).
