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
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string le32(std::uint32_t n) {
    return {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char(n >> 24)};
}

class FolderAppenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("folder-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "INBOX").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(FolderAppenderTest, AppendsNewMailRecordsAfterWhatIsThere) {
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
    std::string m1 = "Subject: hi\nX-Status: N\n\nbody\n", m2 = "Subject: two\nX-Status: N\n\nb\n";
    EXPECT_EQ(readFile(path_), old + le32(m1.size()) + m1 + le32(m2.size()) + m2);
}

TEST_F(FolderAppenderTest, CutsATornLastRecordButRefusesAFileThatIsNoFolder) {
    std::string whole = le32(3) + "A\n\n";
    writeFile(path_, whole + le32(100) + "partial");
    {
        auto folder = FolderAppender::open(path_, {});
        ASSERT_TRUE(folder.ok()) << folder.status().message();
        ASSERT_TRUE(folder->add("B\n\n").ok());
        ASSERT_TRUE(folder->flush().ok());
    }
    EXPECT_EQ(readFile(path_), whole + le32(3) + "B\n\n");

    const std::string notFolders[] = {"From a@b Mon Jan 1\nSubject: x\n\n", whole + le32(0) + "xxxx"};
    for (const std::string& bytes : notFolders) {
        writeFile(path_, bytes);
        auto folder = FolderAppender::open(path_, {});
        EXPECT_FALSE(folder.ok());
        EXPECT_EQ(readFile(path_), bytes) << "never cut";
    }
}

TEST_F(FolderAppenderTest, GivesUpWhenAnotherProgramHoldsTheLock) {
    writeFile(path_, "");
    int fd = ::open(path_.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    auto folder = FolderAppender::open(path_, LockWait{100});
    EXPECT_FALSE(folder.ok());
    EXPECT_NE(folder.status().message().find("in use"), std::string::npos);
    ::close(fd);
}

}  // namespace
}  // namespace quib
