// Running the archiver.  No shell ever sees the command: the template is
// split into words before the packet path is put in, so nothing in a file
// name can change what runs.  exec failures come back through a
// close-on-exec pipe so the parent can name the program.
#include "reader/import/unpacker.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quib {

// Splitting happens first and there is no quoting. With "-d %d" and directory "/t/a b", the words
// are "-d" and "/t/a b".
CommandLine expandTemplate(const std::string& text, const std::string& file, const std::string& directory,
                           const std::string& output) {
    CommandLine command;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos >= text.size()) break;
        std::size_t end = text.find_first_of(" \t", pos);
        if (end == std::string::npos) end = text.size();
        std::string word;
        for (std::size_t i = pos; i < end; ++i) {
            // A '%' that ends a word is dropped.
            if (text[i] != '%' || i + 1 >= end) {
                if (text[i] != '%') word.push_back(text[i]);
                continue;
            }
            // The i + 1 < end test above keeps this read inside the word.
            char c = text[++i];
            if (c == 'f') {
                word += file;
            } else if (c == 'd') {
                word += directory;
                command.hasDirectory = true;
            } else if (c == 'o') {
                word += output;
                command.hasOutput = true;
            } else {
                // For "%x" the loop's ++i lands on 'x', which is then copied. For "%%f" the first
                // '%' is dropped and "%f" expands to the file.
                --i;  // '%' dropped, reading goes on at this character
            }
        }
        // A word that expands to nothing, such as "%f" with an empty file, is left out rather than
        // passed as an empty argument.
        if (!word.empty()) command.words.push_back(std::move(word));
        pos = end;
    }
    return command;
}

Result<int> runCommandLine(const CommandLine& command, const std::string& directory) {
    if (command.words.empty()) return Status::invalid("empty command");
    std::vector<char*> argv;
    // argv points into command.words, so those strings must stay alive until execvp.
    for (const std::string& w : command.words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    int report[2];
    // Because of close-on-exec, a successful exec closes the write end and the parent reads
    // end-of-file. A failure instead sends the child's errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return Status::ioError(errno, "pipe");
    // Pending stdio output is written before the fork, so it comes before anything the program
    // prints.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Status::ioError(err, "fork");
    }
    if (pid == 0) {
        ::close(report[0]);
        int err = 0;
        // With %d the program is given the directory itself. Otherwise it runs inside the
        // directory, and a chdir failure is reported like an exec failure.
        if (!command.hasDirectory && ::chdir(directory.c_str()) != 0) err = errno;
        if (err == 0 && !command.hasOutput) {
            // If /dev/null cannot be opened, standard output is left as it is.
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::close(null);
            }
        }
        if (err == 0) {
            ::execvp(argv[0], argv.data());
            err = errno;
        }
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int childErr = 0;
    ssize_t got;
    // Blocks until the exec succeeds (read returns 0) or the child sends errno, and retries on
    // EINTR.
    do got = ::read(report[0], &childErr, sizeof childErr);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    // The child is reaped even when it failed to start.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Status::ioError(errno, "wait for " + command.words[0]);
    }
    // Only a full int from the pipe counts as a start failure.
    if (got == sizeof childErr)
        return Status::ioError(childErr,
                               "cannot execute " + command.words[0] + " errno " + std::to_string(childErr));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A signal gives 128 plus its number; SIGKILL (9) gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool looksLikeZip(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[4];
    ssize_t n = ::read(fd, head, 4);
    ::close(fd);
    // Accepts "PK" followed by 3 or 5 and then 4 or 6. A short read or an unopenable file gives
    // false.
    return n == 4 && head[0] == 'P' && head[1] == 'K' && (head[2] == 3 || head[2] == 5) &&
           (head[3] == 4 || head[3] == 6);
}

Result<TempDirectory> TempDirectory::create(const std::string& parent) {
    std::string pattern = parent + "/.import-XXXXXX";
    // mkdtemp replaces the X's and creates the directory with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr)
        return Status::ioError(errno, parent + ": cannot make a work directory");
    return TempDirectory(pattern);
}

TempDirectory::~TempDirectory() {
    // A moved-from object has an empty path, so only the owner removes the directory. Errors go
    // into ec, so the destructor never throws.
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Status unpackPacket(const std::string& templateText, const std::string& packet, const std::string& into) {
    // into is both the %d value and the working directory used when %d is absent.
    CommandLine command = expandTemplate(templateText, packet, into, "/dev/null");
    Result<int> rc = runCommandLine(command, into);
    if (!rc.ok()) return rc.status();
    if (*rc != 0)
        return Status::invalid(packet + ": does not unpack (" + command.words[0] + " exit status " +
                               std::to_string(*rc) + ")");
    return Status();
}

}  // namespace quib
