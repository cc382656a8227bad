// Loading a newsrc that lists every group of a large active file, for a
// few sizes: the time should grow with the number of groups, not with its
// square.  Each group's overview file is missing (as for groups never
// fetched), so the figure is the newsrc's own work plus one failed open
// per group.  Median of the rounds, in-process wall clock.
//
// Usage: newsrc_bench [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_util.h"
#include "reader/store/store.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (int groups : {1000, 10000, 30000}) {
        quib::ActiveList active;
        std::string newsrc;
        for (int i = 0; i < groups; ++i) {
            std::string name = "alt.group" + std::to_string(i) + ".discussion";
            active.push_back(
                std::make_unique<quib::ActiveGroup>(quib::ActiveGroup{name, name, 86400, 0, {}}));
            newsrc += name + (i % 3 ? "! 1-10\n" : ": 1-10\n");
        }
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            quib::Newsrc rc;
            rc.parse(newsrc, active, "/nonexistent", nullptr);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        bench::Spread s = bench::spread(ms);
        std::printf("%6d groups: %8.1f ms (%.1f-%.1f), %.2f us per group\n", groups, s.median, s.min, s.max,
                    s.median * 1000 / groups);
    }
    return 0;
}
