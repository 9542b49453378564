// manifest.toml reader: fills a freshly constructed PackageManifest and
// validates it. Strict: an unknown section or key, a value of the wrong form
// and every broken rule reject the whole manifest with one message naming
// the first fault.
#pragma once
#include <filesystem>
#include <string>

#include "mods/mod_model.h"

// True when the manifest is complete and valid (with the defaults that
// validation fills). False with the first fault's message in error (when
// given); the manifest may then be partly filled and is to be discarded.
// A manifest file is at most this large; a larger one is refused unread.
constexpr uint64_t kManifestMaxBytes = 1024 * 1024;
bool mod_parse_manifest(const std::filesystem::path& path, PackageManifest& manifest, std::string* error);

// Same, over manifest text already in memory (the installer and tests).
// Never opens a file.
bool mod_parse_manifest_text(const std::string& text, PackageManifest& manifest, std::string* error);

// Moves a finished [[plugin]] entry into the first feature declared so far
// with the pending feature id. Both pending texts empty: nothing to do.
bool mod_manifest_commit_plugin(std::string& pending_feature, std::string& pending_id, PackageManifest& manifest,
                                std::string* error);
