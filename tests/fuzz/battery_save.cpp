// Battery saves: the input is save.srm (with, by the input's hash, a
// save.srm.bak beside it or none, as an interrupted rotation leaves it),
// read into a LoROM machine's 8 KiB battery RAM and saved again; a file
// that was read whole is what the next save rotates, and a file that could
// not be read is kept aside byte for byte as save.srm.unreadable while the
// run's save takes its place, read whole by the next start.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/machine.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/savestate.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_check(fuzz_machine_use(FuzzMachineOptions{}), "the machine is built");
    fuzz_clear_dir();
    std::snprintf(g_save_dir, sizeof g_save_dir, "%s", fuzz_dir().c_str());
    const std::string save = fuzz_path("save.srm");
    const uint32_t h = fuzz_hash(data, size);
    if (h & 1) fuzz_write(save, data, size);
    if (h & 2) fuzz_write(save + ".bak", data, size / 2);
    if (h & 4) fuzz_write(save + ".tmp", data, size / 3);
    bool read = sram_load();
    for (int32_t i = 0; i < g_sram_size; i++) g_sram[i] ^= 0x5A;
    sram_save();
    if (!read && (h & 1)) {
        fuzz_check(fuzz_read(save + ".unreadable") == std::string((const char*)data, size),
                   "a file not read whole is kept aside as it was");
    }
    const std::string saved((const char*)g_sram, (size_t)g_sram_size);
    fuzz_check(sram_load(), "the run's save is read whole by the next start");
    fuzz_check(std::string((const char*)g_sram, (size_t)g_sram_size) == saved, "the next start has the run's progress");
    return 0;
}
