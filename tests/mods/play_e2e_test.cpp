// End to end: two .cartpak packages installed through the installer into
// the "mods/preloaded" folder beside a private copy of the program, features
// switched on in state.toml, and `korvane` started headless on the test ROM.
// The run must show the package's variant active, the MSU-1 unit playing
// from the package's pack, the trusted plugin's hook on the $2140 writes (in
// the state dump) and the catalog open; a plan the resolver refuses must end
// the start with its message and exit code and change no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "mods/installer.h"
#include "runtime/hash.h"
#include "support/child_process.h"
#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string sha256_of(const std::string& bytes) {
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    hash_hex_lower(digest, 32, hex);
    return hex;
}

fs::path cartpak(const fs::path& path, const std::string& manifest) {
    zip_builder::Bytes bytes = zip_builder::make_zip({zip_builder::stored("manifest.toml", manifest)});
    write_whole_file(path.string(), std::string(bytes.begin(), bytes.end()));
    return path;
}

// Every file below root as "path=content" lines, sorted; the report every
// exit writes is left out.
std::string snapshot(const fs::path& root) {
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->path().filename() == "last_run_report.json") continue;
        lines.push_back(it->is_directory() ? rel + "/" : rel + "=" + read_whole_file(it->path().string()));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// The cpu_wr lines of an .apu.tsv dump as "port=value".
std::vector<std::string> cpu_port_writes(const std::string& tsv) {
    std::vector<std::string> out;
    std::istringstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string x;
        while (std::getline(fields, x, '\t')) f.push_back(x);
        if (f.size() >= 6 && f[3] == "cpu_wr") out.push_back(f[4] + "=" + f[5]);
    }
    return out;
}

TEST(ModsEndToEnd, InstalledPackagesChangeTheGameAndARefusedPlanChangesNothing) {
    if (!fs::exists(KORVANE_MODS_TITLE_EXE) || !fs::exists(KORVANE_MODS_TITLE_ROM))
        GTEST_SKIP() << "the test program or its ROM is not built";
    const std::string dir = fresh_test_dir();
    const std::string exe = private_program_copy(KORVANE_MODS_TITLE_EXE, dir);
    const fs::path mods = fs::path(dir) / "bin" / "mods" / "preloaded";
    const std::string rom = dir + "/game.sfc";
    fs::copy_file(KORVANE_MODS_TITLE_ROM, rom);
    const std::string target = "[[target]]\ngame_id = \"mods-e2e-usa\"\nrom_sha256 = \"" +
                               sha256_of(read_whole_file(rom)) + "\"\n";

    // The MSU-1 pack the player points the music package at: one data file
    // and one track.
    fs::create_directories(dir + "/pack");
    write_whole_file(dir + "/pack/theme.msu", "MSU!more data");
    write_whole_file(dir + "/pack/theme-1.pcm", std::string("MSU1\0\0\0\0", 8) + std::string(4096, '\0'));

    const std::string music =
        "format_version = 1\nid = \"e2e.music\"\nversion = \"1.0.0\"\nname = \"Music\"\n" + target +
        "[[feature]]\nid = \"soundtrack\"\nname = \"Soundtrack\"\n"
        "[[feature]]\nid = \"extras\"\nname = \"Extras\"\n"
        "[[feature]]\nid = \"needs-rom\"\nname = \"Needs a ROM\"\n"
        "[[resource]]\nfeature = \"soundtrack\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\nformat = \"folder\"\n"
        "identity = \"snes.msu1.pack\"\n"
        "[[external_rom]]\nfeature = \"needs-rom\"\nid = \"source\"\nlabel = \"Source ROM\"\n"
        "[[variant]]\nfeature = \"soundtrack\"\nid = \"e2e.remix\"\nmodule = \"remix\"\nselector_group = \"music\"\n"
        "[[variant]]\nfeature = \"extras\"\nid = \"e2e.hidden\"\nmodule = \"hidden\"\n";
    const std::string tap =
        "format_version = 1\nid = \"e2e.porttap\"\nversion = \"2.0\"\nname = \"Port tap\"\n" + target +
        "[[feature]]\nid = \"tap\"\nname = \"Tap the sound ports\"\n"
        "[[plugin]]\nfeature = \"tap\"\nid = \"korvane.test.port-tap\"\n";
    for (const auto& [name, text] : {std::pair{"music", music}, std::pair{"tap", tap}}) {
        std::string error;
        ASSERT_TRUE(mod_install_archive(mods, cartpak(fs::path(dir) / (std::string(name) + ".cartpak"), text), nullptr,
                                        nullptr, &error, false))
            << error;
    }
    const std::string state =
        "format_version = 1\n\n[[feature]]\npackage_id = \"e2e.music\"\nid = \"soundtrack\"\nenabled = true\n"
        "\n[[resource]]\npackage_id = \"e2e.music\"\nfeature_id = \"soundtrack\"\nid = \"pack\"\npath = \"" + dir +
        "/pack\"\n\n[[feature]]\npackage_id = \"e2e.porttap\"\nid = \"tap\"\nenabled = true\n";
    write_whole_file((mods / "state.toml").string(), state);

    write_whole_file(dir + "/run.script", "until 000C == E2 600\nwait 2\ndump mods\nquit\n");
    fs::create_directories(dir + "/dumps");
    const std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "dummy"},
                                                    {"SDL_AUDIODRIVER", "dummy"},
                                                    {"KORVANE_NO_LAUNCHER", "\x01unset"},
                                                    {"KORVANE_DUMP_DIR", dir + "/dumps"},
                                                    {"KORVANE_MSU1", "auto"}};
    ChildResult r = run_child(exe, {"korvane", "--rom", rom, "--script", dir + "/run.script"}, dir, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(has(r.err, "mods: unavailable")) << r.err;
    EXPECT_TRUE(has(r.err, "[mods] KORVANE_MSU1 'auto' gives way to the MSU-1 pack of e2e.music/soundtrack: " + dir +
                               "/pack\n"))
        << r.err;

    // The variant of the enabled feature reached the game; the one of the
    // feature left off was never offered.
    EXPECT_TRUE(has(r.err, "[mods-e2e] variant offered: e2e.remix (module remix, package e2e.music, feature "
                           "soundtrack, not yet checked)\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "[mods-e2e] variant active: e2e.remix\n")) << r.err;
    EXPECT_FALSE(has(r.err, "e2e.hidden")) << r.err;
    EXPECT_TRUE(has(r.err, "[mods-e2e] port tap installed\n")) << r.err;

    // The MSU-1 unit found the pack in the folder and read from it.
    EXPECT_TRUE(has(r.out, "[MSU-1] pack base auto-detected: " + dir + "/pack/theme (1 tracks)\n")) << r.out;
    const std::string wram = read_whole_file(dir + "/dumps/mods.wram.bin");
    ASSERT_EQ(wram.size(), 131072u) << r.err;
    EXPECT_EQ(wram.substr(0, 6), "S-MSU1");
    EXPECT_EQ(wram.substr(6, 4), "MSU!");
    EXPECT_EQ((uint8_t)wram[0x0A], 0x01) << "track 1 opened";
    EXPECT_EQ((uint8_t)wram[0x0B], 0x09) << "track 9 is missing";
    EXPECT_EQ((uint8_t)wram[0x0C], 0xE2);

    // The plugin's hook saw the three $2140 writes and kept $22 from the
    // sound CPU; its frame hook ran every frame.
    EXPECT_EQ((uint8_t)wram[0x1F00], 3);
    EXPECT_EQ((uint8_t)wram[0x1F01], 0x33);
    EXPECT_GT((uint8_t)wram[0x1F02], 0);
    const std::vector<std::string> writes = cpu_port_writes(read_whole_file(dir + "/dumps/mods.apu.tsv"));
    EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + std::min<size_t>(writes.size(), 3)),
              (std::vector<std::string>{"0=11", "0=33", "1=44"}));

    // Play made the choices durable.
    const std::string written = read_whole_file((mods / "state.toml").string());
    EXPECT_TRUE(has(written, "[[package]]\nid = \"e2e.music\"\nversion = \"1.0.0\"\n")) << written;
    EXPECT_TRUE(has(written, "id = \"tap\"\nenabled = true\n")) << written;

    // A feature whose required ROM is not chosen: the resolver refuses the
    // plan, the start ends with its message, and no file changes.
    write_whole_file((mods / "state.toml").string(),
                     written + "\n[[feature]]\npackage_id = \"e2e.music\"\nid = \"needs-rom\"\nenabled = true\n");
    const std::string before = snapshot(dir);
    r = run_child(exe, {"korvane", "--rom", rom, "--script", dir + "/run.script"}, dir, env);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n")) << r.err;
    EXPECT_FALSE(has(r.err, "port tap installed")) << r.err;
    EXPECT_EQ(snapshot(dir), before);
    fs::remove_all(dir);
}

}  // namespace
