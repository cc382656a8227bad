// Shows that paging through an article costs memory that does not follow the
// article's bytes: for each size a spool file with one article and a history
// are generated (fixed seed, before any clock starts) in $TMPDIR; a child
// process opens the article through the history, pages from the first page
// to the last with PgDn, then back 200 pages with PgUp, and reports the time
// per page; its peak resident size comes from wait4.  The only part of the
// view that grows with the article is the row-start index, 8 bytes per
// 64 screen rows reached, which is printed beside it.
//
// Usage: view_bench [runs (default 5)] [sizes in MB (default 1 10 50)]
// Times are in-process (the page loop only, history open, file cached);
// nothing is synced.  Sizes run interleaved: 1 10 50 1 10 50 ...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../bench_util.h"
#include "reader/news/news.h"

namespace {

constexpr std::uint32_t kDay = 20000;

struct ChildResult {
    double usPerPage = 0;
    long pages = 0;
};

// Writes $dir/news/20000 with one article of about `bytes` bytes and the
// history that finds it.
void makeDatabase(const std::string& dir, long long bytes) {
    std::filesystem::create_directories(dir + "/news");
    std::mt19937 rng(42);
    std::string text =
        "Path: a!b!c\nFrom: bench@example.org\nSubject: a long article\nMessage-ID: <big@x>\n\n";
    std::string line;
    while (static_cast<long long>(text.size()) < bytes) {
        line.clear();
        int len = int(rng() % 100);
        if (rng() % 50 == 0) len += 300;  // now and then a line that wraps
        if (rng() % 10 == 0) line += "> ";
        for (int i = 0; i < len; ++i)
            line += char(rng() % 9 == 0 ? (rng() % 3 == 0 ? '\t' : ' ') : 'a' + rng() % 26);
        text += line + "\n";
    }
    std::string record = quib::encodeRecordLength(std::uint32_t(text.size())) + text;
    std::FILE* f = std::fopen((dir + "/news/" + std::to_string(kDay)).c_str(), "wb");
    if (f == nullptr || std::fwrite(record.data(), 1, record.size(), f) != record.size() ||
        std::fclose(f) != 0) {
        std::perror(dir.c_str());
        std::exit(1);
    }
    quib::DbmFile history;
    quib::NewsStore store(dir);
    if (!history.create(store.historyBase(), quib::DbmLock::Exclusive).ok() ||
        !history.store("big@x", quib::encodeHistoryValue({0, kDay * quib::kSecondsPerDay})).ok() ||
        !history.close().ok()) {
        std::fprintf(stderr, "cannot write the history in %s\n", dir.c_str());
        std::exit(1);
    }
}

ChildResult runChild(const std::string& dir, long* peakKib) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        quib::HeadlessBackend term(80, 25);
        quib::Screen screen(term);
        quib::Palette palette = quib::Palette::colour();
        quib::RootWindow root(screen, palette);
        quib::NewsStore store(dir);
        if (!store.openHistory().ok()) std::_Exit(2);
        quib::Settings settings;
        settings.headerNames = {"Path", "Message-ID"};
        quib::ArticleView view(
            root, settings,
            [&](const quib::MessageSummary& s) { return quib::openNewsMessage(root, store, s); },
            [](quib::MessageSummary&, bool) { return std::string("--End of article--(0 unread)"); });
        quib::MessageSummary summary;
        summary.messageId = "big@x";
        auto start = std::chrono::steady_clock::now();
        if (!view.show(summary)) std::_Exit(3);
        ChildResult r;
        r.pages = 1;
        while (!view.atEnd()) {
            view.pageDown();
            ++r.pages;
        }
        for (int i = 0; i < 200; ++i, ++r.pages) view.pageUp();
        auto stop = std::chrono::steady_clock::now();
        r.usPerPage = std::chrono::duration<double, std::micro>(stop - start).count() / double(r.pages);
        (void)!::write(pipeFd[1], &r, sizeof r);
        std::_Exit(0);
    }
    ::close(pipeFd[1]);
    ChildResult r;
    (void)!::read(pipeFd[0], &r, sizeof r);
    ::close(pipeFd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed (%d)\n", status);
        std::exit(1);
    }
    *peakKib = usage.ru_maxrss;
    return r;
}

std::string machine() {
    return bench::cpuModel() + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " cpus";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    std::vector<long long> sizesMb;
    for (int i = 2; i < argc; ++i) sizesMb.push_back(std::atoll(argv[i]));
    if (sizesMb.empty()) sizesMb = {1, 10, 50};
    const char* tmp = std::getenv("TMPDIR");
    std::string base =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/view_bench." + std::to_string(::getpid());

    struct Series {
        long long mb;
        std::string dir;
        std::vector<double> us;
        std::vector<long> kib;
        long pages = 0;
    };
    std::vector<Series> series;
    for (long long mb : sizesMb) {
        Series s{mb, base + "/" + std::to_string(mb), {}, {}, 0};
        makeDatabase(s.dir, mb << 20);
        series.push_back(s);
    }
    for (int r = 0; r < runs; ++r) {
        for (Series& s : series) {
            long kib = 0;
            ChildResult c = runChild(s.dir, &kib);
            s.us.push_back(c.usPerPage);
            s.kib.push_back(kib);
            s.pages = c.pages;
        }
    }
    std::printf("machine: %s\n", machine().c_str());
    std::printf(
        "article view: 80x24 window, first page to last with PgDn, then 200 x PgUp; %d runs; "
        "in-process time per page\n",
        runs);
    for (Series& s : series) {
        std::sort(s.us.begin(), s.us.end());
        std::sort(s.kib.begin(), s.kib.end());
        long rows = (s.pages - 200) * 23;
        std::printf(
            "  %4lld MB article: %7ld pages  %6.1f us/page median (%.1f-%.1f)   peak RSS %ld KiB median "
            "(%ld-%ld); row-start index ~%ld KiB\n",
            s.mb, s.pages, s.us[s.us.size() / 2], s.us.front(), s.us.back(), s.kib[s.kib.size() / 2],
            s.kib.front(), s.kib.back(), rows / 64 * 8 / 1024);
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}
