// Battery saves: the backup rotation, a file the launcher replaced, failed
// and short writes that keep the old contents, recovery from an interrupted
// rotation, a save.srm that cannot be read (kept aside, the progress found
// again), kills at every step, and the one-time migration of the older file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/machine_fixture.h"
#include "runtime/state/battery_save.h"
#include "runtime/state/savestate.h"
#include "state_files.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const char* name : {"save.srm", "save.srm.tmp", "save.srm.bak", "save.srm.session", "save.srm.unreadable",
                                 "save.srm.unreadable.2", "inner", "mygame.srm"})
            remove_tree(path + "/" + name);
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

struct BatterySaveTest : MachineFixture {
    std::string dir;
    char old_save_dir[SAVESTATE_DIR_SIZE];

    void SetUp() override
    {
        std::memcpy(old_save_dir, g_save_dir, sizeof old_save_dir);
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = ::testing::TempDir() + "kvsrm_" + t->name();
        remove_tree(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        ASSERT_LT(dir.size(), sizeof g_save_dir);
        std::snprintf(g_save_dir, sizeof g_save_dir, "%s", dir.c_str());
    }
    void TearDown() override
    {
        remove_tree(dir);
        std::memcpy(g_save_dir, old_save_dir, sizeof g_save_dir);
        MachineFixture::TearDown();
    }
    std::string file() const { return dir + "/save.srm"; }
    Bytes pattern(uint8_t seed) const
    {
        Bytes b((size_t)g_sram_size);
        for (size_t i = 0; i < b.size(); i++) b[i] = (uint8_t)(i * 3 + seed);
        return b;
    }
    void set_sram(const Bytes& b) { std::memcpy(g_sram, b.data(), b.size()); }
    Bytes sram() const { return Bytes(g_sram, g_sram + g_sram_size); }
};

}  // namespace

TEST_F(BatterySaveTest, NoBatteryRamWritesNothingAndSucceeds)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 0));
    EXPECT_TRUE(sram_save());
    EXPECT_TRUE(sram_load());
    EXPECT_FALSE(exists(file()));
}

// A file larger than any battery RAM is no battery save: refused from its
// size before anything of it is read; a FIFO is refused without waiting on
// it. The battery RAM stays as it was.
TEST_F(BatterySaveTest, AFileFarTooLargeOrAFifoIsRefusedUnread)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    const struct {
        const char* name;
        bool fifo;
        const char* says;
    } cases[] = {
        {"2 GB", false, " (it is 2,147,483,648 bytes; the game's battery save is 2,048 bytes)"},
        {"a FIFO", true, " ("},
    };
    for (const auto& c : cases) {
        remove_tree(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else {
            write_file(file(), {});
            ASSERT_EQ(::truncate(file().c_str(), (off_t)(2ull << 30)), 0);
        }
        set_sram(pattern(4));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sram_load()) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Error reading " + file() + c.says), std::string::npos) << c.name << "\n" << err;
        EXPECT_EQ(sram(), pattern(4)) << c.name;
    }
}

TEST_F(BatterySaveTest, TwoSavesRotateTheFirstIntoTheBackup)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    Bytes a = pattern(1), b = pattern(2);
    set_sram(a);
    ASSERT_TRUE(sram_save());
    EXPECT_EQ(read_file(file()), a);
    EXPECT_FALSE(exists(file() + ".bak"));
    EXPECT_FALSE(exists(file() + ".tmp"));
    set_sram(b);
    ASSERT_TRUE(sram_save_thunk());
    EXPECT_EQ(read_file(file()), b);
    EXPECT_EQ(read_file(file() + ".bak"), a);
    EXPECT_FALSE(exists(file() + ".tmp"));

    set_sram(pattern(9));
    ASSERT_TRUE(sram_load());
    EXPECT_EQ(sram(), b);
}

TEST_F(BatterySaveTest, FileReplacedFromTheLauncherIsNotOverwritten)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    set_sram(pattern(1));
    ASSERT_TRUE(sram_save());
    // The in-game launcher imports another save while the game runs; the
    // game's shutdown then saves its stale battery RAM.
    write_file(file(), pattern(7));
    sram_note_replaced_on_disk();
    set_sram(pattern(2));
    EXPECT_TRUE(sram_save());
    EXPECT_EQ(read_file(file()), pattern(7));
    // A restart loads the import, and saves go on as usual.
    ASSERT_TRUE(sram_load());
    EXPECT_EQ(sram(), pattern(7));
    set_sram(pattern(3));
    ASSERT_TRUE(sram_save());
    EXPECT_EQ(read_file(file()), pattern(3));
}

TEST_F(BatterySaveTest, FailedSavesKeepTheOldContents)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    Bytes a = pattern(1), b = pattern(2);
    struct Case {
        const char* name;
        const char* blocked;   // made a directory (with an entry inside)
        const char* keeps;     // the file that must still hold a
    };
    const Case cases[] = {
        {"temporary file cannot be created", "save.srm.tmp", "save.srm"},
        {"backup cannot be replaced", "save.srm.bak", "save.srm"},
        {"a directory where save.srm should go", "save.srm", "save.srm.bak"},
    };
    for (const Case& c : cases) {
        remove_tree(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        std::string blocked = dir + "/" + c.blocked;
        write_file(dir + "/" + c.keeps, a);
        ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0) << c.name;
        write_file(blocked + "/inner", {1});
        set_sram(b);
        EXPECT_FALSE(sram_save()) << c.name;
        EXPECT_EQ(read_file(dir + "/" + c.keeps), a) << c.name;
        EXPECT_FALSE(exists(file() + ".tmp") && std::string(c.blocked) != "save.srm.tmp") << c.name;
    }
}

// What a save that cannot be written would lose: nothing while the battery
// RAM holds what the start read (the file's bytes, or the power-on contents
// where there was none), as the next start reads the same.
TEST_F(BatterySaveTest, UnchangedSinceLoadIsWhatTheStartRead)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    write_file(file(), pattern(1));
    ASSERT_TRUE(sram_load());
    EXPECT_TRUE(sram_unchanged_since_load());
    g_sram[100] ^= 1;
    EXPECT_FALSE(sram_unchanged_since_load());
    g_sram[100] ^= 1;
    EXPECT_TRUE(sram_unchanged_since_load());

    ASSERT_EQ(::unlink(file().c_str()), 0);
    set_sram(pattern(5));
    ASSERT_TRUE(sram_load());
    EXPECT_TRUE(sram_unchanged_since_load());
    set_sram(pattern(6));
    EXPECT_FALSE(sram_unchanged_since_load());
}

TEST_F(BatterySaveTest, MissingSaveRecoversFromAnInterruptedRotation)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    Bytes older = pattern(1), newer = pattern(2);
    Bytes partial(newer.begin(), newer.begin() + 100);
    struct Case {
        const char* name;
        const Bytes* tmp;
        const Bytes* bak;
        const Bytes* want;
    };
    const Case cases[] = {
        {"complete .tmp and .bak: the interrupted save wins", &newer, &older, &newer},
        {"only .bak", nullptr, &older, &older},
        {"partial .tmp and .bak: the backup", &partial, &older, &older},
        {"complete .tmp alone", &newer, nullptr, &newer},
    };
    for (const Case& c : cases) {
        remove_tree(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        if (c.tmp) write_file(file() + ".tmp", *c.tmp);
        if (c.bak) write_file(file() + ".bak", *c.bak);
        set_sram(pattern(7));
        EXPECT_TRUE(sram_load()) << c.name;
        EXPECT_EQ(sram(), *c.want) << c.name;
        // The next save puts a complete save.srm back.
        ASSERT_TRUE(sram_save()) << c.name;
        EXPECT_EQ(read_file(file()), *c.want) << c.name;
    }
    // Nothing at all: the battery RAM keeps its contents.
    remove_tree(dir);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    set_sram(pattern(7));
    EXPECT_TRUE(sram_load());
    EXPECT_EQ(sram(), pattern(7));
}

// A save.srm that cannot be read whole (here of a size the battery RAM
// cannot take) is kept aside under a name that says so, never written over;
// the game goes on from the newest whole file beside it, and what the run
// saves is what the next start reads: no session is lost to the bad file.
// A session file left by a run that could not move the bad file aside (or by
// an older version of the program) is that newest file.
TEST_F(BatterySaveTest, UnreadableSaveIsKeptAsideAndTheProgressFoundAgain)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    const Bytes bad = {'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e', '\n'};
    const Bytes older = pattern(1), session = pattern(2), power_on = pattern(7);
    Bytes long_file = pattern(1);
    long_file.push_back(9);
    struct Case {
        const char* name;
        Bytes file;
        const Bytes* bak;
        const Bytes* session;
        const Bytes* want;        // the battery RAM after the start
        const char* notice;       // the end of what the player is told
    } cases[] = {
        {"11 bytes, nothing else", bad, nullptr, nullptr, &power_on,
         "(it is 11 bytes; the game's battery save is 2,048 bytes). It is kept as save.srm.unreadable, and the game "
         "starts without a battery save."},
        {"11 bytes and a backup", bad, &older, nullptr, &older,
         "It is kept as save.srm.unreadable, and the game goes on from save.srm.bak."},
        {"more than padding past the RAM, and a session", long_file, &older, &session, &session,
         "the bytes past them are not padding). It is kept as save.srm.unreadable, and the game goes on from the last "
         "session's progress (save.srm.session, now save.srm)."},
        {"an empty file and only a session", Bytes{}, nullptr, &session, &session,
         "(it is 0 bytes; the game's battery save is 2,048 bytes). It is kept as save.srm.unreadable, and the game "
         "goes on from the last session's progress (save.srm.session, now save.srm)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir);
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        write_file(file(), c.file);
        if (c.bak) write_file(file() + ".bak", *c.bak);
        if (c.session) {
            write_file(file() + ".session", *c.session);
            if (c.bak) {
                // The session is newer than the backup.
                struct timespec t[2] = {{1000, 0}, {1000, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, (file() + ".bak").c_str(), t, 0), 0);
            }
        }
        set_sram(power_on);
        EXPECT_FALSE(sram_load());
        EXPECT_EQ(sram(), *c.want);
        std::string notice = sram_load_notice();
        EXPECT_EQ(notice.find("The battery save " + file() + " could not be read "), 0u) << notice;
        EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        EXPECT_EQ(read_file(file() + ".unreadable"), c.file) << "kept aside as it was";
        // The run's progress goes to save.srm, and the next start reads it.
        set_sram(pattern(3));
        ASSERT_TRUE(sram_save());
        EXPECT_EQ(read_file(file()), pattern(3));
        set_sram(power_on);
        EXPECT_TRUE(sram_load());
        EXPECT_STREQ(sram_load_notice(), "");
        EXPECT_EQ(sram(), pattern(3));
        EXPECT_EQ(read_file(file() + ".unreadable"), c.file);
    }
    // A second bad file does not take the first one's name.
    write_file(file(), bad);
    EXPECT_FALSE(sram_load());
    EXPECT_EQ(read_file(file() + ".unreadable.2"), bad);
}

// A save.srm whose extra bytes are only padding is read as the battery RAM.
TEST_F(BatterySaveTest, PaddedSaveIsRead)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    Bytes padded = pattern(4);
    padded.resize(32768, 0xFF);
    write_file(file(), padded);
    set_sram(pattern(7));
    EXPECT_TRUE(sram_load());
    EXPECT_EQ(sram(), pattern(4));
    EXPECT_FALSE(exists(file() + ".unreadable"));
}

// Killed (SIGKILL) before any step of a start that finds save.srm
// unreadable, and of the save that follows: whatever moment it was, the
// next start finds a whole save holding the newest progress there was.
TEST_F(BatterySaveTest, KillAtAnyStepLeavesAWholeSaveForTheNextStart)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    const Bytes bad(11, 'x'), older = pattern(1), session = pattern(2), saved = pattern(3);
    struct Case {
        const char* name;
        const Bytes* session;
    } cases[] = {{"bad save and a backup", nullptr}, {"bad save, a backup and a newer session", &session}};
    for (const Case& c : cases) {
        int completed = 0;
        for (int kill_at = 1; kill_at < 40 && !completed; kill_at++) {
            SCOPED_TRACE(std::string(c.name) + ", killed at step " + std::to_string(kill_at));
            remove_tree(dir);
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
            write_file(file(), bad);
            write_file(file() + ".bak", older);
            if (c.session) {
                write_file(file() + ".session", *c.session);
                struct timespec t[2] = {{1000, 0}, {1000, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, (file() + ".bak").c_str(), t, 0), 0);
            }
            std::fflush(nullptr);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                static int s_kill_at;
                static int s_steps;
                s_kill_at = kill_at;
                s_steps = 0;
                // Steps counted over the load and the save together.
                g_sram_step_hook = [](int) {
                    if (++s_steps == s_kill_at) raise(SIGKILL);
                };
                sram_load();
                std::memcpy(g_sram, saved.data(), saved.size());
                sram_save();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed) completed = kill_at;
            // The next start: a whole save, the newest one there was.
            set_sram(pattern(7));
            sram_load();
            const Bytes before = c.session ? session : older;
            Bytes now = sram();
            EXPECT_TRUE(now == saved || now == before) << "the next start lost the progress";
            if (!killed) { EXPECT_EQ(now, saved); }
            EXPECT_TRUE(read_file(file() + ".unreadable") == bad || read_file(file()) == bad) << "the bad file stays";
        }
        EXPECT_GT(completed, 3) << c.name << ": the run never got through";
    }
}

TEST_F(BatterySaveTest, LegacyFileIsMigratedOnce)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    char cwd[1024];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    std::snprintf(g_save_dir, sizeof g_save_dir, "saves");
    static GameInfo info = {};
    info.slug = "mygame";
    snes_set_game_info(&info);
    ::mkdir("saves", 0755);
    write_file("saves/mygame.srm", pattern(6));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(sram_load());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[saves] migrated legacy saves/mygame.srm -> saves/save.srm"), std::string::npos) << err;
    EXPECT_EQ(read_file("saves/save.srm"), pattern(6));
    EXPECT_EQ(sram(), pattern(6));
    EXPECT_TRUE(exists("saves/mygame.srm")) << "the legacy file is left in place";

    write_file("saves/mygame.srm", pattern(8));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(sram_load());
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("migrated"), std::string::npos) << "save.srm exists: nothing to migrate";
    EXPECT_EQ(sram(), pattern(6));

    for (const char* p : {"saves/save.srm", "saves/mygame.srm", "saves/save.srm.tmp"}) ::unlink(p);
    ::rmdir("saves");
    ASSERT_EQ(::chdir(cwd), 0);
}
