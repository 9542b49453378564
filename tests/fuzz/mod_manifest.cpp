// Package manifests (manifest.toml): the input is the manifest text, parsed
// as text and from a file; both roads agree, and a parsed manifest's ids
// follow the id rule.
#include <string>

#include "mods/manifest.h"
#include "mods/mod_model.h"
#include "tests/fuzz/mod_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    PackageManifest m;
    std::string error;
    bool ok = mod_parse_manifest_text(text, m, &error);
    if (ok) {
        fuzz_check(mod_is_valid_id(m.id), "a parsed package id is valid");
        for (const ModFeature& f : m.features) fuzz_check(mod_is_valid_id(f.id), "a parsed feature id is valid");
    } else {
        fuzz_check(!error.empty(), "a refused manifest says why");
    }
    const std::string path = fuzz_path("manifest.toml");
    fuzz_write(path, text);
    PackageManifest from_file;
    std::string file_error;
    fuzz_check(mod_parse_manifest(path, from_file, &file_error) == ok, "file and text agree");
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::string m = fuzz_mod_manifest();
    return {{"manifest.toml", std::vector<uint8_t>(m.begin(), m.end())}};
}
