// Reading a 100,000-record overview file into summaries, as the article
// list does: records per second, and the heap bytes each summary costs
// while the list holds them all.  Subjects and authors repeat as in real
// groups (threads of several articles, regular posters), so the interning
// of SharedString must store each distinct text once; the run checks it.
//
// The file is generated with a fixed seed before the clock starts; it is
// read from the page cache (in-process wall clock, nothing synced), median
// (min-max) of the rounds.
//
// Usage: overview_bench [DIR [ROUNDS [RECORDS]]]   (DIR default /tmp)
#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reader/store/store.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::uint32_t records = argc > 3 ? std::uint32_t(std::atol(argv[3])) : 100000;
    const std::string path = dir + "/overview_bench." + std::to_string(::getpid());

    std::mt19937 rng(1213);
    const std::uint32_t threads = records / 6, authors = records / 20 + 1;
    std::string bytes = quib::encodeOverviewHeader({1, records});
    quib::OverviewEncoder enc;
    std::vector<std::string> ids;
    std::set<std::string> subjects, names;
    for (std::uint32_t n = 1; n <= records; ++n) {
        std::uint32_t thread = rng() % threads;
        std::string subject = "Thread number " + std::to_string(thread) + " about the topic of the day";
        std::string author = "Poster " + std::to_string(rng() % authors);
        std::string id =
            std::to_string(1765600000 + n) + "." + std::to_string(rng() % 100000) + "@news.example.org";
        std::string refs;
        for (int r = int(rng() % 5); r > 0 && !ids.empty(); --r) {
            if (!refs.empty()) refs += ' ';
            refs += ids[rng() % ids.size()];
        }
        bytes += enc.encode(n, rng() % 10 == 0 ? quib::kCrossPosted : 0, subject, author, id, refs);
        subjects.insert(subject);
        names.insert(author);
        ids.push_back(std::move(id));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    struct utsname u;
    ::uname(&u);
    std::printf("machine: %s %s %s, %ld cpus\n", u.sysname, u.release, u.machine,
                ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("input: %u records, %zu distinct subjects, %zu distinct authors, %.1f MB file, %d rounds\n",
                records, subjects.size(), names.size(), double(bytes.size()) / 1e6, rounds);

    std::vector<double> rates, perSummary;
    std::size_t subjectBlocks = 0, authorBlocks = 0;
    for (int r = 0; r < rounds; ++r) {
        std::size_t heapBefore = mallinfo2().uordblks;
        auto t0 = std::chrono::steady_clock::now();
        std::vector<quib::MessageSummary> list;
        {
            quib::OverviewReader reader;
            if (!reader.open(path).ok()) return 2;
            while (auto s = reader.next()) list.push_back(std::move(*s));
        }
        auto t1 = std::chrono::steady_clock::now();
        list.shrink_to_fit();
        std::size_t heapAfter = mallinfo2().uordblks;
        if (list.size() != records) return 3;
        rates.push_back(double(records) / std::chrono::duration<double>(t1 - t0).count());
        perSummary.push_back(double(heapAfter - heapBefore) / double(records));
        std::set<const char*> s, a;
        for (const auto& m : list) {
            s.insert(m.subject.c_str());
            a.insert(m.author.c_str());
        }
        subjectBlocks = s.size();
        authorBlocks = a.size();
    }
    std::sort(rates.begin(), rates.end());
    std::sort(perSummary.begin(), perSummary.end());
    std::printf("read into summaries: %.0f records/s (%.0f-%.0f)\n", rates[rates.size() / 2], rates.front(),
                rates.back());
    std::printf("heap per summary while listed: %.0f bytes (%.0f-%.0f; sizeof(MessageSummary) %zu)\n",
                perSummary[perSummary.size() / 2], perSummary.front(), perSummary.back(),
                sizeof(quib::MessageSummary));
    std::printf(
        "subject texts stored: %zu for %zu distinct; author texts: %zu for %zu distinct -> %s\n",
        subjectBlocks, subjects.size(), authorBlocks, names.size(),
        subjectBlocks == subjects.size() && authorBlocks == names.size() ? "each stored once" : "NOT SHARED");
    std::remove(path.c_str());
    return subjectBlocks == subjects.size() && authorBlocks == names.size() ? 0 : 1;
}
