// Importing a news batch into an empty database, beside copying the same
// bytes with cp.  Whole-process wall time of each child, run interleaved
// (import, cp, import, cp, ...), median (min-max) of the rounds.  The import
// syncs what it writes (spool, history, overview, at every batch commit);
// the cp figure is given bare and with one fsync of the copy.  Peak memory
// is the child's maximum resident set, for the full packet and for half of
// it, to show it does not grow with the packet.
//
// The batch is generated before any clock starts, with a fixed seed:
// articles of realistic sizes (mostly 1-4 KB, a tail up to 40 KB), threads
// with References, 20 groups, one article in ten cross-posted.
//
// Usage: import_bench [DIR [ROUNDS [ARTICLES [LISTED]]]]   (DIR default /tmp)
// LISTED (default 0) puts that many more groups, which receive nothing,
// before the 20 in the active file, as a server's full group list would.
// With IMPORT_BENCH_KEEP set, the batch and databases are kept.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../bench_util.h"
namespace fs = std::filesystem;

namespace {

struct ChildRun {
    double seconds = 0;
    double cpuSeconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int st = 0;
    struct rusage ru {};
    ::wait4(pid, &st, 0, &ru);
    ChildRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = ru.ru_maxrss;
    r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string makeBatch(int articles, std::mt19937& rng, std::vector<std::string>& groups) {
    for (int g = 0; g < 20; ++g) groups.push_back("bench.group" + std::to_string(g));
    std::lognormal_distribution<double> size(7.7, 0.6);  // median about 2.2 KB
    const std::string words[] = {"the ",     "news ",   "reader ",  "packet ",  "import ",
                                 "offline ", "thread ", "article ", "subject ", "message ",
                                 "quick ",   "brown ",  "fox ",     "lazy "};
    std::string out;
    out.reserve(std::size_t(articles) * 3200);
    for (int n = 1; n <= articles; ++n) {
        std::string g = groups[rng() % groups.size()];
        if (rng() % 10 == 0) g += "," + groups[rng() % groups.size()];
        int thread = n - int(rng() % 50);
        std::string a = "Path: bench.example!not-for-mail\nFrom: Poster " + std::to_string(rng() % 2000) +
                        " <poster@bench.example>\nNewsgroups: " + g +
                        "\nSubject: " + (thread < n ? "Re: " : "") + "Topic " +
                        std::to_string(std::max(thread, 1)) +
                        "\nDate: Sat, 12 Dec 2026 10:00:00 GMT\nMessage-ID: <" + std::to_string(n) +
                        ".bench@bench.example>\n";
        if (thread < n && thread > 0)
            a += "References: <" + std::to_string(thread) + ".bench@bench.example>\n";
        a += "Lines: 40\n\n";
        std::size_t want = std::min<std::size_t>(std::size_t(size(rng)), 40000);
        std::string line;
        while (a.size() < want) {
            line += words[rng() % 14];
            if (line.size() > 66) {
                a += line + "\n";
                line.clear();
            }
        }
        a += line + "\n";
        out += "#! rnews " + std::to_string(a.size()) + "\n" + a;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    int articles = argc > 3 ? std::atoi(argv[3]) : 100000;
    int listed = argc > 4 ? std::atoi(argv[4]) : 0;
    fs::path work = fs::path(dir) / ("import_bench." + std::to_string(::getpid()));
    fs::create_directories(work);
    std::mt19937 rng(20261213);
    std::vector<std::string> groups;
    std::string batch = makeBatch(articles, rng, groups);
    std::string batchPath = (work / "batch").string();
    std::ofstream(batchPath, std::ios::binary).write(batch.data(), std::streamsize(batch.size()));
    std::string half = batch.substr(0, batch.find("#! rnews", batch.size() / 2));
    std::string halfPath = (work / "half").string();
    std::ofstream(halfPath, std::ios::binary).write(half.data(), std::streamsize(half.size()));
    std::string active;
    for (int i = 0; i < listed; ++i)
        active += "bench.listed" + std::to_string(i) + " bench.listed" + std::to_string(i) + " 30\n";
    for (const std::string& g : groups) active += g + " " + g + " 30\n";
    double mb = double(batch.size()) / 1e6;
    std::size_t halfSize = half.size();
    // Freed before any child is forked: a child's peak resident set would
    // otherwise count these pages of the parent.
    std::string().swap(batch);
    std::string().swap(half);
    (void)halfSize;

    struct utsname u;
    ::uname(&u);
    std::printf("machine: %s %s %s, %ld cpus\n", u.sysname, u.release, u.machine,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf(
        "batch: %d articles, %.1f MB, %zu groups (%d more listed in the active file); whole-process wall\n"
        "time, %d rounds, interleaved\n",
        articles, mb, groups.size(), listed, rounds);

    std::vector<double> importT, importCpu, cpT, cpCpu, cpSyncT;
    long rssFull = 0, rssHalf = 0;
    auto freshDb = [&](const std::string& name) {
        fs::path q = work / name;
        fs::remove_all(q);
        fs::create_directories(q);
        std::ofstream(q / "active") << active;
        return q.string();
    };
    for (int r = 0; r < rounds; ++r) {
        std::string q = freshDb("quib");
        ChildRun imp =
            runChild({QUIB_IMPORT, "--quiet", batchPath}, {"QUIB=" + q, "HOME=" + (work / "home").string()});
        if (imp.status != 0) {
            std::fprintf(stderr, "quib-import failed with status %d\n", imp.status);
            return 1;
        }
        importT.push_back(imp.seconds);
        importCpu.push_back(imp.cpuSeconds);
        rssFull = std::max(rssFull, imp.maxRssKb);

        std::string copy = (work / "copy").string();
        ::unlink(copy.c_str());
        ChildRun cp = runChild({"cp", batchPath, copy}, {});
        cpT.push_back(cp.seconds);
        cpCpu.push_back(cp.cpuSeconds);
        ::unlink(copy.c_str());
        auto t0 = std::chrono::steady_clock::now();
        ChildRun cp2 = runChild({"cp", batchPath, copy}, {});
        int fd = ::open(copy.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
        cpSyncT.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        (void)cp2;
    }
    {
        std::string q = freshDb("quib-half");
        ChildRun imp =
            runChild({QUIB_IMPORT, "--quiet", halfPath}, {"QUIB=" + q, "HOME=" + (work / "home").string()});
        rssHalf = imp.maxRssKb;
    }
    bench::Spread i = bench::spread(importT), c = bench::spread(cpT), cs = bench::spread(cpSyncT);
    std::printf("%-22s %7.2f s (%.2f-%.2f)  %8.0f articles/s  %6.1f MB/s\n", "quib-import", i.median, i.min,
                i.max, articles / i.median, mb / i.median);
    std::printf("%-22s %7.2f s (%.2f-%.2f)  %8s             %6.1f MB/s\n", "cp", c.median, c.min, c.max, "",
                mb / c.median);
    std::printf("%-22s %7.2f s (%.2f-%.2f)  %8s             %6.1f MB/s\n", "cp + fsync", cs.median, cs.min,
                cs.max, "", mb / cs.median);
    std::printf("throughput ratio import/cp: %.2f (import/cp+fsync: %.2f); target at least 0.25\n",
                c.median / i.median, cs.median / i.median);
    bench::Spread ic = bench::spread(importCpu), cc = bench::spread(cpCpu);
    std::printf(
        "cpu time (user+sys): quib-import %.2f s (%.2f-%.2f), cp %.2f s (%.2f-%.2f); the rest of the\n"
        "wall time is waiting (for the disk, or for the processor on a loaded machine)\n",
        ic.median, ic.min, ic.max, cc.median, cc.min, cc.max);
    std::printf("cpu-time ratio import/cp: %.2f\n", cc.median / ic.median);
    std::printf("peak memory of quib-import: %ld KB for the full batch, %ld KB for half of it\n", rssFull,
                rssHalf);
    ::getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // Kept for profiling the import by hand.
    if (std::getenv("IMPORT_BENCH_KEEP")) {
        std::printf("kept: %s\n", work.c_str());
        return 0;
    }
    fs::remove_all(work);
    return 0;
}
