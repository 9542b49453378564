// The host's mods reach this machine only with the player's yes, and through
// the real installer behind the mod provider table.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/netplay/lobby_mod_downloads.h"
#include "launcher/netplay/netplay_text.h"
#include "mods/catalog_fixture.h"
#include "mods/mod_catalog.h"
#include "mods/provider.h"
#include "tests/support/fake_netplay.h"

namespace {
using namespace modtest;

// Walks the lobby's mod offer from question to installation: netplay_downloads_ask() names the
// mods, netplay_downloads_answer() takes the yes or no and starts the download, and
// netplay_downloads_install() hands the arrived files to the installer. The NetplayDownloads
// record carries the stage and the agreement between these calls. The netplay side is a fake whose
// downloaded entries the test fills in itself, while the catalog and the installer are the real
// ones, so package counts and rows show what was truly installed.
struct HostMods : CatalogTest {
    FakeNetplay f;
    NetplayHooks h = {};
    NetplayDownloads d = {};
    char status[256] = "";
    const ModProviderOps* ops = nullptr;
    void SetUp() override
    {
        // Comes first, because the paths and the ROM hash used below belong to the base fixture.
        CatalogTest::SetUp();
        fs::create_directories(mods);
        // The provider table is fetched after the catalog has been opened for this game.
        ASSERT_EQ(mod_open_catalog(mods.c_str(), kGame.c_str(), rom_sha.c_str()), 1);
        ops = mod_get_provider_ops();
        ASSERT_NE(ops, nullptr);
        h = fake_netplay_hooks(&f);
        LobbyModRow row = {};
        std::snprintf(row.package_id, sizeof row.package_id, "alpha");
        std::snprintf(row.version, sizeof row.version, "1.0");
        std::snprintf(row.name, sizeof row.name, "Alpha");
        f.lobby_mods.push_back(row);
        // The row is used again and keeps its version, so the second mod is offered as "Beta 1.0".
        std::snprintf(row.package_id, sizeof row.package_id, "beta");
        std::snprintf(row.name, sizeof row.name, "Beta");
        f.lobby_mods.push_back(row);
    }
    std::string pack(const char* id, const char* version)
    {
        // Built for the opened game's ROM hash. The last argument is the package's own name, which
        // differs on purpose from the name in the lobby row.
        return write_cartpak(root / "from-host" / (std::string(id) + version + ".cartpak"),
                             manifest(id, version, feature("speed"), rom_sha, "From the host"))
            .string();
    }
};
}   // namespace

TEST_F(HostMods, NothingIsFetchedOrInstalledWithoutAYes)
{
    // -1 asks about all offered mods at once; 0 or 1 asks about that one row.
    netplay_downloads_ask(&d, &h, -1);
    EXPECT_EQ(d.stage, NETPLAY_DOWNLOAD_ASK);
    EXPECT_STREQ(d.what, "Alpha 1.0, Beta 1.0");
    netplay_downloads_answer(&d, &h, false, status, sizeof status);
    EXPECT_EQ(d.stage, NETPLAY_DOWNLOAD_IDLE);
    EXPECT_EQ(f.called("download_all_mods"), 0);
    // A file the provider hands over unasked is not installed.
    f.downloaded[0] = pack("alpha", "1.0");
    // The file is a good package, so only the missing agreement can keep the count at 0.
    EXPECT_EQ(netplay_downloads_install(&d, &h, ops, status, sizeof status), 0);
    EXPECT_EQ(ops->package_count(ops->context), 0);
}

TEST_F(HostMods, AnAgreedDownloadIsInstalledThroughTheInstaller)
{
    netplay_downloads_ask(&d, &h, 0);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    EXPECT_EQ(f.called("download_mod"), 1);
    f.downloaded[0] = pack("alpha", "1.0");
    f.downloaded[1] = pack("beta", "1.0");   // not agreed to
    EXPECT_EQ(netplay_downloads_install(&d, &h, ops, status, sizeof status), 1);
    // "Alpha" is the name from the lobby row, which the player agreed to, not the "From the host"
    // in the package's manifest.
    EXPECT_STREQ(status, "Alpha installed from the host. Changes apply on PLAY.");
    EXPECT_EQ(ops->package_count(ops->context), 1);
    // The netplay side is told once that the local mods are different now.
    EXPECT_EQ(f.called("local_mods_changed"), 1);
    // The agreement covered one download: a second file is not taken.
    f.downloaded[0] = pack("alpha", "1.1");
    EXPECT_EQ(netplay_downloads_install(&d, &h, ops, status, sizeof status), 0);
}

TEST_F(HostMods, ADamagedPackageIsRefusedLikeAnyInstall)
{
    netplay_downloads_ask(&d, &h, 0);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    write_file(root / "from-host" / "bad.cartpak", "this is not an archive");
    f.downloaded[0] = (root / "from-host" / "bad.cartpak").string();
    EXPECT_EQ(netplay_downloads_install(&d, &h, ops, status, sizeof status), 0);
    EXPECT_NE(std::string(status), "");
    EXPECT_EQ(ops->package_count(ops->context), 0);
}

TEST_F(HostMods, AnInstalledCopyIsReplacedOnlyAfterASecondYes)
{
    // Installed directly, without the lobby, so that the download below meets an existing copy.
    ASSERT_EQ(ops->install_package(ops->context, pack("alpha", "1.0").c_str()), 1);
    f.lobby_mods[0].installed = 1;
    netplay_downloads_ask(&d, &h, 0);
    EXPECT_TRUE(d.replaces);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    // The first yes only moves on to the question about replacing; nothing is fetched until that
    // is answered too.
    EXPECT_EQ(d.stage, NETPLAY_DOWNLOAD_ASK_REPLACE);
    EXPECT_EQ(f.called("download_mod"), 0);
    netplay_downloads_answer(&d, &h, false, status, sizeof status);
    EXPECT_EQ(f.called("download_mod"), 0);

    // The no ended the first round, so the offer is made again and takes both answers from the
    // start.
    netplay_downloads_ask(&d, &h, 0);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    EXPECT_EQ(f.called("download_mod"), 1);
    // Same id and version as the installed copy, so the new name is what proves the replacement.
    f.downloaded[0] = write_cartpak(root / "from-host" / "alpha-host.cartpak",
                                    manifest("alpha", "1.0", feature("speed") + feature("host_extra"), rom_sha,
                                             "Host's Alpha"))
                          .string();
    EXPECT_EQ(netplay_downloads_install(&d, &h, ops, status, sizeof status), 1) << status;
    ModPackageRow row = {};
    ASSERT_EQ(ops->package_row(ops->context, 0, &row), 1);
    EXPECT_STREQ(row.name, "Host's Alpha");
}

TEST_F(HostMods, DownloadStartFailures)
{
    // -2 means that a download is already running and gets its own advice; 3 stands for other
    // failures.
    f.download_result = -2;
    netplay_downloads_ask(&d, &h, 1);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    EXPECT_STREQ(status, "Already downloading \xE2\x80\x94 let it finish, then get Beta 1.0.");
    f.download_result = 3;
    netplay_downloads_ask(&d, &h, 1);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    EXPECT_STREQ(status, "Could not start the download for Beta 1.0.");
    // A missing hook is treated as a download that did not start. Only the question about all mods
    // uses this one; single rows go through download_mod.
    h.download_all_mods = nullptr;
    netplay_downloads_ask(&d, &h, -1);
    netplay_downloads_answer(&d, &h, true, status, sizeof status);
    EXPECT_STREQ(status,
                 "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
}

// A status field shorter than the text cuts a long name between characters.
TEST_F(HostMods, AShortStatusFieldIsCutBetweenCharacters)
{
    std::string name;
    // 31 characters of two bytes each, 62 bytes in all, so a cut inside the name can fall in the
    // middle of a character.
    for (int i = 0; i < 31; i++) name += "\xC3\xA9";   // é
    std::snprintf(f.lobby_mods[1].name, sizeof f.lobby_mods[1].name, "%s", name.c_str());
    f.download_result = 3;
    // The text before the name takes 33 bytes. Size 35 leaves room for 34 and the terminator, so a
    // cut by bytes would keep half of the first é; size 36 fits it whole.
    for (size_t size = 30; size < 70; size++) {
        char small[80];
        netplay_downloads_ask(&d, &h, 1);
        // Passes the tested size and not the array's 80 bytes, so the limit under test is the
        // smaller one.
        netplay_downloads_answer(&d, &h, true, small, size);
        size_t n = std::strlen(small);
        ASSERT_LT(n, size);
        EXPECT_TRUE(netplay_utf8_valid(small, n)) << size << ": " << small;
    }
}
