/*
 * Tests SpoolWriter in a temporary directory named after the process, which SetUp creates and
 * TearDown removes. One test checks that borrowed and copied records follow the bytes already in
 * the file, in append order, and that size() always matches the expected length. The other test
 * lowers the file size limit so a write fails part way through, then checks that the failure is
 * reported with the file's path.
 */
#include "reader/import/spool_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "reader/import/test_tree.h"
#include "reader/store/store.h"

namespace quib {
namespace {

class SpoolWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("spool-writer-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "20436").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(SpoolWriterTest, WritesBorrowedAndCopiedRecordsInOrder) {
    // Four bytes already in the file show that open appends rather than truncates, and they are
    // why size() starts at 4.
    testing::writeFile(path_, "old!");
    // Enough records for several batches, borrowed ones from one buffer
    // that stays, copied ones from a buffer overwritten at once.
    std::string kept;
    // Lengths run from 1000 to 1006, so 3000 records come to about 3 MB, enough for several
    // batches of about a megabyte.
    for (int n = 0; n < 3000; ++n) kept += std::string(1000 + n % 7, char('a' + n % 26));
    SpoolWriter spool;
    ASSERT_TRUE(spool.open(path_, LockWait{}).ok());
    EXPECT_EQ(spool.size(), 4u);
    std::string expected = "old!";
    std::size_t at = 0;
    std::string scratch;
    for (int n = 0; n < 3000; ++n) {
        std::string_view article = std::string_view(kept).substr(at, 1000 + n % 7);
        at += article.size();
        // Every third record (n % 3 == 0) is copied, so both kinds are mixed within each batch.
        const bool borrowed = n % 3 != 0;
        if (!borrowed) {
            scratch.assign(article);
            article = scratch;
        }
        expected += encodeRecordLength(std::uint32_t(article.size()));
        expected += article;
        ASSERT_TRUE(spool.append(article, borrowed ? ArticleBytes::Borrowed : ArticleBytes::Copied).ok());
        // Overwriting scratch right after append means a record that was not copied at once would
        // be written as '#' and fail the final comparison.
        if (!borrowed) scratch.assign(scratch.size(), '#');  // the caller reuses its buffer
        // size() counts bytes not yet written, so it matches at once: 4 old bytes, plus each
        // length word and article.
        EXPECT_EQ(spool.size(), expected.size());
    }
    ASSERT_TRUE(spool.sync().ok());
    EXPECT_EQ(testing::readFile(path_), expected);
}

TEST_F(SpoolWriterTest, ReportsAFailedWriteInsteadOfSuccess) {
    // A file size limit makes the helper's write fail (EFBIG) part way.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct rlimit small = was;
    // The limit is 1 MiB, while 1000 records of 4000 bytes need about 4 MB, so a write must cross
    // it.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status s;
    {
        SpoolWriter spool;
        s = spool.open(path_, LockWait{});
        const std::string article(4000, 'x');
        // The loop stops at the first failure, because a write error may come back from any later
        // append.
        for (int n = 0; n < 1000 && s.ok(); ++n) s = spool.append(article, ArticleBytes::Borrowed);
        if (s.ok()) s = spool.sync();
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find(path_), std::string::npos) << s.message();
}

}  // namespace
}  // namespace quib
