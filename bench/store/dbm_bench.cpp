// The dbm beside GNU gdbm and LMDB on 1,000,000 Message-ID-like keys (no
// brackets, 20-40 bytes) with 8-byte values, as the history holds them.
//
// Workloads: build a new database (create, store every key, close: every
// engine syncs its files once at the end), fetch every key in random order,
// fetch 1,000,000 absent keys.  Keys and orders come from a fixed seed and
// are made before any clock starts.  Each engine runs each round in a
// forked child, rounds interleaved (ours, gdbm, LMDB, ours, ...); times are
// in-process wall clock; peak memory is the child's high-water RSS above
// its RSS at start.  Our history cache is 509 blocks, as the reader uses.
//
// Usage: dbm_bench [DIR [ROUNDS [KEYS]]]   (DIR default /tmp)
#include <gdbm.h>
#include <lmdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "../bench_util.h"
#include "reader/store/store.h"

namespace {

using Clock = std::chrono::steady_clock;

// All workload data, built once in the parent before any fork so every engine and round sees the
// same bytes; values[i] is stored under keys[i], and fetchOrder holds each index 0..n-1 once, in
// shuffled order.
struct Input {
    std::vector<std::string> keys, absent;
    std::vector<std::string> values;
    std::vector<std::uint32_t> fetchOrder;
};

// Shaped like real Message-IDs: a time-ish part, a random part, a host.
Input makeInput(std::size_t n) {
    // The fixed seed makes the keys, the absent keys, the values and the fetch order identical on
    // every run.
    std::mt19937_64 rng(20261213);
    const char* hosts[] = {"news.example.org",      "mail.example.com", "x.invalid",
                           "host.uni.example.edu",  "srv1.example.net", "a.example",
                           "posting.example.co.uk", "mx.example.de"};
    const char alnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Input in;
    // Shared by both calls to make, so no key is stored twice and no absent key can equal a stored
    // one; the loop draws again until it has n distinct keys.
    std::unordered_set<std::string> seen;
    auto make = [&](std::vector<std::string>& out) {
        while (out.size() < n) {
            std::string k = std::to_string(1700000000 + rng() % 100000000) + ".";
            // Three to ten random characters after the dot.
            std::size_t rnd = 3 + rng() % 8;
            for (std::size_t i = 0; i < rnd; ++i) k.push_back(alnum[rng() % 62]);
            k += "@";
            k += hosts[rng() % 8];
            // Clamps long keys; for example 11 digits-and-dot + 10 characters + "@" + the 21-byte
            // "posting.example.co.uk" gives 43 bytes, cut to 40.
            if (k.size() > 40) k.resize(40);
            if (k.size() < 20) continue;
            if (seen.insert(k).second) out.push_back(std::move(k));
        }
    };
    make(in.keys);
    make(in.absent);
    for (std::size_t i = 0; i < n; ++i)
        in.values.push_back(
            quib::encodeHistoryValue({std::uint32_t(i * 3000), std::uint32_t(1765600000 + i)}));
    in.fetchOrder.resize(n);
    for (std::size_t i = 0; i < n; ++i) in.fetchOrder[i] = std::uint32_t(i);
    // The shuffle draws from the same generator after all keys, so the order is deterministic too.
    std::shuffle(in.fetchOrder.begin(), in.fetchOrder.end(), rng);
    return in;
}

// Sent raw through a pipe from child to parent, so it must stay a plain struct of doubles; counts
// are doubles for the same reason.
struct Figures {
    double buildSeconds = 0, fetchSeconds = 0, absentSeconds = 0;
    double buildCpu = 0, fetchCpu = 0, absentCpu = 0;
    double fileBytes = 0, peakBytes = 0;
    double found = 0, absentFound = 0;
};

// Returns the kB figure of the first /proc/self/status line starting with field, times 1024;
// rfind(field, 0) == 0 is a prefix test, and 0 comes back when no line matches.
long rssBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field)) * 1024;
    return 0;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of the whole process, all threads included.
double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall and CPU time of the phases between marks.
struct Marks {
    // Each run makes exactly five marks: before build, after build, after reopen, after present
    // fetches, after absent fetches; the reopen span between marks 1 and 2 goes into no figure,
    // and a sixth mark would overrun these arrays.
    Clock::time_point wall[5];
    double cpu[5];
    int n = 0;
    void mark() {
        wall[n] = Clock::now();
        cpu[n++] = cpuNow();
    }
    void into(Figures& f) const {
        f.buildSeconds = seconds(wall[0], wall[1]);
        f.fetchSeconds = seconds(wall[2], wall[3]);
        f.absentSeconds = seconds(wall[3], wall[4]);
        f.buildCpu = cpu[1] - cpu[0];
        f.fetchCpu = cpu[3] - cpu[2];
        f.absentCpu = cpu[4] - cpu[3];
    }
};

double fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0;
}

// _Exit skips destructors and atexit handlers; in a child, the parent then reads nothing and stops
// with "child failed".
void die(const char* what) {
    std::fprintf(stderr, "dbm_bench: %s\n", what);
    std::_Exit(2);
}

Figures runOurs(const Input& in, const std::string& dir) {
    Figures f;
    const std::string base = dir + "/ours";
    Marks m;
    m.mark();
    {
        quib::DbmFile db;
        db.setCacheSize(quib::kHistoryCacheSize);
        if (!db.create(base, quib::DbmLock::Exclusive).ok()) die("ours: create");
        for (std::size_t i = 0; i < in.keys.size(); ++i) {
            quib::Status s = db.store(in.keys[i], in.values[i]);
            if (!s.ok()) die(s.message().c_str());
        }
        // Close is inside the build phase, so writing the files out is timed with the stores.
        if (!db.close().ok()) die("ours: close");
    }
    m.mark();
    quib::DbmFile db;
    db.setCacheSize(quib::kHistoryCacheSize);
    // A separate read-only, shared-lock handle serves both fetch phases.
    if (!db.open(base, quib::DbmMode::ReadOnly, quib::DbmLock::Shared).ok()) die("ours: open");
    m.mark();
    for (std::uint32_t i : in.fetchOrder) {
        auto r = db.fetch(in.keys[i]);
        // A hit counts only when the call succeeded, the key was found and the value is 8 bytes.
        if (r.ok() && r->has_value() && (*r)->size == 8) ++f.found;
    }
    m.mark();
    for (const auto& k : in.absent) {
        auto r = db.fetch(k);
        if (r.ok() && r->has_value()) ++f.absentFound;
    }
    m.mark();
    m.into(f);
    // Our database is two files; both count toward file size.
    f.fileBytes = fileSize(base + ".pag") + fileSize(base + ".dir");
    return f;
}

Figures runGdbm(const Input& in, const std::string& dir) {
    Figures f;
    std::string path = dir + "/gdbm.db";
    Marks m;
    m.mark();
    // GDBM_NEWDB creates or truncates the file; block size 0 leaves the choice to gdbm.
    GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_NEWDB, 0600, nullptr);
    if (!db) die("gdbm: open");
    for (std::size_t i = 0; i < in.keys.size(); ++i) {
        datum k{const_cast<char*>(in.keys[i].data()), int(in.keys[i].size())};
        datum v{const_cast<char*>(in.values[i].data()), int(in.values[i].size())};
        if (gdbm_store(db, k, v, GDBM_REPLACE) != 0) die("gdbm: store");
    }
    // Synced explicitly before close so that gdbm also syncs once at the end of the build.
    gdbm_sync(db);
    gdbm_close(db);
    m.mark();
    db = gdbm_open(path.c_str(), 0, GDBM_READER, 0, nullptr);
    if (!db) die("gdbm: reopen");
    m.mark();
    for (std::uint32_t i : in.fetchOrder) {
        datum k{const_cast<char*>(in.keys[i].data()), int(in.keys[i].size())};
        datum v = gdbm_fetch(db, k);
        if (v.dptr && v.dsize == 8) ++f.found;
        // gdbm_fetch returns a malloc'd copy the caller frees; on a miss dptr is null and free
        // does nothing.
        std::free(v.dptr);
    }
    m.mark();
    for (const auto& key : in.absent) {
        datum k{const_cast<char*>(key.data()), int(key.size())};
        datum v = gdbm_fetch(db, k);
        if (v.dptr) ++f.absentFound;
        std::free(v.dptr);
    }
    m.mark();
    gdbm_close(db);
    m.into(f);
    f.fileBytes = fileSize(path);
    return f;
}

Figures runLmdb(const Input& in, const std::string& dir) {
    Figures f;
    std::string path = dir + "/lmdb";
    std::filesystem::create_directories(path);
    Marks m;
    m.mark();
    MDB_env* env;
    // A 4 GiB map is the ceiling on the data file; the || chain stops at the first nonzero error
    // code.
    if (mdb_env_create(&env) || mdb_env_set_mapsize(env, std::size_t(4) << 30) ||
        mdb_env_open(env, path.c_str(), 0, 0600))
        die("lmdb: env");
    MDB_txn* txn;
    MDB_dbi dbi;
    // A null name opens the environment's main database; all stores go into this one write
    // transaction.
    if (mdb_txn_begin(env, nullptr, 0, &txn) || mdb_dbi_open(txn, nullptr, 0, &dbi)) die("lmdb: txn");
    for (std::size_t i = 0; i < in.keys.size(); ++i) {
        MDB_val k{in.keys[i].size(), const_cast<char*>(in.keys[i].data())};
        MDB_val v{in.values[i].size(), const_cast<char*>(in.values[i].data())};
        if (mdb_put(txn, dbi, &k, &v, 0)) die("lmdb: put");
    }
    if (mdb_txn_commit(txn)) die("lmdb: commit");  // one transaction, synced
    mdb_env_close(env);
    m.mark();
    // Reopened read-only with the same map size for the fetch phases.
    if (mdb_env_create(&env) || mdb_env_set_mapsize(env, std::size_t(4) << 30) ||
        mdb_env_open(env, path.c_str(), MDB_RDONLY, 0600))
        die("lmdb: reopen");
    // One read transaction spans both fetch loops; mdb_get points into the map, so nothing is
    // freed per fetch.
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) || mdb_dbi_open(txn, nullptr, 0, &dbi))
        die("lmdb: rtxn");
    m.mark();
    for (std::uint32_t i : in.fetchOrder) {
        MDB_val k{in.keys[i].size(), const_cast<char*>(in.keys[i].data())}, v;
        if (mdb_get(txn, dbi, &k, &v) == 0 && v.mv_size == 8) ++f.found;
    }
    m.mark();
    for (const auto& key : in.absent) {
        MDB_val k{key.size(), const_cast<char*>(key.data())}, v;
        if (mdb_get(txn, dbi, &k, &v) == 0) ++f.absentFound;
    }
    m.mark();
    mdb_txn_abort(txn);
    mdb_env_close(env);
    m.into(f);
    f.fileBytes = fileSize(path + "/data.mdb");
    return f;
}

// Runs one engine in a child so that its peak memory is its own.
Figures inChild(Figures (*run)(const Input&, const std::string&), const Input& in, const std::string& dir) {
    // The pipe carries one Figures struct from child to parent.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) die("pipe");
    // The child works on its copy of the input; its peak is VmHWM minus the RSS measured before
    // run, so only growth during the run counts.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Each run starts from and leaves behind an empty directory, so no engine reads another's
        // files.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        long start = rssBytes("VmRSS:");
        Figures f = run(in, dir);
        f.peakBytes = double(rssBytes("VmHWM:") - start);
        std::filesystem::remove_all(dir);
        // A short write exits with 3, which the parent sees as a short read.
        if (::write(pipeFds[1], &f, sizeof f) != ssize_t(sizeof f)) std::_Exit(3);
        std::_Exit(0);
    }
    ::close(pipeFds[1]);
    Figures f;
    // Blocks until the child writes or exits; fewer bytes than a Figures means the child failed.
    if (::read(pipeFds[0], &f, sizeof f) != ssize_t(sizeof f)) die("child failed");
    ::close(pipeFds[0]);
    int status;
    ::waitpid(pid, &status, 0);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::size_t n = argc > 3 ? std::size_t(std::atol(argv[3])) : 1000000;
    // The process id keeps concurrent runs from sharing files.
    dir += "/dbm_bench." + std::to_string(::getpid());

    struct utsname u;
    ::uname(&u);
    std::printf("machine: %s %s %s, %ld cpus; files in %s\n", u.sysname, u.release, u.machine,
                ::sysconf(_SC_NPROCESSORS_ONLN), dir.c_str());
    std::printf("input: %zu keys (20-40 bytes, Message-ID shape), 8-byte values, %d rounds interleaved\n", n,
                rounds);
    Input in = makeInput(n);

    struct Engine {
        const char* name;
        Figures (*run)(const Input&, const std::string&);
        std::vector<Figures> results;
    };
    Engine engines[] = {{"dbm (ours)", runOurs, {}}, {"gdbm", runGdbm, {}}, {"lmdb", runLmdb, {}}};
    // Rounds outer, engines inner, so drift over time falls on all engines alike; each round gets
    // its own subdirectory.
    for (int r = 0; r < rounds; ++r)
        for (Engine& e : engines) {
            e.results.push_back(inChild(e.run, in, dir + "/" + std::to_string(r)));
            std::fprintf(stderr, "round %d %s done\n", r + 1, e.name);
        }

    // Prints each engine's median (min-max) over rounds, then ratios of medians that rely on the
    // order ours, gdbm, lmdb; for rates, 1,000,000 keys in 0.5 s is 2e6 keys/s, and a ratio above
    // 1 means ours is faster, while for seconds and megabytes above 1 means ours is slower or
    // larger.
    auto line = [&](const char* what, auto pick, const char* unit) {
        std::printf("%-21s", what);
        std::vector<double> medians;
        for (Engine& e : engines) {
            std::vector<double> v;
            for (const Figures& f : e.results) v.push_back(pick(f));
            bench::Spread s = bench::spread(v);
            medians.push_back(s.median);
            std::printf("  %s %.3g (%.3g-%.3g)%s", e.name, s.median, s.min, s.max, unit);
        }
        std::printf("  | ours/gdbm %.2f, ours/lmdb %.2f\n", medians[0] / medians[1], medians[0] / medians[2]);
    };
    line(
        "build s (wall)", [](const Figures& f) { return f.buildSeconds; }, "");
    line(
        "build s (cpu)", [](const Figures& f) { return f.buildCpu; }, "");
    line(
        "fetch keys/s (wall)", [&](const Figures& f) { return double(n) / f.fetchSeconds; }, "");
    line(
        "fetch keys/s (cpu)", [&](const Figures& f) { return double(n) / f.fetchCpu; }, "");
    line(
        "absent keys/s (wall)", [&](const Figures& f) { return double(n) / f.absentSeconds; }, "");
    line(
        "absent keys/s (cpu)", [&](const Figures& f) { return double(n) / f.absentCpu; }, "");
    line(
        "file MB", [](const Figures& f) { return f.fileBytes / 1e6; }, "");
    line(
        "peak memory MB", [](const Figures& f) { return f.peakBytes / 1e6; }, "");
    // Correctness is checked after the tables: a single round that missed a stored key or found an
    // absent one makes the exit status 1.
    for (Engine& e : engines)
        for (const Figures& f : e.results)
            if (f.found != double(n) || f.absentFound != 0) {
                std::printf("WRONG: %s found %.0f of %zu, %.0f absent keys\n", e.name, f.found, n,
                            f.absentFound);
                return 1;
            }
    std::printf("all engines found every key and no absent one\n");
    return 0;
}
