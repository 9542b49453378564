// The Game Boy runtime_prefs.ini keyboard bindings: the input is the file;
// it is opened, every key checked, one key set and read back.
#include "launcher/input/gb_prefs.h"
#include "tests/fuzz/binding_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path("runtime_prefs.ini");
    fuzz_write(path, data, size);
    g_gb_loaded = false;
    bind_gb_open(path.c_str());
    fuzz_check_keys(&g_gb_keys[0][0], GB_ACTIONS * GB_SLOTS, "a key is a scancode");
    FuzzEdit e = fuzz_edit_of(data, size, 1, GB_ACTIONS, GB_SLOTS);
    if (bind_gb_set(path.c_str(), e.action, e.slot, e.key)) {
        g_gb_loaded = false;
        fuzz_check(bind_gb_get(path.c_str(), e.action, e.slot) == e.key, "an edit reads back");
    }
    return 0;
}

std::vector<FuzzSeed> fuzz_seeds()
{
    return fuzz_default_file_seed("runtime_prefs.ini", [](const char* p) { g_gb_loaded = false; bind_gb_open(p); });
}
