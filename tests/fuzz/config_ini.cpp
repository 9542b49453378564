// config.ini: the input is a bundle (see fuzz_support.h) whose first file
// is config.ini, with the files it includes after it ("@@ extra.ini"). The
// host reads it as at start-up, every value lands in its range, and two
// properties of the writer hold for any file:
//  - Every row that differs from an empty record, set in place in the file
//    itself (nearly every row of the writer), leaves a file that the same
//    write no longer changes: the writer finds again each line it set.
//  - The keys that differ from what an empty config.ini reads to, written
//    into an empty file, read back to the same record: the same write over
//    it changes nothing.
#include <cstring>
#include <string>

#include "desktop/config.h"
#include "desktop/desktop_config.h"
#include "desktop/title.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_ranges()
{
    fuzz_check(strnlen(g_config.player_name, sizeof g_config.player_name) < sizeof g_config.player_name,
               "the player name ends");
    fuzz_check(strnlen(g_config.renderer, sizeof g_config.renderer) < sizeof g_config.renderer, "the renderer ends");
    fuzz_check(g_config.volume >= 0 && g_config.volume <= 100, "the volume is a percentage");
    fuzz_check(g_config.vsync <= 2 && g_config.fullscreen <= 2 && g_config.display_aspect <= 2,
               "the switches are in range");
    fuzz_check(g_config.output_method <= OUTPUT_METHOD_OPENGL, "the output method is a known one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    fuzz_write_bundle(fuzz_dir(), fuzz_split_bundle(data, size, "config.ini"));
    const std::string path = fuzz_path("config.ini");
    g_title = nullptr;

    // What an empty config.ini reads to: the values no line gave.
    const std::string empty = fuzz_path("empty.ini");
    fuzz_write(empty, "", 0);
    config_reset_for_tests();
    config_read(empty.c_str());
    const Config defaults = g_config;

    config_reset_for_tests();
    config_read(path.c_str());
    check_ranges();
    for (int list = 0; list < 2; list++) input_pad_binding_lookup(list, 0xFFFu);
    input_key_command_lookup(0x72, 0x40);

    const Config blank{};
    const std::string in_place = fuzz_path("in-place.ini");
    bool exists = false;
    const std::string input = fuzz_read(path, &exists);
    if (exists) {
        fuzz_write(in_place, input);
        config_write_changed(in_place.c_str(), &blank);
        const std::string once = fuzz_read(in_place);
        config_write_changed(in_place.c_str(), &blank);
        fuzz_check(fuzz_read(in_place) == once, "the same write over a written config.ini changes nothing");
    }

    const std::string out = fuzz_path("rewritten.ini");
    fuzz_write(out, "", 0);
    config_write_changed(out.c_str(), &defaults);
    const std::string first = fuzz_read(out);
    config_reset_for_tests();
    config_read(out.c_str());
    check_ranges();
    config_write_changed(out.c_str(), &defaults);
    fuzz_check(fuzz_read(out) == first, "a written config.ini reads back to what was written");
    config_reset_for_tests();
    return 0;
}
