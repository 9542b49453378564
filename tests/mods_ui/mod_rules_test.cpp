// The mod screens' rules without a window: the texts of each package kind,
// search and order, lobby gating, "Disable all" as all-or-nothing, the
// integer option's arithmetic at the ends of the 64-bit range, the author
// line's links, the web-link check and the opener's argument vector, and
// installing through the Install completion into a real package store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "fake_provider.h"
#include "launcher/mods_ui/mods_ui.h"
#include "launcher/pages/page_registry.h"
#include "launcher/state/launcher_state.h"
#include "launcher/widgets/url_opener.h"
#include "mods/mod_catalog.h"
#include "runtime/hash.h"
#include "tests/mods/zip_builder.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

// The state is created with LauncherState{}, so a test sees only the provider it passes in. It
// stores the bare pointer without owning it, so each test declares its table before the state and
// keeps it alive until the state is gone. Null means no provider.
std::unique_ptr<LauncherState> make_state(const ModProviderOps* provider)
{
    std::unique_ptr<LauncherState> s(new LauncherState{});
    s->mod_provider = provider;
    return s;
}

TEST(ModKindTexts, EachKindShowsItsOwnTexts)
{
    struct Case {
        const char* extension;
        const char* label;
        const char* want_extension;
        const char* want_label;
        bool validate_hint;  // the "discpak validate" hint
    } cases[] = {
        {".cartpak", "Korvane mod package (.cartpak)", ".cartpak", "Korvane mod package (.cartpak)", false},
        // A provider that names only its extension gets that kind's label.
        {".cartpak", nullptr, ".cartpak", "Korvane mod package (.cartpak)", false},
        {".discpak", nullptr, ".discpak", "Halvard mod package (.discpak)", true},
        // Nothing named: the table's default kind.
        {nullptr, nullptr, ".discpak", "Halvard mod package (.discpak)", true},
        {"", "", ".discpak", "Halvard mod package (.discpak)", true},
        // An unknown kind: a neutral label with its own extension, no tool.
        {".zpk", nullptr, ".zpk", "Mod package (.zpk)", false},
        {".zpk", "Zed pack", ".zpk", "Zed pack", false},
    };
    // Each case starts from a new table, whose zeroed fields are null unless set here, so no text
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension ? c.extension : "(null)");
        ModProviderOps t = fake::table();
        t.file_extension = c.extension;
        t.file_type_label = c.label;
        ModKindTexts k = mods_kind_texts(&t);
        EXPECT_EQ(k.extension, c.want_extension);
        EXPECT_EQ(k.type_label, c.want_label);
        // Comparing the search result with the flag checks both directions: the hint must name the
        // tool for .discpak and must not name it for any other kind.
        EXPECT_EQ(k.failure_hint.find("discpak validate") != std::string::npos, c.validate_hint) << k.failure_hint;
        // rfind with position 0 can only match at the very start, so this is a "begins with"
        // check.
        EXPECT_EQ(k.failure_hint.rfind("These are not installed.", 0), 0u) << k.failure_hint;
    }
}

TEST(ModSearch, MatchesEveryTextAndTheMaturityWord)
{
    ModFeatureRow r = fake::feature("pkg.one", "music", "Remixed Music", "Audio", 0, 0, 2);
    // The row helper fills only the ids, name and group and zeroes the rest, so the description
    // and package name are written here to give the search something to find in them.
    std::snprintf(r.description, sizeof r.description, "New songs");
    std::snprintf(r.package_name, sizeof r.package_name, "Sound Pack");
    // The empty query matches. The others are parts of the name, group, description, package name
    // and package id in any case, and "dev" matches through the maturity value 2 alone.
    for (const char* q : {"", "remix", "MUSIC", "audio", "new so", "sound pack", "pkg.one", "dev", "DEVELOPER"})
        EXPECT_TRUE(mods_search_match(q, &r)) << q;
    // "remixed  music" has two spaces where the name has one and must miss: spaces in a feature
    // query count as typed.
    for (const char* q : {"experimental", "video", "remixed  music"}) EXPECT_FALSE(mods_search_match(q, &r)) << q;
    // Changing only the maturity from 2 to 1 swaps which word matches, so the word follows the
    // number and not a stored text.
    r.maturity = 1;
    EXPECT_TRUE(mods_search_match("experimental", &r));
    EXPECT_FALSE(mods_search_match("developer", &r));

    ModPackageRow p{};
    std::snprintf(p.name, sizeof p.name, "Sound Pack");
    std::snprintf(p.id, sizeof p.id, "pkg.one");
    std::snprintf(p.author, sizeof p.author, "Grace");
    // No single field holds "pack pkg": "Pack" ends the name and "pkg" begins the id. A package
    // query may therefore reach across fields.
    EXPECT_TRUE(mods_package_search_match("pack pkg", &p));
    EXPECT_TRUE(mods_package_search_match("GRACE", &p));
    EXPECT_FALSE(mods_package_search_match("ada", &p));
}

TEST(ModSearch, OrderIsGroupNamePackageThenId)
{
    std::vector<ModFeatureRow> rows = {
        fake::feature("b", "x", "Zeta", "Audio"), fake::feature("a", "y", "Alpha", "Video"),
        fake::feature("b", "b", "Alpha", "Audio"), fake::feature("a", "c", "Alpha", "Audio"),
        fake::feature("a", "a", "Alpha", "Audio"), fake::feature("c", "z", "Beta", ""),
    };
    // No two rows share all four keys, so the result is fully determined. The empty group comes
    // first with c/z. In Audio the three Alphas precede Zeta: package a comes before b, and within
    // a the id puts a/a before a/c. Video comes last although its row is also named Alpha.
    std::stable_sort(rows.begin(), rows.end(), mods_feature_order);
    std::vector<std::string> got;
    for (const ModFeatureRow& r : rows) got.push_back(std::string(r.package_id) + "/" + r.feature_id);
    EXPECT_EQ(got, (std::vector<std::string>{"c/z", "a/a", "a/c", "b/b", "b/x", "a/y"}));
}

TEST(ModLobby, DeveloperOnlyRowsFollowLobbyMode)
{
    fake::reset();
    fake::mods().features = {
        fake::feature("dev.pkg", "trace", "Trace", "Tools", 1, 1),   // enabled, developer-only
        fake::feature("dev.pkg", "probe", "Probe", "Tools", 0, 1),   // off, developer-only
        fake::feature("play.pkg", "music", "Music", "Audio", 0, 0),
        fake::feature("mixed.pkg", "a", "A", "", 0, 1),
        fake::feature("mixed.pkg", "b", "B", "", 0, 0),
    };
    ModProviderOps t = fake::table();
    // A reference to the live vector, so the pointers below are into the rows the table itself
    // serves. The vector must not be resized or replaced while they are in use.
    const auto& f = fake::mods().features;
    EXPECT_TRUE(mods_feature_listable(&t, &f[0]));
    EXPECT_FALSE(mods_feature_listable(&t, &f[1]));
    EXPECT_TRUE(mods_feature_listable(&t, &f[2]));
    EXPECT_FALSE(mods_feature_listable(&t, nullptr));
    // Trace counts because it is enabled, and Music and B because they are not developer-only.
    // Probe and A are developer-only and off, which leaves 3 of 5.
    EXPECT_EQ(mods_listable_feature_count(&t), 3);
    EXPECT_FALSE(mods_feature_hidden_in_lobby(&t, &f[0]));
    EXPECT_TRUE(mods_feature_usable(&t, "dev.pkg"));

    // Only the mode changes, not the rows. Trace now drops out too, so the count goes from 3 to 2.
    t.lobby_mode = 1;
    EXPECT_FALSE(mods_feature_listable(&t, &f[0])) << "hidden in a lobby even when enabled";
    EXPECT_TRUE(mods_feature_hidden_in_lobby(&t, &f[0]));
    EXPECT_EQ(mods_listable_feature_count(&t), 2);
    // Every feature of dev.pkg is developer-only, so nothing of it is left in a lobby. mixed.pkg
    // stays usable through its ordinary feature B, even though B is off.
    EXPECT_FALSE(mods_feature_usable(&t, "dev.pkg"));
    EXPECT_TRUE(mods_feature_usable(&t, "mixed.pkg"));
    EXPECT_TRUE(mods_feature_usable(&t, "play.pkg"));
    EXPECT_TRUE(mods_feature_usable(&t, "no.features")) << "a package without feature rows stays usable";
    EXPECT_TRUE(mods_feature_usable(&t, nullptr));
}

TEST(ModLobby, TheRoomHeaderNamesTheMatchMods)
{
    fake::reset();
    ModProviderOps t = fake::table();
    // Starting with no provider separates plain "LOBBY" from the next case, where a provider
    // exists but has no feature switched on.
    auto s = make_state(nullptr);
    char text[128];
    oui_lobby_room_header_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "LOBBY");
    s->mod_provider = &t;
    oui_lobby_room_header_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "Mods: vanilla match");
    fake::mods().features = {fake::feature("p", "a", "Remix", "", 1), fake::feature("p", "b", "Off", "", 0),
                             fake::feature("p", "c", "Hud", "", 1), fake::feature("p", "d", "Trace", "", 1, 1),
                             fake::feature("p", "e", "Fast", "", 1)};
    t.lobby_mode = 1;  // the developer-only one is not the match's
    oui_lobby_room_header_text(s.get(), text, sizeof text);
    // Of the four enabled rows Trace is left out in lobby mode. Remix, Hud and Fast remain: the
    // first is named and the other two become "+2 more".
    EXPECT_STREQ(text, "Mods: Remix +2 more");
    // Keeps Remix (on) and Off (off). With a single enabled row the header has no "more" part.
    fake::mods().features.resize(2);
    oui_lobby_room_header_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "Mods: Remix");
}

TEST(ModDisableAll, IsAllOrNothing)
{
    ModProviderOps t = fake::table();
    // Five enabled features on a reset fake, which also sets the call counter back to 0 and clears
    // any refusal. A case must therefore set refuse_call after calling this, not before.
    auto five = [] {
        fake::reset();
        for (const char* id : {"a", "b", "c", "d", "e"}) fake::mods().features.push_back(fake::feature("p", id, id, "", 1));
    };
    {
        SCOPED_TRACE("the third refuses");
        five();
        // Calls count from 0, so a and b succeed as calls 0 and 1 and c is refused as call 2. The
        // undo calls are 3 and 4 and go through, because the fake refuses one call number only.
        fake::mods().refuse_call = 2;
        auto s = make_state(&t);
        EXPECT_FALSE(mods_disable_all(s.get()));
        // The fake logs accepted calls only, so c is absent. The undo runs in reverse order, b
        // before a, and d and e are never touched.
        EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"off a", "off b", "on b", "on a"}));
        for (const ModFeatureRow& r : fake::mods().features) EXPECT_EQ(r.enabled, 1) << r.feature_id;
        EXPECT_STREQ(s->status_text, "cannot change c");
    }
    {
        SCOPED_TRACE("a refusal without a text");
        five();
        fake::mods().refuse_call = 0;
        // A copy, so that the missing last_error does not reach the later blocks, which still use
        // t.
        ModProviderOps quiet = t;
        quiet.last_error = nullptr;
        auto s = make_state(&quiet);
        EXPECT_FALSE(mods_disable_all(s.get()));
        EXPECT_STREQ(s->status_text, "The mod operation failed.");
    }
    {
        SCOPED_TRACE("all of them");
        five();
        auto s = make_state(&t);
        EXPECT_TRUE(mods_disable_all(s.get()));
        for (const ModFeatureRow& r : fake::mods().features) EXPECT_EQ(r.enabled, 0);
        EXPECT_STREQ(s->status_text, "All mod features disabled. Changes apply on PLAY.");
    }
    {
        // A press that had nothing to do says so, in place of the line that
        // claims features were switched off.
        struct Nothing {
            const char* what;
            std::vector<ModFeatureRow> features;
            int32_t lobby_mode;
            const char* status;
        };
        // In the third case the only feature is on but hidden by lobby mode, so the message is the
        // one for no features at all, not the one for features already off.
        const Nothing nothing[] = {
            {"no features at all", {}, 0, "No mod features are installed; there is nothing to disable."},
            {"every feature already off", {fake::feature("p", "a", "A", "", 0), fake::feature("p", "b", "B", "", 0)}, 0,
             "Every mod feature is already off; there is nothing to disable."},
            {"only a developer-only feature on, in a lobby", {fake::feature("p", "dev", "Dev", "", 1, 1)}, 1,
             "No mod features are installed; there is nothing to disable."},
        };
        for (const Nothing& c : nothing) {
            SCOPED_TRACE(c.what);
            fake::reset();
            fake::mods().features = c.features;
            ModProviderOps table = t;
            table.lobby_mode = c.lobby_mode;
            auto s = make_state(&table);
            // An earlier success text is planted first, so a press that left the status line alone
            // would fail the comparison below.
            std::snprintf(s->status_text, sizeof s->status_text, "Package installed. Changes apply when you press PLAY.");
            // Having nothing to do counts as success. Only the status text tells it apart from a
            // press that switched something off, and the empty log shows the provider was not
            // called.
            EXPECT_TRUE(mods_disable_all(s.get()));
            EXPECT_TRUE(fake::mods().log.empty());
            EXPECT_STREQ(s->status_text, c.status);
        }
    }
    {
        SCOPED_TRACE("a lobby keeps its developer-only features");
        fake::reset();
        fake::mods().features = {fake::feature("p", "dev", "Dev", "", 1, 1), fake::feature("p", "play", "Play", "", 1)};
        ModProviderOps lobby = t;
        lobby.lobby_mode = 1;
        auto s = make_state(&lobby);
        EXPECT_TRUE(mods_disable_all(s.get()));
        EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"off play"}));
        // The fake is not reset between the two presses, so the first press's entry has to be
        // cleared by hand.
        fake::mods().log.clear();
        auto s2 = make_state(&t);
        // The first press switched play off while dev stayed on. Switching play back on gives the
        // second press, outside lobby mode, both features to turn off, in row order.
        fake::mods().features[1].enabled = 1;
        EXPECT_TRUE(mods_disable_all(s2.get()));
        EXPECT_EQ(fake::mods().log, (std::vector<std::string>{"off dev", "off play"}));
    }
    {
        SCOPED_TRACE("without set feature enabled");
        ModProviderOps none = t;
        // Both rows were left off by the block above, yet false is expected: a table that cannot
        // switch features is a failure even when nothing is on.
        none.set_feature_enabled = nullptr;
        auto s = make_state(&none);
        EXPECT_FALSE(mods_disable_all(s.get()));
    }
}

// A version switch says so in one sentence that always ends whole: the
// longest name a row holds beside the longest version gives way, cut on a
// character (the name's "é" is two bytes).
TEST(ModVersionStatus, TheSentenceEndsWholeAndTheNameIsCutOnACharacter)
{
    // The loop adds two bytes at a time and stops at 124, which makes 62 characters. With "RR" in
    // front the name is 126 bytes long.
    const std::string long_name = "RR" + [] {
        std::string e;
        while (e.size() < 124) e += "\xc3\xa9";
        return e;
    }();
    const struct {
        const char* what;
        std::string name, version, status;
    } cases[] = {
        {"short", "Remix", "1.2.0", "Remix now runs version 1.2.0. Changes apply when you press PLAY."},
        {"the longest", long_name, std::string(96, '9'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = make_state(nullptr);
        mods_set_version_status(s.get(), c.name.c_str(), c.version.c_str());
        const std::string status = s->status_text;
        EXPECT_TRUE(mods_status_is_success(s.get()));
        // The case with the longest name leaves its status empty because where the cut falls
        // depends on the size of the status buffer. Only the checks below apply to it.
        if (!c.status.empty()) {
            EXPECT_EQ(status, c.status);
        }
        const std::string tail = " now runs version " + c.version + ". Changes apply when you press PLAY.";
        // Stops here if the text is shorter than the tail, since the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(status.size(), tail.size());
        EXPECT_EQ(status.substr(status.size() - tail.size()), tail);
        const std::string name = status.substr(0, status.size() - tail.size());
        // What stands before the tail must be a prefix of the given name: it may be shortened at
        // its end but not altered or marked.
        EXPECT_EQ(c.name.compare(0, name.size(), name), 0) << name;
        // Odd bytes after the "RR" would be half an "é".
        if (c.name == long_name) {
            EXPECT_LT(name.size(), c.name.size());
            EXPECT_EQ((name.size() - 2) % 2, 0u) << name.size();
        }
    }
}

TEST(ModIntegerOption, StaysOnItsGridAndNeverOverflows)
{
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    // Valid values are min, min + step, min + 2 * step and so on, up to max. A typed value is
    // clamped and then rounded down to that grid: with {0, 10, 5}, 7 becomes 5 and 99 becomes 10.
    // With {0, 10, 3} the last valid value is 9, because 12 would pass max.
    struct Case {
        const char* name;
        ModIntRange range;
        int64_t edit;
        int64_t commit;  // mods_int_commit(edit)
        int64_t up;      // mods_int_step(edit, +1)
        int64_t down;    // mods_int_step(edit, -1)
    } cases[] = {
        {"typed 7 on a step of 5", {0, 10, 5}, 7, 5, 10, 0},
        {"typed 99", {0, 10, 5}, 99, 10, 10, 5},
        {"typed -3", {0, 10, 5}, -3, 0, 5, 0},
        {"+ at max", {0, 10, 5}, 10, 10, 10, 5},
        {"max off the grid", {0, 10, 3}, 10, 9, 9, 6},
        {"whole range, + at the top", {lo, hi, 1}, hi, hi, hi, hi - 1},
        {"whole range, - at the bottom", {lo, hi, 1}, lo, lo, lo + 1, lo},
        {"whole range, step 2 from min", {lo, hi, 2}, hi, hi - 1, hi - 1, hi - 3},
        {"a step larger than the range", {-5, 5, hi}, 4, -5, -5, -5},
        {"top of the range near the top", {hi - 10, hi, 4}, hi, hi - 2, hi - 2, hi - 6},
        {"bottom of the range near the bottom", {lo, lo + 10, 4}, lo + 9, lo + 8, lo + 8, lo + 4},
    };
    // Steps start from the committed value, not the typed one: 7 becomes 5, then 10 or 0. The
    // extreme rows catch plain signed arithmetic. In the whole range, max - min does not fit in
    // int64_t, and with {hi - 10, hi, 4} the committed value is hi - 2, where adding 4 would
    // overflow before any comparison with max.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mods_int_commit(c.range, c.edit), c.commit);
        EXPECT_EQ(mods_int_step(c.range, c.edit, +1), c.up);
        EXPECT_EQ(mods_int_step(c.range, c.edit, -1), c.down);
    }
    // The row's range as the field takes it: a max below min, a step below 1.
    ModOptionRow o{};
    // The reversed bounds collapse to the single value 5, since max is raised to min and min is
    // kept. The negative step becomes 1, so the grid arithmetic never sees a step below 1.
    o.min = 5, o.max = 1, o.step = -4;
    ModIntRange r = mods_int_range(o);
    EXPECT_EQ(r.min, 5);
    EXPECT_EQ(r.max, 5);
    EXPECT_EQ(r.step, 1);
}

TEST(ModIntegerOption, StoredTextsThatAreNotNumbersShowMin)
{
    struct Case {
        const char* text;
        bool parses;
        int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"-12", true, -12},
        {"+7", true, 7},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12abc", false, 0},
        {" 12", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 0;
        // The whole text must be a number that fits: a sign is accepted, but a leading space,
        // trailing letters, a lone "-" or one past either end of the range is refused.
        EXPECT_EQ(mods_parse_i64(c.text, &v), c.parses);
        if (c.parses) {
            // The value is compared only after a successful parse; what a refusal leaves in v is
            // not part of the rule.
            EXPECT_EQ(v, c.value);
        }
        const ModIntRange range = {-100, 100, 1};
        // A parsed number is clamped to the range, so INT64_MAX shows as 100 and -12 as itself.
        // Text that does not parse shows min, -100, and not 0.
        EXPECT_EQ(mods_int_shown(range, c.text), c.parses ? std::max<int64_t>(-100, std::min<int64_t>(100, c.value)) : -100);
    }
}

TEST(ModAuthorLine, NamesWithAnAddressBecomeLinks)
{
    ModAuthorLink links[8] = {};
    // This entry has a name but no address, so at first "Ada" must stay plain text.
    std::snprintf(links[0].name, sizeof links[0].name, "Ada");
    std::snprintf(links[1].name, sizeof links[1].name, "Grace");
    std::snprintf(links[1].url, sizeof links[1].url, "https://example.org/grace");
    // Writes the runs as one string: plain text in square brackets, a link in angle brackets with
    // its index in the table. This shows where each run ends as well as what it says.
    auto text = [](const std::vector<ModAuthorRun>& runs) {
        std::string out;
        for (const ModAuthorRun& r : runs) out += r.link < 0 ? "[" + r.text + "]" : "<" + r.text + ":" + std::to_string(r.link) + ">";
        return out;
    };
    // Only the second person has an address.
    EXPECT_EQ(text(mods_author_runs("Ada and Grace", links, 2)), "[Ada and ]<Grace:1>");
    // A name is linked each time it occurs, and the text between becomes a plain run of its own.
    EXPECT_EQ(text(mods_author_runs("Grace, Grace", links, 2)), "<Grace:1>[, ]<Grace:1>");
    EXPECT_EQ(text(mods_author_runs("Nobody", links, 2)), "[Nobody]");
    EXPECT_TRUE(mods_author_runs("", links, 2).empty());
    // Equal positions: the earlier link wins.
    std::snprintf(links[0].url, sizeof links[0].url, "https://example.org/ada");
    // Both names now match at position 0. Entry 0 wins although entry 1 is longer and covers the
    // whole line, so " Lovelace" is left over as plain text.
    std::snprintf(links[1].name, sizeof links[1].name, "Ada Lovelace");
    EXPECT_EQ(text(mods_author_runs("Ada Lovelace", links, 2)), "<Ada:0>[ Lovelace]");
    // A count beyond the table reads no further than its eight entries.
    EXPECT_EQ(text(mods_author_runs("Ada", links, 1000)), "<Ada:0>");
}

TEST(ModLinks, OnlyWebAddressesCount)
{
    // The scheme is matched in any case, and a path, query or fragment may follow the host.
    for (const char* url : {"https://example.org", "http://example.org/a?b=c#d", "HTTPS://EXAMPLE.ORG/x"})
        EXPECT_TRUE(oui_url_is_web(url)) << url;
    // Besides other schemes, these are refused for a missing host, for a space or line break
    // anywhere in the text, or for anything standing before the scheme.
    for (const char* url : {"", "javascript:alert(1)", "file:///etc/passwd", "ftp://example.org", "https://",
                            "https:///path", "http://exa mple.org", "https://example.org/\nx", "-https://x.org",
                            "example.org", "data:text/html,hi"})
        EXPECT_FALSE(oui_url_is_web(url)) << url;
    EXPECT_FALSE(oui_url_is_web(nullptr));
}

// A stand-in xdg-open that writes its argument count and arguments.
std::string fake_opener(const std::string& dir)
{
    const std::string bin = dir + "/fakebin";
    fs::create_directories(bin);
    // The script writes to a temporary name and then renames it, so "opened" appears only once it
    // is complete and a waiting test cannot read half of it.
    write_whole_file(bin + "/xdg-open",
                     "#!/bin/sh\nout=\"" + dir + "/opened\"\n{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } "
                     "> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
    // Without the execute bit the search through PATH could not run the script.
    chmod((bin + "/xdg-open").c_str(), 0755);
    return bin;
}

// The opener runs on its own and may finish after the call that started it has returned, so this
// polls for its file. It waits at most 500 times 10 ms, about five seconds, and then reads the
// path whether or not the file has appeared.
std::string wait_for_file(const std::string& path)
{
    for (int i = 0; i < 500 && !fs::exists(path); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_whole_file(path);
}

TEST(ModLinks, TheOpenerGetsTheAddressAsOneArgument)
{
    const std::string dir = fresh_test_dir();
    const std::string bin = fake_opener(dir);
    const char* old = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    // The fake directory goes first so its xdg-open is found before any installed one. The old
    // entries stay because the script itself needs mv.
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    // Shell syntax in an address is passed on as it is: nothing runs it.
    const std::string url = "https://example.org/a;touch${IFS}" + dir + "/pwned&b=$(id)'\"`x`";
    std::string error;
    EXPECT_TRUE(oui_open_web_url(url.c_str(), &error)) << error;
    // A count of 1 shows the address was not split at its spaces or quotes. Waiting here also
    // means the opener has finished before the next line looks for the file a shell would have
    // created.
    EXPECT_EQ(wait_for_file(dir + "/opened"), "1\n[" + url + "]\n");
    EXPECT_FALSE(fs::exists(dir + "/pwned"));
    // The file must go, or the next wait would return at once with the first call's result.
    fs::remove(dir + "/opened");
    // Anything else is refused before an opener starts.
    EXPECT_FALSE(oui_open_web_url("javascript:alert(1)", &error));
    EXPECT_EQ(error, "Only http and https links can be opened.");
    // The two functions do not overlap: the folder one refuses a web address and takes a file URL,
    // which reaches the opener with its %20 still encoded.
    EXPECT_FALSE(oui_open_folder_url("https://example.org", &error));
    EXPECT_TRUE(oui_open_folder_url("file:///tmp/some%20folder", &error)) << error;
    EXPECT_EQ(wait_for_file(dir + "/opened"), "1\n[file:///tmp/some%20folder]\n");
    // No opener at all is a reason, not a crash.
    setenv("PATH", (dir + "/nothing-here").c_str(), 1);
    EXPECT_FALSE(oui_open_web_url("https://example.org", &error));
    EXPECT_NE(error.find("xdg-open could not be started"), std::string::npos) << error;
    // PATH belongs to the whole process, so later tests need it back. The checks above are all
    // EXPECT, not ASSERT, so a failed one still reaches this line.
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

std::string sha256_hex(const std::string& bytes)
{
    uint8_t d[32];
    sha256_digest(bytes.data(), bytes.size(), d);
    // 32 bytes give 64 hex digits, plus one byte for the terminator.
    char hex[65];
    hash_hex_lower(d, 32, hex);
    return hex;
}

TEST(ModInstall, TheCompletionInstallsIntoTheStoreAndReportsRefusals)
{
    const std::string dir = fresh_test_dir();
    const std::string rom(32768, '\x5a');
    // The same digest goes to the catalog and into the manifest's target, as does the game id.
    // That match is what makes the package one for this game.
    const std::string sha = sha256_hex(rom);
    ASSERT_EQ(mod_open_catalog((dir + "/mods").c_str(), "mods-ui-test", sha.c_str()), 1) << mod_last_error();
    const ModProviderOps* provider = mod_get_provider_ops();
    ASSERT_NE(provider, nullptr);
    auto s = make_state(provider);
    const std::string manifest = "format_version = 1\nid = \"ui.pack\"\nversion = \"1.0\"\nname = \"UI Pack\"\n"
                                 "[[target]]\ngame_id = \"mods-ui-test\"\nrom_sha256 = \"" + sha + "\"\n"
                                 "[[feature]]\nid = \"one\"\nname = \"One\"\n";
    zip_builder::Bytes zip = zip_builder::make_zip({zip_builder::stored("manifest.toml", manifest)});
    write_whole_file(dir + "/ui.cartpak", std::string(zip.begin(), zip.end()));
    mods_install_completion(s.get(), nullptr);
    EXPECT_STREQ(s->status_text, "") << "a cancelled picker changes nothing";
    mods_install_completion(s.get(), (dir + "/ui.cartpak").c_str());
    EXPECT_STREQ(s->status_text, "Package installed. Changes apply when you press PLAY.");
    EXPECT_TRUE(mods_status_is_success(s.get())) << "shown as a success";
    EXPECT_EQ(std::string(s->mods.install_folder), dir + "/") << "the picker opens there next time";
    // An ASSERT, because the row read next exists only if the package really is in the store.
    ASSERT_EQ(provider->package_count(nullptr), 1);
    ModPackageRow row{};
    ASSERT_EQ(provider->package_row(nullptr, 0, &row), 1);
    EXPECT_STREQ(row.id, "ui.pack");
    // The same version again: the installer's own reason.
    mods_install_completion(s.get(), (dir + "/ui.cartpak").c_str());
    // The installer's exact wording is not fixed here. The text only has to differ from the
    // success line and from the general fallback, which leaves a specific reason.
    EXPECT_STRNE(s->status_text, "Package installed. Changes apply when you press PLAY.");
    EXPECT_STRNE(s->status_text, "The mod operation failed.");
    EXPECT_FALSE(mods_status_is_success(s.get())) << "a refusal is no success";
    write_whole_file(dir + "/broken.cartpak", "not a zip");
    mods_install_completion(s.get(), (dir + "/broken.cartpak").c_str());
    EXPECT_STRNE(s->status_text, "The mod operation failed.");
    EXPECT_STRNE(s->status_text, "");
    // Neither the repeated package nor the broken file added a row or removed the first one.
    EXPECT_EQ(provider->package_count(nullptr), 1);
    // A cancelled install after it: the refusal is not left standing as if
    // it were the outcome of the cancelled one; nor is a success.
    mods_install_completion(s.get(), nullptr);
    EXPECT_STREQ(s->status_text, "") << "after a refusal";
    EXPECT_FALSE(mods_status_is_success(s.get()));
    // Called only to put some other text on the status line. The ASSERT after it makes sure there
    // is something for the cancelled install to clear.
    mods_disable_all(s.get());
    ASSERT_STRNE(s->status_text, "");
    mods_install_completion(s.get(), nullptr);
    EXPECT_STREQ(s->status_text, "") << "after Disable all";
    fs::remove_all(dir);
}

}  // namespace
