// Cue sheets: the input is a bundle (see fuzz_support.h) whose first file
// is "game.cue", with the files it names after it ("@@ track01.bin"). The
// sheet's first file is looked up and the disc identified from it; a FILE
// name never leads outside the sheet's folder.
#include <cstring>
#include <string>

#include "launcher/media/disc_set.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    const std::string disc = fuzz_path("disc");
    fuzz_write_bundle(disc, fuzz_split_bundle(data, size, "game.cue"));
    const std::string cue = disc + "/game.cue";
    char first[1024];
    int32_t tracks = -1;
    if (disc_cue_first_file(cue.c_str(), first, sizeof first, &tracks)) {
        fuzz_check(std::strncmp(first, disc.c_str(), disc.size()) == 0, "the first file lies in the sheet's folder");
        fuzz_check(std::strstr(first + disc.size(), "/../") == nullptr, "the first file does not climb out");
        fuzz_check(tracks >= 0, "a track count is not negative");
    }
    DiscInfo info;
    std::memset(&info, 0x55, sizeof info);
    disc_identify_fallback(cue.c_str(), "SLUS-00001", "", &info);
    fuzz_check(std::memchr(info.serial, 0, sizeof info.serial) && std::memchr(info.region, 0, sizeof info.region) &&
                   std::memchr(info.layout_message, 0, sizeof info.layout_message),
               "the disc record's texts end");
    return 0;
}
