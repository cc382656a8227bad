/*
 * Tests the path helpers: the string helpers with case tables, and makePath and absolutePath
 * inside a fresh directory under /tmp. Each test gets that directory from the TempDir fixture, and
 * it is removed afterwards. The directory tests check errno as well as the return value. The
 * absolutePath tests compare against the resolved form of the temporary directory rather than its
 * literal name.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace {

TEST(JoinPath, AddsOneSeparatorUnlessPresent) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"/news", "active", "/news/active"}, {"/news/", "active", "/news/active"}, {"/", "x", "/x"},
        {"dir\\", "x", "dir\\/x"},  // a backslash is an ordinary character
        {"rel", "a/b", "rel/a/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(quib::joinPath(c.dir, c.name), c.joined) << c.dir;
}

TEST(StripSeparators, RemovesTrailingSlashesButKeepsTheFirstCharacter) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/a/b///", "/a/b"}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"", ""}, {"a\\", "a\\"},
    };
    for (Case c : cases) {
        std::string s = c.in;
        quib::stripSeparators(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(CutNewline, EndsTheTextAtTheFirstNewline) {
    std::string s = "one\ntwo\n";
    quib::cutNewline(s);
    EXPECT_EQ(s, "one");
    s = "none";
    quib::cutNewline(s);
    EXPECT_EQ(s, "none");
}

// mkdtemp replaces the XXXXXX so each test gets its own directory; TearDown deletes it whole with
// rm -rf.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quib_paths_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
    static bool isDir(const std::string& p) {
        struct stat st;
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    std::string root_;
};

using MakePath = TempDir;

TEST_F(MakePath, CreatesEveryMissingDirectoryFromTheRootDown) {
    ASSERT_EQ(::mkdir((root_ + "/a").c_str(), 0777), 0);
    // The doubled and trailing separators are ignored; only b and c are created, since a already
    // exists.
    EXPECT_EQ(quib::makePath(root_ + "/a/b//c/"), 0);
    EXPECT_TRUE(isDir(root_ + "/a/b"));
    EXPECT_TRUE(isDir(root_ + "/a/b/c"));
    EXPECT_EQ(quib::makePath(root_ + "/a/b/c"), 0);  // already there
}

TEST_F(MakePath, FailsAtAFileInTheWayAndStops) {
    std::ofstream(root_ + "/file") << "x";
    errno = 0;
    // The walk stops at the prefix root_/file: mkdir reports EEXIST, the name is not a directory,
    // and so errno becomes ENOTDIR.
    EXPECT_EQ(quib::makePath(root_ + "/file/sub"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(quib::makePath(root_ + "/file"), -1);  // exists, but not as a directory
    EXPECT_EQ(quib::makePath(""), -1);
}

TEST_F(MakePath, StopsAtTheFirstComponentItCannotCreate) {
    // A component longer than the file system allows fails even for root.
    const std::string tooLong(300, 'n');
    errno = 0;
    // The walk creates a, then mkdir of the long component fails and b is never tried.
    EXPECT_EQ(quib::makePath(root_ + "/a/" + tooLong + "/b"), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(isDir(root_ + "/a"));  // made before the failure, and kept
}

using AbsolutePath = TempDir;

TEST_F(AbsolutePath, ResolvesDotsAndLinksOfTheExistingPart) {
    ASSERT_EQ(::mkdir((root_ + "/real").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((root_ + "/real").c_str(), (root_ + "/link").c_str()), 0);
    // The expected paths are built from the resolved temporary directory, since /tmp itself may be
    // reached through a link.
    auto real = quib::absolutePath(root_);
    ASSERT_TRUE(real.ok());
    auto p = quib::absolutePath(root_ + "/link/../link/./new/");
    ASSERT_TRUE(p.ok()) << p.status().message();
    // link resolves to real, ".." goes back up to root_, link resolves again and "." is dropped.
    // new does not exist, so it is appended as written, with its trailing '/' removed.
    EXPECT_EQ(*p, *real + "/real/new");
    EXPECT_FALSE(quib::absolutePath("").ok());
}

TEST_F(AbsolutePath, MakesARelativePathAbsolute) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // absolutePath relies on the working directory for a relative path, so the test moves into
    // root_ and back.
    ASSERT_EQ(::chdir(root_.c_str()), 0);
    auto p = quib::absolutePath("sub/../x");
    auto real = quib::absolutePath(root_);
    // The old directory is restored before any ASSERT can return, so a failure cannot leave the
    // process inside a directory that TearDown deletes.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_TRUE(p.ok());
    // "sub/../x" resolves to x under root_ even though neither sub nor x exists.
    EXPECT_EQ(*p, *real + "/x");
}

}  // namespace
