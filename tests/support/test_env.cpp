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
#include <cstdlib>

namespace {

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("TEST_TMPDIR", KORVANE_TEST_TMPDIR, 0);
    }
};

const TestEnvironment g_test_environment;

}  // namespace
