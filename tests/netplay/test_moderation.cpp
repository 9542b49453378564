// The moderation list and moderation.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_hooks.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"

namespace {
// The moderation list belongs to the process and not to the fixture. Each test therefore starts by
// loading from its own directory, which replaces the entries an earlier test left behind.
struct ModerationFile : ::testing::Test {
    std::string dir;
    std::string path;
    void SetUp() override
    {
        dir = fresh_test_dir();
        path = dir + "/moderation.ini";
    }
    void load_text(const std::string& text)
    {
        // The file has to be in place before the load, which is given the directory and finds
        // moderation.ini in it by itself.
        write_whole_file(path, text);
        moderation_load(dir.c_str());
    }
};
}   // namespace

TEST_F(ModerationFile, ReadsSectionsAndSkipsWhatIsNoEntry)
{
    load_text("# comment\n; other\nbefore = skipped\n[ignored]\n  a1  =  Ann  \r\nb2=Bob\n[friends]\nc3 = nope\n"
              "[blocked]\n" + std::string(40, 'x') + " = too long\nd4\n   \n");
    // a1, b2 and d4 remain. The entry before any section, the one under an unknown section and the
    // id of 40 bytes are skipped, while d4 without an equals sign is an entry with an empty label.
    ASSERT_EQ(moderation_count(), 3);
    EXPECT_EQ(moderation_state("a1"), MODERATION_IGNORED);
    EXPECT_STREQ(moderation_find("a1")->label, "Ann");
    EXPECT_EQ(moderation_state("b2"), MODERATION_IGNORED);
    EXPECT_EQ(moderation_state("c3"), MODERATION_NONE);
    EXPECT_EQ(moderation_state("before"), MODERATION_NONE);
    EXPECT_TRUE(moderation_is_blocked("d4"));
    EXPECT_STREQ(moderation_find("d4")->label, "");
    // Hidden covers ignored accounts as well as blocked ones; a1 is only ignored.
    EXPECT_TRUE(moderation_is_hidden("a1"));
    EXPECT_FALSE(moderation_is_hidden(""));
    EXPECT_EQ(moderation_find(std::string(40, 'x').c_str()), nullptr);
    // 39 bytes is the longest id that is accepted; the 40-byte id above was one too many.
    std::string id39(39, 'y');
    load_text("[blocked]\n" + id39 + " = ok\n");
    EXPECT_TRUE(moderation_is_blocked(id39.c_str()));
}

TEST_F(ModerationFile, IdsTheListCannotBeGivenAreNoEntries)
{
    // Each of these is shown cleaned on the page, so the player could never
    // take it off the list again.
    load_text("[blocked]\nctl\x10id = A\n\xff\xfe = B\ndel\x7f = C\nok = D\n");
    // The three dropped ids hold a control byte, bytes that are not valid UTF-8, and the delete
    // character.
    ASSERT_EQ(moderation_count(), 1);
    char id[MODERATION_ID_SIZE];
    int32_t state = 0;
    // The label is not wanted, so null with size 0 is passed for it.
    ASSERT_TRUE(moderation_entry(0, id, sizeof id, nullptr, 0, &state));
    EXPECT_STREQ(id, "ok");
    // Setting the state to none removes the entry. It is done with the id just read back, which is
    // the way a player would take it off the list.
    EXPECT_EQ(moderation_set(id, nullptr, MODERATION_NONE), MODERATION_OK);
    EXPECT_EQ(moderation_count(), 0);
}

TEST_F(ModerationFile, MoreThan512EntriesAreAllKeptAndWrittenBack)
{
    std::string text = "[ignored]\n";
    for (int i = 0; i < 600; i++) text += "acct" + std::to_string(i) + " = Player " + std::to_string(i) + "\n";
    load_text(text);
    ASSERT_EQ(moderation_count(), 600);
    ASSERT_EQ(moderation_set("late", "Late", MODERATION_BLOCKED), MODERATION_OK);
    // The edit was written by moderation_set itself, so loading again shows that all 601 entries
    // reached the disk.
    moderation_load(dir.c_str());
    EXPECT_EQ(moderation_count(), 601);
    EXPECT_EQ(moderation_state("acct599"), MODERATION_IGNORED);
    EXPECT_TRUE(moderation_is_blocked("late"));
}

// The file may hold 8 MiB of entries: reading it compares about one id per
// line, not every earlier id (40,000 entries once took 16 s). Counted, not
// timed.
TEST_F(ModerationFile, ALongFileIsReadInOnePass)
{
    // Comparing each id with all earlier ones would take about 50 million compares for 10,000
    // lines. The bound below allows 5,000, and it grows in step with the number of lines.
    for (int n : {10000, 40000}) {
        SCOPED_TRACE(n);
        std::string text = "[ignored]\n";
        for (int i = 0; i < n; i++) text += "acct" + std::to_string(i) + " = P\n";
        text += "[blocked]\nacct7 = Seven again\n";  // a later line of an id wins
        write_whole_file(path, text);
        // The counter keeps running across loads, so only the difference belongs to this one.
        const uint64_t before = moderation_id_compares_for_tests();
        moderation_load(dir.c_str());
        EXPECT_LE(moderation_id_compares_for_tests() - before, (uint64_t)n / 2) << "compares for " << n << " lines";
        // The count is n and not n + 1, because the repeated acct7 changes the state of the entry
        // that is already there.
        ASSERT_EQ(moderation_count(), n);
        EXPECT_TRUE(moderation_is_blocked("acct7"));
        // Removal moves the last entry into the hole; both stay findable.
        ASSERT_EQ(moderation_set("acct3", nullptr, MODERATION_NONE), MODERATION_OK);
        EXPECT_EQ(moderation_state("acct3"), MODERATION_NONE);
        const std::string last = "acct" + std::to_string(n - 1);
        EXPECT_EQ(moderation_state(last.c_str()), MODERATION_IGNORED);
        char id[MODERATION_ID_SIZE];
        // Entries keep the order of the file, so acct3 was at index 3 and that is where the last
        // one has to be now.
        ASSERT_TRUE(moderation_entry(3, id, sizeof id, nullptr, 0, nullptr));
        EXPECT_EQ(id, last);
    }
}

TEST_F(ModerationFile, WrittenFormAndOrder)
{
    moderation_load(dir.c_str());
    ASSERT_EQ(moderation_set("a", "Ann", MODERATION_IGNORED), MODERATION_OK);
    ASSERT_EQ(moderation_set("b", "Bob", MODERATION_IGNORED), MODERATION_OK);
    ASSERT_EQ(moderation_set("c", "Cy", MODERATION_IGNORED), MODERATION_OK);
    // Removing the first of three leaves the order third, second.
    ASSERT_EQ(moderation_set("a", nullptr, MODERATION_NONE), MODERATION_OK);
    char id[40];
    int32_t state = 0;
    ASSERT_TRUE(moderation_entry(0, id, sizeof id, nullptr, 0, &state));
    EXPECT_STREQ(id, "c");
    ASSERT_TRUE(moderation_entry(1, id, sizeof id, nullptr, 0, &state));
    EXPECT_STREQ(id, "b");
    EXPECT_FALSE(moderation_entry(2, id, sizeof id, nullptr, 0, &state));

    // Blocking an ignored account: one entry, listed under [blocked] only; a
    // state without entries gets no header.
    ASSERT_EQ(moderation_set("b", "", MODERATION_BLOCKED), MODERATION_OK);
    ASSERT_EQ(moderation_set("c", nullptr, MODERATION_NONE), MODERATION_OK);
    EXPECT_EQ(moderation_count(), 1);
    std::string text = read_whole_file(path);
    EXPECT_EQ(text.rfind("# Players you have chosen not to hear from, or not to meet.\n#\n", 0), 0u);
    EXPECT_NE(text.find("\n[blocked]\nb = Bob\n"), std::string::npos);
    EXPECT_EQ(text.find("\n[ignored]\n"), std::string::npos);
    // The save goes through this temporary name, and nothing may be left under it afterwards.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(ModerationFile, LabelsCannotBreakTheFile)
{
    moderation_load(dir.c_str());
    // Written as it stands, this label would end its own line, open a blocked section and add an
    // account called victim when the file is next read.
    ASSERT_EQ(moderation_set("x1", "Eve\r\n[blocked]\nvictim = =", MODERATION_IGNORED), MODERATION_OK);
    moderation_load(dir.c_str());
    ASSERT_EQ(moderation_count(), 1);
    EXPECT_EQ(moderation_state("victim"), MODERATION_NONE);
    const ModerationEntry* e = moderation_find("x1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::strpbrk(e->label, "\r\n="), nullptr);
    // Ids the file could not carry back are refused, not stored.
    EXPECT_EQ(moderation_set("a=b", "L", MODERATION_BLOCKED), MODERATION_BAD_ID);
    EXPECT_EQ(moderation_set("a\nb", "L", MODERATION_BLOCKED), MODERATION_BAD_ID);
    // An equals sign would end the id early, a line break would split the entry, and a leading
    // bracket would read as a section header.
    EXPECT_EQ(moderation_set("[x]", "L", MODERATION_BLOCKED), MODERATION_BAD_ID);
    EXPECT_EQ(moderation_set(std::string(40, 'z').c_str(), "L", MODERATION_BLOCKED), MODERATION_BAD_ID);
    EXPECT_EQ(moderation_count(), 1);
    // A label is cut to 63 bytes on a character boundary.
    std::string label;
    // The label is 80 bytes of two-byte characters. The limit of 63 falls inside the 32nd of them,
    // so 31 are kept, which is 62 bytes.
    for (int i = 0; i < 40; i++) label += "\xC3\xA9";
    ASSERT_EQ(moderation_set("x2", label.c_str(), MODERATION_IGNORED), MODERATION_OK);
    EXPECT_EQ(std::strlen(moderation_find("x2")->label), 62u);
}

TEST_F(ModerationFile, AFailedWriteKeepsTheOldFile)
{
    load_text("[ignored]\nold = Old\n");
    const std::string before = read_whole_file(path);
    // A directory in the temporary file's place makes opening it fail, whatever rights the test
    // runs with.
    std::filesystem::create_directory(path + ".tmp");   // the temporary file cannot be created
    EXPECT_EQ(moderation_set("new", "New", MODERATION_BLOCKED), MODERATION_NOT_SAVED);
    EXPECT_TRUE(moderation_is_blocked("new"));   // the edit lasts in memory
    EXPECT_EQ(read_whole_file(path), before);
    std::filesystem::remove(path + ".tmp");
    // Once the obstacle is gone, a plain save writes the list held in memory, with the earlier
    // edit in it.
    EXPECT_EQ(moderation_save(), 0);
    EXPECT_NE(read_whole_file(path).find("new = New"), std::string::npos);
}

TEST_F(ModerationFile, LongLinesAreSkippedWholeAndOversizedFilesLeftAlone)
{
    // A line longer than any entry is not read in pieces: its tail would
    // otherwise become an entry of its own.
    load_text("[blocked]\n" + std::string(600, 'p') + "x = y\nok = fine\n");
    EXPECT_EQ(moderation_count(), 1);
    EXPECT_TRUE(moderation_is_blocked("ok"));

    std::string big = "[ignored]\n";
    while (big.size() <= static_cast<size_t>(MODERATION_FILE_MAX)) big += std::string(30, 'q') + " = label\n";
    load_text(big);
    EXPECT_EQ(moderation_count(), 0);
    // The oversized file was not read, so writing the short list from memory would wipe out its
    // entries. The save is refused instead, and the size below shows that the file is untouched.
    EXPECT_EQ(moderation_set("someone", "S", MODERATION_BLOCKED), MODERATION_NOT_SAVED);
    EXPECT_EQ(std::filesystem::file_size(path), big.size());
}

TEST_F(ModerationFile, BlockedList)
{
    moderation_load(dir.c_str());
    moderation_set("a", "A", MODERATION_BLOCKED);
    moderation_set("i", "I", MODERATION_IGNORED);
    moderation_set("b", "B", MODERATION_BLOCKED);
    char buf[16];
    EXPECT_EQ(moderation_blocked_list(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "a;b");
    char two[2];
    // The return value is the full length without the terminator, whatever the buffer holds. Here
    // it is 3 although only "a" fits, so a caller can measure first with null and 0 and then
    // allocate that length plus one.
    EXPECT_EQ(moderation_blocked_list(two, sizeof two), 3u);
    EXPECT_STREQ(two, "a");
    EXPECT_EQ(moderation_blocked_list(nullptr, 0), 3u);
}

TEST_F(ModerationFile, BlockedAccountsArePublishedOncePerConnectionAndAfterChanges)
{
    // What was last published is remembered for the whole process, so it has to be forgotten
    // before the sends can be counted.
    netplay_publish_blocked_reset();
    // Far more blocked accounts than a fixed 10 KiB buffer would carry.
    std::string text = "[blocked]\n";
    for (int i = 0; i < 400; i++) text += "blocked-account-number-" + std::to_string(i) + "-of-the-list = x\n";
    load_text(text);
    ASSERT_EQ(moderation_count(), 400);
    // The 400 ids add up to 15,090 bytes, and with 399 separators the list is 15,489 long.
    ASSERT_GT(moderation_blocked_list(nullptr, 0), 10496u);
    FakeNetplay fake;
    NetplayHooks h = fake_netplay_hooks(&fake);
    netplay_publish_blocked(&h);
    EXPECT_TRUE(fake.published_blocked.empty());   // not connected
    fake.connected = true;
    netplay_publish_blocked(&h);
    // Nothing has changed since the call before, so this one must not send.
    netplay_publish_blocked(&h);
    ASSERT_EQ(fake.published_blocked.size(), 1u);
    EXPECT_EQ(fake.published_blocked[0].size(), moderation_blocked_list(nullptr, 0));
    moderation_set("one-more", "", MODERATION_BLOCKED);
    netplay_publish_blocked(&h);
    EXPECT_EQ(fake.published_blocked.size(), 2u);
    fake.connected = false;
    // This call while disconnected is how the publisher notices that the connection ended. That is
    // why the next connected call sends the list again although it has not changed.
    netplay_publish_blocked(&h);
    fake.connected = true;
    netplay_publish_blocked(&h);
    EXPECT_EQ(fake.published_blocked.size(), 3u);   // sent again on the new connection
}

TEST(ModerationTrim, Trims)
{
    char t[32] = " \t id \t\r\n";
    moderation_trim(t);
    EXPECT_STREQ(t, "id");
}
