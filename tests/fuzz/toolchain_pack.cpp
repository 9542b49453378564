// The toolchain pack's files the program reads back: the release host's
// last answer (release.json in the cache) and the pack's version file
// (dravik-toolchain.json), and the cache's "selected" record. The input is
// a bundle written into the cache folder: the text before the first
// "@@ name" line is release.json, the other files are named
// ("latest/dravik-toolchain.json", "offline/dravik-toolchain.json",
// "selected"). Both packs hold a bin/cmake, so one of them is found. The
// offline update check and an update run read them; no digest is pinned,
// so an update never reaches the network. Texts end inside their fields,
// the versions read back are valid UTF-8 (a long one is cut between
// characters), and of two versions at most one is newer than the other.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codegen/codegen.h"
#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("HOME", fuzz_path("home").c_str(), 1);
    setenv("DRAVIK_TOOLCHAIN_CACHE", fuzz_path("cache").c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "DRAVIK_DATA_HOME", "DRAVIK_TOOLCHAIN_DIR", "KORVANE_PROJECT_ROOT",
                             "KORVANE_BUILD_DIR"})
        unsetenv(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    codegen_reset_for_tests();
    g_toolchain_settings.pack_sha256.clear();
    const std::string cache = fuzz_path("cache");
    for (const char* pack : {"latest", "offline"}) {
        const std::string cmake = cache + "/" + pack + "/bin/cmake";
        fuzz_write(cmake, "#!/bin/sh\nexit 1\n");
        chmod(cmake.c_str(), 0755);
    }
    fuzz_write_bundle(cache, fuzz_split_bundle(data, size, "release.json"));
    const uint32_t h = fuzz_hash(data, size);

    char installed[64], latest[64];
    const size_t isize = 1 + h % sizeof installed, lsize = 1 + (h >> 8) % sizeof latest;
    toolchain_update_check(installed, isize, latest, lsize);
    fuzz_check(std::memchr(installed, 0, isize) != nullptr, "the installed version ends inside its field");
    fuzz_check(std::memchr(latest, 0, lsize) != nullptr, "the latest version ends inside its field");
    fuzz_check(fuzz_utf8_valid(installed), "the installed version is cut between characters");
    fuzz_check(fuzz_utf8_valid(latest), "the latest version is cut between characters");
    fuzz_check(!(codegen_version_newer(installed, latest) && codegen_version_newer(latest, installed)),
               "of two versions at most one is newer");
    char version[128];
    for (const char* pack : {"latest", "offline"}) {
        toolchain_pack_version((cache + "/" + pack).c_str(), version, sizeof version);
        fuzz_check(fuzz_utf8_valid(version), "a pack's version is cut between characters");
    }

    char error[300];
    const size_t esize = 1 + (h >> 16) % sizeof error;
    std::memset(error, 'X', sizeof error);
    fuzz_check(!toolchain_ensure(TOOLCHAIN_MODE_UPDATE, nullptr, error, esize, nullptr, nullptr),
               "an update without a pinned digest is refused");
    fuzz_check(std::memchr(error, 0, esize) != nullptr, "the refusal ends inside its field");
    return 0;
}
