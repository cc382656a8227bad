// Which anchors a document yields, the walk over them with inserted moved
// locations, and reading the anchor document from a file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "checker/html/html.h"

namespace pagemind {
namespace {

using Links = std::vector<std::pair<std::string, std::string>>;  // (URL, text)

// Anchors in list order as (URL, text); an anchor joins the list only at its end tag, so one still
// open when the input stops is absent.
Links LinksOf(const CReferences& references) {
    Links links;
    for (const auto& anchor : references.GetAnchors())
        links.emplace_back(anchor->GetURL(), anchor->GetText());
    return links;
}

// The whole document goes through one Parse call, so the run-taking paths of Parse are used.
Links ParseLinks(std::string_view doc) {
    CReferences references;
    CHTMLParser parser(&HtmlDtd, &references);
    parser.Parse(doc.data(), doc.size());
    return LinksOf(references);
}

struct LinkCase {
    const char* why;
    const char* doc;
    Links links;
};

const LinkCase kLinkCases[] = {
    {"plain link", "<a href=\"x.html\">Text</a>", {{"x.html", "Text"}}},
    {"leading white space dropped, trailing kept",
     "<A HREF=\"a.html\">  \t\r\nHello World </A>",
     {{"a.html", "Hello World "}}},
    {"image link has empty text", "<A HREF=\"x.gif\"><IMG SRC=\"x.gif\"></A>", {{"x.gif", ""}}},
    {"same URL twice gives two anchors", "<A HREF=u>1</A><A HREF=u>2</A>", {{"u", "1"}, {"u", "2"}}},
    {"anchor without HREF has an empty URL", "<A NAME=top>Top</A>", {{"", "Top"}}},
    {"missing end tag at the end of the document", "<A HREF=a>a</A><A HREF=b>b", {{"a", "a"}}},
    {"nested A discards the outer anchor", "<A HREF=o>out<A HREF=i>in</A>tail</A>", {{"i", "in"}}},
    {"entities leave no character, references do", "<A HREF=x>a&amp;b&#65;c&#x41;d</A>", {{"x", "abAcd"}}},
    {"text of elements inside A is left out", "<A HREF=x>a<B>bold</B>c</A>", {{"x", "ac"}}},
    {"URL kept exactly as written", "<A HREF=\" a b&amp;c \">t</A>", {{" a b&amp;c ", "t"}}},
    {"other elements with URLs are not links",
     "<IMG SRC=i><LINK HREF=l><BASE HREF=b>x</BASE><FORM ACTION=f>",
     {}},
    {"links inside a literal element are text", "<XMP><A HREF=y>no</A></XMP><A HREF=z>z</A>", {{"z", "z"}}},
    {"a stray end tag closes the anchor", "<HTML><BODY><A HREF=x>t</I>u</A>", {{"x", "t"}}},
    {"bookmark lines",
     "<DL><p>\n<DT><A HREF=\"http://a/\" ADD_DATE=\"1\">A</A>\n<DT><H3>F</H3>\n</DL>",
     {{"http://a/", "A"}}},
};

// PutChar goes straight to Step, so OnChars is never raised and text arrives one OnChar at a time;
// both paths must give the same anchors.
Links ParseLinksByteByByte(std::string_view doc) {
    CReferences references;
    CHTMLParser parser(&HtmlDtd, &references);
    for (char c : doc) parser.PutChar(static_cast<unsigned char>(c));
    return LinksOf(references);
}

TEST(CHTMLParser, ListsExactlyTheAnchorsOfTheDocument) {
    for (const LinkCase& c : kLinkCases) {
        EXPECT_EQ(ParseLinks(c.doc), c.links) << c.why;
        EXPECT_EQ(ParseLinksByteByByte(c.doc), c.links) << c.why;  // text taken per character, not in runs
    }
}

// The URL keeps the form the document wrote it in (its references are read
// when it is asked for), but must stay inside the double-quoted HREF; the
// text has already been read out of its markup (numeric references are
// characters now), so it goes back in as text.
TEST(CAnchor, MakeLinkKeepsTheURLInsideItsAttributeAndTheTextAsText) {
    // No owner and no text gives "[Image]"; the URL's & < > stay raw because only '"' is escaped.
    CAnchor anchor;
    anchor.SetURL("a?b=1&c=<2>");
    EXPECT_EQ(anchor.MakeLink(), "<A HREF=\"a?b=1&c=<2>\">[Image]</A>");
    EXPECT_EQ(CAnchor::MakeLink("http://h/", "Pagemind"), "<A HREF=\"http://h/\">Pagemind</A>");

    CReferences references;
    CHTMLParser parser(&HtmlDtd, &references);
    // The single-quoted first HREF holds double quotes as plain characters. "AT&T " keeps its
    // ampersand since T is no listed entity, so '&', 'T' and the space return as text; &#60; and
    // &#62; become '<' and '>', which MakeLink escapes again. The second HREF is unquoted and runs
    // to a blank or '>', so its quotes belong to the value and come out as &quot;.
    const char doc[] =
        "<A HREF='x?q=\"1\"&amp;r=2'>AT&T &#60;script&#62;</A>"
        "<A HREF=y\"onmouseover=\"z()>t</A>";
    parser.Parse(doc, sizeof doc - 1);
    ASSERT_EQ(references.GetAnchorCount(), 2u);
    EXPECT_EQ(references.GetAnchors().front()->MakeLink(),
              "<A HREF=\"x?q=&quot;1&quot;&amp;r=2\">AT&amp;T &lt;script&gt;</A>");
    EXPECT_EQ(references.GetAnchors().back()->MakeLink(), "<A HREF=\"y&quot;onmouseover=&quot;z()\">t</A>");
}

std::unique_ptr<CAnchor> Moved(CReferences& owner, const char* url) {
    auto anchor = std::make_unique<CAnchor>(&owner);
    anchor->SetURL(url);
    return anchor;
}

// Every visited anchor, an inserted one included, is checked against the moves, and an insertion
// lands at the walking position, so NextAnchor returns it next and a chain a, a2, a3 is followed
// one hop per visit.
std::vector<std::string> Walk(CReferences& references,
                              const std::vector<std::pair<std::string, const char*>>& moves) {
    std::vector<std::string> visited;
    references.BeginIteration();
    while (!references.AtEnd()) {
        CAnchor* anchor = references.NextAnchor();
        visited.push_back(anchor->GetURL());
        for (const auto& [from, to] : moves)
            if (anchor->GetURL() == from) references.InsertNextAnchor(Moved(references, to));
    }
    return visited;
}

TEST(CReferences, VisitsAMovedDocumentsNewLocationNext) {
    struct WalkCase {
        const char* why;
        std::vector<std::pair<std::string, const char*>> moves;
        std::vector<std::string> visited;
    };
    // In the chain case a inserts a2, a2 inserts a3, then the walk returns to b: five visits, all
    // counted by GetVisitedCount.
    const WalkCase cases[] = {
        {"no moves", {}, {"a", "b", "c"}},
        {"the last anchor moved", {{"c", "c2"}}, {"a", "b", "c", "c2"}},
        {"two moved in a row", {{"a", "a2"}, {"b", "b2"}}, {"a", "a2", "b", "b2", "c"}},
        {"a chain of moves", {{"a", "a2"}, {"a2", "a3"}}, {"a", "a2", "a3", "b", "c"}},
    };
    for (const WalkCase& c : cases) {
        CReferences references;
        CHTMLParser parser(&HtmlDtd, &references);
        const char doc[] = "<A HREF=a>1</A><A HREF=b>2</A><A HREF=c>3</A>";
        parser.Parse(doc, sizeof doc - 1);
        EXPECT_EQ(Walk(references, c.moves), c.visited) << c.why;
        EXPECT_EQ(references.GetVisitedCount(), int(c.visited.size())) << c.why;
    }
}

TEST(CReferences, EmptyListIsAtEndAtOnce) {
    CReferences references;
    references.BeginIteration();
    EXPECT_TRUE(references.AtEnd());
    EXPECT_EQ(references.NextAnchor(), nullptr);
    EXPECT_EQ(references.GetVisitedCount(), 0);
}

// Each test gets a fresh mkdtemp directory, removed whole in TearDown; Write writes in binary
// mode, so the bytes land as given.
class AnchorDocument : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pagemind_html_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir_;
};

TEST_F(AnchorDocument, IsReadWholeAcrossBlockBoundaries) {
    // Anchors straddle the 1024-byte blocks at every offset near the seam.
    std::string doc;
    Links expected;
    // Each anchor is preceded by a comment of i % 37 extra dashes, so anchors start at shifting
    // offsets and the 1024-byte seams cut them at many points until the document passes 5000
    // bytes. A comment is an unknown tag skipped to its first '>', and &amp; adds nothing, hence
    // the text "T" plus i.
    for (int i = 0; doc.size() < 5000; ++i) {
        std::string url = "http://h/" + std::to_string(i);
        doc += "<!--" + std::string(i % 37, '-') + "-->\n<DT><A HREF=\"" + url + "\">T&amp;" +
               std::to_string(i) + "</A>\n";
        expected.emplace_back(url, "T" + std::to_string(i));
    }
    CReferences references;
    EXPECT_EQ(references.ReadAnchorDocument(Write("page.html", doc)), TEXT_OK);
    EXPECT_EQ(LinksOf(references), expected);
}

// An empty file has size 0, so the read loop never runs: TEXT_OK and no anchors.
TEST_F(AnchorDocument, ReportsWhatCannotBeRead) {
    CReferences missing;
    EXPECT_EQ(missing.ReadAnchorDocument(dir_ + "/absent.html"), IDS_OPEN_INPUT_FAILED);
    CReferences empty;
    EXPECT_EQ(empty.ReadAnchorDocument(Write("empty.html", "")), TEXT_OK);
    EXPECT_EQ(empty.GetAnchorCount(), 0u);
}

// Reads the document in a child that a stuck read cannot keep beyond a few
// seconds: the TextId it returned, or -1 when it did not finish.
TextId ReadInChild(const std::string& path) {
    // The child's 5-second alarm kills it if open or read hangs; a killed child is not WIFEXITED,
    // so the parent returns -1.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(5);
        CReferences references;
        TextId result = references.ReadAnchorDocument(path);
        _exit(result == TEXT_OK                 ? 0
              : result == IDS_OPEN_INPUT_FAILED ? 1
              : result == IDS_INPUT_NOT_A_FILE  ? 2
                                                : 3);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    // Exit code 3 stands for any other result and maps to -2; the mask keeps the index within the
    // four entries.
    const TextId results[] = {TEXT_OK, IDS_OPEN_INPUT_FAILED, IDS_INPUT_NOT_A_FILE, -2};
    return results[WEXITSTATUS(status) & 3];
}

TEST_F(AnchorDocument, RefusesWhatIsNotARegularFileInsteadOfReadingForever) {
    const std::string fifo = dir_ + "/pipe.html";  // nobody writes: opening it would wait
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir_ + "/link.html";
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    // A FIFO with no writer, a symbolic link that open follows to it, a device and a directory all
    // open (the FIFO only because open does not block) and then fail the regular-file test.
    for (const std::string& path : {fifo, link, std::string("/dev/zero"), dir_})
        EXPECT_EQ(ReadInChild(path), IDS_INPUT_NOT_A_FILE) << path;
    EXPECT_EQ(LoadText(IDS_INPUT_NOT_A_FILE), "Error opening input file: it is not a regular file");
    EXPECT_EQ(ReadInChild(Write("page.html", "<A HREF=x>x</A>")), TEXT_OK);
}

}  // namespace
}  // namespace pagemind
