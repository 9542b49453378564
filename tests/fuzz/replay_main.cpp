// The replay main of the fuzz targets in the ordinary build: runs the
// target over every file of the folders (or the files) named on the command
// line, in name order, so ctest replays the seed corpus and the regression
// inputs on every change without libFuzzer. A folder that does not exist is
// an empty one (a target without regressions yet).
//
// An input that takes longer than a fuzz run allows one (scripts/fuzz.sh's
// KORVANE_FUZZ_TIMEOUT, whose default the build reads from the script; the
// same variable overrides it here) ends the run with its name: the faults
// these targets watch include inputs that stall the program. The limit is
// the process's CPU time, so a machine busy with other work does not fail a
// sound input; an input that waits without working is stopped after six
// times the limit on the clock. "--write-seeds DIR" writes the seeds a
// target makes itself (fuzz_seeds) instead.
//
// Owns: walking the inputs and the time limit. Never: judges an input; a
// fault is the sanitizers' or the target's own abort.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
__attribute__((weak)) std::vector<FuzzSeed> fuzz_seeds();

namespace fs = std::filesystem;

#ifndef KORVANE_FUZZ_TIMEOUT_SECONDS
#error "the build names the fuzz runs' time limit"
#endif

namespace {

char g_current[1024];

void on_alarm(int)
{
    static const char head[] = "fuzz replay: input took too long: ";
    (void)!write(2, head, sizeof head - 1);
    (void)!write(2, g_current, strlen(g_current));
    (void)!write(2, "\n", 1);
    _exit(3);
}

bool read_all(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

int write_seeds(const char* dir_arg)
{
    std::error_code ec;
    const std::string dir = fs::absolute(dir_arg, ec).string();
    if (!fuzz_seeds) {
        std::fprintf(stderr, "fuzz replay: this target makes no seeds of its own\n");
        return 2;
    }
    fs::create_directories(dir, ec);
    for (const FuzzSeed& s : fuzz_seeds()) {
        std::string path = dir + "/" + s.name;
        if (!fuzz_write(path, s.bytes.data(), s.bytes.size())) {
            std::fprintf(stderr, "fuzz replay: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("wrote %s (%zu bytes)\n", path.c_str(), s.bytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) return write_seeds(argv[2]);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        // Absolute paths: a target may change its working directory.
        const fs::path arg = fs::absolute(argv[i], ec);
        if (fs::is_directory(arg, ec)) {
            std::vector<std::string> files;
            for (const fs::directory_entry& e : fs::directory_iterator(arg, ec))
                if (e.is_regular_file(ec)) files.push_back(e.path().string());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::exists(arg, ec)) {
            inputs.push_back(arg.string());
        }
    }

    unsigned limit = KORVANE_FUZZ_TIMEOUT_SECONDS;
    if (const char* s = std::getenv("KORVANE_FUZZ_TIMEOUT"))
        if (unsigned v = (unsigned)std::strtoul(s, nullptr, 10)) limit = v;
    signal(SIGALRM, on_alarm);
    signal(SIGPROF, on_alarm);
    for (const std::string& path : inputs) {
        std::vector<uint8_t> data;
        if (!read_all(path, &data)) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", path.c_str());
            return 1;
        }
        std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
        // The CPU-time clock starts again for each input.
        struct itimerval cpu = {};
        cpu.it_value.tv_sec = limit;
        setitimer(ITIMER_PROF, &cpu, nullptr);
        alarm(limit * 6);
        // Like libFuzzer, hand the target a buffer of exactly the input's
        // size, so a read past its end is the sanitizer's to see.
        uint8_t* copy = (uint8_t*)std::malloc(data.size() ? data.size() : 1);
        if (!data.empty()) std::memcpy(copy, data.data(), data.size());
        LLVMFuzzerTestOneInput(copy, data.size());
        std::free(copy);
        alarm(0);
        struct itimerval off = {};
        setitimer(ITIMER_PROF, &off, nullptr);
    }
    std::printf("fuzz replay: %zu inputs\n", inputs.size());
    return 0;
}
