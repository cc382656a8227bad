/*
 * Reads the reader's configuration: applyConfigLine takes the first word of a line as a key, looks
 * it up case-blind in kKeys, and lets the key's Form decide how the rest is read: as text, on/off,
 * a number, a charset name, a header list or a colour line. readConfigFile feeds a file's lines
 * through it, and loadConfiguration runs the shared file, then the user's or QUIBRC's, then
 * EDITOR, over the same profile and settings, so each later source overrides the earlier. The
 * directory set-up functions build and create the news and user layouts, stopping at the first
 * directory that cannot be made.
 */
#include "reader/app/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace quib {

namespace {

// Separators of a key line's words.  Colour lines split their own words
// at blanks and tabs only.
constexpr std::string_view kKeySeparators = " \t\n=";
// Without '=' here, "list-select=yellow blue" yields the element word "list-select=yellow" and no
// third word, so that line has no effect.
constexpr std::string_view kColorSeparators = " \t";

// Splits off the next word of `rest`, skipping separators before it.
std::optional<std::string_view> nextWord(std::string_view& rest, std::string_view separators) {
    // A word is never empty, because it starts at a non-separator and runs to the next separator
    // or the end.
    std::size_t start = rest.find_first_not_of(separators);
    if (start == std::string_view::npos) {
        // Emptying `rest` when only separators remain makes the caller's next call return nothing
        // as well, which ends loops like applyHeaderRule's.
        rest = {};
        return std::nullopt;
    }
    std::size_t end = rest.find_first_of(separators, start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(start, end - start);
    // The separator after the word stays in `rest`. For "  ab=cd" with key separators the word is
    // "ab" and `rest` becomes "=cd"; applyConfigLine uses that leftover to tell "key" from "key
    // =".
    rest.remove_prefix(end);
    return word;
}

// Form picks how the words after the key are read; Target picks which setting the result goes to
// when one Form serves several keys.
enum class Form { Text, OnOff, Number, Word, List, Color };

enum class Target {
    // Text settings of the profile or of the settings: see kTextTargets.
    Text,
    AddressComments,
    KeyHelp,
    Speech,
    JoinTruncatedSubjects,
    NextScreenContextLines,
    Charset,
    Hide,
    Show,
    Color,
};

// In the table every Form::Text entry sets exactly one of the two member pointers and every other
// entry sets neither; applyConfigLine relies on this to pick the field.
struct Key {
    std::string_view name;
    Form form;
    Target target;
    TextSetting UserProfile::*profileText = nullptr;
    TextSetting Settings::*settingsText = nullptr;
};

// Names are matched without regard to case, so "Bcc" is also found as "bcc"; only whole names
// match, so "decrypt" never picks up "decrypt-view".
const Key kKeys[] = {
    {"address-book", Form::Text, Target::Text, nullptr, &Settings::addressBook},
    {"address-comments", Form::OnOff, Target::AddressComments},
    {"Bcc", Form::Text, Target::Text, &UserProfile::bcc},
    {"Cc", Form::Text, Target::Text, &UserProfile::cc},
    {"charset", Form::Word, Target::Charset},
    {"color", Form::Color, Target::Color},
    {"compress", Form::Text, Target::Text, nullptr, &Settings::compress},
    {"decrypt", Form::Text, Target::Text, &UserProfile::decrypt},
    {"decrypt-view", Form::Text, Target::Text, &UserProfile::decryptView},
    {"editor", Form::Text, Target::Text, &UserProfile::editor},
    {"encrypt", Form::Text, Target::Text, &UserProfile::encrypt},
    {"hide", Form::List, Target::Hide},
    {"host", Form::Text, Target::Text, &UserProfile::host},
    {"join-truncated-subjects", Form::Number, Target::JoinTruncatedSubjects},
    {"message", Form::OnOff, Target::KeyHelp},
    {"name", Form::Text, Target::Text, &UserProfile::name},
    {"next-screen-context-lines", Form::Number, Target::NextScreenContextLines},
    {"Organization", Form::Text, Target::Text, &UserProfile::organization},
    {"quote", Form::Text, Target::Text, nullptr, &Settings::quotePrefix},
    {"reply", Form::Text, Target::Text, &UserProfile::reply},
    {"Reply-To", Form::Text, Target::Text, &UserProfile::replyTo},
    {"save-mail-header", Form::Text, Target::Text, &UserProfile::saveMailHeader},
    {"save-news-header", Form::Text, Target::Text, &UserProfile::saveNewsHeader},
    {"secret-sign", Form::Text, Target::Text, &UserProfile::secretSign},
    {"sent-mail", Form::Text, Target::Text, &UserProfile::sentMail},
    {"sent-news", Form::Text, Target::Text, &UserProfile::sentNews},
    {"show", Form::List, Target::Show},
    {"signature", Form::Text, Target::Text, &UserProfile::signature},
    {"speech", Form::OnOff, Target::Speech},
    {"spell", Form::Text, Target::Text, &UserProfile::spell},
    {"uncompress", Form::Text, Target::Text, nullptr, &Settings::uncompress},
    {"user", Form::Text, Target::Text, &UserProfile::user},
};

// Linear scan returning the first entry whose name equals `name` case-blind; null for an unknown
// key, which the caller ignores.
const Key* findKey(std::string_view name) {
    for (const Key& k : kKeys)
        if (equalsNoCase(k.name, name)) return &k;
    return nullptr;
}

// ---- colour lines ----------------------------------------------------------

constexpr std::string_view kColorNames[16] = {
    "BLACK",    "BLUE",      "GREEN",      "CYAN",      "RED",      "MAGENTA",      "BROWN",  "LIGHTGRAY",
    "DARKGRAY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE",
};

// `word` comes from nextWord and so is never empty, which makes word[0] readable. A leading digit
// selects the decimal form, so "14" is 14 and "14x" is 14 too; "-1" does not start with a digit,
// fails the name lookup and is rejected.
std::optional<int> parseColor(std::string_view word) {
    if (word[0] >= '0' && word[0] <= '9') {
        long long n = parseDecimal(word);
        if (n >= 0 && n <= 15) return int(n);
        return std::nullopt;
    }
    for (int i = 0; i < 16; ++i)
        if (equalsNoCase(kColorNames[i], word)) return i;
    return std::nullopt;
}

// Maps an element name of a colour line to its slot in settings.paletteColors.
struct PaletteElement {
    std::string_view name;
    std::size_t index;
};

// Role 4 and the message window's roles 14-16 have no element.
const PaletteElement kPaletteElements[] = {
    {"window-border", 0},  {"window-title", 1}, {"window-text", 2}, {"menu-border", 3},
    {"menu-text", 5},      {"menu-select", 6},  {"menu-hotkey", 7}, {"menu-select-hotkey", 8},
    {"form-border", 9},    {"form-title", 10},  {"form-text", 11},  {"form-active", 12},
    {"form-inactive", 13}, {"list-border", 17}, {"list-title", 18}, {"list-text", 19},
    {"list-select", 20},
};

// Needs three words: element, foreground and background. Anything missing or a colour that does
// not parse leaves every setting as it was; words after the third are ignored.
void applyColor(std::string_view rest, Settings& settings) {
    auto element = nextWord(rest, kColorSeparators);
    auto fgWord = nextWord(rest, kColorSeparators);
    auto bgWord = nextWord(rest, kColorSeparators);
    if (!element || !fgWord || !bgWord) return;
    auto fg = parseColor(*fgWord);
    auto bg = parseColor(*bgWord);
    if (!fg || !bg) return;
    // Foreground in the low four bits, background in the high four: yellow (14) on blue (1) gives
    // 14 + 16 = 30, 0x1E.
    Attribute attribute = Attribute(*fg + 16 * *bg);

    ArticleColors& article = settings.articleColors;
    // The four article-view names are matched exactly before the "header-" prefix, so "header"
    // alone colours the article header rather than adding a header rule.
    if (equalsNoCase(*element, "header")) {
        article.header = attribute;
    } else if (equalsNoCase(*element, "body")) {
        article.body = attribute;
    } else if (equalsNoCase(*element, "quoted")) {
        article.quoted = attribute;
    } else if (equalsNoCase(*element, "more")) {
        article.more = attribute;
    } else if (startsWithNoCase(*element, "header-")) {
        // Drops the seven characters of "header-"; the rest, kept as written, is the header prefix
        // to colour.
        std::string_view prefix = element->substr(7);
        // A prefix already listed (compared without case) takes the new colour even when the list
        // is full; only new prefixes are subject to the kMaxHeaderColors limit.
        for (HeaderColor& c : settings.headerColors) {
            if (equalsNoCase(c.prefix, prefix)) {
                c.attribute = attribute;
                return;
            }
        }
        if (settings.headerColors.size() < kMaxHeaderColors)
            settings.headerColors.push_back({std::string(prefix), attribute});
    } else {
        // An element that names neither an article part, a header rule nor a palette element is
        // ignored.
        for (const PaletteElement& e : kPaletteElements) {
            if (equalsNoCase(e.name, *element)) {
                settings.paletteColors[e.index] = attribute;
                return;
            }
        }
    }
}

// ---- header rules ----------------------------------------------------------

std::string lowered(std::string_view text) {
    // Lower-cases ASCII letters only; other bytes, including 128-255, are copied unchanged.
    std::string s(text);
    for (char& c : s) c = asciiLower(c);
    return s;
}

// Whether some name of `names` (all lower case) begins `word` (lower case).
// Every name that begins `word` sorts between itself and `word`, so it also
// begins the largest name not after `word`; when that one does not begin
// `word` either, only their common prefix can still hold a covering name.
// This keeps a huge list line from costing words x names comparisons.
bool isCovered(const std::set<std::string>& names, std::string word) {
    // Each pass either returns or shortens `word`: a `before` that is not a prefix of `word` yet
    // sorts at or below it cannot have `word` as its own prefix, so `common` is less than the
    // word's length. With names {"from", "subject"}, "from:x" finds "from" and is covered; "subj"
    // finds "from", shares nothing, shrinks to "" and is not covered.
    while (!word.empty()) {
        auto it = names.upper_bound(word);
        // No name sorts at or before `word`, and any name that begins `word` would, so nothing
        // covers it.
        if (it == names.begin()) return false;
        const std::string& before = *--it;
        std::size_t common = 0;
        while (common < before.size() && common < word.size() && before[common] == word[common]) ++common;
        if (common == before.size()) return true;
        word.resize(common);
    }
    return false;
}

// Clearing first makes the last hide or show line replace any earlier list rather than add to it.
// Words are separated by blanks, tabs and '='; they are compared in lower case through `names` but
// stored as written.
void applyHeaderRule(std::string_view rest, HeaderMode mode, Settings& settings) {
    settings.headerNames.clear();
    std::set<std::string> names;
    while (auto word = nextWord(rest, kKeySeparators)) {
        std::string key = lowered(*word);
        if (isCovered(names, key)) continue;
        names.insert(std::move(key));
        // The original spelling is kept, so "Subject" stays "Subject" although "subject" is what
        // was compared.
        settings.headerNames.emplace_back(*word);
    }
    settings.headerMode = mode;
}

}  // namespace

// Each call handles one line on its own; only the `profile` and `settings` fields that the line's
// key selects change.
void applyConfigLine(std::string_view line, UserProfile& profile, Settings& settings) {
    // A value is C text to every command it reaches, so a NUL ends the line.
    line = line.substr(0, line.find('\0'));
    // Only the first line counts; anything after a newline is ignored.
    line = line.substr(0, line.find('\n'));
    // A file written on DOS or Windows ends its lines in CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view rest = line;
    auto keyWord = nextWord(rest, kKeySeparators);
    // No word means a blank line or one of separators only, such as "="; a key word starting with
    // '#' makes the whole line a comment.
    if (!keyWord || (*keyWord)[0] == '#') return;
    const Key* key = findKey(*keyWord);
    // Unknown keys are ignored without a message.
    if (key == nullptr) return;

    switch (key->form) {
        case Form::Text: {
            TextSetting& setting =
                key->profileText ? profile.*(key->profileText) : settings.*(key->settingsText);
            // `rest` is empty only when the key word ended the line, as in "editor" or "editor\n"
            // once the newline is cut; "editor =" leaves "=" in `rest` and unsets the value below.
            if (rest.empty()) return;  // the key alone leaves the setting as it was
            // Blanks, tabs and '=' are skipped only before the value; inner and trailing ones are
            // kept, so "signature = a=b # c" stores "a=b # c".
            std::size_t start = rest.find_first_not_of(" \t=");
            if (start == std::string_view::npos)
                setting.reset();
            else
                setting = std::string(rest.substr(start));
            return;
        }
        case Form::OnOff: {
            auto word = nextWord(rest, kKeySeparators);
            if (!word) return;
            // Only "on", in any case, turns a setting on; every other word turns it off.
            bool on = equalsNoCase(*word, "on");
            if (key->target == Target::AddressComments) settings.addressComments = on;
            if (key->target == Target::KeyHelp) settings.keyHelpShown = on;
            if (key->target == Target::Speech) settings.speech = on;
            return;
        }
        case Form::Number: {
            auto word = nextWord(rest, kKeySeparators);
            if (!word) return;
            if (key->target == Target::JoinTruncatedSubjects)
                settings.joinTruncatedSubjects = int(parseDecimal(*word));
            if (key->target == Target::NextScreenContextLines)
                settings.nextScreenContextLines = std::int16_t(parseDecimal(*word, INT16_MIN, INT16_MAX));
            return;
        }
        case Form::Word: {  // charset
            auto word = nextWord(rest, kKeySeparators);
            if (!word) return;
            // An unrecognised name resets the charset to None instead of keeping the previous
            // choice.
            if (equalsNoCase(*word, "ISO-8859-1"))
                settings.charset = Charset::Iso8859_1;
            else if (equalsNoCase(*word, "ISO-8859-8"))
                settings.charset = Charset::Iso8859_8;
            else
                settings.charset = Charset::None;
            return;
        }
        case Form::List:
            // Both list keys share one reader; only the mode they set differs.
            applyHeaderRule(rest, key->target == Target::Hide ? HeaderMode::Hide : HeaderMode::Show,
                            settings);
            return;
        case Form::Color:
            applyColor(rest, settings);
            return;
    }
}

void readConfigFile(const std::string& path, UserProfile& profile, Settings& settings) {
    // The deleter closes the file on every return; a failed fopen leaves the pointer null, and the
    // file is skipped.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file) return;
    while (auto line = readLine(file.get())) applyConfigLine(*line, profile, settings);
}

namespace {

// An empty value is treated as unset, as the Environment comment explains.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Takes errno as left by the makePath that just failed, so it must be called before anything else
// can change errno.
Status cannotCreate(const std::string& path) {
    return Status::ioError(errno, "cannot create directory " + path);
}

}  // namespace

// Order follows the struct's members: QUIB, HOME, QUIBRC, EDITOR.
Environment Environment::fromProcess() {
    return {variable("QUIB"), variable("HOME"), variable("QUIBRC"), variable("EDITOR")};
}

// The root is made first, then its two subdirectories; the loop stops at the first failure and
// names that directory.
Result<NewsDirectories> setUpNewsDirectories(const std::string& quib) {
    NewsDirectories dirs{quib, joinPath(quib, "overview"), joinPath(quib, "news")};
    for (const std::string* dir : {&dirs.root, &dirs.overview, &dirs.news})
        if (makePath(*dir) != 0) return cannotCreate(*dir);
    return dirs;
}

// An error from absolutePath is returned as it is. Since homeDirectory is absolute, every path
// built from it is too; the replies directory is built but deliberately not in the creation list.
Status setUpUserDirectories(const std::string& home, UserProfile& profile) {
    Result<std::string> absolute = absolutePath(home);
    if (!absolute.ok()) return absolute.status();
    profile.homeDirectory = *absolute;
    profile.quibDirectory = joinPath(profile.homeDirectory, "quib");
    profile.mailDirectory = joinPath(profile.homeDirectory, "mail");
    profile.newsDirectory = joinPath(profile.homeDirectory, "news");
    profile.repliesDirectory = joinPath(profile.homeDirectory, "replies");
    for (const std::string* dir :
         {&profile.homeDirectory, &profile.quibDirectory, &profile.mailDirectory, &profile.newsDirectory})
        if (makePath(*dir) != 0) return cannotCreate(*dir);
    return Status();
}

// The address-book preset comes before both files so that either can replace it, or unset it with
// "address-book ="; QUIBRC, when set, is read instead of the user's own config, not in addition to
// it.
void loadConfiguration(const Environment& env, const NewsDirectories& news, UserProfile& profile,
                       Settings& settings) {
    settings.addressBook = joinPath(profile.quibDirectory, "addrbook");
    readConfigFile(joinPath(news.root, "config"), profile, settings);
    readConfigFile(env.quibrc ? *env.quibrc : joinPath(profile.quibDirectory, "config"), profile, settings);
    // EDITOR is applied last, so it overrides an editor line in either file.
    if (env.editor) profile.editor = *env.editor;
}

// The order of these checks fixes which setting is reported first when several are missing.
const char* firstMissingSetting(const UserProfile& profile) {
    if (!profile.editor) return "editor";
    if (!profile.host) return "host";
    if (!profile.name) return "name";
    if (!profile.user) return "user";
    if (!profile.reply) return "reply";
    return nullptr;
}

void addReplyExtension(std::string& reply) {
    std::size_t slash = reply.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = reply.rfind('.');
    if (dot == std::string::npos || dot < base)
        reply += ".zip";
    else if (dot + 1 == reply.size())
        reply += "zip";  // "name." has a dot but no extension: not "name..zip"
}

}  // namespace quib
