// The launcher's provider table, called slot by slot through ModProviderOps
// the way the launcher's mod pages do: counts, zeroed rows filled one index
// at a time, ids handed back as the rows gave them, the last error after a
// refusal. Also the table's layout and every error text the catalog's
// operations leave.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "mods/provider.h"

namespace {

using namespace modtest;

// The launcher reads the table by slot: 30 pointer-wide members first.
static_assert(offsetof(ModProviderOps, context) == 0 * sizeof(void*));
// An inserted, removed or reordered member shifts the later offsets, so the build stops here
// before any test can call the wrong slot.
static_assert(offsetof(ModProviderOps, check_play) == 12 * sizeof(void*));
static_assert(offsetof(ModProviderOps, file_extension) == 22 * sizeof(void*));
static_assert(offsetof(ModProviderOps, prepare_match) == 24 * sizeof(void*));
static_assert(offsetof(ModProviderOps, load_failure_row) == 29 * sizeof(void*));
// lobby_mode and async_commit share slot 30. With 8-byte pointers they sit at bytes 240 and 244,
// quick_launch follows at 248 and the table ends at 264. With 4-byte pointers async_commit and
// quick_launch would both need offset 124, so these checks hold only for a 64-bit layout.
static_assert(offsetof(ModProviderOps, lobby_mode) == 30 * sizeof(void*));
static_assert(offsetof(ModProviderOps, async_commit) == 30 * sizeof(void*) + 4);
static_assert(offsetof(ModProviderOps, quick_launch) == 31 * sizeof(void*));
static_assert(sizeof(ModProviderOps) == 33 * sizeof(void*));

// The order matters, because the tests ask for "level" as index 0, "mode" as index 1, and use 4 as
// the first index past the end. "wide" steps by 3 over the full signed 64-bit range: max - min is
// 18446744073709551615, which is 3 * 6148914691236517205, so max itself is on a step and max - 1
// is not. "on" names no type and is checked as true or false.
const std::string kOptions =
    "[[option]]\nfeature = \"speed\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
    "step = 5\ndefault = 5\ngroup = \"Tuning\"\n"
    "[[option]]\nfeature = \"speed\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"fast\"\n"
    "[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
    "[[option.choice]]\nvalue = \"calm\"\nlabel = \"Calm\"\n"
    "[[option]]\nfeature = \"speed\"\nid = \"wide\"\nlabel = \"Wide\"\ntype = \"integer\"\n"
    "min = -9223372036854775808\nmax = 9223372036854775807\nstep = 3\ndefault = -9223372036854775808\n"
    "[[option]]\nfeature = \"speed\"\nid = \"on\"\nlabel = \"Switch\"\n";
// "source" does not say whether it is required, and its row reports required as 1. "extra" opts
// out, so leaving it unselected raises no issue.
const std::string kResources =
    "[[external_rom]]\nfeature = \"speed\"\nid = \"source\"\nlabel = \"Source ROM\"\nformat = \"n64\"\n"
    "description = \"The cartridge\"\n"
    "[[resource]]\nfeature = \"speed\"\nid = \"extra\"\nlabel = \"Extra\"\nrequired = false\n";

// Each test starts from the same catalog: "alpha" in versions 1.0 and 0.9, one package whose
// manifest cannot be read, and a stored path for the resource "source". Packages and state are
// written before open(), and the tests then work only through ops, apart from a few direct looks
// at the catalog.
class Provider : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // 1.0 is installed before 0.9, so the version rows, which give 0.9 first, cannot simply be
        // following installation order. "speed" is on by default and "quiet" is not.
        install(manifest("alpha", "1.0", feature("speed", true) + feature("quiet") + kOptions + kResources, rom_sha,
                         "Alpha Pack"));
        install(manifest("alpha", "0.9", feature("speed"), rom_sha, "Alpha Pack"));
        write_file(mods / "packages" / "broken" / "2.0" / "manifest.toml", "id = nonsense\n");
        // "source" is required, so without this stored path "speed" would start with an issue and
        // the status "Needs attention".
        write_file(mods / "state.toml", "[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"speed\"\nid = \"source\"\n"
                                        "path = \"" + rom.string() + "\"\n");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with ops
        // still null.
        ASSERT_TRUE(open()) << mod_last_error();
        ops = mod_get_provider_ops();
        ASSERT_NE(ops, nullptr);
    }
    // Copies the text, so a comparison is not affected by later calls. An empty string means that
    // no refusal text is pending.
    std::string error() { return ops->last_error(ops->context); }
    const ModProviderOps* ops = nullptr;
};

TEST_F(Provider, TheTableThatTheLauncherReceives) {
    // With a null context the operations have no object of their own to work on; they share the
    // one catalog that mod_catalog() returns.
    EXPECT_EQ(ops->context, nullptr);
    EXPECT_STREQ(ops->file_extension, ".cartpak");
    EXPECT_STREQ(ops->file_type_label, "Korvane mod package (.cartpak)");
    EXPECT_EQ(ops->prepare_match, nullptr);
    EXPECT_EQ(ops->lobby_mode, 0u);
    EXPECT_EQ(ops->async_commit, 0u);
    EXPECT_EQ(ops->quick_launch, nullptr);
    EXPECT_EQ(ops->prepare_content, nullptr);
    // Every other slot is an operation.
    const void* const* slot = reinterpret_cast<const void* const*>(ops);
    for (int i = 1; i < 30; ++i) {
        // Slot 22 is file_extension and 24 is prepare_match, both checked by name above. The loop
        // starts after context and stops before slot 30, which holds two 32-bit numbers and not a
        // pointer.
        if (i == 22 || i == 23 || i == 24) continue;
        EXPECT_NE(slot[i], nullptr) << "slot " << i;
    }
}

TEST_F(Provider, PackagesAndVersions) {
    ASSERT_EQ(ops->package_count(ops->context), 1);  // the coverage package stays hidden
    ModPackageRow p = {};
    ASSERT_EQ(ops->package_row(ops->context, 0, &p), 1);
    EXPECT_STREQ(p.id, "alpha");
    EXPECT_STREQ(p.version, "1.0");
    EXPECT_STREQ(p.name, "Alpha Pack");
    EXPECT_STREQ(p.author, "Tester");
    EXPECT_STREQ(p.status, "Enabled");
    EXPECT_EQ(p.enabled, 1);
    // The four options belong to the feature "speed". They are counted here even though
    // package_option_row, below, lists none for the package.
    EXPECT_EQ(p.option_count, 4);
    // This flag does not follow the active version's own flag: the row for 1.0 below has removable
    // 0 while the package has 1.
    EXPECT_EQ(p.removable, 1u);
    EXPECT_EQ(p.needs_attention, 0u);
    EXPECT_EQ(p.author_link_count, 0);
    // Valid indexes run from 0 to count - 1, so with one package both 1 and -1 are refused.
    EXPECT_EQ(ops->package_row(ops->context, 1, &p), 0);
    EXPECT_EQ(ops->package_row(ops->context, -1, &p), 0);

    // Package-level options: none to list, none to set.
    ModOptionRow o = {};
    ModChoiceRow ch = {};
    EXPECT_EQ(ops->package_option_row(ops->context, "alpha", 0, &o), 0);
    EXPECT_EQ(ops->package_choice_row(ops->context, "alpha", "level", 0, &ch), 0);
    EXPECT_EQ(ops->set_package_option(ops->context, "alpha", "level", "5"), 0);
    EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");

    ASSERT_EQ(ops->version_count(ops->context, "alpha"), 2);
    ModVersionRow v0 = {}, v1 = {};
    ASSERT_EQ(ops->version_row(ops->context, "alpha", 0, &v0), 1);
    ASSERT_EQ(ops->version_row(ops->context, "alpha", 1, &v1), 1);
    // Rows run from the older version to the newer one, and the active version is marked by its
    // flag, not by its position.
    EXPECT_STREQ(v0.version, "0.9");
    EXPECT_EQ(v0.active, 0);
    EXPECT_EQ(v0.removable, 1);
    EXPECT_STREQ(v1.version, "1.0");
    EXPECT_EQ(v1.active, 1);
    EXPECT_EQ(v1.removable, 0);  // a feature of it is on
    EXPECT_EQ(ops->version_row(ops->context, "alpha", 2, &v0), 0);

    EXPECT_EQ(ops->select_version(ops->context, "alpha", "7.0"), 0);
    EXPECT_EQ(error(), "Unknown package version.");
    // The refused selection must leave the active version as it was.
    EXPECT_EQ(mod_find_package("alpha")->version, "1.0");
    EXPECT_EQ(ops->remove_version(ops->context, "alpha", "1.0"), 0);
    EXPECT_EQ(error(), "Disable this package's features before removing it.");
    // 3.0 was not installed, so the refusal differs from the one for 1.0, which exists but has a
    // feature switched on.
    EXPECT_EQ(ops->remove_version(ops->context, "alpha", "3.0"), 0);
    EXPECT_EQ(error(), "Cannot remove package version.");
    EXPECT_EQ(ops->remove_version(ops->context, "korvane.diagnostics.coverage", "1.0.0"), 0);

    // Switching the package off makes its active version removable; an
    // inactive version can always go.
    ASSERT_EQ(ops->set_package_enabled(ops->context, "alpha", 0), 1);
    ASSERT_EQ(ops->package_row(ops->context, 0, &p), 1);
    // With no feature on, the status falls back from "Enabled" to "Installed".
    EXPECT_STREQ(p.status, "Installed");
    ASSERT_EQ(ops->remove_version(ops->context, "alpha", "0.9"), 1) << error();
    // Removal has to delete the version's directory as well as its row.
    EXPECT_FALSE(fs::exists(mods / "packages" / "alpha" / "0.9"));
    EXPECT_EQ(ops->version_count(ops->context, "alpha"), 1);

    // Installing makes the new version active although 1.0 was chosen.
    ASSERT_EQ(ops->select_version(ops->context, "alpha", "1.0"), 1);
    fs::path pack = write_cartpak(root / "alpha-2.cartpak", manifest("alpha", "2.0", feature("speed"), rom_sha, "Alpha Two"));
    ASSERT_EQ(ops->install_package(ops->context, pack.c_str()), 1) << error();
    // A successful operation clears the last error, so text from an earlier refusal does not
    // linger.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(mod_find_package("alpha")->version, "2.0");
    // The same archive again: a package id and version that are already present are refused, not
    // overwritten.
    EXPECT_EQ(ops->install_package(ops->context, pack.c_str()), 0);
    EXPECT_EQ(error(), "alpha 2.0 is already installed");
    // Version 3.0 is new, so the file name's ending is the only reason left to refuse this
    // archive.
    fs::path wrong = write_cartpak(root / "alpha.zip", manifest("alpha", "3.0", feature("speed")));
    EXPECT_EQ(ops->install_package(ops->context, wrong.c_str()), 0);
    EXPECT_EQ(error(), "SNES mod archives must use the .cartpak extension");

    // 2.0 is the active version, yet it can go, because the package was switched off above and
    // none of its features is on. 1.0 is then the only version left and becomes active.
    ASSERT_EQ(ops->remove_version(ops->context, "alpha", "2.0"), 1) << error();
    EXPECT_EQ(mod_find_package("alpha")->version, "1.0");
}

TEST_F(Provider, FeaturesOptionsAndChoices) {
    const int n = ops->feature_count(ops->context);
    // "speed" is counted once although 0.9 has it too, since only the active version's features
    // are listed.
    ASSERT_EQ(n, 3);  // alpha's two and the coverage switch, always listed
    ModFeatureRow f = {};
    ASSERT_EQ(ops->feature_row(ops->context, 0, &f), 1);
    EXPECT_STREQ(f.feature_id, "speed");
    EXPECT_STREQ(f.package_id, "alpha");
    EXPECT_STREQ(f.version, "1.0");
    EXPECT_STREQ(f.package_name, "Alpha Pack");
    EXPECT_STREQ(f.feature_name, "Feature speed");
    EXPECT_STREQ(f.group, "General");
    EXPECT_STREQ(f.status, "Enabled");
    EXPECT_EQ(f.option_count, 4);
    EXPECT_EQ(f.developer_only, 0);
    ModFeatureRow cov = {};
    ASSERT_EQ(ops->feature_row(ops->context, 2, &cov), 1);
    EXPECT_STREQ(cov.package_id, "korvane.diagnostics.coverage");
    EXPECT_STREQ(cov.status, "Disabled (default)");
    EXPECT_EQ(cov.developer_only, 1);
    ASSERT_EQ(ops->set_feature_enabled(ops->context, "korvane.diagnostics.coverage", "capture", 1), 1);
    ASSERT_EQ(ops->feature_row(ops->context, 2, &cov), 1);
    EXPECT_STREQ(cov.status, "Capturing (mod)");
    // The switch takes effect at once, without check_play or reopening the catalog.
    EXPECT_TRUE(tier2_capture_enabled());
    EXPECT_EQ(ops->package_count(ops->context), 2);  // capture on: the package shows
    ASSERT_EQ(ops->set_feature_enabled(ops->context, "korvane.diagnostics.coverage", "capture", 0), 1);
    EXPECT_FALSE(tier2_capture_enabled());
    EXPECT_EQ(ops->feature_row(ops->context, n, &f), 0);

    ModOptionRow o = {};
    ASSERT_EQ(ops->option_row(ops->context, "alpha", "speed", 0, &o), 1);
    EXPECT_STREQ(o.id, "level");
    EXPECT_STREQ(o.value, "5");
    EXPECT_STREQ(o.default_value, "5");
    EXPECT_STREQ(o.group, "Tuning");
    // The manifest's "integer" arrives as 2 and, below, "choice" as 1.
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.min, 0);
    EXPECT_EQ(o.max, 10);
    EXPECT_EQ(o.step, 5);
    ModOptionRow mode = {};
    ASSERT_EQ(ops->option_row(ops->context, "alpha", "speed", 1, &mode), 1);
    EXPECT_EQ(mode.type, 1);
    EXPECT_EQ(mode.choice_count, 2);
    EXPECT_EQ(ops->option_row(ops->context, "alpha", "speed", 4, &o), 0);
    EXPECT_EQ(ops->option_row(ops->context, "alpha", "nope", 0, &o), 0);

    ModChoiceRow c = {};
    // The option id comes from the row just read, as the launcher would pass it.
    ASSERT_EQ(ops->choice_row(ops->context, "alpha", "speed", mode.id, 1, &c), 1);
    EXPECT_STREQ(c.value, "calm");
    EXPECT_STREQ(c.label, "Calm");
    EXPECT_EQ(ops->choice_row(ops->context, "alpha", "speed", "level", 0, &c), 0);  // not a choice option
    EXPECT_EQ(ops->choice_row(ops->context, "alpha", "speed", "absent", 0, &c), 0);

    // The value check, through the table as the option widgets call it.
    struct Case {
        // Cases name an option by its id, while the error text starts with its label: "on" is
        // reported as "Switch". For "level", 10 is two steps of 5 from 0; 7 lies between steps; -5
        // is a whole step but below min.
        const char* option;
        const char* value;
        const char* error;  // null: accepted
    } cases[] = {
        {"level", "0", nullptr},
        {"level", "10", nullptr},
        {"level", "7", "Level is outside its allowed range"},
        {"level", "-5", "Level is outside its allowed range"},
        {"level", "11", "Level is outside its allowed range"},
        {"level", "five", "Level is outside its allowed range"},
        {"mode", "calm", nullptr},
        {"mode", "Calm", "Mode has an unknown choice"},
        {"on", "true", nullptr},
        {"on", "yes", "Switch must be true or false"},
        // A range spanning the whole 64-bit space: the distance from min
        // does not fit a signed number.
        {"wide", "9223372036854775807", nullptr},
        {"wide", "9223372036854775806", "Wide is outside its allowed range"},
    };
    // The order counts. An accepted value must clear the text of the refusal before it, as "calm"
    // does after "five", and the last case must be a refusal, because its text is expected to
    // survive the call after the loop.
    for (const Case& k : cases) {
        int32_t r = ops->set_option_value(ops->context, "alpha", "speed", k.option, k.value);
        EXPECT_EQ(r, k.error ? 0 : 1) << k.option << "=" << k.value;
        EXPECT_EQ(error(), k.error ? k.error : "") << k.option << "=" << k.value;
    }
    // The refused "Calm" came after the accepted "calm" and must not have replaced it.
    ASSERT_EQ(ops->option_row(ops->context, "alpha", "speed", 1, &mode), 1);
    EXPECT_STREQ(mode.value, "calm");
    // An option the feature does not have: refused, and the text of the
    // last refusal is not replaced.
    EXPECT_EQ(ops->set_option_value(ops->context, "alpha", "speed", "absent", "1"), 0);
    EXPECT_EQ(error(), "Wide is outside its allowed range");
}

TEST_F(Provider, IssuesResourcesAndLoadFailures) {
    EXPECT_EQ(ops->issue_count(ops->context, "alpha", "speed"), 0);
    ASSERT_EQ(ops->resource_count(ops->context, "alpha", "speed"), 2);
    ModResourceRow r = {};
    ASSERT_EQ(ops->resource_row(ops->context, "alpha", "speed", 0, &r), 1);
    EXPECT_STREQ(r.id, "source");
    EXPECT_STREQ(r.label, "Source ROM");
    EXPECT_STREQ(r.description, "The cartridge");
    EXPECT_EQ(std::string(r.path), rom.string());
    EXPECT_STREQ(r.status, "Selected");
    // The manifest gives only format = "n64"; the patterns and the file description in the row are
    // derived from that.
    EXPECT_STREQ(r.file_patterns, "*.z64,*.v64,*.n64");
    EXPECT_STREQ(r.file_description, "Nintendo 64 ROM");
    EXPECT_STREQ(r.format, "n64");
    EXPECT_EQ(r.required, 1u);
    // No size or digest is declared for "source", so an existing file is enough to count as
    // verified.
    EXPECT_EQ(r.verified, 1u);
    ModResourceRow extra = {};
    ASSERT_EQ(ops->resource_row(ops->context, "alpha", "speed", 1, &extra), 1);
    EXPECT_STREQ(extra.status, "Not selected");
    EXPECT_EQ(ops->resource_row(ops->context, "alpha", "speed", 2, &r), 0);

    // A missing file is stored without complaint; the next rows show it.
    ASSERT_EQ(ops->set_resource_path(ops->context, "alpha", "speed", "source", (root / "gone.z64").c_str()), 1);
    ASSERT_EQ(ops->resource_row(ops->context, "alpha", "speed", 0, &r), 1);
    EXPECT_STREQ(r.status, "File not found");
    EXPECT_EQ(r.verified, 0u);
    ModFeatureRow f = {};
    ASSERT_EQ(ops->feature_row(ops->context, 0, &f), 1);
    // One missing required file shows at every level: in the resource row, the feature, the
    // package and the issue list.
    EXPECT_STREQ(f.status, "Needs attention");
    EXPECT_EQ(f.needs_attention, 1);
    ModPackageRow p = {};
    ASSERT_EQ(ops->package_row(ops->context, 0, &p), 1);
    EXPECT_STREQ(p.status, "Needs attention");
    ASSERT_EQ(ops->issue_count(ops->context, "alpha", "speed"), 1);
    ModIssueRow i = {};
    ASSERT_EQ(ops->issue_row(ops->context, "alpha", "speed", 0, &i), 1);
    EXPECT_EQ(i.severity, 2);
    // The key is the kind of item, a colon and its id, which ties the issue to the resource row
    // with the id "source".
    EXPECT_STREQ(i.key, "resource:source");
    EXPECT_STREQ(i.message, "File not found");
    EXPECT_EQ(ops->issue_row(ops->context, "alpha", "speed", 1, &i), 0);

    EXPECT_EQ(ops->check_play(ops->context, nullptr), 0);
    EXPECT_EQ(error(), "Resolve the highlighted mod conflicts before Play.");
    // Storing the path must not leave a temporary file beside state.toml.
    EXPECT_FALSE(fs::exists(mods / "state.toml.tmp"));
    // Restoring the existing file removes the issue, and check_play then succeeds and clears its
    // earlier text. The broken package does not hold up Play.
    ASSERT_EQ(ops->set_resource_path(ops->context, "alpha", "speed", "source", rom.c_str()), 1);
    ASSERT_EQ(ops->check_play(ops->context, rom.c_str()), 1) << error();
    EXPECT_EQ(error(), "");

    ASSERT_EQ(ops->load_failure_count(ops->context), 1);
    ModIssueRow lf = {};
    ASSERT_EQ(ops->load_failure_row(ops->context, 0, &lf), 1);
    // The manifest gave no usable id, so the key is built from the directory names, broken/2.0.
    EXPECT_STREQ(lf.key, "package:broken/2.0");
    EXPECT_STREQ(lf.message, "invalid or unsupported manifest field 'id' on line 1");
    EXPECT_EQ(ops->load_failure_row(ops->context, 1, &lf), 0);
}

// Bad arguments give 0 and no text; the launcher then shows its own.
TEST_F(Provider, BadArgumentsRefuseWithoutText) {
    // The rows stay uninitialized because each call is expected to fail and nothing reads them
    // afterwards.
    ModPackageRow p;
    ModVersionRow v;
    ModFeatureRow f;
    ModOptionRow o;
    ModChoiceRow c;
    ModIssueRow i;
    ModResourceRow r;
    void* x = ops->context;
    // A braced list is evaluated from left to right, so an index in a failure message finds its
    // call: call 0 is package_row with a null row, call 5 is install_package with a null path.
    const int32_t results[] = {
        ops->package_row(x, 0, nullptr),
        ops->version_count(x, nullptr),
        ops->version_count(x, "nobody"),
        ops->version_row(x, "nobody", 0, &v),
        ops->version_row(x, "alpha", -1, &v),
        ops->install_package(x, nullptr),
        ops->remove_version(x, nullptr, "1.0"),
        ops->remove_version(x, "alpha", nullptr),
        ops->set_package_enabled(x, "nobody", 1),
        ops->select_version(x, nullptr, "1.0"),
        ops->feature_row(x, -3, &f),
        ops->option_row(x, "alpha", nullptr, 0, &o),
        ops->option_row(x, "nobody", "speed", 0, &o),
        ops->choice_row(x, "alpha", "speed", nullptr, 0, &c),
        ops->set_feature_enabled(x, "alpha", "nobody", 1),
        ops->set_option_value(x, "alpha", "speed", "level", nullptr),
        ops->issue_count(x, nullptr, "speed"),
        ops->issue_row(x, "alpha", "speed", 0, nullptr),
        ops->resource_count(x, "alpha", "nobody"),
        ops->resource_row(x, "alpha", "speed", -1, &r),
        ops->set_resource_path(x, "alpha", "speed", "nobody", "/x"),
        ops->set_resource_path(x, "alpha", "speed", "source", nullptr),
        ops->load_failure_row(x, -1, &i),
        ops->load_failure_row(x, 0, nullptr),
    };
    for (size_t k = 0; k < sizeof results / sizeof results[0]; ++k) EXPECT_EQ(results[k], 0) << "call " << k;
    // Read once after the whole list, so this sees whatever text is left at the end of it.
    EXPECT_EQ(error(), "");
    (void)p;
}

// Row fields are wide enough for the longest id, so an id read from a row
// works when handed back; display texts are cut between characters.
TEST_F(Provider, LongIdsTravelWholeAndTextsAreCutBetweenCharacters) {
    // Both ids are 96 characters long, 94 + 2 here and 95 + 1 below, and end in characters that
    // differ from the filler, so losing even the last one would show.
    const std::string id = std::string(94, 'p') + "-z";
    const std::string feature_id = std::string(95, 'f') + "2";
    std::string long_name;
    while (long_name.size() < 200) long_name += "\xC3\xA9";  // é
    install(manifest(id, "1.0", feature(feature_id, true), rom_sha, long_name));
    // SetUp has already opened the catalog, so it is opened again to pick up the package installed
    // just now.
    ASSERT_TRUE(open());
    ModFeatureRow f = {};
    bool found = false;
    // Searches by id because "alpha" and the coverage switch are listed too. Leaving the loop at
    // the match keeps f filled with that row for the checks below.
    for (int k = 0; k < ops->feature_count(ops->context); ++k) {
        ASSERT_EQ(ops->feature_row(ops->context, k, &f), 1);
        if (std::string(f.package_id) == id) {
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(f.feature_id), feature_id);
    // The name is 200 bytes long. A 64th character would bring the text to 128 bytes, 129 with its
    // terminator, which does not fit.
    EXPECT_EQ(std::strlen(f.package_name), 126u);  // 63 whole characters of 2 bytes
    // Passes the row's own fields straight back; a shortened id would name no feature and be
    // refused.
    EXPECT_EQ(ops->set_feature_enabled(ops->context, f.package_id, f.feature_id, 0), 1);
    EXPECT_FALSE(mod_catalog().package_states[id].features[feature_id].enabled);

    // Room for three bytes and the terminator. "a" and the euro sign take four, and a plain cut at
    // three would leave two bytes of a broken character, so the whole sign is dropped.
    char small[4];
    mod_row_text(small, sizeof small, "a\xE2\x82\xAC");  // a€: the euro sign needs 3 bytes
    EXPECT_STREQ(small, "a");
    // Three bytes and the terminator fill the buffer exactly, so nothing may be cut.
    mod_row_text(small, sizeof small, "abc");
    EXPECT_STREQ(small, "abc");
}

}  // namespace
