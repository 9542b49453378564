// The Play gate: what it checks, what it commits and in which order, the
// MSU-1 hand-over through KORVANE_MSU1, and the variants it registers.
#include <gtest/gtest.h>

#include <cstring>

#include "catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "mods/play_gate.h"
#include "mods/provider.h"

namespace {

using namespace modtest;

// Installs packages under the fixture's folder, opens the catalog, makes choices through the
// provider ops and then asks for Play. The outcome is read from state.toml, the KORVANE_MSU1
// variable and the variant registry, which must agree with what the gate reported. Choices reach
// the variable and the registry at the Play call, not when they are made, and a refused Play must
// leave file and variable as they were, with the reason in mod_last_error. The helper reports a
// missing variable as "(unset)" to tell it from an empty one.
std::string env_msu1() {
    const char* v = std::getenv("KORVANE_MSU1");
    return v ? v : "(unset)";
}

// Optional on purpose: the feature can be on with no pack chosen, and a chosen pack can be cleared
// again, without Play being refused.
const std::string kMsuPack =
    "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\nformat = \"folder\"\n"
    "identity = \"snes.msu1.pack\"\nrequired = false\n";

// open() is never called, so the catalog is inactive. Play passes even with a ROM path that does
// not exist and no error string, which shows that the gate does not look at the ROM in this state.
TEST_F(CatalogTest, InactiveCatalogLetsPlayThroughWithoutWriting) {
    EXPECT_FALSE(mod_catalog_active());
    setenv("KORVANE_MSU1", "/player/pack", 1);
    EXPECT_TRUE(mod_catalog_check_play(root / "no-such.sfc", nullptr));
    EXPECT_EQ(env_msu1(), "/player/pack");
    EXPECT_FALSE(fs::exists(mods));
}

TEST_F(CatalogTest, RomIdentityAndIssuesRefuseBeforeAnythingIsWritten) {
    // The resource does not say required = false, so it counts as required, and the enabled
    // feature blocks Play until a path is set.
    install(manifest("pkg", "1.0", feature("f", true) + "[[resource]]\nfeature = \"f\"\nid = \"needed\"\nlabel = \"N\"\n"));
    ASSERT_TRUE(open());
    write_file(root / "wrong.sfc", std::string(65536, 'w'));
    std::string error;
    // The missing resource is a problem here too, yet the ROM mismatch is what gets reported:
    // identity is checked before the plan's issues.
    EXPECT_FALSE(mod_catalog_check_play(root / "wrong.sfc", &error));
    EXPECT_EQ(error, "The selected ROM does not match this mod catalog target.");
    EXPECT_FALSE(mod_catalog_check_play(root / "absent.sfc", &error));
    EXPECT_EQ(error, "cannot open " + (root / "absent.sfc").string());

    // The copier-headed dump of the stock ROM is the stock ROM.
    write_file(root / "headed.smc", std::string(512, '\0') + stock_rom_bytes());
    // The message moves on from the ROM to the conflicts, so the 512 leading bytes were left out
    // of the identity check.
    EXPECT_FALSE(mod_catalog_check_play(root / "headed.smc", &error));
    EXPECT_EQ(error, "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(mod_last_error(), error);
    EXPECT_FALSE(fs::exists(mods / "state.toml"));
    EXPECT_TRUE(mod_catalog().applied.plugins.empty());

    const ModProviderOps* ops = mod_get_provider_ops();
    ASSERT_EQ(ops->set_resource_path(nullptr, "pkg", "f", "needed", rom.c_str()), 1);
    EXPECT_TRUE(mod_catalog_check_play(root / "headed.smc", &error)) << error;
    EXPECT_STREQ(mod_last_error(), "");
    EXPECT_NE(read_file(mods / "state.toml").find("path = \"" + rom.string() + "\""), std::string::npos);

    // Play used to refuse any other dump even with every package switched
    // off, though the host lets such a ROM run with a warning.
    ASSERT_EQ(ops->set_package_enabled(nullptr, "pkg", 0), 1);
    EXPECT_TRUE(mod_catalog_check_play(root / "wrong.sfc", &error)) << error;
}

// Play used to write state.toml and only then find the MSU-1 pack missing.
TEST_F(CatalogTest, MissingMsu1PackRefusesWithStateAndEnvironmentUntouched) {
    install(manifest("music", "1.0", feature("music", true) + kMsuPack));
    ASSERT_TRUE(open());
    setenv("KORVANE_MSU1", "/player/own-pack", 1);
    const ModProviderOps* ops = mod_get_provider_ops();
    // The folder is never created, yet the call returns 1: choosing a path does not test that it
    // exists, Play does.
    ASSERT_EQ(ops->set_resource_path(nullptr, "music", "music", "pack", (root / "gone").c_str()), 1);
    EXPECT_EQ(mod_prepare_play(rom.c_str()), 0);
    EXPECT_STREQ(mod_last_error(), "Folder not found");
    EXPECT_FALSE(fs::exists(mods / "state.toml"));
    EXPECT_EQ(env_msu1(), "/player/own-pack");
}

TEST_F(CatalogTest, FailedStateWritePutsTheEnvironmentBack) {
    fs::create_directories(root / "pack");
    install(manifest("music", "1.0", feature("music", true) + kMsuPack));
    ASSERT_TRUE(open());
    ASSERT_EQ(mod_get_provider_ops()->set_resource_path(nullptr, "music", "music", "pack", (root / "pack").c_str()), 1);
    fs::create_directories(mods / "state.toml.tmp");  // the writer cannot open its temporary file
    // The pack itself is good, so this Play fails only at writing the state. The variable must not
    // be left naming a pack whose choice was not saved.
    EXPECT_EQ(mod_prepare_play(rom.c_str()), 0);
    EXPECT_STREQ(mod_last_error(), "cannot write mod state");
    EXPECT_EQ(env_msu1(), "(unset)");
    EXPECT_FALSE(fs::exists(mods / "state.toml"));
    // Once the blocking directory is gone the same call succeeds with no choice made again, so the
    // failed attempt lost nothing from memory.
    fs::remove(mods / "state.toml.tmp");
    EXPECT_EQ(mod_prepare_play(rom.c_str()), 1) << mod_last_error();
    EXPECT_EQ(env_msu1(), (root / "pack").string());
}

// A player's own KORVANE_MSU1 used to be overwritten (emptied when no mod
// had a pack).
TEST_F(CatalogTest, PlayersOwnMsu1GivesWayOnlyToAPack) {
    fs::create_directories(root / "pack");
    install(manifest("music", "1.0", feature("music", false) + kMsuPack));
    setenv("KORVANE_MSU1", "/player/own-pack", 1);
    ASSERT_TRUE(open());
    const ModProviderOps* ops = mod_get_provider_ops();
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    EXPECT_EQ(env_msu1(), "/player/own-pack");  // the feature is off

    ASSERT_EQ(ops->set_feature_enabled(nullptr, "music", "music", 1), 1);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    EXPECT_EQ(env_msu1(), "/player/own-pack");  // on, but no pack chosen

    ASSERT_EQ(ops->set_resource_path(nullptr, "music", "music", "pack", (root / "pack").c_str()), 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(env_msu1(), (root / "pack").string());
    EXPECT_NE(log.find("[mods] KORVANE_MSU1 '/player/own-pack' gives way to the MSU-1 pack of music/music: " +
                       (root / "pack").string()),
              std::string::npos)
        << log;
    // The variable already holds the pack from the first Play. The second must stay silent and
    // must not take that path for the player's own value, or the restore checked below would bring
    // back the pack.
    testing::internal::CaptureStderr();
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);  // the launcher's Play, then the host's
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The pack chosen away again: the player's value comes back.
    ASSERT_EQ(ops->set_resource_path(nullptr, "music", "music", "pack", ""), 1);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    EXPECT_EQ(env_msu1(), "/player/own-pack");

    // Without a value of the player's, taking the pack back unsets it.
    unsetenv("KORVANE_MSU1");
    // Opened anew after the variable was removed, so the earlier player's value must be forgotten;
    // otherwise the last check would find /player/own-pack.
    ASSERT_TRUE(open());
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "music", "music", 1), 1);
    ASSERT_EQ(ops->set_resource_path(nullptr, "music", "music", "pack", (root / "pack").c_str()), 1);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    EXPECT_EQ(env_msu1(), (root / "pack").string());
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "music", "music", 0), 1);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1);
    EXPECT_EQ(env_msu1(), "(unset)");
}

// A pack chosen as its data file is handed over as the base the MSU-1 unit
// builds "<base>.msu" and "<base>-<n>.pcm" from.
TEST_F(CatalogTest, Msu1DataFileIsHandedOverAsItsBase) {
    // The upper-case extension has to be recognised and dropped as well: single/theme.MSU becomes
    // single/theme.
    write_file(root / "single" / "theme.MSU", "data");
    install(manifest("music", "1.0", feature("music", true) +
                                         "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                                         "identity = \"snes.msu1.pack\"\n"));
    ASSERT_TRUE(open());
    ASSERT_EQ(mod_get_provider_ops()->set_resource_path(nullptr, "music", "music", "pack",
                                                         (root / "single" / "theme.MSU").c_str()),
              1);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1) << mod_last_error();
    EXPECT_EQ(env_msu1(), (root / "single" / "theme").string());

    // A base the MSU-1 unit could only keep cut is refused before Play
    // commits anything.
    fs::path deep = root;
    while (deep.string().size() < 1100) deep /= std::string(200, 'd');
    write_file(deep / "theme.msu", "data");
    ASSERT_EQ(mod_get_provider_ops()->set_resource_path(nullptr, "music", "music", "pack", (deep / "theme.msu").c_str()),
              1);
    // Taken after the successful Play, so the comparison below proves that the refused one did not
    // save the new path. The variable likewise still names the earlier base.
    const std::string state = read_file(mods / "state.toml");
    EXPECT_EQ(mod_prepare_play(rom.c_str()), 0);
    EXPECT_STREQ(mod_last_error(), "MSU-1 pack path is too long");
    EXPECT_EQ(read_file(mods / "state.toml"), state);
    EXPECT_EQ(env_msu1(), (root / "single" / "theme").string());
}

// The module name uses at most the first eight characters of the id, so long_a below gives
// code-vvvvvvvv. The extra text lands in the same table and must consist of whole lines, each with
// its newline.
std::string variant_section(const std::string& feature, const std::string& id, const std::string& extra = "") {
    return "[[variant]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nmodule = \"code-" + id.substr(0, 8) + "\"\n" + extra;
}

TEST_F(CatalogTest, VariantsOfEnabledFeaturesAreRegisteredWhole) {
    // Registered before open(), so that the package variant of the same id finds the name already
    // taken by a built-in record.
    VariantRecord* builtin = variant_find_or_add("title-main");
    ASSERT_NE(builtin, nullptr);
    std::snprintf(builtin->pkg.name, sizeof builtin->pkg.name, "title-main");
    builtin->builtin = 1;

    // Two ids that share their first 63 bytes used to land in one record.
    const std::string long_a = std::string(90, 'v') + "-alpha";
    const std::string long_b = std::string(90, 'v') + "-omega";
    ASSERT_EQ(long_a.size(), 96u);
    // Decodes to 31 bytes of 0xAA and a last byte of 0xAB, so checking both ends shows that the
    // digest was read whole and in order.
    const std::string sha = std::string(63, 'a') + "b";
    install(manifest(
        "pkg", "1.0",
        feature("on", true) + feature("off") +
            "[[external_rom]]\nfeature = \"on\"\nid = \"src\"\nlabel = \"Source\"\nsha256 = \"" + sha + "\"\n" +
            "[[patch]]\nfeature = \"on\"\nid = \"fix\"\nfile = \"patches/fix.bps\"\ntarget_sha256 = \"" +
            std::string(64, 'c') + "\"\n" +
            variant_section("on", long_a,
                            "display_name = \"Alpha\"\nselector_group = \"modes\"\nselector_order = -2\n"
                            "selector_wram = \"0x1F00=0x02\"\nsource_rom = \"src\"\npatch = \"fix\"\n"
                            "boot_pokes = \"0x7E0010=1, 0x7E0011=2\"\nboot_entry = 0x808000\n") +
            variant_section("on", long_b) + variant_section("off", "hidden") +
            variant_section("on", "title-main")),
            {{"patches/fix.bps", "BPS1"}});
    // The capture spans open() alone: variants are registered there already, before any Play.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[variant] package variant 'title-main' collides with the title's builtin variant; ignored"),
              std::string::npos);

    ASSERT_EQ(variant_count(), 3u);  // the built-in one and the two of the enabled feature
    const VariantRecord* a = variant_lookup(long_a.c_str());
    const VariantRecord* b = variant_lookup(long_b.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(variant_lookup("hidden"), nullptr) << "a disabled feature's variant is not offered";
    EXPECT_STREQ(a->pkg.display_name, "Alpha");
    EXPECT_STREQ(a->pkg.module, "code-vvvvvvvv");
    // The manifest gives no save namespace, so the full id stands in for it.
    EXPECT_STREQ(a->pkg.save_namespace, long_a.c_str());
    EXPECT_STREQ(a->pkg.selector_group, "modes");
    EXPECT_EQ(a->pkg.selector_order, -2);
    EXPECT_EQ(a->pkg.selector_wram_set, 1u);
    EXPECT_EQ(a->pkg.selector_wram_address, 0x1F00u);
    EXPECT_EQ(a->pkg.selector_wram_value, 2u);
    EXPECT_STREQ(a->pkg.package_id, "pkg");
    EXPECT_STREQ(a->pkg.feature_id, "on");
    EXPECT_STREQ(a->pkg.source_rom, "src");
    EXPECT_EQ(a->pkg.source_rom_sha256_set, 1u);
    EXPECT_EQ(a->pkg.source_rom_sha256[0], 0xAA);
    EXPECT_EQ(a->pkg.source_rom_sha256[31], 0xAB);
    // The manifest names the patch relative to its package; the record holds the path inside the
    // installed version's folder.
    EXPECT_EQ(std::string(a->pkg.patch_path), (mods / "packages" / "pkg" / "1.0" / "patches" / "fix.bps").string());
    EXPECT_EQ(a->pkg.patch_sha256_set, 1u);
    EXPECT_EQ(a->pkg.patch_sha256[0], 0xCC);
    ASSERT_EQ(a->pkg.boot_poke_count, 2u);
    EXPECT_EQ(a->pkg.boot_pokes[1].address, 0x7E0011u);
    EXPECT_EQ(a->pkg.boot_pokes[1].value, 2u);
    EXPECT_EQ(a->pkg.boot_entry, 0x808000u);
    EXPECT_STREQ(a->check_status, "not yet checked");
    EXPECT_EQ(b->pkg.selector_group[0], 'd');  // "default" from the registry

    // Switching the feature off reaches the registry at the next Play.
    ASSERT_EQ(mod_get_provider_ops()->set_feature_enabled(nullptr, "pkg", "on", 0), 1);
    EXPECT_EQ(variant_count(), 3u);
    ASSERT_EQ(mod_prepare_play(rom.c_str()), 1) << mod_last_error();
    EXPECT_EQ(variant_count(), 1u);
    EXPECT_STREQ(variant_at(0)->pkg.name, "title-main");
}

TEST_F(CatalogTest, VariantTextThatWouldBeCutIsNotRegistered) {
    // Built by hand rather than installed, which lets the conversion be tried on a directory that
    // need not exist. Five names of 200 characters put the patch path beyond 1000.
    PackageManifest m;
    m.id = "pkg";
    m.directory = root / std::string(200, 'd') / std::string(200, 'd') / std::string(200, 'd') /
                  std::string(200, 'd') / std::string(200, 'd');
    m.patches.push_back(ModPatch{"f", "fix", "fix.bps", ""});
    ModVariant v;
    v.feature = "f";
    v.id = "v";
    v.module = "m";
    v.patch = "fix";
    VariantPackagePart part;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mod_variant_package_part(m, v, part));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[mods] variant 'v' of pkg: a text is too long"),
              std::string::npos);
    // With no patch named, the long directory no longer matters, so the module name alone decides:
    // 97 characters are refused and 96 pass, with the manifest unchanged.
    v.patch.clear();
    v.module = std::string(97, 'm');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mod_variant_package_part(m, v, part));
    testing::internal::GetCapturedStderr();
    v.module = std::string(96, 'm');
    EXPECT_TRUE(mod_variant_package_part(m, v, part));
}

}  // namespace
