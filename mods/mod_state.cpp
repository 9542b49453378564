// state.toml reader and writer.
//
// Layout written (every line ends with '\n'; keys in byte order):
//   format_version = 1
//   per shared resource:   blank, [[shared_resource]], id, path
//   per package:           blank, [[package]], id, version (even when empty)
//   per package, feature:  blank, [[feature]], package_id, id, enabled
//                          when it has values: blank, [feature.values],
//                            one "<option id> = <quoted value>" per value
//                          per non-empty resource path: blank, [[resource]],
//                            package_id, feature_id, id, path
//
// The reader keeps three pending texts while it walks the lines: P (package
// id), F (feature id) and K (resource id or shared key). Headers reset them
// and select the section; key lines act on them. Keys a section does not
// know and values of the wrong form are skipped, never reported; a value
// that does not decode leaves its pending text as it was.
#include "mods/mod_state.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "mods/mod_value.h"
#include "runtime/bounded_read.h"

namespace fs = std::filesystem;

namespace {

enum StateSection {
    STATE_SECTION_NONE,
    STATE_SECTION_SHARED,
    STATE_SECTION_PACKAGE,
    STATE_SECTION_FEATURE,
    STATE_SECTION_VALUES,
    STATE_SECTION_RESOURCE,
};

bool state_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

const ModResource* state_find_resource(const PackageManifest& m, const std::string& feature, const std::string& id) {
    for (const ModResource& r : m.resources)
        if (r.feature == feature && r.id == id) return &r;
    return nullptr;
}

// Whole file in memory; false on any open or read error, for a directory,
// and for a file larger than any state file (measured before it is read).
bool state_read_bytes(const fs::path& path, std::string& out) {
    size_t size = 0;
    uint8_t* data = bounded_read_file(path.c_str(), kModStateMaxBytes, &size, nullptr);
    if (!data) return false;
    bool ok = true;
    try {
        out.append(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
        ok = false;
    }
    std::free(data);
    return ok;
}

struct StateReader {
    ModPackageStateMap& packages;
    ModSharedResourceMap& shared;
    ModStateFindPackageFn find_package;
    void* user;
    StateSection section = STATE_SECTION_NONE;
    std::string p, f, k;
};

// package_id lines of [[feature]] and [[resource]], and id of [[package]].
// A pending id changes only when the value decodes whole: a bad escape must
// not leave the bytes before it as an id that names some other package.
void state_take_package(StateReader& r, const std::string& value) {
    if (mod_toml_assign_string(value, r.p) && !r.p.empty()) r.packages[r.p];
}

// id of [[feature]], feature_id of [[resource]].
void state_take_feature(StateReader& r, const std::string& value) {
    if (mod_toml_assign_string(value, r.f) && !r.p.empty() && !r.f.empty()) r.packages[r.p].features[r.f];
}

void state_resource_id(StateReader& r, const std::string& value) {
    std::string id;
    if (!mod_toml_parse_string(value, id)) return;
    r.k = id;
    if (r.p.empty() || r.k.empty()) return;
    if (r.f.empty()) {
        // A block without feature_id belongs to the first feature of the
        // installed package that declares this resource.
        const PackageManifest* m = r.find_package ? r.find_package(r.user, r.p) : nullptr;
        if (m) {
            for (const ModFeature& feature : m->features) {
                if (state_find_resource(*m, feature.id, r.k)) {
                    r.f = feature.id;
                    break;
                }
            }
        }
        if (!r.f.empty()) r.packages[r.p].features[r.f];
    }
    if (!r.f.empty()) r.packages[r.p].features[r.f].resource_paths.emplace(r.k, std::string());
}

void state_key_line(StateReader& r, const std::string& key, const std::string& value) {
    switch (r.section) {
    case STATE_SECTION_NONE:
        break;
    case STATE_SECTION_PACKAGE:
        if (key == "id") {
            state_take_package(r, value);
        } else if (key == "version") {
            std::string version;
            if (!r.p.empty() && mod_toml_parse_string(value, version)) r.packages[r.p].active_version = version;
        }
        break;
    case STATE_SECTION_FEATURE:
        if (key == "package_id") {
            state_take_package(r, value);
        } else if (key == "id") {
            state_take_feature(r, value);
        } else if (key == "enabled") {
            bool enabled = false;
            if (!r.p.empty() && !r.f.empty() && mod_toml_parse_bool(value, enabled)) {
                ModFeatureState& fs_state = r.packages[r.p].features[r.f];
                fs_state.enabled = enabled;
                fs_state.explicit_set = true;
            }
        }
        break;
    case STATE_SECTION_VALUES: {
        std::string text;
        if (!r.p.empty() && !r.f.empty() && mod_toml_parse_string(value, text))
            r.packages[r.p].features[r.f].option_values[key] = text;
        break;
    }
    case STATE_SECTION_RESOURCE:
        if (key == "package_id") {
            state_take_package(r, value);
        } else if (key == "feature_id") {
            state_take_feature(r, value);
        } else if (key == "id") {
            state_resource_id(r, value);
        } else if (key == "path") {
            std::string path;
            if (!r.p.empty() && !r.f.empty() && !r.k.empty() && mod_toml_parse_string(value, path))
                r.packages[r.p].features[r.f].resource_paths[r.k] = path;
        }
        break;
    case STATE_SECTION_SHARED:
        if (key == "id") {
            mod_toml_assign_string(value, r.k);
        } else if (key == "path") {
            std::string path;
            if (!r.k.empty() && mod_toml_parse_string(value, path)) r.shared[r.k] = path;
        }
        break;
    }
}

void state_line(StateReader& r, const std::string& raw) {
    std::string line = mod_toml_trim(mod_toml_strip_comment(raw));
    if (line.empty()) return;
    if (line == "[[shared_resource]]") {
        r.section = STATE_SECTION_SHARED;
        r.k.clear();
        return;
    }
    if (line == "[[package]]" || line == "[[feature]]" || line == "[[resource]]") {
        r.section = line == "[[package]]" ? STATE_SECTION_PACKAGE
                    : line == "[[feature]]" ? STATE_SECTION_FEATURE
                                            : STATE_SECTION_RESOURCE;
        r.p.clear();
        r.f.clear();
        r.k.clear();
        return;
    }
    if (line == "[feature.values]") {
        r.section = STATE_SECTION_VALUES;
        return;
    }
    std::string key, value;
    if (!mod_toml_split_key_value(line, key, value)) return;  // unknown headers too
    state_key_line(r, key, value);
}

void state_sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool mod_state_read_file(const fs::path& mods_dir, ModPackageStateMap& package_states,
                         ModSharedResourceMap& shared_resources, ModStateFindPackageFn find_package, void* user,
                         std::string* error) {
    package_states.clear();
    shared_resources.clear();
    const fs::path path = mods_dir / "state.toml";
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return true;
    if (ec) return state_fail(error, "cannot read mod state");

    std::string text;
    if (!state_read_bytes(path, text)) return state_fail(error, "cannot read mod state");

    StateReader r{package_states, shared_resources, find_package, user, STATE_SECTION_NONE, {}, {}, {}};
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        state_line(r, text.substr(begin, end - begin));
        begin = end + 1;
    }
    return true;
}

std::string mod_state_format(const ModPackageStateMap& package_states, const ModSharedResourceMap& shared_resources) {
    std::string out = "format_version = 1\n";
    for (const auto& [key, path] : shared_resources) {
        out += "\n[[shared_resource]]\n";
        out += "id = " + mod_toml_quote(key) + "\n";
        out += "path = " + mod_toml_quote(path) + "\n";
    }
    for (const auto& [id, state] : package_states) {
        out += "\n[[package]]\n";
        out += "id = " + mod_toml_quote(id) + "\n";
        out += "version = " + mod_toml_quote(state.active_version) + "\n";
    }
    for (const auto& [package_id, state] : package_states) {
        for (const auto& [feature_id, feature] : state.features) {
            out += "\n[[feature]]\n";
            out += "package_id = " + mod_toml_quote(package_id) + "\n";
            out += "id = " + mod_toml_quote(feature_id) + "\n";
            out += std::string("enabled = ") + (feature.enabled ? "true" : "false") + "\n";
            if (!feature.option_values.empty()) {
                out += "\n[feature.values]\n";
                for (const auto& [option_id, value] : feature.option_values)
                    out += option_id + " = " + mod_toml_quote(value) + "\n";
            }
            for (const auto& [resource_id, path] : feature.resource_paths) {
                if (path.empty()) continue;
                out += "\n[[resource]]\n";
                out += "package_id = " + mod_toml_quote(package_id) + "\n";
                out += "feature_id = " + mod_toml_quote(feature_id) + "\n";
                out += "id = " + mod_toml_quote(resource_id) + "\n";
                out += "path = " + mod_toml_quote(path) + "\n";
            }
        }
    }
    return out;
}

bool mod_state_write_file(const fs::path& mods_dir, const ModPackageStateMap& package_states,
                          const ModSharedResourceMap& shared_resources, std::string* error) {
    const std::string text = mod_state_format(package_states, shared_resources);
    const fs::path final_path = mods_dir / "state.toml";
    const fs::path temp_path = mods_dir / "state.toml.tmp";
    // Every Play writes the state; when nothing changed the file already says
    // it, and leaving it alone keeps a read-only program folder playable.
    std::string current;
    if (state_read_bytes(final_path, current) && current == text) return true;

    std::error_code ec;
    fs::create_directories(mods_dir, ec);  // a failure shows up when opening the file
    FILE* f = std::fopen(temp_path.c_str(), "w");
    if (!f) return state_fail(error, "cannot write mod state");
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return state_fail(error, "cannot finish writing mod state");

    if (std::rename(temp_path.c_str(), final_path.c_str()) != 0) {
        // Something in the way of the rename (an empty folder, say): clear it
        // and try once more. The new content stays in state.toml.tmp.
        fs::remove(final_path, ec);
        if (std::rename(temp_path.c_str(), final_path.c_str()) != 0)
            return state_fail(error, std::string("cannot publish mod state: ") + std::strerror(errno));
    }
    state_sync_directory(mods_dir);
    return true;
}
