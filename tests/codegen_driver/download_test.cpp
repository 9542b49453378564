// Getting a pack from the release host, against a server on 127.0.0.1 that
// the test starts: the ensure hook's modes, the pinned digest (a mismatch
// installs nothing and keeps the old pack), https-only addresses, the
// update query and the offline update check, and a cancelled download.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codegen/toolchain.h"
#include "runtime/hash.h"
#include "tests/codegen_driver/driver_fixture.h"
#include "tests/mods/zip_builder.h"
#include "tests/support/http_server.h"

namespace fs = std::filesystem;

namespace {

// Builds a small release zip in memory. The tools are stub scripts, enough to be unpacked and
// found but not to build anything, and S_IFREG | 0755 marks them as executable regular files. The
// version appears only in the JSON entry, so pack_zip("1.0") and pack_zip("1.2") differ in bytes
// and therefore in digest.
std::string pack_zip(const std::string& version)
{
    using namespace zip_builder;
    Bytes b = make_zip({unix_stored("cmake-clang-v1/bin/cmake", "#!/bin/sh\necho cmake\n", S_IFREG | 0755),
                        unix_stored("cmake-clang-v1/bin/ninja", "#!/bin/sh\n", S_IFREG | 0755),
                        unix_stored("cmake-clang-v1/bin/pkg-config", "#!/bin/sh\n", S_IFREG | 0755),
                        unix_stored("cmake-clang-v1/bin/clang", "#!/bin/sh\n", S_IFREG | 0755),
                        unix_stored("cmake-clang-v1/bin/clang++", "#!/bin/sh\n", S_IFREG | 0755),
                        unix_stored("cmake-clang-v1/python/bin/python3", "#!/bin/sh\n", S_IFREG | 0755),
                        stored("cmake-clang-v1/dravik-toolchain.json", "{\"version\":\"" + version + "\"}")});
    return std::string(b.begin(), b.end());
}

// Gives the digest in the form the settings and the release JSON use: 32 bytes become 64
// lower-case hex digits.
std::string sha256_hex(const std::string& data)
{
    uint8_t d[32];
    sha256_digest(data.data(), data.size(), d);
    char hex[65];
    hash_hex_lower(d, 32, hex);
    // The return converts from a C string, so the text has to end right after the 64th digit.
    hex[64] = 0;
    return hex;
}

// Records the progress calls in order. fn is static so that it can be passed as a plain function
// pointer, and the user pointer handed along with it must be a Progress.
struct Progress {
    std::vector<std::pair<float, std::string>> calls;
    static void fn(void* user, float f, const char* text)
    {
        // A null text is stored as an empty string, because a std::string cannot be built from a
        // null pointer.
        static_cast<Progress*>(user)->calls.emplace_back(f, text ? text : "");
    }
    // Matches the whole text, so a test fails if a progress message changes by even one character.
    bool has(const std::string& text) const
    {
        for (const auto& c : calls)
            if (c.second == text) return true;
        return false;
    }
};

// Each test gets its own server, which lives as long as the fixture object and so outlasts
// TearDown.
class Download : public DriverTest {
protected:
    TestHttpServer server;

    void SetUp() override
    {
        // The base set-up comes first: it resets the driver's settings, which would undo the
        // switch set below, and it creates dir, which the later lines build paths from.
        DriverTest::SetUp();
        ASSERT_TRUE(server.ok());
        // The test server speaks plain http, which the driver otherwise refuses.
        g_toolchain_settings.allow_loopback_http = true;
        // The machine's own tools stay out of sight: only the pack counts.
        setenv("PATH", (dir + "/empty").c_str(), 1);
        // With the SDL2 and zlib files present, the build tools are what decides whether the probe
        // succeeds.
        fake_dev_files();
    }

    // Serves body and sets the address and matching digest together, so a download passes
    // verification. A test that wants a mismatch must overwrite pack_sha256 after this call, not
    // before.
    void pin(const std::string& path, const std::string& body)
    {
        server.add(path, body);
        g_toolchain_settings.pack_url = server.url(path);
        g_toolchain_settings.pack_sha256 = sha256_hex(body);
    }

    // Reads the version back from the pack the driver itself would pick, not from a fixed folder.
    // An empty result means either that no pack was found or that its version could not be read.
    std::string installed_version()
    {
        char pack[1400], v[64];
        if (!toolchain_find_pack(pack, sizeof pack) || !toolchain_pack_version(pack, v, sizeof v)) return "";
        return v;
    }
};

}  // namespace

TEST_F(Download, DownloadModeInstallsAVerifiedPack)
{
    pin("/pack.zip", pack_zip("1.0"));
    Progress p;
    char error[256] = "";
    // Fatal on failure, since the checks below all look at the pack this call installs.
    ASSERT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, Progress::fn, &p)) << error;
    EXPECT_EQ(installed_version(), "1.0");
    // A downloaded pack goes to cache/latest; one picked as a zip goes to cache/offline, as
    // PickedZipIsUsedOverAnOlderDownload shows.
    EXPECT_EQ(std::string(g_codegen.pack_dir), dir + "/cache/latest");
    EXPECT_TRUE(p.has("Downloading portable cmake/clang (this is large; one time per machine)…"));
    EXPECT_TRUE(p.has("Unpacking toolchain…"));
    EXPECT_TRUE(p.has("Toolchain ready"));
    // The last call must report completion, so that a progress bar ends full.
    EXPECT_EQ(p.calls.back().first, 1.0f);
    // The download folder is gone; only the pack and its selection remain.
    EXPECT_TRUE(fs::is_empty(dir + "/cache/dl"));
    // The selection file holds the folder's name relative to the cache, followed by a newline.
    EXPECT_EQ(read_whole_file(dir + "/cache/selected"), "latest\n");
    // Usable tools: mode 0 and mode 1 return at once without the network.
    int before = server.requests("/pack.zip");
    // A null zip path is accepted here because the pack just installed already satisfies the
    // probe.
    EXPECT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_ZIP_OR_EXISTING, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_EQ(server.requests("/pack.zip"), before);
}

// The old pack must fail the probe, or download mode would return at once and the digest would not
// be checked at all.
TEST_F(Download, DigestMismatchInstallsNothingAndKeepsTheOldPack)
{
    // An older pack in place, the tools unusable (no ninja in it).
    write_file_mode(dir + "/cache/latest/bin/cmake", "#!/bin/sh\n", 0755);
    write_file_mode(dir + "/cache/latest/dravik-toolchain.json", "{\"version\":\"0.9\"}");
    pin("/pack.zip", pack_zip("1.0"));
    // Replaces the digest pin() set with a well-formed one of other data, so the refusal comes
    // from comparing digests and not from a missing or malformed setting.
    g_toolchain_settings.pack_sha256 = sha256_hex("something else");
    char error[256] = "";
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("does not match its pinned SHA-256"), std::string::npos) << error;
    EXPECT_EQ(installed_version(), "0.9");
    EXPECT_TRUE(fs::is_empty(dir + "/cache/dl"));
    // Exactly one request: the file was really fetched, and the mismatch did not lead to a second
    // try.
    EXPECT_EQ(server.requests("/pack.zip"), 1);
}

// The cases share one fixture and run in order. The request count for /pack.zip must still be 0
// after the first two, and the case without a cache comes last because it removes the environment
// the others rely on.
TEST_F(Download, RefusedSetupsAndServerErrors)
{
    char error[256] = "";
    // No pinned digest: not even a request.
    server.add("/pack.zip", pack_zip("1.0"));
    g_toolchain_settings.pack_url = server.url("/pack.zip");
    g_toolchain_settings.pack_sha256.clear();
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    // The message names the setting the user has to fill in.
    EXPECT_NE(std::string(error).find("PackSha256"), std::string::npos) << error;
    EXPECT_EQ(server.requests("/pack.zip"), 0);
    // Plain http without the test switch.
    pin("/pack.zip", pack_zip("1.0"));
    // The address and digest are both valid here, so the scheme alone causes the refusal.
    g_toolchain_settings.allow_loopback_http = false;
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("https only"), std::string::npos) << error;
    EXPECT_EQ(server.requests("/pack.zip"), 0);
    g_toolchain_settings.allow_loopback_http = true;
    // A redirect is followed; one that leads to a missing path ends with
    // its HTTP error.
    TestHttpServer::Reply r;
    r.status = 302;
    // Nothing is registered under /gone.zip, so following the redirect ends in a 404.
    r.location = server.url("/gone.zip");
    server.add_reply("/moved.zip", r);
    g_toolchain_settings.pack_url = server.url("/moved.zip");
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("HTTP 404"), std::string::npos) << error;
    // The request count shows that the redirect target was really asked for, and only once.
    EXPECT_EQ(server.requests("/gone.zip"), 1);
    // Mode 0 without a zip names the probe's reason.
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_ZIP_OR_EXISTING, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("No portable toolchain found"), std::string::npos);
    EXPECT_NE(std::string(error).find("cmake was not found"), std::string::npos);
    // No cache at all.
    unsetenv("DRAVIK_TOOLCHAIN_CACHE");
    // Both variables have to go, as the cache could otherwise be placed under HOME. The fixture
    // has already unset the data-home variables.
    unsetenv("HOME");
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("No writable toolchain cache"), std::string::npos);
}

// Nothing is pinned or served here: a zip the user picks is installed from disk. The 0.9 pack
// lacks ninja, so it would not count as usable tools.
TEST_F(Download, PickedZipIsUsedOverAnOlderDownload)
{
    write_file_mode(dir + "/cache/latest/bin/cmake", "#!/bin/sh\n", 0755);
    write_file_mode(dir + "/cache/latest/dravik-toolchain.json", "{\"version\":\"0.9\"}");
    write_whole_file(dir + "/picked.zip", pack_zip("2.0"));
    Progress p;
    char error[256] = "";
    ASSERT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_ZIP_OR_EXISTING, (dir + "/picked.zip").c_str(), error, sizeof error,
                                 Progress::fn, &p))
        << error;
    EXPECT_TRUE(p.has("Installing toolchain from zip…"));
    EXPECT_EQ(installed_version(), "2.0");
    // The picked pack gets its own folder and becomes the active one, although cache/latest still
    // held a pack when the call began.
    EXPECT_EQ(std::string(g_codegen.pack_dir), dir + "/cache/offline");
}

// Goes from 1.2 to 1.10, which is newer only when the parts are compared as numbers: 10 is greater
// than 2, while as text "1.10" sorts before "1.2".
TEST_F(Download, UpdateQueryCheckAndUpdate)
{
    pin("/pack.zip", pack_zip("1.2"));
    char error[256] = "";
    ASSERT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr)) << error;
    std::string update = pack_zip("1.10");
    server.add("/update.zip", update);
    // Two assets test the choice by name: the first has another name and a digest of zeros, so
    // taking it would give the wrong address. The second puts a "url" key before its name, which
    // must not be mistaken for the download address.
    std::string release = "{\"tag_name\":\"v1.10\",\"assets\":[{\"name\":\"other.zip\",\"digest\":\"sha256:" +
                          std::string(64, '0') + "\",\"browser_download_url\":\"" + server.url("/other.zip") +
                          "\"},{\"url\":\"x\",\"name\":\"cmake-clang-v1-linux-x64.zip\",\"digest\":\"sha256:" +
                          sha256_hex(update) + "\",\"browser_download_url\":\"" + server.url("/update.zip") + "\"}]}";
    server.add("/releases/latest", release);
    g_toolchain_settings.query_url = server.url("/releases/latest");
    char installed[64], latest[64];
    // Off unless the player turned it on: no request.
    EXPECT_EQ(toolchain_update_query(installed, sizeof installed, latest, sizeof latest), 0);
    EXPECT_EQ(server.requests("/releases/latest"), 0);
    // Nothing known yet offline.
    EXPECT_EQ(toolchain_update_check(installed, sizeof installed, latest, sizeof latest), 0);
    // The installed version is filled in even when the answer is 0.
    EXPECT_STREQ(installed, "1.2");
    EXPECT_STREQ(latest, "");
    g_toolchain_settings.check_updates = true;
    // The query is what makes the release known to the driver; the offline check and the update
    // mode below depend on it having run.
    EXPECT_EQ(toolchain_update_query(installed, sizeof installed, latest, sizeof latest), 1);
    EXPECT_STREQ(installed, "1.2");
    EXPECT_STREQ(latest, "v1.10");
    // The offline check now knows it too, without a request.
    int queries = server.requests("/releases/latest");
    EXPECT_EQ(toolchain_update_check(installed, sizeof installed, latest, sizeof latest), 1);
    EXPECT_EQ(server.requests("/releases/latest"), queries);
    // Mode 2 downloads even with usable tools, but only once the player has
    // pinned the digest the release names for its asset.
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_UPDATE, nullptr, error, sizeof error, nullptr, nullptr));
    // The setting still holds the digest of the 1.2 pack, so the update is refused before any
    // transfer, and the message gives the digest to pin.
    EXPECT_NE(std::string(error).find("lists SHA-256 " + sha256_hex(update)), std::string::npos) << error;
    EXPECT_EQ(server.requests("/update.zip"), 0);
    EXPECT_EQ(installed_version(), "1.2");
    g_toolchain_settings.pack_sha256 = sha256_hex(update);
    Progress p;
    ASSERT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_UPDATE, nullptr, error, sizeof error, Progress::fn, &p)) << error;
    EXPECT_TRUE(p.has("Downloading toolchain update…"));
    EXPECT_EQ(installed_version(), "1.10");
    // Installed "1.10" and latest "v1.10" count as equal, so the leading v of the tag plays no
    // part in the comparison.
    EXPECT_EQ(toolchain_update_check(installed, sizeof installed, latest, sizeof latest), 0);
}

// A failed update must leave a working pack behind, so 1.2 is installed first and checked again
// after each refusal.
TEST_F(Download, UpdateWithAWrongReleaseDigestKeepsTheInstalledPack)
{
    pin("/pack.zip", pack_zip("1.2"));
    char error[256] = "";
    ASSERT_TRUE(toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr)) << error;
    server.add("/update.zip", pack_zip("1.3"));
    server.add("/releases/latest", "{\"tag_name\":\"1.3\",\"assets\":[{\"name\":\"cmake-clang-v1-linux-x64.zip\","
                                   "\"digest\":\"sha256:" + std::string(64, 'b') + "\",\"browser_download_url\":\"" +
                                       server.url("/update.zip") + "\"}]}");
    g_toolchain_settings.query_url = server.url("/releases/latest");
    g_toolchain_settings.check_updates = true;
    char installed[64], latest[64];
    // The query must come before the update, which takes the asset's address and digest from what
    // it recorded.
    EXPECT_EQ(toolchain_update_query(installed, sizeof installed, latest, sizeof latest), 1);
    // Pinned as the release says, the bytes still do not match it.
    g_toolchain_settings.pack_sha256 = std::string(64, 'b');
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_UPDATE, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("does not match"), std::string::npos) << error;
    EXPECT_EQ(installed_version(), "1.2");
    // A release that lists no digest for the asset cannot be installed.
    server.add("/releases/latest", "{\"tag_name\":\"1.4\",\"assets\":[{\"name\":\"cmake-clang-v1-linux-x64.zip\","
                                   "\"browser_download_url\":\"" + server.url("/update.zip") + "\"}]}");
    // Asking again replaces what the driver knows about 1.3 with the 1.4 release, whose asset has
    // no digest.
    EXPECT_EQ(toolchain_update_query(installed, sizeof installed, latest, sizeof latest), 1);
    EXPECT_FALSE(toolchain_ensure(TOOLCHAIN_MODE_UPDATE, nullptr, error, sizeof error, nullptr, nullptr));
    EXPECT_NE(std::string(error).find("No verified toolchain update"), std::string::npos) << error;
    EXPECT_EQ(installed_version(), "1.2");
}

// The server sends half the body and then stalls, so the cancel is what ends the transfer.
TEST_F(Download, CancelStopsATransferInFlight)
{
    std::string body = pack_zip("1.0");
    body.append(256 * 1024, '\0');  // big enough to stall halfway
    TestHttpServer::Reply r;
    r.body = body;
    r.stall_after_half = true;
    server.add_reply("/slow.zip", r);
    g_toolchain_settings.pack_url = server.url("/slow.zip");
    // The digest is the right one for the whole body, so a mismatch cannot be the reason for the
    // failure.
    g_toolchain_settings.pack_sha256 = sha256_hex(body);
    // Only this flag is read while the worker runs, so it is atomic; result and error are read
    // after the join.
    std::atomic<bool> done{false};
    int result = -1;
    char error[256] = "";
    std::thread t([&] {
        result = toolchain_ensure(TOOLCHAIN_MODE_DOWNLOAD, nullptr, error, sizeof error, nullptr, nullptr);
        done = true;
    });
    while (server.requests("/slow.zip") == 0) usleep(10000);
    // The request has arrived by now; the extra 100 ms lets the transfer reach the stall before
    // the flag is checked.
    usleep(100000);
    EXPECT_FALSE(done.load());
    codegen_cancel(1);
    t.join();
    // Cleared only after the join. Clearing it earlier could take the request back before the
    // worker had seen it.
    codegen_cancel(0);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(error, "Cancelled.");
    // A cancelled first download leaves neither a pack nor a partial file.
    EXPECT_FALSE(fs::exists(dir + "/cache/latest"));
    EXPECT_TRUE(fs::is_empty(dir + "/cache/dl"));
}
