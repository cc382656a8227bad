// The configuration files, the environment and the directory layout.
//
// A configuration file is read line by line; each line is handled on its
// own by applyConfigLine, a pure function over the text, so the whole format
// is tested with tables of lines.  Unknown keys, bad colour lines and lines
// without a value are ignored without a message; a file that cannot be
// opened is skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reader/app/base/base.h"

namespace quib {

// Applies one configuration line.  The line may carry its final newline;
// a NUL byte ends it, as does a CR before the newline.
void applyConfigLine(std::string_view line, UserProfile& profile, Settings& settings);

// Applies every line of the file at `path`; a file that cannot be opened is skipped.
void readConfigFile(const std::string& path, UserProfile& profile, Settings& settings);

// The environment as quib reads it.  An empty value counts as unset: an
// empty QUIB or HOME would put the news database or the user's files at the
// root or in whatever directory quib happens to start in.
struct Environment {
    std::optional<std::string> quib;
    std::optional<std::string> home;
    std::optional<std::string> quibrc;
    std::optional<std::string> editor;

    static Environment fromProcess();
};

// The news database's directories.  The store takes them over when it is built.
struct NewsDirectories {
    std::string root;      // QUIB
    std::string overview;  // QUIB/overview
    std::string news;      // QUIB/news: the spool
};

// Creates QUIB (with any missing parents), its "overview" and "news".
// Fails with the directory that could not be made.
Result<NewsDirectories> setUpNewsDirectories(const std::string& quib);

// Makes HOME absolute, creates it and its "quib", "mail" and "news"; builds
// "replies" without creating it.  Fails with the directory that could not be made.
Status setUpUserDirectories(const std::string& home, UserProfile& profile);

// Loading in order: the address book preset, QUIB/config, then QUIBRC or the
// quib directory's config, then EDITOR over the editor setting.
void loadConfiguration(const Environment& env, const NewsDirectories& news, UserProfile& profile,
                       Settings& settings);

// The first required setting that is unset, in the order editor, host, name,
// user, reply; null when all are set.
const char* firstMissingSetting(const UserProfile& profile);

// A reply file name without an extension in its last component gets ".zip".
void addReplyExtension(std::string& reply);

}  // namespace quib
