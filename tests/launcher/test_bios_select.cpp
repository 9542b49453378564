// BIOS choice and verdict over the host's hooks, with test-made BIOS files
// of the sizes a host would check (no real BIOS).
#include "launcher/media/bios_select.h"

#include <gtest/gtest.h>

#include <cstring>

#include "launcher/media/media_file.h"
#include "media_test_files.h"
#include "runtime/hash.h"
#include "support/child_process.h"

namespace fs = std::filesystem;

// A fake host: a 512 KiB file whose SHA-256 is the "free" digest is usable, one
// with the "retail" digest needs preparing, anything else is refused.
struct FakeHost {
    // Filled by SetUp from the files it has just written, so the verdicts follow the contents and
    // not the file names.
    uint8_t free_digest[32];
    uint8_t retail_digest[32];
    // Lets a test show that a choice was settled without asking the host again.
    int calls = 0;
    std::string last_game;
};
static FakeHost g_host;

// The verdict lies in the result struct, and the return value is 1 on all paths. Only the field
// that applies is set, so the struct has to arrive cleared.
static int32_t fake_verify(void* ctx, const char* bios, const char* game, BiosCheckResult* r)
{
    auto* h = static_cast<FakeHost*>(ctx);
    h->calls++;
    h->last_game = game;
    // An empty path stands for the built-in OpenBIOS and is usable without any file being read.
    if (!bios[0]) {
        r->usable = 1;
        return 1;
    }
    MediaBytes b = media_read(bios);
    // The size is checked before hashing: 524288 bytes pass, while the 1000-byte odd.bin ends
    // here. A file of the right size with neither digest gets no flag and no message.
    if (b.size() != 512 * 1024) {
        std::snprintf(r->message, sizeof r->message, "Wrong size for a BIOS.");
        return 1;
    }
    uint8_t d[32];
    sha256_digest(b.data(), b.size(), d);
    if (std::memcmp(d, h->free_digest, 32) == 0) r->usable = 1;
    else if (std::memcmp(d, h->retail_digest, 32) == 0) r->needs_prepare = 1;
    return 1;
}

class BiosFiles : public ::testing::Test {
public:
    std::string dir, free_bios, retail_bios, odd_bios;
    char bios_path[512] = "";
    BiosBlock b{};
    BiosHooks h{};
    void SetUp() override
    {
        dir = fresh_test_dir();
        free_bios = dir + "/openbios.bin";
        retail_bios = dir + "/SCPH1001.BIN";
        odd_bios = dir + "/odd.bin";
        // The two files have equal size and different patterns, so the digest alone separates free
        // from retail.
        MediaBytes f = media_pattern(512 * 1024, 1), r = media_pattern(512 * 1024, 2);
        media_write(free_bios, f);
        media_write(retail_bios, r);
        media_write(odd_bios, media_pattern(1000, 3));
        sha256_digest(f.data(), f.size(), g_host.free_digest);
        sha256_digest(r.data(), r.size(), g_host.retail_digest);
        g_host.calls = 0;
        h.bios_used = true;
        h.context = &g_host;
        h.verify = fake_verify;
    }
};

TEST_F(BiosFiles, SelectionOutcomes)
{
    // The path changes only for the committed row. The fifo must be turned away before it is read,
    // since opening one for reading normally blocks until a writer appears. The 600-letter name
    // cannot fit the 512-byte path buffer.
    struct Case {
        const char* name;
        std::string path;
        BiosSelectOutcome outcome;
        const char* message;
        bool path_changes;
    } cases[] = {
        {"usable", free_bios, BIOS_SELECT_COMMITTED, "", true},
        {"retail", retail_bios, BIOS_SELECT_SWITCH,
         "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).",
         false},
        {"host refuses", odd_bios, BIOS_SELECT_REJECTED, "Wrong size for a BIOS.", false},
        {"directory", dir, BIOS_SELECT_REJECTED, "BIOS file not found.", false},
        {"fifo", media_fifo(dir, "bios.bin"), BIOS_SELECT_REJECTED, "BIOS file not found.", false},
        {"too long", dir + "/" + std::string(600, 'b') + ".bin", BIOS_SELECT_REJECTED,
         "That path is too long for a BIOS file.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Block and path are emptied for each case; otherwise the path committed by the first row
        // would still be there when the later rows expect none.
        b = {};
        bios_path[0] = 0;
        EXPECT_EQ(bios_select(&b, &h, bios_path, "/g/game.cue", c.path.c_str(), false), c.outcome);
        EXPECT_STREQ(b.bios_message, c.message);
        EXPECT_EQ(std::string(bios_path), c.path_changes ? c.path : "");
    }
}

TEST_F(BiosFiles, SameFileAgainInOtherCaseDoesNothing)
{
    ASSERT_EQ(bios_select(&b, &h, bios_path, "", free_bios.c_str(), false), BIOS_SELECT_COMMITTED);
    int calls = g_host.calls;
    std::string upper = free_bios;
    // The last 11 of the 12 letters of openbios.bin are raised, giving oPENBIOS.BIN, while the
    // folder part keeps its case. On a case-sensitive disk no such file exists, so the outcome
    // shows that the paths are compared before the file is looked for.
    for (size_t i = upper.size() - 11; i < upper.size(); ++i) upper[i] = (char)std::toupper(upper[i]);
    EXPECT_EQ(bios_select(&b, &h, bios_path, "", upper.c_str(), false), BIOS_SELECT_NOTHING);
    EXPECT_EQ(g_host.calls, calls);
}

TEST_F(BiosFiles, RetailChoiceWaitsForTheSwitchOutsideSetup)
{
    // A usable BIOS is committed first, so that there is a current path which the retail choice
    // could wrongly replace.
    ASSERT_EQ(bios_select(&b, &h, bios_path, "", free_bios.c_str(), false), BIOS_SELECT_COMMITTED);
    EXPECT_EQ(bios_select(&b, &h, bios_path, "", retail_bios.c_str(), false), BIOS_SELECT_SWITCH);
    EXPECT_TRUE(b.bios_switch_request);
    EXPECT_EQ(std::string(b.bios_pending_path), retail_bios);
    EXPECT_EQ(std::string(bios_path), free_bios);  // the current BIOS stays in force
}

TEST_F(BiosFiles, SetupChoiceTakesEffectAndRollsBack)
{
    ASSERT_EQ(bios_select(&b, &h, bios_path, "", free_bios.c_str(), true), BIOS_SELECT_COMMITTED);
    // With the setup flag set, the retail file replaces the path at once, although it still needs
    // preparing. The old path is therefore saved, and the BIOS counts as missing until the job is
    // done.
    EXPECT_EQ(bios_select(&b, &h, bios_path, "", retail_bios.c_str(), true), BIOS_SELECT_SETUP);
    EXPECT_EQ(std::string(bios_path), retail_bios);
    EXPECT_TRUE(b.bios_previous_saved);
    EXPECT_TRUE(b.bios_needs_prepare);
    EXPECT_FALSE(b.bios_ready);
    EXPECT_TRUE(bios_missing(&b, &h));
    // The BIOS job failed: the previous path comes back.
    ASSERT_TRUE(bios_restore_previous(&b, &h, bios_path, ""));
    EXPECT_EQ(std::string(bios_path), free_bios);
    EXPECT_TRUE(b.bios_ready);
    // The saved path is used up by the first restore, so a second one has nothing to bring back
    // and returns false.
    EXPECT_FALSE(bios_restore_previous(&b, &h, bios_path, ""));
}

TEST_F(BiosFiles, VerdictsWithoutHooks)
{
    // BIOS use is on but there is no verify function, so the verdict rests on whether the path
    // names an existing file. An empty path is OpenBIOS and ready.
    BiosHooks none{};
    none.bios_used = true;
    bios_verify(&b, &none, "", "");
    EXPECT_TRUE(b.bios_ready);
    EXPECT_STREQ(b.bios_message, "Using OpenBIOS.");
    bios_verify(&b, &none, free_bios.c_str(), "");
    EXPECT_TRUE(b.bios_ready);
    bios_verify(&b, &none, (dir + "/gone.bin").c_str(), "");
    EXPECT_FALSE(b.bios_ready);
    EXPECT_STREQ(b.bios_message, "BIOS file not found.");
    bios_verify(&b, &none, dir.c_str(), "");  // a folder is not a BIOS file
    EXPECT_FALSE(b.bios_ready);

    // With the host's hook: OpenBIOS ready, the message left empty when the
    // descriptor names a BIOS.
    h.bios_name = "PS1 BIOS";
    bios_verify(&b, &h, "", "/g/game.cue");
    EXPECT_TRUE(b.bios_ready);
    EXPECT_STREQ(b.bios_message, "");
    EXPECT_EQ(g_host.last_game, "/g/game.cue");

    // With bios_used left false, the block is ready and nothing is missing, even though there are
    // no hooks and no path.
    BiosHooks unused{};
    bios_verify(&b, &unused, "", "");
    EXPECT_TRUE(b.bios_ready);
    EXPECT_FALSE(bios_missing(&b, &unused));
}
