// The address write log: its settings, window and cap, and the halt on the
// watched byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/state/write_log.h"

namespace {

// Drives the address write log through environment settings and reads its results back from the
// file it writes or from a child's exit status. The fixture gives each test a log path named after
// it. Each test sets the variables first and then calls wlog_addr_reset, which makes the new
// settings count. The halt ends the process, so that test forks once per case.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    std::fclose(f);
    return lines;
}

struct AddrLogTest : ::testing::Test {
    std::string path;
    void SetUp() override
    {
        path = ::testing::TempDir() + "kvwlog_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name is the same on every run, so a log left by an aborted run would otherwise mix
        // with this one.
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        for (const char* n : {"KORVANE_WLOG_ADDR", "KORVANE_WLOG_ADDR_CAP", "KORVANE_WLOG_ADDR_HALT", "KORVANE_WLOG_STATE"})
            unsetenv(n);
        // Reset follows the unsetenv calls, so the next test does not start with this one's
        // window.
        wlog_addr_reset();
        std::remove(path.c_str());
    }
};

}  // namespace

TEST_F(AddrLogTest, OffUnlessTheSettingIsComplete)
{
    for (const char* v : {"", "0100:01FF", "0100:01FF:", "zz"}) {
        setenv("KORVANE_WLOG_ADDR", v, 1);
        wlog_addr_reset();
        EXPECT_FALSE(wlog_addr_active()) << v;
    }
}

TEST_F(AddrLogTest, WindowIgnoresTheBankAndStopsAtTheCap)
{
    setenv("KORVANE_WLOG_ADDR", ("0100:01FF:" + path).c_str(), 1);
    setenv("KORVANE_WLOG_ADDR_CAP", "3", 1);
    wlog_addr_reset();
    ASSERT_TRUE(wlog_addr_active());
    wlog_addr(0x7E, 0x00FF, 0x11, 1, nullptr);   // below the window
    // Width 1 keeps only the low byte: 0x1234 is logged as 34.
    wlog_addr(0x7E, 0x0100, 0x1234, 1, nullptr);
    wlog_addr(0x00, 0x01FF, 0xBEEF, 2, "dma");
    wlog_addr(0x7E, 0x0200, 0x22, 1, nullptr);   // above
    wlog_addr(0x7F, 0x0150, 0x33, 1, nullptr);
    wlog_addr(0x7F, 0x0151, 0x44, 1, nullptr);   // past the cap
    std::vector<std::string> lines = read_lines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("7E:0100=34 w1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("00:01FF=BEEF w2 ? via=dma"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("7F:0150=33 w1"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[0].compare(0, 1, "f"), 0);
}

TEST_F(AddrLogTest, HaltExaminesTheRightByte)
{
    struct Case {
        const char* halt;
        uint16_t address;
        uint16_t value;
        int width;
        bool halts;
    };
    const Case cases[] = {
        {"2001:80", 0x2000, 0x8000, 2, true},   // high byte of a word write
        {"2000:80", 0x2000, 0x0080, 2, true},   // low byte
        {"2001:80", 0x2001, 0x0080, 1, true},
        {"2001:80", 0x2000, 0x0080, 2, false},  // its high byte is 0
        {"2001:80", 0x2000, 0x0080, 1, false},  // a byte write reaches only its own offset
        {"2000:80", 0x2000, 0x007F, 1, false},  // below the minimum
    };
    for (const Case& c : cases) {
        // Output still buffered at the fork would exist in both processes and could be printed
        // twice.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stderr);
            setenv("KORVANE_WLOG_ADDR", ("0000:FFFF:" + path).c_str(), 1);
            setenv("KORVANE_WLOG_ADDR_HALT", c.halt, 1);
            wlog_addr_reset();
            // Exit code 3 differs from both expected results, so a log that failed to open cannot
            // pass as "no halt".
            if (!wlog_addr_active()) _exit(3);
            wlog_addr(0x7E, c.address, c.value, c.width, nullptr);
            // _exit skips the exit handlers and stdio flushing inherited from the test program.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.halts ? 42 : 0) << c.halt << " " << c.address << " w" << c.width;
    }
}
