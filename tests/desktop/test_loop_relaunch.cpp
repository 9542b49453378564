// Quoting of the restart's command line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop/relaunch.h"

TEST(LoopRelaunch, QuoteArgTable)
{
    struct Case {
        const char* arg;
        const char* want;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},                  // quote escaped
        {"ends\\", "\"ends\\\\\""},              // trailing backslash doubled
        {"", "\"\""},                            // empty argument
        {"with blank", "\"with blank\""},        // blanks need only the quotes
        {"a\\b", "\"a\\b\""},                    // backslash before a letter unchanged
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},      // two backslashes then a quote: five and the quote
        {"x\\\\", "\"x\\\\\\\\\""},              // two trailing backslashes become four
    };
    for (const Case& c : cases) {
        char buf[128];
        size_t pos = 0;
        ASSERT_TRUE(desktop_quote_arg(buf, sizeof buf, &pos, c.arg)) << c.arg;
        EXPECT_STREQ(buf, c.want) << c.arg;
        EXPECT_EQ(pos, std::strlen(c.want));
    }
}

TEST(LoopRelaunch, QuoteArgSeparatesWithABlank)
{
    char buf[64];
    size_t pos = 0;
    ASSERT_TRUE(desktop_quote_arg(buf, sizeof buf, &pos, "/bin/korvane"));
    ASSERT_TRUE(desktop_quote_arg(buf, sizeof buf, &pos, "--rom"));
    EXPECT_STREQ(buf, "\"/bin/korvane\" \"--rom\"");
}

TEST(LoopRelaunch, QuoteArgFailsWhenTheTerminatorWouldNotFit)
{
    // "ab" quoted is 4 characters plus the NUL.
    struct Case {
        size_t capacity;
        bool ok;
    } cases[] = {{4, false}, {5, true}, {1, false}};
    for (const Case& c : cases) {
        char buf[8];
        std::memset(buf, 'Z', sizeof buf);
        size_t pos = 0;
        EXPECT_EQ(desktop_quote_arg(buf, c.capacity, &pos, "ab"), c.ok) << c.capacity;
        EXPECT_LT(pos, c.capacity);
        EXPECT_EQ(buf[pos], '\0');
        EXPECT_EQ(buf[c.capacity], 'Z') << "wrote past the capacity";
    }
}
