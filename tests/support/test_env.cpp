// The environment every test program runs in, set before main.
//
// Owns: the defaults a test run needs whatever started it (ctest, a developer
// running a test program by hand, a test re-running itself under Xvfb):
// SDL's dummy drivers and the build tree's own scratch directory, so test
// runs of two build trees never share files. Never: overrides a value the
// caller set (a child under Xvfb asks for the x11 driver).
//
// This is not done through ctest's ENVIRONMENT property because the test
// discovery flattens that list and only its first entry would reach a test.
//
// It also owns the clean-up of the folders fresh_test_dir hands out: a test
// that did not fail leaves nothing behind (a full run writes gigabytes of
// ROMs, saves and screenshots), a failed one keeps its folder to look at, and
// KORVANE_KEEP_TEST_DIRS=1 keeps every folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& created_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

class RemoveDirsOfPassedTests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        std::vector<std::string> dirs;
        dirs.swap(created_dirs());
        const char* keep = std::getenv("KORVANE_KEEP_TEST_DIRS");
        if (info.result()->Failed() || (keep && *keep && *keep != '0')) return;
        for (const std::string& d : dirs) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
};

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("TEST_TMPDIR", KORVANE_TEST_TMPDIR, 0);
        ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveDirsOfPassedTests);
    }
};

const TestEnvironment g_test_environment;

}  // namespace

void test_dir_created(const std::string& dir) { created_dirs().push_back(dir); }
