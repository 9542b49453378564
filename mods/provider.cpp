// The provider table's operations.
//
// Owns the constant table handed to the launcher. Never touches the disk
// except through the installer (install), one folder removal (remove
// version) and the Play gate (check play); never keeps a pointer into the
// catalog between calls, since a scan replaces every manifest.
//
// Index of this file
//   [SECTION] Helpers
//   [SECTION] Packages and versions
//   [SECTION] Features, options, choices
//   [SECTION] Issues, resources, load failures
//   [SECTION] Play and the last error
//   [SECTION] The table
#include "mods/provider.h"

#include <cstring>
#include <system_error>

#include "mods/catalog.h"
#include "mods/installer.h"
#include "mods/mod_catalog.h"
#include "mods/mod_value.h"
#include "mods/play_gate.h"
#include "mods/resolver.h"
#include "runtime/coverage.h"

namespace fs = std::filesystem;

// ---- [SECTION] Helpers ------------------------------------------------------

void mod_row_text(char* field, size_t size, const std::string& text) {
    // A size of 0 must leave here, because size - 1 below would wrap around to the largest size_t
    // and the copy would run far past the field.
    if (!field || size == 0) return;
    size_t n = text.size();
    // A text exactly as long as the field is cut too, since one byte belongs to the terminator.
    // Example with size 4 and the bytes 61 62 C3 A9: n becomes 3, text[3] is the continuation byte
    // A9, so n drops to 2. There text[2] is the lead byte C3, the loop stops, and "ab" is copied
    // without half a character.
    if (n >= size) {
        n = size - 1;
        // text[n] is the first byte left out: when it continues a character,
        // that character's lead byte and the rest of it go too.
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    // Here n is at most size - 1 in both cases, so the terminator lands inside the field.
    field[n] = 0;
}

// Each type has its own test, and every failure goes through refuse, which builds the message from
// the option's label. Nothing is stored here: provider_set_option_value calls this first and
// writes only when it returns true.
bool mod_validate_option_value(const ModOption& option, const std::string& value, std::string* error) {
    // Returns false so that a caller can write the message and leave in one return statement. A
    // null error pointer just drops the text.
    auto refuse = [&](const char* tail) {
        if (error) *error = option.label + tail;
        return false;
    };
    // The comparison is exact, so "True", "1" or a text with a trailing space is refused.
    if (option.type == MOD_OPTION_BOOLEAN)
        return value == "true" || value == "false" ? true : refuse(" must be true or false");
    if (option.type == MOD_OPTION_CHOICE) {
        for (const ModOptionChoice& c : option.choices)
            if (c.value == value) return true;
        return refuse(" has an unknown choice");
    }
    // The step grid starts at min, not at zero. With min -10, max 10 and step 5, the value 5 gives
    // 15 % 5 = 0 and passes, while 3 gives 13 % 5 = 3 and is refused. The test step > 0 must stay
    // ahead of the modulo, since a step of 0 would divide by zero.
    int64_t v = 0;
    // With min <= v the unsigned difference is exact, where the signed one
    // overflows for ranges wider than half the 64-bit span.
    if (mod_toml_parse_i64(value, v) && option.step > 0 && v >= option.min && v <= option.max &&
        ((uint64_t)v - (uint64_t)option.min) % (uint64_t)option.step == 0)
        return true;
    return refuse(" is outside its allowed range");
}

namespace {

// N is deduced from the array member itself, so the size given to mod_row_text cannot drift from
// the row's declaration. A plain char pointer does not compile here, which is intended: its size
// would be unknown.
template <size_t N>
void row_text(char (&field)[N], const std::string& text) {
    mod_row_text(field, N, text);
}

// A successful edit: the new state is resolved at once for the next rows.
int32_t provider_done() {
    // Every edit has to end here after its last change to the catalog. Rows read their issues from
    // the current resolution, so an edit that returned without this step would leave the launcher
    // showing the old status.
    mod_catalog_reresolve();
    mod_catalog().last_error.clear();
    return 1;
}

// Gives back 0 so an operation can refuse in one return statement. It does not re-resolve, so
// callers refuse before they change any choice held in the catalog.
int32_t provider_refuse(const std::string& message) {
    mod_catalog().last_error = message;
    return 0;
}

// Folds a null id and an unknown package into one null result, so callers need a single test. The
// pointer may be used only until the next catalog scan.
PackageManifest* provider_package(const char* package_id) {
    return package_id ? mod_find_package(package_id) : nullptr;
}

// Matches on the package id alone, so an issue of any feature marks the whole package. An issue
// that merely names this package as the related one does not count.
bool package_needs_attention(const std::string& package_id) {
    for (const ModIssue& i : mod_catalog().current.issues)
        if (i.package_id == package_id) return true;
    return false;
}

// Narrower than the package test: an issue recorded against the package but with another feature
// id leaves this feature's status alone.
bool feature_needs_attention(const std::string& package_id, const std::string& feature_id) {
    for (const ModIssue& i : mod_catalog().current.issues)
        if (i.package_id == package_id && i.feature_id == feature_id) return true;
    return false;
}

bool package_any_enabled(const PackageManifest& m) {
    bool any = false;
    // The call stands left of the || on purpose. With the operands swapped, the first enabled
    // feature would short-circuit the calls for the rest.
    for (const ModFeature& f : m.features) any = mod_feature_enabled(m, f) || any;  // every feature evaluated
    return any;
}

// Uses the same match as feature_options, so the count shown in a row equals the number of indexes
// provider_get_option will accept.
int32_t feature_option_count(const PackageManifest& m, const std::string& feature_id) {
    int32_t n = 0;
    for (const ModOption& o : m.options) n += o.feature == feature_id ? 1 : 0;
    return n;
}

// Keeps the manifest's order, which makes an index mean the same option from one call to the next
// while the manifest stays loaded. The pointers refer into that manifest and must not outlive the
// call.
std::vector<const ModOption*> feature_options(const PackageManifest& m, const std::string& feature_id) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : m.options)
        if (o.feature == feature_id) out.push_back(&o);
    return out;
}

std::vector<const ModResource*> feature_resources(const PackageManifest& m, const std::string& feature_id) {
    std::vector<const ModResource*> out;
    for (const ModResource& r : m.resources)
        if (r.feature == feature_id) out.push_back(&r);
    return out;
}

// Points into the issue list of the current resolution, so the result has to be used up before
// anything resolves again.
std::vector<const ModIssue*> feature_issues(const std::string& package_id, const std::string& feature_id) {
    std::vector<const ModIssue*> out;
    for (const ModIssue& i : mod_catalog().current.issues)
        if (i.package_id == package_id && i.feature_id == feature_id) out.push_back(&i);
    return out;
}

// Shared by feature issues and load failures, so both kinds reach the launcher in the same form.
// Severity is a constant because ModIssueRow promises one value.
void fill_issue_row(ModIssueRow* row, const ModIssue& issue) {
    row->severity = MOD_ISSUE_SEVERITY_ERROR;
    row_text(row->key, issue.key);
    row_text(row->message, issue.message);
    row_text(row->related_package_id, issue.related_package_id);
    row_text(row->related_feature_id, issue.related_feature_id);
}

// Changes state only; the caller finishes with provider_done, which lets
// provider_set_package_enabled switch many features and resolve once.
void set_feature(const PackageManifest& m, const ModFeature& f, bool enabled) {
    ModFeatureState& st = mod_feature_state(m, f.id);
    st.enabled = enabled;
    st.explicit_set = true;
    // The engine-owned package has a second switch outside the catalog. The request is passed on
    // for both on and off, so the two stay in step.
    if (m.engine_owned) tier2_set_mod_request(enabled);
    // Needed only when switching on, as turning a feature off cannot bring it into conflict with
    // another.
    if (enabled) mod_disable_conflicting_features(m, f);
}

// ---- [SECTION] Packages and versions ---------------------------------------

int32_t provider_package_count(void*) { return (int32_t)mod_list_visible_packages().size(); }

int32_t provider_get_package(void*, int32_t index, ModPackageRow* row) {
    if (!row || index < 0) return 0;
    // The list is built anew on each call, so an index is good only until the next edit. A
    // launcher that walks the rows should ask for the count again after one.
    std::vector<const PackageManifest*> list = mod_list_visible_packages();
    if ((size_t)index >= list.size()) return 0;
    const PackageManifest& m = *list[(size_t)index];
    row_text(row->id, m.id);
    row_text(row->version, m.version);
    row_text(row->name, m.name);
    row_text(row->author, m.author);
    row_text(row->description, m.description);
    row_text(row->license, m.license);
    const bool attention = package_needs_attention(m.id);
    const bool enabled = package_any_enabled(m);
    // Attention outranks the enabled state in the text, so a package can read "Needs attention"
    // while row->enabled is 1. The launcher has to use the flag, not the text, to learn whether it
    // is on.
    row_text(row->status, attention ? "Needs attention" : enabled ? "Enabled" : "Installed");
    row->enabled = enabled ? 1 : 0;
    int32_t options = 0;
    // Summed per feature instead of taking m.options.size(), so an option that names no listed
    // feature is left out: the launcher could not reach it through provider_get_option.
    for (const ModFeature& f : m.features) options += feature_option_count(m, f.id);
    row->option_count = options;
    row->removable = m.engine_owned ? 0 : 1;
    row->needs_attention = attention ? 1 : 0;
    return 1;
}

// These two answer 0 for every index because options are offered per feature, through
// provider_get_option and provider_get_choice.
int32_t provider_package_option_row(void*, const char*, int32_t, ModOptionRow*) { return 0; }
int32_t provider_package_choice_row(void*, const char*, const char*, int32_t, ModChoiceRow*) { return 0; }

int32_t provider_version_count(void*, const char* package_id) {
    if (!package_id) return 0;
    const ModCatalog& c = mod_catalog();
    auto it = c.packages.find(package_id);
    return it == c.packages.end() ? 0 : (int32_t)it->second.size();
}

int32_t provider_get_version(void*, const char* package_id, int32_t index, ModVersionRow* row) {
    if (!row || index < 0) return 0;
    PackageManifest* active = provider_package(package_id);
    if (!active) return 0;
    // Relies on the check above: an id that provider_package found is taken to be a key of the
    // installed map, so the result of find is used directly.
    const ModVersionMap& versions = mod_catalog().packages.find(package_id)->second;
    if ((size_t)index >= versions.size()) return 0;
    auto it = versions.begin();
    // The index is a position in the map's iteration order. The range test above keeps the advance
    // short of end().
    std::advance(it, index);
    const bool is_active = it->first == active->version;
    row_text(row->version, it->first);
    row->active = is_active ? 1 : 0;
    // The whole || expression is the condition. With version 1.2 active and a feature on, the row
    // for 1.2 gets 0 and the row for an installed 1.1 gets 1.
    row->removable = !is_active || !package_any_enabled(*active) ? 1 : 0;
    return 1;
}

int32_t provider_install_package(void*, const char* archive_path) {
    if (!archive_path) return 0;
    ModCatalog& c = mod_catalog();
    std::string id, version, error;
    // The order matters: the installer reports the id and version it stored, the scan brings that
    // version into the catalog, and only then can it be made active and resolved.
    if (!mod_install_archive(c.mods_dir, archive_path, &id, &version, &error, false)) return provider_refuse(error);
    if (!mod_catalog_scan(&error)) return provider_refuse(error);
    // The variant registry follows at the next Play.
    c.package_states[id].active_version = version;
    return provider_done();
}

int32_t provider_remove_version(void*, const char* package_id, const char* version) {
    if (!version) return 0;
    PackageManifest* active = provider_package(package_id);
    if (!active || active->engine_owned) return 0;
    // Only the active version is protected, because the enabled features belong to it. Other
    // versions can go while the package is in use.
    if (version == active->version && package_any_enabled(*active))
        return provider_refuse("Disable this package's features before removing it.");
    ModCatalog& c = mod_catalog();
    const ModVersionMap& versions = c.packages.find(package_id)->second;
    if (versions.find(version) == versions.end()) return provider_refuse("Cannot remove package version.");
    // Both names are keys of the installed map, so they are the folder names
    // the scan found: the removal stays inside the package store. A version
    // folder that is a link loses the link, never what it points at.
    const fs::path package_dir = c.mods_dir / "packages" / package_id;
    std::error_code ec;
    std::uintmax_t removed = fs::remove_all(package_dir / version, ec);
    // With the error_code overload nothing is thrown: a failure shows in ec or as the maximum
    // count, and 0 means nothing existed at that path.
    if (ec || removed == 0 || removed == static_cast<std::uintmax_t>(-1))
        return provider_refuse("Cannot remove package version.");
    // fs::remove deletes a directory only when it is empty, so remaining versions make it fail.
    // That failure is expected, and ec is not looked at again.
    fs::remove(package_dir, ec);  // only when that was its last version
    std::string error;
    // The scan replaces the manifests, so active and versions must not be used from here on.
    if (!mod_catalog_scan(&error)) return provider_refuse(error);
    return provider_done();
}

int32_t provider_set_package_enabled(void*, const char* package_id, int32_t enabled) {
    PackageManifest* m = provider_package(package_id);
    if (!m) return 0;
    for (const ModFeature& f : m->features) set_feature(*m, f, enabled != 0);
    return provider_done();
}

int32_t provider_select_version(void*, const char* package_id, const char* version) {
    if (!package_id || !version) return 0;
    ModCatalog& c = mod_catalog();
    // Both lookups come before the write, since indexing package_states with an unknown id would
    // add an entry for a package that is not installed.
    auto it = c.packages.find(package_id);
    if (it == c.packages.end() || it->second.find(version) == it->second.end())
        return provider_refuse("Unknown package version.");
    c.package_states[package_id].active_version = version;
    return provider_done();
}

int32_t provider_set_package_option(void*, const char*, const char*, const char*) {
    // Unlike the two package-level row functions, this answers a user's edit, so it leaves a
    // message instead of a silent 0.
    return provider_refuse("Package-level options are not used; edit the feature.");
}

// ---- [SECTION] Features, options, choices ----------------------------------

int32_t provider_feature_count(void*) { return (int32_t)mod_list_features().size(); }

int32_t provider_get_feature(void*, int32_t index, ModFeatureRow* row) {
    if (!row || index < 0) return 0;
    std::vector<ModFeatureRef> list = mod_list_features();
    if ((size_t)index >= list.size()) return 0;
    const PackageManifest& m = *list[(size_t)index].first;
    const ModFeature& f = *list[(size_t)index].second;
    row_text(row->feature_id, f.id);
    row_text(row->package_id, m.id);
    row_text(row->version, m.version);
    row_text(row->package_name, m.name);
    row_text(row->feature_name, f.name);
    row_text(row->author, m.author);
    row_text(row->description, f.description);
    row_text(row->group, f.group);
    const bool enabled = mod_feature_enabled(m, f);
    const bool attention = feature_needs_attention(m.id, f.id);
    std::string status;
    // Attention comes first here as well. The engine-owned feature adds the capture source in
    // brackets whether it is on or off, so a stopped one reads "Disabled (<source>)".
    if (attention)
        status = "Needs attention";
    else if (m.engine_owned)
        status = std::string(enabled ? "Capturing" : "Disabled") + " (" + tier2_capture_source() + ")";
    else
        status = enabled ? "Enabled" : "Disabled";
    row_text(row->status, status);
    row->enabled = enabled ? 1 : 0;
    row->option_count = feature_option_count(m, f.id);
    row->needs_attention = attention ? 1 : 0;
    row->developer_only = m.engine_owned && !tier2_config_flag() ? 1 : 0;
    return 1;
}

int32_t provider_get_option(void*, const char* package_id, const char* feature_id, int32_t index,
                            ModOptionRow* row) {
    if (!feature_id || !row || index < 0) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m || !mod_find_feature(*m, feature_id)) return 0;
    std::vector<const ModOption*> options = feature_options(*m, feature_id);
    if ((size_t)index >= options.size()) return 0;
    const ModOption& o = *options[(size_t)index];
    row_text(row->id, o.id);
    row_text(row->label, o.label);
    row_text(row->description, o.description);
    row_text(row->group, o.group);
    row_text(row->value, mod_option_value(*m, feature_id, o));
    row_text(row->default_value, o.default_value);
    // Matches mod_validate_option_value, which also treats every other type as a number, so the
    // editor shown and the check applied agree.
    row->type = o.type == MOD_OPTION_BOOLEAN || o.type == MOD_OPTION_CHOICE ? o.type : MOD_OPTION_INTEGER;
    row->min = o.min;
    row->max = o.max;
    row->step = o.step;
    row->choice_count = (int32_t)o.choices.size();
    return 1;
}

int32_t provider_get_choice(void*, const char* package_id, const char* feature_id, const char* option_id,
                            int32_t index, ModChoiceRow* row) {
    if (!feature_id || !option_id || !row || index < 0) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m) return 0;
    // The feature id is part of the lookup, so a null result covers an unknown feature as well as
    // an unknown option.
    const ModOption* o = mod_find_option(*m, feature_id, option_id);
    if (!o || (size_t)index >= o->choices.size()) return 0;
    row_text(row->value, o->choices[(size_t)index].value);
    row_text(row->label, o->choices[(size_t)index].label);
    return 1;
}

int32_t provider_set_feature_enabled(void*, const char* package_id, const char* feature_id, int32_t enabled) {
    if (!feature_id) return 0;
    PackageManifest* m = provider_package(package_id);
    const ModFeature* f = m ? mod_find_feature(*m, feature_id) : nullptr;
    if (!f) return 0;
    set_feature(*m, *f, enabled != 0);
    return provider_done();
}

int32_t provider_set_option_value(void*, const char* package_id, const char* feature_id, const char* option_id,
                                  const char* value) {
    if (!feature_id || !option_id || !value) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m || !mod_find_feature(*m, feature_id)) return 0;
    const ModOption* o = mod_find_option(*m, feature_id, option_id);
    if (!o) return 0;
    std::string error;
    // Checked before the state is touched, so a refused value leaves the previous one in force.
    if (!mod_validate_option_value(*o, value, &error)) return provider_refuse(error);
    mod_feature_state(*m, feature_id).option_values[option_id] = value;
    return provider_done();
}

// ---- [SECTION] Issues, resources, load failures ----------------------------

int32_t provider_issue_count(void*, const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id) return 0;
    // The ids are not looked up among the packages: unknown ones simply match no issue and give 0.
    return (int32_t)feature_issues(package_id, feature_id).size();
}

int32_t provider_get_issue(void*, const char* package_id, const char* feature_id, int32_t index, ModIssueRow* row) {
    if (!package_id || !feature_id || !row || index < 0) return 0;
    std::vector<const ModIssue*> issues = feature_issues(package_id, feature_id);
    if ((size_t)index >= issues.size()) return 0;
    fill_issue_row(row, *issues[(size_t)index]);
    return 1;
}

int32_t provider_resource_count(void*, const char* package_id, const char* feature_id) {
    if (!feature_id) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m || !mod_find_feature(*m, feature_id)) return 0;
    return (int32_t)feature_resources(*m, feature_id).size();
}

int32_t provider_get_resource(void*, const char* package_id, const char* feature_id, int32_t index,
                              ModResourceRow* row) {
    if (!feature_id || !row || index < 0) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m || !mod_find_feature(*m, feature_id)) return 0;
    std::vector<const ModResource*> resources = feature_resources(*m, feature_id);
    if ((size_t)index >= resources.size()) return 0;
    const ModResource& r = *resources[(size_t)index];
    const std::string path = mod_resource_path(*m, feature_id, r);
    std::string status;
    // The flag and the status text come from the same check, so they cannot disagree. The full
    // path is verified; only the copy in the row may be cut to its field.
    const bool verified = mod_verify_resource(r, path, &status);
    row_text(row->id, r.id);
    row_text(row->label, r.label);
    row_text(row->description, r.description);
    row_text(row->path, path);
    row_text(row->status, status);
    row_text(row->file_patterns, r.file_patterns);
    row_text(row->file_description, r.file_description);
    row->required = r.required ? 1 : 0;
    row->verified = verified ? 1 : 0;
    row_text(row->format, r.format);
    return 1;
}

int32_t provider_set_resource_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                                   const char* path) {
    if (!feature_id || !resource_id || !path) return 0;
    PackageManifest* m = provider_package(package_id);
    if (!m || !mod_find_feature(*m, feature_id)) return 0;
    const ModResource* r = mod_find_resource(*m, feature_id, resource_id);
    if (!r) return 0;
    // A resource with a shared key keeps one path for the whole catalog, so setting it here
    // changes it for every resource with that key. Without a key the path belongs to this feature
    // alone. The path is stored unchecked, and the next resource row shows whether it verifies.
    if (!r->shared_key.empty())
        mod_catalog().shared_resources[r->shared_key] = path;
    else
        mod_feature_state(*m, feature_id).resource_paths[resource_id] = path;
    return provider_done();
}

int32_t provider_load_failure_count(void*) { return (int32_t)mod_catalog().load_failures.size(); }

int32_t provider_get_load_failure(void*, int32_t index, ModIssueRow* row) {
    const std::vector<ModIssue>& failures = mod_catalog().load_failures;
    if (!row || index < 0 || (size_t)index >= failures.size()) return 0;
    fill_issue_row(row, failures[(size_t)index]);
    return 1;
}

// ---- [SECTION] Play and the last error -------------------------------------

int32_t provider_check_play(void*, const char* rom_path) {
    // The gate itself leaves its reason in the catalog's last error, hence the null error argument
    // and the bare 0. A null rom_path becomes an empty path because fs::path cannot be built from
    // a null pointer.
    if (!mod_catalog_check_play(fs::path(rom_path ? rom_path : ""), nullptr)) return 0;
    // Cleared here instead of through provider_done, so nothing is resolved again after the gate
    // has committed the choices.
    mod_catalog().last_error.clear();
    return 1;
}

// Points into the catalog's own string, so the text must be read or copied before the next call
// that sets or clears the last error.
const char* provider_last_error(void*) { return mod_catalog().last_error.c_str(); }

// ---- [SECTION] The table -----------------------------------------------------

const ModProviderOps kModProviderOps = {
    /* 0 context */ nullptr,
    /* 1 */ provider_package_count,
    /* 2 */ provider_get_package,
    /* 3 */ provider_package_option_row,
    /* 4 */ provider_package_choice_row,
    /* 5 */ provider_version_count,
    /* 6 */ provider_get_version,
    /* 7 */ provider_install_package,
    /* 8 */ provider_remove_version,
    /* 9 */ provider_set_package_enabled,
    /* 10 */ provider_select_version,
    /* 11 */ provider_set_package_option,
    /* 12 */ provider_check_play,
    /* 13 */ provider_last_error,
    /* 14 */ provider_feature_count,
    /* 15 */ provider_get_feature,
    /* 16 */ provider_get_option,
    /* 17 */ provider_get_choice,
    /* 18 */ provider_set_feature_enabled,
    /* 19 */ provider_set_option_value,
    /* 20 */ provider_issue_count,
    /* 21 */ provider_get_issue,
    /* 22 */ ".cartpak",
    /* 23 */ "Korvane mod package (.cartpak)",
    /* 24 prepare match */ nullptr,
    /* 25 */ provider_resource_count,
    /* 26 */ provider_get_resource,
    /* 27 */ provider_set_resource_path,
    /* 28 */ provider_load_failure_count,
    /* 29 */ provider_get_load_failure,
    /* lobby mode */ 0,
    /* async commit */ 0,
    /* quick launch */ nullptr,
    /* prepare content */ nullptr,
};

}  // namespace

// The table is a constant with static lifetime, so the pointer stays good once handed out. Whether
// the catalog is active is tested only here, at the moment of asking.
const ModProviderOps* mod_get_provider_ops() { return mod_catalog_active() ? &kModProviderOps : nullptr; }
