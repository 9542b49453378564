// Battery saves: the backup rotation, a file the launcher replaced, failed
// and short writes that keep the old contents, recovery from an interrupted
// rotation and the one-time migration of the older file.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
        for (const char* name : {"save.srm", "save.srm.tmp", "save.srm.bak", "save.srm.session", "inner", "mygame.srm"})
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

TEST_F(BatterySaveTest, ShortReadNeverGetsSavedOverTheFile)
{
    ASSERT_TRUE(make_machine(CART_MAP_LOROM, 2048));
    Bytes full = pattern(1);
    Bytes short_file(full.begin(), full.begin() + 1000);
    write_file(file(), short_file);
    EXPECT_FALSE(sram_load());
    set_sram(pattern(3));
    EXPECT_TRUE(sram_save());
    EXPECT_EQ(read_file(file()), short_file) << "the file that could not be read stays";
    EXPECT_FALSE(exists(file() + ".bak"));
    EXPECT_EQ(read_file(file() + ".session"), pattern(3)) << "this run's battery RAM is kept beside it";
    // A later good load lifts the restriction.
    write_file(file(), pattern(4));
    EXPECT_TRUE(sram_load());
    set_sram(pattern(5));
    EXPECT_TRUE(sram_save());
    EXPECT_EQ(read_file(file()), pattern(5));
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
