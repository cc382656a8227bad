// The reader's program-wide settings: what the command line chose, who the
// user is and where the files are, and what the configuration files set.
//
// Start-up (reader/app) fills all three before any screen runs and nothing
// changes them afterwards; news and mail code read them through the
// accessors at the bottom.  The store, the screen library and the regular
// expressions never read them: they get what they need as arguments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// ---- Chosen on the command line -------------------------------------------

enum class StartMode { News, Inbox, Folders, Replies };

struct StartOptions {
    int readAhead = 25;                     // -a: articles read by one read-ahead command
    bool directVideo = true;                // -b turns it off: write to the terminal at once
    std::uint8_t columnSeparator = 0xB3;    // -c: drawn between list columns (code page 437 byte)
    char32_t columnSeparatorCharacter = 0;  // -c given as a UTF-8 character above ASCII, else 0
    int screenRows = 0;                     // -h: >0 top rows, <0 bottom rows, 0 whole screen
    bool restricted = false;                // -s: no shell, saves only below the home directory
    StartMode startMode = StartMode::News;  // -m, -f, -r: the last one given wins
};

// ---- The user and the user's directories ----------------------------------

// Text settings are null when unset; a later configuration line may unset
// one that an earlier line set.
using TextSetting = std::optional<std::string>;

struct UserProfile {
    TextSetting user;  // required: the local part of the user's address
    TextSetting name;  // required: the user's full name
    TextSetting host;  // required: the domain part of the user's address
    TextSetting organization;
    TextSetting replyTo;
    TextSetting cc;
    TextSetting bcc;
    std::string homeDirectory;     // HOME, made absolute
    std::string mailDirectory;     // home/mail: the mail folders
    std::string newsDirectory;     // home/news: where relative save names go
    std::string quibDirectory;     // home/quib: config, addrbook, newsrc, readart
    std::string repliesDirectory;  // home/replies: built, created only when a reply is queued
    TextSetting signature;
    TextSetting editor;  // required
    TextSetting spell;
    TextSetting reply;  // required: the reply packet file
    TextSetting sentMail;
    TextSetting sentNews;
    TextSetting saveMailHeader;
    TextSetting saveNewsHeader;
    TextSetting secretSign;
    TextSetting encrypt;
    TextSetting decryptView;
    TextSetting decrypt;
};

// ---- What the configuration files set -------------------------------------

enum class HeaderMode { Hide, Show };

// The display translation tables; None shows bytes as they are.
enum class Charset { None, Iso8859_1, Iso8859_8 };

// An attribute byte: foreground colour in the low four bits, background in
// the high four, colours in the PC order (0 black, 1 blue, ... 15 white).
using Attribute = std::uint8_t;

// Number of palette roles of the screen library; the configuration sets
// some of them by index (window-border 0 ... list-select 20).
constexpr std::size_t kPaletteSize = 21;
constexpr std::size_t kMaxHeaderColors = 20;

struct HeaderColor {
    std::string prefix;  // header-name prefix, compared without regard to case
    Attribute attribute;
};

struct ArticleColors {
    Attribute header = 0x03;  // cyan on black
    Attribute body = 0x02;    // green on black
    Attribute quoted = 0x06;  // brown on black
    Attribute more = 0x20;    // black on green
};

struct Settings {
    TextSetting addressBook;  // preset to quib directory + "addrbook" before the files are read
    TextSetting quotePrefix = "> ";
    TextSetting compress = "zip -q -j -m %f %d/*";  // packs the replies area
    TextSetting uncompress = "unzip -o -qq %f -d %d";
    bool addressComments = false;
    bool keyHelpShown = true;  // key `message`
    bool speech = false;
    int joinTruncatedSubjects = 0;
    std::int16_t nextScreenContextLines = 0;
    Charset charset = Charset::None;
    HeaderMode headerMode = HeaderMode::Hide;
    std::vector<std::string> headerNames;
    std::vector<HeaderColor> headerColors;  // at most kMaxHeaderColors
    ArticleColors articleColors;
    // Palette entries set by `color` lines, by role index.  Unset roles keep
    // the screen library's default for the palette in use (colour or
    // black-and-white), which is only known once the terminal is open.
    std::array<std::optional<Attribute>, kPaletteSize> paletteColors;
};

// ---- Rules over the settings, for the article and message views ----------

// Whether a header line (e.g. "Path: a!b") is hidden under the hide/show
// rules.  A "Newsgroups: " line that begins with a listed name is shown
// exactly when the article is cross-posted.
bool isHeaderHidden(const Settings& settings, std::string_view headerLine);

// The attribute of a header line: the first `header-` colour whose name
// begins the line, else the article view's header colour.
Attribute headerLineColor(const Settings& settings, std::string_view headerLine);

// Whether a body line is drawn in the quoted colour: it begins with ':' or
// '|', or has '>' among its first eight characters.
bool isQuotedLine(std::string_view bodyLine);

// The attribute of a body line: the quoted colour or the body colour.
Attribute bodyLineColor(const Settings& settings, std::string_view bodyLine);

// ---- The program's one set of each ----------------------------------------

StartOptions& startOptions();
UserProfile& userProfile();
Settings& settings();

}  // namespace quib
