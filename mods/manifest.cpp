// manifest.toml parser and validator.
//
// Lines end at a line feed; each is comment-stripped and trimmed, then is
// empty, a "[[section]]" header or a "key = value" line. Keys before the
// first header belong to the package, later ones to the record that the
// latest header created. The line counter counts every line, blank and
// comment lines included, so messages point at the real line.
#include "mods/manifest.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include "mods/catalog.h"
#include "mods/mod_value.h"
#include "mods/provider.h"
#include "runtime/bounded_read.h"

namespace {

// Turns manifest text into a PackageManifest in two passes: a line-by-line read that fills records
// in place, then a check of the whole. mod_parse_manifest loads the file and hands its text to
// mod_parse_manifest_text, whose stream parse_stream walks, sending headers to open_section and
// key lines to read_key. The current section value picks the reader for a key, and the last
// element of the matching list is the record being filled. A plugin has no record of its own, so
// its two texts wait in ManifestReader until the next header or the end of the text.
// validate_manifest must run last, since it resolves references between records and fills
// defaults.
enum ManifestSection {
    SECTION_PACKAGE,
    SECTION_TARGET,
    SECTION_FEATURE,
    SECTION_OPTION,
    SECTION_CHOICE,
    SECTION_PLUGIN,
    SECTION_RESOURCE,
    SECTION_VARIANT,
    SECTION_PATCH,
};

// State of one parse. m refers to the caller's manifest, so a failed parse leaves behind whatever
// was read up to then. Whenever section names a list, that list has an element, because
// open_section appends the record before it changes section.
struct ManifestReader {
    PackageManifest& m;
    ManifestSection section = SECTION_PACKAGE;
    std::string pending_feature;  // [[plugin]] entry being read
    std::string pending_id;
};

// Returns false in every case, so a caller can report a fault and leave in one return statement. A
// null error drops the message but not the failure.
bool manifest_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// validate_manifest uses the result as a truth test: null means that a record names a feature the
// manifest does not declare.
const ModFeature* manifest_find_feature(const PackageManifest& m, const std::string& id) {
    return mod_find_feature(m, id);
}

// The lookup takes the feature as well as the id, because resource ids are unique only within one
// feature.
const ModResource* manifest_find_resource(const PackageManifest& m, const std::string& feature, const std::string& id) {
    return mod_find_resource(m, feature, id);
}

// Uppercase digits are refused, as is any length but 40. Empty text fails too, so the caller tests
// an optional hash for empty first.
bool is_sha1_hex(const std::string& text) {
    if (text.size() != 40) return false;
    for (unsigned char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// False stands for both an unknown key and a value of the wrong form; parse_stream reports the two
// with one message that gives the key and line. The same holds for the other section readers.
// Rules on content, such as a valid id, wait for validate_manifest.
bool read_package_key(PackageManifest& m, const std::string& key, const std::string& value) {
    if (key == "format_version") {
        int64_t v = 0;
        // Any version but 1 stops the parse on this line, so format_version = 2 is reported with
        // its line number and not as a missing package field.
        if (!mod_toml_parse_i64(value, v) || v != 1) return false;
        m.format_version = 1;
        return true;
    }
    if (key == "id") return mod_toml_assign_string(value, m.id);
    if (key == "version") return mod_toml_assign_string(value, m.version);
    if (key == "name") return mod_toml_assign_string(value, m.name);
    if (key == "author") return mod_toml_assign_string(value, m.author);
    if (key == "description") return mod_toml_assign_string(value, m.description);
    if (key == "license") return mod_toml_assign_string(value, m.license);
    // Accepted only with the one value "declarative". Nothing is stored, so the manifest does not
    // show whether the key was present.
    if (key == "resolver") {
        std::string s;
        return mod_toml_assign_string(value, s) && s == "declarative";
    }
    // The value must parse as a string but is then dropped; the key is listed so that a manifest
    // carrying it is not rejected as having an unsupported field.
    if (key == "save_compatibility") {
        std::string s;
        return mod_toml_assign_string(value, s);
    }
    return false;
}

// Stores the texts as given; the hash form and the non-empty game_id are checked once all lines
// are read.
bool read_target_key(ModTarget& t, const std::string& key, const std::string& value) {
    if (key == "game_id") return mod_toml_assign_string(value, t.game_id);
    if (key == "rom_sha256") return mod_toml_assign_string(value, t.rom_sha256);
    return false;
}

// Plugins are not a key here: mod_manifest_commit_plugin adds them to the feature from their own
// sections.
bool read_feature_key(ModFeature& f, const std::string& key, const std::string& value) {
    if (key == "id") return mod_toml_assign_string(value, f.id);
    if (key == "name") return mod_toml_assign_string(value, f.name);
    if (key == "description") return mod_toml_assign_string(value, f.description);
    if (key == "group") return mod_toml_assign_string(value, f.group);
    if (key == "default_enabled") return mod_toml_parse_bool(value, f.default_enabled);
    if (key == "presentation_only") return mod_toml_parse_bool(value, f.presentation_only);
    return false;
}

bool read_option_key(ModOption& o, const std::string& key, const std::string& value) {
    if (key == "feature") return mod_toml_assign_string(value, o.feature);
    if (key == "id") return mod_toml_assign_string(value, o.id);
    if (key == "label") return mod_toml_assign_string(value, o.label);
    if (key == "description") return mod_toml_assign_string(value, o.description);
    if (key == "group") return mod_toml_assign_string(value, o.group);
    // The three words map to enum values, and another word fails at once, so later checks can rely
    // on a type that was read from a known word.
    if (key == "type") {
        std::string s;
        if (!mod_toml_assign_string(value, s)) return false;
        if (s == "boolean") o.type = MOD_OPTION_BOOLEAN;
        else if (s == "choice") o.type = MOD_OPTION_CHOICE;
        else if (s == "integer") o.type = MOD_OPTION_INTEGER;
        else return false;
        return true;
    }
    // The default is kept as text whatever form it was written in: true becomes "true" and 5
    // becomes "5". It is not compared with the type here, because the type key may come on a later
    // line; validate_manifest does that when the option is complete.
    if (key == "default") {
        bool b = false;
        int64_t i = 0;
        if (mod_toml_assign_string(value, o.default_value)) return true;
        if (mod_toml_parse_bool(value, b)) {
            o.default_value = b ? "true" : "false";
            return true;
        }
        if (mod_toml_parse_i64(value, i)) {
            o.default_value = std::to_string(i);
            return true;
        }
        return false;
    }
    if (key == "min") return mod_toml_parse_i64(value, o.min);
    if (key == "max") return mod_toml_parse_i64(value, o.max);
    if (key == "step") return mod_toml_parse_i64(value, o.step);
    return false;
}

bool read_choice_key(ModOptionChoice& c, const std::string& key, const std::string& value) {
    if (key == "value") return mod_toml_assign_string(value, c.value);
    if (key == "label") return mod_toml_assign_string(value, c.label);
    return false;
}

bool read_resource_key(ModResource& r, const std::string& key, const std::string& value) {
    // Text keys only choose a destination, and one assignment below serves them all. A pointer
    // still null after the chain means the key is not a text key, and the typed keys are tried
    // next.
    std::string* text = nullptr;
    if (key == "feature") text = &r.feature;
    else if (key == "id") text = &r.id;
    else if (key == "label") text = &r.label;
    else if (key == "description") text = &r.description;
    else if (key == "format") text = &r.format;
    else if (key == "identity") text = &r.identity;
    else if (key == "normalized_sha1") text = &r.normalized_sha1;
    else if (key == "sha256") text = &r.sha256;
    else if (key == "normalized_sha256") text = &r.normalized_sha256;
    else if (key == "shared_key") text = &r.shared_key;
    else if (key == "file_patterns") text = &r.file_patterns;
    else if (key == "file_description") text = &r.file_description;
    if (text) return mod_toml_assign_string(value, *text);
    if (key == "size") {
        int64_t v = 0;
        // Zero and negative sizes are refused. The number goes through a local, so r.size changes
        // only when the value is good.
        if (!mod_toml_parse_i64(value, v) || v <= 0) return false;
        r.size = v;
        return true;
    }
    if (key == "required") return mod_toml_parse_bool(value, r.required);
    return false;
}

// Uses the same destination pointer as read_resource_key. The compound values below are parsed
// into locals first, so a bad value never leaves a half-set field.
bool read_variant_key(ModVariant& v, const std::string& key, const std::string& value) {
    std::string* text = nullptr;
    if (key == "feature") text = &v.feature;
    else if (key == "id") text = &v.id;
    else if (key == "display_name") text = &v.display_name;
    else if (key == "module") text = &v.module;
    else if (key == "save_namespace") text = &v.save_namespace;
    else if (key == "selector_group") text = &v.selector_group;
    else if (key == "source_rom") text = &v.source_rom;
    else if (key == "patch") text = &v.patch;
    if (text) return mod_toml_assign_string(value, *text);
    if (key == "selector_order") return mod_toml_parse_i64(value, v.selector_order);
    if (key == "selector_wram") {
        std::string s;
        uint32_t address = 0;
        uint8_t byte = 0;
        // The value is one quoted string that holds both an address and a byte. The three fields
        // are set together, and present becomes true only after both parts have parsed.
        if (!mod_toml_parse_string(value, s) || !mod_toml_parse_addr_value(s, address, byte)) return false;
        v.selector_wram.present = true;
        v.selector_wram.address = address;
        v.selector_wram.value = byte;
        return true;
    }
    if (key == "boot_pokes") {
        std::string s;
        std::vector<ModBootPoke> pokes;
        if (!mod_toml_parse_string(value, s) || !mod_toml_parse_boot_pokes(s, pokes)) return false;
        v.boot_pokes = std::move(pokes);  // a repeated key replaces the list
        return true;
    }
    if (key == "boot_entry") {
        uint32_t entry = 0;
        // Limits the entry to 24 bits: 0xFFFFFF is the highest value accepted and 0x1000000 is
        // refused.
        if (!mod_toml_parse_u32(value, entry) || entry >= 0x1000000u) return false;
        v.boot_entry = entry;
        return true;
    }
    return false;
}

// The file path is taken as written here; validate_manifest decides which paths are allowed.
bool read_patch_key(ModPatch& p, const std::string& key, const std::string& value) {
    if (key == "feature") return mod_toml_assign_string(value, p.feature);
    if (key == "id") return mod_toml_assign_string(value, p.id);
    if (key == "file") return mod_toml_assign_string(value, p.file);
    if (key == "target_sha256") return mod_toml_assign_string(value, p.target_sha256);
    return false;
}

// The back() calls need a non-empty list, which open_section provides by appending before it sets
// the section. For a choice this holds twice over: opening another option also leaves
// SECTION_CHOICE, so the last option is still the one that received the choice.
bool read_key(ManifestReader& r, const std::string& key, const std::string& value) {
    PackageManifest& m = r.m;
    switch (r.section) {
    case SECTION_PACKAGE: return read_package_key(m, key, value);
    case SECTION_TARGET: return read_target_key(m.targets.back(), key, value);
    case SECTION_FEATURE: return read_feature_key(m.features.back(), key, value);
    case SECTION_OPTION: return read_option_key(m.options.back(), key, value);
    case SECTION_CHOICE: return read_choice_key(m.options.back().choices.back(), key, value);
    // Both keys go to the pending texts, in either order; a repeated key overwrites the earlier
    // text until the entry is committed.
    case SECTION_PLUGIN:
        if (key == "feature") return mod_toml_assign_string(value, r.pending_feature);
        if (key == "id") return mod_toml_assign_string(value, r.pending_id);
        return false;
    case SECTION_RESOURCE: return read_resource_key(m.resources.back(), key, value);
    case SECTION_VARIANT: return read_variant_key(m.variants.back(), key, value);
    case SECTION_PATCH: return read_patch_key(m.patches.back(), key, value);
    }
    return false;
}

// Appends an empty record for each header, so a header with no keys still leaves one for
// validate_manifest to judge. Call it only after a finished plugin entry has been committed,
// because a new plugin header clears the pending texts.
bool open_section(ManifestReader& r, const std::string& name, std::string* error) {
    PackageManifest& m = r.m;
    if (name == "target") {
        m.targets.emplace_back();
        r.section = SECTION_TARGET;
    } else if (name == "feature") {
        m.features.emplace_back();
        r.section = SECTION_FEATURE;
    } else if (name == "option") {
        m.options.emplace_back();
        r.section = SECTION_OPTION;
    } else if (name == "option.choice") {
        // Attaches to the last option declared, whatever feature it has.
        if (m.options.empty()) return manifest_fail(error, "option.choice appears before option");
        m.options.back().choices.emplace_back();
        r.section = SECTION_CHOICE;
    } else if (name == "plugin") {
        // No record is appended: the entry ends up as an id in its feature's plugin list, and both
        // texts must be known before that can happen.
        r.pending_feature.clear();
        r.pending_id.clear();
        r.section = SECTION_PLUGIN;
    } else if (name == "resource" || name == "external_rom") {
        m.resources.emplace_back();
        r.section = SECTION_RESOURCE;
    } else if (name == "variant") {
        m.variants.emplace_back();
        r.section = SECTION_VARIANT;
    } else if (name == "patch") {
        m.patches.emplace_back();
        r.section = SECTION_PATCH;
    } else {
        return manifest_fail(error, "unsupported manifest section [[" + name + "]]");
    }
    return true;
}

// Stops at the first fault, checking targets, features, options, resources, patches and variants
// in that order. It runs after the last line, so an option, resource, patch or variant may stand
// above the feature it names. The manifest is not const because missing texts of resources and
// variants are filled in here.
bool validate_manifest(PackageManifest& m, std::string* error) {
    if (m.format_version != 1 || !mod_is_valid_id(m.id) || m.version.empty() || m.name.empty() || m.targets.empty() ||
        m.features.empty())
        return manifest_fail(error, "manifest is missing required package fields");
    // A version names a folder and is handed back by the launcher, like an id.
    if (m.version.size() > kModIdMaxBytes)
        return manifest_fail(error, "manifest version is longer than " + std::to_string(kModIdMaxBytes) + " bytes");

    for (const ModTarget& t : m.targets)
        if (t.game_id.empty() || !mod_is_sha256_hex(t.rom_sha256)) return manifest_fail(error, "manifest has an invalid target");

    // Each feature is compared with those before it, which finds every pair once. With ids a, b, a
    // the third fails when j is 0. The inner loop ends as soon as ok is false.
    for (size_t i = 0; i < m.features.size(); ++i) {
        const ModFeature& f = m.features[i];
        bool ok = mod_is_valid_id(f.id) && !f.name.empty();
        for (size_t j = 0; ok && j < i; ++j) ok = m.features[j].id != f.id;
        if (!ok) return manifest_fail(error, "manifest has an invalid or duplicate feature");
    }

    for (size_t i = 0; i < m.options.size(); ++i) {
        const ModOption& o = m.options[i];
        bool ok = manifest_find_feature(m, o.feature) && mod_is_valid_id(o.id) && !o.label.empty();
        // Only the pair of feature and id must be unique, so two features may each have an option
        // with the same id.
        for (size_t j = 0; ok && j < i; ++j) ok = !(m.options[j].feature == o.feature && m.options[j].id == o.id);
        if (!ok) return manifest_fail(error, "manifest has an invalid option");
        std::string message;
        // The validator's own message is passed on. This runs before the test for missing choices,
        // so when both are wrong the default is what gets reported.
        if (!mod_validate_option_value(o, o.default_value, &message)) return manifest_fail(error, message);
        if (o.type == MOD_OPTION_CHOICE && (o.choices.empty() || mod_option_choices_incomplete(o.choices)))
            return manifest_fail(error, "choice option has no valid choices");
        // The launcher hands a choice's value back as it read it from a row.
        for (const ModOptionChoice& c : o.choices)
            if (c.value.size() >= MOD_ROW_VALUE_SIZE)
                return manifest_fail(error, "option '" + o.id + "' has a choice value longer than " +
                                                std::to_string(MOD_ROW_VALUE_SIZE - 1) + " bytes");
    }

    for (size_t i = 0; i < m.resources.size(); ++i) {
        ModResource& r = m.resources[i];
        // Empty means not given for these optional fields, so the form is checked only when there
        // is text.
        if ((!r.shared_key.empty() && !mod_is_valid_id(r.shared_key)) ||
            (!r.normalized_sha256.empty() && !mod_is_sha256_hex(r.normalized_sha256)))
            return manifest_fail(error, "manifest has an invalid shared resource key or sha256");
        bool ok = manifest_find_feature(m, r.feature) && mod_is_valid_id(r.id) && !r.label.empty();
        for (size_t j = 0; ok && j < i; ++j) ok = !(m.resources[j].feature == r.feature && m.resources[j].id == r.id);
        if (!ok) return manifest_fail(error, "manifest has an invalid resource");
        if (!r.normalized_sha1.empty() && !is_sha1_hex(r.normalized_sha1))
            return manifest_fail(error, "manifest has an invalid resource sha1");
        if (!r.sha256.empty() && !mod_is_sha256_hex(r.sha256)) return manifest_fail(error, "manifest has an invalid resource sha256");
        // Must come before the general defaults below, which fill only what is still empty. An
        // "n64" resource without patterns gets the three cartridge patterns here and so is not
        // widened to "*".
        if (r.format == "n64") {
            if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
            if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
        }
        // A folder resource keeps both texts as they are, even when empty, since a file filter
        // does not apply to it.
        if (!mod_resource_is_folder(r)) {
            if (r.file_patterns.empty()) r.file_patterns = "*";
            if (r.file_description.empty()) r.file_description = "Owner resource";
        }
    }

    for (size_t i = 0; i < m.patches.size(); ++i) {
        const ModPatch& p = m.patches[i];
        // The empty test comes first because p.file[0] is read after it. Accepted paths are
        // relative, with no drive or stream colon and no "..": "patches/a.ips" passes, while
        // "/a.ips" and "../a.ips" fail. The ".." test looks at the whole text, so a name like
        // "a..b.ips" is refused as well.
        bool ok = !p.file.empty() && p.file.find("..") == std::string::npos && p.file[0] != '/' && p.file[0] != '\\' &&
                  p.file.find(':') == std::string::npos && manifest_find_feature(m, p.feature) && mod_is_valid_id(p.id);
        for (size_t j = 0; ok && j < i; ++j) ok = !(m.patches[j].feature == p.feature && m.patches[j].id == p.id);
        if (!ok) return manifest_fail(error, "manifest has an invalid patch");
        if (!p.target_sha256.empty() && !mod_is_sha256_hex(p.target_sha256))
            return manifest_fail(error, "manifest has an invalid patch target_sha256");
    }

    for (size_t i = 0; i < m.variants.size(); ++i) {
        ModVariant& v = m.variants[i];
        bool ok = manifest_find_feature(m, v.feature) && mod_is_valid_id(v.id) && !v.module.empty();
        for (size_t j = 0; ok && j < i; ++j) ok = m.variants[j].id != v.id;  // unique across the package
        if (!ok) return manifest_fail(error, "manifest has an invalid or duplicate variant");
        // Both names fall back to the id, which has just been checked. This is done before the
        // length checks so that they see the final texts.
        if (v.display_name.empty()) v.display_name = v.id;
        if (v.save_namespace.empty()) v.save_namespace = v.id;
        // The runtime's variant record holds each of these whole.
        for (const std::string* text : {&v.display_name, &v.module, &v.save_namespace, &v.selector_group})
            if (text->size() > kModIdMaxBytes)
                return manifest_fail(error, "variant '" + v.id + "' has a text longer than " +
                                                std::to_string(kModIdMaxBytes) + " bytes");
        // An empty source_rom means none is needed. Otherwise the resource must belong to the
        // variant's own feature; the same id under another feature does not count.
        if (!v.source_rom.empty() && !manifest_find_resource(m, v.feature, v.source_rom))
            return manifest_fail(error, "variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
        // The patch must match on feature and id together. The patches were checked above, so a
        // match is a record already known to be valid.
        if (!v.patch.empty()) {
            bool found = false;
            for (const ModPatch& p : m.patches) found = found || (p.feature == v.feature && p.id == v.patch);
            if (!found) return manifest_fail(error, "variant '" + v.id + "' names a patch that is not declared by its feature");
        }
    }
    return true;
}

// Reads until the stream ends or the first fault, then validates. Exceptions are not caught here
// but in mod_parse_manifest_text.
bool parse_stream(std::istream& in, PackageManifest& manifest, std::string* error) {
    ManifestReader r{manifest, SECTION_PACKAGE, {}, {}};
    std::string raw;
    uint64_t line_number = 0;
    while (std::getline(in, raw)) {
        ++line_number;
        // The comment goes first so that the trim also removes the blanks that stood between the
        // value and the comment sign.
        std::string line = mod_toml_trim(mod_toml_strip_comment(raw));
        if (line.empty()) continue;
        // The minimum of four characters keeps size() - 4 from wrapping below zero. "[[]]" gives
        // an empty name, which open_section refuses, and "[[ feature ]]" gives "feature" after
        // trimming. A line in single brackets is not a header and goes on to the key split.
        if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 && line.compare(line.size() - 2, 2, "]]") == 0) {
            // The finished entry must be committed before the next section opens; with two plugin
            // headers in a row, open_section would otherwise clear the first entry unsaved.
            if (r.section == SECTION_PLUGIN &&
                !mod_manifest_commit_plugin(r.pending_feature, r.pending_id, manifest, error))
                return false;
            if (!open_section(r, mod_toml_trim(line.substr(2, line.size() - 4)), error)) return false;
            continue;
        }
        std::string key, value;
        if (!mod_toml_split_key_value(line, key, value))
            return manifest_fail(error, "invalid manifest line " + std::to_string(line_number));
        if (!read_key(r, key, value))
            return manifest_fail(error, "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line_number));
    }
    // A plugin section at the end of the text has no following header to trigger its commit, so it
    // is done here, before validation.
    if (r.section == SECTION_PLUGIN && !mod_manifest_commit_plugin(r.pending_feature, r.pending_id, manifest, error))
        return false;
    return validate_manifest(manifest, error);
}

}  // namespace

// Clears both texts on success, which makes a second call harmless. On failure they keep their
// contents and no feature is changed.
bool mod_manifest_commit_plugin(std::string& pending_feature, std::string& pending_id, PackageManifest& manifest,
                                std::string* error) {
    // A plugin header with no keys under it is ignored. With just one of the two texts set, the
    // entry goes on to the search below.
    if (pending_feature.empty() && pending_id.empty()) return true;
    // Only features declared so far are seen: the parser commits at the next
    // header, before later features exist.
    for (ModFeature& f : manifest.features) {
        if (f.id != pending_feature) continue;
        // The feature matched but the id is bad, so the search ends and shares the failure below
        // with the case of no matching feature.
        if (!mod_is_valid_id(pending_id)) break;
        f.plugins.push_back(pending_id);
        pending_feature.clear();
        pending_id.clear();
        return true;
    }
    return manifest_fail(error, "plugin has an invalid feature or id");
}

// Turns exceptions from the parse, such as a failed allocation, into an ordinary false, so callers
// need no handler of their own. The manifest may be partly filled by then.
bool mod_parse_manifest_text(const std::string& text, PackageManifest& manifest, std::string* error) {
    try {
        std::istringstream in(text);
        return parse_stream(in, manifest, error);
    } catch (const std::exception&) {
        return manifest_fail(error, "manifest is too large to read");
    }
}

bool mod_parse_manifest(const std::filesystem::path& path, PackageManifest& manifest, std::string* error) {
    // Measured before it is read: a manifest is a few kilobytes, so one past
    // the limit is refused at once (a directory, a FIFO too, without waiting).
    BoundedRead info;
    size_t size = 0;
    // On success the buffer belongs to this function and must be released with std::free on every
    // path below. A null result leaves the reason in info.
    uint8_t* data = bounded_read_file(path.c_str(), kManifestMaxBytes, &size, &info);
    // Only the size limit gets its own message; every other reason is reported as a manifest that
    // cannot be opened.
    if (!data) {
        if (info.status == BOUNDED_READ_TOO_LARGE) {
            char problem[160];
            bounded_read_problem(&info, problem, sizeof problem);
            return manifest_fail(error, "manifest is too large to read: " + path.string() + " " + problem);
        }
        return manifest_fail(error, "cannot open manifest: " + path.string());
    }
    std::string text;
    bool ok = true;
    // The copy can throw. Catching it here lets control reach std::free; an exception leaving the
    // function at this point would leak the buffer.
    try {
        // The length is passed explicitly, so zero bytes in the file are kept and the buffer needs
        // no terminator.
        text.assign(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
        ok = false;
    }
    // Released before parsing starts, so the text is the only copy held and no later return has to
    // free anything.
    std::free(data);
    if (!ok) return manifest_fail(error, "manifest is too large to read");
    return mod_parse_manifest_text(text, manifest, error);
}
