/*
 * Decides how article lines are hidden and coloured from the global Settings. Settings lives, with
 * the start options and the user profile, in a function-local static created on first use.
 */
#include "reader/app/base/settings.h"

#include "reader/app/base/text.h"

namespace quib {

bool isHeaderHidden(const Settings& settings, std::string_view headerLine) {
    bool listed = false;
    for (const std::string& name : settings.headerNames) {
        if (startsWithNoCase(headerLine, name)) {
            listed = true;
            break;
        }
    }
    // An unlisted line is hidden only in Show mode, where the list names what to show; a listed
    // line is hidden in Hide mode.
    if (!listed) return settings.headerMode == HeaderMode::Show;
    constexpr std::string_view kNewsgroups = "Newsgroups: ";
    // A listed Newsgroups line is hidden for a single group and shown when cross-posted, whatever
    // the mode: "Newsgroups: a.b" is hidden, "Newsgroups: a,b" is shown.
    if (startsWithNoCase(headerLine, kNewsgroups))
        return headerLine.substr(kNewsgroups.size()).find(',') == std::string_view::npos;
    return settings.headerMode == HeaderMode::Hide;
}

Attribute headerLineColor(const Settings& settings, std::string_view headerLine) {
    for (const HeaderColor& c : settings.headerColors)
        if (startsWithNoCase(headerLine, c.prefix)) return c.attribute;
    return settings.articleColors.header;
}

bool isQuotedLine(std::string_view bodyLine) {
    if (bodyLine.empty()) return false;
    if (bodyLine[0] == ':' || bodyLine[0] == '|') return true;
    // A '>' within the first 8 characters marks a quote, so "bob> hi" counts while "long text > x"
    // does not.
    return bodyLine.substr(0, 8).find('>') != std::string_view::npos;
}

Attribute bodyLineColor(const Settings& settings, std::string_view bodyLine) {
    return isQuotedLine(bodyLine) ? settings.articleColors.quoted : settings.articleColors.body;
}

// Each accessor returns one shared instance, created on its first call.
StartOptions& startOptions() {
    static StartOptions options;
    return options;
}

UserProfile& userProfile() {
    static UserProfile profile;
    return profile;
}

Settings& settings() {
    static Settings values;
    return values;
}

}  // namespace quib
