// The media pages' file services: regular files only, whole reads under a
// cap, replacements through ".tmp", and the backup copy.
#include "launcher/media/media_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "media_test_files.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// Runs the media file helpers on real files in a directory that each test requests for itself.
// Opening and whole reads come first, then replacement and copying, then the backup, and last the
// comparison and path helpers. Replacement, copy and backup are also driven through a failure just
// before publishing, by way of the global hook g_media_fault_before_publish. The hook stays set
// until it is cleared, so a test puts it back to nullptr before it goes on to writes that must
// succeed.
TEST(MediaFile, OnlyRegularFilesOpen)
{
    std::string dir = fresh_test_dir();
    std::string file = dir + "/a.bin";
    media_write(file, {1, 2, 3});
    std::string fifo = media_fifo(dir, "pipe");
    fs::create_directory(dir + "/folder");
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {file, true}, {fifo, false}, {dir + "/folder", false}, {dir + "/missing", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* f = media_open_regular(c.path.c_str());  // a FIFO must not block here
        EXPECT_EQ(f != nullptr, c.opens);
        if (f) std::fclose(f);
        EXPECT_EQ(media_is_regular_file(c.path.c_str()), c.opens);
        // Starts null because free runs for refused paths as well, and free does nothing with a
        // null pointer.
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(media_read_whole(c.path.c_str(), 100, &data, &size), c.opens);
        std::free(data);
    }
}

TEST(MediaFile, WholeReadsHonourTheCap)
{
    std::string dir = fresh_test_dir();
    std::string file = dir + "/a.bin";
    media_write(file, media_pattern(100, 1));
    uint8_t* data = nullptr;
    size_t size = 0;
    // The cap is inclusive: the 100-byte file is refused at 99 and read at 100. A refusal hands
    // over no buffer.
    EXPECT_FALSE(media_read_whole(file.c_str(), 99, &data, &size));
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(media_read_whole(file.c_str(), 100, &data, &size));
    EXPECT_EQ(MediaBytes(data, data + size), media_pattern(100, 1));
    std::free(data);
    media_write(file, {});
    ASSERT_TRUE(media_read_whole(file.c_str(), 100, &data, &size));
    // An empty file is a successful read, with a non-null buffer of size 0 that the caller still
    // frees.
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    std::free(data);
}

// Returning true makes the publish step fail, after the new data has been written but before it
// takes the old file's place.
static bool fail_every_publish(const char*, const char*) { return true; }

TEST(MediaFile, ReplaceAndCopyKeepTheOldFileOnFailure)
{
    std::string dir = fresh_test_dir();
    std::string file = dir + "/save.srm";
    media_write(file, {9, 9});
    ASSERT_TRUE(media_replace_file(file.c_str(), media_pattern(10, 0).data(), 10));
    EXPECT_EQ(media_read(file), media_pattern(10, 0));
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // A write killed between the complete temporary file and the rename.
    g_media_fault_before_publish = fail_every_publish;
    EXPECT_FALSE(media_replace_file(file.c_str(), media_pattern(20, 5).data(), 20));
    std::string other = dir + "/other.bin";
    media_write(other, media_pattern(30, 7));
    EXPECT_FALSE(media_copy_file(other.c_str(), file.c_str()));
    // Left set, the hook would also fail the last copy in this test, which has to succeed.
    g_media_fault_before_publish = nullptr;
    EXPECT_EQ(media_read(file), media_pattern(10, 0));
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // A missing folder, and a source that is not a regular file.
    EXPECT_FALSE(media_replace_file((dir + "/no/such/file").c_str(), media_pattern(4, 0).data(), 4));
    std::string fifo = media_fifo(dir, "pipe");
    EXPECT_FALSE(media_copy_file(fifo.c_str(), file.c_str()));
    EXPECT_EQ(media_read(file), media_pattern(10, 0));
    // The same copy that failed under the hook now succeeds, so the failed attempts left nothing
    // behind that blocks a later one.
    ASSERT_TRUE(media_copy_file(other.c_str(), file.c_str()));
    EXPECT_EQ(media_read(file), media_pattern(30, 7));
}

TEST(MediaFile, BackupReplacesTheOldBackupOnlyWhenComplete)
{
    std::string dir = fresh_test_dir();
    std::string save = dir + "/save.srm";
    media_write(save, media_pattern(64, 1));
    media_write(save + ".bak", media_pattern(64, 2));
    ASSERT_TRUE(oui_backup_file(save.c_str()));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(64, 1));
    EXPECT_EQ(media_read(save), media_pattern(64, 1));

    g_media_fault_before_publish = fail_every_publish;
    // The save gets new content first, so a backup that went through by mistake would show pattern
    // 3 instead of pattern 1.
    media_write(save, media_pattern(64, 3));
    EXPECT_FALSE(oui_backup_file(save.c_str()));
    g_media_fault_before_publish = nullptr;
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(64, 1));  // never truncated first

    // A source that cannot be read (a directory, here) leaves the backup.
    fs::remove(save);
    fs::create_directory(save);
    EXPECT_FALSE(oui_backup_file(save.c_str()));
    EXPECT_EQ(media_read(save + ".bak"), media_pattern(64, 1));
    EXPECT_FALSE(oui_backup_file((dir + "/missing").c_str()));
}

TEST(MediaFile, SameFileAndPathLimits)
{
    std::string dir = fresh_test_dir();
    std::string a = dir + "/a", b = dir + "/b";
    media_write(a, {1});
    media_write(b, {1});
    // a and b hold equal bytes but are different files, while a2 is a second name for a. The
    // answer must come from file identity, not from the path text or the content.
    fs::create_hard_link(a, dir + "/a2");
    EXPECT_TRUE(media_same_file(a.c_str(), (dir + "/./a").c_str()));
    EXPECT_TRUE(media_same_file(a.c_str(), (dir + "/a2").c_str()));
    EXPECT_FALSE(media_same_file(a.c_str(), b.c_str()));
    EXPECT_FALSE(media_same_file(a.c_str(), (dir + "/missing").c_str()));

    // 511 characters and the terminating zero make 512 bytes, the longest path accepted. An empty
    // path is refused too.
    EXPECT_TRUE(media_path_fits(std::string(511, 'p').c_str()));
    EXPECT_FALSE(media_path_fits(std::string(512, 'p').c_str()));
    EXPECT_FALSE(media_path_fits(""));
    // Both kinds of slash separate components, and the last one of either kind decides.
    EXPECT_STREQ(media_last_component("C:\\roms/x\\Game.sfc"), "Game.sfc");
    EXPECT_STREQ(media_last_component("dir/"), "");
}
