// Shows that the pager's memory does not grow with the file: the same key
// sequence (End, pages back, pages forward, Home, End, lines up) is run on a
// small and on a large generated file, each in its own child process, and
// each child's peak resident size is reported beside the time per key.
//
// Usage: pager_bench [large-file-megabytes (default 400)] [runs (default 5)]
// The files are generated before any clock starts (fixed seed) in $TMPDIR
// and removed at the end.  Times are in-process (the key loop only, file
// already open); nothing is synced.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../bench_util.h"
#include "reader/tui/headless_backend.h"
#include "reader/tui/pager.h"
#include "reader/tui/palette.h"
#include "reader/tui/screen.h"
#include "reader/tui/window.h"

namespace {

using quib::KeyCode;

std::string makeFile(const std::string& path, long long bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::mt19937 rng(42);
    std::string line;
    long long written = 0;
    while (written < bytes) {
        line.clear();
        int len = int(rng() % 100);
        for (int i = 0; i < len; ++i) line += char(rng() % 7 == 0 ? '\t' : 'a' + rng() % 26);
        line += rng() % 3 == 0 ? "\r\n" : "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        written += static_cast<long long>(line.size());
    }
    std::fclose(f);
    return path;
}

std::vector<KeyCode> workload() {
    std::vector<KeyCode> keys = {KeyCode::End};
    for (int i = 0; i < 200; ++i) keys.push_back(KeyCode::PgUp);
    for (int i = 0; i < 200; ++i) keys.push_back(KeyCode::PgDn);
    keys.push_back(KeyCode::Home);
    for (int i = 0; i < 200; ++i) keys.push_back(KeyCode::PgDn);
    keys.push_back(KeyCode::End);
    for (int i = 0; i < 200; ++i) keys.push_back(KeyCode::Up);
    for (int i = 0; i < 8; ++i) keys.push_back(KeyCode::Right);
    return keys;
}

// Runs the workload in a child; returns microseconds per key and peak KiB.
std::pair<double, long> runChild(const std::string& path) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        quib::HeadlessBackend term(80, 25);
        quib::Screen screen(term);
        quib::Palette palette = quib::Palette::colour();
        quib::RootWindow root(screen, palette);
        quib::Pager pager(root, 1, 1, 78, 23);
        if (!pager.openFile(path)) std::_Exit(2);
        pager.show();
        pager.draw();
        std::vector<KeyCode> keys = workload();
        auto start = std::chrono::steady_clock::now();
        for (KeyCode k : keys) (void)pager.handleKey(k);
        auto stop = std::chrono::steady_clock::now();
        double us = std::chrono::duration<double, std::micro>(stop - start).count() / double(keys.size());
        (void)!::write(pipeFd[1], &us, sizeof us);
        std::_Exit(0);
    }
    ::close(pipeFd[1]);
    double us = 0;
    (void)!::read(pipeFd[0], &us, sizeof us);
    ::close(pipeFd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
    return {us, usage.ru_maxrss};
}

std::string machine() {
    return bench::cpuModel() + ", " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " cpus";
}

}  // namespace

int main(int argc, char** argv) {
    long long largeMb = argc > 1 ? std::atoll(argv[1]) : 400;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr ? tmp : "/tmp";
    std::string small = makeFile(dir + "/pager_bench_small.txt", 1LL << 20);
    std::string large = makeFile(dir + "/pager_bench_large.txt", largeMb << 20);

    struct Series {
        const char* name;
        std::string path;
        std::vector<double> us;
        std::vector<long> kib;
    };
    Series series[] = {{"1 MB", small, {}, {}}, {"large", large, {}, {}}};
    for (int r = 0; r < runs; ++r) {
        for (Series& s : series) {  // interleaved: small, large, small, large ...
            auto [us, kib] = runChild(s.path);
            s.us.push_back(us);
            s.kib.push_back(kib);
        }
    }
    std::printf("machine: %s\n", machine().c_str());
    std::printf("pager: %zu keys per run, %d runs, 78x23 window, in-process time per key\n",
                workload().size(), runs);
    for (Series& s : series) {
        std::sort(s.us.begin(), s.us.end());
        std::sort(s.kib.begin(), s.kib.end());
        std::printf("  %-6s file: %8.1f us/key median (%.1f-%.1f)   peak RSS %ld KiB median (%ld-%ld)\n",
                    s.name == std::string("large") ? (std::to_string(largeMb) + " MB").c_str() : s.name,
                    s.us[s.us.size() / 2], s.us.front(), s.us.back(), s.kib[s.kib.size() / 2], s.kib.front(),
                    s.kib.back());
    }
    std::remove(small.c_str());
    std::remove(large.c_str());
    return 0;
}
