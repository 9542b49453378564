// Battery-save import: the input is the file the player chose. It replaces
// the save (the previous one kept as ".bak"), or is refused with the save
// left byte for byte; then the save is cleared the same way. The game's
// battery RAM is 64 bytes here: only a file that holds them whole (with
// nothing but padding past them) is taken, and only those 64 bytes.
#include <cstdio>
#include <string>

#include "launcher/media/battery_import.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::string save = fuzz_path("game.srm"), chosen = fuzz_path("other.srm");
    const std::string old_save = "previous battery save";
    fuzz_write(save, old_save);
    fuzz_write(chosen, data, size);
    char error[256] = "";
    bool exists = false;
    const long long ram_size = 64;
    if (sram_import_file(save.c_str(), chosen.c_str(), ram_size, error, sizeof error)) {
        fuzz_check(size >= (size_t)ram_size, "a short file is refused");
        fuzz_check(fuzz_read(save, &exists) == std::string((const char*)data, (size_t)ram_size),
                   "the save is the chosen file's battery RAM");
        fuzz_check(fuzz_read(save + ".bak", &exists) == old_save, "the previous save is kept");
    } else {
        fuzz_check(error[0] != 0, "a refused import says why");
        fuzz_check(fuzz_read(save, &exists) == old_save, "a refused import keeps the save");
    }
    const std::string before = fuzz_read(save, &exists);
    if (sram_clear_file(save.c_str(), error, sizeof error)) {
        fuzz_read(save, &exists);
        fuzz_check(!exists, "a cleared save is gone");
        fuzz_check(fuzz_read(save + ".bak", &exists) == before, "a cleared save is kept as the backup");
    }
    return 0;
}
