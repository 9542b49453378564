// The records of an installed mod package and the user's choices about it,
// plus the small predicates every mod module shares (identifier rule, digest
// rule, folder test, choice completeness).
//
// Every record is a plain value: default-constructed with the defaults below,
// copied member by member, and never pointing at another record; relations go
// by id text. Texts are byte strings kept exactly as read. Ordered maps use
// std::string's byte-wise ordering, which the state file's output order
// depends on.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ModTarget {
    std::string game_id;
    std::string rom_sha256;  // 64 lowercase hex digits in a valid manifest
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    bool presentation_only = false;  // kept and copied; nothing consults it
    std::vector<std::string> plugins;  // trusted-plugin ids, one per [[plugin]]
};

enum ModOptionType : int32_t {
    MOD_OPTION_BOOLEAN = 0,
    MOD_OPTION_CHOICE = 1,
    MOD_OPTION_INTEGER = 2,
};

struct ModOptionChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;  // also the prefix of the value-check messages
    std::string description;
    std::string group;  // empty by default, unlike a feature's group
    int32_t type = MOD_OPTION_BOOLEAN;
    std::string default_value = "false";  // the manifest key "default"
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModOptionChoice> choices;
};

struct ModResource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;  // "directory"/"folder" make a folder resource
    std::string identity;
    std::string normalized_sha1;
    std::string normalized_sha256;
    std::string shared_key;
    std::string file_patterns;
    std::string file_description;
    int64_t size = 0;  // 0: no size check
    bool required = true;
    std::string sha256;
};

struct ModSelectorWram {
    bool present = false;
    uint32_t address = 0;  // work-RAM offset, below 0x20000
    uint8_t value = 0;
};

struct ModBootPoke {
    uint32_t address = 0;  // 24-bit bus address
    uint8_t value = 0;
};

struct ModVariant {
    std::string feature;
    std::string id;
    std::string display_name;
    std::string module;
    std::string save_namespace;
    std::string selector_group;
    int64_t selector_order = 0;
    ModSelectorWram selector_wram;
    std::string source_rom;
    std::string patch;
    std::vector<ModBootPoke> boot_pokes;  // at most 8
    uint32_t boot_entry = 0;              // below 0x1000000 when set
};

struct ModPatch {
    std::string feature;
    std::string id;
    std::string file;  // relative path inside the package directory
    std::string target_sha256;
};

struct PackageManifest {
    bool engine_owned = false;  // set only by the catalog for its built-in package
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path directory;  // set by the catalog's store scan
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModResource> resources;  // [[resource]] and [[external_rom]]
    std::vector<ModVariant> variants;
    std::vector<ModPatch> patches;
};

struct ModFeatureState {
    bool enabled = false;   // effective state (follows default_enabled until explicit)
    bool explicit_set = false;  // "explicit": set by the user or a state-file line
    std::map<std::string, std::string> option_values;
    std::map<std::string, std::string> resource_paths;
};

struct ModPackageState {
    std::string active_version;  // empty: use the greatest installed version
    std::map<std::string, ModFeatureState> features;
};

// One thing that blocks Play, tied to a package and feature so the launcher
// can highlight it; also one package version the store scan could not load
// (feature empty, key "package:<directory>/<version directory>").
struct ModIssue {
    std::string package_id;
    std::string feature_id;
    std::string related_package_id;  // the other side of a plugin conflict
    std::string related_feature_id;
    std::string key;      // "target:<game id>", "resource:<id>", "plugin:<id>", "package:..."
    std::string message;  // shown to the user
};

// Installs a trusted plugin: compiled into the program, registered by id,
// called at game start to append its hooks.
using ModPluginInstall = void (*)();

struct ModTrustedPlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    ModPluginInstall install = nullptr;
};

struct ModResolution {
    bool ok = true;                        // nothing blocks Play
    std::vector<ModIssue> issues;          // in the order found
    std::vector<ModTrustedPlugin> plugins; // by plugin id, byte order
};

// Longest id (and version text) a manifest may use. Every fixed-size field
// that carries one (launcher rows, variant records) has room for it and its
// NUL, so two ids never meet as the same cut text.
constexpr size_t kModIdMaxBytes = 96;

// 1..96 bytes of a-z 0-9 '-' '.' '_', not starting or ending with '.'.
inline bool mod_is_valid_id(const std::string& text) {
    if (text.empty() || text.size() > kModIdMaxBytes) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (unsigned char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Exactly 64 lowercase hex digits.
inline bool mod_is_sha256_hex(const std::string& text) {
    if (text.size() != 64) return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

inline bool mod_resource_is_folder(const ModResource& resource) {
    return resource.format == "directory" || resource.format == "folder";
}

inline bool mod_option_choices_incomplete(const std::vector<ModOptionChoice>& choices) {
    for (const ModOptionChoice& c : choices)
        if (c.value.empty() || c.label.empty()) return true;
    return false;
}
