// Shared set-up of the code-generation driver's tests: a fresh directory,
// the driver's state and settings back at process start, the environment
// variables the driver reads saved and restored, and fake build tools
// (small sh scripts) so a probe can succeed or fail on purpose.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "codegen/codegen_state.h"
#include "codegen/toolchain.h"
#include "tests/support/child_process.h"

inline void write_file_mode(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_whole_file(path, text);
    chmod(path.c_str(), mode);
}

class DriverTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        for (const char* name : {"PATH", "HOME", "XDG_DATA_HOME", "DRAVIK_TOOLCHAIN_CACHE", "DRAVIK_DATA_HOME",
                                 "DRAVIK_TOOLCHAIN_DIR", "CMAKE", "PYTHON", "CPATH", "CPLUS_INCLUDE_PATH",
                                 "PKG_CONFIG_PATH", "KORVANE_PROJECT_ROOT", "KORVANE_BUILD_DIR", "KORVANE_FORCE_SETUP",
                                 "KORVANE_NO_HANDOFF", "KORVANE_SETUP_HANDOFF"}) {
            const char* v = std::getenv(name);
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        dir = fresh_test_dir();
        codegen_reset_for_tests();
        // Nothing of the real user's: caches and data homes point here.
        setenv("HOME", (dir + "/home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("DRAVIK_DATA_HOME");
        unsetenv("DRAVIK_TOOLCHAIN_DIR");
        unsetenv("KORVANE_PROJECT_ROOT");
        unsetenv("KORVANE_BUILD_DIR");
        unsetenv("KORVANE_FORCE_SETUP");
        unsetenv("CPATH");
        unsetenv("CPLUS_INCLUDE_PATH");
        unsetenv("PKG_CONFIG_PATH");
        unsetenv("CMAKE");
        unsetenv("PYTHON");
        setenv("DRAVIK_TOOLCHAIN_CACHE", (dir + "/cache").c_str(), 1);
        g_toolchain_system_dirs.include_dirs = {dir + "/sys/include"};
        g_toolchain_system_dirs.pkgconfig_dirs = {dir + "/sys/pkgconfig"};
    }

    void TearDown() override
    {
        codegen_reset_for_tests();
        toolchain_system_dirs_defaults(&g_toolchain_system_dirs);
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // A bin directory holding the named tools as scripts that print their
    // name and arguments; PATH becomes that directory alone.
    std::string fake_tools(const std::vector<std::string>& tools = {"cmake", "ninja", "cc", "c++", "python3",
                                                                   "pkg-config"},
                           const std::string& where = "tools")
    {
        std::string bin = dir + "/" + where + "/bin";
        for (const auto& t : tools) write_file_mode(bin + "/" + t, "#!/bin/sh\necho " + t + " \"$@\"\n", 0755);
        setenv("PATH", bin.c_str(), 1);
        return bin;
    }

    // The SDL2 and zlib development files in the fake system directories.
    void fake_dev_files(bool sdl = true, bool zlib = true)
    {
        if (sdl) {
            write_file_mode(dir + "/sys/include/SDL2/SDL.h", "/* SDL */\n");
            write_file_mode(dir + "/sys/pkgconfig/sdl2.pc", "Name: sdl2\n");
        }
        if (zlib) write_file_mode(dir + "/sys/include/zlib.h", "/* zlib */\n");
    }

    // A directory that is a project root (both markers).
    std::string make_project(const std::string& rel = "proj")
    {
        std::string root = dir + "/" + rel;
        write_file_mode(root + "/korvane/korvane_cli.py", "# generator\n");
        write_file_mode(root + "/ozmar/bank00.cfg", "[bank]\n");
        return root;
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};
