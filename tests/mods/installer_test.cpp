// Package installer: archives are assembled here from stored entries, then
// installed into a scratch mods directory; every refusal must leave the
// store exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/installer.h"
#include "runtime/hash.h"
#include "zip_builder.h"

namespace {

namespace fs = std::filesystem;

// A name that ends in a slash, with no content, makes a folder entry.
struct PackEntry {
    std::string name;
    std::string content;
    int32_t crc_delta = 0;  // corrupts the recorded CRC when non-zero
};

// A ZIP archive of stored entries.
std::vector<uint8_t> make_pack(const std::vector<PackEntry>& entries) {
    std::vector<zip_builder::Entry> zip;
    for (const PackEntry& e : entries) {
        zip_builder::Entry z = zip_builder::stored(e.name, e.content);
        // Added to the correct checksum, so 0 keeps the entry valid and 1 is enough to make it
        // fail.
        z.crc += (uint32_t)e.crc_delta;
        zip.push_back(z);
    }
    return zip_builder::make_zip(zip);
}

// The id and version are pasted in as they are, so a case can put "../x" or "c:" there. The name
// tells two packages of the same id and version apart. The digest is just 64 letters, as these
// tests install without a ROM.
std::string manifest_text(const std::string& id, const std::string& version, const std::string& name = "Package") {
    return "format_version = 1\n"
           "id = \"" + id + "\"\n"
           "version = \"" + version + "\"\n"
           "name = \"" + name + "\"\n"
           "[[target]]\n"
           "game_id = \"game\"\n"
           "rom_sha256 = \"" + std::string(64, 'a') + "\"\n"
           "[[feature]]\n"
           "id = \"feat\"\n"
           "name = \"Feature\"\n";
}

// A missing file reads as an empty string, so comparing with real content fails for it as well.
// Binary mode keeps line ends as they are on disk.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below root as "relative path=content" lines, in sorted order.
std::string snapshot(const fs::path& root) {
    std::vector<std::string> lines;
    std::error_code ec;
    // A missing root gives the same result as an empty one, which the test of a failed first
    // install relies on.
    if (!fs::exists(root, ec)) return "";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // Folders are listed too, marked by a slash, so an empty folder left behind shows up as a
        // change.
        lines.push_back(it->is_directory() ? rel + "/" : rel + "=" + slurp(it->path()));
    }
    // Directory iteration has no fixed order, so without the sort two equal trees could give
    // different text.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Looks for staging and set-aside folders directly below mods, by the start of their names. The
// folder must exist, as the iterator throws otherwise.
bool has_private_dirs(const fs::path& mods) {
    for (const fs::directory_entry& e : fs::directory_iterator(mods)) {
        std::string n = e.path().filename().string();
        if (n.rfind(".staging-", 0) == 0 || n.rfind(".replaced-", 0) == 0) return true;
    }
    return false;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder carries the test's name, so tests of this fixture do not share files.
        // Removing it first clears what an aborted run left.
        root = fs::path(::testing::TempDir()) / (std::string("modinstall_") + info->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // The path is set but not created: some tests check that a refused install does not create
        // it either.
        mods = root / "mods";
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path write_pack(const std::string& file_name, const std::vector<PackEntry>& entries) {
        std::vector<uint8_t> bytes = make_pack(entries);
        // Packs go beside the mods folder, not into it, so they never appear in a snapshot of the
        // store.
        fs::path p = root / file_name;
        // The stream closes when the function returns, so the archive is complete on disk before
        // the installer opens it.
        std::ofstream out(p, std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return p;
    }

    fs::path root, mods;
};

TEST_F(Installer, InstallsReinstallsAndReplaces) {
    // The pack mixes a folder entry with a file name that uses backslashes; the file must land in
    // nested folders all the same.
    fs::path pack = write_pack("demo.cartpak", {{"manifest.toml", manifest_text("demo", "1.0")},
                                                {"assets/", ""},
                                                {"assets\\music\\a.pcm", "pcm"}});
    std::string id, version, error;
    ASSERT_TRUE(mod_install_archive(mods, pack, &id, &version, &error, false)) << error;
    EXPECT_EQ(id, "demo");
    EXPECT_EQ(version, "1.0");
    const fs::path target = mods / "packages" / "demo" / "1.0";
    EXPECT_EQ(slurp(target / "manifest.toml"), manifest_text("demo", "1.0"));
    EXPECT_EQ(slurp(target / "assets" / "music" / "a.pcm"), "pcm");
    EXPECT_FALSE(has_private_dirs(mods));

    // The same version again is refused and its staging folder is gone.
    const std::string before = snapshot(mods);
    // Cleared to show that a refusal leaves the output alone, although the installer has read the
    // id by then and names it in the message. Null is passed for the version, as the outputs are
    // optional.
    id.clear();
    EXPECT_FALSE(mod_install_archive(mods, pack, &id, nullptr, &error, false));
    EXPECT_EQ(error, "demo 1.0 is already installed");
    EXPECT_EQ(id, "");
    EXPECT_EQ(snapshot(mods), before);

    // With replace the new content wins and nothing of the old remains.
    fs::path update = write_pack("update.cartpak", {{"manifest.toml", manifest_text("demo", "1.0", "Renamed")},
                                                    {"readme.txt", "new"}});
    // Replacing swaps the whole version folder instead of merging into it, so the assets that the
    // update lacks must be gone.
    ASSERT_TRUE(mod_install_archive(mods, update, nullptr, nullptr, &error, true)) << error;
    EXPECT_EQ(slurp(target / "manifest.toml"), manifest_text("demo", "1.0", "Renamed"));
    EXPECT_EQ(slurp(target / "readme.txt"), "new");
    EXPECT_FALSE(fs::exists(target / "assets"));
    EXPECT_FALSE(has_private_dirs(mods));

    // A second version sits beside the first.
    fs::path v2 = write_pack("v2.cartpak", {{"manifest.toml", manifest_text("demo", "2.0")}});
    // Works without the replace flag, because a conflict needs the same id and the same version.
    ASSERT_TRUE(mod_install_archive(mods, v2, nullptr, &version, &error, false)) << error;
    EXPECT_EQ(version, "2.0");
    EXPECT_TRUE(fs::is_regular_file(mods / "packages" / "demo" / "1.0" / "manifest.toml"));
    EXPECT_TRUE(fs::is_regular_file(mods / "packages" / "demo" / "2.0" / "manifest.toml"));
}

struct BadPack {
    const char* what;
    std::string file_name;
    std::vector<PackEntry> entries;
    std::string message;  // exact, or a prefix when it ends with ": "
};

TEST_F(Installer, BadPackagesChangeNothing) {
    const std::string good = manifest_text("demo", "1.0");
    const BadPack cases[] = {
        {"upper-case extension", "pack.CARTPAK", {{"manifest.toml", good}},
         "SNES mod archives must use the .cartpak extension"},
        {"name that is only the extension", ".cartpak", {{"manifest.toml", good}},
         "SNES mod archives must use the .cartpak extension"},
        {"zip extension", "pack.zip", {{"manifest.toml", good}}, "SNES mod archives must use the .cartpak extension"},
        {"manifest in a subfolder", "sub.cartpak", {{"sub/manifest.toml", good}}, "archive has no root manifest.toml"},
        {"manifest as a folder", "dir.cartpak", {{"manifest.toml/", ""}}, "archive has no root manifest.toml"},
        {"no manifest at all", "empty.cartpak", {{"readme.txt", "hi"}}, "archive has no root manifest.toml"},
        {"manifest fails to parse", "parse.cartpak",
         {{"manifest.toml", "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\n"}},
         "manifest is missing required package fields"},
        {"version climbs out", "dots.cartpak", {{"manifest.toml", manifest_text("demo", "../x")}},
         "manifest is missing required package fields"},
        {"version is a path", "slash.cartpak", {{"manifest.toml", manifest_text("demo", "a/b")}},
         "manifest is missing required package fields"},
        {"version is a drive", "colon.cartpak", {{"manifest.toml", manifest_text("demo", "c:")}},
         "manifest is missing required package fields"},
        {"version is dot", "dot.cartpak", {{"manifest.toml", manifest_text("demo", ".")}},
         "manifest is missing required package fields"},
        {"engine-owned id", "engine.cartpak", {{"manifest.toml", manifest_text("korvane.diagnostics.coverage", "1.0.0")}},
         "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
        {"entry escapes the package", "escape.cartpak", {{"manifest.toml", good}, {"../../evil.txt", "x"}},
         "unsafe ZIP path: ../../evil.txt"},
        {"absolute entry name", "abs.cartpak", {{"manifest.toml", good}, {"/tmp/evil.txt", "x"}},
         "unsafe ZIP path: /tmp/evil.txt"},
        {"corrupt payload", "crc.cartpak", {{"manifest.toml", good}, {"data.bin", "abc", 1}},
         "ZIP entry checksum failed: data.bin"},
    };

    // An installed version that every refusal must leave alone.
    std::string error;
    // Most cases below carry this same id and version, so a pack accepted by mistake would replace
    // this folder and lose keep.txt.
    fs::path first = write_pack("first.cartpak", {{"manifest.toml", good}, {"keep.txt", "old"}});
    ASSERT_TRUE(mod_install_archive(mods, first, nullptr, nullptr, &error, false)) << error;
    const std::string before = snapshot(mods);

    for (const BadPack& c : cases) {
        fs::path pack = write_pack(c.file_name, c.entries);
        std::string id = "unset", version = "unset";
        error.clear();
        // The replace flag is set, so no case can be refused merely because demo 1.0 is already
        // there.
        EXPECT_FALSE(mod_install_archive(mods, pack, &id, &version, &error, true)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        // The outputs are written on success alone; a caller keeps its own values after a refusal.
        EXPECT_EQ(id, "unset") << c.what;
        EXPECT_EQ(version, "unset") << c.what;
        EXPECT_EQ(snapshot(mods), before) << c.what;
        // Where an escaping entry would land: from a staging folder directly below mods,
        // "../../evil.txt" climbs out of staging and then out of mods, into root.
        EXPECT_FALSE(fs::exists(root / "evil.txt")) << c.what;
    }
}

TEST_F(Installer, UnreadableArchiveAndFirstInstallFailureLeaveNoStore) {
    std::string error;
    // An archive that cannot be opened is refused before anything is created, so the mods folder
    // must still be missing.
    EXPECT_FALSE(mod_install_archive(mods, root / "missing.cartpak", nullptr, nullptr, &error, false));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(mods));

    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the next line uses it.
    std::ofstream(root / "junk.cartpak") << "not a zip archive at all";
    EXPECT_FALSE(mod_install_archive(mods, root / "junk.cartpak", nullptr, nullptr, &error, false));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(mods));

    // Refused after staging: the mods folder may now exist but holds nothing.
    fs::path bad = write_pack("bad.cartpak", {{"manifest.toml", manifest_text("demo", "..")}});
    // This archive is readable and fails later, on its manifest, when a staging folder may already
    // have been made.
    EXPECT_FALSE(mod_install_archive(mods, bad, nullptr, nullptr, &error, false));
    EXPECT_EQ(error, "manifest is missing required package fields");
    EXPECT_EQ(snapshot(mods), "");
}

TEST_F(Installer, PublishFailureLeavesTheStoreAlone) {
    std::string error;
    fs::path first = write_pack("first.cartpak", {{"manifest.toml", manifest_text("demo", "1.0")}, {"keep.txt", "old"}});
    ASSERT_TRUE(mod_install_archive(mods, first, nullptr, nullptr, &error, false)) << error;

    // A file where another package's folder must go makes its publish fail.
    fs::create_directories(mods / "packages");
    std::ofstream(mods / "packages" / "other") << "in the way";
    fs::path other = write_pack("other.cartpak", {{"manifest.toml", manifest_text("other", "1.0")}});
    // Taken after the blocking file is in place, so the comparison covers that file too.
    const std::string before = snapshot(mods);
    EXPECT_FALSE(mod_install_archive(mods, other, nullptr, nullptr, &error, true));
    // Only the start is compared, because the rest is the system's own error text.
    EXPECT_EQ(error.rfind("cannot publish installed package: ", 0), 0u) << error;
    EXPECT_EQ(snapshot(mods), before);
}

// Fails the n-th folder move of one installation (1-based), then none.
int g_rename_calls = 0;
// Zero never fails a move, since the counter is raised before the comparison and so starts at 1.
int g_rename_fail_at = 0;
// The failing call reports an error without touching the disk. Later calls go through again, so
// the installer can still move the old folder back.
void failing_rename(const fs::path& from, const fs::path& to, std::error_code& ec) {
    if (++g_rename_calls == g_rename_fail_at) {
        ec = std::make_error_code(std::errc::io_error);
        return;
    }
    fs::rename(from, to, ec);
}

TEST_F(Installer, ReplaceSurvivesAFailedMove) {
    std::string error;
    fs::path first = write_pack("first.cartpak", {{"manifest.toml", manifest_text("demo", "1.0")}, {"keep.txt", "old"}});
    ASSERT_TRUE(mod_install_archive(mods, first, nullptr, nullptr, &error, false)) << error;
    fs::path update = write_pack("update.cartpak", {{"manifest.toml", manifest_text("demo", "1.0", "New")}});
    const std::string before = snapshot(mods);

    // Static, so the address given to the installer stays valid until it is cleared below.
    static const ModInstallFileOps ops = {failing_rename};
    mod_installer_set_file_ops(&ops);
    bool installed = false;
    int installed_at = 0;
    // Fails one move later in each round. With n = 1 the old folder cannot be moved aside; with n
    // = 2 publishing fails and the third move puts the old folder back; with n = 3 two moves are
    // enough and the install succeeds. The limit of 10 ends the loop if it never does.
    for (int n = 1; n < 10 && !installed; ++n) {
        // Counting starts afresh for each installation, so n means the n-th move of this attempt.
        g_rename_calls = 0;
        g_rename_fail_at = n;
        installed = mod_install_archive(mods, update, nullptr, nullptr, &error, true);
        if (installed) {
            installed_at = n;
            break;
        }
        EXPECT_TRUE(error.rfind("cannot replace the installed package: ", 0) == 0 ||
                    error.rfind("cannot publish installed package: ", 0) == 0)
            << n << ": " << error;
        // After a failed publish this holds only if the old version was put back and the staged
        // files were removed.
        EXPECT_EQ(snapshot(mods), before) << "failed move " << n;
    }
    // A first install whose publish fails leaves no empty package folder.
    fs::path fresh = write_pack("fresh.cartpak", {{"manifest.toml", manifest_text("fresh", "1.0")}});
    g_rename_calls = 0;
    // With no old version to set aside, publishing is the first move, so failing call 1 hits it.
    g_rename_fail_at = 1;
    EXPECT_FALSE(mod_install_archive(mods, fresh, nullptr, nullptr, &error, false));
    EXPECT_EQ(error.rfind("cannot publish installed package: ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(mods / "packages" / "fresh"));
    // Restored before the ASSERT below, which may leave the test early; the setting is shared, so
    // later tests would otherwise run with the failing move.
    mod_installer_set_file_ops(nullptr);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed_at, 3);  // moving aside and publishing each failed once
    EXPECT_EQ(slurp(mods / "packages" / "demo" / "1.0" / "manifest.toml"), manifest_text("demo", "1.0", "New"));
    EXPECT_FALSE(fs::exists(mods / "packages" / "demo" / "1.0" / "keep.txt"));
    EXPECT_FALSE(has_private_dirs(mods));
}

}  // namespace
