/*
 * Checks the appender against a folder made of records that each start with a four-byte
 * little-endian length word. The tests check that new mail goes after the existing records with
 * its X-Status set to N, and that a torn last append is cut back to the last whole record. They
 * also check that a damaged length word earlier in the folder makes open fail, naming the path and
 * offset and leaving the file as it was, and that a shared flock held elsewhere makes open give
 * up. Each test works in a per-process directory that SetUp creates and TearDown removes.
 */
#include "reader/import/folder_appender.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quib {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the test opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the record length word: n in four bytes, lowest first; le32(6) is the bytes 6, 0, 0, 0.
std::string le32(std::uint32_t n) {
    return {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
}

class FolderAppenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() / ("folder-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "INBOX").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(FolderAppenderTest, AppendsNewMailRecordsAfterWhatIsThere) {
    // One whole record: the word 6, then the 6 bytes of "A: 1\n\n".
    std::string old = le32(6) + "A: 1\n\n";
    writeFile(path_, old);
    {
        auto folder = FolderAppender::open(path_, {});
        ASSERT_TRUE(folder.ok()) << folder.status().message();
        ASSERT_TRUE(folder->add(asNewMail("Subject: hi\nX-Status: R\n\nbody\n")).ok());
        ASSERT_TRUE(folder->add(asNewMail("Subject: two\n\nb\n")).ok());
        ASSERT_TRUE(folder->flush().ok());
        EXPECT_EQ(folder->messagesWritten(), 2u);
    }
    // asNewMail turned X-Status R into N in the first message and added an X-Status N line to the
    // second; each record's word is the size after that change, for example 28 for m2.
    std::string m1 = "Subject: hi\nX-Status: N\n\nbody\n", m2 = "Subject: two\nX-Status: N\n\nb\n";
    EXPECT_EQ(readFile(path_), old + le32(m1.size()) + m1 + le32(m2.size()) + m2);
}

TEST_F(FolderAppenderTest, CutsOnlyATornLastAppend) {
    // a is 7 bytes and c is 11, so whole records end at offsets 7 and 18.
    const std::string a = le32(3) + "A\n\n", c = le32(7) + "C: 3\n\nc", d = le32(5) + "D\n\nd\n";
    struct TornCase {
        std::string bytes;
        std::string kept;  // what stays before the new record
        const char* why;
    };
    // Each tail claims more bytes than follow, or is only part of a word; in the last case the
    // bytes inside the tail look like a word but must not be taken as one.
    const TornCase cases[] = {
        {a + le32(100) + "partial", a, "a last record cut short"},
        {a + c + le32(100) + "Subject: x\n\nbody", a + c, "several whole records before it"},
        {a + std::string("\x05\x00", 2), a, "a cut length word"},
        {a + le32(100) + "S\x02\x00\x00\x00xy", a, "a tail with a record-like word that misses the end"},
    };
    for (const TornCase& t : cases) {
        writeFile(path_, t.bytes);
        {
            auto folder = FolderAppender::open(path_, {});
            ASSERT_TRUE(folder.ok()) << t.why << ": " << folder.status().message();
            // Given without asNewMail, so it is stored unchanged as a 3-byte record.
            ASSERT_TRUE(folder->add("B\n\n").ok());
            ASSERT_TRUE(folder->flush().ok());
        }
        EXPECT_EQ(readFile(path_), t.kept + le32(3) + "B\n\n") << t.why;
    }
}

// A damaged length word in the middle must not cost the messages after it:
// nothing is cut and nothing appended, and the message says where.
TEST_F(FolderAppenderTest, RefusesAFolderThatIsNotRecordsWithoutCuttingIt) {
    // a ends at offset 7, so a bad word right after it is reported at offset 7; in the case of
    // length 2, the record spans 7 to 13, and the word read at 13 is no length.
    const std::string a = le32(3) + "A\n\n", c = le32(7) + "C: 3\n\nc", d = le32(5) + "D\n\nd\n";
    struct BadCase {
        std::string bytes;
        const char* offset;  // named in the message
        const char* why;
    };
    // Unlike the torn cases, each bad word here has whole records after it or sits at the start,
    // so cutting would lose data.
    const BadCase cases[] = {
        {"From a@b Mon Jan 1\nSubject: x\n\n", "offset 0", "a mailbox"},
        {a + le32(0) + "xxxx", "offset 7", "a zero length"},
        {a + le32(5000) + "B\n\n" + c + d, "offset 7", "a length past the end, whole records after it"},
        {a + le32(2) + "B\n\n" + c + d, "offset 13", "a length too short: the next word is no length"},
        {a + le32(900) + "B\n\n" + c, "offset 7", "one whole record after it"},
    };
    for (const BadCase& t : cases) {
        writeFile(path_, t.bytes);
        auto folder = FolderAppender::open(path_, {});
        ASSERT_FALSE(folder.ok()) << t.why;
        // The message must name the path followed by ": offset N".
        EXPECT_NE(folder.status().message().find(path_ + ": " + t.offset), std::string::npos)
            << t.why << ": " << folder.status().message();
        EXPECT_EQ(readFile(path_), t.bytes) << t.why << ": never cut";
    }
}

TEST_F(FolderAppenderTest, GivesUpWhenAnotherProgramHoldsTheLock) {
    // The folder is empty so that only the lock decides the outcome.
    writeFile(path_, "");
    int fd = ::open(path_.c_str(), O_RDONLY);
    // A shared lock like the one a reader holds; open, given a short LockWait, must fail instead
    // of waiting on.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    auto folder = FolderAppender::open(path_, LockWait{100});
    EXPECT_FALSE(folder.ok());
    EXPECT_NE(folder.status().message().find("in use"), std::string::npos);
    ::close(fd);
}

}  // namespace
}  // namespace quib
