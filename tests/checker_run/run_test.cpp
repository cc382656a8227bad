// End-to-end: `pagemind -u` run as a program against the scripted server,
// with its settings in a private XDG_CONFIG_HOME.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/checker_run/test_server.h"

namespace fs = std::filesystem;
using pagemind_test::CRefusingPort;
using pagemind_test::CScriptedServer;

namespace {

// Result of one run: status is the child's exit code, or 128 plus the signal number when a signal
// ended it; err holds everything the child wrote to standard error.
struct Outcome {
    int status = -1;
    std::string err;
};

// Per-test scratch directory with a unique name under the system temp directory. Settings, anchor
// and result files live under it, and all of it is removed when the fixture is destroyed.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pagemind-run-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so the pattern's own buffer is passed
        // writable.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Binary mode keeps the result page's CRLF line ends, so they can be compared byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Parent directories are made first, so the settings file can be written before the config
    // tree exists.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A started child: its pid and the read end of the pipe that carries its standard error; pid -1
// marks a pipe that could not be made.
struct Child {
    pid_t pid = -1;
    int err = -1;
};

// What a child does before it becomes pagemind; false ends it with 125.
using Preparation = std::function<bool()>;

// Starts pagemind with the words, its settings under `config`, standard
// error into a pipe.
Child StartPagemind(const std::vector<std::string>& words, const std::string& config,
                    const Preparation& prepare = {}) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return {};
    // The child moves standard error onto the pipe before the preparation runs, so whatever the
    // preparation or pagemind prints is captured.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // The preparation runs after XDG_CONFIG_HOME is set and just before exec, so a seccomp
        // filter, a chdir or dropped ids apply to pagemind itself. Exit 125 lets a test tell a
        // failed preparation apart from pagemind's own statuses.
        if (prepare && !prepare()) ::_exit(125);
        // argv is the binary path, then the words, then the null terminator execv needs; the words
        // outlive the exec call because the child keeps them until then.
        std::vector<char*> argv{const_cast<char*>(PAGEMIND_BINARY)};
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execv(PAGEMIND_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    // The parent has already closed its copy of the write end, so read sees end-of-file once the
    // child and its descendants have exited.
    return {pid, errPipe[0]};
}

// Collects standard error until the child ends (killed after `limitSeconds`).
Outcome FinishPagemind(Child child, int limitSeconds = 30) {
    Outcome out;
    // One deadline covers the whole run, so each poll waits only for the time that is left instead
    // of starting over.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    char buf[4096];
    for (;;) {
        pollfd p{child.err, POLLIN, 0};
        // Milliseconds left; with the default 30 seconds this starts near 30000.
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        // Once the deadline has passed the child is killed; waitpid below then reports SIGKILL,
        // which gives status 128 + 9 = 137.
        if (left <= 0) {
            ::kill(child.pid, SIGKILL);
            break;
        }
        // A poll that times out or is interrupted just loops, and the deadline check above then
        // decides whether to stop.
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t n = ::read(child.err, buf, sizeof buf);
        // End-of-file, when every write end is closed (normally at exit), or a read error ends
        // collection.
        if (n <= 0) break;
        out.err.append(buf, std::size_t(n));
    }
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // A normal exit keeps its code; a death by signal maps to 128 plus the signal, so SIGKILL
    // gives 137.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

// Starts the child and waits for it in one step, for tests that need not act while the run is
// going.
Outcome RunPagemind(const std::vector<std::string>& words, const std::string& config,
                    const Preparation& prepare = {}) {
    return FinishPagemind(StartPagemind(words, config, prepare));
}

// Makes socket() fail for IPv4 and IPv6 in this process and what it runs,
// as a sandbox that allows no network (RestrictAddressFamilies=AF_UNIX)
// does.  False where the filter cannot be installed.
bool ForbidNetworkSockets() {
#if defined(__x86_64__)
    // The filter checks the audit architecture so that syscall numbers from another ABI are never
    // matched against this one's.
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    // On other architectures the preparation fails, the child exits with 125, and the test that
    // uses it is skipped.
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // Loads the arch and allows anything foreign, loads the syscall number and allows anything but
    // socket(), then loads the domain argument. AF_INET jumps 2 ahead and AF_INET6 jumps 1 ahead,
    // both landing on the EAFNOSUPPORT return; other domains such as AF_UNIX are allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
    };
    // The length counts instructions, 11 here.
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // no_new_privs has to be set first for an unprivileged process to install a filter. The filter
    // is inherited across exec, so it reaches pagemind.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

// The run's own times are the only parts that change from run to run.
std::string MaskTimes(const std::string& page) {
    // Matches a ctime-style stamp after either label and keeps the label through groups 1 and 2.
    // The regex is static so it is compiled once.
    static const std::regex kRunTime(
        "(Start|End)( of run at: )[A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    return std::regex_replace(page, kRunTime, "$1$2<time>\n");
}

// Builds an anchor with upper-case tags, the form the expected result pages use, so whole pages
// can be compared byte for byte.
std::string Link(const std::string& url, const std::string& text) {
    return "<A HREF=\"" + url + "\">" + text + "</A>";
}

// Settings file text with an [Other] section ahead of [Main], so a test can see that sections
// pagemind does not use survive a save. Keys come in a fixed order because some tests compare the
// whole file.
std::string Profile(const std::string& anchor, const std::string& result, const std::string& timeOut,
                    const std::string& date, int noDate) {
    return "[Other]\nKeep=this\n\n[Main]\nDate=" + date + "\nResult=" + result + "\nLocalAnchor=" + anchor +
           "\nTimeOut=" + timeOut + "\nNoDate=" + std::to_string(noDate) + "\n";
}

// kSince is the stored since-date, and kDated is the server's Last-Modified value with the leading
// space the page shows after its label.
const char kSince[] = "Tue Aug 01 00:00:00 1995";
const char kDated[] = " Wed, 09 Aug 1995 07:49:37 GMT";

// Each test gets a fresh scratch directory and server. XDG_CONFIG_HOME points at Config(), so the
// settings sit at config/pagemind/pagemind.ini.
class PagemindRun : public ::testing::Test {
  protected:
    TempDir dir;
    CScriptedServer server;
    std::string Config() const { return dir.path + "/config"; }
    std::string ProfilePath() const { return Config() + "/pagemind/pagemind.ini"; }
    std::string AnchorPath() const { return dir.path + "/links.html"; }
    std::string ResultPath() const { return dir.path + "/result.html"; }
};

TEST_F(PagemindRun, UnattendedRunWritesTheWholePageAndStoresItsStartTime) {
    CRefusingPort refusing;
    // The closer port accepts and hangs up at once, while the refusing port is bound but never
    // listens.
    std::string closer = "http://127.0.0.1:" + std::to_string(server.CloserPort()) + "/";
    std::string refused = "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/";
    struct Row {
        std::string url, text;
    };
    // Besides the scripted paths, these rows include links that must leave no entry: /old predates
    // the since-date, and the mailto and relative links are not HTTP. The last row has no text,
    // and its URL carries a character reference.
    std::vector<Row> rows = {
        {server.Url("/dated"), "Dated"},
        {server.Url("/old"), "Old"},
        {server.Url("/undated"), "Undated"},
        {server.Url("/lower"), "Lower case"},
        {server.Url("/moved301"), "Moved 301"},
        {server.Url("/moved302"), "Moved 302"},
        {server.Url("/chain3"), "Chain"},
        {server.Url("/self"), "Self"},
        {server.Url("/404"), "Gone"},
        {server.Url("/404dated"), "Gone with a date"},
        {server.Url("/500"), "Broken"},
        {server.Url("/503"), "Busy"},
        {server.Url("/late"), "Late date"},
        {server.Url("/dribble"), "Dribbled"},
        {server.Url("/silent"), "Silent"},
        {closer, "Closer"},
        {refused, "Refused"},
        {"mailto:someone@example.org", "Mail"},
        {"a.html", "Relative"},
        {server.Url("/dated?a=1&amp;b=2"), ""},
    };
    // Writes one anchor per line, in the order the result entries are expected.
    std::string html = "<HTML><BODY>\n";
    for (const Row& r : rows) html += "<A HREF=\"" + r.url + "\">" + r.text + "</A>\n";
    WriteFile(AnchorPath(), html + "</BODY></HTML>\n");
    // TimeOut 1 keeps /silent down to one second; NoDate 1 lets undated pages be listed.
    WriteFile(ProfilePath(), Profile(AnchorPath(), ResultPath(), "1", kSince, 1));

    auto start = std::chrono::steady_clock::now();
    Outcome out = RunPagemind({"-u"}, Config());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err, "");
    EXPECT_LT(took, std::chrono::seconds(5));  // one 1-second time-out, the rest at once

    // One result entry, a DT/DD pair ending in CRLF; empty link text is shown as [Image].
    auto entry = [](const std::string& url, const std::string& text, const std::string& what) {
        return "<DT>" + Link(url, text.empty() ? "[Image]" : text) + "<DD>" + what + "\r\n";
    };
    auto dated = [&](const std::string& url, const std::string& text) {
        return entry(url, text, std::string("<b>Last Modified: </b>") + kDated);
    };
    auto moved = [&](const std::string& url, const std::string& text, const std::string& to) {
        return entry(url, text, "<b>Document Moved to: </b>" + to + " (see next entry.)");
    };
    // The since-date line keeps a bare newline inside its H4, unlike the CRLF elsewhere; MaskTimes
    // replaces the two run times.
    std::string expected =
        "<HTML>\r\n<HEAD>\r\n<TITLE>Pagemind result</TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
        "<H2>This page was generated by " +
        Link("https://example.org/pagemind/", "Pagemind") +
        ", a Web utility from Brevin Inc.</H2><p>\r\n"
        "<H4>This page shows documents modified since " +
        kSince +
        "\n</H4><p>\r\n"
        "<H4>Timeout limit was set to 1 seconds.</H4><p>\r\n"
        "<H4>URLs with unknown modification dates are included.</H4><p>\r\n"
        "<H4>Start of run at: <time>\n</H4><p>\r\n"
        "<hr>\r\n<DL><p>\r\n";
    // Entries follow the anchor file's order. A redirect gives a "moved" entry followed by one for
    // its target, which carries the original link text.
    expected += dated(rows[0].url, "Dated");
    expected += entry(rows[2].url, "Undated", "Date N/A");
    expected += dated(rows[3].url, "Lower case");
    expected += moved(rows[4].url, "Moved 301", server.Url("/dated"));
    expected += dated(server.Url("/dated"), "Moved 301");
    // The relative Location "undated" is resolved against the server into an absolute /undated
    // URL.
    expected += moved(rows[5].url, "Moved 302", server.Url("/undated"));
    expected += entry(server.Url("/undated"), "Moved 302", "Date N/A");
    expected += moved(rows[6].url, "Chain", server.Url("/chain2"));
    expected += moved(server.Url("/chain2"), "Chain", server.Url("/chain1"));
    expected += moved(server.Url("/chain1"), "Chain", server.Url("/chain0"));
    expected += dated(server.Url("/chain0"), "Chain");
    // /self redirects to itself: ten "moved" entries, then the give-up entry.
    for (int i = 0; i < 10; ++i) expected += moved(server.Url("/self"), "Self", server.Url("/self"));
    expected += entry(server.Url("/self"), "Self", "Moved too many times");
    expected += entry(rows[8].url, "Gone", "Client error: 404. Not Found.");
    // A 404 is reported as an error even when it carries a Last-Modified line.
    expected += entry(rows[9].url, "Gone with a date", "Client error: 404. Not Found.");
    expected += entry(rows[10].url, "Broken", "Server Error: 500. Internal Server Error.");
    expected += entry(rows[11].url, "Busy", "Server Error: 503. Service Unavailable.");
    // /late buries the date after 1,200 header bytes, and /dribble sends its head a byte at a
    // time; both must still be read as dated.
    expected += dated(rows[12].url, "Late date");
    expected += dated(rows[13].url, "Dribbled");
    expected += entry(rows[14].url, "Silent", "Retrieval timed out");
    // An immediate hang-up and a refused connection are reported the same way.
    expected += entry(closer, "Closer", "Connection Failed");
    expected += entry(refused, "Refused", "Connection Failed");
    // The page shows the URL as written in the anchor file, with &amp; still in it.
    expected += dated(rows[19].url, "");
    expected +=
        "</DL><p>\r\n<hr>\r\n<H4>End of run at: <time>\n</H4><p>\r\n"
        "<H4>35 URLs were visited.</H4><p>\r\n"
        "<H4>Thank you for using " +
        Link("https://example.org/pagemind/", "Pagemind") +
        ", a Web utility from Brevin Inc.</H4><p>\r\n</BODY>\r\n</HTML>\r\n";
    // 35 is more than the 20 links because the followed redirects are counted as well.
    EXPECT_EQ(MaskTimes(ReadFile(ResultPath())), expected);

    // The request as the server saw it, and the decoded character reference.
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The whole request head is compared: HTTP/1.0, Host with the port, Accept and User-Agent, and
    // nothing else.
    EXPECT_EQ(requests.front(), "HEAD /dated HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                    "\r\nAccept: */*\r\nUser-Agent: Pagemind\r\n\r\n");
    EXPECT_EQ(requests.back().substr(0, requests.back().find("\r\n")), "HEAD /dated?a=1&b=2 HTTP/1.0");

    // The start time became the next default date; the other settings and
    // the other section were kept.
    std::string profile = ReadFile(ProfilePath());
    std::smatch m;
    // The leading newline keeps this from matching inside another key.
    ASSERT_TRUE(std::regex_search(profile, m, std::regex("\nDate=([^\n]*)\n"))) << profile;
    EXPECT_NE(m[1].str(), kSince);
    std::string page = ReadFile(ResultPath());
    EXPECT_NE(page.find("Start of run at: " + m[1].str() + "\n"), std::string::npos);
    // The whole file must equal the one written before the run, apart from Date, so the other keys
    // and the [Other] section were kept.
    EXPECT_EQ(profile, Profile(AnchorPath(), ResultPath(), "1", m[1].str(), 1));
}

TEST_F(PagemindRun, WithoutUnknownDatesFailuresLeaveNoTrace) {
    std::string html = Link(server.Url("/404"), "Gone") + Link(server.Url("/undated"), "U") +
                       Link(server.Url("/old"), "Old") + Link(server.Url("/dated"), "New");
    WriteFile(AnchorPath(), html);
    WriteFile(ProfilePath(), Profile(AnchorPath(), ResultPath(), "0", kSince, 0));
    Outcome out = RunPagemind({"-u"}, Config());
    EXPECT_EQ(out.status, 0) << out.err;
    std::string page = MaskTimes(ReadFile(ResultPath()));
    // A stored TimeOut of 0 is reported as 999 seconds.
    EXPECT_NE(page.find("Timeout limit was set to 999 seconds."), std::string::npos);
    EXPECT_NE(page.find("URLs with unknown modification dates are not included."), std::string::npos);
    // 9 is the length of "<DL><p>\r\n".
    std::string list = page.substr(page.find("<DL><p>\r\n") + 9);
    list = list.substr(0, list.find("</DL>"));
    // With NoDate 0 the 404, the undated page and the old page leave no entry, yet all 4 count as
    // visited.
    EXPECT_EQ(list,
              "<DT>" + Link(server.Url("/dated"), "New") + "<DD><b>Last Modified: </b>" + kDated + "\r\n");
    EXPECT_NE(page.find("<H4>4 URLs were visited.</H4>"), std::string::npos);
}

TEST_F(PagemindRun, CommandLineFieldsAreUsedAndSavedLikeTheDialogs) {
    WriteFile(AnchorPath(), Link(server.Url("/dated"), "One"));
    // No settings file exists yet; every field comes from the command line, and the run then saves
    // them.
    Outcome out = RunPagemind({"-u", "--anchor=" + AnchorPath(), "--result=" + ResultPath(), "--timeout=3",
                               "--since=" + std::string(kSince), "--no-unknown"},
                              Config());
    EXPECT_EQ(out.status, 0) << out.err;
    std::string page = ReadFile(ResultPath());
    EXPECT_NE(page.find("<H4>1 URL was visited.</H4>"), std::string::npos);
    EXPECT_NE(page.find(std::string("modified since ") + kSince), std::string::npos);
    std::string profile = ReadFile(ProfilePath());
    EXPECT_NE(profile.find("LocalAnchor=" + AnchorPath() + "\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("TimeOut=3\n"), std::string::npos);
    // --no-unknown is stored as NoDate=0.
    EXPECT_NE(profile.find("NoDate=0\n"), std::string::npos);
    EXPECT_EQ(profile.find("Date=" + std::string(kSince)),
              std::string::npos);  // --since is not the stored date
}

TEST_F(PagemindRun, UnattendedMessagesGoToStandardErrorWithTheirExitStatus) {
    WriteFile(dir.path + "/nolinks.html", "<HTML><BODY>No links here.</BODY></HTML>");
    WriteFile(AnchorPath(), Link(server.Url("/dated"), "One"));
    // Opening a FIFO for reading with no writer would block. The expected message shows it is
    // refused as not a regular file instead, which keeps the child within its 30-second limit.
    ASSERT_EQ(::mkfifo((dir.path + "/pipe.html").c_str(), 0600), 0);  // nobody writes to it
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string message;
    } cases[] = {
        {{"-u", "--anchor=" + dir.path + "/missing.html"}, 4, "pagemind: Error opening input file\n"},
        {{"-u", "--anchor=" + dir.path + "/nolinks.html"}, 3, "pagemind: No URLs were detected\n"},
        {{"-u", "--timeout=abc"}, 6, "pagemind: Please enter an integer.\n"},
        {{"-u", "--timeout=10000"}, 6, "pagemind: Please enter an integer between 0 and 9999.\n"},
        {{"-u", "--result=" + dir.path + "/no/such/dir/r.html"}, 7, "pagemind: Error writing result file\n"},
        {{"-u", "--anchor=" + dir.path + "/pipe.html"},
         4,
         "pagemind: Error opening input file: it is not a regular file\n"},
        {{"-u", "--result=" + dir.path},
         7,
         "pagemind: Error writing result file: the result file is a directory\n"},
        {{"-u", "--since=Jan 1 2099"}, 5, ""},
        {{"--bogus"}, 2, "pagemind: unknown option '--bogus' (try --help)\n"},
    };
    // Each case starts from the same settings and no result file, so one case cannot affect the
    // next.
    for (const Case& c : cases) {
        WriteFile(ProfilePath(), Profile(AnchorPath(), ResultPath(), "2", kSince, 1));
        fs::remove(ResultPath());
        Outcome out = RunPagemind(c.words, Config());
        EXPECT_EQ(out.status, c.status) << c.words.back() << ": " << out.err;
        // An empty message means the text is not compared here; the later-date case prints the
        // current time and is matched by a regex after the loop.
        if (!c.message.empty()) {
            EXPECT_EQ(out.err, c.message) << c.words.back();
        }
        EXPECT_FALSE(fs::exists(ResultPath())) << c.words.back();
        // A run that did not happen leaves the stored date alone.
        EXPECT_NE(ReadFile(ProfilePath()).find(std::string("Date=") + kSince), std::string::npos);
    }
    // None of them got as far as asking a server.
    EXPECT_TRUE(server.Requests().empty());
    // Run again on its own to check both lines of the later-date message.
    Outcome later = RunPagemind({"-u", "--since=Jan 1 2099"}, Config());
    std::regex twoLines(
        "pagemind: The date you specified: Thu Jan 01 00:00:00 2099\n"
        "is later than the current date: [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    EXPECT_TRUE(std::regex_match(later.err, twoLines)) << later.err;
}

TEST_F(PagemindRun, SigtermAbortsTheRunAndStillFinishesThePage) {
    WriteFile(AnchorPath(), Link(server.Url("/silent"), "Silent") + Link(server.Url("/dated"), "Never"));
    // TimeOut 30 keeps the run waiting on /silent well past the point where SIGTERM arrives.
    WriteFile(ProfilePath(), Profile(AnchorPath(), ResultPath(), "30", kSince, 1));
    Child child = StartPagemind({"-u"}, Config());
    // Once the silent request has arrived the run waits in its loop.
    for (int i = 0; i < 1000 && server.Requests().empty(); ++i) ::usleep(5000);
    ASSERT_FALSE(server.Requests().empty());
    ::kill(child.pid, SIGTERM);
    Outcome out = FinishPagemind(child);
    // 10 is the status pagemind gives a run stopped by SIGTERM, after it has written the page.
    EXPECT_EQ(out.status, 10) << out.err;
    std::string page = ReadFile(ResultPath());
    EXPECT_NE(page.find("<DT>" + Link(server.Url("/silent"), "Silent") +
                        "<DD>Retrieval aborted at user request\r\n"),
              std::string::npos)
        << page;
    // The link after the stopped one is neither checked nor listed, and only the interrupted one
    // is counted.
    EXPECT_EQ(page.find("Never"), std::string::npos);
    EXPECT_NE(page.find("<H4>1 URL was visited.</H4>"), std::string::npos);
    // The links the stopped run never reached keep their changes for the next
    // run: the stored date stays that of the last complete run.
    EXPECT_NE(ReadFile(ProfilePath()).find(std::string("\nDate=") + kSince + "\n"), std::string::npos)
        << ReadFile(ProfilePath());
}

// Settings that exist but cannot be read are the user's all the same: the
// run goes on with the defaults and the command line, and the file stays.
TEST_F(PagemindRun, ASettingsFileThatCannotBeReadIsLeftAsItWas) {
    // The anchor and result come from the command line because the unreadable settings cannot
    // supply them.
    WriteFile(AnchorPath(), Link(server.Url("/dated"), "One"));
    const std::string settings = Profile(AnchorPath(), ResultPath(), "2", kSince, 1);
    WriteFile(ProfilePath(), settings);
    // Root reads any file: the run is made as nobody, who may write where the user could.
    for (const std::string& d : {dir.path, Config(), Config() + "/pagemind"})
        fs::permissions(d, fs::perms::all);
    // Only the settings file is made unreadable; the directories above are open to all, so the
    // unprivileged user can still write the result there.
    fs::permissions(ProfilePath(), fs::perms::none);
    // Under root the supplementary groups, then the group, then the user are dropped, in that
    // order because after setuid the process could no longer change its groups or group.
    auto withoutRoot = [] {
        return ::geteuid() != 0 ||
               (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
    };
    Outcome out =
        RunPagemind({"-u", "--anchor=" + AnchorPath(), "--result=" + ResultPath()}, Config(), withoutRoot);
    // 9 is the status for a run that finished but left the unreadable settings alone; one message
    // is printed when reading fails and one when saving is skipped.
    EXPECT_EQ(out.status, 9) << out.err;
    EXPECT_EQ(out.err, "pagemind: The settings file " + ProfilePath() +
                           " could not be read (Permission denied): the defaults are used, and the file will "
                           "not be replaced.\n"
                           "pagemind: The settings were not saved: " +
                           ProfilePath() +
                           " could not be read (Permission denied), so it is left as it was.\n");
    EXPECT_NE(ReadFile(ResultPath()).find(Link(server.Url("/dated"), "One")), std::string::npos);
    // Read permission is restored so the test itself can compare the contents.
    fs::permissions(ProfilePath(), fs::perms::owner_read);
    EXPECT_EQ(ReadFile(ProfilePath()), settings);
    // A single entry means no temporary or replacement file was left next to the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(Config() + "/pagemind"), fs::directory_iterator()), 1);
}

TEST_F(PagemindRun, WithoutNetworkSocketsTheRunDoesNotStart) {
    WriteFile(AnchorPath(), Link(server.Url("/dated"), "One"));
    WriteFile(ProfilePath(), Profile(AnchorPath(), ResultPath(), "2", kSince, 1));
    // 125 comes from the child only when the filter could not be installed, so the test is skipped
    // rather than failed.
    Outcome out = RunPagemind({"-u"}, Config(), ForbidNetworkSockets);
    if (out.status == 125) GTEST_SKIP() << "a socket filter cannot be installed here";
    EXPECT_EQ(out.status, 8);
    EXPECT_EQ(out.err, "pagemind: WinSock couldn't initialize\n");
    // Without sockets the run stops before writing a result or touching the settings.
    EXPECT_FALSE(fs::exists(ResultPath()));
    EXPECT_EQ(ReadFile(ProfilePath()), Profile(AnchorPath(), ResultPath(), "2", kSince, 1));
}

TEST_F(PagemindRun, FileNamesFromTheCommandLineAreStoredAbsolute) {
    fs::create_directories(dir.path + "/work/sub");
    fs::create_directories(dir.path + "/elsewhere");
    WriteFile(dir.path + "/work/links.html", Link(server.Url("/dated"), "One"));
    // Returns a preparation that moves the child into cwd before exec.
    auto in = [](const std::string& cwd) { return [cwd] { return ::chdir(cwd.c_str()) == 0; }; };
    // Relative names are resolved against the child's directory and stored normalized, so
    // sub/../links.html is saved as work/links.html.
    Outcome first = RunPagemind({"-u", "--anchor=sub/../links.html", "--result=./result.html"}, Config(),
                                in(dir.path + "/work"));
    ASSERT_EQ(first.status, 0) << first.err;
    std::string profile = ReadFile(ProfilePath());
    EXPECT_NE(profile.find("\nLocalAnchor=" + dir.path + "/work/links.html\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("\nResult=" + dir.path + "/work/result.html\n"), std::string::npos) << profile;

    // A later run from another directory uses the same files.
    fs::remove(dir.path + "/work/result.html");
    // With no arguments the stored absolute names are used, so the result goes back into work and
    // nothing is created in elsewhere.
    Outcome second = RunPagemind({"-u"}, Config(), in(dir.path + "/elsewhere"));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(fs::exists(dir.path + "/work/result.html"));
    EXPECT_TRUE(fs::is_empty(dir.path + "/elsewhere"));
}

}  // namespace
