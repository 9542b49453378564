// The call-stack tracker: pushes and pops with their names, the levels past
// its capacity counted rather than lost, and the crash report's sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/call_stack.h"
#include "runtime/state/write_log.h"

namespace {

// Returns exactly what a report printer writes, so tests can compare whole texts including spaces
// and line ends.
std::string capture(void (*fn)(FILE*))
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fn(f);
    // An open_memstream buffer and its length are only settled by a flush or close, so the stream
    // is closed before the string is built from them.
    std::fclose(f);
    std::string s(buf, len);
    // The stream's buffer belongs to the caller; the string already holds its own copy.
    std::free(buf);
    return s;
}

// The tracker's state is global, so each test first has to drop whatever levels an earlier one
// left.
struct CallStack : ::testing::Test {
    void SetUp() override
    {
        ozmar_stack_reset();
        while (ozmar_stack_depth() > 0) ozmar_stack_pop();
        // One pop more than there are levels, so every test also starts from a stack that was
        // popped while empty.
        ozmar_stack_pop();
    }
};

TEST_F(CallStack, PushPopNames)
{
    EXPECT_STREQ(g_last_ozmar_func, "(none)");
    ozmar_stack_push("A");
    ozmar_stack_push("B");
    EXPECT_STREQ(g_last_ozmar_func, "B");
    ozmar_stack_pop();
    EXPECT_STREQ(g_last_ozmar_func, "A");
    // Popping by frame must restore the outer name just as the plain pop does.
    ozmar_stack_pop_frame();
    EXPECT_STREQ(g_last_ozmar_func, "(none)");
    // The stack is already empty here; the depth has to stay 0 and not become -1.
    ozmar_stack_pop();
    EXPECT_EQ(ozmar_stack_depth(), 0);
}

TEST_F(CallStack, PushesBeyondCapAreCountedSoNoLevelIsLost)
{
    // Static storage keeps the names valid after the test returns, whether the tracker copies them
    // or keeps the pointers.
    static const char* names[70];
    static char storage[70][8];
    for (int i = 0; i < 70; i++) {
        std::snprintf(storage[i], sizeof storage[i], "f%d", i);
        names[i] = storage[i];
        ozmar_stack_push(names[i]);
    }
    EXPECT_EQ(ozmar_stack_depth(), 70);
    EXPECT_EQ(ozmar_stack_stored(), 64);
    // The last name is tracked even though its level, the 70th, has no stored slot.
    EXPECT_STREQ(g_last_ozmar_func, "f69");
    // These six pops use up levels 70 to 65, which were only counted.
    for (int i = 0; i < 6; i++) ozmar_stack_pop();
    // Back at the 64 stored levels: the innermost stored name is f63.
    EXPECT_EQ(ozmar_stack_depth(), 64);
    // This pop removes the first stored level, f63, and uncovers f62.
    ozmar_stack_pop();
    EXPECT_STREQ(g_last_ozmar_func, "f62");
    ozmar_stack_reset();
    EXPECT_EQ(ozmar_stack_depth(), 0);
}

TEST_F(CallStack, PrintInnermostFirst)
{
    ozmar_stack_push("A");
    ozmar_stack_push("B");
    EXPECT_EQ(capture(ozmar_stack_print_to), "Ozmar call stack (2 deep):\n  [0] B\n  [1] A\n");
}

TEST_F(CallStack, ReportSections)
{
    // The abandon table is global, so it is cleared here and again after use.
    g_ozmar_abandons = {};
    EXPECT_EQ(capture(ozmar_report_unresolved_abandons),
              "  \"unresolved_abandons\": {\n    \"total_hits\": 0,\n    \"distinct_sites\": 0,\n"
              "    \"overflowed_hits\": 0,\n    \"sites\": [\n    ]\n  },\n");
    g_ozmar_abandons.total_hits = 5;
    g_ozmar_abandons.distinct_sites = 2;
    g_ozmar_abandons.sites[0] = {0x808123, 3, 1, 9, 2};
    // The address is printed as 24 bits: 0x1234567 comes out as 0x234567.
    g_ozmar_abandons.sites[1] = {0x1234567, 2, 4, 4, 0};
    EXPECT_EQ(capture(ozmar_report_unresolved_abandons),
              "  \"unresolved_abandons\": {\n    \"total_hits\": 5,\n    \"distinct_sites\": 2,\n"
              "    \"overflowed_hits\": 0,\n    \"sites\": [\n"
              "      {\"site\": \"0x808123\", \"hits\": 3, \"first_frame\": 1, \"last_frame\": 9, \"last_hrv\": 2},\n"
              "      {\"site\": \"0x234567\", \"hits\": 2, \"first_frame\": 4, \"last_frame\": 4, \"last_hrv\": 0}"
              "\n    ]\n  },\n");
    g_ozmar_abandons = {};
    EXPECT_EQ(capture(ozmar_report_stack_balance),
              "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
    EXPECT_EQ(capture(ozmar_report_dispatch_log),
              "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

TEST_F(CallStack, PrefixStartsAndEndsCallRecord)
{
    std::string path = ::testing::TempDir() + "wlog_calls.txt";
    setenv("KORVANE_WLOG", path.c_str(), 1);
    // With no prefix set, the built-in one applies.
    unsetenv("KORVANE_WLOG_FUNC_PREFIX");
    wlog_call_log_reset();

    ozmar_stack_push("outer");
    ozmar_stack_push("vram_payload_handler");      // a shorter part of the prefix: no record
    EXPECT_FALSE(wlog_tracing());
    ozmar_stack_pop();
    ozmar_stack_push("vram_payload_handler_M7");   // the prefix and more: starts one
    EXPECT_TRUE(wlog_tracing());
    ozmar_stack_push("inner");
    wlog_write(0x7E, 0x1234, 0xAB, 1);
    ozmar_stack_pop();
    EXPECT_TRUE(wlog_tracing());
    ozmar_stack_pop();                             // the matching pop ends it
    EXPECT_FALSE(wlog_tracing());
    ozmar_stack_pop();

    // The reset comes before the file is read, because the finished record must be on disk by
    // then.
    wlog_call_log_reset();
    unsetenv("KORVANE_WLOG");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    EXPECT_NE(text.find("# CALL 0 vram_payload_handler_M7 "), std::string::npos) << text;
    EXPECT_NE(text.find("7E:1234=AB w1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# EXIT 0 "), std::string::npos) << text;
}

}  // namespace
