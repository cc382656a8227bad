// Links per second against a local nginx: `pagemind -u` beside a minimal
// blocking HEAD loop (in-process), `wget --spider`, one `curl` for all links,
// a `curl -sI` process per link, and linkchecker.  With "https" the same
// over TLS (a private CA made with openssl, trusted by every peer through
// its own option): pagemind beside curl and wget; the minimal loop and
// linkchecker are http only.  Every peer checks the
// same generated links (fixed seed, made before any clock starts); the
// workloads run interleaved, A B C ... A B C ..., and each line gives the
// median (min-max) of the rounds.  Times are whole-process wall times for
// the programs and in-process for the minimal loop; CPU is user+system of
// the process (children included), per link.  Nothing is synced.
//
// A peer that is not installed is left out with a note.  The system load is
// printed before and after, since the machine may be shared.
//
// Usage: checker_bench [links=1000] [rounds=3] [http|https]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../bench_util.h"
namespace {

using Clock = std::chrono::steady_clock;

// One measurement of a workload; ok set to false makes the table mark that workload "(failed)".
struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = true;
};

// Converts a timeval to seconds: {2, 500000} gives 2.5.
double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs a program with its output thrown away; wall time and the child's CPU.
Sample RunProgram(const std::vector<std::string>& argv, const std::string& stdinFile = "") {
    // The clock starts before the fork, so the cost of forking and exec is part of the wall time.
    auto start = Clock::now();
    pid_t pid = ::fork();
    // In the child, stdout and stderr go to /dev/null, and stdin is redirected only when a file is
    // named; if exec fails the child exits with 127.
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (!stdinFile.empty()) {
            int in = ::open(stdinFile.c_str(), O_RDONLY);
            ::dup2(in, 0);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // wait4 returns the resource usage of this child, including any descendants it waited for, so
    // the CPU figure covers the whole program.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // Success requires a normal exit; status 0 is required of every program except linkchecker,
    // whose exit status is not checked.
    s.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || argv[0] == std::string("linkchecker"));
    return s;
}

// The smallest honest client: blocking connect, one send, read to the end
// of the header block or the close, close.
Sample MinimalLoop(int port, const std::vector<std::string>& paths) {
    // CPU is the difference of this process's own usage around the loop, since the client runs
    // in-process rather than as a child.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Receive buffer; a response longer than 1000 bytes is read in several recv calls and appended
    // to got.
    char buf[1000];
    bool ok = true;
    for (const std::string& p : paths) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed connect marks the sample failed, but the loop still goes on to the remaining
        // paths.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ok = false;
        std::string req =
            "HEAD " + p + " HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Pagemind\r\n\r\n";
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE and killing the benchmark.
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) ok = false;
        std::string got;
        // Reading stops at the first blank line ending the headers, or when recv returns 0 or an
        // error.
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, std::size_t(n));
            if (got.find("\r\n\r\n") != std::string::npos) break;
        }
        // A reply counts only if it carries a Last-Modified header; any other reply fails the
        // sample.
        if (got.find("Last-Modified") == std::string::npos) ok = false;
        ::close(fd);
    }
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    s.cpuSeconds = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                   Seconds(before.ru_stime);
    s.ok = ok;
    return s;
}

bool PortOpen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The shell's command -v exits 0 when the program is found on PATH.
bool Have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The first three fields of /proc/loadavg: the 1, 5 and 15 minute averages.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Runs a shell command quietly; true when it succeeded.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A private CA and a certificate for localhost and 127.0.0.1 signed by it.
bool MakeCertificates(const std::string& dir) {
    // A P-256 EC key, written without a passphrase (-nodes).
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    return Shell("cd '" + dir + "' && openssl req -x509" + ec +
                 "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Bench CA'"
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign") &&
           Shell("cd '" + dir + "' && openssl req -new" + ec +
                 "-keyout server.key -out server.csr -subj /CN=localhost") &&
           Shell("cd '" + dir +
                 "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > "
                 "ext"
                 " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                 " -extfile ext -out server.pem");
}

// Occurrences of `what` in the file.
int CountIn(const std::string& path, const std::string& what) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int n = 0;
    // The search restarts one byte after each match, so overlapping occurrences are counted too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One benchmarked peer and its samples, one per round it was run.
struct Workload {
    std::string name;
    int links;  // how many links one sample checks
    std::function<Sample()> run;
    std::vector<Sample> samples = {};
};

}  // namespace

// links, rounds and the protocol come from the command line, in that order.
int main(int argc, char** argv) {
    int links = argc > 1 ? std::atoi(argv[1]) : 1000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const bool https = argc > 3 && std::string(argv[3]) == "https";
    // atoi yields 0 for text that is not a number, so a bad count also prints the usage and exits
    // with 2.
    if (links < 1 || rounds < 1 || (argc > 3 && !https && std::string(argv[3]) != "http")) {
        std::fprintf(stderr, "usage: checker_bench [links=1000] [rounds=3] [http|https]\n");
        return 2;
    }
    std::string loadBefore = LoadAverage();
    // Prefers nginx on PATH and falls back to /usr/sbin/nginx; gives up only when neither can be
    // run.
    std::string nginx = Have("nginx") ? "nginx" : "/usr/sbin/nginx";
    if (::access(nginx.c_str(), X_OK) != 0 && !Have("nginx")) {
        std::fprintf(stderr, "checker_bench: nginx is not installed\n");
        return 1;
    }

    // The input: files with set modification times, an anchor page, a URL list.
    char pattern[] = "/tmp/pagemind-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so every run gets its own directory.
    std::string dir = ::mkdtemp(pattern);
    ::chmod(dir.c_str(), 0755);  // linkchecker drops root for "nobody"
    ::mkdir((dir + "/www").c_str(), 0755);
    ::mkdir((dir + "/tmp").c_str(), 0755);
    // Fixed seed: for a given link count, the file names, modification times and port choices are
    // the same on every run.
    std::mt19937 rng(42);
    std::vector<std::string> paths;
    for (int i = 0; i < links; ++i) {
        char name[32];
        // i = 7 gives "/f0007.html"; from 10000 on the number has five digits and the names stay
        // unique.
        std::snprintf(name, sizeof name, "/f%04d.html", i);
        paths.push_back(name);
        std::ofstream(dir + "/www" + name) << "<p>" << i << "</p>\n";
        timespec times[2];
        // Access and modification times are set to the same value, taken from 800000000 to
        // 1199999999 seconds.
        times[0].tv_sec = times[1].tv_sec = 800000000 + time_t(rng() % 400000000);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, (dir + "/www" + name).c_str(), times, 0);
    }
    if (https && !MakeCertificates(dir)) {
        std::fprintf(stderr, "checker_bench: openssl could not make the certificates\n");
        return 1;
    }
    int port = 0;
    pid_t nginxPid = -1;
    // Up to 10 attempts, each on a random port from 20000 to 59999, so a busy port only costs one
    // attempt.
    for (int attempt = 0; attempt < 10 && nginxPid < 0; ++attempt) {
        port = 20000 + int(rng() % 40000);
        // daemon off and master_process off keep nginx in the forked process itself, so nginxPid
        // is the server and SIGTERM to it stops it. Temp paths, the pid file and the error log all
        // live in dir.
        std::ofstream(dir + "/nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << dir << "/nginx.pid;\nerror_log " << dir
            << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << dir << "/tmp/body;\n  proxy_temp_path " << dir
            << "/tmp/proxy;\n  fastcgi_temp_path " << dir << "/tmp/fcgi;\n  uwsgi_temp_path " << dir
            << "/tmp/uwsgi;\n  scgi_temp_path " << dir
            << "/tmp/scgi;\n  server {\n    listen 127.0.0.1:" << port << (https ? " ssl" : "")
            << " backlog=4096;\n    root " << dir
            << "/www;\n"
            // linkchecker goes faster than 10 requests a second only when the server asks for it.
            << "    add_header LinkChecker 1;\n"
            << (https ? "    ssl_certificate " + dir + "/server.pem;\n    ssl_certificate_key " + dir +
                            "/server.key;\n"
                      : std::string())
            << "  }\n}\n";
        // The child hides nginx's stderr and runs it with dir as prefix and the generated config.
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 2);
            ::execlp(nginx.c_str(), nginx.c_str(), "-p", dir.c_str(), "-c", (dir + "/nginx.conf").c_str(),
                     "-e", (dir + "/error.log").c_str(), nullptr);
            ::_exit(127);
        }
        // Polls up to 100 times, 20 ms apart (about 2 s). It stops early when the port opens or
        // when nginx has already exited.
        for (int i = 0; i < 100; ++i) {
            if (PortOpen(port)) {
                nginxPid = pid;
                break;
            }
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A server that never opened the port is terminated and reaped before the next attempt.
        if (nginxPid < 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
    }
    if (nginxPid < 0) {
        std::fprintf(stderr, "checker_bench: nginx did not start\n");
        return 1;
    }
    // This base URL is shared by the anchor page, urls.txt and the curl arguments, so every peer
    // asks for the same addresses.
    std::string base = (https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    const std::string caFile = dir + "/ca.pem";
    // Set before any workload forks, so the pagemind child inherits it through the environment.
    if (https) ::setenv("PAGEMIND_EXTRA_CA_FILE", caFile.c_str(), 1);
    {
        // The block closes the streams, so the files are complete on disk before any workload
        // reads them.
        std::ofstream page(dir + "/links.html");
        std::ofstream list(dir + "/urls.txt");
        page << "<HTML><BODY>\n";
        for (const std::string& p : paths) {
            // The anchor text is the path without its slash: "/f0001.html" gives "f0001.html".
            page << "<A HREF=\"" << base << p << "\">" << p.substr(1) << "</A>\n";
            list << base << p << "\n";
        }
        page << "</BODY></HTML>\n";
        // Lets linkchecker send requests as fast as it can on 10 threads, and keeps its output
        // quiet.
        std::ofstream(dir + "/linkcheckerrc") << "[checking]\nmaxrequestspersecond=1000000\nthreads=10\n"
                                              << "[output]\nstatus=0\nwarnings=0\n";
    }

    // With the default 1000 links this is 200; with 50 links it is all 50.
    const int curlPerLink = std::min(links, 200);  // a process per link is slow: fewer links, same rate
    std::vector<std::string> notes;
    std::vector<Workload> workloads;
    // The lambdas capture by reference. dir, paths, base, caWget and caCurl must therefore stay
    // alive, and hold their final values, until the rounds loop has run.
    workloads.push_back({"pagemind -u", links, [&] {
                             Sample s = RunProgram({PAGEMIND_BINARY, "-u", "--anchor=" + dir + "/links.html",
                                                    "--result=" + dir + "/result.html",
                                                    "--since=", "--timeout=5", "--unknown"});
                             // Every link must have been checked, not failed.
                             s.ok = s.ok && CountIn(dir + "/result.html", "Last Modified: ") == links;
                             return s;
                         }});
    // The minimal loop speaks plain HTTP only, so it runs only without TLS.
    if (!https)
        workloads.push_back({"minimal blocking loop", links, [&] { return MinimalLoop(port, paths); }});
    std::vector<std::string> caWget, caCurl;
    // Over http both lists stay empty, so the argument vectors below gain nothing.
    if (https) caWget = {"--ca-certificate=" + caFile}, caCurl = {"--cacert", caFile};
    if (Have("wget")) {
        workloads.push_back(
            {"wget --spider", links, [&] {
                 std::vector<std::string> args = {"wget", "--spider", "-q", "-i", dir + "/urls.txt"};
                 args.insert(args.end(), caWget.begin(), caWget.end());
                 return RunProgram(args);
             }});
    } else {
        notes.push_back("wget is not installed: left out.");
    }
    if (Have("curl")) {
        workloads.push_back({"curl, one process", links, [&] {
                                 std::vector<std::string> args = {"curl", "-s", "-I"};
                                 args.insert(args.end(), caCurl.begin(), caCurl.end());
                                 // All URLs go on one curl command line, so a single process
                                 // checks every link.
                                 for (const std::string& p : paths) args.push_back(base + p);
                                 return RunProgram(args);
                             }});
        workloads.push_back({"curl -sI per link", curlPerLink, [&] {
                                 // Wall time spans the whole loop of processes, while the CPU time
                                 // is summed from each child.
                                 Sample total;
                                 auto start = Clock::now();
                                 for (int i = 0; i < curlPerLink; ++i) {
                                     std::vector<std::string> args = {"curl", "-sI"};
                                     args.insert(args.end(), caCurl.begin(), caCurl.end());
                                     args.push_back(base + paths[std::size_t(i)]);
                                     Sample s = RunProgram(args);
                                     total.cpuSeconds += s.cpuSeconds;
                                     total.ok = total.ok && s.ok;
                                 }
                                 total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                                 return total;
                             }});
    } else {
        notes.push_back("curl is not installed: left out.");
    }
    // Over https, linkchecker is skipped even if it is installed.
    if (https) {
        notes.push_back("linkchecker and the minimal loop are measured over http only.");
    } else if (Have("linkchecker")) {
        workloads.push_back({"linkchecker -r1", links, [&] {
                                 return RunProgram({"linkchecker", "-f", dir + "/linkcheckerrc", "-r", "1",
                                                    "--check-extern", "--no-robots", "-o", "none",
                                                    dir + "/links.html"});
                             }});
    } else {
        notes.push_back("linkchecker is not installed: left out.");
    }

    // A peer whose one sample takes more than a minute is measured once.
    for (int r = 0; r < rounds; ++r)
        for (Workload& w : workloads)
            if (r == 0 || w.samples.front().seconds <= 60) w.samples.push_back(w.run());
    // A workload whose first sample exceeded 60 s has fewer samples than rounds; with rounds = 1
    // no note appears.
    for (const Workload& w : workloads)
        if (int(w.samples.size()) < rounds)
            notes.push_back(w.name + ": one round only (over a minute each).");

    ::kill(nginxPid, SIGTERM);
    ::waitpid(nginxPid, nullptr, 0);

    // Starts empty, so the machine line stays printable if gethostname fails.
    char host[256] = "";
    ::gethostname(host, sizeof host);
    std::string cpu = bench::cpuModel();
    std::printf("machine: %s, %u cores, %s\n", cpu.c_str(), std::thread::hardware_concurrency(), host);
    std::printf(
        "%d links to static files on a local nginx over %s, %d rounds interleaved; median (min-max)\n", links,
        https ? "https" : "http", rounds);
    std::printf("load average (1, 5, 15 min): %s before, %s after\n", loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("%-24s %26s %16s %10s\n", "workload", "links/s", "CPU us/link", "vs ours");
    // The first workload is pagemind, so its median rate becomes the base of the "vs ours" column:
    // 5000 against 2500 links/s prints 0.50x for the second peer.
    double ours = 0;
    for (Workload& w : workloads) {
        std::vector<double> rates, cpus;
        bool ok = true;
        for (const Sample& s : w.samples) {
            // 1000 links in 0.5 s give 2000 links/s; 0.1 s of CPU for 1000 links gives 100
            // us/link.
            rates.push_back(w.links / s.seconds);
            cpus.push_back(s.cpuSeconds / w.links * 1e6);
            ok = ok && s.ok;
        }
        // Rates and CPU times are sorted separately, so the two medians may come from different
        // rounds.
        std::sort(rates.begin(), rates.end());
        std::sort(cpus.begin(), cpus.end());
        // The upper median when the count is even; a single sample is its own median and range.
        double median = rates[rates.size() / 2];
        if (ours == 0) ours = median;
        char range[64];
        // The range runs from the slowest to the fastest round.
        std::snprintf(range, sizeof range, "%.0f (%.0f-%.0f)", median, rates.front(), rates.back());
        std::printf("%-24s %26s %16.1f %9.2fx%s\n", w.name.c_str(), range, cpus[cpus.size() / 2],
                    median / ours, ok ? "" : "  (failed)");
    }
    // Footnotes on how each figure was measured, then any notes about peers left out or run once.
    std::printf("pagemind, wget, curl, linkchecker: whole process; minimal loop: in-process.\n");
    std::printf("curl -sI per link checks %d links per sample.\n", curlPerLink);
    if (https)
        std::printf(
            "TLS: pagemind and curl per link make a full handshake per link (HTTP/1.0, one connection\n"
            "each); wget and the one curl keep connections open, so they pay the handshake once.\n");
    for (const std::string& note : notes) std::printf("%s\n", note.c_str());
    // Removes the scratch directory with the pages, certificates and nginx files.
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
