// The N64 input.cfg: the input is the file; it is opened, every binding
// checked, one binding set (picked from the input) and read back.
#include "launcher/input/n64_input_cfg.h"
#include "tests/fuzz/binding_checks.h"

// Loads the input into the shared table g_n64_binds, checks every slot, then makes one edit and
// reads it back through the file. g_n64_binds_loaded is cleared before each reading so that the
// table is loaded anew, not kept from an earlier input or from the edit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("input.cfg");
    fuzz_write(path, data, size);
    g_n64_binds_loaded = false;
    bind_n64_cfg_open(path.c_str());
    for (auto& dev : g_n64_binds)
        for (auto& in : dev)
            for (const N64Binding& b : in) {
                fuzz_check(b.kind >= 0 && b.kind <= 7, "a binding kind is a known one");
                // Kind 0 and code -1 must come together; either one alone fails.
                fuzz_check((b.kind == 0) == (b.code == -1), "an unbound slot has no code");
                char label[64];
                bind_n64_cfg_label(b.kind, b.code, label, sizeof label);
            }
    FuzzEdit e = fuzz_edit_of(data, size, N64_DEVICES, N64_INPUTS, N64_SLOTS);
    // The remainder is 0 to 6, so kind is 1 to 7 and never unbound: a hash of 13 gives 7.
    const int kind = 1 + (int)(fuzz_hash(data, size) % 7);
    if (bind_n64_cfg_set(path.c_str(), e.player, e.action, e.slot, kind, 2)) {
        g_n64_binds_loaded = false;
        // Both start at -1, which cannot match, so a get that fills in nothing fails the check.
        int k = -1, code = -1;
        bind_n64_cfg_get(path.c_str(), e.player, e.action, e.slot, &k, &code);
        fuzz_check(k == kind && code == 2, "an edit reads back");
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("input.cfg", [](const char* p) { g_n64_binds_loaded = false; bind_n64_cfg_open(p); });
}
