// ZIP archives: the input is the archive. Its central directory is read and
// every entry extracted into a staging folder; nothing is written outside
// that folder, whatever the names say.
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "mods/zip_reader.h"
#include "tests/fuzz/mod_seeds.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_read_central_directory(archive, entries, &error)) {
        fuzz_check(!error.empty(), "a refused archive says why");
        return 0;
    }
    for (const ZipEntry& e : entries) {
        std::string name = e.name;
        if (!name.empty() && name.back() == '/') name.pop_back();  // a folder keeps its '/'
        if (!mod_is_safe_relative_path(name)) std::fprintf(stderr, "unsafe name: %s\n", e.name.c_str());
        fuzz_check(mod_is_safe_relative_path(name), "an accepted name is safe");
    }
    const fs::path staging = fuzz_path("staging");
    zip_extract_all(archive, entries, staging, &error);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fuzz_dir(), ec))
        fuzz_check(e.path().filename() == "staging", "nothing is written beside the staging folder");
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds() { return fuzz_cartpak_seeds(); }
