// What a file far too large costs its readers: a 2 GB sparse file handed to
// the program as its ROM (the start's verdict) and as config.ini. Both are
// refused from the size measured on the opened file, so a refusal costs an
// open and a stat, not a read of 2 GB. The file lives in a folder of the
// benchmark's own under $TMPDIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/config.h"
#include "desktop/rom_identity.h"
#include "runtime/bounded_read.h"

namespace {

struct BigFile {
    std::string dir, path;
    BigFile()
    {
        std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/korvane-bench-XXXXXX");
        if (!mkdtemp(t.data())) return;
        dir = t;
        path = dir + "/big.sfc";
        if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
        if (truncate(path.c_str(), (off_t)(2ull << 30)) != 0) path.clear();
    }
    ~BigFile()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

const std::string& big_file()
{
    static BigFile f;
    return f.path;
}

void BM_RomVerdictOfA2GBFile(benchmark::State& state)
{
    const std::string& path = big_file();
    if (path.empty()) {
        state.SkipWithError("no sparse file");
        return;
    }
    for (auto _ : state) {
        RomIdentity id;
        char why[256];
        bool known = rom_identity_examine_file(path.c_str(), nullptr, &id, why, sizeof why);
        if (!known || !rom_identity_refused(&id)) state.SkipWithError("the file was not refused");
        benchmark::DoNotOptimize(id.kind);
    }
}
BENCHMARK(BM_RomVerdictOfA2GBFile)->Unit(benchmark::kMicrosecond);

void BM_TextReadOfA2GBFile(benchmark::State& state)
{
    const std::string& path = big_file();
    if (path.empty()) {
        state.SkipWithError("no sparse file");
        return;
    }
    for (auto _ : state) {
        BoundedRead info;
        size_t n = 0;
        char* text = text_read_file(path.c_str(), &n, &info);
        if (text || info.status != BOUNDED_READ_TOO_LARGE) state.SkipWithError("the file was not refused");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TextReadOfA2GBFile)->Unit(benchmark::kMicrosecond);

}  // namespace
