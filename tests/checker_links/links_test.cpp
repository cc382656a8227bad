// `pagemind --links FILE` as a user runs it: one line per anchor, URL, tab,
// text, with tab, line feed, carriage return and backslash escaped; errors
// as one line on standard error and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RunResult {
    int status = -1;
    // status is the exit code, or 128 plus the signal number as a shell reports it.
    std::string out, err;
};

// Reads the whole file as bytes; gives an empty string when nothing could be read.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LinksCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pagemind_links_XXXXXX";
        // mkdtemp rewrites the X's in place, so pattern then names the created directory; the
        // ASSERT stops the test when it fails.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before Run starts the program.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs pagemind with the arguments (no shell involved) and collects
    // its exit status and both outputs.
    RunResult Run(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
        // A stdoutPath given by the caller is written to but not read back, so it may be a device.
        std::string out = stdoutPath.empty() ? dir_ + "/stdout" : stdoutPath;
        std::string err = dir_ + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            // Redirected in the child only, before exec, so the program's outputs land in files
            // the parent reads after waitpid.
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(PAGEMIND_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PAGEMIND_BINARY, argv.data());
            // _exit skips the child's copy of the test framework's exit handlers; 127 marks a
            // failed exec.
            _exit(127);
        }
        RunResult r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (stdoutPath.empty()) r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    std::string dir_;
};

struct ListingCase {
    const char* why;
    std::string doc;
    std::string listing;
};

// Expected listings are exact bytes. An anchor without HREF lists an empty URL before the tab, an
// anchor holding only an image lists empty text after it.
const ListingCase kListings[] = {
    {"bookmarks page",
     "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n"
     "    <DT><H3 ADD_DATE=\"1\">Folder</H3>\n    <DL><p>\n"
     "        <DT><A HREF=\"http://example.org/\" ADD_DATE=\"2\">Example &amp; Co</A>\n"
     "        <DT><A HREF=\"http://h/x.gif\"><IMG SRC=\"x.gif\"></A>\n"
     "    </DL><p>\n</DL><p>\n",
     "http://example.org/\tExample  Co\nhttp://h/x.gif\t\n"},
    {"tab, line feed, carriage return and backslash are escaped",
     "<A HREF=\"a\tb\nc\\d\rE\">  x\ty\r\n\\z</A>", "a\\tb\\nc\\\\d\\rE\tx\\ty\\r\\n\\\\z\n"},
    {"every A, in order, duplicates kept, only A elements",
     "<LINK HREF=l><A HREF=u>1</A><IMG SRC=i><A NAME=n>2</A><A HREF=u>3</A><FORM ACTION=f>",
     "u\t1\n\t2\nu\t3\n"},
    {"an anchor left open at the end is not listed", "<A HREF=a>a</A><A HREF=b>b", "a\ta\n"},
    {"no anchors", "<HTML><BODY>nothing here</BODY></HTML>", ""},
    {"empty file", "", ""},
    {"carriage-return line ends", "<A HREF=a>\r\nx\r\n</A>\r\n", "a\tx\\r\n"},
};

TEST_F(LinksCommand, ListsEachAnchorOnOneLine) {
    for (const ListingCase& c : kListings) {
        // Each case rewrites the same file in the one test directory.
        RunResult r = Run({"--links", Write("page.html", c.doc)});
        EXPECT_EQ(r.status, 0) << c.why;
        EXPECT_EQ(r.out, c.listing) << c.why;
        EXPECT_EQ(r.err, "") << c.why;
    }
}

TEST_F(LinksCommand, AcceptsTheFileAfterAnEqualsSign) {
    RunResult r = Run({"--links=" + Write("p.html", "<A HREF=a>b</A>")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a\tb\n");
}

TEST_F(LinksCommand, ListsAManyBlockDocumentWhole) {
    std::string doc = "<DL><p>\n", expected;
    for (int i = 0; i < 3000; ++i) {
        std::string url = "http://host" + std::to_string(i % 17) + "/page" + std::to_string(i) + ".html";
        doc += "<DT><A HREF=\"" + url + "\">Page &lt;" + std::to_string(i) + "&gt;</A>\n";
        if (i % 100 == 0) doc += "<!-- a comment > with junk -->\n<DT><H3>Folder</H3>\n";
        // The expected text has no characters for the &lt; and &gt; references, and the comments
        // and folder headings every 100th anchor add no lines.
        expected += url + "\tPage " + std::to_string(i) + "\n";
    }
    RunResult r = Run({"--links", Write("big.html", doc)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
}

TEST_F(LinksCommand, ReportsWhatItCannotDo) {
    struct ErrorCase {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string err;  // a prefix of standard error
    };
    // Usage errors exit with 2, file errors with 1; only a prefix of standard error is compared.
    // With no arguments there is no terminal for the dialog because Run sends standard output to a
    // file.
    const ErrorCase cases[] = {
        {"missing file",
         {"--links", dir_ + "/absent.html"},
         1,
         "pagemind: " + dir_ + "/absent.html: Error opening input file\n"},
        {"a directory",
         {"--links", dir_},
         1,
         "pagemind: " + dir_ + ": Error opening input file: it is not a regular file\n"},
        {"no file named", {"--links"}, 2, "usage: pagemind"},
        {"no arguments and no terminal for the dialog", {}, 2, "pagemind: the dialog needs a terminal"},
    };
    for (const ErrorCase& c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.why;
        EXPECT_EQ(r.out, "") << c.why;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.why;
    }
}

TEST_F(LinksCommand, ReportsAListingThatCannotBeWritten) {
    // Writes to /dev/full fail with no space left, so the listing cannot be written.
    RunResult r = Run({"--links", Write("p.html", "<A HREF=a>b</A>")}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pagemind: writing the list of links"), std::string::npos) << r.err;
}

TEST_F(LinksCommand, SurvivesArbitraryBytes) {
    // A fixed seed makes the junk the same on every run.
    std::mt19937 random(20261213);
    std::string junk;
    const std::string pieces[] = {"<",    ">",  "<A HREF=", "\"", "'", "&", "&#",
                                  "</A>", "</", "<XMP>",    "\n", "=", " "};
    for (int i = 0; i < 200000; ++i) {
        // About a quarter of the pieces are markup fragments, so anchors, entities and tags start
        // and break off often.
        if (random() % 4 == 0)
            junk += pieces[random() % std::size(pieces)];
        else
            junk += char(random() % 256);
    }
    RunResult r = Run({"--links", Write("junk.html", junk)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Every line is one anchor: exactly one unescaped tab on each.
    std::istringstream lines(r.out);
    // Escaping turns tabs and line feeds inside URLs and texts into backslash pairs, so each
    // output line holds exactly the one separating tab.
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1);
}

}  // namespace
