// Resolution of the enabled features, resource verification, ROM identity
// and the trusted-plugin registry.
//
// Owns g_mod_builtin_plugins and the ROM identity cache. Never writes a
// file; reads a chosen file only to hash it, bounded before any reading.
//
// The identity cache exists because the launcher re-resolves after every
// click: an unchanged ROM must not be hashed again. An entry is trusted only
// while the file's size, modification and change times (to the nanosecond),
// device and inode all match what was seen around the hashing, and only once
// those times are safely older than the hashing itself: a file written again
// within the same timestamp tick would otherwise keep every stamp. Any doubt
// means hashing again.
#include "mods/resolver.h"

#include <sys/stat.h>

#include <ctime>

#include "mods/zip_reader.h"
#include "runtime/coverage.h"
#include "runtime/hash.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kVerifyMaxRomBytes = 67108864;  // 64 MiB

struct FileStamp {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

struct CachedIdentity {
    FileStamp stamp;
    bool settled = false;  // stamps were older than the hashing by a safe margin
    std::string hex;
};

std::map<std::string, CachedIdentity> g_mod_rom_identity_cache;
uint64_t g_mod_rom_identity_hashes;

bool file_stamp(const std::string& path, FileStamp& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out.size = (uint64_t)st.st_size;
    out.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    out.ctime_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
    out.device = (uint64_t)st.st_dev;
    out.inode = (uint64_t)st.st_ino;
    return true;
}

int64_t realtime_ns() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Stamps in whole seconds may come from a filesystem that keeps no finer
// times (or only two-second ones); others still move in coarse kernel ticks.
bool stamp_settled(const FileStamp& s, int64_t hashed_at_ns) {
    const bool whole_seconds = s.mtime_ns % 1000000000 == 0 && s.ctime_ns % 1000000000 == 0;
    const int64_t margin = whole_seconds ? 2000000000 : 100000000;
    return s.mtime_ns + margin <= hashed_at_ns && s.ctime_ns + margin <= hashed_at_ns;
}

// The identity of a file whose stamp was just taken: from the cache when
// nothing casts doubt on it, else hashed (and the cache refreshed).
bool cached_identity(const std::string& path, const FileStamp& stamp, std::string& hex) {
    auto it = g_mod_rom_identity_cache.find(path);
    if (it != g_mod_rom_identity_cache.end() && it->second.settled && it->second.stamp == stamp) {
        hex = it->second.hex;
        return true;
    }
    // A file that changes while it is read is read once more; one that keeps
    // changing is not trusted at all.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileStamp before, after;
        const int64_t hashed_at = realtime_ns();
        if (!file_stamp(path, before)) return false;
        std::string digest;
        if (!mod_rom_identity(path, digest, nullptr)) return false;
        if (!file_stamp(path, after)) return false;
        if (before != after) continue;
        CachedIdentity entry;
        entry.stamp = after;
        entry.settled = stamp_settled(after, hashed_at);
        entry.hex = digest;
        g_mod_rom_identity_cache[path] = entry;
        hex = digest;
        return true;
    }
    g_mod_rom_identity_cache.erase(path);
    return false;
}

bool verify_status(std::string* status, const char* text, bool result) {
    if (status) *status = text;
    return result;
}

void add_issue(ModResolution& res, const std::string& package_id, const std::string& feature_id,
               const std::string& related_package, const std::string& related_feature, const std::string& key,
               const std::string& message) {
    res.ok = false;
    res.issues.push_back(ModIssue{package_id, feature_id, related_package, related_feature, key, message});
}

bool manifest_has_target(const PackageManifest& m, const ModCatalog& c) {
    for (const ModTarget& t : m.targets)
        if (t.game_id == c.game_id && t.rom_sha256 == c.target_sha256) return true;
    return false;
}

}  // namespace

std::map<std::string, ModPluginInstall>& mod_builtin_plugins() {
    static std::map<std::string, ModPluginInstall> g_mod_builtin_plugins;
    return g_mod_builtin_plugins;
}

bool mod_register_builtin_plugin(const char* plugin_id, ModPluginInstall install) {
    if (!plugin_id || !install || !mod_is_valid_id(plugin_id)) return false;
    mod_builtin_plugins()[plugin_id] = install;
    return true;
}

ModResolution mod_resolve(ModCatalog& c) {
    ModResolution res;
    std::map<std::string, ModTrustedPlugin> claims;
    const std::map<std::string, ModPluginInstall>& provided = mod_builtin_plugins();
    for (const auto& entry : c.packages) {
        const PackageManifest* m = mod_find_package(entry.first);
        if (!m) continue;
        for (const ModFeature& f : m->features) {
            if (!mod_feature_enabled(*m, f)) continue;
            if (!manifest_has_target(*m, c)) {
                add_issue(res, m->id, f.id, "", "", "target:" + c.game_id,
                          "This feature does not support the selected stock ROM.");
                continue;
            }
            for (const ModResource& r : m->resources) {
                if (r.feature != f.id || !r.required) continue;
                std::string status;
                if (!mod_verify_resource(r, mod_resource_path(*m, f.id, r), &status))
                    add_issue(res, m->id, f.id, "", "", "resource:" + r.id, status);
            }
            for (const std::string& plugin : f.plugins) {
                auto p = provided.find(plugin);
                if (p == provided.end() || !p->second) {
                    add_issue(res, m->id, f.id, "", "", "plugin:" + plugin,
                              "The executable does not provide this trusted plugin.");
                    continue;
                }
                auto claim = claims.find(plugin);
                if (claim == claims.end()) {
                    claims.emplace(plugin, ModTrustedPlugin{plugin, m->id, f.id, p->second});
                    continue;
                }
                const ModTrustedPlugin& first = claim->second;
                add_issue(res, m->id, f.id, first.package_id, first.feature_id, "plugin:" + plugin,
                          "Two enabled features claim the same trusted plugin.");
                add_issue(res, first.package_id, first.feature_id, m->id, f.id, "plugin:" + plugin,
                          "Two enabled features claim the same trusted plugin.");
            }
        }
    }
    for (auto& [id, plugin] : claims) res.plugins.push_back(plugin);
    return res;
}

void mod_catalog_reresolve() {
    ModCatalog& c = mod_catalog();
    c.current = mod_resolve(c);
}

bool mod_verify_resource(const ModResource& r, const std::string& path, std::string* status) {
    const bool folder = mod_resource_is_folder(r);
    if (path.empty()) {
        if (!r.required) return verify_status(status, "Not selected", true);
        return verify_status(status, folder ? "Required: select a folder" : "Required: select a file", false);
    }
    std::error_code ec;
    if (folder) {
        if (!fs::is_directory(path, ec)) return verify_status(status, "Folder not found", false);
    } else if (!fs::is_regular_file(path, ec)) {
        return verify_status(status, "File not found", false);
    }
    if (r.size != 0 && !folder) {
        uint64_t size = fs::file_size(path, ec);
        if (ec || size != (uint64_t)r.size) return verify_status(status, "File size does not match", false);
    }
    if (!r.normalized_sha256.empty()) {
        FileStamp stamp;
        if (!file_stamp(path, stamp) || stamp.size > kVerifyMaxRomBytes)
            return verify_status(status, "ROM size is invalid", false);
        std::string hex;
        if (!cached_identity(path, stamp, hex)) return verify_status(status, "Cannot read ROM", false);
        if (hex == r.normalized_sha256) return verify_status(status, "ROM verified", true);
        return verify_status(status, "Wrong ROM: select the original supported version", false);
    }
    if (!r.normalized_sha1.empty()) return verify_status(status, "Selected; identity verified at launch", true);
    return verify_status(status, "Selected", true);
}

bool mod_rom_identity(const fs::path& path, std::string& hex, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!zip_read_file(path, bytes, error)) return false;
    ++g_mod_rom_identity_hashes;
    size_t skip = bytes.size() > 511 && bytes.size() % 32768 == 512 ? 512 : 0;
    uint8_t digest[32];
    sha256_digest(bytes.data() + skip, bytes.size() - skip, digest);
    char text[65];
    hash_hex_lower(digest, 32, text);
    hex = text;
    return true;
}

uint64_t mod_rom_identity_hash_count() { return g_mod_rom_identity_hashes; }

void mod_rom_identity_cache_clear() { g_mod_rom_identity_cache.clear(); }

void mod_disable_conflicting_features(const PackageManifest& manifest, const ModFeature& feature) {
    ModCatalog& c = mod_catalog();
    for (const auto& entry : c.packages) {
        const PackageManifest* s = mod_find_package(entry.first);
        if (!s) continue;
        for (const ModFeature& p : s->features) {
            if ((s->id == manifest.id && p.id == feature.id) || p.plugins.empty()) continue;
            bool shares = false;
            for (const std::string& id : p.plugins)
                for (const std::string& mine : feature.plugins) shares = shares || id == mine;
            if (!shares || !mod_feature_enabled(*s, p)) continue;
            ModFeatureState& st = mod_feature_state(*s, p.id);
            st.enabled = false;
            st.explicit_set = true;
            if (s->engine_owned) tier2_set_mod_request(false);
        }
    }
}
