// Runs the built quib-import as a user would and checks the database it
// leaves, reading it back through the store library.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "reader/store/store.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

class ImportE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("quib-import-e2e-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "in");
        fs::create_directories(root_ / "home");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string quib() const { return (root_ / "quib").string(); }
    std::string in(const std::string& n) const { return (root_ / "in" / n).string(); }

    static void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Starts quib-import with QUIB and HOME set; output into files.
    pid_t start(const std::vector<std::string>& args, bool withQuib = true) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (withQuib) {
                ::setenv("QUIB", quib().c_str(), 1);
            } else {
                ::unsetenv("QUIB");
            }
            ::setenv("HOME", (root_ / "home").c_str(), 1);
            ::unsetenv("QUIBRC");
            std::freopen((root_ / "out").c_str(), "w", stdout);
            if (errTerminal_.empty()) {
                std::freopen((root_ / "err").c_str(), "w", stderr);
            } else {
                ::setsid();
                int tty = ::open(errTerminal_.c_str(), O_RDWR);  // also the controlling terminal
                ::dup2(tty, 2);
            }
            std::vector<char*> argv{const_cast<char*>(QUIB_IMPORT)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(QUIB_IMPORT, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    Outcome finish(pid_t pid) {
        Outcome r;
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = read((root_ / "out").string());
        r.err = read((root_ / "err").string());
        return r;
    }
    Outcome run(const std::vector<std::string>& args, bool withQuib = true) {
        return finish(start(args, withQuib));
    }

    fs::path root_;
    std::string errTerminal_;  // a terminal for standard error instead of the file
};

std::string article(int n, const std::string& group) {
    std::string body;
    for (int i = 0; i < 1 + n % 7; ++i)
        body += "Line " + std::to_string(i) + " of article " + std::to_string(n) + ".\n";
    return "From: Poster " + std::to_string(n % 13) + " <p@x>\nNewsgroups: " + group + "\nSubject: Topic " +
           std::to_string(n % 50) + "\nMessage-ID: <e2e." + std::to_string(n) + "@x>\n\n" + body;
}

std::string batch(int first, int count, const std::string& groups) {
    std::string out;
    for (int n = first; n < first + count; ++n) {
        std::string a = article(n, groups);
        out += "#! rnews " + std::to_string(a.size()) + "\n" + a;
    }
    return out;
}

// Message-IDs of a group's overview file, read by the reader's code.
std::vector<std::string> overviewIds(const std::string& quibDir, const std::string& group) {
    quib::NewsStore store(quibDir);
    store.readActive();
    std::vector<std::string> ids;
    quib::ActiveGroup* g = store.findActive(group);
    if (g == nullptr) return ids;
    quib::OverviewReader reader;
    if (!reader.open(store.overviewPath(*g)).ok()) return ids;
    while (auto m = reader.next()) ids.push_back(m->messageId.value_or(""));
    return ids;
}

TEST_F(ImportE2E, HelpUsageAndEnvironmentErrors) {
    Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: quib-import"), std::string::npos);
    r = run({"--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos);
    r = run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no file to import"), std::string::npos);
    r = run({in("x")}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("QUIB is not set"), std::string::npos);
    r = run({in("missing")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing: No such file"), std::string::npos) << r.err;
}

TEST_F(ImportE2E, ImportsAZipPacketWithTheConfiguredArchiverAndChecksClean) {
    std::string src = in("src");
    write(src + "/AREAS", "A\tcomp.test\tu\nB\tEmail\tb\n");
    write(src + "/A.MSG", batch(1, 3, "comp.test"));
    std::string mail = "Subject: hi\n\nthere\n";
    write(src + "/B.MSG", std::string("\0\0\0", 3) + char(mail.size()) + mail);
    // The packet's name holds a blank and starts with '-': it must reach
    // the archiver as one argument and never as an option.
    std::string zip = in("-my packet.zip");
    ASSERT_EQ(std::system(("cd '" + src + "' && zip -q '" + zip + "' AREAS A.MSG B.MSG").c_str()), 0);
    write(quib() + "/config", "uncompress = unzip -o -qq %f -d %d\n");
    ::chdir((root_ / "in").c_str());
    Outcome r = run({"--", "-my packet.zip"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("3 articles, 1 mail message"), std::string::npos) << r.err;
    EXPECT_EQ(overviewIds(quib(), "comp.test").size(), 3u);
    std::string inbox = read((root_ / "home/mail/INBOX").string());
    EXPECT_NE(inbox.find("Subject: hi\nX-Status: N\n\nthere\n"), std::string::npos);
    r = run({"--check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("no problems found"), std::string::npos);

    // --keep, the default, wins when given after --delete-after.
    r = run({"--delete-after", "--keep", "--quiet", "--", "-my packet.zip"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(zip));

    // --delete-after removes the packet once it is all in.
    r = run({"--delete-after", "--quiet", "--", "-my packet.zip"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(zip));

    // A damaged database: --check reports it and exits 1.
    std::string ov = quib() + "/overview/comp.test";
    std::string bytes = read(ov);
    write(ov, bytes.substr(0, bytes.size() - 2));
    r = run({"--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("last record cut short"), std::string::npos) << r.out;
}

// kill -9 at many moments of an import: afterwards --check is clean or
// reports only what the next import finishes, and after that import every
// article is there exactly once and the database checks clean.
TEST_F(ImportE2E, SurvivesKillNineAtAnyMoment) {
    const int kArticles = 30000;
    write(quib() + "/active", "g.one g.one 30\ng.two g.two 30\n");
    write(in("big"), batch(1, kArticles, "g.one,g.two"));
    std::mt19937 rng(12345);
    std::vector<std::string> waitFor = {"news", "history.new.pag", "import.journal", "overview/g.one",
                                        "history.commit"};
    for (int round = 0; round < 12; ++round) {
        pid_t pid = start({"--quiet", in("big")});
        // Kill either when a file of a given step appears (polled) or after
        // a pseudo-random short time.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (round < int(waitFor.size())) {
            std::string probe = quib() + "/" + waitFor[std::size_t(round)];
            while (!fs::exists(probe) && std::chrono::steady_clock::now() < deadline) {
                int st;
                if (::waitpid(pid, &st, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::yield();
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        Outcome check = run({"--check"});
        if (std::getenv("E2E_DEBUG")) std::fprintf(stderr, "round %d: %s", round, check.out.c_str());
        // Only steps the next import finishes may show, never an entry or
        // record pointing at something missing.
        std::istringstream lines(check.out);
        std::string line;
        while (std::getline(lines, line)) {
            for (const char* broken :
                 {"not in the history", "record holds", "bad record length", "past the end",
                  "not found through the directory", "missing", "out of order"})
                EXPECT_EQ(line.find(broken), std::string::npos) << "round " << round << ": " << line;
        }
    }
    Outcome r = run({"--quiet", in("big")});
    ASSERT_EQ(r.status, 0) << r.err;
    Outcome check = run({"--check"});
    EXPECT_EQ(check.status, 0) << check.out;
    for (const char* group : {"g.one", "g.two"}) {
        std::vector<std::string> ids = overviewIds(quib(), group);
        std::set<std::string> unique(ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), std::size_t(kArticles)) << group;
        EXPECT_EQ(unique.size(), ids.size()) << group << ": an article filed twice";
    }
}

// The progress line, once a second, goes only to a terminal.  The import is
// held for over a second at the spool lock (as the reader would hold it)
// after the mail area of the packet is read, so that a line is due.
TEST_F(ImportE2E, ShowsProgressOnlyOnATerminal) {
    write(quib() + "/active", "g g 30\n");
    std::string mail;
    for (int n = 0; n < 5; ++n) {
        std::string m = "Subject: mail " + std::to_string(n) + "\n\nx\n";
        mail += std::string("\0\0\0", 3) + char(m.size()) + m;
    }
    for (bool terminal : {false, true}) {
        std::string dir = in(terminal ? "on-tty" : "to-file");
        write(dir + "/AREAS", "A\tEmail\tb\nB\tg\tu\n");
        write(dir + "/A.MSG", mail);
        write(dir + "/B.MSG", batch(terminal ? 100 : 1, 3, "g"));
        int master = -1;
        if (terminal) {
            master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(master, 0);
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            errTerminal_ = ::ptsname(master);
        }
        fs::create_directories(quib() + "/news");
        const std::string spool = quib() + "/news/" + std::to_string(std::time(nullptr) / 86400);
        int held = ::open(spool.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        pid_t pid = start({dir});
        errTerminal_.clear();
        // The news area is mapped once the mail area has been read whole.
        auto newsAreaMapped = [&] {
            return read("/proc/" + std::to_string(pid) + "/maps").find(dir + "/B.MSG") != std::string::npos;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!newsAreaMapped() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_TRUE(newsAreaMapped());
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // a progress line is due
        ::close(held);
        Outcome r = finish(pid);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string err = terminal ? "" : r.err;  // the terminal's output is read below
        if (terminal) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(master, buf, sizeof buf)) > 0) err.append(buf, std::size_t(n));
            ::close(master);
            EXPECT_TRUE(std::regex_search(err, std::regex("\r[1-9][0-9]* messages, [0-9]+/s")))
                << "no progress line counting the packet: " << err;
            EXPECT_NE(err.find("\r\033[K" + dir + ": 3 articles, 5 mail messages"), std::string::npos)
                << "the line is cleared before the summary: " << err;
        } else {
            EXPECT_EQ(err, dir + ": 3 articles, 5 mail messages\n") << "progress in a file";
        }
    }
}

// --expire from the command line: a spool file no history entry points
// into goes, what is in use stays, and the counts are reported (not with
// --quiet).
TEST_F(ImportE2E, ExpireRemovesUnusedSpoolFilesAndReports) {
    write(quib() + "/active", "g g 30\n");
    write(in("b"), batch(1, 2, "g"));
    ASSERT_EQ(run({"--quiet", in("b")}).status, 0);
    const std::string stale = quib() + "/news/12345";
    write(stale, "left over");
    Outcome r = run({"--expire"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "expired 0 overview records, 0 history entries, 1 spool files\n");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(overviewIds(quib(), "g").size(), 2u);
    write(stale, "left over");
    r = run({"--expire", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(run({"--check"}).status, 0);
}

// The README's demo: scripts/make-demo.sh imports the packet the
// repository ships, and the reader's own code finds what a newcomer should
// see in it.
TEST_F(ImportE2E, DemoPacketFillsTheReaderWithRealLookingContent) {
    const std::string demo = (root_ / "demo").string();
    ASSERT_EQ(std::system(
                  ("'" QUIB_SOURCE_DIR "/scripts/make-demo.sh' '" QUIB_BUILD_DIR "' '" + demo + "'").c_str()),
              0);
    const std::string news = demo + "/news";
    quib::NewsStore store(news);
    store.readActive();
    ASSERT_TRUE(store.openHistory().ok());
    std::size_t maxDepth = 0, crossPosted = 0;
    bool longLine = false, tab = false, eightBit = false;
    for (const char* group : {"comp.lang.c", "comp.std.c", "rec.food.cooking", "demo.announce"}) {
        quib::ActiveGroup* g = store.findActive(group);
        ASSERT_TRUE(g) << group;
        quib::OverviewReader reader;
        ASSERT_TRUE(reader.open(store.overviewPath(*g)).ok()) << group;
        std::size_t records = 0;
        while (auto m = reader.next()) {
            ++records;
            if (m->flags & quib::kCrossPosted) ++crossPosted;
            std::size_t depth = 0;
            if (m->references)
                for (char c : std::string(*m->references)) depth += c == '@';
            maxDepth = std::max(maxDepth, depth);
            auto where = store.lookup(std::string(m->messageId.value_or("")));
            ASSERT_TRUE(where.ok() && *where) << group << " " << m->messageId.value_or("");
            auto text = store.readArticle(**where);
            ASSERT_TRUE(text.ok()) << group;
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);) {
                longLine = longLine || line.size() > 79;
                tab = tab || line.find('\t') != std::string::npos;
                for (unsigned char c : line) eightBit = eightBit || c >= 0x80;
            }
        }
        EXPECT_GT(records, 0u) << group;
    }
    EXPECT_GE(maxDepth, 3u) << "threads several levels deep";
    EXPECT_GE(crossPosted, 2u) << "a cross-post, filed in both its groups";
    ASSERT_TRUE(store.findActive("demo.announce"));
    EXPECT_EQ(store.findActive("demo.announce")->moderator.value_or(""), "announce-submit@demo.example");
    EXPECT_TRUE(longLine && tab && eightBit) << longLine << tab << eightBit;

    // The INBOX: new mail from the packet, older mail read, old and unmarked.
    const std::string inbox = demo + "/home/mail/INBOX";
    std::FILE* f = std::fopen(inbox.c_str(), "rb");
    ASSERT_TRUE(f);
    std::multiset<std::string> statuses;
    for (std::uint64_t offset = 0;;) {
        auto r = quib::readRecordAt(f, inbox, offset);
        if (!r.ok()) break;
        offset += 4 + r->size();
        std::string head = r->substr(0, r->find("\n\n") + 1);
        std::size_t at = head.find("\nX-Status: ");
        statuses.insert(at == std::string::npos ? "none" : head.substr(at + 11, 1));
    }
    std::fclose(f);
    EXPECT_EQ(statuses, (std::multiset<std::string>{"N", "N", "O", "R", "none"}));

    const std::string check = "QUIB='" + news + "' '" QUIB_IMPORT "' --check >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << "--check finds the demo database clean";
}

// A zip packet's entries with the default archiver: a path climbing out
// of the work directory lands inside it, and a packet with a link to a
// directory outside followed by a file through it is refused; nothing is
// written outside.  The packet's own INFO and LIST files do not stop its
// import.
TEST_F(ImportE2E, ZipEntriesStayInsideTheWorkDirectory) {
    const std::string src = in("a/b/src"), outside = (root_ / "outside").string();
    fs::create_directories(outside);
    write(src + "/AREAS", "A\tcomp.test\tu\n");
    write(src + "/A.MSG", batch(1, 2, "comp.test"));
    write(src + "/INFO", "Packet made by a test.\n");
    write(src + "/LIST", "comp.test\n");
    write(in("a/b/x/escape"), "climbed out\n");
    const std::string climbing = in("climbing.zip"), linked = in("linked.zip");
    ASSERT_EQ(std::system(("cd '" + src + "' && zip -q '" + climbing +
                           "' AREAS A.MSG INFO LIST ../../../a/b/x/escape")
                              .c_str()),
              0);
    fs::create_symlink(outside, src + "/link");
    ASSERT_EQ(
        std::system(("cd '" + src + "' && zip -q --symlinks '" + linked + "' AREAS A.MSG link").c_str()), 0);
    fs::remove(src + "/link");
    write(src + "/link/planted", "through the link\n");
    ASSERT_EQ(std::system(("cd '" + src + "' && zip -q '" + linked + "' link/planted").c_str()), 0);
    fs::remove_all(in("a"));

    Outcome r = run({climbing});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(overviewIds(quib(), "comp.test").size(), 2u) << r.err;
    r = run({linked});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("linked.zip: does not unpack"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(outside)) << r.err;
    for (const auto& e : fs::recursive_directory_iterator(root_))
        EXPECT_NE(e.path().filename(), "escape") << e.path();
    for (const auto& e : fs::directory_iterator(quib()))
        EXPECT_NE(e.path().filename().string().rfind(".import-", 0), 0u) << "work directory left behind";
}

TEST_F(ImportE2E, WaitsForTheReaderThenStopsHavingChangedNothing) {
    write(quib() + "/active", "g g 30\n");
    ASSERT_EQ(run({"--quiet", "--news", in("none")}).status, 1);  // creates the empty history
    quib::NewsStore reader(quib());
    ASSERT_TRUE(reader.openHistory().ok());
    write(in("b"), batch(1, 2, "g"));
    Outcome r = run({in("b")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(quib() + "/overview/g"));
    ASSERT_TRUE(reader.closeHistory().ok());
    r = run({in("b")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(overviewIds(quib(), "g").size(), 2u);
}

}  // namespace
