// config.ini: the input is a bundle (see fuzz_support.h) whose first file
// is config.ini, with the files it includes after it ("@@ extra.ini"). The
// host reads it as at start-up (config.local.ini too, when the bundle has
// one), every value lands in its range, and the file the host writes from
// it reads to the same file again.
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
    config_reset_for_tests();
    config_read(path.c_str());
    check_ranges();
    for (int list = 0; list < 2; list++) input_pad_binding_lookup(list, 0xFFFu);
    input_key_command_lookup(0x72, 0x40);

    // Every key whose value differs from an empty record is written: most
    // of the writer's rows, whatever the input left.
    const std::string out = fuzz_path("rewritten.ini");
    const Config blank{};
    config_write_changed(out.c_str(), &blank);
    const std::string first = fuzz_read(out);
    config_reset_for_tests();
    config_read(out.c_str());
    check_ranges();
    config_write_changed(out.c_str(), &blank);
    fuzz_check(fuzz_read(out) == first, "a rewritten config.ini rewrites to itself");
    config_reset_for_tests();
    return 0;
}
