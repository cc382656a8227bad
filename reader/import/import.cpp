// Command line and environment of quib-import.
#include "reader/import/import.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "reader/import/importer.h"
#include "reader/import/news_check.h"
#include "reader/import/news_writer.h"
#include "reader/import/settings.h"

namespace quib {
namespace {

// The text shown for --help and, after the error, for bad usage.
constexpr const char* kUsage =
    "usage: quib-import [options] FILE...\n"
    "       quib-import --expire | --check\n"
    "Imports SOUP packets (zip files or directories holding AREAS), mailboxes and\n"
    "news batches into the news database in $QUIB and the INBOX in $HOME/mail.\n"
    "\n"
    "  --mail          store plain files as mail, whatever their content\n"
    "  --news          store plain files as news, whatever their content\n"
    "  --new-groups    add every group named in Newsgroups to the active file\n"
    "  --keep-status   mail keeps its own X-Status (moving a folder in) instead of\n"
    "                  being marked new\n"
    "  --keep          keep the inputs (the default)\n"
    "  --delete-after  remove each input once all of it is imported and on disk\n"
    "  --expire        remove articles older than their groups' expire days\n"
    "  --check         verify the news database without changing it\n"
    "  --quiet         report problems only\n"
    "  --help          show this text\n";

struct Arguments {
    ImportSettings settings;
    std::vector<std::string> files;
    bool expire = false;
    bool check = false;
    bool help = false;
};

// Returns an error text for bad usage.
std::string parseArguments(int argc, char** argv, Arguments& args) {
    // Cleared by "--": every later argument is a file, even one that starts with '-'. A lone "-"
    // is also taken as a file.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            if (a == "--help" || a == "-h") {
                args.help = true;
            } else if (a == "--mail") {
                // When options conflict, the later one wins: --mail against --news, and --keep
                // against --delete-after.
                args.settings.forcedKind = MessageKind::Mail;
            } else if (a == "--news") {
                args.settings.forcedKind = MessageKind::News;
            } else if (a == "--new-groups") {
                args.settings.addNewGroups = true;
            } else if (a == "--keep-status") {
                args.settings.keepStatus = true;
            } else if (a == "--keep") {
                args.settings.deleteAfter = false;
            } else if (a == "--delete-after") {
                args.settings.deleteAfter = true;
            } else if (a == "--expire") {
                args.expire = true;
            } else if (a == "--check") {
                args.check = true;
            } else if (a == "--quiet" || a == "-q") {
                args.settings.quiet = true;
            } else {
                return "unknown option " + a;
            }
        } else {
            args.files.push_back(a);
        }
    }
    // Help skips the checks below, so "--help --check x" still shows the usage.
    if (args.help) return "";
    // --check may not be combined with --expire or with files.
    if (args.check && (args.expire || !args.files.empty())) return "--check stands alone";
    // At least one of --check, --expire or a file is needed.
    if (!args.check && !args.expire && args.files.empty()) return "no file to import";
    return "";
}

// On error the value is returned as given. lexically_normal removes "." and ".." without resolving
// links and keeps a trailing slash: "q/../quib/" under /home/u becomes "/home/u/quib/".
std::string absoluteDir(const char* value) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(value, ec);
    return ec ? std::string(value) : p.lexically_normal().string();
}

std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

int runImport(int argc, char** argv) {
    Arguments args;
    if (std::string error = parseArguments(argc, argv, args); !error.empty()) {
        std::fprintf(stderr, "quib-import: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const char* quib = std::getenv("QUIB");
    const char* home = std::getenv("HOME");
    // QUIB is always required; HOME is needed only when files are imported, which is checked
    // below.
    if (quib == nullptr || *quib == '\0') {
        std::fprintf(stderr, "quib-import: QUIB is not set\n");
        return 2;
    }
    ImportSettings& s = args.settings;
    s.quibDir = withoutTrailingSlash(absoluteDir(quib));
    std::string userConfig;
    if (home != nullptr && *home != '\0') {
        std::string homeDir = withoutTrailingSlash(absoluteDir(home));
        s.mailDir = homeDir + "/mail";
        userConfig = homeDir + "/quib/config";
    }
    // A non-empty QUIBRC replaces the user config path derived from HOME.
    if (const char* rc = std::getenv("QUIBRC"); rc != nullptr && *rc != '\0') userConfig = rc;
    std::error_code ec;
    // The empty suffix creates QUIB itself; all three directories exist before anything is opened.
    for (const char* sub : {"", "/overview", "/news"}) {
        std::filesystem::create_directories(s.quibDir + sub, ec);
        if (ec) {
            std::fprintf(stderr, "quib-import: %s%s: %s\n", s.quibDir.c_str(), sub, ec.message().c_str());
            return 1;
        }
    }
    s.uncompress = uncompressTemplate(s.quibDir, userConfig);
    s.host = textSetting(s.quibDir, userConfig, "host").value_or("localhost");
    s.now = std::time(nullptr);
    // Progress lines go only to a terminal on standard error, and never with --quiet.
    s.progress = !s.quiet && ::isatty(2);

    if (args.check) {
        // Problems go to standard output; any problem makes the exit status 1.
        std::vector<std::string> problems = checkNewsDatabase(s.quibDir, s.wait);
        for (const std::string& p : problems) std::printf("%s\n", p.c_str());
        if (problems.empty() && !s.quiet) std::printf("%s: no problems found\n", s.quibDir.c_str());
        return problems.empty() ? 0 : 1;
    }
    bool ok = true;
    if (!args.files.empty()) {
        if (s.mailDir.empty()) {
            std::fprintf(stderr, "quib-import: HOME is not set\n");
            return 2;
        }
        Importer importer(s, stderr);
        ok = importer.run(args.files);
    }
    // Expire runs even after a failed import; if expire succeeds, the exit status reflects the
    // import.
    if (args.expire) {
        NewsOptions options;
        options.wait = s.wait;
        options.now = s.now;
        Result<std::unique_ptr<NewsWriter>> news = NewsWriter::open(s.quibDir, options);
        // A failed open is carried into the report, so both failures reach the one error path
        // below.
        Result<NewsWriter::ExpireReport> report = news.ok() ? (*news)->expire() : news.status();
        if (!report.ok()) {
            std::fprintf(stderr, "quib-import: expire: %s\n", report.status().message().c_str());
            return 1;
        }
        if (!s.quiet)
            std::fprintf(stderr, "expired %llu overview records, %llu history entries, %llu spool files\n",
                         (unsigned long long)report->recordsDropped,
                         (unsigned long long)report->historyRemoved,
                         (unsigned long long)report->spoolFilesRemoved);
    }
    return ok ? 0 : 1;
}

}  // namespace quib
