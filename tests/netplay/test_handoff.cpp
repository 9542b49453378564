// The match hand-off, in process: the launch record as outside input, the
// provider's answers, and the status reply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "desktop/desktop_config.h"
#include "launcher/launcher_descriptor.h"
#include "launcher/netplay/netplay_handoff.h"
#include "launcher/oui.h"
#include "mods/provider.h"
#include "runtime/hash.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_netplay.h"

namespace {
// Calls netplay_handoff() inside the test process, with a real record file, a small ROM and a fake
// netplay provider. Its return value says only whether there was a hand-off; result says how it
// ended, and the reason is written to "<record>.status". A test writes the record, changes the
// descriptor or hooks if it needs to, calls run(), and then checks the outcome, mostly through
// expect_failure(). The static config is shared by the tests, so SetUp clears it.
struct Handoff : ::testing::Test {
    std::string dir, record, status, game;
    FakeNetplay fake;
    NetplayHooks hooks = {};
    LauncherDescriptor desc = {};
    // The descriptor points at this array and does not copy it here, so it has to live as long as
    // desc.
    uint8_t digest[32] = {};
    static DesktopConfig config;
    char out[512] = "";
    // A value that stands for "not written"; the test without a hand-off checks that it is still
    // there.
    int32_t result = -1;

    void SetUp() override
    {
        dir = fresh_test_dir();
        record = dir + "/match.launch";
        status = record + ".status";
        game = dir + "/game.sfc";
        std::string rom(4096, '\0');
        // The low eight bits of i * 7 + 3: index 0 gives 3, index 1 gives 10, index 36 gives 255
        // and index 37 wraps from 262 to 6. The pattern repeats after 256 bytes.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = static_cast<char>(i * 7 + 3);
        write_whole_file(game, rom);
        sha256_digest(rom.data(), rom.size(), digest);
        hooks = fake_netplay_hooks(&fake);
        desc = {};
        desc.display_title = "Test Title";
        desc.netplay_enabled = 1;
        desc.netplay_hooks = &hooks;
        desc.expected_sha256 = digest;
        desc.expected_sha256_count = 1;
        std::memset(&config, 0, sizeof config);
        // Filled with X up to the last byte, so a path written without its terminator would show
        // up as trailing X's in the string comparison.
        std::memset(out, 'X', sizeof out);
        out[sizeof out - 1] = 0;
        result = -1;
    }
    // The environment belongs to the whole process and would carry over into the next test.
    void TearDown() override { unsetenv("OZMAR_NETPLAY_LAUNCH"); }
    int32_t run(const std::string& env, const char* content)
    {
        // Set anew for each run, because a hand-off removes the variable.
        setenv("OZMAR_NETPLAY_LAUNCH", env.c_str(), 1);
        return netplay_handoff(&config, &desc, content, out, sizeof out, &result);
    }
    std::string why() { return read_whole_file(status); }
    // Reads the reply beside the fixture's own record, so tests that use another record path
    // compare their status file themselves. The reason must be given as it stands in the JSON,
    // already escaped.
    void expect_failure(const std::string& reason)
    {
        EXPECT_EQ(result, LAUNCHER_FAILED);
        EXPECT_EQ(why(), "{\"ok\":false,\"why\":\"" + reason + "\"}\n");
        // Config is not cleared between two runs of one test, so after an earlier success this
        // also shows that a failure leaves no settled match behind.
        EXPECT_EQ(config.netplay_match_record.settled, 0u);
        EXPECT_EQ(getenv("OZMAR_NETPLAY_LAUNCH"), nullptr);
    }
};
DesktopConfig Handoff::config;
}   // namespace

TEST_F(Handoff, UnsetOrEmptyVariableIsNoHandoff)
{
    unsetenv("OZMAR_NETPLAY_LAUNCH");
    EXPECT_EQ(netplay_handoff(&config, &desc, game.c_str(), out, sizeof out, &result), 0);
    // An empty value counts as unset: returns 0, leaves result alone and writes no reply.
    EXPECT_EQ(run("", game.c_str()), 0);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(std::filesystem::exists(status));
}

TEST_F(Handoff, SuccessStoresTheMatchAndAnswersOk)
{
    write_whole_file(record, "session=77\nseat=1\n");
    ASSERT_EQ(run(record, game.c_str()), 1);
    EXPECT_EQ(result, LAUNCHER_PLAY);
    EXPECT_EQ(getenv("OZMAR_NETPLAY_LAUNCH"), nullptr);
    EXPECT_EQ(fake.last_record, "session=77\nseat=1\n");
    EXPECT_EQ(config.netplay_match_record.settled, 1u);
    EXPECT_EQ(config.netplay_match_record.session_id, 77u);
    EXPECT_EQ(config.netplay_match_record.local_seat, 1);
    EXPECT_EQ(config.netplay_match_record.provider_a[5], 5);   // copied whole
    EXPECT_STREQ(out, game.c_str());
    EXPECT_EQ(why(), "{\"ok\":true}\n");
    // The reply is first written under this temporary name, which must be gone once the reply is
    // in place.
    EXPECT_FALSE(std::filesystem::exists(status + ".tmp"));
    EXPECT_EQ(fake.called("consume_match"), 1);
    // The variable is consumed: a second offer is no hand-off.
    EXPECT_EQ(netplay_handoff(&config, &desc, game.c_str(), out, sizeof out, &result), 0);
}

TEST_F(Handoff, RecordSizeLimits)
{
    // The limit is inclusive: exactly this many bytes pass whole, one more is refused.
    std::string big(NETPLAY_HANDOFF_RECORD_MAX, 'a');
    write_whole_file(record, big);
    ASSERT_EQ(run(record, game.c_str()), 1);
    EXPECT_EQ(result, LAUNCHER_PLAY);
    EXPECT_EQ(fake.last_record.size(), big.size());

    write_whole_file(record, big + "a");
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the launch record " + record + " is empty or too large");

    write_whole_file(record, "");
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the launch record " + record + " is empty or too large");
}

TEST_F(Handoff, RecordMustBeARegularUtf8FileReachedWithoutALink)
{
    write_whole_file(dir + "/real.launch", "session=1\n");
    // The link's target is a good record, so only the link itself can be the cause of the refusal.
    std::filesystem::create_symlink(dir + "/real.launch", record);
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("cannot read the launch record " + record);
    EXPECT_EQ(fake.called("accept_launch_record"), 0);

    std::filesystem::remove(record);
    // Opening a pipe for reading normally waits for a writer, and there is none here.
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    ASSERT_EQ(run(record, game.c_str()), 1);   // must not block on the pipe
    expect_failure("the launch record " + record + " is not a regular file");
    std::filesystem::remove(record);

    // The length is given because the text holds a NUL: 9 characters, the NUL and 6 more make 16.
    // Without it the string would end after "session=1".
    write_whole_file(record, std::string("session=1\0seat=2", 16));
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the launch record " + record + " is not UTF-8 text without NUL bytes");

    // The byte 0xFF occurs nowhere in valid UTF-8.
    write_whole_file(record, "session=1\xff\n");
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the launch record " + record + " is not UTF-8 text without NUL bytes");

    ASSERT_EQ(run(dir + "/missing.launch", game.c_str()), 1);
    EXPECT_EQ(read_whole_file(dir + "/missing.launch.status"),
              "{\"ok\":false,\"why\":\"cannot read the launch record " + dir + "/missing.launch\"}\n");
}

TEST_F(Handoff, OverlongPathIsRefusedNotCut)
{
    // A path one character over the limit whose first 1,023 characters name
    // a real record: cutting it would read the wrong file.
    std::string p = dir;
    // Built from directories of 100 characters, since file systems commonly limit one name to 255
    // bytes. The loop stops with 20 to 120 characters left, enough for a slash and a file name.
    while (p.size() + 120 < NETPLAY_HANDOFF_PATH_MAX) {
        p += "/" + std::string(100, 'e');
        std::filesystem::create_directories(p);
    }
    // Fills the path up to the limit exactly. If p ended at 950 characters, the name would get
    // 1023 - 950 - 1 = 72, and 950 + 1 + 72 = 1023.
    std::string cut = p + "/" + std::string(NETPLAY_HANDOFF_PATH_MAX - p.size() - 1, 'r');
    ASSERT_EQ(cut.size(), static_cast<size_t>(NETPLAY_HANDOFF_PATH_MAX));
    write_whole_file(cut, "session=5\n");
    std::string longer = cut + "x";
    write_whole_file(longer, "session=6\n");
    ASSERT_EQ(run(longer, game.c_str()), 1);
    EXPECT_EQ(result, LAUNCHER_FAILED);
    EXPECT_EQ(fake.called("accept_launch_record"), 0);
    EXPECT_NE(read_whole_file(longer + ".status").find("the launch record path is too long (1024 characters"),
              std::string::npos);
    // A reply here would mean that the path had been cut on the way to the status file.
    EXPECT_FALSE(std::filesystem::exists(cut + ".status"));
}

TEST_F(Handoff, WithoutProviderOrWithNetplaySwitchedOff)
{
    write_whole_file(record, "session=1\n");
    desc.netplay_hooks = nullptr;
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("this build of the game cannot start a match it did not negotiate itself; update the game");

    desc.netplay_hooks = &hooks;
    // Hooks that cannot accept a launch record are answered like no hooks at all.
    hooks.accept_launch_record = nullptr;
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("this build of the game cannot start a match it did not negotiate itself; update the game");

    // Restores the hook cleared above, so that the switch is the only thing wrong in the last run.
    hooks = fake_netplay_hooks(&fake);
    desc.netplay_enabled = 0;
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("netplay is switched off in this build of the game");
    EXPECT_EQ(fake.called("accept_launch_record"), 0);
}

TEST_F(Handoff, NoMatchWithoutAVerifiedGame)
{
    write_whole_file(record, "session=1\n");
    ASSERT_EQ(run(record, ""), 1);
    expect_failure("no game is selected for the match; select your copy of the game first");
    ASSERT_EQ(run(record, nullptr), 1);
    expect_failure("no game is selected for the match; select your copy of the game first");

    write_whole_file(dir + "/other.sfc", "not the game");
    ASSERT_EQ(run(record, (dir + "/other.sfc").c_str()), 1);
    expect_failure(dir + "/other.sfc is not a verified copy of Test Title");
    // The game is checked before the provider sees the record, so a wrong ROM never gets that far.
    EXPECT_EQ(fake.called("accept_launch_record"), 0);

    // A content path longer than the host's buffer is refused, not cut.
    std::string deep = dir + "/" + std::string(600, 'g') + ".sfc";
    // The file name alone has 604 characters and out holds 512 bytes. No such file was made, so
    // the length has to be refused before the content is read.
    ASSERT_EQ(run(record, deep.c_str()), 1);
    expect_failure("the game's path is too long to hand to the host");
}

TEST_F(Handoff, ProviderRefusalsAndUnsettledMatches)
{
    write_whole_file(record, "refuse_silently=1\n");
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the game refused the launch record");

    write_whole_file(record, "refuse=wrong \"build\" \\ here\tnow\n");
    // Quotes and backslashes gain a backslash and the tab becomes a space, which keeps the reply
    // valid JSON on one line.
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("wrong \\\"build\\\" \\\\ here now");

    write_whole_file(record, "unsettled=1\n");
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the game could not settle the match");

    fake.error_code = "peer_disconnected";
    // The same record is read a second time: a failed hand-off uses up the variable but leaves the
    // file.
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the game could not settle the match: peer_disconnected");
}

TEST(HandoffStatus, EscapingAndWriteFailures)
{
    char out[64];
    // The literal is split after \x01 because the e would otherwise be read as part of the hex
    // escape. The control bytes become spaces and 0xFF becomes a question mark.
    netplay_handoff_escape("a\"b\\c\td\x01" "e\xffz", out, sizeof out);
    EXPECT_STREQ(out, "a\\\"b\\\\c d e?z");
    // Each quote needs two bytes. Two pairs and the terminator take 5 of the 6, and the last byte
    // stays unused.
    netplay_handoff_escape("\"\"\"\"", out, 6);
    EXPECT_STREQ(out, "\\\"\\\"");   // an escape pair is never split

    EXPECT_FALSE(netplay_write_handoff_status("", true, nullptr));
    EXPECT_FALSE(netplay_write_handoff_status(nullptr, true, nullptr));
    std::string dir = fresh_test_dir();
    EXPECT_FALSE(netplay_write_handoff_status((dir + "/no/such/dir/rec").c_str(), true, nullptr));
    // An earlier reply is replaced whole, never appended to or half written.
    std::string rec = dir + "/rec";
    // The longer reply goes first, so that remains of it would show behind the shorter one.
    ASSERT_TRUE(netplay_write_handoff_status(rec.c_str(), false, "first reason that is long"));
    ASSERT_TRUE(netplay_write_handoff_status(rec.c_str(), true, nullptr));
    EXPECT_EQ(read_whole_file(rec + ".status"), "{\"ok\":true}\n");
    // A link planted at the temporary name is not followed.
    std::filesystem::create_symlink(dir + "/victim", rec + ".status.tmp");
    // The link's target does not exist, so following the link would create it; the write has to
    // fail instead.
    EXPECT_FALSE(netplay_write_handoff_status(rec.c_str(), true, nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir + "/victim"));
}

TEST_F(Handoff, TheModProviderPreparesTheMatch)
{
    // Static, because a lambda without captures is needed to convert to the plain function
    // pointer, and it can still reach these.
    static std::string s_prepared;
    static int32_t s_answer;
    ModProviderOps mods = {};
    mods.prepare_match = [](void*, const char* rom) -> int32_t {
        s_prepared = rom ? rom : "(null)";
        return s_answer;
    };
    desc.mod_provider = &mods;
    write_whole_file(record, "session=3\n");
    s_answer = 0;
    ASSERT_EQ(run(record, game.c_str()), 1);
    expect_failure("the game's mods could not be cleared for the match");
    EXPECT_EQ(s_prepared, game);
    // The mods are prepared before the match is consumed, so a refusal here does not use the match
    // up.
    EXPECT_EQ(fake.called("consume_match"), 0);

    s_answer = 1;
    ASSERT_EQ(run(record, game.c_str()), 1);
    EXPECT_EQ(result, LAUNCHER_PLAY);
    EXPECT_EQ(fake.called("consume_match"), 1);
}
