// input.ini, the pad-binding store (PlayStation and N64 layouts): the input
// is the file. It is opened in the layout the input's hash picks, every
// profile read, one captured binding set on the first profile (or a new
// pad) and the file read again; texts stay inside their fields.
#include <cstdio>
#include <cstring>

#include "launcher/input/pad_binds.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Exercises the pad-binding store through a file, once per input and in one of two layouts. The
// stores are forgotten before each open, so that what is checked comes from the file and not from
// an earlier input or from memory. check_store() runs on the store as first opened and again after
// one binding has been set, and the seeds are made through the same calls.
void check_store(const PadBindStore* store)
{
    fuzz_check(store != nullptr, "a store is open");
    for (int a = 0; a < PADBIND_MAX_ACTIONS; a++)
        fuzz_check(strnlen(store->mapping[a], PADBIND_SOURCE_SIZE) < PADBIND_SOURCE_SIZE, "a mapping is terminated");
    for (const PadProfile& p : store->profiles) {
        if (!p.used) continue;
        fuzz_check(strnlen(p.guid, PADBIND_GUID_SIZE) < PADBIND_GUID_SIZE, "a GUID is terminated");
        fuzz_check(strnlen(p.name, PADBIND_NAME_SIZE) < PADBIND_NAME_SIZE, "a name is terminated");
        fuzz_check(p.deadzone >= 0 && p.deadzone <= 100, "a dead zone is a percentage");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t h = fuzz_hash(data, size);
    const PadBindLayout* layout = (h & 1) ? &g_padbind_n64_layout : &g_padbind_psx_layout;
    const std::string path = fuzz_path("input.ini");
    fuzz_write(path, data, size);
    padbind_forget_stores();
    check_store(padbind_open(layout, path.c_str()));
    const int n = padbind_profile_count(layout, path.c_str());
    fuzz_check(n >= 0 && n <= PADBIND_MAX_PROFILES, "the profile count is in range");
    // Used as it stands when no profile can be read, so the edit below then names a pad the file
    // may not hold.
    char guid[64] = "030000005e0400008e02000010010000", name[128], text[64];
    for (int i = 0; i < n; i++) {
        char g[64];
        if (!padbind_profile_at(layout, path.c_str(), i, g, sizeof g, name, sizeof name)) continue;
        // Both arrays are 64 bytes, so the whole field is copied.
        if (i == 0) std::memcpy(guid, g, sizeof guid);
        padbind_profile_deadzone(layout, path.c_str(), g);
        for (int a = 0; a < PADBIND_MAX_ACTIONS; a++) padbind_binding_text(layout, path.c_str(), g, a, text, sizeof text);
    }
    const int action = (int)((h >> 1) % PADBIND_MAX_ACTIONS);
    // The arguments come from different parts of the hash: h = 0x1A83 gives 106 % 3 = 1, then 26 %
    // 16 = 10, then 1 because bit 12 is set.
    padbind_set_captured(layout, path.c_str(), guid, action, (int)((h >> 6) % 3), (int)((h >> 8) % 16),
                         (h >> 12) & 1 ? 1 : -1);
    padbind_forget_stores();
    check_store(padbind_open(layout, path.c_str()));
    padbind_forget_stores();
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    std::vector<FuzzSeed> seeds;
    const PadBindLayout* layouts[] = {&g_padbind_psx_layout, &g_padbind_n64_layout};
    for (const PadBindLayout* layout : layouts) {
        std::string path = fuzz_path("seed-input.ini");
        // Both layouts use the same path, so the file of the first must go before the second is
        // built.
        std::remove(path.c_str());
        padbind_forget_stores();
        padbind_remember_pad(layout, path.c_str(), "030000005e0400008e02000010010000", "Pad One", 25);
        // The name holds '=' and brackets, which are also INI syntax, so the seed covers a name
        // that could be mistaken for a key or a section.
        padbind_remember_pad(layout, path.c_str(), "050000004c050000cc09000000010000", "Second = [Pad]", 60);
        padbind_set_captured(layout, path.c_str(), "050000004c050000cc09000000010000", 3, 1, 2, -1);
        FuzzSeed s = {layout == &g_padbind_psx_layout ? "psx-input.ini" : "n64-input.ini", {}};
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) continue;
        int c;
        while ((c = std::fgetc(f)) != EOF) s.bytes.push_back((uint8_t)c);
        std::fclose(f);
        seeds.push_back(s);
    }
    padbind_forget_stores();
    return seeds;
}
