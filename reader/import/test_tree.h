// Helpers of the import tests: a private $QUIB and $HOME, packets built in
// every encoding, and reading files back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reader/import/importer.h"

namespace quib::testing {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent directories first, so a path in a new tree can be written directly. Binary
// mode keeps the bytes exact.
inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An empty id leaves out Message-ID. Extra header lines must each end in a newline. The blank line
// added before the body ends the header.
inline std::string article(const std::string& id, const std::string& groups, const std::string& subject,
                           const std::string& extra = "", const std::string& body = "Body text.\n") {
    std::string a =
        "From: Ann Example <ann@example.org>\nNewsgroups: " + groups + "\nSubject: " + subject + "\n";
    if (!id.empty()) a += "Message-ID: <" + id + ">\n";
    return a + extra + "\n" + body;
}

// Each message is preceded by "#! rnews " and its byte count, for example "#! rnews 52\n".
inline std::string rnews(const std::vector<std::string>& msgs) {
    std::string out;
    for (const std::string& m : msgs) out += "#! rnews " + std::to_string(m.size()) + "\n" + m;
    return out;
}

// Each message gets a From_ line and a blank line after it. Any line that starts with "From "
// after its leading '>' characters gets one more '>', so ">From x" becomes ">>From x". getline
// drops line ends and each line is written back with "\n", so a message without a final newline
// gains one.
inline std::string mbox(const std::vector<std::string>& msgs) {
    std::string out;
    for (const std::string& m : msgs) {
        out += "From someone@example.org Mon Jan  1 10:00:00 2024\n";
        std::istringstream in(m);
        std::string line;
        while (std::getline(in, line)) {
            std::size_t q = 0;
            while (q < line.size() && line[q] == '>') ++q;
            if (line.compare(q, 5, "From ") == 0) line = ">" + line;
            out += line + "\n";
        }
        out += "\n";
    }
    return out;
}

inline std::string mmdf(const std::vector<std::string>& msgs) {
    std::string out;
    // Each message sits between two lines of four 0x01 bytes, the MMDF delimiter.
    for (const std::string& m : msgs) out += "\x01\x01\x01\x01\n" + m + "\x01\x01\x01\x01\n";
    return out;
}

// Each message is preceded by its length as four big-endian bytes; for example, 300 is written as
// 00 00 01 2C.
inline std::string binary(const std::vector<std::string>& msgs) {
    std::string out;
    for (const std::string& m : msgs) {
        std::uint32_t n = std::uint32_t(m.size());
        out += std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)} + m;
    }
    return out;
}

// $QUIB and $HOME of one test, removed afterwards.
class TestTree {
  public:
    TestTree() {
        // The pid separates concurrent test processes, and serial separates trees made in one
        // process.
        static int serial = 0;
        root_ = (std::filesystem::temp_directory_path() /
                 ("quib-import-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial)))
                    .string();
        // Clears anything left under the same name by an earlier run before the directories are
        // made.
        std::filesystem::remove_all(root_);
        for (const char* d : {"/quib/overview", "/quib/news", "/home/mail", "/in"})
            std::filesystem::create_directories(root_ + d);
    }
    ~TestTree() { std::filesystem::remove_all(root_); }

    std::string quib() const { return root_ + "/quib"; }
    std::string inbox() const { return root_ + "/home/mail/INBOX"; }
    std::string in(const std::string& name) const { return root_ + "/in/" + name; }

    // A fixed default time keeps results repeatable.
    ImportSettings settings(std::time_t now = 1700000000) const {
        ImportSettings s;
        s.quibDir = quib();
        s.mailDir = root_ + "/home/mail";
        s.uncompress = "unzip -o -qq %f -d %d";
        s.host = "test.example";
        s.wait = LockWait{200};
        s.now = now;
        return s;
    }

    // Runs an import; the messages it printed go to *report.
    bool run(const ImportSettings& s, const std::vector<std::string>& inputs, std::string* report = nullptr) {
        // The importer's messages are gathered in a temporary file. Its scope ends before the file
        // is flushed and read back.
        std::FILE* out = std::tmpfile();
        bool ok;
        {
            Importer importer(s, out);
            ok = importer.run(inputs);
        }
        std::fflush(out);
        // Writing left the file position at the end, so it is rewound before reading.
        std::rewind(out);
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
        std::fclose(out);
        if (report) *report = text;
        return ok;
    }

    // A packet directory from AREAS lines and message files.
    std::string packet(const std::string& name, const std::string& areas,
                       const std::map<std::string, std::string>& files) {
        // The packet is a directory under in/, with AREAS and each named file written relative to
        // it.
        std::string dir = in(name);
        writeFile(dir + "/AREAS", areas);
        for (const auto& [file, bytes] : files) writeFile(dir + "/" + file, bytes);
        return dir;
    }

  private:
    std::string root_;
};

}  // namespace quib::testing
