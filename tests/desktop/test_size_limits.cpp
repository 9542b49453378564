// Files far larger than their readers take (a 2 GB sparse file standing in
// for a ROM, a configuration, a mod package, ...) are refused from their
// size, before anything is read: each reader runs in a child whose address
// space cannot grow anywhere near the file's size, and must say what is
// wrong with the file. The shared reader itself: a FIFO is refused without
// waiting on it, and a file that reads longer than it measured is refused
// once it passes the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/config.h"
#include "desktop/paths.h"
#include "desktop/rom_identity.h"
#include "launcher/media/media_file.h"
#include "mods/manifest.h"
#include "mods/mod_state.h"
#include "mods/zip_reader.h"
#include "runtime/bounded_read.h"
#include "tests/support/child_process.h"
#include "tests/support/small_address_space.h"

namespace {

// Checks that oversized input is refused by its size, first through the readers built for each
// kind of file and then through the bounded reader itself. For each row of the first table the
// parent makes a sparse file of kBig bytes, runs the row's reader under the address space limit
// and removes the file. A row answers with a string, empty for success and otherwise saying what
// went wrong, and the parent compares it. The second test runs directly in the test process and
// looks at the returned buffer, the status and the wording of the problem.
const unsigned long long kBig = 2ull << 30;  // 2,147,483,648 bytes

// Writes an empty file and then extends it with truncate, which sets the size without writing
// data, so 2 GB takes up hardly any disk space on a file system with sparse files. A failed ASSERT
// leaves only this helper; the caller carries on.
void make_sparse(const std::string& path, unsigned long long size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_whole_file(path, "");
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0) << path;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Returns an empty string on a match and a description otherwise, the same convention as the rows
// of the table, so a row can return the result directly. A gtest check failing inside the child
// would not be counted by the parent.
std::string expect_has(const std::string& text, const std::string& what)
{
    return has(text, what) ? "" : "'" + text + "' does not say '" + what + "'";
}

}  // namespace

TEST(SizeLimits, EveryReaderRefusesAFileFarTooLargeWithoutReadingIt)
{
    const std::string d = fresh_test_dir();
    const struct {
        const char* reader;
        const char* file;  // under d, made 2 GB
        std::function<std::string(const std::string& path)> run;
    } cases[] = {
        {"ROM file", "big.sfc",
         [](const std::string& path) -> std::string {
             DesktopRomFile rom;
             if (desktop_read_rom_file(path.c_str(), &rom)) return "read";
             // The refusal must still carry the measured size, since the message shown to the user
             // is built from it.
             if (!rom.too_large || rom.file_size != kBig) return "not refused for its size";
             return "";
         }},
        {"ROM verdict and the start's refusal", "big.sfc",
         [](const std::string& path) -> std::string {
             RomIdentity id;
             char why[256] = "";
             // Being too large is a verdict and not a failure to examine: the call has to succeed,
             // and the refusal is then asked of the identity it filled in.
             if (!rom_identity_examine_file(path.c_str(), nullptr, &id, why, sizeof why))
                 return std::string("no verdict: ") + why;
             if (!rom_identity_refused(&id)) return "not refused";
             char problem[256];
             rom_identity_problem(&id, problem, sizeof problem);
             std::string bad =
                 expect_has(problem, "at 2,147,483,648 bytes it is larger than any SNES cartridge (16 MiB at most)");
             if (!bad.empty()) return bad;
             char text[2048];
             // Here true means that the ROM is refused and text holds the reason.
             if (!desktop_rom_refusal(path.c_str(), text, sizeof text)) return "the start is not refused";
             return expect_has(text, "is not a SNES ROM: at 2,147,483,648 bytes it is larger than any SNES cartridge");
         }},
        {"config.ini", "config.ini",
         [](const std::string& path) -> std::string {
             config_reset_for_tests();
             config_read(path.c_str());
             if (config_notes_count() < 1) return "no note";
             return expect_has(config_notes_at(0), path + ": the file is 2,147,483,648 bytes, more than the "
                                                          "16,777,216 bytes it can be; it is not read");
         }},
        {"an include of config.ini", "inc/big.ini",
         [](const std::string& path) -> std::string {
             std::string top = std::filesystem::path(path).parent_path().string() + "/top.ini";
             // top.ini is put beside big.ini and names it without a directory, so the include has
             // to be resolved from the directory of the including file.
             write_whole_file(top, "[Sound]\nVolume = 40\n!include big.ini\n");
             config_reset_for_tests();
             config_read(top.c_str());
             // The refused include must not cost the rest of the file: the volume set above it
             // still counts.
             if (g_config.volume != 40) return "the including file was not read";
             if (config_notes_count() != 1) return "no note";
             // The include is the third line of top.ini, hence ":3:" in the note.
             return expect_has(config_notes_at(0), top + ":3: not including " + path);
         }},
        {"a text file of the host", "keys.ini",
         [](const std::string& path) -> std::string {
             BoundedRead info;
             // Starts at a value other than 0, so the check below proves that the refusal resets
             // it.
             size_t n = 7;
             char* text = text_read_file(path.c_str(), &n, &info);
             if (text) return "read";
             if (info.status != BOUNDED_READ_TOO_LARGE || info.size != kBig || n != 0) return "not refused for its size";
             return "";
         }},
        {"mod package", "pack.cartpak",
         [](const std::string& path) -> std::string {
             std::vector<uint8_t> bytes;
             std::string error;
             if (zip_read_file(path, bytes, &error)) return "read";
             return expect_has(error, "archive is too large: 2,147,483,648 bytes");
         }},
        {"mod manifest", "pkg/manifest.toml",
         [](const std::string& path) -> std::string {
             PackageManifest m;
             std::string error;
             if (mod_parse_manifest(path, m, &error)) return "read";
             return expect_has(error, "manifest is too large to read: " + path + " is 2,147,483,648 bytes");
         }},
        {"mod state", "mods/state.toml",
         [](const std::string& path) -> std::string {
             ModPackageStateMap packages;
             ModSharedResourceMap shared;
             std::string error;
             // The reader is given the directory and finds state.toml in it, so the parent of the
             // made file is passed.
             if (mod_state_read_file(std::filesystem::path(path).parent_path(), packages, shared, nullptr, nullptr,
                                     &error))
                 return "read";
             return expect_has(error, "cannot read mod state");
         }},
        {"ROM patch", "fix.bps",
         [](const std::string& path) -> std::string {
             uint8_t* data = nullptr;
             size_t n = 0;
             // The limit is 16 x 1,048,576 = 16,777,216 bytes, far below the 2 GB of the file.
             if (media_read_whole(path.c_str(), 16u << 20, &data, &n)) return "read";
             // After a refusal the pointer must be null and the count 0, so the caller has nothing
             // to release.
             return data == nullptr && n == 0 ? "" : "left a buffer";
         }},
    };
    for (const auto& c : cases) {
        std::string path = d + "/" + c.file;
        make_sparse(path, kBig);
        // The file is made outside and only the reader runs under the limit. A reader that tried
        // to load the file would run out of address space instead of returning its message.
        std::string result = in_small_address_space([&] { return c.run(path); });
        EXPECT_EQ(result, "") << c.reader;
        // Two rows use big.sfc, so each starts from a file made for it alone.
        std::filesystem::remove(path);
    }
}

// Calls the shared reader directly, with small limits, and checks both what it returns and how
// each refusal is worded.
TEST(SizeLimits, TheSharedReaderNeverWaitsAndStopsAtItsLimit)
{
    const std::string d = fresh_test_dir();
    BoundedRead info;
    size_t n = 0;
    // A FIFO nothing writes to: refused at once, where an open would wait.
    std::string fifo = d + "/pipe.sfc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(bounded_read_file(fifo.c_str(), 1024, &n, &info), nullptr);
    EXPECT_EQ(info.status, BOUNDED_READ_NOT_A_FILE);
    // The variants that return a stream or a descriptor must refuse the FIFO as well, each with
    // its own failure value: null or -1.
    EXPECT_EQ(bounded_fopen(fifo.c_str(), 1024, &info), nullptr);
    EXPECT_EQ(bounded_open(fifo.c_str(), 1024, &info), -1);
    // A file that measures 0 bytes and reads more (as files of /proc do)
    // stands for one that grows while it is read: refused past the limit,
    // taken within it.
    EXPECT_EQ(bounded_read_file("/proc/self/maps", 16, &n, &info), nullptr);
    EXPECT_EQ(info.status, BOUNDED_READ_TOO_LARGE);
    // The status is the same as for a file measured as too large; this flag tells the two apart
    // and selects the wording that follows.
    EXPECT_EQ(info.grew, 1);
    char problem[160];
    bounded_read_problem(&info, problem, sizeof problem);
    EXPECT_STREQ(problem, "grew past the 16 bytes it can be while it was read");
    // The same file with a limit of 1,048,576 bytes is read whole, although its measured size is
    // 0: the measurement must not be taken as the end of the data.
    uint8_t* maps = bounded_read_file("/proc/self/maps", 1 << 20, &n, &info);
    ASSERT_NE(maps, nullptr);
    EXPECT_GT(n, 16u);
    // A zero byte follows the data and is not counted in n, so the buffer can also be used as a C
    // string.
    EXPECT_EQ(maps[n], 0);
    // The buffer belongs to the caller, who releases it with free.
    std::free(maps);
    // The limit itself is taken; one byte more is not.
    const struct {
        const char* name;
        std::string text;
        uint64_t limit;
        int32_t status;
        const char* problem;
    } cases[] = {
        {"at the limit", "12345678", 8, BOUNDED_READ_OK, ""},
        {"one byte over", "123456789", 8, BOUNDED_READ_TOO_LARGE, "is 9 bytes, more than the 8 bytes it can be"},
        {"empty", "", 8, BOUNDED_READ_OK, ""},
    };
    // The row's name is also its file name. With a limit of 8, the text of 8 bytes is accepted and
    // the one of 9 is refused from its size.
    for (const auto& c : cases) {
        std::string path = d + "/" + c.name;
        write_whole_file(path, c.text);
        uint8_t* data = bounded_read_file(path.c_str(), c.limit, &n, &info);
        EXPECT_EQ(info.status, c.status) << c.name;
        bounded_read_problem(&info, problem, sizeof problem);
        EXPECT_STREQ(problem, c.problem) << c.name;
        if (c.status == BOUNDED_READ_OK) {
            // This holds for the empty file too: success gives a buffer with only the terminating
            // zero and n at 0, so null always means a refusal here.
            ASSERT_NE(data, nullptr) << c.name;
            EXPECT_EQ(std::string((const char*)data, n), c.text);
            EXPECT_EQ(data[n], 0);
        } else {
            EXPECT_EQ(data, nullptr) << c.name;
        }
        // Also reached after a refusal, where data is null and free does nothing.
        std::free(data);
    }
    // What cannot be read says why.
    std::filesystem::create_directories(d + "/folder");
    // A directory can be opened on some systems but not read as a file, so it gets a reason of its
    // own, distinct from that of a missing path.
    EXPECT_EQ(bounded_read_file((d + "/folder").c_str(), 8, &n, &info), nullptr);
    bounded_read_problem(&info, problem, sizeof problem);
    EXPECT_STREQ(problem, "is a directory");
    EXPECT_EQ(bounded_read_file((d + "/missing").c_str(), 8, &n, &info), nullptr);
    bounded_read_problem(&info, problem, sizeof problem);
    EXPECT_STREQ(problem, "does not exist");
}
