// Throughput of the regexpr engine beside other regular-expression engines
// on the reader's kind of work: many short lines, each asked "does the
// pattern match anywhere in it?".
//
// Workloads: 200,000 generated subject lines searched for seven patterns,
// and a 50 MB generated mail text searched line by line for two.  All
// input is made (fixed seed) before any clock starts.  Each engine counts
// the matching lines in one pass; passes are interleaved over the engines
// (A B C ... A B C ...) and repeated, and the table shows the median pass
// (with min-max) as MB/s and lines/s, the match count, and how many times
// longer the engine took than regexpr.  Times are in-process wall-clock
// (steady_clock) around the pass only; nothing is synced or flushed.
//
// Usage: regexpr_bench [repetitions] [mail-megabytes] [only-this-engine] [only-workload-number]
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>
#include <regex.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "../bench_util.h"
#include "reader/regexpr/regexpr.h"

namespace {

// Lines kept in one buffer, each followed by a NUL for the engines that
// want C strings; no engine is given the NUL.
struct Corpus {
    // Every line's text followed by one NUL. Lines are found again by offset rather than by
    // pointer, so the string may reallocate as it grows without spoiling earlier entries.
    std::string bytes;
    // Entries are 32-bit, which holds the offsets of the default 50 MB mail text with ample room.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // offset, length
    // Each line counts one extra byte for its line feed, giving the size the text would have as a
    // file. makeMail stops on this figure and run divides it to get MB/s.
    std::size_t textBytes = 0;

    // Adding "abc" to an empty corpus records (0,3), leaves bytes as "abc\0" and textBytes at 4,
    // so the next line starts at offset 4.
    void add(const std::string& line) {
        lines.emplace_back(std::uint32_t(bytes.size()), std::uint32_t(line.size()));
        bytes += line;
        bytes += '\0';
        textBytes += line.size() + 1;  // counted with its line feed
    }
};

// Wraps mt19937 with a fixed seed, so every run builds the same corpora.
class Random {
  public:
    explicit Random(unsigned seed) : rng_(seed) {}
    // Reduces by modulo to a value in [0, n). n must be positive.
    int pick(int n) { return int(rng_() % unsigned(n)); }
    // True for the values 0 to percent-1 of 100, so chance(35) holds for 35 of them.
    bool chance(int percent) { return pick(100) < percent; }
    template <std::size_t N>
    const char* of(const char* const (&words)[N]) {
        return words[pick(int(N))];
    }

  private:
    std::mt19937 rng_;
};

// Plain words sit beside case variants and near misses such as "foo_bar", "foobar", "ababc" and
// "aabaa". These give the patterns in main both matching and almost-matching lines.
const char* const kWords[] = {
    "the",    "a",       "of",       "to",     "and",      "in",       "for",    "is",      "on",
    "with",   "problem", "question", "help",   "new",      "release",  "update", "build",   "driver",
    "memory", "network", "version",  "error",  "how",      "why",      "using",  "support", "config",
    "Linux",  "linux",   "kernel",   "Kernel", "panic",    "compiler", "gcc",    "GCC",     "clang",
    "alpha",  "beta",    "gamma",    "delta",  "alphabet", "betamax",  "foo",    "foo_bar", "foobar",
    "barfoo", "foo.c",   "ab",       "abab",   "ababc",    "abc",      "aab",    "aabaa",   "aaba",
    "data",   "table",   "meeting",  "today",  "friday",   "server",   "crash",  "boot",    "install",
    "patch",  "review",  "v2",       "test",   "failure",  "warning",  "mail",   "list",    "archive",
};
// The case variants of "Re: " give the case-blind "^re: " pattern starts of lines to anchor on.
const char* const kPrefixes[] = {"Re: ", "RE: ", "re: ", "Fwd: ", "[PATCH] ", "[ANN] ", "Re: Re: "};

// 35% of the lines get a prefix, then 3 to 11 words, and 10% end in " (long)". The fixed seed
// makes the 200,000 lines identical on every run.
Corpus makeSubjects(int count) {
    Random r(4242);
    Corpus c;
    std::string line;
    for (int i = 0; i < count; ++i) {
        line.clear();
        if (r.chance(35)) line += r.of(kPrefixes);
        int words = 3 + r.pick(9);
        for (int w = 0; w < words; ++w) {
            if (w) line += ' ';
            line += r.of(kWords);
            // No space is added first, so "gcc" followed by it becomes "gcckernel panic", which
            // still contains the phrase searched for.
            if (r.chance(4)) line += "kernel panic";
        }
        if (r.chance(10)) line += " (long)";
        c.add(line);
    }
    return c;
}

// Builds messages of 5 to 12 header lines, a blank line, 5 to 34 body lines and another blank
// line. Each message is finished whole, so the text can pass the target by up to one message.
Corpus makeMail(std::size_t megabytes) {
    Random r(777);
    Corpus c;
    // With 50 megabytes this is 52,428,800 bytes.
    const std::size_t target = megabytes << 20;
    const char* const kHeaders[] = {
        "From: ",          "To: ",       "Subject: ",    "Date: ", "Message-ID: <",
        "Received: from ", "X-Mailer: ", "References: <"};
    std::string line;
    while (c.textBytes < target) {
        int headerLines = 5 + r.pick(8);
        for (int h = 0; h < headerLines; ++h) {
            line = r.of(kHeaders);
            int words = 2 + r.pick(6);
            for (int w = 0; w < words; ++w) line += std::string(w ? " " : "") + r.of(kWords);
            // Two-part numbers such as "mailer 3.17" never satisfy the three-part number pattern
            // by themselves.
            if (r.chance(15))
                line += " mailer " + std::to_string(r.pick(9)) + "." + std::to_string(r.pick(30));
            c.add(line);
        }
        c.add("");
        int bodyLines = 5 + r.pick(30);
        for (int b = 0; b < bodyLines; ++b) {
            line.clear();
            if (r.chance(20)) line += "> ";
            // Zero words is possible, so some body lines are empty apart from an optional "> ".
            int words = r.pick(14);
            for (int w = 0; w < words; ++w) {
                if (w) line += ' ';
                line += r.of(kWords);
                // Adds mixed-case hits for the case-blind "error|warning" search beyond the
                // lower-case word "error".
                if (r.chance(1)) line += " Error:";
                // Produces triples such as "4.12.57", the lines the [0-9]+\.[0-9]+\.[0-9]+
                // workload finds.
                if (r.chance(1))
                    line += " " + std::to_string(r.pick(10)) + "." + std::to_string(r.pick(20)) + "." +
                            std::to_string(r.pick(100));
            }
            c.add(line);
        }
        c.add("");
    }
    return c;
}

// run asks ready() before every pass and skips engines that answer false. count returns how many
// lines have a match anywhere in them.
class Engine {
  public:
    virtual ~Engine() = default;
    virtual const char* name() const = 0;
    // StdEngine keeps this default: std::regex reports a bad pattern by throwing from its
    // constructor instead.
    virtual bool ready() const { return true; }
    virtual std::size_t count(const Corpus& c) = 0;
};

class RegexprEngine : public Engine {
  public:
    RegexprEngine(const std::string& pattern, bool caseBlind) {
        quib::regexpr_set_options(quib::kRegexprReaderOptions);
        // GnuEngine copies the same map into its translate table, so both engines fold case alike.
        buf_.char_map = caseBlind ? &quib::kRegexprLowerCaseMap : nullptr;
        // A non-null result means the pattern was refused. ready() then answers false and count is
        // never called.
        error_ = quib::regexpr_compile(pattern, buf_);
        if (!error_) quib::regexpr_first_chars(buf_);
    }
    const char* name() const override { return "regexpr"; }
    bool ready() const override { return !error_; }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const char* base = c.bytes.data();
        for (auto [off, len] : c.lines)
            n +=
                quib::regexpr_search(buf_, base + off, std::int32_t(len), 0, std::int32_t(len), nullptr) >= 0;
        return n;
    }

  private:
    quib::PatternBuffer buf_;
    const char* error_ = nullptr;
};

class PosixEngine : public Engine {
  public:
    PosixEngine(const std::string& pattern, bool caseBlind) {
        // REG_NOSUB asks for no match positions. regexec reads up to the NUL that add() placed
        // after each line, so it sees exactly that line.
        ok_ = regcomp(&re_, pattern.c_str(), REG_EXTENDED | REG_NOSUB | (caseBlind ? REG_ICASE : 0)) == 0;
    }
    ~PosixEngine() override {
        // Freed only when regcomp succeeded.
        if (ok_) regfree(&re_);
    }
    const char* name() const override { return "glibc regexec"; }
    bool ready() const override { return ok_; }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const char* base = c.bytes.data();
        for (auto [off, len] : c.lines) n += regexec(&re_, base + off, 0, nullptr, 0) == 0;
        return n;
    }

  private:
    regex_t re_{};
    bool ok_ = false;
};

class GnuEngine : public Engine {
  public:
    GnuEngine(const std::string& pattern, bool caseBlind) {
        // This is a glibc global read by re_compile_pattern, set before each compile. With these
        // flags, parentheses and | are operators without backslashes, as in POSIX extended syntax.
        re_syntax_options = RE_NO_BK_PARENS | RE_NO_BK_VBAR | RE_CONTEXT_INDEP_OPS | RE_CONTEXT_INVALID_OPS;
        // The table is a member, so it lives exactly as long as buf_, which points at it.
        for (int c = 0; c < 256; ++c) translate_[c] = quib::kRegexprLowerCaseMap[std::size_t(c)];
        buf_.translate = caseBlind ? translate_ : nullptr;
        buf_.fastmap = fastmap_;
        ok_ = re_compile_pattern(pattern.data(), pattern.size(), &buf_) == nullptr;
    }
    ~GnuEngine() override {
        // Both arrays are members, not heap blocks, so the pointers are cleared before regfree,
        // which would otherwise free them.
        buf_.translate = nullptr;
        buf_.fastmap = nullptr;
        regfree(&buf_);
    }
    const char* name() const override { return "glibc re_search"; }
    bool ready() const override { return ok_; }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const char* base = c.bytes.data();
        for (auto [off, len] : c.lines)
            n += re_search(&buf_, base + off, int(len), 0, int(len), nullptr) >= 0;
        return n;
    }

  private:
    re_pattern_buffer buf_{};
    unsigned char translate_[256];
    char fastmap_[256];
    bool ok_ = false;
};

class StdEngine : public Engine {
  public:
    // ECMAScript syntax, with icase for case-blind patterns.
    StdEngine(const std::string& pattern, bool caseBlind)
        : re_(pattern, caseBlind ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript) {}
    const char* name() const override { return "std::regex"; }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const char* base = c.bytes.data();
        // The range [begin, end) leaves the trailing NUL outside.
        for (auto [off, len] : c.lines) n += std::regex_search(base + off, base + off + len, re_);
        return n;
    }

  private:
    std::regex re_;
};

class PcreEngine : public Engine {
  public:
    PcreEngine(const std::string& pattern, bool caseBlind, bool jit) : jit_(jit) {
        int error;
        PCRE2_SIZE offset;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              caseBlind ? PCRE2_CASELESS : 0, &error, &offset, nullptr);
        // The JIT engine counts as ready only if this JIT compile succeeded.
        if (code_ && jit_) jitOk_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
        // Sized from the pattern, made once and reused for every line.
        if (code_) data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~PcreEngine() override {
        if (data_) pcre2_match_data_free(data_);
        if (code_) pcre2_code_free(code_);
    }
    const char* name() const override { return jit_ ? "PCRE2 JIT" : "PCRE2 interpreter"; }
    bool ready() const override { return code_ && (!jit_ || jitOk_); }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const auto* base = reinterpret_cast<PCRE2_SPTR>(c.bytes.data());
        if (jit_) {
            for (auto [off, len] : c.lines)
                n += pcre2_jit_match(code_, base + off, len, 0, 0, data_, nullptr) >= 0;
        } else {
            // PCRE2_NO_JIT: the interpreter even where JIT code exists.
            for (auto [off, len] : c.lines)
                n += pcre2_match(code_, base + off, len, 0, PCRE2_NO_JIT, data_, nullptr) >= 0;
        }
        return n;
    }

  private:
    bool jit_;
    bool jitOk_ = false;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

class Re2Engine : public Engine {
  public:
    Re2Engine(const std::string& pattern, bool caseBlind) {
        RE2::Options options;
        // With Latin-1 each byte is one character, as for the other engines, instead of bytes read
        // as UTF-8.
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_case_sensitive(!caseBlind);
        // Errors are not logged; ready() reports them through ok().
        options.set_log_errors(false);
        re_ = std::make_unique<RE2>(pattern, options);
    }
    const char* name() const override { return "RE2"; }
    bool ready() const override { return re_->ok(); }
    std::size_t count(const Corpus& c) override {
        std::size_t n = 0;
        const char* base = c.bytes.data();
        // PartialMatch succeeds if the pattern matches anywhere in the line, not only across all
        // of it.
        for (auto [off, len] : c.lines) n += RE2::PartialMatch(re2::StringPiece(base + off, len), *re_);
        return n;
    }

  private:
    std::unique_ptr<RE2> re_;
};

// One pattern run over one corpus, with the flags that choose engines and explain count
// differences.
struct Workload {
    const char* title;
    const Corpus* corpus;
    std::string pattern;
    bool caseBlind;
    bool backReference;   // RE2 has none
    bool moreForRegexpr;  // its word characters exclude the underscore: it finds more
};

double median(const std::vector<double>& v) { return bench::spread(v).median; }

// Seven engines are compiled before any timing, six when the pattern has a back reference. The
// repetition loop is outermost, so passes interleave across engines.
void run(const Workload& w, int repetitions, const std::string& only) {
    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<RegexprEngine>(w.pattern, w.caseBlind));
    engines.push_back(std::make_unique<GnuEngine>(w.pattern, w.caseBlind));
    engines.push_back(std::make_unique<PosixEngine>(w.pattern, w.caseBlind));
    engines.push_back(std::make_unique<StdEngine>(w.pattern, w.caseBlind));
    engines.push_back(std::make_unique<PcreEngine>(w.pattern, w.caseBlind, false));
    engines.push_back(std::make_unique<PcreEngine>(w.pattern, w.caseBlind, true));
    if (!w.backReference) engines.push_back(std::make_unique<Re2Engine>(w.pattern, w.caseBlind));

    // Time per pass for each engine. counts keeps only the last pass's result.
    std::vector<std::vector<double>> seconds(engines.size());
    std::vector<std::size_t> counts(engines.size(), 0);
    for (int rep = 0; rep < repetitions; ++rep)
        for (std::size_t e = 0; e < engines.size(); ++e) {
            // Refused or filtered-out engines never get a time, and the report tells them apart by
            // that empty list.
            if (!engines[e]->ready() || (!only.empty() && only != engines[e]->name())) continue;
            auto begin = std::chrono::steady_clock::now();
            counts[e] = engines[e]->count(*w.corpus);
            seconds[e].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }

    // MB here means 2^20 bytes, taken from textBytes with line feeds included.
    const double mb = double(w.corpus->textBytes) / (1 << 20);
    const double lines = double(w.corpus->lines.size());
    std::printf("\n%s: /%s/%s, %zu lines, %.1f MB\n", w.title, w.pattern.c_str(),
                w.caseBlind ? " case-blind" : "", w.corpus->lines.size(), mb);
    std::printf("  %-18s %10s %21s %12s %9s %9s\n", "engine", "MB/s", "(min-max)", "lines/s", "matches",
                "time/ours");
    // If regexpr did not run, 1 is used, so the last column shows plain seconds.
    const double ours = seconds[0].empty() ? 1 : median(seconds[0]);
    for (std::size_t e = 0; e < engines.size(); ++e) {
        if (seconds[e].empty()) {
            // Under an engine filter, skipped engines print nothing, refused ones included.
            if (only.empty()) std::printf("  %-18s (pattern refused)\n", engines[e]->name());
            continue;
        }
        const double t = median(seconds[e]);
        // The fastest pass, the lowest time, gives the highest rate, hence mb / *hi printed before
        // mb / *lo.
        const auto [lo, hi] = std::minmax_element(seconds[e].begin(), seconds[e].end());
        std::string note;
        if (counts[e] != counts[0])
            note = w.moreForRegexpr && counts[e] < counts[0] ? "  (fewer: _ is a word character there)"
                                                             : "  COUNT DIFFERS";
        std::printf("  %-18s %10.1f %10.1f-%-10.1f %12.0f %9zu %9.2f%s\n", engines[e]->name(), mb / t,
                    mb / *hi, mb / *lo, lines / t, counts[e], t / ours, note.c_str());
    }
}

std::string machineLine() { return bench::cpuModel(); }

}  // namespace

int main(int argc, char** argv) {
    // A missing, zero or non-numeric argument still gives at least one repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::size_t mailMegabytes = argc > 2 ? std::size_t(std::max(1, std::atoi(argv[2]))) : 50;
    std::printf("regexpr benchmark: %s, %d repetitions, median pass; in-process wall-clock, nothing synced\n",
                machineLine().c_str(), repetitions);
    // Both corpora are built before any clock starts.
    const Corpus subjects = makeSubjects(200000);
    const Corpus mail = makeMail(mailMegabytes);
    // The fourth argument numbers these workloads from 1 to 9.
    const Workload workloads[] = {
        {"subjects", &subjects, "linux", false, false, false},
        {"subjects", &subjects, "kernel panic", true, false, false},
        {"subjects", &subjects, "^re: .*(gcc|clang)", true, false, false},
        {"subjects", &subjects, "alpha|beta|gamma|delta", false, false, false},
        {"subjects", &subjects, "\\bfoo\\b", false, false, true},
        {"subjects", &subjects, "(ab)+c", false, false, false},
        {"subjects", &subjects, "(a+)b\\1", false, true, false},
        {"mail", &mail, "error|warning", true, false, false},
        {"mail", &mail, "[0-9]+\\.[0-9]+\\.[0-9]+", false, false, false},
    };
    // "all" or no argument runs every engine. Any other value must equal a name() exactly, such as
    // "RE2" or "PCRE2 JIT".
    const std::string only = argc > 3 && std::strcmp(argv[3], "all") != 0 ? argv[3] : "";
    // 0 runs every workload; a number above 9 runs none.
    const int onlyWorkload = argc > 4 ? std::atoi(argv[4]) : 0;
    for (int i = 0; i < int(std::size(workloads)); ++i)
        if (onlyWorkload == 0 || onlyWorkload == i + 1) run(workloads[i], repetitions, only);
    return 0;
}
