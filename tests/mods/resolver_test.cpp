// The resolver's issues and plugins, resource verification texts, the ROM
// identity, its cache, and switching off features that claim the same
// trusted plugin.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "mods/provider.h"

namespace {

using namespace modtest;

int g_installs;
void install_a() { ++g_installs; }
void install_b() { g_installs += 10; }

std::string issue_text(const ModIssue& i) {
    return i.package_id + "/" + i.feature_id + " [" + i.related_package_id + "/" + i.related_feature_id + "] " + i.key +
           ": " + i.message;
}

std::vector<std::string> issues() {
    std::vector<std::string> out;
    for (const ModIssue& i : mod_catalog().current.issues) out.push_back(issue_text(i));
    return out;
}

std::string plugin_section(const std::string& feature, const std::string& id) {
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n";
}

TEST_F(CatalogTest, IssuesOfEnabledFeatures) {
    ASSERT_TRUE(mod_register_builtin_plugin("shared.tap", install_a));
    ASSERT_TRUE(mod_register_builtin_plugin("solo.tap", install_b));
    EXPECT_FALSE(mod_register_builtin_plugin("Bad Id", install_a));
    EXPECT_FALSE(mod_register_builtin_plugin("null.tap", nullptr));
    const std::string req = "[[resource]]\nfeature = \"on\"\nid = \"needed\"\nlabel = \"Needed\"\n";
    // A target for another game only: the enabled feature reports, its
    // missing resource and plugin stay hidden behind the target issue, and
    // the disabled feature reports nothing.
    std::string other = manifest("a-untargeted", "1.0", feature("on", true) + feature("off") + req + plugin_section("on", "nothing"));
    other.replace(other.find("game_id = \"test-game\""), 21, "game_id = \"other-game\"");
    install(other);
    install(manifest("b-claims", "1.0", feature("first", true) + plugin_section("first", "shared.tap") +
                                            plugin_section("first", "solo.tap")));
    install(manifest("c-claims", "1.0", feature("second", true) + plugin_section("second", "shared.tap") +
                                            feature("third", true) + plugin_section("third", "missing.tap")));
    install(manifest("d-wrong-rom", "1.0", feature("on", true), std::string(64, 'e')));
    ASSERT_TRUE(open());
    EXPECT_FALSE(mod_catalog().current.ok);
    EXPECT_EQ(issues(), (std::vector<std::string>{
                            "a-untargeted/on [/] target:test-game: This feature does not support the selected stock ROM.",
                            "c-claims/second [b-claims/first] plugin:shared.tap: Two enabled features claim the same "
                            "trusted plugin.",
                            "b-claims/first [c-claims/second] plugin:shared.tap: Two enabled features claim the same "
                            "trusted plugin.",
                            "c-claims/third [/] plugin:missing.tap: The executable does not provide this trusted plugin.",
                            "d-wrong-rom/on [/] target:test-game: This feature does not support the selected stock ROM.",
                        }));
    // The first claimant keeps the plugin; the list is ordered by plugin id.
    const std::vector<ModTrustedPlugin>& plugins = mod_catalog().current.plugins;
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[0].plugin_id, "shared.tap");
    EXPECT_EQ(plugins[0].package_id, "b-claims");
    EXPECT_EQ(plugins[1].plugin_id, "solo.tap");
    EXPECT_EQ(plugins[1].install, &install_b);

    // Switching the untargeted package on for real: its resource and plugin
    // still wait behind the target.
    const ModProviderOps* ops = mod_get_provider_ops();
    ASSERT_EQ(ops->set_package_enabled(nullptr, "a-untargeted", 1), 1);
    EXPECT_EQ(ops->issue_count(nullptr, "a-untargeted", "off"), 1);
    EXPECT_EQ(ops->issue_count(nullptr, "a-untargeted", "on"), 1);
}

TEST_F(CatalogTest, EnablingAFeatureSwitchesOffTheOthersThatClaimItsPlugin) {
    ASSERT_TRUE(mod_register_builtin_plugin("shared.tap", install_a));
    install(manifest("alpha", "1.0", feature("one", true) + plugin_section("one", "shared.tap") + feature("two", true)));
    install(manifest("beta", "1.0", feature("mine") + plugin_section("mine", "other.tap") + plugin_section("mine", "shared.tap")));
    ASSERT_TRUE(open());
    EXPECT_TRUE(mod_catalog().current.ok);
    const ModProviderOps* ops = mod_get_provider_ops();
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "beta", "mine", 1), 1);
    const PackageManifest& alpha = *mod_find_package("alpha");
    EXPECT_FALSE(mod_feature_enabled(alpha, alpha.features[0]));
    EXPECT_TRUE(mod_catalog().package_states["alpha"].features["one"].explicit_set);
    EXPECT_TRUE(mod_feature_enabled(alpha, alpha.features[1]));  // names no plugin
    // beta's other plugin is not provided; the shared one now belongs to it.
    EXPECT_EQ(issues(), (std::vector<std::string>{"beta/mine [/] plugin:other.tap: The executable does not provide "
                                                  "this trusted plugin."}));
    ASSERT_EQ(mod_catalog().current.plugins.size(), 1u);
    EXPECT_EQ(mod_catalog().current.plugins[0].package_id, "beta");
}

TEST_F(CatalogTest, VerificationTexts) {
    write_file(root / "files" / "four.bin", "1234");
    fs::create_directories(root / "files" / "pack");
    write_file(root / "files" / "stock.sfc", stock_rom_bytes());
    write_file(root / "files" / "other.sfc", std::string(65536, 'x'));
    auto res = [](const char* format, bool required, int64_t size = 0, const std::string& sha256 = "",
                  const std::string& sha1 = "") {
        ModResource r;
        r.format = format;
        r.required = required;
        r.size = size;
        r.normalized_sha256 = sha256;
        r.normalized_sha1 = sha1;
        return r;
    };
    const std::string dir = (root / "files").string();
    struct Case {
        ModResource r;
        std::string path;
        const char* status;
        bool ok;
    } cases[] = {
        {res("", true), "", "Required: select a file", false},
        {res("folder", true), "", "Required: select a folder", false},
        {res("directory", false), "", "Not selected", true},
        {res("", false), dir + "/none.bin", "File not found", false},
        {res("", true), dir + "/pack", "File not found", false},
        {res("folder", true), dir + "/four.bin", "Folder not found", false},
        {res("folder", true), dir + "/pack", "Selected", true},
        {res("", true, 5), dir + "/four.bin", "File size does not match", false},
        {res("", true, 4), dir + "/four.bin", "Selected", true},
        {res("", true, 0, "", std::string(40, 'a')), dir + "/four.bin", "Selected; identity verified at launch", true},
        {res("", true, 0, sha256_hex(stock_rom_bytes())), dir + "/stock.sfc", "ROM verified", true},
        {res("", true, 0, sha256_hex(stock_rom_bytes())), dir + "/other.sfc",
         "Wrong ROM: select the original supported version", false},
    };
    for (const Case& c : cases) {
        std::string status;
        EXPECT_EQ(mod_verify_resource(c.r, c.path, &status), c.ok) << c.status;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(mod_verify_resource(c.r, c.path, nullptr), c.ok) << c.status;
    }
}

TEST_F(CatalogTest, RomIdentitySkipsACopierHeaderAndBoundsTheSize) {
    std::string body(1048576, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)(i * 7);
    write_file(root / "plain.sfc", body);
    write_file(root / "headed.smc", std::string(512, '\x55') + body);
    std::string plain, headed, error;
    ASSERT_TRUE(mod_rom_identity(root / "plain.sfc", plain, &error)) << error;
    ASSERT_TRUE(mod_rom_identity(root / "headed.smc", headed, &error)) << error;
    EXPECT_EQ(plain, sha256_hex(body));
    EXPECT_EQ(headed, plain);
    EXPECT_FALSE(mod_rom_identity(root / "absent.sfc", plain, &error));
    EXPECT_EQ(error, "cannot open " + (root / "absent.sfc").string());

    // 64 MiB and one byte behind a digest is refused before anything is read.
    {
        int fd = ::open((root / "huge.sfc").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 67108865), 0);
        ::close(fd);
    }
    ModResource r;
    r.normalized_sha256 = plain;
    const uint64_t before = mod_rom_identity_hash_count();
    std::string status;
    EXPECT_FALSE(mod_verify_resource(r, (root / "huge.sfc").string(), &status));
    EXPECT_EQ(status, "ROM size is invalid");
    EXPECT_EQ(mod_rom_identity_hash_count(), before);
}

// The cache used to trust (size, modification time) alone, so a different
// file of the same size given the same time verified as the right ROM.
TEST_F(CatalogTest, IdentityCacheHashesAgainOnAnyChange) {
    const fs::path path = root / "chosen.sfc";
    const std::string good = stock_rom_bytes();
    std::string bad = good;
    bad[100] ^= 1;
    const struct timespec fixed[2] = {{1600000000, 0}, {1600000000, 0}};
    auto put = [&](const fs::path& p, const std::string& bytes) {
        write_file(p, bytes);
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), fixed, 0), 0);
    };
    put(path, good);
    // The change time of a file written just now is too close to trust.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ModResource r;
    r.normalized_sha256 = sha256_hex(good);
    std::string status;
    auto verify = [&]() {
        mod_verify_resource(r, path.string(), &status);
        return status;
    };
    uint64_t n = mod_rom_identity_hash_count();
    EXPECT_EQ(verify(), "ROM verified");
    EXPECT_EQ(mod_rom_identity_hash_count(), n + 1);
    EXPECT_EQ(verify(), "ROM verified");
    EXPECT_EQ(mod_rom_identity_hash_count(), n + 1) << "an unchanged file is not read again";

    // Same size, same modification time, another file moved into place.
    put(root / "swap.sfc", bad);
    fs::rename(root / "swap.sfc", path);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(verify(), "Wrong ROM: select the original supported version");
    EXPECT_EQ(mod_rom_identity_hash_count(), n + 2);

    // Rewritten in place, modification time put back: the change time moved.
    const auto rewritten = std::chrono::steady_clock::now();
    put(path, good);
    EXPECT_EQ(verify(), "ROM verified");
    EXPECT_EQ(mod_rom_identity_hash_count(), n + 3);
    // Written within the trusted margin (0.1 s): not cached yet, so hashed
    // again. A loaded machine may take longer than the margin to get here;
    // then the first hashing may have settled and either count is right.
    EXPECT_EQ(verify(), "ROM verified");
    if (std::chrono::steady_clock::now() - rewritten < std::chrono::milliseconds(90))
        EXPECT_EQ(mod_rom_identity_hash_count(), n + 4);
    else
        EXPECT_LE(mod_rom_identity_hash_count(), n + 4);

    // Touched: a new modification time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(verify(), "ROM verified");
    const uint64_t settled = mod_rom_identity_hash_count();
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
    EXPECT_EQ(verify(), "ROM verified");
    EXPECT_EQ(mod_rom_identity_hash_count(), settled + 1);
}

}  // namespace
