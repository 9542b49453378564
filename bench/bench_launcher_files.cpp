// Costs of the launcher's own files at the sizes a hostile or long-lived
// file can reach: reading moderation.ini of 10,000 and 40,000 entries, and
// one captured pad binding written into an input.ini of 100,000 sections
// (0.9 MB). The files live in a folder of the benchmark's own under $TMPDIR.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/input/pad_binds.h"
#include "launcher/netplay/moderation.h"

namespace {

// The folder, made on first use and removed with everything in it at exit.
struct BenchDir {
    std::string path;
    BenchDir()
    {
        std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/korvane-bench-XXXXXX");
        if (mkdtemp(t.data())) path = t;
    }
    ~BenchDir()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

const std::string& bench_dir()
{
    static BenchDir dir;
    return dir.path;
}

void write_text(const std::string& path, const std::string& text)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void BM_ModerationLoad(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::string text = "[ignored]\n";
    for (int i = 0; i < n; i++) {
        char line[16];
        std::snprintf(line, sizeof line, "%x\n", i);
        text += line;
    }
    write_text(bench_dir() + "/moderation.ini", text);
    for (auto _ : state) benchmark::DoNotOptimize(moderation_load(bench_dir().c_str()));
    state.counters["bytes"] = (double)text.size();
}
BENCHMARK(BM_ModerationLoad)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_InputIniCapture(benchmark::State& state)
{
    const std::string path = bench_dir() + "/input.ini";
    const char guid[] = "030000005e0400008e02000010010000";
    std::filesystem::remove(path);
    padbind_forget_stores();
    padbind_remember_pad(&g_padbind_psx_layout, path.c_str(), guid, "Pad", 20);
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    std::string many;
    for (int i = 0; i < (int)state.range(0); i++) {
        char section[16];
        std::snprintf(section, sizeof section, "[r%05x]\n", i);
        many += section;
    }
    text.insert(text.find("[mapping.0"), many);
    write_text(path, text);
    padbind_forget_stores();
    padbind_profile_count(&g_padbind_psx_layout, path.c_str());
    int button = 2;
    for (auto _ : state) {
        padbind_set_captured(&g_padbind_psx_layout, path.c_str(), guid, 7, 1, button, 0);
        button ^= 1;  // every edit changes a line
    }
    state.counters["bytes"] = (double)text.size();
    padbind_forget_stores();
}
BENCHMARK(BM_InputIniCapture)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
