// Coverage capture: the on/off decision from its sources, the identity and
// paths, the site table and its journal lines, the manifest and its atomic
// replacement, escaping of every JSON text, and that capture off writes
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/apu/apu.h"
#include "runtime/coverage.h"
#include "runtime/hash.h"
#include "runtime/interp_bridge.h"
#include "test_frame_runner_fixture.h"

namespace fs = std::filesystem;

namespace {

// Every variable listed here is cleared before a test and again after it. A value left in the
// developer's shell could otherwise change a decision or a path, so a variable that a test sets
// has to be listed here too.
const char* const k_env_names[] = {"KORVANE_TIER2_CAPTURE", "KORVANE_TIER2",        "KORVANE_TIER2_JOURNAL",
                                   "KORVANE_TIER2_MANIFEST", "KORVANE_COVERAGE_DIR", "KORVANE_TIER2_VERBOSE"};

// Saves and clears the capture's environment, points the coverage
// directory at a per-test temporary directory and leaves the capture state
// reset afterwards.
struct CoverageEnv {
    // Names and values are held as copies, because the text getenv returns need not survive the
    // unsetenv that follows.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_names;
    std::string dir;

    void set_up()
    {
        for (const char* n : k_env_names) {
            if (const char* v = std::getenv(n)) saved.emplace_back(n, v);
            else unset_names.push_back(n);
            unsetenv(n);
        }
        // Suite and test name together give each test its own directory, so tests can't see each
        // other's files.
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(t->test_suite_name()) + "_" + t->name();
        // Parameterised tests have '/' in their names, which would turn into extra directory
        // levels.
        for (char& c : name)
            if (c == '/') c = '_';
        dir = ::testing::TempDir() + "korvane_cov_" + name;
        // Removes what an aborted earlier run left. The directory is deliberately not created
        // again: several tests check that capture itself creates it, or doesn't.
        fs::remove_all(dir);
        setenv("KORVANE_COVERAGE_DIR", dir.c_str(), 1);
        // The reset comes after the environment is in place, so a decision made from here on sees
        // only the test's own settings.
        tier2_reset();
    }
    void tear_down()
    {
        // Capture state goes first, while the directory it refers to still exists; the directory
        // is deleted last.
        tier2_reset();
        // All names are cleared before the saved ones are put back, so a variable that only the
        // test had set ends up unset again.
        for (const char* n : k_env_names) unsetenv(n);
        for (auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
        fs::remove_all(dir);
    }
};

struct Coverage : ::testing::Test {
    CoverageEnv env;
    void SetUp() override { env.set_up(); }
    void TearDown() override { env.tear_down(); }
};

// Gives an empty string when the file can't be opened, so callers that need a real file check for
// emptiness first.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A missing file gives no lines, the same as an empty one.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Counts regular files at any depth; a directory that doesn't exist counts as 0 rather than
// throwing.
size_t count_files(const std::string& dir)
{
    if (!fs::exists(dir)) return 0;
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// ---- Decision ---------------------------------------------------------------

struct DecisionCase {
    const char* what;
    bool title_default, mod_request;
    // -1 means not given, 0 asks for off and 1 for on.
    int32_t config, launch;
    const char* env_capture; // KORVANE_TIER2_CAPTURE, null = unset
    const char* env_tier2;   // KORVANE_TIER2
    const char* env_journal; // KORVANE_TIER2_JOURNAL
    bool on;
    // The text tier2_capture_source must give, which shows which source won even where two would
    // agree on the result.
    const char* source;
};

// The rows pin the order: launch, then a valid environment boolean, then a journal path, then
// config, and after these the mod request and the title default. For example, with the capture
// variable "maybe", a journal "j.jsonl" and config 0, the invalid word is no override, so the
// journal decides and capture is on.
TEST_F(Coverage, DecisionTakesItsSourcesInOrder)
{
    const DecisionCase cases[] = {
        {"nothing given", false, false, -1, -1, nullptr, nullptr, nullptr, false, "default"},
        {"title default", true, false, -1, -1, nullptr, nullptr, nullptr, true, "default"},
        {"mod request", false, true, -1, -1, nullptr, nullptr, nullptr, true, "mod"},
        {"config off beats title", true, true, 0, -1, nullptr, nullptr, nullptr, false, "config"},
        {"config on", false, false, 1, -1, nullptr, nullptr, nullptr, true, "config"},
        {"capitals in the environment", false, false, -1, -1, nullptr, "YES", nullptr, true, "environment"},
        {"environment beats config", false, false, 1, -1, "off", nullptr, nullptr, false, "environment"},
        {"capture variable first", false, false, -1, -1, "False", "on", nullptr, false, "environment"},
        {"empty capture variable falls back", false, false, -1, -1, "", "TRUE", nullptr, true, "environment"},
        {"set but empty fallback is no override", true, false, -1, -1, "", "", nullptr, true, "default"},
        {"invalid is ignored", false, false, 1, -1, "maybe", nullptr, nullptr, true, "config"},
        {"invalid lets the journal decide", false, false, 0, -1, "maybe", nullptr, "j.jsonl", true,
         "journal environment"},
        {"too long is no override", false, false, -1, -1, "yesyesyes", nullptr, "j.jsonl", true,
         "journal environment"},
        {"journal 0 is not a journal", false, false, -1, -1, nullptr, nullptr, "0", false, "default"},
        {"an override hides the journal", false, false, -1, -1, "no", nullptr, "j.jsonl", false, "environment"},
        {"launch off beats the environment", false, false, 1, 0, "on", nullptr, "j.jsonl", false, "launch"},
        {"launch on", false, false, 0, 1, "off", nullptr, nullptr, true, "launch"},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a fresh state, so no setter value carries over from the row before.
        tier2_reset();
        const char* values[3] = {c.env_capture, c.env_tier2, c.env_journal};
        const char* names[3] = {"KORVANE_TIER2_CAPTURE", "KORVANE_TIER2", "KORVANE_TIER2_JOURNAL"};
        for (int i = 0; i < 3; i++) {
            // A null entry must unset the variable, since an empty string is a case of its own in
            // the table.
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        ::testing::internal::CaptureStderr();
        // All three setters run in every row and the result is read after the last, when every
        // source is known.
        tier2_set_title_default(c.title_default);
        tier2_set_mod_request(c.mod_request);
        tier2_set_config(false, c.config, c.launch);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(tier2_capture_enabled(), c.on);
        EXPECT_STREQ(tier2_capture_source(), c.source);
    }
}

TEST_F(Coverage, FirstUseDecidesWithoutAnySetter)
{
    setenv("KORVANE_TIER2", "1", 1);
    // No setter has run, so the query itself must take the decision from the environment.
    EXPECT_TRUE(tier2_capture_enabled());
    EXPECT_STREQ(tier2_capture_source(), "environment");
}

TEST_F(Coverage, InvalidBooleanIsReportedLowerCased)
{
    setenv("KORVANE_TIER2_CAPTURE", "MayBe", 1);
    ::testing::internal::CaptureStderr();
    // The setter triggers the decision, and with it the message, so it has to run inside the
    // stderr capture.
    tier2_set_title_default(true);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] invalid boolean 'maybe'; override ignored\n"), std::string::npos) << err;
    // The rejected word is not treated as off; the title default still applies.
    EXPECT_TRUE(tier2_capture_enabled());
    EXPECT_STREQ(tier2_capture_source(), "default");
}

TEST_F(Coverage, ExposureFlagIsKeptApartFromTheDecision)
{
    // The first argument is only stored for tier2_config_flag; both -1 values leave the decision
    // to its default, which is off.
    tier2_set_config(true, -1, -1);
    EXPECT_TRUE(tier2_config_flag());
    EXPECT_FALSE(tier2_capture_enabled());
}

// The hook is a plain function without a context argument, so its count is kept at file level and
// set to 0 at the start of the test.
int s_off_hook_calls;
void count_off_hook() { s_off_hook_calls++; }

TEST_F(Coverage, CaptureOffHookRunsOnlyWhenCaptureGoesFromOnToOff)
{
    s_off_hook_calls = 0;
    tier2_set_capture_off_hook(count_off_hook);
    tier2_set_title_default(false);
    EXPECT_EQ(s_off_hook_calls, 0) << "off to off";
    tier2_set_title_default(true);
    EXPECT_EQ(s_off_hook_calls, 0) << "off to on";
    tier2_set_mod_request(true);
    EXPECT_EQ(s_off_hook_calls, 0) << "on to on";
    // Config off outranks both the mod request and the title default, which are still set, so this
    // is the first real change to off.
    tier2_set_config(false, 0, -1);
    EXPECT_EQ(s_off_hook_calls, 1) << "on to off";
}

// ---- Identity and paths -----------------------------------------------------

TEST_F(Coverage, TitleIsSanitisedInTheCaptureIdAndTheDirectory)
{
    tier2_set_title_default(true);
    ::testing::internal::CaptureStderr();
    std::string manifest = tier2_manifest_path("Super Game, v1.0 (US)-x");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Each character that isn't kept becomes one underscore and runs aren't merged: the comma and
    // space after "Game" give two. The hyphen stays.
    std::string safe = "Super_Game__v1_0__US_-x";
    std::string id = tier2_capture_id();
    // rfind with position 0 can only match at the start, so it serves as a "starts with" test;
    // other tests here use it the same way.
    EXPECT_EQ(id.rfind(safe + "_", 0), 0u) << id;
    // The process id is part of the capture id, so runs in different processes get different file
    // names.
    EXPECT_NE(id.find("_p" + std::to_string(getpid()) + "_s"), std::string::npos) << id;
    EXPECT_EQ(manifest, env.dir + "/" + safe + "/" + id + ".json");
    // Adding one letter turns ".json" into ".jsonl", so both files sit side by side under the same
    // id.
    EXPECT_EQ(std::string(tier2_journal_path()), manifest + "l");
    EXPECT_TRUE(fs::is_directory(env.dir + "/" + safe)) << "capture on creates the title's directory";
    EXPECT_NE(err.find("[coverage] enabled (default); export: " + manifest + "\n"), std::string::npos) << err;
}

TEST_F(Coverage, ExplicitPathsFromTheEnvironment)
{
    // The journal path follows from the manifest's: ".json" becomes ".jsonl", and any other ending
    // has ".jsonl" added. A journal value of "0" counts as no path, so the derived one is used.
    struct {
        const char* manifest;
        const char* journal;
        std::string want_journal;
    } cases[] = {
        {"m.json", nullptr, "m.jsonl"},
        {"m.out", nullptr, "m.out.jsonl"},
        {"m.json", "0", "m.jsonl"},
        {"m.json", "own.log", "own.log"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.manifest + std::string(" / ") + (c.journal ? c.journal : "-"));
        tier2_reset();
        std::string m = env.dir + "/" + c.manifest;
        setenv("KORVANE_TIER2_MANIFEST", m.c_str(), 1);
        std::string j = env.dir + "/" + (c.journal ? c.journal : "");
        // The "0" has to reach the environment bare; with the directory in front it would be an
        // ordinary path.
        if (c.journal && std::string(c.journal) != "0") setenv("KORVANE_TIER2_JOURNAL", j.c_str(), 1);
        else if (c.journal) setenv("KORVANE_TIER2_JOURNAL", "0", 1);
        else unsetenv("KORVANE_TIER2_JOURNAL");
        // Capture is turned on through config because a journal that is unset or "0" doesn't do
        // so.
        tier2_set_config(false, 1, -1);
        ::testing::internal::CaptureStderr();
        // Asking for the manifest path builds the identity, so it comes before the journal path is
        // read.
        EXPECT_EQ(std::string(tier2_manifest_path("t")), m);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string(tier2_journal_path()), env.dir + "/" + c.want_journal);
    }
}

TEST_F(Coverage, AnIdentityBuiltWhileOffIsBuiltAgainWhenCaptureTurnsOn)
{
    ::testing::internal::CaptureStderr();
    // Path and id are copied into strings, since the rebuild below may replace the text behind the
    // returned pointers.
    std::string off_path = tier2_manifest_path("Game");
    std::string off_id = tier2_capture_id();
    EXPECT_FALSE(fs::exists(env.dir)) << "capture off creates no directory";
    // The change to on makes the identity built so far stale; the next path request must build a
    // new one and create the directory.
    tier2_set_title_default(true);
    std::string on_path = tier2_manifest_path("Game");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string(tier2_capture_id()), off_id);
    EXPECT_TRUE(fs::is_directory(env.dir + "/Game"));
    EXPECT_NE(err.find("[coverage] disabled (default)"), std::string::npos) << err;
    EXPECT_NE(err.find("[coverage] enabled (default)"), std::string::npos) << err;
    // Built once while on: a second use builds nothing.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(std::string(tier2_manifest_path("Game")), on_path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Coverage, PathThatDoesNotFitFailsTheJournal)
{
    // One component of 1100 characters makes the path longer than capture accepts.
    std::string long_dir = env.dir + "/" + std::string(1100, 'd');
    setenv("KORVANE_COVERAGE_DIR", long_dir.c_str(), 1);
    tier2_set_title_default(true);
    ::testing::internal::CaptureStderr();
    // The failure shows differently in each call: the path functions give an empty string, while
    // opening the journal gives null.
    EXPECT_STREQ(tier2_manifest_path("Game"), "");
    EXPECT_EQ(tier2_journal_open("Game"), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] cannot create capture directory/path\n"), std::string::npos) << err;
    // The failure is remembered, not just reported once, so later code can ask for it.
    EXPECT_TRUE(tier2_journal_failed());
    EXPECT_STREQ(tier2_journal_path(), "");
}

// ---- Sites and journal ------------------------------------------------------

// Turns capture on and builds the identity quietly; returns the journal path.
std::string capture_on(const char* title = "unknown")
{
    // Capture has to be on before the identity is built, or the identity would be built twice and
    // the first path would be out of date.
    tier2_set_title_default(true);
    ::testing::internal::CaptureStderr();
    tier2_manifest_path(title);
    ::testing::internal::GetCapturedStderr();
    return tier2_journal_path();
}

TEST_F(Coverage, RecordingASiteTwiceCountsTwiceAndJournalsOnce)
{
    std::string journal = capture_on();
    // Mode -1 counts a hit and journals a site when it is new. Mode 1, used further down, finds or
    // creates the site without counting.
    int32_t a = tier2_site_record(0x00ABCD, 0x7E1234, 7, TIER2_SITE_GOTO_GAP, -1);
    int32_t b = tier2_site_record(0x00ABCD, 0x7E1234, 7, TIER2_SITE_GOTO_GAP, -1);
    ASSERT_GE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(tier2_site_count(), 1);
    // Hits recorded directly stay pending; observed_hits in the journal line is still 0.
    EXPECT_EQ(tier2_site(a)->pending_hits, 2u);
    EXPECT_EQ(tier2_site(a)->journal_flags, TIER2_JOURNALED_BY_RECORD);
    // A non-negative mode finds the site and counts nothing.
    EXPECT_EQ(tier2_site_record(0x00ABCD, 0x7E1234, 7, TIER2_SITE_GOTO_GAP, 1), a);
    EXPECT_EQ(tier2_site(a)->pending_hits, 2u);
    // The journal is buffered, so it must be flushed before the file is read.
    tier2_journal_flush();
    std::vector<std::string> lines = read_lines(journal);
    // An assertion that ends the test, because lines[0] would be out of range if nothing was
    // written.
    ASSERT_EQ(lines.size(), 1u);
    const std::string& l = lines[0];
    EXPECT_EQ(l.rfind("{\"schema\":\"korvane tier2 discovery v2\",\"capture_id\":\"" + std::string(tier2_capture_id()) +
                          "\",\"rom_title\":\"unknown\",\"sequence\":1,\"identity\":{\"rom_sha256\":\"\","
                          "\"module_id\":\"main\",\"program_digest\":\"\",\"build_digest\":\"",
                      0),
              0u)
        << l;
    // The line shows one pending hit although the table holds two: it was written at the first
    // record and isn't updated by the second. Mode 7 sets all three bits, which gives M1X1 with
    // emulation 1.
    EXPECT_NE(l.find("\"generation_digest\":\"\",\"mapper\":\"unknown\"},\"row\":{\"site_pc24\":\"0x00ABCD\","
                     "\"target_pc24\":\"0x7E1234\",\"entry_mx\":\"M1X1\",\"emulation\":1,\"site_kind\":\"goto_gap\","
                     "\"fallback_reason\":\"exact_entry_unavailable\",\"observed_hits\":0,\"completed_hits\":0,"
                     "\"yielded_hits\":0,\"pending_hits\":1,\"bail_hits\":0,\"sequence\":1,\"first_frame\":0,"
                     "\"last_frame\":0}}"),
              std::string::npos)
        << l;
}

TEST_F(Coverage, TurningCaptureOffFlushesTheJournal)
{
    std::string journal = capture_on();
    tier2_site_record(0x8000, 0x9000, 0, TIER2_SITE_CALL_GAP, -1);
    EXPECT_EQ(read_lines(journal).size(), 0u) << "the journal is block-buffered";
    // Launch off outranks the title default that capture_on set. No explicit flush follows, so the
    // line can only be on disk because of the change to off.
    tier2_set_config(false, -1, 0);
    EXPECT_EQ(read_lines(journal).size(), 1u);
}

TEST_F(Coverage, SiteKeysAndTheirTexts)
{
    // In mxe, bit 0 is X, bit 1 is M and bit 2 is emulation, so 4 gives M0X0 with emulation 1.
    // Kind 9 has no text of its own and is printed as "indirect_dispatch".
    struct {
        uint8_t mxe, kind;
        const char* entry_mx;
        unsigned emulation;
        const char* kind_text;
    } cases[] = {
        {0, 0, "M0X0", 0, "indirect_dispatch"}, {1, 1, "M0X1", 0, "indirect_goto"}, {2, 2, "M1X0", 0, "bank_miss"},
        {3, 3, "M1X1", 0, "call_gap"},          {4, 4, "M0X0", 1, "goto_gap"},      {7, 9, "M1X1", 1, "indirect_dispatch"},
    };
    std::string journal = capture_on();
    for (auto& c : cases) tier2_site_record(0x808000, 0x7F0000, c.mxe, c.kind, -1);
    // The same address pair under other keys is another site each time.
    EXPECT_EQ(tier2_site_count(), 6);
    tier2_journal_flush();
    std::vector<std::string> lines = read_lines(journal);
    ASSERT_EQ(lines.size(), 6u);
    // Journal lines come in the order the sites were recorded, so line i belongs to case i.
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        std::string want = std::string("\"entry_mx\":\"") + cases[i].entry_mx +
                           "\",\"emulation\":" + std::to_string(cases[i].emulation) + ",\"site_kind\":\"" +
                           cases[i].kind_text + "\"";
        EXPECT_NE(lines[i].find(want), std::string::npos) << lines[i];
    }
}

TEST_F(Coverage, SitesBeyondTheTableOverflow)
{
    capture_on();
    // Every site address differs, so each call takes a new entry, up to exactly the table's size.
    // Mode 1 keeps hits out of it.
    for (uint32_t i = 0; i < TIER2_MAX_SITES; i++) ASSERT_GE(tier2_site_record(i, 0x1000, 0, 0, 1), 0) << i;
    EXPECT_EQ(tier2_site_record(0xFFFFFF, 0x2000, 0, 0, 1), -1);
    // Existing sites are still found.
    EXPECT_EQ(tier2_site_record(12345, 0x1000, 0, 0, 1), 12345);
    EXPECT_EQ(tier2_site(12345)->site_pc24, 12345u);
}

// Builds a reason holding a quote, a backslash and a control byte. It ends in "!" only if the
// newest table entry has the requested target, which proves that the site was entered before the
// resolver was asked.
const char* quoting_resolver(uint32_t target, uint8_t, const FallbackSite* sites, uint32_t count)
{
    // Static, because the text is returned by pointer; the next call overwrites it.
    static char text[64];
    // The site being created is already in the table.
    std::snprintf(text, sizeof text, "say \"%X\"\\n\x01%s", target, count && sites[count - 1].target_pc24 == target ? "!" : "?");
    return text;
}

TEST_F(Coverage, EveryJsonTextIsEscaped)
{
    std::string journal = capture_on();
    // The resolver has to be set before the site is recorded, as the reason is fetched while the
    // site is being created.
    tier2_set_exact_entry_resolver(quoting_resolver);
    // Each field gets a different hazard: a quote, a backslash, a control byte and two bytes above
    // 0x7F. The null mapper is to come out as "unknown".
    tier2_set_identity("ab\"c", "p\\q", "g\x1fh", "mod\xC3\xA9", nullptr);
    int32_t i = tier2_site_record(1, 0x42, 0, 0, -1);
    ASSERT_GE(i, 0);
    // The table keeps the reason raw; escaping is applied only when a line is written.
    EXPECT_STREQ(tier2_site(i)->fallback_reason, "say \"42\"\\n\x01!");
    tier2_journal_flush();
    std::vector<std::string> lines = read_lines(journal);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& l = lines[0];
    // The backslash and the letter n in the reason are two characters, so the JSON holds a doubled
    // backslash and an n, not a line break.
    EXPECT_NE(l.find("\"fallback_reason\":\"say \\\"42\\\"\\\\n\\u0001!\""), std::string::npos) << l;
    EXPECT_NE(l.find("\"rom_sha256\":\"ab\\\"c\""), std::string::npos) << l;
    EXPECT_NE(l.find("\"program_digest\":\"p\\\\q\""), std::string::npos) << l;
    EXPECT_NE(l.find("\"generation_digest\":\"g\\u001fh\""), std::string::npos) << l;
    // Bytes above 0x7F are escaped one at a time, so the two bytes C3 A9 become two separate
    // escapes and not one character.
    EXPECT_NE(l.find("\"module_id\":\"mod\\u00c3\\u00a9\""), std::string::npos) << l;
    EXPECT_NE(l.find("\"mapper\":\"unknown\""), std::string::npos) << l;
}

TEST_F(Coverage, RomTitleReplacesQuotesBackslashesAndControls)
{
    tier2_set_title_default(true);
    // A manifest is only written once a ROM hash is known, so one is given even though its value
    // doesn't matter here.
    tier2_set_identity("00", nullptr, nullptr, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    std::string path = tier2_manifest_path("A\"B\\C\tD");
    tier2_checkpoint("A\"B\\C\tD");
    ::testing::internal::GetCapturedStderr();
    std::string m = read_file(path);
    // The quote, the backslash and the tab each become one underscore. This rule is milder than
    // the one for file names: spaces, for instance, stay in the title.
    EXPECT_NE(m.find("\"rom_title\":\"A_B_C_D\""), std::string::npos) << m.substr(0, 300);
}

TEST_F(Coverage, BuildDigestIsTheSha256OfTheProgram)
{
    std::string journal = capture_on();
    tier2_site_record(1, 2, 0, 0, -1);
    tier2_journal_flush();
    std::vector<std::string> lines = read_lines(journal);
    ASSERT_EQ(lines.size(), 1u);
    // The searched text is 16 characters long, so the digest starts 16 past its position and runs
    // for 64 hex digits.
    size_t at = lines[0].find("\"build_digest\":\"");
    ASSERT_NE(at, std::string::npos);
    std::string digest = lines[0].substr(at + 16, 64);
    EXPECT_TRUE(hash_is_sha256_hex_lower(digest.c_str())) << digest;
    // The closing quote directly after the 64 digits shows that the digest isn't longer.
    EXPECT_EQ(lines[0][at + 16 + 64], '"');
}

// ---- Manifest ---------------------------------------------------------------

TEST_F(Coverage, ManifestHoldsSitesRoutinesAndCosts)
{
    capture_on("Game");
    tier2_set_identity("feed", "prog", "gen", "mod1", "lorom");
    // The total is passed in separately and isn't the sum of the recorded sites' hits, so it can
    // be 5 with two sites.
    tier2_set_total_tier_hits(5);
    tier2_site_record(0x008000, 0x7E2000, 3, TIER2_SITE_CALL_GAP, -1);
    tier2_site_record(0x008010, 0x7E3000, 0, TIER2_SITE_GOTO_GAP, 1);
    // Both samples have the same key, so they must merge into one row with 2 instructions and 3 +
    // 4 = 7 cycles.
    tier2_record_cpu_cost(0x808123, 3, 0, 3);
    tier2_record_cpu_cost(0x808123, 3, 0, 4);
    // The flag true books the sample under "sa1", in a row separate from the main CPU's.
    tier2_record_cost(true, 0x00C000, 1, 1, 2);
    // The RAM routine table is global and may hold entries from other tests, so the empty list is
    // only expected if it was empty before.
    uint32_t routines_before = g_interp_ram_routine_count;
    ::testing::internal::CaptureStderr();
    tier2_checkpoint("Game");
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string path = tier2_manifest_path("Game");
    std::string m = read_file(path);
    ASSERT_FALSE(m.empty()) << err;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // The sequence is 2 because the one journaled site took 1; journal lines and checkpoints share
    // the counter.
    EXPECT_EQ(m.rfind("{\"schema\":\"korvane tier2 coverage v2\",\"capture_id\":\"" + std::string(tier2_capture_id()) +
                          "\",\"rom_title\":\"Game\",\"sequence\":2,\"identity\":{\"rom_sha256\":\"feed\","
                          "\"module_id\":\"mod1\",\"program_digest\":\"prog\",\"build_digest\":\"",
                      0),
              0u)
        << m.substr(0, 400);
    EXPECT_NE(m.find("\"generation_digest\":\"gen\",\"mapper\":\"lorom\"},\"total_tier_hits\":5,\"distinct_sites\":2,"
                     "\"overflowed_tuples\":0,\"journal_write_failures\":0,\"discoveries\":[\n  {\"site_pc24\":\"0x008000\""),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("\"last_frame\":0},\n  {\"site_pc24\":\"0x008010\""), std::string::npos) << m;
    EXPECT_NE(m.find("\"last_frame\":0}],\"ram_routines_overflow\":"), std::string::npos) << m;
    EXPECT_NE(m.find("{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"snes_cpu\","
                     "\"target_pc24\":\"0x808123\",\"entry_mx\":\"M1X1\",\"emulation\":0,"
                     "\"interpreted_instructions\":2,\"guest_cycles\":7}"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"sa1\","
                     "\"target_pc24\":\"0x00C000\",\"entry_mx\":\"M0X1\",\"emulation\":1,"
                     "\"interpreted_instructions\":1,\"guest_cycles\":2}"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("\"dropped_cost_samples\":0,\"costs\":["), std::string::npos);
    if (routines_before == 0) {
        EXPECT_NE(m.find("\"ram_routines\":[],"), std::string::npos) << m;
    }
    const std::string tail = "],\"checkpoint_complete\":true}\n";
    // Without this guard a shorter text would make the unsigned subtraction below wrap and substr
    // throw.
    ASSERT_GE(m.size(), tail.size());
    // The completion mark is the last thing in the document, so a file that was cut short can't
    // contain it.
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
}

TEST_F(Coverage, RamRoutinesArePrintedWithTheirBytes)
{
    capture_on("Game");
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    // The test overwrites the first two entries of a global table, so they and the count are kept
    // for restoring.
    uint32_t keep_count = g_interp_ram_routine_count;
    InterpRamRoutine keep[2] = {g_interp_ram_routines[0], g_interp_ram_routines[1]};
    InterpRamRoutine& a = g_interp_ram_routines[0];
    a = InterpRamRoutine{};
    a.address = 0x7E1000;
    a.site = 0x808000;
    // Mode 6 is binary 110: emulation and M set, X clear, printed as M1X0 with emulation 1.
    a.mode = 6;
    // A known length makes the routine "terminated" and limits the printed bytes to 3, hence
    // A9016B.
    a.length = 3;
    a.hash = 0xDEADBEEF;
    a.hits = 4;
    a.first_frame = 9;
    a.bytes[0] = 0xA9;
    a.bytes[1] = 0x01;
    a.bytes[2] = 0x6B;
    InterpRamRoutine& b = g_interp_ram_routines[1];
    // The length stays 0, meaning no end was found: the routine is printed as not terminated, with
    // likely_len 512 and all 512 bytes, which makes 1024 hex zeros.
    b = InterpRamRoutine{};
    b.address = 0x7F0000;
    b.nondeterministic = 1;
    g_interp_ram_routine_count = 2;
    ::testing::internal::CaptureStderr();
    tier2_checkpoint("Game");
    ::testing::internal::GetCapturedStderr();
    std::string m = read_file(tier2_manifest_path("Game"));
    // The table is restored before the checks, so it is intact for later tests even if a check
    // fails.
    g_interp_ram_routines[0] = keep[0];
    g_interp_ram_routines[1] = keep[1];
    g_interp_ram_routine_count = keep_count;
    EXPECT_NE(m.find("\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E1000\",\"likely_len\":3,\"terminated\":true,"
                     "\"hash\":\"0xDEADBEEF\",\"hits\":4,\"first_frame\":9,\"first_caller\":\"0x808000\","
                     "\"entry_mx\":\"M1X0\",\"emulation\":1,\"nondeterministic\":false,\"bytes\":\"A9016B\"},\n  "
                     "{\"entry_pc24\":\"0x7F0000\",\"likely_len\":512,\"terminated\":false,"),
              std::string::npos)
        << m.substr(0, 2000);
    EXPECT_NE(m.find("\"nondeterministic\":true,\"bytes\":\"" + std::string(1024, '0') + "\"}],"), std::string::npos);
}

TEST_F(Coverage, NoManifestWithoutARomIdentity)
{
    capture_on("Game");
    // A site is recorded so that the missing manifest can't be put down to an empty table; only
    // the ROM hash is lacking.
    tier2_site_record(1, 2, 0, 0, 1);
    tier2_checkpoint("Game");
    EXPECT_FALSE(fs::exists(tier2_manifest_path("Game")));
}

TEST_F(Coverage, CheckpointReplacesTheManifestWhole)
{
    capture_on("Game");
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    std::string path = tier2_manifest_path("Game");
    tier2_site_record(1, 2, 0, 0, 1);
    tier2_checkpoint("Game");
    // Added between the two checkpoints, so the second manifest has to list both sites and not
    // just the new one.
    tier2_site_record(3, 4, 0, 0, 1);
    tier2_checkpoint("Game");
    std::string m = read_file(path);
    EXPECT_NE(m.find("\"distinct_sites\":2,"), std::string::npos);
    // The first and the last match are at the same place only if the mark occurs once; appending a
    // second document would separate them.
    EXPECT_EQ(m.find("checkpoint_complete"), m.rfind("checkpoint_complete")) << "one document, not two";
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(Coverage, FailedCheckpointKeepsThePreviousManifest)
{
    capture_on("Game");
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    std::string path = tier2_manifest_path("Game");
    tier2_checkpoint("Game");
    std::string before = read_file(path);
    ASSERT_FALSE(before.empty());

    // The temporary file cannot be created.
    fs::create_directory(path + ".tmp");
    // A new site makes the table differ from the saved manifest, so an unwanted rewrite would show
    // in the comparison.
    tier2_site_record(1, 2, 0, 0, 1);
    ::testing::internal::CaptureStderr();
    // The write function is called directly because it returns whether it succeeded.
    EXPECT_FALSE(tier2_write_checkpoint(path.c_str(), "Game"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] cannot write checkpoint: " + path + ".tmp\n"), std::string::npos) << err;
    EXPECT_EQ(read_file(path), before);
    // The blocking directory is removed so that the second part fails only for its own reason.
    fs::remove(path + ".tmp");

    // The temporary file cannot be moved into place.
    std::string blocked = env.dir + "/blocked.json";
    // A file can't be renamed over a directory, so here the temporary file is written and only the
    // last step fails.
    fs::create_directories(blocked + "/inside");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(tier2_write_checkpoint(blocked.c_str(), "Game"));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] checkpoint failed; previous export retained: " + blocked + "\n"), std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_directory(blocked + "/inside"));
    EXPECT_FALSE(fs::exists(blocked + ".tmp")) << "no stale temporary file";
}

TEST_F(Coverage, JournalThatCannotOpenIsCountedInTheManifest)
{
    // The parent directories don't exist and aren't created for an explicit journal path. The
    // manifest still goes to its usual place, so it can report the loss.
    std::string bad = env.dir + "/no/such/dir/j.jsonl";
    setenv("KORVANE_TIER2_JOURNAL", bad.c_str(), 1);
    capture_on("Game");
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    // Each new site tries to write a journal line, and both attempts are lost.
    tier2_site_record(1, 2, 0, 0, -1);
    tier2_site_record(3, 4, 0, 0, -1);
    tier2_checkpoint("Game");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] cannot open journal: " + bad + "\n"), std::string::npos) << err;
    EXPECT_TRUE(tier2_journal_failed());
    std::string m = read_file(tier2_manifest_path("Game"));
    // Two lines lost plus the failed journal itself.
    EXPECT_NE(m.find("\"journal_write_failures\":3,"), std::string::npos) << m.substr(0, 600);
}

TEST_F(Coverage, CostTableDropsSamplesAfterItsProbes)
{
    capture_on("Game");
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    // Targets 2^17/34383-apart collide: target * 34383 differs by a multiple
    // of 2^17 when the targets differ by a multiple of 2^17.
    for (uint32_t i = 0; i < TIER2_COST_PROBES + 3; i++) tier2_record_cpu_cost(i << 17, 0, 0, 1);
    ::testing::internal::CaptureStderr();
    tier2_checkpoint("Game");
    ::testing::internal::GetCapturedStderr();
    std::string m = read_file(tier2_manifest_path("Game"));
    // The first TIER2_COST_PROBES targets fill every slot that a search from their shared start
    // can reach. The three after them find no free slot and are counted, not stored over others.
    EXPECT_NE(m.find("\"dropped_cost_samples\":3,"), std::string::npos) << m.substr(0, 600);
}

// ---- Capture off ------------------------------------------------------------

TEST_F(Coverage, CaptureOffWritesNothing)
{
    // The ROM hash is given so that a missing manifest can only be due to capture being off.
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tier2_site_record(1, 2, 0, 0, -1), -1);
    EXPECT_EQ(tier2_site(0), nullptr);
    tier2_record_cpu_cost(0x8000, 0, 0, 1);
    tier2_record_cost(true, 0x8000, 0, 0, 1);
    // Frame ticks are included because they too must leave the disk untouched while capture is
    // off.
    for (int i = 0; i < 3; i++) tier2_frame_tick();
    tier2_checkpoint("Game");
    tier2_journal_site(0);
    EXPECT_EQ(tier2_journal_open("Game"), nullptr);
    // The direct write with an explicit path must refuse as well, not just the checkpoint that
    // chooses its own path.
    EXPECT_FALSE(tier2_write_checkpoint((env.dir + "/x.json").c_str(), "Game"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_site_count(), 0);
    EXPECT_FALSE(fs::exists(env.dir)) << "no directory, no journal, no manifest";
    EXPECT_EQ(count_files(env.dir), 0u);
}

// ---- Through the frame runner -----------------------------------------------

struct CoverageFrames : InterpFrameFixture {
    CoverageEnv env;
    // A member and not a local, so the pointer given to snes_set_game_info stays valid through
    // TearDown even if an assertion ends the test early.
    GameInfo info = {};
    void SetUp() override
    {
        // The environment is prepared before the machine fixture starts, and torn down after it in
        // reverse order.
        env.set_up();
        InterpFrameFixture::SetUp();
    }
    void TearDown() override
    {
        InterpFrameFixture::TearDown();
        // A frame leaves the APU in guest-clock mode; a later test on a
        // fresh machine expects direct port writes.
        apu_catchup_reset(0);
        env.tear_down();
    }
};

TEST_F(CoverageFrames, InterpreterFallbacksAreJournaledOncePerSite)
{
    LoRomImage img;
    // The code leaves emulation mode and clears M and X, so both fallbacks below happen in mode 0.
    // REP must come before LDX: with 8-bit index registers the instruction would be one byte
    // shorter and the code after it would be misread.
    img.put(0x008000, {
                          0x18, 0xFB,       // CLC; XCE
                          0xC2, 0x30,       // REP #$30
                          0xA2, 0x00, 0x00, // LDX #$0000
                          0x20, 0x00, 0x90, // $8007 JSR $9000
                          0x7C, 0x00, 0xA0, // $800A JMP ($A000,X)
                      });
    // The branch offset -2 leads back to the branch itself, so the remaining frames run here and
    // add no further sites.
    img.put(0x008010, {0x80, 0xFE}); // BRA *
    img.put(0x009000, {0x60});       // RTS
    // With X at 0 the indirect jump reads its target, $8010, from the first word of the table.
    img.put16(0x00A000, 0x8010);
    // The reset vector, which sends the CPU to $8000.
    img.put16(0x00FFFC, 0x8000);
    ASSERT_TRUE(boot_image(img.bytes));
    // Starts from a copy of the fixture's game info, so only the slug and the capture default
    // differ.
    info = *interp_test_game_info();
    info.slug = "cov frames";
    info.tier2_default = 1;
    ::testing::internal::CaptureStderr();
    // The title is set before any frame runs, because the start-up code executes just once and
    // capture must already be on to see it.
    snes_set_game_info(&info);
    ASSERT_TRUE(tier2_capture_enabled());
    run_frames(3);
    // The hash is only needed for the manifest; the journal lines were written without it.
    tier2_set_identity("feed", nullptr, nullptr, nullptr, nullptr);
    tier2_checkpoint(snes_game_name());
    ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(tier2_site_count(), 2);
    // Sites are numbered in the order they were reached, so the JSR at $8007 comes before the JMP
    // at $800A.
    const FallbackSite* call = tier2_site(0);
    const FallbackSite* jump = tier2_site(1);
    EXPECT_EQ(call->site_pc24, 0x008007u);
    EXPECT_EQ(call->target_pc24, 0x009000u);
    EXPECT_EQ(call->site_kind, TIER2_SITE_CALL_GAP);
    EXPECT_EQ(jump->site_pc24, 0x00800Au);
    EXPECT_EQ(jump->target_pc24, 0x008010u);
    EXPECT_EQ(jump->site_kind, TIER2_SITE_GOTO_GAP);
    for (const FallbackSite* s : {call, jump}) {
        EXPECT_EQ(s->mxe, 0);
        // One hit despite three frames, since the program never returns to these instructions.
        EXPECT_EQ(s->observed_hits, 1u);
        // The interpreter bridge has a journal flag of its own, unlike sites recorded directly.
        EXPECT_EQ(s->journal_flags, TIER2_JOURNALED_BY_BRIDGE);
    }

    // The space in the slug becomes an underscore in the directory name but stays in the journal's
    // rom_title.
    std::string dir = env.dir + "/cov_frames";
    EXPECT_TRUE(fs::is_directory(dir));
    std::vector<std::string> lines = read_lines(tier2_journal_path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\"rom_title\":\"cov frames\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"row\":{\"site_pc24\":\"0x008007\",\"target_pc24\":\"0x009000\",\"entry_mx\":\"M0X0\","
                            "\"emulation\":0,\"site_kind\":\"call_gap\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\"row\":{\"site_pc24\":\"0x00800A\",\"target_pc24\":\"0x008010\",\"entry_mx\":\"M0X0\","
                            "\"emulation\":0,\"site_kind\":\"goto_gap\",\"fallback_reason\":\"exact_entry_unavailable\","
                            "\"observed_hits\":1"),
              std::string::npos)
        << lines[1];

    // Every interpreted instruction was sampled: the reset code ran once.
    std::string m = read_file(tier2_manifest_path(snes_game_name()));
    // By the JSR the mode switch has taken effect, so its cost row is keyed M0X0 with emulation 0.
    EXPECT_NE(m.find("\"target_pc24\":\"0x008007\",\"entry_mx\":\"M0X0\",\"emulation\":0,"
                     "\"interpreted_instructions\":1,"),
              std::string::npos)
        << m.substr(0, 1500);
    // A sample carries the mode in force when the instruction starts: the first one, at $8000,
    // still has the reset state, M1X1 in emulation mode.
    EXPECT_NE(m.find("\"processor\":\"snes_cpu\",\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X1\",\"emulation\":1,"
                     "\"interpreted_instructions\":1,"),
              std::string::npos);

    // Leaving the title turns capture off and flushes the journal.
    snes_set_game_info(nullptr);
    EXPECT_FALSE(tier2_capture_enabled());
}

} // namespace
