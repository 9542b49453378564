// The launcher's pointer files (rom.cfg, disc.cfg, bios.cfg) and the
// discovery of a disc set's other discs by their names. The input is a
// bundle: the text before the first "@@ name" line is rom.cfg, the other
// files are named (disc.cfg, bios.cfg, the disc images a pointer names),
// all written into the target's folder, which is the working directory.
// The input's hash picks the console (a disc set of three discs or a
// cartridge), the pointer file the descriptor names and the field sizes.
// The launcher state is built from them as at start-up, every disc is
// looked for beside the located one, and the names are derived over every
// pointer's text. Texts end inside their fields, and a derived name differs
// from its source only in the last path component.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "desktop/desktop_config.h"
#include "desktop/launcher_bridge.h"
#include "launcher/media/disc_set.h"
#include "launcher/media/game_selection.h"
#include "launcher/media/selection_files.h"
#include "launcher/state/launcher_state.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void derive_all(const char* source, uint32_t h)
{
    static const char* const words[] = {"disc", "cd", "Disk", ""};
    char out[600];
    for (int k = 0; k < 4; k++) {
        const size_t size = k == 3 ? 1 + (h >> 20) % sizeof out : sizeof out;
        std::memset(out, 'X', sizeof out);
        int n = oui_derive_disc_names(source, words[k], (h >> k) & 1, 1 + (int)(h >> 4) % 3, 1 + (int)(h >> 6) % 11,
                                      out, size);
        if (n <= 0) continue;
        fuzz_check(std::memchr(out, 0, size) != nullptr, "a derived name ends inside its field");
        const char* slash = std::strrchr(source, '/');
        const size_t folder = slash ? (size_t)(slash - source) + 1 : 0;
        fuzz_check(std::strncmp(out, source, folder) == 0, "a derived name keeps the folders of its source");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_check(chdir(fuzz_dir().c_str()) == 0, "the target's folder is the working directory");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_clear_dir();
    fuzz_write_bundle(fuzz_dir(), fuzz_split_bundle(data, size, "rom.cfg"));
    const uint32_t h = fuzz_hash(data, size);

    static const char* const names[] = {"rom.cfg", "disc.cfg", "bios.cfg"};
    for (const char* name : names) {
        char out[1024];
        const size_t field = 1 + h % sizeof out;
        std::memset(out, 'X', sizeof out);
        if (oui_read_path_file(name, out, field)) {
            fuzz_check(std::memchr(out, 0, field) != nullptr, "a pointer's path ends inside its field");
            derive_all(out, h);
        }
    }

    static const DiscEntry rows[] = {
        {1, nullptr, "Game (Disc 1).cue"}, {2, "Second", "Game (Disc 2).cue"}, {0, nullptr, "game cd3.bin"}};
    static const char* const cfg_names[] = {nullptr, "rom.cfg", "disc.cfg", "game.cfg"};
    LauncherDescriptor desc{};
    const bool discs = (h >> 8) & 1;
    launcher_bridge_platform_info(discs ? "psx" : "snes", &desc);
    desc.no_selection_files = 1;
    desc.cfg_file_name = cfg_names[(h >> 9) % 4];
    if (discs) {
        desc.disc_table = rows;
        desc.disc_count = 3;
    }
    DesktopConfig config{};
    config.current_disc = (int32_t)((h >> 11) % 5) - 1;
    std::unique_ptr<LauncherState> state(new LauncherState);
    *state = LauncherState{};
    oui_state_init(state.get(), &config, &desc, (h >> 14) & 1 ? "Game (Disc 1).cue" : nullptr);
    fuzz_check(std::memchr(state->media.game.game_path, 0, sizeof state->media.game.game_path) != nullptr,
               "the game path ends inside its field");
    oui_disc_set_consistent(state.get());
    for (int32_t i = 0; i < oui_disc_count(state.get()); i++) {
        const char* path = disc_set_path(&state->media.discs, i);
        fuzz_check(std::strlen(path) < sizeof state->media.discs.disc_paths[0], "a disc path fits its field");
        derive_all(path, h);
        disc_set_present(&state->media.discs, i);
        disc_set_expected_name(&state->media.discs, i);
    }
    return 0;
}
