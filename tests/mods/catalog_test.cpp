// The mod catalog over a real package store: opening, the store scan with
// bad packages among good ones, version order, state.toml choices and
// shared resources.
#include <gtest/gtest.h>

#include <unistd.h>

#include "catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "mods/provider.h"
#include "mods/version_order.h"

namespace {

using namespace modtest;

// Keeps the order mod_list_packages() gives, so comparing with a literal vector checks the order
// as well as the membership.
std::vector<std::string> package_ids() {
    std::vector<std::string> ids;
    for (const PackageManifest* m : mod_list_packages()) ids.push_back(m->id);
    return ids;
}

TEST_F(CatalogTest, OpenCreatesTheStoreAndHoldsOnlyTheBuiltInPackage) {
    ASSERT_EQ(mod_open_catalog(mods.c_str(), kGame.c_str(), rom_sha.c_str()), 1) << mod_last_error();
    EXPECT_STREQ(mod_last_error(), "");
    EXPECT_TRUE(fs::is_directory(mods / "packages"));
    EXPECT_FALSE(fs::exists(mods / "state.toml"));  // written only by Play
    ASSERT_EQ(package_ids(), std::vector<std::string>{"korvane.diagnostics.coverage"});
    const PackageManifest* builtin = mod_find_package("korvane.diagnostics.coverage");
    ASSERT_NE(builtin, nullptr);
    EXPECT_TRUE(builtin->engine_owned);
    EXPECT_EQ(builtin->features.at(0).group, "Developer");
    EXPECT_EQ(builtin->targets.at(0).rom_sha256, rom_sha);
    // Hidden from the package list until coverage is exposed or on.
    EXPECT_TRUE(mod_list_visible_packages().empty());
    // The visible list follows the current setting: the same open catalog shows one package right
    // after this call, with no new open or scan in between.
    tier2_set_config(true, -1, -1);
    EXPECT_EQ(mod_list_visible_packages().size(), 1u);
    EXPECT_NE(mod_get_provider_ops(), nullptr);
}

// Four ways to get the identity wrong, all answered with the same message. A refused open must
// leave nothing half active: no catalog, no provider ops and no state file.
TEST_F(CatalogTest, BadTargetIdentityKeepsTheCatalogInactive) {
    struct Case {
        const char* what;
        const char* game;
        std::string sha;
    } cases[] = {
        {"no game id", "", rom_sha},
        {"upper-case digest", kGame.c_str(), std::string(64, 'A')},
        {"short digest", kGame.c_str(), rom_sha.substr(1)},
        {"null digest", kGame.c_str(), ""},
    };
    for (const Case& c : cases) {
        // An empty digest in the table is passed on as a null pointer, which a std::string cannot
        // hold itself.
        const char* sha = c.sha.empty() ? nullptr : c.sha.c_str();
        EXPECT_EQ(mod_open_catalog(mods.c_str(), c.game, sha), 0) << c.what;
        EXPECT_STREQ(mod_last_error(), "invalid SNES mod target identity") << c.what;
        EXPECT_FALSE(mod_catalog_active()) << c.what;
        EXPECT_EQ(mod_get_provider_ops(), nullptr) << c.what;
        EXPECT_EQ(mod_prepare_play(rom.c_str()), 1) << c.what;  // no catalog: Play is not gated
    }
    EXPECT_FALSE(fs::exists(mods / "state.toml"));
}

// One bad manifest used to end the whole scan: every package went dark.
TEST_F(CatalogTest, BadPackageVersionsAreListedAndTheOthersLoad) {
    install(manifest("good", "1.0", feature("f", true)));
    // Stops after the id, so the manifest parses as TOML but lacks fields such as the version.
    write_file(mods / "packages" / "broken" / "1.0" / "manifest.toml", "format_version = 1\nid = \"broken\"\n");
    // The folder says 1.0 and the manifest 1.0.0. The two must be spelled alike; they are
    // different versions, as the version order test shows too.
    write_file(mods / "packages" / "moved" / "1.0" / "manifest.toml", manifest("moved", "1.0.0", feature("f")));
    // Folder and manifest agree here, so the refusal can come from the id alone.
    write_file(mods / "packages" / "korvane.diagnostics.coverage" / "1.0.0" / "manifest.toml",
               manifest("korvane.diagnostics.coverage", "1.0.0", feature("capture")));
    fs::create_directories(mods / "packages" / "empty" / "1.0");  // no manifest: skipped silently

    ASSERT_TRUE(open()) << mod_last_error();
    EXPECT_EQ(package_ids(), (std::vector<std::string>{"good", "korvane.diagnostics.coverage"}));
    // The entry found under this id is still the built-in one; the package on disk did not take
    // its place.
    EXPECT_TRUE(mod_find_package("korvane.diagnostics.coverage")->engine_owned);
    const ModCatalog& c = mod_catalog();
    // The empty folder adds no entry, which leaves three. This must be an ASSERT, since the
    // indexing below would otherwise read past the end of the list.
    ASSERT_EQ(c.load_failures.size(), 3u);
    // Keys are built from the folder names, not from the manifest: the moved package is listed
    // under 1.0 although its manifest says 1.0.0. The entries come in id order, not in the order
    // the test wrote them.
    EXPECT_EQ(c.load_failures[0].key, "package:broken/1.0");
    EXPECT_EQ(c.load_failures[0].message, "manifest is missing required package fields");
    EXPECT_EQ(c.load_failures[1].key, "package:korvane.diagnostics.coverage/1.0.0");
    EXPECT_EQ(c.load_failures[1].message,
              "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
    EXPECT_EQ(c.load_failures[2].key, "package:moved/1.0");
    EXPECT_EQ(c.load_failures[2].message, "package directory does not match manifest: " +
                                              (mods / "packages" / "moved" / "1.0" / "manifest.toml").string());
    // The good package still plays.
    EXPECT_TRUE(c.current.ok);
    EXPECT_EQ(mod_prepare_play(rom.c_str()), 1) << mod_last_error();
}

// A scan that failed half-way used to leave the packages it had read so far.
TEST_F(CatalogTest, FailedScanLeavesTheCatalogAsItWas) {
    install(manifest("a-first", "1.0", feature("f")));
    // The link names itself as its target, so resolving it never reaches a file and the system
    // reports too many link levels. Unlike a bad manifest, an error of this kind ends the scan.
    ASSERT_EQ(symlink("zz-loop", (mods / "packages" / "zz-loop").c_str()), 0);  // listed after a-first
    EXPECT_FALSE(open());
    // The tail is taken from the standard error code, so the expected text follows the wording of
    // the platform the test runs on.
    EXPECT_EQ(mod_last_error(), std::string("cannot scan mods directory: ") +
                                    std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    // Not even the built-in package is listed after a failed first open.
    EXPECT_TRUE(mod_catalog().packages.empty());
    EXPECT_FALSE(mod_catalog_active());

    // fs::remove deletes the link itself and does not follow it, so the next open finds a clean
    // folder. The second half then repeats the failure with a catalog already loaded.
    fs::remove(mods / "packages" / "zz-loop");
    ASSERT_TRUE(open()) << mod_last_error();
    ASSERT_EQ(symlink("zz-loop", (mods / "packages" / "zz-loop").c_str()), 0);
    std::string error;
    // A direct rescan of an open catalog: the caller's string and last_error get the same text,
    // and the packages of the last good scan stay listed.
    EXPECT_FALSE(mod_catalog_scan(&error));
    EXPECT_EQ(error, mod_catalog().last_error);
    EXPECT_EQ(package_ids(), (std::vector<std::string>{"a-first", "korvane.diagnostics.coverage"}));
}

TEST_F(CatalogTest, StoreThatCannotBeCreatedFailsTheOpen) {
    // A regular file already has the name of the packages folder, so the folder cannot be made.
    write_file(mods / "packages", "a file where the store belongs");
    EXPECT_FALSE(open());
    EXPECT_EQ(mod_last_error(), std::string("cannot create mods directory: ") +
                                    std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(mod_catalog().packages.empty());
}

// Versions are compared piece by piece between the dots. For 1.2 and 1.10 the first pieces are
// equal and 2 is less than 10, so 1.2 is lower. The last pair exceeds any 64-bit integer, so the
// result must not depend on fitting a piece into one.
TEST(VersionOrder, DottedNumbersCompareAsNumbers) {
    struct Case {
        const char* lower;
        const char* higher;
    } cases[] = {
        {"1.9.0", "1.10.0"},  // byte order had these the other way round
        {"1.2", "1.10"},
        {"1.0", "1.0.0"},
        {"1.0.0", "1.0.1"},
        {"2", "10"},
        {"1.0.0", "1.0.0-beta"},  // the text after a number keeps byte order
        {"1.0-alpha", "1.0-beta"},
        {"1.a", "1.b"},
        {"beta", "1"},            // a piece without a number sorts first
        {"1.01", "1.1"},          // equal numbers: the bytes decide
        {"99999999999999999999999", "100000000000000000000000"},
    };
    // Both argument orders are checked, because a comparison can be right one way and still
    // disagree with itself when the arguments are swapped.
    for (const Case& c : cases) {
        EXPECT_LT(mod_version_compare(c.lower, c.higher), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(mod_version_compare(c.higher, c.lower), 0) << c.higher << " > " << c.lower;
    }
    // Zero needs the same bytes on both sides: 1.01 and 1.1 are equal as numbers but still ordered
    // in the table above.
    EXPECT_EQ(mod_version_compare("1.2.3", "1.2.3"), 0);
    // A total order: numbers, texts and mixed pieces never form a cycle.
    std::vector<std::string> v = {"10", "9", "1a", "9b", "01", "1", "a", "", "1.0", "1."};
    // Ten strings give 1000 triples. Comparing numbers by value but mixed pieces by bytes would
    // fail here: 10 is below 1a and 1a below 9 by bytes, while 9 is below 10 as a number, which
    // closes a cycle.
    for (const auto& a : v) {
        for (const auto& b : v) {
            for (const auto& c : v) {
                if (mod_version_compare(a, b) < 0 && mod_version_compare(b, c) < 0) {
                    EXPECT_LT(mod_version_compare(a, c), 0) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST_F(CatalogTest, GreatestVersionIsActiveUnlessTheStateNamesOne) {
    // In byte order 1.9.0 would be the greater of these two, so the pair shows that the active
    // version is picked by number.
    install(manifest("pkg", "1.9.0", feature("f")));
    install(manifest("pkg", "1.10.0", feature("f")));
    ASSERT_TRUE(open());
    EXPECT_EQ(mod_find_package("pkg")->version, "1.10.0");
    const ModProviderOps* ops = mod_get_provider_ops();
    ModVersionRow a = {}, b = {};
    // Version rows run from the lowest to the highest, so row 1 is the greatest and, with no state
    // file, the active one.
    ASSERT_EQ(ops->version_row(nullptr, "pkg", 0, &a), 1);
    ASSERT_EQ(ops->version_row(nullptr, "pkg", 1, &b), 1);
    EXPECT_STREQ(a.version, "1.9.0");
    EXPECT_STREQ(b.version, "1.10.0");
    EXPECT_EQ(b.active, 1);

    // The choice is read when the catalog opens, so each change of the file is followed by a new
    // open(). A named version wins even when a greater one is installed.
    write_file(mods / "state.toml", "[[package]]\nid = \"pkg\"\nversion = \"1.9.0\"\n");
    ASSERT_TRUE(open());
    EXPECT_EQ(mod_find_package("pkg")->version, "1.9.0");
    write_file(mods / "state.toml", "[[package]]\nid = \"pkg\"\nversion = \"3.0\"\n");
    ASSERT_TRUE(open());
    EXPECT_EQ(mod_find_package("pkg")->version, "1.10.0");  // not installed: the greatest
}

TEST_F(CatalogTest, StateFileChoicesAndLookupsThatCreateState) {
    install(manifest("pkg", "1.0",
                     feature("f") + "[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\n"
                                    "min = 1\nmax = 9\ndefault = 3\n"));
    // In TOML the values table belongs to the feature entry just above it. The saved 7 differs
    // from the default 3, so the lookup below shows which of the two was used.
    write_file(mods / "state.toml", "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = true\n"
                                    "\n[feature.values]\nspeed = \"7\"\n");
    // A leftover temporary file beside state.toml must neither block the open nor supply any
    // values.
    write_file(mods / "state.toml.tmp", "stale");
    ASSERT_TRUE(open());
    // This reference points into the package list, so it stays usable when the states are cleared
    // below.
    const PackageManifest& m = *mod_find_package("pkg");
    EXPECT_TRUE(mod_feature_enabled(m, m.features[0]));
    EXPECT_EQ(mod_option_value(m, "f", m.options[0]), "7");

    // Reading a value of a feature nobody touched creates its state, both
    // flags clear, with the option's default.
    mod_catalog().package_states.clear();
    EXPECT_EQ(mod_option_value(m, "f", m.options[0]), "3");
    // at() throws on a missing key, so reaching the checks already proves that the lookup created
    // both the package state and the feature state.
    const ModFeatureState& st = mod_catalog().package_states.at("pkg").features.at("f");
    EXPECT_FALSE(st.enabled);
    EXPECT_FALSE(st.explicit_set);
    EXPECT_EQ(mod_catalog().package_states.at("pkg").active_version, "1.0");

    write_file(mods / "state.toml", "");
    fs::remove(mods / "state.toml");
    // A folder with the file's name exists but cannot be read as a file. That is an error, whereas
    // a missing state file is accepted.
    fs::create_directories(mods / "state.toml");
    EXPECT_FALSE(open());
    EXPECT_STREQ(mod_last_error(), "cannot read mod state");
}

TEST_F(CatalogTest, ResourcesSharingAKeyShareTheChosenPath) {
    const std::string res = "[[external_rom]]\nfeature = \"f\"\nid = \"%s\"\nlabel = \"Other ROM\"\nshared_key = \"other-rom\"\n";
    // Fills the placeholder in a copy, so the same template serves both packages.
    auto resource = [&](const char* id) {
        std::string r = res;
        r.replace(r.find("%s"), 2, id);
        return r;
    };
    install(manifest("alpha", "1.0", feature("f") + resource("rom-a")));
    install(manifest("beta", "1.0", feature("f") + resource("rom-b")));
    // Only beta has a saved path. The two resources have different ids and are linked by nothing
    // but the shared key.
    write_file(mods / "state.toml", "[[resource]]\npackage_id = \"beta\"\nfeature_id = \"f\"\nid = \"rom-b\"\n"
                                    "path = \"/games/other.z64\"\n");
    ASSERT_TRUE(open());
    const PackageManifest& alpha = *mod_find_package("alpha");
    // alpha never chose a path: beta's choice reaches it through the key.
    EXPECT_EQ(mod_resource_path(alpha, "f", alpha.resources[0]), "/games/other.z64");
    EXPECT_EQ(mod_catalog().shared_resources.at("other-rom"), "/games/other.z64");

    const ModProviderOps* ops = mod_get_provider_ops();
    // The change is made through alpha, yet beta must see it too: the path under the shared key
    // wins over the one beta had in the state file.
    ASSERT_EQ(ops->set_resource_path(nullptr, "alpha", "f", "rom-a", "/games/new.z64"), 1);
    const PackageManifest& beta = *mod_find_package("beta");
    EXPECT_EQ(mod_resource_path(beta, "f", beta.resources[0]), "/games/new.z64");
}

}  // namespace
