#include "reader/import/read_ahead.h"

#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "reader/import/mapped_file.h"
#include "reader/import/test_tree.h"

namespace quib {
namespace {

using testing::writeFile;

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("read-ahead-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& bytes) {
        std::string path = (dir_ / "input").string();
        writeFile(path, bytes);
        return path;
    }

    std::filesystem::path dir_;
};

// A batch of `count` articles from a fixed seed: most small, some over the
// ring's byte budget, some with CR LF line ends, some without Message-ID.
std::string seededBatch(int count) {
    std::mt19937 rng(20261214);
    std::vector<std::string> articles;
    for (int n = 0; n < count; ++n) {
        std::string body(rng() % 3000, 'b');
        if (n % 500 == 7) body.assign(5 << 20, 'B');
        body += "\n";
        std::string a = testing::article(n % 9 == 0 ? "" : std::to_string(n) + "@seed",
                                         "misc.a,misc.b", "Re: subject " + std::to_string(rng() % 40),
                                         "References: <" + std::to_string(n / 2) + "@seed>\n", body);
        if (n % 17 == 0) {
            std::string crLf;
            for (char c : a) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            a = crLf;
        }
        articles.push_back(a);
    }
    return testing::rnews(articles);
}

// Reads `path` with a ReadAhead and with a plain splitter side by side.
void expectSameAsSplitter(const std::string& path, MessageFormat format, ReadFields fields) {
    Result<MappedFile> file = MappedFile::open(path);
    ASSERT_TRUE(file.ok());
    Result<MappedFile> plainFile = MappedFile::open(path);
    ASSERT_TRUE(plainFile.ok());
    MessageSplitter plain(format, plainFile->bytes());
    ReadAhead ahead(format, *file, fields);
    std::string scratch;
    std::string_view expected;
    int count = 0;
    while (plain.next(expected, scratch)) {
        const SplitMessage* got = ahead.next();
        ASSERT_NE(got, nullptr) << "message " << count;
        ASSERT_EQ(got->bytes, expected) << "message " << count;
        EXPECT_EQ(got->offset, plain.messageOffset()) << "message " << count;
        EXPECT_EQ(got->end, plain.position()) << "message " << count;
        if (fields == ReadFields::News) {
            ArticleFields want;
            readArticleFields(expected, want);
            EXPECT_EQ(got->fields.messageId, want.messageId) << "message " << count;
            EXPECT_EQ(got->fields.groupNames, want.groupNames) << "message " << count;
            EXPECT_EQ(got->fields.subject, want.subject) << "message " << count;
            EXPECT_EQ(got->fields.author, want.author) << "message " << count;
            EXPECT_EQ(got->fields.references, want.references) << "message " << count;
        }
        ++count;
    }
    EXPECT_EQ(ahead.next(), nullptr);
    EXPECT_EQ(ahead.damage(), plain.damage());
}

TEST_F(ReadAheadTest, GivesWhatTheSplitterGivesInOrder) {
    // More messages than the ring holds, messages larger than its byte
    // budget, CR LF articles copied out of the mapping.
    const std::string batch = seededBatch(1500);
    expectSameAsSplitter(write(batch), MessageFormat::NewsBatch, ReadFields::News);
    // Damage after whole articles: those come out, then the damage.
    expectSameAsSplitter(write(batch.substr(0, batch.size() - 100)), MessageFormat::NewsBatch,
                         ReadFields::News);
    std::vector<std::string> mails;
    for (int n = 0; n < 700; ++n) mails.push_back("Subject: mail " + std::to_string(n) + "\n\nFrom here\n");
    expectSameAsSplitter(write(testing::mbox(mails)), MessageFormat::Mailbox, ReadFields::None);
    expectSameAsSplitter(write(""), MessageFormat::NewsBatch, ReadFields::News);
}

TEST_F(ReadAheadTest, StopsWhereverTheReaderLeavesOff) {
    const std::string path = write(seededBatch(1200));
    for (int stopAfter : {0, 1, 600}) {
        Result<MappedFile> file = MappedFile::open(path);
        ASSERT_TRUE(file.ok());
        ReadAhead ahead(MessageFormat::NewsBatch, *file, ReadFields::News);
        for (int n = 0; n < stopAfter; ++n) ASSERT_NE(ahead.next(), nullptr);
        // The destructor stops the helper, which may be waiting for room.
    }
}

}  // namespace
}  // namespace quib
