// Opening a folder in the file manager: xdg-open from PATH gets the folder
// as one argument of its vector (no shell reads it), and without xdg-open
// the caller is told so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop/paths.h"
#include "tests/support/child_process.h"

namespace {

struct PathScope {
    std::string old;
    explicit PathScope(const std::string& path)
    {
        const char* p = std::getenv("PATH");
        old = p ? p : "";
        setenv("PATH", path.c_str(), 1);
    }
    ~PathScope() { setenv("PATH", old.c_str(), 1); }
};

TEST(OpenFolder, XdgOpenGetsTheFolderAsOneArgument)
{
    const std::string dir = fresh_test_dir();
    const std::string bin = dir + "/bin";
    std::filesystem::create_directories(bin);
    // A stand-in for the desktop's xdg-open that records its arguments.
    const std::string out = dir + "/args.txt";
    write_whole_file(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out +
                                            ".part'\nmv '" + out + ".part' '" + out + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    // A name a shell would split and run.
    const std::string folder = dir + "/my shaders; touch " + dir + "/pwned";
    std::filesystem::create_directories(folder);
    PathScope path(bin + ":/usr/bin:/bin");
    char error[512] = "x";
    ASSERT_EQ(desktop_open_folder(folder.c_str(), error, sizeof error), 1) << error;
    EXPECT_STREQ(error, "");
    for (int i = 0; i < 100 && !std::filesystem::exists(out); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_whole_file(out), "[" + folder + "]\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
}

TEST(OpenFolder, WithoutXdgOpenItSaysSo)
{
    const std::string dir = fresh_test_dir();
    std::filesystem::create_directories(dir + "/empty");
    PathScope path(dir + "/empty");
    char error[512] = "";
    EXPECT_EQ(desktop_open_folder(dir.c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("xdg-open was not found"), std::string::npos) << error;
    EXPECT_NE(std::string(error).find(dir), std::string::npos) << "the folder is named so the player can go there";
    EXPECT_EQ(desktop_open_folder((dir + "/none").c_str(), error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("is not a folder"), std::string::npos) << error;
}

}  // namespace
