#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "checker/app/app.h"

namespace pagemind {
namespace {

namespace fs = std::filesystem;

// Makes a unique directory under the system's temporary folder and removes it with all its
// contents on destruction, ignoring errors.
struct TempDir {
    std::string path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "pagemind-app-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in the pattern's own buffer.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Returns the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A listening socket on 127.0.0.1 at a port the kernel picks.  Alone it
// accepts connections in the kernel's backlog and never answers them.
struct SilentServer {
    int fd = -1, port = 0;
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        // The address was bound with port 0, so the kernel picked one; getsockname reads it back.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Not copyable, so the descriptor is closed only once.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() { ::close(fd); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// Presses the given command once the request of the given link was sent.
struct ScriptedView : CProgressView {
    // Maps a URL to the command id to post; an entry is erased once posted, so each command is
    // sent once.
    std::map<std::string, std::uintptr_t> pressWhenSent;
    CEventLoop* loop = nullptr;
    HTARGET dialog = 0;
    std::vector<std::string> shownLinks;  // each link once, as "URL k/n"
    std::string lastUrl;
    void Attach(CEventLoop& l, HTARGET d) override {
        loop = &l;
        dialog = d;
    }
    // Called with each progress update; a link is recorded when the shown URL changes, which shows
    // which links were reached and in what order.
    void Show(const CProgressState& s) override {
        if (!s.url.empty() && s.url != lastUrl) {
            lastUrl = s.url;
            shownLinks.push_back(s.url + " " + std::to_string(s.linkNumber) + "/" +
                                 std::to_string(s.linkCount));
        }
        auto it = pressWhenSent.find(s.url);
        // Waiting for requestSent makes the command arrive while that link's retrieval is in
        // progress.
        if (it != pressWhenSent.end() && s.requestSent) {
            // Posted through the event loop to the dialog as a WM_COMMAND, as a pressed button
            // would be.
            loop->PostMessage(dialog, WM_COMMAND, it->second);
            pressWhenSent.erase(it);
        }
    }
    void Detach() override {}
};

// Feeds the text one character at a time between BeginAnchor and EndAnchor.
void AddAnchor(CReferences& refs, const std::string& url, const std::string& text) {
    refs.BeginAnchor(url);
    for (char c : text) refs.AddAnchorChar(c);
    refs.EndAnchor();
}

// The server never answers, so each request waits, and the 30-second time-out outlasts the test;
// only the posted commands end /one and /two. Skip writes /one as cancelled and moves on. The mail
// link is counted but not listed. Abort on /two writes it as aborted and ends the run, so /three
// is never shown or listed.
TEST(CProgressDlg, SkipWritesTheCancelledEntryAndAbortStopsTheRun) {
    TempDir dir;
    SilentServer server;
    CReferences refs;
    AddAnchor(refs, server.Url("/one"), "One");
    AddAnchor(refs, "mailto:x@example.org", "Mail");
    AddAnchor(refs, server.Url("/two"), "Two");
    AddAnchor(refs, server.Url("/three"), "Three");
    refs.SetTimeoutSeconds(30);
    refs.m_includeUnknown = true;
    CResultPage page(refs);
    ASSERT_EQ(page.WritePageHead(dir.path + "/r.html", 0), TEXT_OK);
    CEventLoop loop;
    ScriptedView view;
    view.pressWhenSent[server.Url("/one")] = kCmdSkip;
    view.pressWhenSent[server.Url("/two")] = kCmdAbort;
    CProgressDlg dialog(loop, refs, page, view);
    dialog.DoModal();
    ASSERT_EQ(page.WritePageFoot(0), TEXT_OK);

    std::string result = ReadFile(dir.path + "/r.html");
    // 9 is the length of "<DL><p>\r\n", so the list starts right after it.
    std::string list = result.substr(result.find("<DL><p>\r\n") + 9);
    list = list.substr(0, list.find("</DL>"));
    EXPECT_EQ(list, "<DT><A HREF=\"" + server.Url("/one") +
                        "\">One</A><DD>Retrieval cancelled at user request\r\n" + "<DT><A HREF=\"" +
                        server.Url("/two") + "\">Two</A><DD>Retrieval aborted at user request\r\n");
    EXPECT_NE(result.find("<H4>3 URLs were visited.</H4>"), std::string::npos);  // the mail link counts
    EXPECT_EQ(view.shownLinks,
              (std::vector<std::string>{server.Url("/one") + " 1/4", "mailto:x@example.org 2/4",
                                        server.Url("/two") + " 3/4"}));
}

// The request is built from the URL with its character references decoded,
// so the scheme that decides whether a link is checked is read from it too.
TEST(CProgressDlg, ReadsTheSchemeOfTheDecodedURL) {
    TempDir dir;
    SilentServer server;
    CReferences refs;
    // &#58; is ':', so once decoded the first link is an http URL on the server and the second a
    // mailto link.
    const std::string encoded = "http&#58;//127.0.0.1:" + std::to_string(server.port) + "/one";
    AddAnchor(refs, encoded, "One");
    AddAnchor(refs, "mailto&#58;x@example.org", "Mail");  // still skipped
    refs.SetTimeoutSeconds(30);
    refs.m_includeUnknown = true;
    CResultPage page(refs);
    ASSERT_EQ(page.WritePageHead(dir.path + "/r.html", 0), TEXT_OK);
    CEventLoop loop;
    ScriptedView view;
    // The view is keyed by the URL as stored, still encoded.
    view.pressWhenSent[encoded] = kCmdSkip;
    CProgressDlg dialog(loop, refs, page, view);
    dialog.DoModal();
    ASSERT_EQ(page.WritePageFoot(0), TEXT_OK);
    std::string result = ReadFile(dir.path + "/r.html");
    EXPECT_NE(result.find("\">One</A><DD>Retrieval cancelled at user request\r\n"), std::string::npos)
        << result;
    // Even with unknown documents included, the mailto link writes no entry.
    EXPECT_EQ(result.find("Mail</A>"), std::string::npos);
}

// Writes each connection's first bytes as soon as it is accepted, then, once
// a request has arrived, the rest (if any), and closes.
struct EarlyServer {
    struct Reply {
        // early is written on accept; afterRequest, when not empty, only after one read from the
        // connection.
        std::string early, afterRequest;
    };
    SilentServer listener;  // closed after the thread is joined
    std::thread thread;
    explicit EarlyServer(std::vector<Reply> replies) {
        // The thread copies the descriptor and the replies, and serves one connection per reply,
        // in order.
        thread = std::thread([fd = listener.fd, replies] {
            for (const Reply& r : replies) {
                int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) return;
                (void)!::write(c, r.early.data(), r.early.size());
                if (!r.afterRequest.empty()) {
                    // One read of up to 2048 bytes stands for the whole request.
                    char buf[2048];
                    (void)!::read(c, buf, sizeof buf);
                    (void)!::write(c, r.afterRequest.data(), r.afterRequest.size());
                }
                ::close(c);
            }
        });
    }
    // Waits until every reply's connection has been accepted and closed.
    ~EarlyServer() { thread.join(); }
    std::string Url(const std::string& path) const { return listener.Url(path); }
};

// Bytes that come before the request was sent are the start of the one
// stream the server sends: the answer is read from its first byte, in
// order, as any client reads it, and neither waits for the time-out.
TEST(CProgressDlg, BytesSentBeforeTheRequestStartTheAnswer) {
    TempDir dir;
    EarlyServer server({{"HTTP/1.0 503 Service Unavailable\r\n\r\n", ""},
                        {"HTTP/1.0 200 OK\r\n", "Last-Modified: Wed, 09 Aug 1995 07:49:37 GMT\r\n\r\n"}});
    CReferences refs;
    AddAnchor(refs, server.Url("/a"), "A");
    AddAnchor(refs, server.Url("/b"), "B");
    refs.SetTimeoutSeconds(5);
    refs.m_includeUnknown = true;
    CResultPage page(refs);
    ASSERT_EQ(page.WritePageHead(dir.path + "/r.html", 0), TEXT_OK);
    CEventLoop loop;
    ScriptedView view;
    CProgressDlg dialog(loop, refs, page, view);
    auto started = std::chrono::steady_clock::now();
    dialog.DoModal();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    ASSERT_EQ(page.WritePageFoot(0), TEXT_OK);
    std::string result = ReadFile(dir.path + "/r.html");
    EXPECT_NE(result.find(">A</A><DD>Server Error: 503. Service Unavailable.\r\n"), std::string::npos)
        << result;
    EXPECT_NE(result.find(">B</A><DD><b>Last Modified: </b> Wed, 09 Aug 1995 07:49:37 GMT\r\n"),
              std::string::npos)
        << result;
}

// A Location is the server's text: the new anchor must ask for exactly that
// URL and must not carry it into the page's markup as it stands.
TEST(ProcessResponse, AMovedDocumentIsAskedForAsSentAndLinkedEscaped) {
    TempDir dir;
    CReferences refs;
    refs.m_includeUnknown = true;
    CAnchor old(&refs);
    old.SetURL("http://h/old");
    old.SetText("Old");
    CResultPage page(refs);
    ASSERT_EQ(page.WritePageHead(dir.path + "/r.html", 0), TEXT_OK);
    const std::string location = "http://h/new?a=1&amp;b=\"><script>x()</script>";
    TextId written = -1;
    // A 302 with a Location yields the anchor to retrieve next, and written reports how the page
    // write went.
    std::unique_ptr<CAnchor> next = ProcessResponse(
        old, "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n", "http://h/old", page, 0, 0, written);
    EXPECT_EQ(written, TEXT_OK);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetText(), "Old");
    EXPECT_EQ(DecodeCharacterReferences(next->GetURL()), location);  // what the next request asks for
    EXPECT_EQ(FormatDatedEntry(*next, std::nullopt),
              "<DT><A HREF=\"http://h/new?a=1&amp;amp;b=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">Old</A>"
              "<DD>Date N/A\r\n");
}

// Every HTTP date is in GMT, also the asctime form that names no zone; only
// the date typed by the user is local time.
TEST(ProcessResponse, ReadsALastModifiedWithoutAZoneAsGMT) {
    const char* oldZone = std::getenv("TZ");
    const std::string savedZone = oldZone ? oldZone : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    TempDir dir;
    CReferences refs;
    CAnchor anchor(&refs);
    anchor.SetURL("http://h/a");
    CResultPage page(refs);
    ASSERT_EQ(page.WritePageHead(dir.path + "/r.html", 0), TEXT_OK);
    const CalendarTime since = 807958800;  // Wed Aug 09 09:00:00 1995 GMT, 05:00 in New York
    struct Case {
        const char* lastModified;
        bool listed;
    } cases[] = {
        {"Wed Aug  9 07:49:37 1995", false},  // asctime: 07:49 GMT, before the date
        {"Wed, 09 Aug 1995 07:49:37 GMT", false},
        {"Wed Aug  9 09:49:37 1995", true},
        {"Wed, 09 Aug 1995 07:49:37 -0300", true},  // a zone that is named still counts
    };
    for (const Case& c : cases) {
        TextId written = -1;
        std::string answer = "HTTP/1.0 200 OK\r\nLast-Modified: " + std::string(c.lastModified) + "\r\n\r\n";
        // A 200 answer gives no anchor to follow.
        EXPECT_FALSE(ProcessResponse(anchor, answer, "http://h/a", page, since, 0, written));
        EXPECT_EQ(written, TEXT_OK);
    }
    ASSERT_EQ(page.WritePageFoot(0), TEXT_OK);
    std::string result = ReadFile(dir.path + "/r.html");
    for (const Case& c : cases)
        EXPECT_EQ(result.find(c.lastModified) != std::string::npos, c.listed) << c.lastModified;
    // The zone is put back as it was, or unset if it was unset, so later tests read local time as
    // before.
    if (oldZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Keeps each message box's text instead of showing it, and gives a progress view that does
// nothing.
struct RecordingUi : CUserInterface {
    struct : CProgressView {
        void Attach(CEventLoop&, HTARGET) override {}
        void Show(const CProgressState&) override {}
        void Detach() override {}
    } progress;
    std::vector<std::string> messages;
    void MessageBox(std::string_view text) override { messages.emplace_back(text); }
    CProgressView& Progress() override { return progress; }
};

// A file stands where the settings folder belongs, so the run cannot save its date and keeps it
// for Done. Once the file is removed, Done must save the fields with that date, which lies within
// a minute of now.
TEST(CCheckerApp, ARunsDateThatCouldNotBeSavedAtOnceIsSavedByDone) {
    TempDir dir;
    const std::string blocker = dir.path + "/cfg";  // a file where the settings' folder belongs
    std::ofstream(blocker) << "";
    // A single mailto link counts as a URL, so the run writes a page without any network traffic.
    std::ofstream(dir.path + "/links.html") << "<A HREF=\"mailto:x@example.org\">Mail</A>";
    CProfile profile;
    profile.Load(blocker + "/pagemind.ini");
    CEventLoop loop;
    RecordingUi ui;
    CCheckerApp app(loop, ui, profile);
    CSettings settings;
    settings.localAnchor = dir.path + "/links.html";
    settings.result = dir.path + "/r.html";
    EXPECT_EQ(app.Run(settings), EXIT_PAGE_WRITTEN);
    EXPECT_TRUE(fs::exists(dir.path + "/r.html"));

    fs::remove(blocker);  // the trouble has passed when the dialog closes
    bool saved = false;
    ASSERT_TRUE(app.Done(settings, saved));
    EXPECT_TRUE(saved);
    CProfile again;
    ASSERT_TRUE(again.Load(blocker + "/pagemind.ini"));
    std::optional<std::string> date = again.GetString(kSection, "Date");
    ASSERT_TRUE(date) << "the run's start time was lost";
    EXPECT_LE(std::abs(ParseDate(*date) - CalendarTime(std::time(nullptr))), 60) << *date;
    // Neither the failed save in Run nor Done showed a message.
    EXPECT_TRUE(ui.messages.empty());
}

// With no file, the defaults are a time-out of "10", noDate true, and empty paths and date.
TEST(CProfile, ReadsDefaultsAndKeepsWhatItDoesNotOwn) {
    TempDir dir;
    std::string path = dir.path + "/cfg/pagemind.ini";
    CProfile profile;
    EXPECT_FALSE(profile.Load(path));
    CSettings s = ReadSettings(profile);
    EXPECT_EQ(s.timeOut, "10");
    EXPECT_TRUE(s.noDate);
    EXPECT_EQ(s.localAnchor + s.result + s.date, "");

    // A damaged file gives what can be read from it.
    fs::create_directories(dir.path + "/cfg");
    // The file has a line before any section, a value with trailing junk and a key that is a stray
    // byte. The readable parts still count, giving a time-out of 7 and noDate false.
    std::ofstream(path, std::ios::binary)
        << "junk\n[main]\n timeout = 7x\nNoDate=zero\n\xff=\n[Other]\nKeep=1\n";
    ASSERT_TRUE(profile.Load(path));
    s = ReadSettings(profile);
    EXPECT_EQ(s.timeOut, "7");
    EXPECT_FALSE(s.noDate);

    s.localAnchor = "/a b/links.html";
    s.result = "evil\nDate=x";  // a value that would break the file is not stored
    // 42 is passed as the time-out; the Other section, which these settings do not own, must
    // survive the save.
    StoreSettings(profile, s, 42);
    ASSERT_TRUE(profile.Save());
    CProfile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetString(kSection, "LocalAnchor", ""), "/a b/links.html");
    EXPECT_EQ(again.GetInt(kSection, "TimeOut", 0), 42);
    EXPECT_FALSE(again.GetString(kSection, "Result"));
    EXPECT_FALSE(again.GetString(kSection, "Date"));
    EXPECT_EQ(again.GetString("Other", "Keep", ""), "1");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Runs `body` in a child process and returns what it gave back, or nullopt
// when the child did not finish within ten seconds.  When we are root the
// child becomes nobody first, since root may read any file.
std::optional<std::string> InChildWithoutRoot(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(10);
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(2);
        std::string out = body();
        _exit(::write(fds[1], out.data(), out.size()) == ssize_t(out.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string out;
    char buf[512];
    // The parent closed its write end first, so this loop ends when the child exits and its end
    // closes.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    // A failed fork also ends here, after the read has seen end of file at once.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// A settings file that exists but cannot be read may hold anything: saving
// the dialog's fields in its place would lose the rest.
TEST(CProfile, AFileThatCannotBeReadIsNeverReplaced) {
    TempDir dir;
    fs::permissions(dir.path, fs::perms::all);  // the child may write here, as the user could
    const std::string text = "[Main]\nDate=Tue Aug 01 00:00:00 1995\n\n[Other]\nKeep=this\n";
    struct Case {
        std::string name;
        std::string why;  // the reason given
    } cases[] = {
        {"unreadable.ini", "Permission denied"},
        {"pipe.ini", "not a regular file"},  // reading it would wait for a writer
        {"directory.ini", "not a regular file"},
    };
    std::ofstream(dir.path + "/unreadable.ini") << text;
    fs::permissions(dir.path + "/unreadable.ini", fs::perms::none);
    // A read from this pipe would block with no writer; the child's alarm bounds the wait.
    ASSERT_EQ(::mkfifo((dir.path + "/pipe.ini").c_str(), 0666), 0);
    fs::create_directory(dir.path + "/directory.ini");
    for (const Case& c : cases) {
        const std::string path = dir.path + "/" + c.name;
        std::optional<std::string> outcome = InChildWithoutRoot([&] {
            CProfile profile;
            bool loaded = profile.Load(path);
            CEventLoop loop;
            RecordingUi ui;
            CCheckerApp app(loop, ui, profile);
            CSettings settings;
            settings.result = "/r.html";
            bool saved = true;
            app.Done(settings, saved);
            return std::string(loaded ? "read" : "not read") + (saved ? ", saved: " : ", not saved: ") +
                   profile.ReadFailure();
        });
        EXPECT_EQ(outcome, "not read, not saved: " + c.why) << c.name;
    }
    // Read access is given back only to check that the text was not changed.
    fs::permissions(dir.path + "/unreadable.ini", fs::perms::owner_read);
    EXPECT_EQ(ReadFile(dir.path + "/unreadable.ini"), text);
    EXPECT_TRUE(fs::is_fifo(dir.path + "/pipe.ini"));
    EXPECT_TRUE(fs::is_empty(dir.path + "/directory.ini"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // No temporary or new file appeared beside the three.
    EXPECT_EQ(names, (std::vector<std::string>{"directory.ini", "pipe.ini", "unreadable.ini"}));

    // A file that is not there is no reason not to save.
    CProfile absent;
    EXPECT_FALSE(absent.Load(dir.path + "/new.ini"));
    EXPECT_EQ(absent.ReadFailure(), "");
    EXPECT_TRUE(absent.Save());
}

// Saving must write the file the link points to and leave the link itself in place.
TEST(CProfile, SavesThroughASymbolicLink) {
    TempDir dir;
    fs::create_directories(dir.path + "/dotfiles");
    fs::create_directories(dir.path + "/cfg");
    const std::string real = dir.path + "/dotfiles/pagemind.ini", link = dir.path + "/cfg/pagemind.ini";
    std::ofstream(real) << "[Main]\nDate=Tue Aug 01 00:00:00 1995\n";
    fs::create_symlink(real, link);
    CProfile profile;
    ASSERT_TRUE(profile.Load(link));
    profile.SetString(kSection, "TimeOut", "5");
    ASSERT_TRUE(profile.Save());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "[Main]\nDate=Tue Aug 01 00:00:00 1995\nTimeOut=5\n");
    EXPECT_FALSE(fs::exists(link + ".tmp"));
}

// A file already named like the temporary must keep its text, and afterwards only it and the
// settings file remain.
TEST(CProfile, SavingLeavesAFileNamedLikeItsTemporaryAlone) {
    TempDir dir;
    const std::string path = dir.path + "/pagemind.ini";
    std::ofstream(path) << "[Main]\n";
    std::ofstream(path + ".tmp") << "mine\n";
    CProfile profile;
    ASSERT_TRUE(profile.Load(path));
    profile.SetString(kSection, "TimeOut", "5");
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ReadFile(path), "[Main]\nTimeOut=5\n");
    EXPECT_EQ(ReadFile(path + ".tmp"), "mine\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // no temporary left behind
}

// Zero to 9999 pass, and surrounding spaces are ignored. Text that is not an integer gets
// kMsgEnterInteger; a number out of range, including one too large for an int, gets
// kMsgEnterIntegerRange.
TEST(ValidateTimeOut, AcceptsZeroToNineThousandNineHundredNinetyNine) {
    struct Case {
        const char* text;
        std::optional<int> value;
        std::string_view message;
    } cases[] = {
        {"0", 0, ""},
        {"9999", 9999, ""},
        {" 12 ", 12, ""},
        {"", {}, kMsgEnterInteger},
        {"1.5", {}, kMsgEnterInteger},
        {"ten", {}, kMsgEnterInteger},
        {"10000", {}, kMsgEnterIntegerRange},
        {"-1", {}, kMsgEnterIntegerRange},
        {"99999999999999", {}, kMsgEnterIntegerRange},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ValidateTimeOut(c.text, message), c.value) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

// The first word with a '-' decides the mode, and later ones are ignored. Field words set only
// what they name, and "--since=" clears the date.
TEST(ParseCommandLine, ReadsTheFirstDashAndTheFieldWords) {
    EXPECT_EQ(ParseCommandLine({}).mode, StartMode::Interactive);
    EXPECT_EQ(ParseCommandLine({"-u"}).mode, StartMode::Unattended);
    EXPECT_EQ(ParseCommandLine({"x-u"}).mode, StartMode::Unattended);
    CCommandLine bad = ParseCommandLine({"-U", "-u"});
    EXPECT_EQ(bad.mode, StartMode::Interactive);  // only the first '-' counts, and only a lower-case u
    EXPECT_TRUE(bad.badOption);
    EXPECT_TRUE(ParseCommandLine({"-x"}).badOption);
    EXPECT_EQ(ParseCommandLine({"--help"}).mode, StartMode::Help);
    EXPECT_EQ(ParseCommandLine({"--frobnicate"}).mode, StartMode::UsageError);
    EXPECT_EQ(ParseCommandLine({"--anchor"}).mode, StartMode::UsageError);
    CCommandLine fields =
        ParseCommandLine({"--anchor=a.html", "--since=", "--timeout=5", "--no-unknown", "-u"});
    EXPECT_EQ(fields.mode, StartMode::Unattended);
    CSettings s;
    s.date = "old";
    ApplyCommandLine(fields, s);
    EXPECT_EQ(s.localAnchor, "a.html");
    EXPECT_EQ(s.date, "");
    EXPECT_EQ(s.timeOut, "5");
    EXPECT_FALSE(s.noDate);
    CCommandLine links = ParseCommandLine({"--links", "f.html"});
    EXPECT_EQ(links.mode, StartMode::Links);
    EXPECT_EQ(links.linksPath, "f.html");
}

// Only a date after now is refused: equal times and the zero that stands for no date pass.
TEST(CheckRunDate, RefusesADateAfterNowWithTheTwoLineMessage) {
    EXPECT_EQ(CheckRunDate(100, 100), "");
    EXPECT_EQ(CheckRunDate(0, 100), "");
    std::string message = CheckRunDate(100 + 86400, 100);
    EXPECT_EQ(message, "The date you specified: " + FormatPrintedDate(100 + 86400) +
                           "\nis later than the current date: " + FormatPrintedDate(100) + "\n");
}

}  // namespace
}  // namespace pagemind
