// The mod catalog: opening, the package-store scan and the lookups.
//
// Owns g_mod_catalog and the built-in coverage package. Never writes a file
// except the "packages" folder the scan creates; state.toml is written by the
// Play gate alone.
//
// The store scan builds the new package map aside and swaps it in only when
// the whole walk succeeded, so a failed scan leaves the catalog as it was. A
// version that cannot be loaded (bad manifest, folders that do not match it,
// the engine-owned id) is kept as a load failure for the launcher to list;
// it does not take the other packages down with it.
#include "mods/catalog.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "mods/manifest.h"
#include "mods/mod_catalog.h"
#include "mods/play_gate.h"
#include "mods/resolver.h"
#include "runtime/coverage.h"

namespace fs = std::filesystem;

namespace {

// Builds the package that has no folder on disk, so its directory stays unset. Its one target is
// the title and ROM hash already stored in c, so both must be set before a scan calls this.
PackageManifest catalog_builtin_package(const ModCatalog& c) {
    PackageManifest m;
    // This flag hides the package in mod_list_visible_packages and makes mod_feature_enabled
    // answer from the runtime instead of from the stored state.
    m.engine_owned = true;
    m.format_version = 1;
    m.id = kModCoveragePackageId;
    m.version = "1.0.0";
    m.name = "Developer diagnostics";
    m.author = "korvane";
    m.description = "Local diagnostics shared by every SNES game.";
    m.targets.push_back(ModTarget{c.game_id, c.target_sha256});
    ModFeature f;
    f.id = "capture";
    f.name = "Coverage Capture";
    f.group = "Developer";
    f.description =
        "Record interpreted code and AOT candidates to local files. Checkpoints are saved automatically during play "
        "and on exit.";
    m.features.push_back(f);
    return m;
}

// The names of the sub-folders of dir, sorted so that load failures come in
// the same order on every system. False with ec on a listing error.
bool catalog_list_dirs(const fs::path& dir, std::vector<fs::path>& out, std::error_code& ec) {
    out.clear();
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        bool is_dir = it->is_directory(ec);  // links followed
        if (ec) return false;
        if (is_dir) out.push_back(it->path());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop without
    // reaching the check inside it. Without this test a listing cut short would pass as complete.
    if (ec) return false;
    std::sort(out.begin(), out.end());
    return true;
}

// Names the failure from the two folder names, because the manifest may be unreadable or disagree
// with them. Folders foo and 1.2.0 give the key "package:foo/1.2.0".
ModIssue catalog_load_failure(const fs::path& package_dir, const fs::path& version_dir, const std::string& message) {
    ModIssue issue;
    issue.package_id = package_dir.filename().string();
    issue.key = "package:" + issue.package_id + "/" + version_dir.filename().string();
    issue.message = message;
    return issue;
}

// Callback for mod_state_read_file. The context pointer is unused because the lookup goes through
// the singleton.
const PackageManifest* catalog_state_find_package(void*, const std::string& package_id) {
    return mod_find_package(package_id);
}

}  // namespace

// A function-local static is constructed on the first call, so other static initialisers may use
// the catalog without depending on link order.
ModCatalog& mod_catalog() {
    static ModCatalog g_mod_catalog;
    return g_mod_catalog;
}

bool mod_catalog_active() { return mod_catalog().active != 0; }

bool mod_catalog_fail(const std::string& message) {
    mod_catalog().last_error = message;
    return false;
}

// The title identity in the catalog must be set first, since the built-in package copies it. The
// resolution is not recomputed here; mod_catalog_load does that after reading the state.
bool mod_catalog_scan(std::string* error) {
    ModCatalog& c = mod_catalog();
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return mod_catalog_fail(message);
    };
    const fs::path root = c.mods_dir / "packages";
    std::error_code ec;
    // An existing folder is no error, so a first start and later ones take the same path.
    fs::create_directories(root, ec);
    if (ec) return fail("cannot create mods directory: " + ec.message());

    std::map<std::string, ModVersionMap> found;
    std::vector<ModIssue> failures;
    std::vector<fs::path> package_dirs, version_dirs;
    if (!catalog_list_dirs(root, package_dirs, ec)) return fail("cannot scan mods directory: " + ec.message());
    for (const fs::path& package_dir : package_dirs) {
        if (!catalog_list_dirs(package_dir, version_dirs, ec))
            return fail("cannot scan mods directory: " + ec.message());
        for (const fs::path& version_dir : version_dirs) {
            const fs::path manifest_path = version_dir / "manifest.toml";
            fs::file_status st = fs::status(manifest_path, ec);
            // A missing manifest may be reported through ec as well as through the file type. It
            // is not a scan failure, so only other errors stop the walk.
            if (ec && st.type() != fs::file_type::not_found)
                return fail("cannot scan mods directory: " + ec.message());
            ec.clear();
            // A folder without a regular manifest.toml is passed over silently and does not become
            // a load failure.
            if (st.type() != fs::file_type::regular) continue;  // not a package version

            PackageManifest m;
            std::string message;
            if (!mod_parse_manifest(manifest_path, m, &message)) {
                failures.push_back(catalog_load_failure(package_dir, version_dir, message));
                continue;
            }
            // The folders and the manifest must agree because the map is keyed by the manifest's
            // values. A manifest with id foo and version 1.2.0 loads only from packages/foo/1.2.0.
            if (package_dir.filename().string() != m.id || version_dir.filename().string() != m.version) {
                failures.push_back(catalog_load_failure(
                    package_dir, version_dir, "package directory does not match manifest: " + manifest_path.string()));
                continue;
            }
            // Refusing this id keeps its map slot empty for the built-in package below. emplace
            // does not replace an existing entry, so a stored package with an equal version would
            // otherwise win.
            if (m.id == kModCoveragePackageId) {
                failures.push_back(catalog_load_failure(
                    package_dir, version_dir,
                    "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."));
                continue;
            }
            m.directory = version_dir;
            // The keys are copied first so they do not depend on a manifest that the same call
            // moves from.
            std::string id = m.id, version = m.version;
            found[id].emplace(version, std::move(m));
        }
    }
    PackageManifest builtin = catalog_builtin_package(c);
    std::string builtin_version = builtin.version;
    found[kModCoveragePackageId].emplace(builtin_version, std::move(builtin));
    // After the swap the old map belongs to the local and is destroyed on return. Manifest and
    // feature pointers obtained before a successful scan must therefore not be used after it.
    c.packages.swap(found);
    c.load_failures.swap(failures);
    return true;
}

// The order matters: the state reader looks packages up in the scanned map, and the resolution
// needs both packages and state. The arguments must not refer to the catalog's own fields, which
// the reset empties.
bool mod_catalog_load(const fs::path& mods_dir, const std::string& game_id, const std::string& target_sha256,
                      std::string* error) {
    ModCatalog& c = mod_catalog();
    // Clears active too, so every early failure below leaves the catalog inactive, and pointers
    // into the former contents become invalid.
    c = ModCatalog{};
    c.mods_dir = mods_dir;
    c.game_id = game_id;
    c.target_sha256 = target_sha256;
    // A variable that is set but empty still counts as set by the player, because getenv then
    // returns a non-null pointer.
    if (const char* msu1 = std::getenv("KORVANE_MSU1")) {
        c.msu1_player_set = true;
        c.msu1_player_value = msu1;
    }
    bool ok = true;
    if (game_id.empty() || !mod_is_sha256_hex(target_sha256))
        ok = mod_catalog_fail("invalid SNES mod target identity");
    // No error pointer is needed: a failed scan records its reason in last_error, which is copied
    // to the caller below. The ok chain stops at the first failure, so a later step cannot
    // overwrite that reason.
    if (ok) ok = mod_catalog_scan(nullptr);
    if (ok) ok = mod_state_read(c, &c.last_error);
    if (!ok) {
        if (error) *error = c.last_error;
        return false;
    }
    c.current = mod_resolve(c);
    mod_register_variants();
    // Set only after resolution and variant registration, so mod_catalog_active stays false while
    // loading.
    c.active = 1;
    c.last_error.clear();
    return true;
}

// A null folder means "mods". A null title id becomes an empty string, which fails the identity
// check and gives 0; the reason is then available from mod_last_error.
int32_t mod_open_catalog(const char* mods_dir, const char* title_id, const char* target_rom_sha256) {
    // This platform's paths are byte strings: the text is the path.
    return mod_catalog_load(fs::path(mods_dir ? mods_dir : "mods"), title_id ? title_id : "",
                            target_rom_sha256 ? target_rom_sha256 : "", nullptr)
               ? 1
               : 0;
}

// The pointer is into the catalog's own string, so it must be used or copied before the next call
// that changes the last error.
const char* mod_last_error() { return mod_catalog().last_error.c_str(); }

// With 1.9.0 and 1.10.0 installed, a state naming 1.9.0 selects it; no state, or one naming an
// absent 1.8.0, selects 1.10.0. Only find is used, so a lookup leaves the state map unchanged.
PackageManifest* mod_find_package(const std::string& package_id) {
    ModCatalog& c = mod_catalog();
    auto it = c.packages.find(package_id);
    if (it == c.packages.end() || it->second.empty()) return nullptr;
    auto st = c.package_states.find(package_id);
    if (st != c.package_states.end() && !st->second.active_version.empty()) {
        auto v = it->second.find(st->second.active_version);
        if (v != it->second.end()) return &v->second;
    }
    // Stepping back from the end is valid because an empty version map has already returned null.
    return &std::prev(it->second.end())->second;
}

std::vector<const PackageManifest*> mod_list_packages() {
    std::vector<const PackageManifest*> out;
    for (const auto& entry : mod_catalog().packages)
        if (const PackageManifest* m = mod_find_package(entry.first)) out.push_back(m);
    return out;
}

std::vector<const PackageManifest*> mod_list_visible_packages() {
    std::vector<const PackageManifest*> out;
    // Either switch reveals the engine-owned package: the configuration flag, or capture being on
    // already.
    const bool show_engine = tier2_config_flag() || tier2_capture_enabled();
    for (const PackageManifest* m : mod_list_packages())
        if (!m->engine_owned || show_engine) out.push_back(m);
    return out;
}

// Both pointers of a pair refer into the same catalog manifest and last only as long as that
// manifest stays in the map.
std::vector<ModFeatureRef> mod_list_features() {
    std::vector<ModFeatureRef> out;
    for (const PackageManifest* m : mod_list_packages())
        for (const ModFeature& f : m->features) out.emplace_back(m, &f);
    return out;
}

// Filling in the version also pins it. If 1.9.0 is recorded here and a later scan finds 1.10.0,
// mod_find_package still returns 1.9.0 until the state changes.
ModPackageState& mod_package_state(const PackageManifest& manifest) {
    ModPackageState& s = mod_catalog().package_states[manifest.id];
    if (s.active_version.empty()) s.active_version = manifest.version;
    return s;
}

// An unknown feature id gets a new entry rather than an error, so callers that need validation use
// mod_find_feature first.
ModFeatureState& mod_feature_state(const PackageManifest& manifest, const std::string& feature_id) {
    return mod_package_state(manifest).features[feature_id];
}

// This query has effects: it copies the default into a state not set explicitly, and for the
// engine-owned package it sends the request to the runtime. The runtime's answer is returned,
// which may differ from the stored value.
bool mod_feature_enabled(const PackageManifest& manifest, const ModFeature& feature) {
    ModFeatureState& s = mod_feature_state(manifest, feature.id);
    if (!s.explicit_set) s.enabled = feature.default_enabled;
    if (!manifest.engine_owned) return s.enabled;
    tier2_set_mod_request(s.enabled);
    return tier2_capture_enabled();
}

// A stored empty string counts as a value and is returned; the default applies only when no entry
// exists.
std::string mod_option_value(const PackageManifest& manifest, const std::string& feature_id, const ModOption& option) {
    const ModFeatureState& s = mod_feature_state(manifest, feature_id);
    auto it = s.option_values.find(option.id);
    return it != s.option_values.end() ? it->second : option.default_value;
}

// A resource without a shared key reads only its own feature's path. One with a key uses the
// shared map first, then adopts a path from the packages; an empty result means nothing was
// chosen.
std::string mod_resource_path(const PackageManifest& manifest, const std::string& feature_id,
                              const ModResource& resource) {
    ModCatalog& c = mod_catalog();
    if (resource.shared_key.empty()) {
        const ModFeatureState& s = mod_feature_state(manifest, feature_id);
        auto it = s.resource_paths.find(resource.id);
        return it != s.resource_paths.end() ? it->second : std::string();
    }
    auto shared = c.shared_resources.find(resource.shared_key);
    if (shared != c.shared_resources.end()) return shared->second;
    // Not chosen as a shared path yet: the first path any package chose for
    // a resource with this key (enabled or not) becomes the shared one.
    for (const auto& entry : c.packages) {
        // Only the active version of each package is considered, in package-id order, so the
        // lowest id with a non-empty path wins.
        const PackageManifest* m = mod_find_package(entry.first);
        if (!m) continue;
        for (const ModResource& r : m->resources) {
            if (r.shared_key != resource.shared_key) continue;
            // This may create state entries, but it does not touch c.packages, so the loop over
            // that map stays valid.
            const ModFeatureState& s = mod_feature_state(*m, r.feature);
            auto it = s.resource_paths.find(r.id);
            if (it != s.resource_paths.end() && !it->second.empty()) {
                std::string path = it->second;
                // Remembering the path makes later lookups of this key agree, even if the package
                // it came from changes its own path. It reaches state.toml only when
                // mod_state_write is called.
                c.shared_resources[resource.shared_key] = path;
                return path;
            }
        }
    }
    return std::string();
}

const ModFeature* mod_find_feature(const PackageManifest& manifest, const std::string& feature_id) {
    for (const ModFeature& f : manifest.features)
        if (f.id == feature_id) return &f;
    return nullptr;
}

// The feature is part of the match because two features of one package may use the same resource
// id.
const ModResource* mod_find_resource(const PackageManifest& manifest, const std::string& feature_id,
                                     const std::string& resource_id) {
    for (const ModResource& r : manifest.resources)
        if (r.feature == feature_id && r.id == resource_id) return &r;
    return nullptr;
}

const ModOption* mod_find_option(const PackageManifest& manifest, const std::string& feature_id,
                                 const std::string& option_id) {
    for (const ModOption& o : manifest.options)
        if (o.feature == feature_id && o.id == option_id) return &o;
    return nullptr;
}

// The lookup callback searches the singleton, so catalog must be that object and its packages must
// already be scanned.
bool mod_state_read(ModCatalog& catalog, std::string* error) {
    return mod_state_read_file(catalog.mods_dir, catalog.package_states, catalog.shared_resources,
                               catalog_state_find_package, nullptr, error);
}

// Saves only the package states and the shared paths; installed packages are found again by
// scanning.
bool mod_state_write(const ModCatalog& catalog, std::string* error) {
    return mod_state_write_file(catalog.mods_dir, catalog.package_states, catalog.shared_resources, error);
}
