// Entering a newsgroup of 100,000 articles beside reading its overview
// file's bytes, and the heap each article costs while its list is up.
//
// The group is generated with a fixed seed before any clock starts:
// threads of a few articles on average, replies naming their ancestors in
// References (at most five words), a fifth of the articles read.  Three
// workloads run interleaved, one round each in turn:
//   read    the overview file's bytes, read whole into memory (fread)
//           that was mapped beforehand;
//   records the overview file's records read one by one, as thread
//           building reads them, and nothing done with them;
//   build   threads built and the unread articles chosen and marked;
//   enter   the whole visit as the newsgroup list makes it: threads, the
//           article list window built and its first page drawn on a
//           headless 80x25 screen, then Esc and everything freed.
// Times are in-process wall clock and process cpu time, from the page
// cache, nothing synced; median (min-max).  Then read and enter once more
// each round with the file's pages dropped from the page cache before
// (posix_fadvise), so that its bytes come from the disk.  Heap per summary is the growth of the allocator's
// in-use bytes (blocks it maps on their own included) from before the
// visit to the first key the list reads, divided by the number of articles.
//
// Usage: group_bench [DIR [ROUNDS [ARTICLES]]]   (DIR default /tmp)
#include <fcntl.h>
#include <malloc.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../bench_util.h"
#include "reader/news/article_list.h"
#include "reader/tui/test_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Generated {
    std::string bytes;
    std::size_t threads = 0;
};

Generated makeGroup(std::uint32_t articles) {
    std::mt19937 rng(1213);
    Generated g;
    g.bytes = quib::encodeOverviewHeader({1, articles});
    quib::OverviewEncoder enc;
    struct Posted {
        std::string id, refs, subject;
    };
    std::vector<Posted> posted;
    posted.reserve(articles);
    const std::uint32_t authors = articles / 20 + 1;
    for (std::uint32_t n = 1; n <= articles; ++n) {
        Posted p;
        p.id = std::to_string(1765600000 + n) + "." + std::to_string(rng() % 100000) + "@news.example.org";
        // One article in five starts a thread; the others answer one of
        // the last thousand articles.
        if (posted.empty() || rng() % 5 == 0) {
            p.subject = "Thread " + std::to_string(g.threads++) + " on the topic of the day";
        } else {
            const Posted& parent =
                posted[posted.size() - 1 - rng() % std::min<std::size_t>(posted.size(), 1000)];
            p.subject = parent.subject;
            std::vector<std::string> words;
            for (std::size_t i = 0, j; i < parent.refs.size(); i = j + 1) {
                j = parent.refs.find(' ', i);
                if (j == std::string::npos) j = parent.refs.size();
                words.push_back(parent.refs.substr(i, j - i));
            }
            words.push_back(parent.id);
            if (words.size() > 5) words.erase(words.begin() + 1, words.end() - 4);
            for (const std::string& w : words) p.refs += (p.refs.empty() ? "" : " ") + w;
        }
        g.bytes += enc.encode(n, rng() % 10 == 0 ? quib::kCrossPosted : 0, p.subject,
                              "Poster " + std::to_string(rng() % authors), p.id, p.refs);
        posted.push_back(std::move(p));
    }
    return g;
}

double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Bytes the allocator has handed out, large blocks it maps on their own
// included.
std::size_t heapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double median(const std::vector<double>& v) { return bench::spread(v).median; }
void report(const char* what, const std::vector<double>& ms) {
    bench::Spread s = bench::spread(ms);
    std::printf("%-7s %8.2f ms (%.2f-%.2f)\n", what, s.median, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::uint32_t articles = argc > 3 ? std::uint32_t(std::atol(argv[3])) : 100000;
    const std::string file = "group_bench." + std::to_string(::getpid());
    const std::string path = dir + "/" + file;

    Generated g = makeGroup(articles);
    std::ofstream(path, std::ios::binary).write(g.bytes.data(), std::streamsize(g.bytes.size()));
    // A fifth read, spread over the group.
    std::string newsrcLine = "bench:";
    for (std::uint32_t n = 1; n <= articles; n += 5) newsrcLine += (n == 1 ? " " : ",") + std::to_string(n);

    struct utsname u;
    ::uname(&u);
    std::printf("machine: %s %s %s, %ld cpus\n", u.sysname, u.release, u.machine,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("input: %u articles in %zu threads, %.1f MB overview file, %d rounds\n", articles, g.threads,
                double(g.bytes.size()) / 1e6, rounds);
    // The read workload copies into a buffer mapped before the clock
    // starts: whether a fresh block of this size comes with its pages
    // already mapped depends on what the allocator kept from earlier
    // rounds, and its page faults could cost ten times the copy.
    std::string readBuffer(g.bytes.size(), '\0');
    g.bytes = std::string();

    quib::ActiveList active;
    active.push_back(std::make_unique<quib::ActiveGroup>(quib::ActiveGroup{"bench", file, 86400, 0, {}}));
    quib::NewsStore store(dir);

    std::vector<double> readMs, recordsMs, buildMs, enterMs, perSummary, readCpu, recordsCpu, buildCpu, enterCpu;
    std::vector<double> coldReadMs, coldEnterMs;
    // Drops the file's pages from the page cache; false when the kernel
    // would not (then there are no figures from the disk).
    auto dropCache = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
        ::close(fd);
        return dropped;
    };
    auto readFile = [&](std::vector<double>& wall, std::vector<double>* cpu) {
        auto t0 = Clock::now();
        double c0 = cpuMs();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return false;
        std::fseek(f, 0, SEEK_END);
        const std::size_t size = std::size_t(std::ftell(f));
        if (size > readBuffer.size()) {
            std::fclose(f);
            return false;
        }
        std::rewind(f);
        std::size_t got = std::fread(readBuffer.data(), 1, size, f);
        std::fclose(f);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (cpu) cpu->push_back(cpuMs() - c0);
        return got == size;
    };
    auto enter = [&](std::vector<double>& wall, std::vector<double>* cpu, bool measureHeap) {
        quib::Newsrc newsrc;
        newsrc.parse(newsrcLine + "\n", active, dir, nullptr);
        quib::nrcgroup& group = *newsrc.groups().front();
        quib::TestScreen t;
        t.term.queueKey(quib::KeyCode::Esc);
        std::size_t heapBefore = heapInUse(), heapListed = 0;
        t.term.onRead([&] {
            if (heapListed == 0) heapListed = heapInUse();
        });
        quib::NewsScreens screens{t.root, dir, {}};
        auto t0 = Clock::now();
        double c0 = cpuMs();
        quib::enterGroup(screens, store, group, quib::ShowMode::All);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (cpu) cpu->push_back(cpuMs() - c0);
        if (measureHeap) perSummary.push_back(double(heapListed - heapBefore) / double(articles));
    };
    std::size_t shownCount = 0;
    for (int r = 0; r < rounds; ++r) {
        if (!readFile(readMs, &readCpu)) return 3;
        {
            auto t0 = Clock::now();
            double c0 = cpuMs();
            quib::OverviewReader reader;
            if (!reader.open(path).ok()) return 2;
            quib::OverviewRecord record;
            std::size_t records = 0;
            while (reader.nextRecord(record)) ++records;
            recordsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            recordsCpu.push_back(cpuMs() - c0);
            if (records != articles) return 3;
        }
        {
            quib::Newsrc newsrc;
            newsrc.parse(newsrcLine + "\n", active, dir, nullptr);
            quib::nrcgroup& group = *newsrc.groups().front();
            auto t0 = Clock::now();
            double c0 = cpuMs();
            quib::ThreadList threads = quib::buildThreads(group, 0);
            std::vector<quib::MessageSummary*> shown =
                quib::chooseShown(threads, group, quib::ShowMode::Unread);
            buildMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            buildCpu.push_back(cpuMs() - c0);
            shownCount = shown.size();
        }
        enter(enterMs, &enterCpu, true);
        if (dropCache()) {
            if (!readFile(coldReadMs, nullptr)) return 3;
            if (dropCache()) enter(coldEnterMs, nullptr, false);
        }
    }
    std::remove(path.c_str());
    std::printf("unread articles shown by build: %zu\n", shownCount);
    std::printf("wall clock:\n");
    report("read", readMs);
    report("records", recordsMs);
    report("build", buildMs);
    report("enter", enterMs);
    std::printf("enter / read: %.1fx   build / read: %.1fx   records / read: %.1fx\n",
                median(enterMs) / median(readMs), median(buildMs) / median(readMs),
                median(recordsMs) / median(readMs));
    std::printf("cpu time:\n");
    report("read", readCpu);
    report("records", recordsCpu);
    report("build", buildCpu);
    report("enter", enterCpu);
    std::printf("enter / read: %.1fx   build / read: %.1fx\n", median(enterCpu) / median(readCpu),
                median(buildCpu) / median(readCpu));
    if (!coldEnterMs.empty()) {
        std::printf("wall clock, the file's bytes from the disk:\n");
        report("read", coldReadMs);
        report("enter", coldEnterMs);
        std::printf("enter / read: %.1fx\n", median(coldEnterMs) / median(coldReadMs));
    }
    std::sort(perSummary.begin(), perSummary.end());
    std::printf("heap per summary while listed: %.0f bytes (%.0f-%.0f; sizeof(MessageSummary) %zu)\n",
                median(perSummary), perSummary.front(), perSummary.back(), sizeof(quib::MessageSummary));
    return 0;
}
