// Finding the build tools: the pack search (a picked zip wins over an older
// download, a pack in a single top-level folder), the children's PATH (whole
// entries), the probe (each missing tool and development file named), the
// settings of config.ini's [Toolchain] section, and unpacking a pack with
// its modes and links (the old pack stays until the new one is in place).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "codegen/toolchain.h"
#include "tests/codegen_driver/driver_fixture.h"
#include "tests/mods/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Builds the least that the search accepts as a pack: an executable bin/cmake. The version file is
// written only for a non-empty version. Nothing is removed, so packs made earlier in a test stay
// and compete with the new one.
void make_pack(const std::string& root, const std::string& version = "")
{
    write_file_mode(root + "/bin/cmake", "#!/bin/sh\n", 0755);
    if (!version.empty()) write_file_mode(root + "/dravik-toolchain.json", "{\"version\":\"" + version + "\"}");
}

// Folds the found flag and the buffer into one string: an empty result means no pack, so a single
// comparison checks both the outcome and the path.
std::string pack_of(const std::string& dir)
{
    char buf[1400];
    return toolchain_pack_in_root(dir.c_str(), buf, sizeof buf) ? buf : "";
}

// Reads the children's environment through codegen_env_get, not getenv, because exported values
// are kept apart from the process environment. An empty result can mean unset or empty.
std::string env_of(const char* name)
{
    char buf[8192];
    return codegen_env_get(name, buf, sizeof buf) ? buf : "";
}

// The prefix goes in front of every entry name, so "cmake-clang-v1/" puts the whole pack in one
// top-level folder. The mode argument carries the file type as well as the permissions; for the
// S_IFLNK entry the stored text is the link's target.
zip_builder::Bytes pack_zip(const std::string& prefix, const std::string& cmake_text = "#!/bin/sh\necho cmake\n")
{
    using namespace zip_builder;
    return make_zip({unix_stored(prefix + "bin/cmake", cmake_text, S_IFREG | 0755),
                     unix_stored(prefix + "bin/ninja", "#!/bin/sh\n", S_IFREG | 0755),
                     unix_stored(prefix + "bin/cmake3", "cmake", S_IFLNK | 0777),
                     unix_stored(prefix + "README", "pack\n", S_IFREG | 0644),
                     stored(prefix + "dravik-toolchain.json", "{\"version\":\"1.4\"}")});
}

// The string is built from an iterator range because an archive holds zero bytes; going through a
// C string would cut it at the first one.
void write_bytes(const std::string& path, const zip_builder::Bytes& b)
{
    write_whole_file(path, std::string(b.begin(), b.end()));
}

}  // namespace

using ToolchainSearch = DriverTest;

// Packs are added from the weakest place to the strongest and none is taken away, so each
// expectation shows the newcomer outranking all that is already there: first folder, offline,
// latest, the selected one, and then the root itself.
TEST_F(ToolchainSearch, RootItselfLatestOfflineSelectedAndFirstFolder)
{
    std::string root = dir + "/root";
    fs::create_directories(root);
    EXPECT_EQ(pack_of(root), "");
    make_pack(root + "/zzz");
    make_pack(root + "/aaa");
    EXPECT_EQ(pack_of(root), root + "/aaa");  // by name, not listing order
    make_pack(root + "/offline");
    EXPECT_EQ(pack_of(root), root + "/offline");
    make_pack(root + "/latest");
    EXPECT_EQ(pack_of(root), root + "/latest");
    // The pack installed last is named in "selected": a picked zip wins
    // over an older download.
    write_whole_file(root + "/selected", "offline\n");
    // The file ends in a newline, so the name has to be trimmed before it is joined to the root.
    EXPECT_EQ(pack_of(root), root + "/offline");
    write_whole_file(root + "/selected", "../elsewhere\n");
    // A selected name that yields no pack does not end the search; it goes on to latest as if
    // nothing had been selected.
    EXPECT_EQ(pack_of(root), root + "/latest");
    make_pack(root);
    EXPECT_EQ(pack_of(root), root);
    EXPECT_EQ(pack_of(dir + "/missing"), "");
}

// Again from weakest to strongest: the cache, then the project's toolchain folder, then
// DRAVIK_TOOLCHAIN_DIR. The earlier packs remain on disk, so each step proves precedence and not
// mere presence.
TEST_F(ToolchainSearch, PlacesInOrder)
{
    make_pack(dir + "/cache/latest");
    char buf[1400];
    ASSERT_TRUE(toolchain_find_pack(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/cache/latest");
    std::string proj = make_project();
    // The search takes the project from this global, not from an argument, so it must be set
    // before the next call.
    std::snprintf(g_codegen.project_root, sizeof g_codegen.project_root, "%s", proj.c_str());
    make_pack(proj + "/toolchain");
    ASSERT_TRUE(toolchain_find_pack(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), proj + "/toolchain");
    make_pack(dir + "/named");
    setenv("DRAVIK_TOOLCHAIN_DIR", (dir + "/named").c_str(), 1);
    ASSERT_TRUE(toolchain_find_pack(buf, sizeof buf));
    EXPECT_EQ(std::string(buf), dir + "/named");
}

// All three variables are set so that every candidate appears at once. The list is built from
// names alone: /d, /x and /h need not exist for their paths to be returned.
TEST_F(ToolchainSearch, CacheCandidates)
{
    setenv("DRAVIK_DATA_HOME", "/d", 1);
    setenv("XDG_DATA_HOME", "/x", 1);
    setenv("HOME", "/h", 1);
    auto c = toolchain_cache_dirs();
    ASSERT_EQ(c.size(), 4u);
    // This entry comes from DRAVIK_TOOLCHAIN_CACHE and is used as it stands, while the other three
    // get a toolchains/cmake-clang-v1 tail.
    EXPECT_EQ(c[0], dir + "/cache");
    EXPECT_EQ(c[1], "/d/toolchains/cmake-clang-v1");
    EXPECT_EQ(c[2], "/x/dravik/toolchains/cmake-clang-v1");
    EXPECT_EQ(c[3], "/h/.local/share/dravik/toolchains/cmake-clang-v1");
    char buf[1400];
    ASSERT_TRUE(toolchain_writable_cache(buf, sizeof buf));
    // The returned path must be a directory that exists when the call returns, not just a
    // candidate name.
    EXPECT_TRUE(fs::is_directory(buf));
    unsetenv("DRAVIK_TOOLCHAIN_CACHE");
    setenv("DRAVIK_DATA_HOME", "", 1);  // empty counts as unset
    c = toolchain_cache_dirs();
    // Two of the four drop out: the cache override is unset and the data home is empty. Taken
    // literally, the empty value would have put /toolchains/cmake-clang-v1 at the root of the file
    // system.
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], "/x/dravik/toolchains/cmake-clang-v1");
}

// The export finds the pack through the cache, records it in g_codegen.pack_dir and derives the
// children's variables from it. Each file or folder created here backs one of the values checked
// below, for instance deps/include/zlib.h for ZLIB_ROOT.
TEST_F(ToolchainSearch, PackEnvironmentAndWholePathEntries)
{
    std::string pack = dir + "/cache/latest";
    make_pack(pack);
    write_file_mode(pack + "/bin/clang", "#!/bin/sh\n", 0755);
    write_file_mode(pack + "/bin/clang++", "#!/bin/sh\n", 0755);
    fs::create_directories(pack + "/python/bin");
    fs::create_directories(pack + "/deps/lib/cmake/SDL2");
    write_file_mode(pack + "/deps/include/zlib.h", "");
    // A longer entry that merely starts with the pack's bin.
    setenv("PATH", (pack + "/bin2:/usr/bin").c_str(), 1);
    toolchain_export_env();
    EXPECT_EQ(std::string(g_codegen.pack_dir), pack);
    // The pack's three folders go in front, python first, and the old PATH follows unchanged. A
    // plain substring search for the pack's bin would match inside bin2 and leave the real entry
    // out.
    EXPECT_EQ(env_of("PATH"), pack + "/python:" + pack + "/python/bin:" + pack + "/bin:" + pack + "/bin2:/usr/bin");
    EXPECT_EQ(env_of("DRAVIK_TOOLCHAIN_DIR"), pack);
    EXPECT_EQ(env_of("CC"), pack + "/bin/clang");
    EXPECT_EQ(env_of("CXX"), pack + "/bin/clang++");
    EXPECT_EQ(env_of("SDL2_DIR"), pack + "/deps/lib/cmake/SDL2");
    EXPECT_EQ(env_of("ZLIB_ROOT"), pack + "/deps");
    EXPECT_EQ(env_of("PYTHONNOUSERSITE"), "1");
    // Exported again (every probe does): nothing is added twice.
    toolchain_export_env();
    EXPECT_EQ(env_of("PATH"), pack + "/python:" + pack + "/python/bin:" + pack + "/bin:" + pack + "/bin2:/usr/bin");
    // The process environment itself is left alone.
    EXPECT_EQ(std::string(std::getenv("PATH")), pack + "/bin2:/usr/bin");
    // Children receive the block of NAME=value strings, so the override has to show up there as
    // well as through codegen_env_get.
    bool in_block = false;
    for (const auto& e : codegen_env_block())
        if (e == "DRAVIK_TOOLCHAIN_DIR=" + pack) in_block = true;
    EXPECT_TRUE(in_block);
}

// Every ninja here is unusable for its own reason: one is a directory, one is reachable only
// through a relative entry, and one lacks the execute bit.
TEST_F(ToolchainSearch, PathLookupSkipsRelativeEntriesAndDirectories)
{
    std::string bin = fake_tools({"cmake"});
    fs::create_directories(dir + "/d/ninja");  // a directory is not a program
    write_file_mode(dir + "/rel/ninja", "#!/bin/sh\n", 0755);
    write_file_mode(dir + "/noexec/ninja", "#!/bin/sh\n", 0644);
    // The double colon makes an empty entry, which by POSIX custom means the current directory.
    // The folder with the good cmake comes last, so finding it shows that rejected entries are
    // passed over and do not stop the walk.
    setenv("PATH", (dir + "/d::rel:" + dir + "/noexec:" + bin).c_str(), 1);
    // From here the entry "rel" would resolve to dir/rel, which holds an executable ninja; without
    // this step the relative entry would fail even in a lookup that accepted it.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char buf[1400];
    EXPECT_FALSE(codegen_find_on_path("ninja", buf, sizeof buf));
    EXPECT_TRUE(codegen_find_on_path("cmake", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), bin + "/cmake");
}

using ToolchainProbe = DriverTest;

// Each of the first eight cases leaves out exactly one piece, so the note can only blame that one.
// Lacking either cc or c++ gives the same compiler message. The last case is complete and shows
// that gcc and g++ are accepted in their place.
TEST_F(ToolchainProbe, EachMissingPieceIsNamed)
{
    struct Case {
        std::vector<std::string> tools;
        bool sdl, zlib;
        const char* note;
    } cases[] = {
        {{"ninja", "cc", "c++", "python3", "pkg-config"}, true, true, "cmake was not found"},
        {{"cmake", "ninja", "cc", "c++", "pkg-config"}, true, true, "python3 was not found"},
        {{"cmake", "cc", "c++", "python3", "pkg-config"}, true, true, "ninja was not found"},
        {{"cmake", "ninja", "cc", "python3", "pkg-config"}, true, true, "No C/C++ compiler found"},
        {{"cmake", "ninja", "c++", "python3", "pkg-config"}, true, true, "No C/C++ compiler found"},
        {{"cmake", "ninja", "cc", "c++", "python3"}, true, true, "pkg-config was not found"},
        {{"cmake", "ninja", "cc", "c++", "python3", "pkg-config"}, false, true, "SDL2 development files"},
        {{"cmake", "ninja", "cc", "c++", "python3", "pkg-config"}, true, false, "zlib development files"},
        {{"cmake", "ninja", "gcc", "g++", "python3", "pkg-config"}, true, true, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        // Cleared so that development files from an earlier case cannot satisfy one that is meant
        // to lack them.
        fs::remove_all(dir + "/sys");
        // A new folder name for each case, t0 to t8, keeps the tools of earlier cases from filling
        // the gap under test.
        fake_tools(c.tools, "t" + std::to_string(n++));
        fake_dev_files(c.sdl, c.zlib);
        char note[256];
        int ok = toolchain_probe_tools(note, sizeof note);
        // An empty note marks the case that must succeed. Searching for an empty string matches at
        // once, so for that case the return value is what counts.
        EXPECT_EQ(ok, c.note[0] ? 0 : 1);
        EXPECT_NE(std::string(note).find(c.note), std::string::npos) << note;
    }
}

// Probes the same globals four times as stronger sources appear: PATH first, then the CMAKE and
// PYTHON variables, then a pack. CMAKE and PYTHON stay set to the end, so the pack is seen to beat
// them.
TEST_F(ToolchainProbe, PathsAreKeptAndPackToolsWin)
{
    std::string bin = fake_tools();
    fake_dev_files();
    char note[256];
    ASSERT_TRUE(toolchain_probe_tools(note, sizeof note)) << note;
    EXPECT_EQ(std::string(g_codegen.cmake), bin + "/cmake");
    EXPECT_EQ(std::string(g_codegen.python), bin + "/python3");
    EXPECT_EQ(std::string(g_codegen.ninja), bin + "/ninja");
    // CMAKE and PYTHON name other programs.
    write_file_mode(dir + "/other/cmake", "#!/bin/sh\n", 0755);
    write_file_mode(dir + "/other/py", "#!/bin/sh\n", 0755);
    setenv("CMAKE", (dir + "/other/cmake").c_str(), 1);
    setenv("PYTHON", (dir + "/other/py").c_str(), 1);
    ASSERT_TRUE(toolchain_probe_tools(note, sizeof note));
    EXPECT_EQ(std::string(g_codegen.cmake), dir + "/other/cmake");
    EXPECT_EQ(std::string(g_codegen.python), dir + "/other/py");
    // A pack brings its own; its python is used, and without one the PATH's.
    std::string pack = dir + "/cache/latest";
    make_pack(pack);
    write_file_mode(pack + "/bin/ninja", "#!/bin/sh\n", 0755);
    ASSERT_TRUE(toolchain_probe_tools(note, sizeof note)) << note;
    EXPECT_EQ(std::string(g_codegen.cmake), pack + "/bin/cmake");
    EXPECT_EQ(std::string(g_codegen.ninja), pack + "/bin/ninja");
    // The pack has no python yet, so the choice made through PYTHON still holds; the pack replaces
    // tools one by one, not as a set.
    EXPECT_EQ(std::string(g_codegen.python), dir + "/other/py");
    write_file_mode(pack + "/python/bin/python3", "#!/bin/sh\n", 0755);
    ASSERT_TRUE(toolchain_probe_tools(note, sizeof note));
    EXPECT_EQ(std::string(g_codegen.python), pack + "/python/bin/python3");
}

using ToolchainSettingsTest = DriverTest;

// Loading lays the file's values over the settings already in the global, so the defaults are
// checked first and each later load is judged against what stood before it.
TEST_F(ToolchainSettingsTest, ConfigSectionOverridesDefaultsSafely)
{
    EXPECT_FALSE(g_toolchain_settings.check_updates);
    EXPECT_TRUE(g_toolchain_settings.pack_sha256.empty());  // downloads refused until pinned
    EXPECT_EQ(g_toolchain_settings.pack_url.rfind("https://", 0), 0u);
    // The file below gives the digest in capitals; this lower-case form is what the loader must
    // store.
    std::string digest(64, 'a');
    // PackUrl appears in two sections on purpose: the one under [General] must not be picked up.
    write_whole_file(dir + "/config.ini", "[General]\nPackUrl = https://wrong.example/x.zip\n"
                                          "[Toolchain]\nCheckForUpdates = 1\nPackUrl = https://mirror.example/p.zip\n"
                                          "PackSha256 = " + std::string(64, 'A') + "\nReleaseQueryUrl = http://plain.example/q\n");
    toolchain_settings_load((dir + "/config.ini").c_str());
    EXPECT_TRUE(g_toolchain_settings.check_updates);
    EXPECT_EQ(g_toolchain_settings.pack_url, "https://mirror.example/p.zip");
    EXPECT_EQ(g_toolchain_settings.pack_sha256, digest);
    // The refused http address leaves the https default in place, so the query address is never
    // replaced by an unusable one.
    EXPECT_EQ(g_toolchain_settings.query_url.rfind("https://", 0), 0u);  // plain http refused
    // A new address without its digest leaves downloads refused; plain
    // http is refused as an address.
    toolchain_settings_defaults(&g_toolchain_settings);
    write_whole_file(dir + "/config.ini", "[Toolchain]\nPackUrl = https://mirror.example/p.zip\n");
    toolchain_settings_load((dir + "/config.ini").c_str());
    EXPECT_TRUE(g_toolchain_settings.pack_sha256.empty());
    write_whole_file(dir + "/config.ini", "[Toolchain]\nPackUrl = http://mirror.example/p.zip\nPackSha256 = xyz\n");
    toolchain_settings_load((dir + "/config.ini").c_str());
    // A refused pack address is emptied, unlike the query address above, which kept its default.
    // The digest "xyz" is not 64 hex digits and is dropped too.
    EXPECT_TRUE(g_toolchain_settings.pack_url.empty());
    EXPECT_TRUE(g_toolchain_settings.pack_sha256.empty());
    EXPECT_FALSE(toolchain_url_allowed("http://127.0.0.1:80/x"));
    g_toolchain_settings.allow_loopback_http = true;
    EXPECT_TRUE(toolchain_url_allowed("http://127.0.0.1:80/x"));
    EXPECT_FALSE(toolchain_url_allowed("http://127.0.0.2/x"));
    EXPECT_FALSE(toolchain_url_allowed("https://host/a b"));
    EXPECT_FALSE(toolchain_url_allowed("https:///nohost"));
}

using ToolchainUnpack = DriverTest;

// The single top folder is stripped on the way out: cmake-clang-v1/bin/cmake in the archive has to
// arrive as cache/offline/bin/cmake.
TEST_F(ToolchainUnpack, ModesLinksAndSingleTopFolder)
{
    write_bytes(dir + "/p.zip", pack_zip("cmake-clang-v1/"));
    char error[256] = "";
    ASSERT_TRUE(toolchain_extract_zip((dir + "/p.zip").c_str(), (dir + "/cache/offline").c_str(), error, sizeof error))
        << error;
    std::string pack = dir + "/cache/offline";
    EXPECT_EQ(access((pack + "/bin/cmake").c_str(), X_OK), 0);
    EXPECT_NE(access((pack + "/README").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_symlink(pack + "/bin/cmake3"));
    // The link must keep its relative text. A link rewritten to an absolute path would break once
    // the unpacked folder is moved.
    EXPECT_EQ(fs::read_symlink(pack + "/bin/cmake3").string(), "cmake");
    char version[64];
    EXPECT_TRUE(toolchain_pack_version(pack.c_str(), version, sizeof version));
    EXPECT_STREQ(version, "1.4");
    // Nothing is left beside it.
    for (const auto& e : fs::directory_iterator(dir + "/cache")) EXPECT_EQ(e.path().filename(), "offline");
}

// All cases aim at the same target, which holds version 1.0, so the harm done by one failed unpack
// would also show in the rounds after it.
TEST_F(ToolchainUnpack, FailuresKeepTheOldPack)
{
    std::string target = dir + "/cache/latest";
    make_pack(target, "1.0");
    using namespace zip_builder;
    // The error field is a fragment to look for in the message. The two link cases include a
    // proper bin/cmake, so the link is the only ground for refusal. From cache/latest/bin, three
    // steps up lead to dir, so the escaping link points at dir/outside.
    struct Case {
        const char* name;
        Bytes zip;
        const char* error;
    } cases[] = {
        {"no pack", make_zip({stored("README", "x")}), "did not contain a cmake-clang-v1 pack"},
        {"damaged", Bytes{'P', 'K', 1, 2}, "damaged"},
        {"escaping link", make_zip({unix_stored("bin/cmake", "#!/bin/sh\n", S_IFREG | 0755),
                                    unix_stored("bin/evil", "../../../outside", S_IFLNK | 0777)}),
         "points outside the pack"},
        {"absolute link", make_zip({unix_stored("bin/cmake", "#!/bin/sh\n", S_IFREG | 0755),
                                    unix_stored("bin/evil", "/etc/passwd", S_IFLNK | 0777)}),
         "points outside the pack"},
        {"unsafe name", make_zip({stored("../bin/cmake", "x")}), "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir + "/bad.zip", c.zip);
        char error[256] = "";
        EXPECT_FALSE(toolchain_extract_zip((dir + "/bad.zip").c_str(), target.c_str(), error, sizeof error));
        EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
        char version[64];
        // Reading the version back proves that the old pack's content survived; the listing after
        // it proves that no half-unpacked folder was left beside it.
        EXPECT_TRUE(toolchain_pack_version(target.c_str(), version, sizeof version));
        EXPECT_STREQ(version, "1.0");
        for (const auto& e : fs::directory_iterator(dir + "/cache")) EXPECT_EQ(e.path().filename(), "latest");
    }
    char error[256] = "";
    EXPECT_FALSE(toolchain_extract_zip((dir + "/none.zip").c_str(), target.c_str(), error, sizeof error));
    // A missing archive has its own message, distinct from a damaged one.
    EXPECT_NE(std::string(error).find("Toolchain zip not found"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/outside"));
}

// These entries are written with stored, which takes no Unix mode. The unpacker has to make files
// under bin executable by itself, and must leave others such as share/doc alone.
TEST_F(ToolchainUnpack, ZipFromElsewhereGetsExecutableBin)
{
    using namespace zip_builder;
    write_bytes(dir + "/p.zip", make_zip({stored("bin/cmake", "#!/bin/sh\n"), stored("share/doc", "x")}));
    char error[256] = "";
    ASSERT_TRUE(toolchain_extract_zip((dir + "/p.zip").c_str(), (dir + "/t").c_str(), error, sizeof error)) << error;
    EXPECT_EQ(access((dir + "/t/bin/cmake").c_str(), X_OK), 0);
    EXPECT_NE(access((dir + "/t/share/doc").c_str(), X_OK), 0);
}
