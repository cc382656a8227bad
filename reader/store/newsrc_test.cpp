#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "reader/store/store.h"
#include "reader/store/test_util.h"

namespace quib {
namespace {

using test::bytesOf;
using test::TempDir;
using test::writeBytes;

std::FILE* fileWith(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

TEST(Active, ReadsUpToFiveWordsAndStopsAtAShortLine) {
    std::FILE* f = fileWith(
        "comp.lang.c\tc.0 7 30 mod@example.invalid\n"
        "misc.test  test.0  2\n"
        "alt.nomax alt.0 3 x\n"
        "short line\n"
        "after.short after.0 1 1\n");
    ActiveList list = parseActive(f);
    std::fclose(f);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name, "comp.lang.c");
    EXPECT_EQ(list[0]->overviewFile, "c.0");
    EXPECT_EQ(list[0]->expireSeconds, 7u * 86400);
    EXPECT_EQ(list[0]->maxExpireSeconds, 30u * 86400);
    EXPECT_EQ(list[0]->moderator, "mod@example.invalid");
    EXPECT_EQ(list[1]->maxExpireSeconds, 0u);
    EXPECT_FALSE(list[1]->moderator);
    EXPECT_EQ(list[2]->maxExpireSeconds, 0u);  // a fourth word that is no number ends the scan
    EXPECT_FALSE(list[2]->moderator);
    EXPECT_EQ(findActive(list, "COMP.Lang.C"), list[0].get());
    EXPECT_EQ(findActive(list, "after.short"), nullptr);
    EXPECT_EQ(formatActiveLine(*list[0]), "comp.lang.c c.0 7 30 mod@example.invalid\n");
}

TEST(Active, MissingFileGivesTheJunkGroupAndAnEmptyFileNothing) {
    TempDir dir;
    ActiveList list = readActiveFile(dir.path("active"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "junk");
    EXPECT_EQ(list[0]->overviewFile, "junk.0");
    EXPECT_EQ(list[0]->expireSeconds, 86400u);
    EXPECT_EQ(list[0]->maxExpireSeconds, 86400u);
    writeBytes(dir.path("active"), "");
    EXPECT_TRUE(readActiveFile(dir.path("active")).empty());
}

// A news database with overview files for a few groups.
struct Fixture {
    TempDir dir;
    std::string overviewDir = dir.path("overview");
    std::string quibDir = dir.path("quib");
    ActiveList active;

    Fixture() {
        std::filesystem::create_directories(overviewDir);
        std::filesystem::create_directories(quibDir);
    }
    void group(const std::string& name, OverviewRange range, int records = -1) {
        auto g = std::make_unique<ActiveGroup>();
        g->name = name;
        g->overviewFile = name + ".ov";
        active.push_back(std::move(g));
        OverviewEncoder enc;
        std::string bytes = encodeOverviewHeader(range);
        std::uint32_t last =
            records < 0 ? range.maxArticleNum : range.minArticleNum + std::uint32_t(records) - 1;
        for (std::uint64_t n = range.minArticleNum; records != 0 && n <= last; ++n)
            bytes += enc.encode(std::uint32_t(n), 0, "s", "a", name + std::to_string(n), "");
        writeBytes(joinDir(overviewDir, name + ".ov"), bytes);
    }
    std::string roundTrip(const std::string& newsrc) {
        Newsrc rc;
        rc.parse(newsrc, active, overviewDir, nullptr);
        return rc.format();
    }
};

TEST(Newsrc, ParsesAndWritesBackRanges) {
    Fixture fx;
    fx.group("misc.test", {1, 10});
    fx.group("a", {1, 3});
    fx.group("late", {5, 12});
    fx.group("Mixed.Case", {1, 2});
    struct Case {
        const char* why;
        std::string in, out;
    };
    const Case cases[] = {
        {"unsubscribed with a range", "misc.test! 1-3\n", "misc.test! 1-3\n"},
        {"expired numbers drop out", "late: 1-10\n", "late: 5-10\n"},
        {"ranges out of order merge", "a: 3,1-2\n", "a: 1-3\n"},
        {"nothing read", "a:\n", "a:\n"},
        {"single numbers and runs", "misc.test: 1,3-4,6,9-10\n", "misc.test: 1,3-4,6,9-10\n"},
        // The active file may be missing or cut short by a bad line for a
        // while: the read marks of the groups it does not list are kept.
        {"unknown group kept after the known ones", "gone.group: 1-5\na: 1\n", "a: 1\ngone.group: 1-5\n"},
        {"unknown group said twice kept once", "x! 1\nX: 2\n", "x! 1\n"},
        {"second line of a group adds its marks", "a: 1\nA! 3\n", "a: 1,3\n"},
        {"name matched without case, written as in active", "mixed.case: 2\n", "Mixed.Case: 2\n"},
        {"any other mark is unsubscribed", "a? 2\n", "a! 2\n"},
        {"huge range is clipped, not walked", "misc.test: 1-4294967295\n", "misc.test: 1-10\n"},
        {"garbage stops the ranges", "a: 1,x,3\n", "a: 1\n"},
        {"reversed range marks nothing", "a: 3-1\n", "a:\n"},
        {"next line is not a range", "a:\n3 b\nmisc.test: 2\n", "a:\nmisc.test: 2\n"},
        {"last line without newline", "a: 2", "a: 2\n"},
        {"blank lines and CRLF", "\r\na: 1-2\r\n", "a: 1-2\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(fx.roundTrip(c.in), c.out) << c.why;
}

// find() answers from an index that the list's changes must keep right
// (the subscribe screen inserts, unsubscribing removes).
TEST(Newsrc, FindFollowsTheListThroughInsertsAndRemovals) {
    Fixture fx;
    fx.group("a", {1, 3});
    fx.group("b", {1, 3});
    fx.group("c", {1, 3});
    Newsrc rc;
    rc.parse("a: 1\nc: 2\n", fx.active, fx.overviewDir, nullptr);
    auto made = [&](int i) { return std::make_unique<nrcgroup>(fx.active[i].get(), "", nullptr); };
    ASSERT_NE(rc.find("a"), nullptr);
    EXPECT_EQ(rc.find("b"), nullptr);
    EXPECT_EQ(rc.find("A"), nullptr) << "find is exact";

    rc.insertBefore(rc.find("c"), made(1));
    ASSERT_NE(rc.find("b"), nullptr);
    EXPECT_EQ(rc.find("b"), rc.groups()[1].get());

    nrcgroup* a = rc.find("a");
    rc.remove(a);
    EXPECT_EQ(rc.find("a"), nullptr);
    EXPECT_EQ(rc.format(), "b!\nc: 2\n");

    // A second group of one name (not made by parse): find gives the first
    // in the list, and after its removal the other.
    rc.append(made(2));
    nrcgroup* first = rc.find("c");
    EXPECT_EQ(first, rc.groups()[1].get());
    rc.remove(first);
    EXPECT_EQ(rc.find("c"), rc.groups()[1].get());
    rc.insertBefore(rc.groups()[0].get(), made(2));
    EXPECT_EQ(rc.find("c"), rc.groups()[0].get());
}

TEST(Newsrc, GroupRangeComesFromTheOverviewHeader) {
    Fixture fx;
    fx.group("full", {5, 9});
    fx.group("headeronly", {1, 4}, 0);
    auto g = std::make_unique<ActiveGroup>();
    g->name = "nofile";
    g->overviewFile = "nofile.ov";
    fx.active.push_back(std::move(g));
    Newsrc rc;
    rc.parse("full: 5-6\nheaderonly: 1\nnofile: 1\n", fx.active, fx.overviewDir, nullptr);
    nrcgroup* full = rc.find("full");
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->isEmpty());
    EXPECT_EQ(full->countUnread(), 3u);
    nrcgroup* headerOnly = rc.find("headeronly");
    EXPECT_TRUE(headerOnly->isEmpty());
    EXPECT_EQ(headerOnly->countUnread(), 0u);  // whatever the bitmap says
    nrcgroup* noFile = rc.find("nofile");
    EXPECT_TRUE(noFile->isEmpty());
    EXPECT_EQ(noFile->minArticleNum(), 0u);
    EXPECT_EQ(noFile->maxArticleNum(), 0u);
    EXPECT_EQ(rc.find("Full"), nullptr);  // newsrc names are exact
}

// An overview file that is missing or damaged gives no range for the
// bitmap; the group's read marks must still reach the next newsrc, or the
// day the file is back every article shows unread again.
TEST(Newsrc, GroupWithADamagedOverviewHeaderKeepsItsMarks) {
    Fixture fx;
    fx.group("g", {1, 1});
    const std::string file = joinDir(fx.overviewDir, "g.ov");
    struct Case {
        const char* why;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"empty", [&] { writeBytes(file, ""); }},
        {"cut inside the header", [&] { writeBytes(file, std::string("\x01\0\0\0\x09", 5)); }},
        {"a directory", [&] { std::filesystem::create_directory(file); }},
        {"lowest number above the highest",
         [&] {
             writeBytes(file, encodeOverviewHeader({9, 2}));
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(file);
        c.damage();
        EXPECT_EQ(fx.roundTrip("g: 1-5,7,9-12\r\n"), "g: 1-5,7,9-12\n") << c.why;
        EXPECT_EQ(fx.roundTrip("g! 3\n"), "g! 3\n") << c.why;
        EXPECT_EQ(fx.roundTrip("g: \t\n"), "g:\n") << c.why;
        EXPECT_EQ(fx.roundTrip("g: 1\ng! 5\n"), "g: 1\ng! 5\n") << c.why;

        Newsrc rc;  // entering the group finds nothing and marks its lowest number
        rc.parse("g: 4\n", fx.active, fx.overviewDir, nullptr);
        rc.find("g")->mark(rc.find("g")->minArticleNum(), true);
        rc.find("g")->subscribed = false;
        EXPECT_EQ(rc.format(), "g! 4\n") << c.why;
    }

    // A missing file is a group that has no articles in this database (the
    // import makes the file with the first one): old marks would only hide
    // the articles that come to have their numbers.
    std::filesystem::remove_all(file);
    EXPECT_EQ(fx.roundTrip("g: 1-5,7\n"), "g:\n");
    EXPECT_EQ(fx.roundTrip("g: 1\ng! 5\n"), "g:\n");
}

TEST(Newsrc, RangeTooLargeKeepsTheHighestNumbers) {
    Fixture fx;
    fx.group("big", {1, 1000000}, 1);
    Newsrc rc;
    rc.parse("big: 1-999999\n", fx.active, fx.overviewDir, nullptr);
    nrcgroup* big = rc.find("big");
    EXPECT_TRUE(big->clipped());
    EXPECT_EQ(big->maxArticleNum() - big->minArticleNum(), MAX_ARTNUM_RANGE - 1);
    EXPECT_EQ(big->maxArticleNum(), 1000000u);
    EXPECT_EQ(rc.clippedGroups(), std::vector<std::string>{"big"});
    EXPECT_EQ(big->countUnread(), 1u);
}

TEST(Newsrc, MissingFileSubscribesEveryActiveGroup) {
    Fixture fx;
    fx.group("one", {1, 2});
    fx.group("two", {1, 1});
    Newsrc rc;
    rc.load(fx.quibDir, fx.active, fx.overviewDir, nullptr);
    EXPECT_EQ(rc.format(), "one:\ntwo:\n");
    EXPECT_TRUE(rc.isSubscribed("two"));
    EXPECT_FALSE(rc.isSubscribed("three"));
}

TEST(Newsrc, SaveKeepsTheOldFileAndAFailedSaveLosesNothing) {
    Fixture fx;
    fx.group("a", {1, 5});
    const std::string path = joinDir(fx.quibDir, "newsrc");
    writeBytes(path, "a: 1\n");
    Newsrc rc;
    rc.load(fx.quibDir, fx.active, fx.overviewDir, nullptr);
    rc.find("a")->mark(2, true);
    ASSERT_TRUE(rc.save(fx.quibDir).ok());
    EXPECT_EQ(bytesOf(path), "a: 1-2\n");
    EXPECT_EQ(bytesOf(path + ".old"), "a: 1\n");

    // The new file cannot be written: the newsrc stays as it was, and
    // newsrc.old holds it too.
    rc.find("a")->mark(3, true);
    std::filesystem::create_directory(path + ".new");
    Status s = rc.save(fx.quibDir);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.message().find(path), std::string::npos) << s.message();
    EXPECT_EQ(bytesOf(path), "a: 1-2\n");
    EXPECT_EQ(bytesOf(path + ".old"), "a: 1-2\n");
    EXPECT_FALSE(test::exists(path + ".old.tmp"));

    // The failed save left newsrc.old a second name of newsrc: the next
    // save still makes its backup without leaving a temporary behind.
    std::filesystem::remove(path + ".new");
    ASSERT_TRUE(rc.save(fx.quibDir).ok());
    EXPECT_EQ(bytesOf(path), "a: 1-3\n");
    EXPECT_EQ(bytesOf(path + ".old"), "a: 1-2\n");
    EXPECT_FALSE(test::exists(path + ".old.tmp"));
    EXPECT_FALSE(test::exists(path + ".new"));
}

// The newsrc is replaced by a new file: it keeps the permissions the user
// gave the old one, and a first newsrc is private.
TEST(Newsrc, SaveKeepsTheModeOfTheFileItReplaces) {
    Fixture fx;
    fx.group("a", {1, 5});
    const std::string path = joinDir(fx.quibDir, "newsrc");
    const mode_t oldMask = ::umask(022);
    auto modeOf = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    Newsrc rc;
    rc.load(fx.quibDir, fx.active, fx.overviewDir, nullptr);
    ASSERT_TRUE(rc.save(fx.quibDir).ok());
    EXPECT_EQ(modeOf(path), mode_t(0600));
    for (mode_t mode : {mode_t(0640), mode_t(0664)}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(rc.save(fx.quibDir).ok());
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
        EXPECT_EQ(modeOf(path + ".old"), mode) << std::oct << mode;
    }
    ::umask(oldMask);
}

TEST(Newsrc, RunsWithoutTheActiveFileKeepTheReadState) {
    Fixture fx;
    fx.group("a", {1, 5});
    fx.group("b", {1, 5});
    writeBytes(joinDir(fx.quibDir, "newsrc"), "a: 1-3\nb! 2\n");
    // Two runs while the active file cannot be read (only the stand-in
    // group): newsrc.old is then the first run's newsrc too.
    const ActiveList standIn = readActiveFile(joinDir(fx.quibDir, "no-active"));
    for (int run = 0; run < 2; ++run) {
        Newsrc rc;
        rc.load(fx.quibDir, standIn, fx.overviewDir, nullptr);
        ASSERT_TRUE(rc.save(fx.quibDir).ok());
    }
    Newsrc rc;
    rc.load(fx.quibDir, fx.active, fx.overviewDir, nullptr);
    EXPECT_EQ(rc.format(), "a: 1-3\nb! 2\n");
}

// A newsrc the user cannot read (one left owned by root by a run under
// sudo, say) reads as missing, every group unread; saving must not put that
// in its place.  Root reads every file, so as root the run is made by
// "nobody" in a child process.
TEST(Newsrc, ANewsrcThatCannotBeReadIsNotReplaced) {
    Fixture fx;
    fx.group("a", {1, 5});
    const std::string path = joinDir(fx.quibDir, "newsrc");
    writeBytes(path, "a: 1-3\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto saveRefused = [&] {
        Newsrc rc;
        rc.load(fx.quibDir, fx.active, fx.overviewDir, nullptr);
        return rc.isSubscribed("a") && !rc.save(fx.quibDir).ok();
    };
    bool refused;
    if (::geteuid() == 0) {
        for (const std::string& d : {fx.dir.path(), fx.quibDir, fx.overviewDir}) ::chmod(d.c_str(), 0777);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && saveRefused();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        refused = saveRefused();
    }
    EXPECT_TRUE(refused);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(bytesOf(path), "a: 1-3\n");
}

TEST(Nrcgroup, CrossPostedArticleReadInOneGroupIsReadInTheOther) {
    Fixture fx;
    fx.group("g1", {1, 3});
    fx.group("g2", {10, 12});
    DbmFile readart;
    ASSERT_TRUE(readart.create(joinDir(fx.quibDir, "readart"), DbmLock::Exclusive).ok());
    Newsrc rc;
    rc.parse("g1: \ng2: \n", fx.active, fx.overviewDir, &readart);
    nrcgroup* g1 = rc.find("g1");
    nrcgroup* g2 = rc.find("g2");
    EXPECT_EQ(g1->countUnread(), 3u);

    MessageSummary in1;
    in1.number = 2;
    in1.messageId = "cross@x";
    in1.flags = kCrossPosted;
    ASSERT_TRUE(g1->setRead(in1, true).ok());
    EXPECT_EQ(in1.status, 'R');
    EXPECT_EQ(g1->unread, 2u);

    MessageSummary in2 = in1;
    in2.number = 11;
    in2.status = ' ';
    EXPECT_FALSE(g2->isMarked(11));
    EXPECT_TRUE(g2->isRead(in2));
    EXPECT_TRUE(g2->isMarked(11));  // found through readart, now in the bitmap

    ASSERT_TRUE(g1->setRead(in1, false).ok());  // unread again: gone from readart
    EXPECT_EQ(in1.status, ' ');
    EXPECT_EQ(g1->unread, 3u);
    auto gone = readart.fetch("cross@x");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());

    MessageSummary local;  // not cross-posted: the bitmap only
    local.number = 3;
    local.messageId = "local@x";
    ASSERT_TRUE(g1->setRead(local, true).ok());
    EXPECT_FALSE(readart.fetch("local@x")->has_value());
}

TEST(Nrcgroup, CatchUpMarksEveryArticleRead) {
    Fixture fx;
    fx.group("g", {4, 9});
    Newsrc rc;
    rc.parse("g: 5\n", fx.active, fx.overviewDir, nullptr);
    nrcgroup* g = rc.find("g");
    ASSERT_TRUE(g->catchUp().ok());
    EXPECT_EQ(g->unread, 0u);
    EXPECT_EQ(g->countUnread(), 0u);
    EXPECT_EQ(rc.format(), "g: 4-9\n");
}

}  // namespace
}  // namespace quib
