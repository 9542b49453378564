// Game password record and battery-save import and clear.
#include "launcher/media/battery_import.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/media/media_file.h"
#include "media_test_files.h"
#include "runtime/machine.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/savestate.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// The game's battery RAM in these cases.
static const long long k_ram = 8192;

static MediaBytes record_of(const char* digits, int check_delta = 0)
{
    MediaBytes r = {'T', 'K', 'W', 'P', 'A', 'S', 'S', 0, 1};
    uint8_t d[12];
    for (int i = 0; i < 12; ++i) r.push_back(d[i] = (uint8_t)(digits[i] - '0'));
    r.push_back((uint8_t)(game_password_check_byte(d) + check_delta));
    return r;
}

TEST(GamePassword, ParseAcceptsTwelveDigitsOneToEight)
{
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"1234-5678-1234", true},     {"123456781234", true},     {" 1 2 3 4\t5678-1-2-3-4\r\n", true},
        {"1234-5678-12345", false},   {"1234-5678-123", false},   {"1234-5678-1230", false},
        {"1234-5678-1239", false},    {"1234x5678-1234", false},  {"", false},
    };
    for (const Case& c : cases) {
        uint8_t d[12];
        EXPECT_EQ(game_password_parse(c.text, d), c.ok) << c.text;
    }
}

TEST(GamePassword, SaveFileRecordRoundTrip)
{
    std::string dir = fresh_test_dir();
    std::string save = dir + "/game.sav";
    MediaBytes old = media_pattern(100, 3);
    media_write(save, old);
    GamePasswordPlace place{save.c_str(), nullptr, 0, 0};
    ASSERT_TRUE(game_password_write(&place, "8765 4321 1234"));
    MediaBytes now = media_read(save);
    ASSERT_EQ(now.size(), 2048u);  // grown to the default minimum size
    EXPECT_EQ(MediaBytes(now.begin(), now.begin() + 22), record_of("876543211234"));
    EXPECT_EQ(MediaBytes(now.begin() + 22, now.begin() + 100), MediaBytes(old.begin() + 22, old.end()));
    EXPECT_EQ(MediaBytes(now.begin() + 100, now.end()), MediaBytes(1948, 0));
    char shown[128];
    game_password_read(&place, shown, sizeof shown);
    EXPECT_STREQ(shown, "8765-4321-1234");

    // An offset beyond the minimum size grows the file to offset + 22.
    GamePasswordPlace far{save.c_str(), nullptr, 0, 4000};
    ASSERT_TRUE(game_password_write(&far, "111122223333"));
    EXPECT_EQ(media_read(save).size(), 4022u);
    game_password_read(&far, shown, sizeof shown);
    EXPECT_STREQ(shown, "1111-2222-3333");

    // Refused texts write nothing.
    MediaBytes before = media_read(save);
    EXPECT_FALSE(game_password_write(&far, "1111-2222-333"));
    EXPECT_FALSE(game_password_write(&far, ""));
    EXPECT_EQ(media_read(save), before);
}

TEST(GamePassword, DamagedRecordsReadAsNone)
{
    std::string dir = fresh_test_dir();
    std::string save = dir + "/game.sav";
    GamePasswordPlace place{save.c_str(), nullptr, 0, 0};
    struct Case {
        const char* name;
        MediaBytes bytes;
    } cases[] = {
        {"check byte off by one", record_of("123412341234", 1)},
        {"bad magic", [] { MediaBytes r = record_of("123412341234"); r[0] = 'X'; return r; }()},
        {"version 2", [] { MediaBytes r = record_of("123412341234"); r[8] = 2; return r; }()},
        {"digit 9", [] { MediaBytes r = record_of("123412341234"); r[9] = 9; return r; }()},
        {"cut short", [] { MediaBytes r = record_of("123412341234"); r.pop_back(); return r; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        media_write(save, c.bytes);
        char shown[128] = "stale";
        game_password_read(&place, shown, sizeof shown);
        EXPECT_STREQ(shown, "");
    }
    fs::remove(save);
    fs::create_directory(save);  // a directory is no save file
    EXPECT_FALSE(game_password_write(&place, "123412341234"));
}

TEST(GamePassword, TextFileKeepsTheLine)
{
    std::string dir = fresh_test_dir();
    std::string text = dir + "/password.txt";
    GamePasswordPlace place{nullptr, text.c_str(), 0, 0};
    char shown[128] = "stale";
    game_password_read(&place, shown, sizeof shown);
    EXPECT_STREQ(shown, "");
    ASSERT_TRUE(game_password_write(&place, "ABC-not checked"));
    EXPECT_EQ(read_whole_file(text), "ABC-not checked\n");
    media_write_text(text, "9999\r\nsecond line\n");
    game_password_read(&place, shown, sizeof shown);
    EXPECT_STREQ(shown, "9999");
}

class SramImport : public ::testing::Test {
public:
    std::string dir, save, chosen;
    char error[1024] = "";
    void SetUp() override
    {
        dir = fresh_test_dir();
        save = dir + "/save.srm";
        chosen = dir + "/import.srm";
        media_write(save, media_pattern(8192, 1));
        media_write(chosen, media_pattern(8192, 2));
    }
};

TEST_F(SramImport, ImportKeepsThePreviousSaveAsBackup)
{
    media_write(save + ".bak", media_pattern(8192, 9));
    ASSERT_TRUE(sram_import_file(save.c_str(), chosen.c_str(), k_ram, error, sizeof error)) << error;
    EXPECT_EQ(media_read(save), media_pattern(8192, 2));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 1));  // the older backup replaced
    EXPECT_EQ(media_read(chosen), media_pattern(8192, 2));
    EXPECT_FALSE(fs::exists(save + ".tmp"));
    EXPECT_FALSE(fs::exists(save + ".bak.tmp"));

    // Without a save yet: the import simply becomes the save.
    fs::remove(save);
    fs::remove(save + ".bak");
    ASSERT_TRUE(sram_import_file(save.c_str(), chosen.c_str(), k_ram, error, sizeof error));
    EXPECT_EQ(media_read(save), media_pattern(8192, 2));
    EXPECT_FALSE(fs::exists(save + ".bak"));
}

TEST_F(SramImport, ImportOntoItselfIsRefused)
{
    for (const std::string& same : {save, dir + "/./save.srm"}) {
        EXPECT_FALSE(sram_import_file(save.c_str(), same.c_str(), k_ram, error, sizeof error));
        EXPECT_STREQ(error, "That file is already the battery save.");
        EXPECT_EQ(media_read(save), media_pattern(8192, 1));  // not truncated
    }
}

TEST_F(SramImport, ImportingTheBackupKeepsItsContents)
{
    // The backup step rewrites save.srm.bak; the import must have been read
    // before that.
    media_write(save + ".bak", media_pattern(8192, 5));
    std::string bak = save + ".bak";
    ASSERT_TRUE(sram_import_file(save.c_str(), bak.c_str(), k_ram, error, sizeof error)) << error;
    EXPECT_EQ(media_read(save), media_pattern(8192, 5));
    EXPECT_EQ(media_read(bak), media_pattern(8192, 1));
}

static bool fail_publish_of_save(const char*, const char* final_path)
{
    std::string p = final_path;
    return p.size() >= 8 && p.compare(p.size() - 8, 8, "save.srm") == 0;
}
static bool fail_every_publish(const char*, const char*) { return true; }

TEST_F(SramImport, KilledWritesKeepTheOldSave)
{
    // Killed while the new save waits for its rename: the old one stays.
    g_media_fault_before_publish = fail_publish_of_save;
    EXPECT_FALSE(sram_import_file(save.c_str(), chosen.c_str(), k_ram, error, sizeof error));
    g_media_fault_before_publish = nullptr;
    EXPECT_EQ(std::string(error).rfind("Could not write the battery save (Input/output error); the previous one was "
                                       "kept. Make " + dir + " writable",
                                       0),
              0u)
        << error;
    EXPECT_EQ(media_read(save), media_pattern(8192, 1));
    EXPECT_FALSE(fs::exists(save + ".tmp"));

    // Killed while the backup is made: nothing is imported.
    media_write(save + ".bak", media_pattern(8192, 9));
    g_media_fault_before_publish = fail_every_publish;
    EXPECT_FALSE(sram_import_file(save.c_str(), chosen.c_str(), k_ram, error, sizeof error));
    EXPECT_FALSE(sram_clear_file(save.c_str(), error, sizeof error));
    g_media_fault_before_publish = nullptr;
    EXPECT_EQ(media_read(save), media_pattern(8192, 1));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 9));
}

// The game's battery RAM and save folder for one test, put back as they
// were when it ends (also when an assertion ends it early).
struct GameRamInFolder {
    uint8_t* old_sram = g_sram;
    int32_t old_size = g_sram_size;
    char old_dir[SAVESTATE_DIR_SIZE];
    GameRamInFolder(MediaBytes* ram, const std::string& dir)
    {
        std::memcpy(old_dir, g_save_dir, sizeof old_dir);
        g_sram = ram->data();
        g_sram_size = (int32_t)ram->size();
        std::snprintf(g_save_dir, sizeof g_save_dir, "%s", dir.c_str());
    }
    ~GameRamInFolder()
    {
        g_sram = old_sram;
        g_sram_size = old_size;
        std::memcpy(g_save_dir, old_dir, sizeof g_save_dir);
    }
};

// Killed (SIGKILL) at each moment an import, a clear or the bringing back
// of the backup Clear kept publishes a file: the next start of the game
// still reads a whole battery save (the old one or the imported one), or,
// after a Clear, starts as a new cartridge with the backup still whole.
TEST_F(SramImport, KillAtAnyPublishLeavesAWholeSave)
{
    MediaBytes ram(8192);
    const GameRamInFolder game(&ram, dir);
    const std::string bak = save + ".bak";
    enum { IMPORT, CLEAR, RESTORE };
    for (int mode : {IMPORT, CLEAR, RESTORE}) {
        // What the next start reads once the step has run to its end.
        const MediaBytes done = mode == IMPORT ? media_pattern(8192, 2) : mode == RESTORE ? media_pattern(8192, 1)
                                                                                         : MediaBytes(8192, 0x77);
        int completed = 0;
        for (int kill_at = 1; kill_at < 10 && !completed; kill_at++) {
            SCOPED_TRACE(std::string(mode == IMPORT ? "import" : mode == CLEAR ? "clear" : "restore") +
                         ", killed at publish " + std::to_string(kill_at));
            fs::remove(bak);
            fs::remove(save + ".cleared");
            media_write(save, media_pattern(8192, 1));
            // The backup is brought back after a Clear, as the player does.
            if (mode == RESTORE) {
                ASSERT_TRUE(sram_clear_file(save.c_str(), error, sizeof error)) << error;
            }
            std::fflush(nullptr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                static int s_kill_at, s_seen;
                s_kill_at = kill_at;
                s_seen = 0;
                g_media_fault_before_publish = [](const char*, const char*) {
                    if (++s_seen == s_kill_at) raise(SIGKILL);
                    return false;
                };
                char e[1024];
                if (mode == CLEAR) sram_clear_file(save.c_str(), e, sizeof e);
                else sram_import_file(save.c_str(), mode == RESTORE ? bak.c_str() : chosen.c_str(), k_ram, e, sizeof e);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed) completed = kill_at;
            std::fill(ram.begin(), ram.end(), 0x77);
            bool read = sram_load();
            if (!killed) {
                EXPECT_EQ(ram, done);
            } else if (mode == RESTORE) {
                // Before the publish: still cleared, and the backup can be
                // brought back again.
                EXPECT_TRUE(ram == media_pattern(8192, 1) || ram == MediaBytes(8192, 0x77));
                EXPECT_EQ(media_read(bak), media_pattern(8192, 1));
            } else {
                EXPECT_TRUE(read);
                EXPECT_TRUE(ram == media_pattern(8192, 1) || ram == done) << "the next start has a whole save";
            }
        }
        EXPECT_GT(completed, mode == RESTORE ? 0 : 1);
    }
}

// The Import list offers a file only when it can be this game's battery
// save: its size (or a larger one of padding) and not a save state, which
// a .sav may be (the slots are save1.sav and so on).
TEST_F(SramImport, ImportListOffersOnlyWhatCanBeABatterySave)
{
    auto state_of = [](const MediaBytes& head, size_t size) {
        MediaBytes b = media_pattern(size, 4);
        std::copy(head.begin(), head.end(), b.begin());
        return b;
    };
    const MediaBytes sltr = {'S', 'L', 'T', 'R'}, guarded = {'K', 'V', 'G', 'U', 'A', 'R', 'D'};
    MediaBytes padded = media_pattern(8192, 2);
    padded.resize(16384, 0);
    MediaBytes not_padding = padded;
    not_padding[12000] = 1;
    struct Case {
        const char* name;
        MediaBytes bytes;
        long long ram_size;
        bool offered;
    } cases[] = {
        {"save.srm", media_pattern(8192, 2), k_ram, true},
        {"save.srm.bak", media_pattern(8192, 2), k_ram, true},
        {"padded.srm", padded, k_ram, true},
        {"save1.sav", state_of(sltr, 300000), k_ram, false},
        {"save2.sav", state_of(guarded, 300000), k_ram, false},
        {"other.srm", not_padding, k_ram, false},
        {"short.srm", media_pattern(2048, 2), k_ram, false},
        {"empty.srm", {}, k_ram, false},
        // The game's battery RAM not known: any size one has, but no state.
        {"unknown.srm", media_pattern(2048, 2), -1, true},
        {"unknown_state.sav", state_of(sltr, 8192), -1, false},
        {"unknown_odd.srm", media_pattern(3000, 2), -1, false},
        // A game without battery RAM: nothing is a battery save.
        {"none.srm", media_pattern(8192, 2), 0, false},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/list/" + c.name;
        fs::create_directories(dir + "/list");
        media_write(path, c.bytes);
        EXPECT_EQ(sram_import_candidate(path.c_str(), c.ram_size), c.offered) << c.name;
    }
    EXPECT_FALSE(sram_import_candidate((dir + "/list/missing.srm").c_str(), k_ram));
    EXPECT_FALSE(sram_import_candidate((dir + "/list").c_str(), k_ram));
}

TEST_F(SramImport, RefusedImports)
{
    std::string fifo = media_fifo(dir, "pipe");
    fs::create_directory(dir + "/folder");
    std::string folder = dir + "/folder";
    std::string missing = dir + "/missing.srm";
    for (const std::string& bad : {fifo, folder, missing}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sram_import_file(save.c_str(), bad.c_str(), k_ram, error, sizeof error));
        EXPECT_STREQ(error, "Could not read the chosen battery save.");
        EXPECT_EQ(media_read(save), media_pattern(8192, 1));
        EXPECT_FALSE(fs::exists(save + ".bak"));
    }
    EXPECT_FALSE(sram_import_file("", chosen.c_str(), k_ram, error, sizeof error));
}

// Import takes a file of the game's battery RAM size, or a larger one whose
// extra bytes are only padding (only the battery RAM's bytes are written);
// any other size is refused with both sizes named, before anything changes.
TEST_F(SramImport, SizesTheBatteryRamCannotTakeAreRefusedAndNamed)
{
    const MediaBytes ram = media_pattern(8192, 2);
    auto with_tail = [&](MediaBytes tail) {
        MediaBytes b = ram;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    MediaBytes mirrored = with_tail(ram);
    mirrored.insert(mirrored.end(), ram.begin(), ram.end());
    MediaBytes one_off = with_tail(MediaBytes(8192, 0));
    one_off[12000] = 1;
    const MediaBytes text = {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e', '\n'};
    struct Case {
        const char* name;
        MediaBytes bytes;
        long long ram_size;
        const char* error;  // null: taken
    } cases[] = {
        {"exact.srm", ram, k_ram, nullptr},
        {"zeros.srm", with_tail(MediaBytes(24576, 0)), k_ram, nullptr},
        {"ones.srm", with_tail(MediaBytes(100, 0xFF)), k_ram, nullptr},
        {"mirror.srm", mirrored, k_ram, nullptr},
        {"bogus.srm", text, k_ram,
         "bogus.srm is not this game's battery save: it is 11 bytes; the game's battery save is 8,192 bytes. Nothing "
         "was changed."},
        {"short.srm", MediaBytes(ram.begin(), ram.begin() + 8191), k_ram,
         "short.srm is not this game's battery save: it is 8,191 bytes; the game's battery save is 8,192 bytes. "
         "Nothing was changed."},
        {"other.srm", one_off, k_ram,
         "other.srm is not this game's battery save: it is 16,384 bytes; the game's battery save is 8,192 bytes, and "
         "the bytes past them are not padding. Nothing was changed."},
        {"huge.srm", {}, k_ram,
         "huge.srm is not this game's battery save: it is 16,777,217 bytes; the game's battery save is 8,192 bytes. "
         "Nothing was changed."},
        // The game's size not known: any size a battery RAM has.
        {"unknown.srm", ram, -1, nullptr},
        {"unknown_bogus.srm", text, -1,
         "unknown_bogus.srm is not a battery save: it is 11 bytes, and a SNES battery save is a power of two from "
         "2,048 bytes to 1 MiB. Nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        media_write(save, media_pattern(8192, 1));
        fs::remove(save + ".bak");
        std::string path = dir + "/" + c.name;
        if (std::string(c.name) == "huge.srm") {
            std::ofstream f(path, std::ios::binary);
            f.seekp(SRAM_FILE_MAX);
            f.put(0);
        } else {
            media_write(path, c.bytes);
        }
        bool ok = sram_import_file(save.c_str(), path.c_str(), c.ram_size, error, sizeof error);
        if (!c.error) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(media_read(save), ram);
            EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 1));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(error, c.error);
            EXPECT_EQ(media_read(save), media_pattern(8192, 1));
            EXPECT_FALSE(fs::exists(save + ".bak"));
        }
    }
}

TEST_F(SramImport, ClearLeavesOnlyTheBackup)
{
    ASSERT_TRUE(sram_clear_file(save.c_str(), error, sizeof error));
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 1));
    // A missing save: nothing happens.
    EXPECT_TRUE(sram_clear_file(save.c_str(), error, sizeof error));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 1));
}

// The game's next start after Clear begins without a battery save: the
// backup Clear kept is not taken back as an interrupted save, and the
// note that says so goes with the next save. Also when the save the game
// reads lies beside a program whose folder cannot be written.
TEST_F(SramImport, ClearedSaveStaysClearedAtTheNextStart)
{
    MediaBytes ram(8192);
    const GameRamInFolder game(&ram, dir);
    auto start = [&](uint8_t power_on) {
        std::fill(ram.begin(), ram.end(), power_on);
        return sram_load();
    };

    ASSERT_TRUE(sram_clear_file(save.c_str(), error, sizeof error)) << error;
    EXPECT_TRUE(fs::exists(save + ".cleared"));
    char shown[1100];
    EXPECT_EQ(sram_shown_file(save.c_str(), shown, sizeof shown), -1);
    ASSERT_TRUE(start(0x77));
    EXPECT_EQ(ram, MediaBytes(8192, 0x77));  // not the backup's pattern
    ram[0] = 0x42;
    ASSERT_TRUE(sram_save());
    EXPECT_FALSE(fs::exists(save + ".cleared"));
    EXPECT_EQ(media_read(save)[0], 0x42);

    // The read-only program folder's save: Clear backs it up here and the
    // next start does not read it.
    std::string there = dir + "/program";
    fs::create_directories(there);
    fs::remove(save);
    fs::remove(save + ".bak");
    std::snprintf(g_save_dir, sizeof g_save_dir, ".");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    media_write(there + "/save.srm", media_pattern(8192, 3));
    savestate_set_read_fallback(there.c_str());
    EXPECT_EQ(sram_shown_file("./save.srm", shown, sizeof shown), 8192);
    EXPECT_EQ(std::string(shown), there + "/./save.srm");
    ASSERT_TRUE(sram_clear_file("./save.srm", error, sizeof error)) << error;
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(8192, 3));
    EXPECT_EQ(media_read(there + "/save.srm"), media_pattern(8192, 3));  // never written there
    ASSERT_TRUE(start(0x55));
    EXPECT_EQ(ram, MediaBytes(8192, 0x55));
    // An import after it: the import is what the next start reads.
    ASSERT_TRUE(sram_import_file("./save.srm", chosen.c_str(), k_ram, error, sizeof error)) << error;
    EXPECT_FALSE(fs::exists(save + ".cleared"));
    ASSERT_TRUE(start(0));
    EXPECT_EQ(ram, media_pattern(8192, 2));

    savestate_set_read_fallback("");
    ASSERT_EQ(chdir(cwd), 0);
}
