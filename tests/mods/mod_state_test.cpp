// state.toml: round trips through the writer and reader, then a table of
// hand-written files that the lenient reader must take apart line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_state.h"

namespace {

namespace fs = std::filesystem;

// Writes state.toml into real folders and reads it back, comparing maps or whole file texts. Each
// test starts from state_scratch(), which names a folder after the running test and empties it on
// every call, so files must be placed after the call and a second call discards them. The reader
// takes a lookup callback to find installed packages, played here by find_installed over one
// Installed object. The writer goes through state.toml.tmp, and the failure tests block that file
// or its target to see what is left on disk.
fs::path state_scratch() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path p = fs::path(::testing::TempDir()) / (std::string("modstate_") + info->test_suite_name() + "_" + info->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Binary mode matters because the tests compare exact bytes. A file that cannot be opened gives an
// empty string, so a missing file shows up as a mismatch with the expected text.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the text is on disk before the
// next call reads it.
void spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// One installed package whose feature "music" declares resource "pack".
struct Installed {
    PackageManifest manifest;
    Installed() {
        manifest.id = "pkg";
        manifest.version = "1.0";
        // A feature that does not declare the resource is put first in the list, so a reader that
        // simply took the first feature would attach the path to "other" and fail the table below.
        ModFeature other;
        other.id = "other";
        ModFeature music;
        music.id = "music";
        manifest.features = {other, music};
        ModResource r;
        // This link from resource to feature is what the reader needs when a [[resource]] block in
        // state.toml has no feature_id.
        r.feature = "music";
        r.id = "pack";
        manifest.resources = {r};
    }
};

// The user pointer must be the Installed object given to the reader along with this function. The
// result points into that object, which therefore has to outlive the read, and an unknown id gives
// null. Only the id is compared, not the version.
const PackageManifest* find_installed(void* user, const std::string& id) {
    Installed* installed = static_cast<Installed*>(user);
    return id == installed->manifest.id ? &installed->manifest : nullptr;
}

ModPackageStateMap sample_states() {
    ModPackageStateMap states;
    ModPackageState& a = states["alpha.pack"];
    a.active_version = "2.0";
    ModFeatureState& hud = a.features["hud"];
    hud.enabled = true;
    // The reader marks the features it loads as explicitly set, so the sample does the same to be
    // comparable after a round trip.
    hud.explicit_set = true;
    hud.option_values["scale"] = "3";
    // A quote, a backslash, a tab and a newline each need an escape in the file. Written raw, the
    // quote would end the value early and the newline would split it over two lines.
    hud.option_values["label"] = "quote \" back \\ tab\t nl\n";
    hud.resource_paths["font"] = "/home/u/fonts/a.ttf";
    // An empty path is left out of the file, so this entry is expected to be gone after reading.
    hud.resource_paths["unset"] = "";
    ModFeatureState& off = a.features["plain"];
    off.enabled = false;
    off.explicit_set = true;
    states["beta"];  // empty active version, no features
    return states;
}

TEST(ModState, AbsentFileIsEmptyState) {
    fs::path dir = state_scratch();
    // Both maps start filled, so finding them empty afterwards proves that the reader clears them
    // and does not merely add to them.
    ModPackageStateMap states = sample_states();
    ModSharedResourceMap shared = {{"k", "v"}};
    std::string error;
    // A missing file is the normal state before anything has been saved, so it counts as success.
    // No lookup is passed, as there are no resource blocks to assign.
    EXPECT_TRUE(mod_state_read_file(dir, states, shared, nullptr, nullptr, &error)) << error;
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(shared.empty());
}

TEST(ModState, WriteReadRoundTripAndStableBytes) {
    fs::path dir = state_scratch() / "nested" / "mods";  // missing folders are created
    ModPackageStateMap states = sample_states();
    ModSharedResourceMap shared = {{"msu.pack", "/data/msu"}, {"alpha", "C:\\roms\\x.sfc"}};
    std::string error;
    ASSERT_TRUE(mod_state_write_file(dir, states, shared, &error)) << error;
    // The temporary file is moved into place, not copied, so nothing of it may remain after a
    // successful write.
    EXPECT_FALSE(fs::exists(dir / "state.toml.tmp"));
    const std::string first = slurp(dir / "state.toml");
    // rfind with position 0 can match only at the start, which makes this a prefix test. "alpha"
    // comes first although it was listed second, because the writer puts entries out in key order.
    EXPECT_EQ(first.rfind("format_version = 1\n\n[[shared_resource]]\nid = \"alpha\"\n", 0), 0u) << first;
    // A package with no active version and no features still gets its block, otherwise it would
    // vanish on the next read.
    EXPECT_NE(first.find("\n[[package]]\nid = \"beta\"\nversion = \"\"\n"), std::string::npos) << first;
    // Values are ordered by key too, so "label" stands before "scale" although "scale" was set
    // first. The backslashes are doubled once for the file's escaping and once more for the C++
    // literal.
    EXPECT_NE(first.find("\n[feature.values]\nlabel = \"quote \\\" back \\\\ tab\\t nl\\n\"\nscale = \"3\"\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("unset"), std::string::npos);

    ModPackageStateMap back;
    ModSharedResourceMap back_shared;
    ASSERT_TRUE(mod_state_read_file(dir, back, back_shared, nullptr, nullptr, &error)) << error;
    EXPECT_EQ(back_shared, shared);
    ModPackageStateMap expected = states;
    // The empty path was not written, so it is removed from the expectation. Apart from this
    // entry, the compared fields have to come back unchanged.
    expected["alpha.pack"].features["hud"].resource_paths.erase("unset");
    ASSERT_EQ(back.size(), expected.size());
    for (const auto& [id, state] : expected) {
        const ModPackageState& got = back.at(id);
        EXPECT_EQ(got.active_version, state.active_version) << id;
        ASSERT_EQ(got.features.size(), state.features.size()) << id;
        for (const auto& [fid, f] : state.features) {
            const ModFeatureState& g = got.features.at(fid);
            EXPECT_EQ(g.enabled, f.enabled) << fid;
            // Being listed in the file is what makes a feature explicitly set, whether it is
            // enabled or not. "plain" is off and must still come back with the flag.
            EXPECT_TRUE(g.explicit_set) << fid;
            EXPECT_EQ(g.option_values, f.option_values) << fid;
            EXPECT_EQ(g.resource_paths, f.resource_paths) << fid;
        }
    }

    // Writing back what was just read must give the same bytes. An entry that was lost, reordered
    // or escaped differently on the way would change the text.
    ASSERT_TRUE(mod_state_write_file(dir, back, back_shared, &error)) << error;
    EXPECT_EQ(slurp(dir / "state.toml"), first);
}

// One hand-written file and the text its maps should give. Comparing printed text lets a row check
// all packages, features and paths at once.
struct ReadCase {
    const char* what;
    std::string file;
    std::string expected;  // the reader's maps as the writer would print them
};

// This is all that the writer prints for empty maps. The expected blocks that follow it each begin
// with a blank line.
const std::string kHead = "format_version = 1\n";

TEST(ModState, LenientReaderTable) {
    // Keys take effect in the order they are read. In the second row package_id creates the
    // package, enabled arrives before there is a feature and is dropped, and id then creates "f"
    // with its default of false. An unknown header does not close the section before it, so
    // enabled below [[extra]] still switches "f" on. The noise row contains zero bytes, so its
    // length of 28 is passed explicitly. It has to be recounted if that literal changes, since a
    // plain C string would end at the first zero.
    const ReadCase cases[] = {
        {"keys before any header are ignored", "id = \"x\"\npath = \"y\"\nformat_version = 7\n", kHead},
        {"enabled before id sets nothing",
         "[[feature]]\npackage_id = \"pkg\"\nenabled = true\nid = \"f\"\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = false\n"},
        {"values after a package block are ignored",
         "[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n[feature.values]\nscale = \"2\"\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"},
        {"unknown header keeps the section before it",
         "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\n[[extra]]\nenabled = true\n[extra.table]\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = true\n"},
        {"unquoted path and non-bool enabled are ignored",
         "[[shared_resource]]\nid = \"k\"\npath = /bare/path\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\n"
         "enabled = yes\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = false\n"},
        // The bytes before a bad escape ("ab") must not become an id: they
        // could name another installed package.
        {"bad escape leaves no half-decoded package id",
         "[[feature]]\npackage_id = \"ab\\qz\"\nid = \"f\"\nenabled = true\n", kHead},
        {"bad escape in a feature id keeps the feature unset",
         "[[feature]]\npackage_id = \"pkg\"\nid = \"fe\\q\"\nenabled = true\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"},
        {"resource without feature_id goes to the declaring feature",
         "[[resource]]\npackage_id = \"pkg\"\nid = \"pack\"\npath = \"/m/pack\"\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"music\"\nenabled = false\n"
                 "\n[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"music\"\nid = \"pack\"\npath = \"/m/pack\"\n"},
        {"resource nobody declares records only the package",
         "[[resource]]\npackage_id = \"pkg\"\nid = \"nothing\"\npath = \"/m/x\"\n"
         "[[resource]]\npackage_id = \"absent\"\nid = \"pack\"\npath = \"/m/y\"\n",
         kHead + "\n[[package]]\nid = \"absent\"\nversion = \"\"\n"
                 "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"},
        {"resource path before its id is dropped",
         "[[resource]]\npackage_id = \"pkg\"\nfeature_id = \"f\"\npath = \"/early\"\nid = \"r\"\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = false\n"},
        {"a new block forgets the pending ids",
         "[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\n[[package]]\nversion = \"9\"\n"
         "[[shared_resource]]\npath = \"/no/key\"\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"\"\n"
                 "\n[[feature]]\npackage_id = \"pkg\"\nid = \"f\"\nenabled = false\n"},
        {"CRLF, comments and indentation",
         "# saved\r\n  [[package]]  \r\n\tid = \"pkg\" # main\r\nversion = \"1.0 # not a comment\"\r\n",
         kHead + "\n[[package]]\nid = \"pkg\"\nversion = \"1.0 # not a comment\"\n"},
        {"binary noise and lines without '='",
         std::string("\x01\xff\xfe garbage\n[[package\n]]\n\0\0\n", 28) + "[[package]]\nid = \"\"\n",
         kHead},
    };
    // A single installed package serves all rows. Rows that name "absent" get null from the lookup
    // and must still be read without an error.
    Installed installed;
    for (const ReadCase& c : cases) {
        // The folder is emptied for each row, so no row can read the file of the one before it.
        fs::path dir = state_scratch();
        spit(dir / "state.toml", c.file);
        ModPackageStateMap states;
        ModSharedResourceMap shared;
        std::string error;
        // Malformed lines are skipped and never make the read fail. A false result would mean that
        // the file itself could not be read, so the loop ends there.
        ASSERT_TRUE(mod_state_read_file(dir, states, shared, find_installed, &installed, &error)) << c.what;
        EXPECT_EQ(mod_state_format(states, shared), c.expected) << c.what;
    }
}

TEST(ModState, UnreadableStateLeavesEmptyMaps) {
    fs::path dir = state_scratch();
    // A folder takes the place of the file: it exists but cannot be read as text. This has to be
    // told apart from an absent file, which counts as success.
    fs::create_directories(dir / "state.toml");
    ModPackageStateMap states = sample_states();
    ModSharedResourceMap shared = {{"k", "v"}};
    std::string error;
    EXPECT_FALSE(mod_state_read_file(dir, states, shared, nullptr, nullptr, &error));
    EXPECT_EQ(error, "cannot read mod state");
    // The old entries are dropped on failure as well, so a caller that carries on does so with
    // empty maps and not with stale ones.
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(shared.empty());
}

TEST(ModState, WriteFailuresKeepThePreviousFile) {
    std::string error;
    // The mods "directory" is a file: the temporary file cannot be opened.
    fs::path dir = state_scratch();
    spit(dir / "blocker", "x");
    EXPECT_FALSE(mod_state_write_file(dir / "blocker", sample_states(), {}, &error));
    EXPECT_EQ(error, "cannot write mod state");
    // The file that blocks the path must not be overwritten or replaced by a folder.
    EXPECT_EQ(slurp(dir / "blocker"), "x");

    // state.toml is a folder with content: both moves fail, the new text
    // stays in state.toml.tmp and the folder is untouched.
    fs::create_directories(dir / "state.toml");
    spit(dir / "state.toml" / "keep", "old");
    EXPECT_FALSE(mod_state_write_file(dir, sample_states(), {}, &error));
    // Only the start of the message is fixed, because the rest is the reason given by the system
    // and differs between platforms. The next check makes sure that some reason follows.
    EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("cannot publish mod state: ").size());
    EXPECT_EQ(slurp(dir / "state.toml" / "keep"), "old");
    // The complete new text remains in the temporary file after the failed move, so the unsaved
    // state is still on disk.
    EXPECT_EQ(slurp(dir / "state.toml.tmp"), mod_state_format(sample_states(), {}));

    // A full disk: the flush fails and the previous state.toml survives.
    if (fs::exists("/dev/full")) {
        fs::path full = dir / "full";
        fs::create_directories(full);
        spit(full / "state.toml", "previous");
        // On Linux /dev/full can be opened but refuses written data with a "no space" error.
        // Reaching it through the temporary name lets the open succeed and the flush fail.
        fs::create_symlink("/dev/full", full / "state.toml.tmp");
        EXPECT_FALSE(mod_state_write_file(full, sample_states(), {}, &error));
        EXPECT_EQ(error, "cannot finish writing mod state");
        // The old file is replaced only after the new text has been written out in full, so a
        // failure before that point leaves it alone.
        EXPECT_EQ(slurp(full / "state.toml"), "previous");
    }

    // An empty folder in the way is cleared and the write goes through.
    fs::remove_all(dir / "state.toml");
    // The folder is made again without the "keep" file, the one difference from the failing case
    // above. The leftover state.toml.tmp from that attempt is still there too, and the write has
    // to replace it.
    fs::create_directories(dir / "state.toml");
    EXPECT_TRUE(mod_state_write_file(dir, sample_states(), {}, &error)) << error;
    EXPECT_EQ(slurp(dir / "state.toml"), mod_state_format(sample_states(), {}));
}

// A write of what the file already holds touches nothing, so a Play that
// changes nothing works where the folder cannot be written. The temporary
// name leads to a full disk: any attempt to write would fail.
TEST(ModState, UnchangedStateIsNotWrittenAgain) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string error;
    fs::path dir = state_scratch();
    // A first normal write gives the file the content that later calls are compared with. It also
    // leaves the temporary name free, which creating the link below needs.
    ASSERT_TRUE(mod_state_write_file(dir, sample_states(), {}, &error)) << error;
    const fs::path file = dir / "state.toml";
    const auto stamp = fs::last_write_time(file);
    fs::create_symlink("/dev/full", dir / "state.toml.tmp");
    // Success is possible only if the writer compares the new text with the file before it opens
    // the temporary one.
    EXPECT_TRUE(mod_state_write_file(dir, sample_states(), {}, &error)) << error;
    // An unchanged time stamp shows that the file was not rewritten with equal bytes by some other
    // way.
    EXPECT_EQ(fs::last_write_time(file), stamp);
    // A real change still goes through the temporary file (and fails here).
    EXPECT_FALSE(mod_state_write_file(dir, {}, {}, &error));
    // The failed write of empty maps must leave the earlier content in place, just as in the full
    // disk case above.
    EXPECT_EQ(slurp(file), mod_state_format(sample_states(), {}));
}

}  // namespace
