// A catalog scan: the input is a bundle (see fuzz_support.h) of the files
// of a mods folder, such as "@@ packages/fuzz.pack/1.2.0/manifest.toml" and
// "@@ state.toml" (the text before the first "@@" line is state.toml). The
// catalog is loaded for the stock ROM, resolved, and every package and
// feature listed and read.
#include <filesystem>
#include <string>

#include "mods/catalog.h"
#include "mods/hook_lists.h"
#include "mods/resolver.h"
#include "runtime/variant.h"
#include "tests/fuzz/mod_seeds.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const fs::path mods = fuzz_path("mods");
    fuzz_write_bundle(mods.string(), fuzz_split_bundle(data, size, "state.toml"));
    mod_catalog() = ModCatalog{};
    variant_clear();
    mod_apu_port_hook_list().clear();
    mod_frame_hook_list().clear();
    mod_start_hook_list().clear();
    std::string error;
    if (mod_catalog_load(mods, fuzz_mod_game(), fuzz_mod_rom_sha(), &error)) {
        for (const PackageManifest* m : mod_list_packages()) {
            mod_package_state(*m);
            for (const ModFeature& f : m->features) {
                mod_feature_enabled(*m, f);
                for (const ModOption& o : m->options)
                    if (o.feature == f.id) mod_option_value(*m, f.id, o);
            }
        }
        mod_list_visible_packages();
        mod_list_features();
        ModResolution res = mod_resolve(mod_catalog());
        (void)res;
        mod_catalog_scan(&error);
    }
    mod_catalog() = ModCatalog{};
    variant_clear();
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::string b = "format_version = 1\n\n[[package]]\nid = \"fuzz.pack\"\nversion = \"1.2.0\"\n"
                    "\n[[feature]]\npackage_id = \"fuzz.pack\"\nid = \"hard\"\nenabled = true\n"
                    "@@ packages/fuzz.pack/1.2.0/manifest.toml\n" + fuzz_mod_manifest() +
                    "@@ packages/fuzz.pack/1.2.0/msu/track-1.pcm\nMSU1\n"
                    "@@ packages/fuzz.other/0.1/manifest.toml\n" + fuzz_mod_manifest("fuzz.other", "0.1") +
                    "@@ packages/wrong.dir/1.0/manifest.toml\n" + fuzz_mod_manifest("fuzz.pack", "1.0");
    return {{"store.bundle", std::vector<uint8_t>(b.begin(), b.end())}};
}
