/*
 * Tests the configuration reader. Most of applyConfigLine is checked through kLineCases, tables of
 * lines applied in order to a fresh profile and settings, each with a check; further tests cover
 * the header-colour limit, huge and binary lines, and seeded pseudo-random lines. The header-list
 * rule is compared against naiveList, its plain quadratic statement. TempDir fixtures give
 * loadConfiguration and the directory set-up a throw-away directory, and readText feeds in-memory
 * text through readLine as a file would be.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/app/config.h"

namespace {

using quib::Settings;
using quib::UserProfile;

// A default-constructed profile and settings, so each case starts from the built-in defaults.
struct Loaded {
    UserProfile profile;
    Settings settings;
};

// All lines go to one pair in order, so later lines act on what earlier ones left.
Loaded apply(const std::vector<std::string>& lines) {
    Loaded l;
    for (const std::string& line : lines) quib::applyConfigLine(line, l.profile, l.settings);
    return l;
}

// `why` names the case in SCOPED_TRACE output; `check` receives the result of applying `lines`.
struct LineCase {
    const char* why;
    std::vector<std::string> lines;
    std::function<void(const Loaded&)> check;
};

// The explicit length of 16 keeps the NUL and the " -x\n" after it in the string; constructing
// from the literal alone would stop at the NUL.
const std::string kNul("editor = vi\0 -x\n", 16);

const LineCase kLineCases[] = {
    {"key found without regard to case, '=' and blanks skipped",
     {"Editor = vi -n\n"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.editor, "vi -n"); }},
    {"upper-case key with '=' attached",
     {"EDITOR=vi -n"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.editor, "vi -n"); }},
    {"later line replaces earlier",
     {"editor a", "editor b"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.editor, "b"); }},
    {"'key =' unsets", {"editor vi", "editor ="}, [](const Loaded& l) { EXPECT_FALSE(l.profile.editor); }},
    {"key followed by blanks only unsets",
     {"editor vi", "editor  \t"},
     [](const Loaded& l) { EXPECT_FALSE(l.profile.editor); }},
    {"key alone leaves the value",
     {"editor vi", "editor\n", "EDITOR"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.editor, "vi"); }},
    {"text keeps inner and trailing blanks",
     {"quote >  \n"},
     [](const Loaded& l) { EXPECT_EQ(l.settings.quotePrefix, ">  "); }},
    {"text keeps '=' inside the value",
     {"signature = a=b # c"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.signature, "a=b # c"); }},
    {"CR LF line end is not part of the value",
     {"user demo\r\n"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.user, "demo"); }},
    {"NUL ends the line", {kNul}, [](const Loaded& l) { EXPECT_EQ(l.profile.editor, "vi"); }},
    {"8-bit bytes are ordinary",
     {"name J\xF6rg \xFC\n"},
     [](const Loaded& l) { EXPECT_EQ(l.profile.name, "J\xF6rg \xFC"); }},
    {"comment and blank lines skipped",
     {"# editor vi", "  #user x", "", "   \t", "="},
     [](const Loaded& l) {
         // The "=" line yields no key word, since '=' is a key separator.
         EXPECT_FALSE(l.profile.editor);
         EXPECT_FALSE(l.profile.user);
     }},
    {"unknown key ignored",
     {"colour list-text red blue", "editorx vi"},
     [](const Loaded& l) {
         // "colour" is not a key and "editorx" does not equal "editor", so neither line sets
         // anything; slot 19 is list-text.
         EXPECT_FALSE(l.profile.editor);
         EXPECT_FALSE(l.settings.paletteColors[19]);
     }},
    {"every text key lands in its field",
     {"user u",
      "name n",
      "host h",
      "organization o",
      "reply-to rt",
      "cc c",
      "bcc b",
      "signature s",
      "spell sp",
      "reply r",
      "sent-mail sm",
      "sent-news sn",
      "save-mail-header smh",
      "save-news-header snh",
      "secret-sign ss",
      "encrypt e",
      "decrypt-view dv",
      "decrypt d",
      "address-book ab",
      "compress c1",
      "uncompress u1"},
     [](const Loaded& l) {
         // The lines above spell every key in lower case, while the table has "Organization",
         // "Reply-To", "Cc" and "Bcc", so this also checks case-blind lookup.
         const UserProfile& p = l.profile;
         EXPECT_EQ(p.user, "u");
         EXPECT_EQ(p.name, "n");
         EXPECT_EQ(p.host, "h");
         EXPECT_EQ(p.organization, "o");
         EXPECT_EQ(p.replyTo, "rt");
         EXPECT_EQ(p.cc, "c");
         EXPECT_EQ(p.bcc, "b");
         EXPECT_EQ(p.signature, "s");
         EXPECT_EQ(p.spell, "sp");
         EXPECT_EQ(p.reply, "r");
         EXPECT_EQ(p.sentMail, "sm");
         EXPECT_EQ(p.sentNews, "sn");
         EXPECT_EQ(p.saveMailHeader, "smh");
         EXPECT_EQ(p.saveNewsHeader, "snh");
         EXPECT_EQ(p.secretSign, "ss");
         EXPECT_EQ(p.encrypt, "e");
         EXPECT_EQ(p.decryptView, "dv");
         EXPECT_EQ(p.decrypt, "d");
         EXPECT_EQ(l.settings.addressBook, "ab");
         EXPECT_EQ(l.settings.compress, "c1");
         EXPECT_EQ(l.settings.uncompress, "u1");
     }},
    {"defaults without any line",
     {},
     [](const Loaded& l) {
         const Settings& s = l.settings;
         EXPECT_EQ(s.quotePrefix, "> ");
         EXPECT_EQ(s.compress, "zip -q -j -m %f %d/*");
         EXPECT_EQ(s.uncompress, "unzip -o -qq %f -d %d");
         EXPECT_FALSE(s.addressComments);
         EXPECT_TRUE(s.keyHelpShown);
         EXPECT_FALSE(s.speech);
         EXPECT_EQ(s.charset, quib::Charset::None);
         EXPECT_EQ(s.headerMode, quib::HeaderMode::Hide);
         EXPECT_EQ(s.articleColors.header, 0x03);
         EXPECT_EQ(s.articleColors.body, 0x02);
         EXPECT_EQ(s.articleColors.quoted, 0x06);
         EXPECT_EQ(s.articleColors.more, 0x20);
     }},
    {"on/off: 'on' in any case is on",
     {"speech ON", "address-comments=on"},
     [](const Loaded& l) {
         // In "address-comments=on" the '=' separates the key from its word.
         EXPECT_TRUE(l.settings.speech);
         EXPECT_TRUE(l.settings.addressComments);
     }},
    {"on/off: any other word is off",
     {"speech on", "speech yes", "message off"},
     [](const Loaded& l) {
         // "yes" is not "on", so the earlier "speech on" is turned off again.
         EXPECT_FALSE(l.settings.speech);
         EXPECT_FALSE(l.settings.keyHelpShown);
     }},
    {"on/off: no word, no effect",
     {"speech on", "speech", "speech = "},
     [](const Loaded& l) { EXPECT_TRUE(l.settings.speech); }},
    {"numbers: leading digits with sign",
     {"join-truncated-subjects -12abc", "next-screen-context-lines=3"},
     [](const Loaded& l) {
         // "-12abc" reads its sign and leading digits and stops at the first letter.
         EXPECT_EQ(l.settings.joinTruncatedSubjects, -12);
         EXPECT_EQ(l.settings.nextScreenContextLines, 3);
     }},
    {"numbers: no digits give 0, no word no effect",
     {"join-truncated-subjects 5", "join-truncated-subjects x", "next-screen-context-lines 4",
      "next-screen-context-lines"},
     [](const Loaded& l) {
         // "x" has no digits and gives 0; the bare key leaves the 4 from the line before.
         EXPECT_EQ(l.settings.joinTruncatedSubjects, 0);
         EXPECT_EQ(l.settings.nextScreenContextLines, 4);
     }},
    {"numbers: clamped, never overflowing",
     {"next-screen-context-lines 99999", "join-truncated-subjects 9999999999999"},
     [](const Loaded& l) {
         // 32767 is INT16_MAX and 2147483647 is INT_MAX: each value is clamped to its field's
         // range.
         EXPECT_EQ(l.settings.nextScreenContextLines, 32767);
         EXPECT_EQ(l.settings.joinTruncatedSubjects, 2147483647);
     }},
    {"charset names any case",
     {"charset iso-8859-8"},
     [](const Loaded& l) { EXPECT_EQ(l.settings.charset, quib::Charset::Iso8859_8); }},
    {"charset unknown word selects none",
     {"charset ISO-8859-1", "charset koi8-r"},
     [](const Loaded& l) { EXPECT_EQ(l.settings.charset, quib::Charset::None); }},
    {"hide: words become the list",
     {"hide X- Path"},
     [](const Loaded& l) {
         EXPECT_EQ(l.settings.headerMode, quib::HeaderMode::Hide);
         EXPECT_EQ(l.settings.headerNames, (std::vector<std::string>{"X-", "Path"}));
     }},
    {"list: a word covered by an earlier prefix is not added",
     {"show From Subject from:x X- x-mailer Subj"},
     [](const Loaded& l) {
         // "from:x" begins with "From" and "x-mailer" with "X-" (case ignored), so both are
         // dropped; "Subj" stays because the listed name must begin the word, and "Subject" does
         // not begin "Subj".
         EXPECT_EQ(l.settings.headerNames, (std::vector<std::string>{"From", "Subject", "X-", "Subj"}));
     }},
    {"the last hide or show line counts",
     {"show From Subject", "hide Path"},
     [](const Loaded& l) {
         EXPECT_EQ(l.settings.headerMode, quib::HeaderMode::Hide);
         EXPECT_EQ(l.settings.headerNames, (std::vector<std::string>{"Path"}));
     }},
    {"colour by names",
     {"color list-select yellow blue"},
     [](const Loaded& l) { EXPECT_EQ(l.settings.paletteColors[20], 0x1E); }},
    {"colour by numbers, names any case",
     {"COLOR List-Select 14 1", "color window-border LightRed\tWHITE"},
     [](const Loaded& l) {
         // 14 + 16 * 1 = 0x1E; LightRed is 12 and WHITE 15, so 12 + 16 * 15 = 0xFC. The tab
         // separates colour words like a blank.
         EXPECT_EQ(l.settings.paletteColors[20], 0x1E);
         EXPECT_EQ(l.settings.paletteColors[0], 0xFC);
     }},
    {"colour out of range, unknown, missing, or '=' separated: no effect",
     {"color list-select 16 1", "color list-select yellow", "color list-select purple blue",
      "color list-select -1 1", "color list-select=yellow blue", "color nowhere yellow blue", "color"},
     [](const Loaded& l) {
         // Every line above fails a different way: 16 is out of range, the background is missing,
         // purple is unknown, "-1" is not digit-led, '=' is no colour separator, "nowhere" is no
         // element and "color" has no words; none may touch a palette slot or add a header colour.
         for (std::size_t i = 0; i < quib::kPaletteSize; ++i) EXPECT_FALSE(l.settings.paletteColors[i]) << i;
         EXPECT_TRUE(l.settings.headerColors.empty());
     }},
    {"every palette element has its role",
     {"color window-border 1 0", "color window-title 2 0", "color window-text 3 0", "color menu-border 4 0",
      "color menu-text 5 0", "color menu-select 6 0", "color menu-hotkey 7 0", "color menu-select-hotkey 8 0",
      "color form-border 9 0", "color form-title 10 0", "color form-text 11 0", "color form-active 12 0",
      "color form-inactive 13 0", "color list-border 14 0", "color list-title 15 0", "color list-text 1 1",
      "color list-select 2 1"},
     [](const Loaded& l) {
         // -1 marks roles 4, 14, 15 and 16, which no element names; the list lines use background
         // 1, so 1 + 16 = 0x11 and 2 + 16 = 0x12.
         const int expected[quib::kPaletteSize] = {1,  2,  3,  4,  -1, 5,  6,  7,  8,    9,   10,
                                                   11, 12, 13, -1, -1, -1, 14, 15, 0x11, 0x12};
         for (std::size_t i = 0; i < quib::kPaletteSize; ++i) {
             if (expected[i] < 0)
                 EXPECT_FALSE(l.settings.paletteColors[i]) << i;
             else
                 EXPECT_EQ(l.settings.paletteColors[i], expected[i]) << i;
         }
     }},
    {"article view colours",
     {"color header white black", "color body 7 0", "color quoted 3 0", "color MORE 0 7"},
     [](const Loaded& l) {
         // White (15) on black (0) is 0x0F; "MORE 0 7" puts 7 in the high four bits, 0x70.
         EXPECT_EQ(l.settings.articleColors.header, 0x0F);
         EXPECT_EQ(l.settings.articleColors.body, 0x07);
         EXPECT_EQ(l.settings.articleColors.quoted, 0x03);
         EXPECT_EQ(l.settings.articleColors.more, 0x70);
     }},
    {"header- colours: same name (any case) replaced, else appended",
     {"color header-Subject yellow black", "color header-From 10 0", "color HEADER-subject red blue"},
     [](const Loaded& l) {
         // The third line matches "Subject" without case, so it replaces that entry's colour, red
         // (4) on blue (1) = 0x14, keeps the first spelling and adds nothing.
         ASSERT_EQ(l.settings.headerColors.size(), 2u);
         EXPECT_EQ(l.settings.headerColors[0].prefix, "Subject");
         EXPECT_EQ(l.settings.headerColors[0].attribute, 0x14);
         EXPECT_EQ(l.settings.headerColors[1].prefix, "From");
     }},
};

// One test walks the whole table; SCOPED_TRACE attaches each case's reason to any failure inside
// its check.
TEST(ApplyConfigLine, ReadsEveryKeyForm) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.why);
        c.check(apply(c.lines));
    }
}

// 25 distinct names but only 20 slots: X0 to X19 are kept, and "x3" still updates X3 to 2 on 0,
// 0x02, although the list is full.
TEST(ApplyConfigLine, KeepsAtMostTwentyHeaderColours) {
    std::vector<std::string> lines;
    for (int i = 0; i < 25; ++i) lines.push_back("color header-X" + std::to_string(i) + " 1 0");
    lines.push_back("color header-x3 2 0");  // an existing name still takes a new colour
    Loaded l = apply(lines);
    ASSERT_EQ(l.settings.headerColors.size(), quib::kMaxHeaderColors);
    EXPECT_EQ(l.settings.headerColors[19].prefix, "X19");
    EXPECT_EQ(l.settings.headerColors[3].attribute, 0x02);
}

// The garbage line is built from a fixed formula, so every run sees the same bytes.
TEST(ApplyConfigLine, SurvivesHugeAndBinaryLines) {
    std::string garbage;
    for (int i = 0; i < 100000; ++i) garbage.push_back(char(i * 7919 % 256));
    const std::vector<std::string> lines = {
        garbage,
        "editor " + std::string(1 << 20, 'e'),
        "hide " + std::string(200000, 'x'),
        "color " + std::string(100000, ' '),
        "color header-" + std::string(100000, 'h') + " 1 2",
        std::string(5000, '='),
    };
    Loaded l = apply(lines);
    // The megabyte value is stored whole; text values have no length cap.
    EXPECT_EQ(l.profile.editor->size(), std::size_t(1 << 20));
    // Only the long "header-" line is a complete colour line, so it adds the single entry.
    ASSERT_EQ(l.settings.headerColors.size(), 1u);
}

TEST(AddReplyExtension, AppendsZipOnlyWithoutAnExtension) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/up/mypkt", "/up/mypkt.zip"},
        {"/up/mypkt.pak", "/up/mypkt.pak"},
        {"/up.d/mypkt", "/up.d/mypkt.zip"},  // the dot is in a directory, not the file
        {"mypkt", "mypkt.zip"},
        {"mypkt.", "mypkt.zip"},
        {"c:\\up\\mypkt", "c:\\up\\mypkt.zip"},
    };
    // Each Case is copied, so c.in can be changed in place and compared with c.out.
    for (Case c : cases) {
        quib::addReplyExtension(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

// Setting the fields one by one moves the answer along the order until nothing is missing.
TEST(FirstMissingSetting, ChecksEditorHostNameUserReplyInThatOrder) {
    UserProfile p;
    const char* expected[] = {"editor", "host", "name", "user", "reply"};
    quib::TextSetting UserProfile::*fields[] = {&UserProfile::editor, &UserProfile::host, &UserProfile::name,
                                                &UserProfile::user, &UserProfile::reply};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(quib::firstMissingSetting(p), expected[i]);
        p.*fields[i] = "x";
    }
    EXPECT_EQ(quib::firstMissingSetting(p), nullptr);
}

// Each test gets its own new directory from mkdtemp, removed with everything in it in TearDown.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quib_config_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
    // The stream is a temporary, so it is flushed and closed before the next statement reads the
    // file.
    void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::string root_;
};

using LoadConfiguration = TempDir;

TEST_F(LoadConfiguration, SharedFileThenUsersFileThenEditor) {
    quib::Environment env;
    auto news = quib::setUpNewsDirectories(root_ + "/news");
    ASSERT_TRUE(news.ok());
    UserProfile p;
    ASSERT_TRUE(quib::setUpUserDirectories(root_ + "/home", p).ok());
    write(root_ + "/news/config", "host shared.example\nuser shared\neditor ed\n");
    write(p.quibDirectory + "/config", "user mine\n");
    write(root_ + "/other", "user other\naddress-book =\n");

    {
        Settings s;
        UserProfile q = p;
        quib::loadConfiguration(env, *news, q, s);
        // host comes only from the shared file, user from the user's file over it, editor from the
        // shared file as EDITOR is unset.
        EXPECT_EQ(q.host, "shared.example");
        EXPECT_EQ(q.user, "mine");
        EXPECT_EQ(q.editor, "ed");
        // Neither file mentions the address book, so the preset from loadConfiguration remains.
        EXPECT_EQ(s.addressBook, p.quibDirectory + "/addrbook");
    }
    {
        env.quibrc = root_ + "/other";  // QUIBRC replaces the quib directory's config
        env.editor = "vi -n";
        Settings s;
        UserProfile q = p;
        quib::loadConfiguration(env, *news, q, s);
        EXPECT_EQ(q.user, "other");
        EXPECT_EQ(q.editor, "vi -n");
        // "address-book =" in the QUIBRC file unsets the preset.
        EXPECT_FALSE(s.addressBook);
    }
    {
        env.quibrc = root_ + "/missing";  // skipped without a word
        Settings s;
        UserProfile q = p;
        quib::loadConfiguration(env, *news, q, s);
        // With QUIBRC set but missing, the user's own config is not read in its place, so the
        // shared file's user remains.
        EXPECT_EQ(q.user, "shared");
    }
}

using Directories = TempDir;

TEST_F(Directories, CreatesTheLayoutAndBuildsReplies) {
    // The path ends in '/', and the overview path must still come out with a single separator.
    auto news = quib::setUpNewsDirectories(root_ + "/a/news/");
    ASSERT_TRUE(news.ok()) << news.status().message();
    EXPECT_EQ(news->overview, root_ + "/a/news/overview");
    // makePath on a directory that exists returns 0, which shows these were created.
    EXPECT_EQ(quib::makePath(news->overview), 0);
    EXPECT_EQ(quib::makePath(news->news), 0);

    UserProfile p;
    // The expected home is built through absolutePath as well, so both sides resolve root_ the
    // same way; ".." and the trailing "." must be gone.
    ASSERT_TRUE(quib::setUpUserDirectories(root_ + "/x/../home/.", p).ok());
    EXPECT_EQ(p.homeDirectory, *quib::absolutePath(root_) + "/home");
    EXPECT_EQ(p.mailDirectory, p.homeDirectory + "/mail");
    EXPECT_EQ(p.repliesDirectory, p.homeDirectory + "/replies");
    for (const std::string& d : {p.quibDirectory, p.mailDirectory, p.newsDirectory})
        EXPECT_EQ(quib::makePath(d), 0) << d;
    // The replies directory is named but must not exist.
    EXPECT_NE(::access(p.repliesDirectory.c_str(), F_OK), 0);
}

TEST_F(Directories, ReportsTheDirectoryThatCannotBeMade) {
    // A regular file where QUIB should be makes the first makePath fail; the message ends with the
    // system's text for that error.
    write(root_ + "/file", "x");
    auto news = quib::setUpNewsDirectories(root_ + "/file");
    ASSERT_FALSE(news.ok());
    EXPECT_EQ(news.status().message(), "cannot create directory " + root_ + "/file: Not a directory");
    ::mkdir((root_ + "/home").c_str(), 0777);
    // home already exists and quib can be made, so the failure is reported for mail, the first
    // that cannot.
    write(root_ + "/home/mail", "x");
    UserProfile p;
    quib::Status s = quib::setUpUserDirectories(root_ + "/home", p);
    EXPECT_EQ(s.message(), "cannot create directory " + root_ + "/home/mail: Not a directory");
}

}  // namespace

namespace {

// The name line ends in a backslash, so readLine is expected to join it with the next line.
const char kGoodConfig[] =
    "# a user's configuration\n"
    "editor = vi %f\n"
    "user demo\n"
    "name = Demo \\\n  User\n"
    "host demo.example\n"
    "reply /tmp/pkt\n"
    "hide X- Path\n"
    "color list-select yellow blue\n"
    "color header-Subject white black\n"
    "speech on\n";

// fmemopen lets the text go through readLine exactly as a file on disk would.
Loaded readText(const std::string& text) {
    Loaded l;
    if (text.empty()) return l;  // fmemopen refuses a zero-sized buffer
    std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    while (auto line = quib::readLine(f)) quib::applyConfigLine(*line, l.profile, l.settings);
    std::fclose(f);
    return l;
}

// Cutting the file at every length, including mid-line and just after the backslash, must not
// crash or misbehave; only the whole file's result is checked.
TEST(ReadConfig, EveryPrefixOfAGoodFileReadsWithoutHarm) {
    const std::string text = kGoodConfig;
    for (std::size_t n = 0; n < text.size(); ++n) readText(text.substr(0, n));
    Loaded whole = readText(text);
    // "Demo " and "  User" joined give three blanks.
    EXPECT_EQ(whole.profile.name, "Demo   User");  // the continuation joins the lines
    // The hide line lists "X-" and "Path", neither covering the other.
    EXPECT_EQ(whole.settings.headerNames.size(), 2u);
    EXPECT_EQ(whole.settings.paletteColors[20], 0x1E);
    EXPECT_TRUE(whole.settings.speech);
}

// Random lines mixing real keys, separators and raw bytes must never break the settings'
// invariants.
TEST(ApplyConfigLine, SeededRandomLinesKeepTheSettingsSound) {
    // Lines assembled from real keys, separators, colour words and raw bytes.
    const char* pieces[] = {"editor",
                            "color",
                            "hide",
                            "show",
                            "speech",
                            "charset",
                            "quote",
                            "header-",
                            "list-select",
                            "yellow",
                            "16",
                            "-1",
                            "on",
                            "=",
                            " ",
                            "\t",
                            "\\",
                            "#",
                            "\r",
                            "\n",
                            "15",
                            "next-screen-context-lines",
                            "99999999999999999999"};
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run builds the same lines; the
    // low eight bits are dropped from each result.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    Loaded l;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // k runs from at most 7 down to 0, giving one to eight pieces per line.
        for (int k = int(next() % 8); k >= 0; --k) {
            // One piece in four is a single random byte, which may be NUL, CR or a newline.
            if (next() % 4 == 0)
                line.push_back(char(next() & 0xFF));
            else
                line += pieces[next() % (sizeof pieces / sizeof pieces[0])];
            if (next() % 2) line.push_back(' ');
        }
        quib::applyConfigLine(line, l.profile, l.settings);
        // The header-colour limit is checked after every line, not only at the end.
        ASSERT_LE(l.settings.headerColors.size(), quib::kMaxHeaderColors);
    }
    // No element names roles 4 and 14-16, so no line can have set them.
    for (std::size_t role : {4, 14, 15, 16}) EXPECT_FALSE(l.settings.paletteColors[role]) << role;
}

}  // namespace

namespace {

// The rule as stated: a word is added unless it begins with a name already listed.
std::vector<std::string> naiveList(const std::vector<std::string>& words) {
    // The plain rule, comparing each word with every kept name: quadratic, but clearly right, as a
    // reference for isCovered.
    std::vector<std::string> names;
    for (const std::string& w : words) {
        bool covered = false;
        for (const std::string& n : names) covered = covered || quib::startsWithNoCase(w, n);
        if (!covered) names.push_back(w);
    }
    return names;
}

// Checks the sorted-set shortcut of isCovered against naiveList on many random lines.
TEST(ApplyConfigLine, HeaderListMatchesTheStatedRuleOnSeededWords) {
    // A three-letter alphabet in both cases makes prefixes of each other common.
    const char letters[] = "abcABC";
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> words;
        // Odd rounds use hide and even ones show; both keys build the list the same way.
        std::string line = round % 2 ? "hide" : "show";
        // Up to 29 words of one to five letters each; a round with no words checks that the list
        // comes out empty.
        for (int i = int(next() % 30); i > 0; --i) {
            std::string w;
            for (int k = 1 + int(next() % 5); k > 0; --k) w.push_back(letters[next() % 6]);
            words.push_back(w);
            line += " " + w;
        }
        Loaded l = apply({line});
        ASSERT_EQ(l.settings.headerNames, naiveList(words)) << line;
    }
}

// All names have the same length and differ, so none begins another and every word must be
// searched in full.
TEST(ApplyConfigLine, AHugeHeaderListStaysFast) {
    // 150 000 names none of which begins another: the stated rule's pairwise
    // comparison took minutes here.
    std::string line = "hide";
    char word[16];
    for (int i = 0; i < 150000; ++i) {
        // " w" and six digits make nine bytes with the NUL, within the 16 of `word`; 149999 still
        // fits six digits.
        std::snprintf(word, sizeof word, " w%06d", i);
        line += word;
    }
    Loaded l = apply({line});
    // Every name is kept, since none is covered.
    EXPECT_EQ(l.settings.headerNames.size(), 150000u);
}

}  // namespace
