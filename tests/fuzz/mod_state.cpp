// state.toml, the user's mod choices: the input is the file, read against
// one installed package (the seed manifest), written in the program's own
// form, and read again: the second reading gives the same maps.
#include <cstdio>
#include <string>

#include "mods/manifest.h"
#include "mods/mod_state.h"
#include "tests/fuzz/mod_seeds.h"

namespace {

// Lookup callback for mod_state_read_file; user is the manifest passed beside it. Any id but the
// manifest's own gives null, meaning not installed. The returned pointer is to the target's static
// manifest, so it outlives the call.
const PackageManifest* find_package(void* user, const std::string& id)
{
    const PackageManifest* m = (const PackageManifest*)user;
    return id == m->id ? m : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PackageManifest manifest;
    static std::string seed_error;
    // Parsed once per process and reused for later inputs. The manifest and error string are
    // declared first because this initializer fills them.
    static bool parsed = mod_parse_manifest_text(fuzz_mod_manifest(), manifest, &seed_error);
    if (!parsed) std::fprintf(stderr, "seed manifest: %s\n", seed_error.c_str());
    fuzz_check(parsed, "the seed manifest parses");
    const std::string dir = fuzz_dir();
    fuzz_write(dir + "/state.toml", data, size);
    ModPackageStateMap states;
    ModSharedResourceMap shared;
    std::string error;
    // A refused file is a valid outcome and ends the run; only accepted ones go on to the round
    // trip.
    if (!mod_state_read_file(dir, states, shared, find_package, &manifest, &error)) return 0;
    // The formatted text stands for both maps, so one string comparison at the end covers them.
    const std::string text = mod_state_format(states, shared);
    fuzz_check(mod_state_write_file(dir, states, shared, &error), "the state can be written");
    // Fresh maps, so that entries from the first reading cannot hide a loss in the second.
    ModPackageStateMap states2;
    ModSharedResourceMap shared2;
    fuzz_check(mod_state_read_file(dir, states2, shared2, find_package, &manifest, &error), "a written state reads");
    fuzz_check(mod_state_format(states2, shared2) == text, "a written state reads back the same");
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    ModPackageStateMap states;
    ModSharedResourceMap shared;
    ModPackageState& a = states["fuzz.pack"];
    a.active_version = "1.2.0";
    ModFeatureState& music = a.features["music"];
    music.enabled = true;
    music.explicit_set = true;
    music.option_values["volume"] = "5";
    // Holds a quote, a backslash, a tab and a line break, so the writer's escaping is exercised
    // from the seed on.
    music.option_values["mode"] = "quote \" back \\ tab\t nl\n";
    music.resource_paths["pack"] = "/home/u/msu/pack";
    a.features["hard"].explicit_set = true;
    // The subscript alone inserts a default state, here for a package that find_package does not
    // know.
    states["other"];
    shared["shared.rom"] = "/roms/other.sfc";
    std::string s = mod_state_format(states, shared);
    return {{"state.toml", std::vector<uint8_t>(s.begin(), s.end())}};
}
