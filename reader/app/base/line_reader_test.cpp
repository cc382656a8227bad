/*
 * Checks readLine on small files, each read to end of file into a vector of lines. The cases cover
 * a missing final newline, backslash joining, embedded NULs and lines longer than the reused
 * buffer.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace {

std::FILE* fileWith(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

TEST(ReadLine, JoinsContinuationsAndKeepsNewlines) {
    struct Case {
        const char* why;
        std::string text;
        std::vector<std::string> lines;
    };
    // In the blank-line case the text is a, two backslashes and two newlines. The second backslash
    // joins with its newline, leaving "a\", and the empty line then adds only its newline, which
    // ends the line. The 100000-byte line grows the buffer past the 64 KB that is kept, so the
    // next line is read into a fresh buffer.
    const Case cases[] = {
        {"last line without newline", "a\nb", {"a\n", "b"}},
        {"backslash-newline joins", "a\\\nb\n", {"ab\n"}},
        {"lone backslash line joins too", "\\\nx\n", {"x\n"}},
        {"empty file", "", {}},
        {"embedded NUL kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
        {"long line whole", std::string(10000, 'x') + "\n", {std::string(10000, 'x') + "\n"}},
        {"line past the kept buffer, then a short one",
         std::string(100000, 'w') + "\nz\n",
         {std::string(100000, 'w') + "\n", "z\n"}},
        {"several continuations", "a\\\nb\\\nc\nd\n", {"abc\n", "d\n"}},
        {"continuation at end of file", "a\\\n", {"a"}},
        {"a blank line after a joined backslash ends the line", "a\\\\\n\n", {"a\\\n"}},
        {"backslash not before newline is kept", "a\\b\n", {"a\\b\n"}},
        {"long joined line",
         std::string(5000, 'y') + "\\\n" + std::string(5000, 'z') + "\n",
         {std::string(5000, 'y') + std::string(5000, 'z') + "\n"}},
    };
    for (const Case& c : cases) {
        std::FILE* f = fileWith(c.text);
        std::vector<std::string> got;
        while (auto l = quib::readLine(f)) got.push_back(*l);
        std::fclose(f);
        EXPECT_EQ(got, c.lines) << c.why;
    }
}

}  // namespace
