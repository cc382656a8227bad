/*
 * Checks that trace writes nothing while QUIB_TRACE is unset, then appends one line per call to
 * the named file once it is set.
 */
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace {

TEST(Trace, AppendsTimestampedLinesOnlyWhenAsked) {
    char path[] = "/tmp/quib_trace_XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::unsetenv("QUIB_TRACE");
    quib::trace("not written %d", 1);
    ::setenv("QUIB_TRACE", path, 1);
    quib::trace("group %s has %d articles", "comp.lang.c", 3);
    quib::trace("second");
    ::unsetenv("QUIB_TRACE");
    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    // The call made while QUIB_TRACE was unset left no line, so the file holds exactly the two
    // traced lines.
    EXPECT_FALSE(std::getline(in, third));
    ::unlink(path);
    // "YYYY-MM-DD HH:MM:SS.mmm " then the text
    ASSERT_GT(first.size(), 24u);
    // The 24 characters skipped are the 19 of the date and time, 4 of the milliseconds and the
    // space.
    EXPECT_EQ(first.substr(24), "group comp.lang.c has 3 articles");
    EXPECT_EQ(second.substr(24), "second");
}

}  // namespace
