// The package installer: the input is a .cartpak archive, installed into a
// fresh mods folder (replacing an installed version when the input's hash
// says so). An install either leaves the package in the store or leaves
// the store as it was, with no staging folder behind.
#include <filesystem>
#include <string>

#include "mods/installer.h"
#include "tests/fuzz/mod_seeds.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const fs::path mods = fuzz_path("mods"), archive = fuzz_path("incoming.cartpak");
    fuzz_write(archive.string(), data, size);
    std::string id, version, error;
    const bool replace = (fuzz_hash(data, size) & 1) != 0;
    bool ok = mod_install_archive(mods, archive, &id, &version, &error, replace);
    std::error_code ec;
    if (ok) {
        fuzz_check(fs::is_directory(mods / "packages" / id / version, ec), "an installed package is in the store");
        // The same package again: refused unless replacing, never half done.
        std::string id2, version2;
        mod_install_archive(mods, archive, &id2, &version2, &error, replace);
        fuzz_check(fs::is_directory(mods / "packages" / id / version, ec), "a second install keeps the package");
    } else {
        fuzz_check(!error.empty(), "a refused install says why");
    }
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(mods, ec)) {
        const std::string name = e.path().filename().string();
        fuzz_check(name.find("staging") == std::string::npos && name.find(".tmp") == std::string::npos,
                   "no staging folder is left behind");
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds() { return fuzz_cartpak_seeds(); }
