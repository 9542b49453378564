// The input script of --script: the input is the file. A script that loads
// is stepped for a bounded number of frames against a built machine (its
// pokes land in work RAM, its loadstate lines read slots of this target's
// own folder, its dumps are written there), and every entry it kept must
// hold what the reader promises.
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/input_script.h"
#include "desktop/main_loop.h"
#include "runtime/machine.h"
#include "runtime/state/savestate.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KORVANE_DUMP_DIR", fuzz_path("dumps").c_str(), 1);
    fuzz_write(fuzz_path("dumps/.keep"), "", 0);
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s", fuzz_path("saves").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMachineOptions options;
    fuzz_check(fuzz_machine_use(options), "the machine is built");
    const std::string path = fuzz_path("script.txt");
    fuzz_write(path, data, size);
    script_reset();
    if (!script_load(path.c_str())) {
        fuzz_check(!script_active() && script_entry_count() == 0, "a refused script keeps nothing");
        return 0;
    }
    for (int i = 0; i < script_entry_count(); i++) {
        const ScriptEntry* e = script_entry(i);
        fuzz_check(e->length >= 0 && e->length <= SCRIPT_POKE_MAX_BYTES, "a poke holds at most its bytes");
        fuzz_check(std::memchr(e->name, 0, sizeof e->name) != nullptr, "a dump name ends inside its field");
        fuzz_check(!std::strpbrk(e->name, "/\\") && std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0,
                   "a dump name stays in its folder");
        fuzz_check(e->count >= 0 && e->wait >= 0, "counts are not negative");
    }
    // A bounded run: a script may wait longer than any fuzz run.
    g_turbo = false;
    for (int frame = 0; frame < 400 && !script_quit(); frame++) script_step();
    script_reset();
    g_turbo = false;
    savestate_load_mem(fuzz_machine_good_image().data(), fuzz_machine_good_image().size());
    return 0;
}
