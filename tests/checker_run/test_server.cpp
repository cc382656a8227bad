// The scripted server: one poll loop over the two listening sockets and the
// open connections; each connection reads its request head, then writes the
// scripted answer (all at once or dribbled) and closes.
#include "tests/checker_run/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

namespace pagemind_test {

namespace {

// Close-on-exec keeps these sockets out of pagemind's exec'd children, and non-blocking suits the
// single poll loop. Binding to loopback port 0 lets the kernel pick a free port, which getsockname
// then reads back into port.
int ListenOn(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Per-connection state: request bytes gathered until a blank line, the scripted answer and how
// much of it has been sent. Flags say whether the answer has started, whether it is dribbled or
// never sent, and when the next dribbled byte is due.
struct Connection {
    std::string in;
    std::string out;
    std::size_t sent = 0;
    bool answering = false;
    bool dribble = false;
    bool silent = false;
    std::chrono::steady_clock::time_point nextByte;
};

const char kDate[] = "Wed, 09 Aug 1995 07:49:37 GMT";

// Returns the whole response for a path and sets dribble or silent by reference; /silent returns
// an empty answer because nothing is ever sent.
std::string Answer(const std::string& path, int port, bool& dribble, bool& silent) {
    auto status = [](const char* line, const std::string& headers) {
        return std::string("HTTP/1.0 ") + line + "\r\nServer: scripted\r\n" + headers + "\r\n";
    };
    std::string dated = status("200 OK", std::string("Last-Modified: ") + kDate + "\r\n");
    std::string self = "http://127.0.0.1:" + std::to_string(port);
    if (path == "/dated" || path == "/chain0") return dated;
    if (path == "/old") return status("200 OK", "Last-Modified: Mon, 01 Jan 1990 00:00:00 GMT\r\n");
    if (path == "/undated") return status("200 OK", "Content-Type: text/html\r\n");
    if (path == "/lower") return status("200 OK", std::string("last-modified: ") + kDate + "\r\n");
    if (path == "/moved301") return status("301 Moved Permanently", "Location: " + self + "/dated\r\n");
    if (path == "/moved302") return status("302 Found", "Location: undated\r\n");
    // Decrements the digit, so /chain3 goes to /chain2. /chain0 is matched earlier and gets the
    // dated answer, which ends the chain.
    if (path.starts_with("/chain") && path.size() == 7)
        return status("302 Found", "Location: /chain" + std::string(1, char(path[6] - 1)) + "\r\n");
    if (path == "/self") return status("301 Moved Permanently", "Location: " + self + "/self\r\n");
    if (path == "/404") return status("404 Not Found", "");
    if (path == "/404dated") return status("404 Not Found", std::string("Last-Modified: ") + kDate + "\r\n");
    if (path == "/500") return status("500 Internal Server Error", "");
    if (path == "/503") return status("503 Service Unavailable", "");
    if (path == "/late")
        return status("200 OK",
                      "X-Filler: " + std::string(1200, 'x') + "\r\nLast-Modified: " + kDate + "\r\n");
    if (path == "/dribble") {
        dribble = true;
        return dated;
    }
    if (path == "/silent") {
        silent = true;
        return "";
    }
    // Any other path gets a 404.
    return status("404 Not Found", "");
}

}  // namespace

// Both sockets listen before the thread starts, so Url() is usable as soon as the constructor
// returns. The stop pipe's read end is polled to end Serve; if it cannot be made, both ends stay
// -1.
CScriptedServer::CScriptedServer() {
    m_listen = ListenOn(m_port);
    m_closer = ListenOn(m_closerPort);
    if (::pipe2(m_stop, O_CLOEXEC) != 0) m_stop[0] = m_stop[1] = -1;
    m_thread = std::thread([this] { Serve(); });
}

CScriptedServer::~CScriptedServer() {
    // One byte on the stop pipe wakes poll and makes Serve break; the thread is joined before the
    // sockets it polls are closed.
    if (m_stop[1] >= 0) (void)!::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_closer);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

std::string CScriptedServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns a copy taken under the lock, because the server thread appends to the list.
std::vector<std::string> CScriptedServer::Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void CScriptedServer::Serve() {
    std::map<int, Connection> connections;
    for (;;) {
        // The poll set is rebuilt every turn: stop pipe, main port and closer port first, then one
        // entry per connection from index 3, in map order.
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {m_closer, POLLIN, 0}};
        int timeout = -1;
        auto now = std::chrono::steady_clock::now();
        for (auto& [fd, c] : connections) {
            // A connection reads until its head is complete, then waits to write; a silent one
            // keeps polling for input only to notice the client closing.
            short events = c.answering ? (c.silent ? POLLIN : POLLOUT) : POLLIN;
            // A dribbled byte not yet due polls for nothing, and the poll timeout becomes the
            // nearest due time. The +1 ms makes up for truncation: 1.4 ms left casts to 1 and
            // waits 2.
            if (c.dribble && c.answering) {
                if (c.nextByte > now) {
                    events = 0;
                    int ms =
                        int(std::chrono::duration_cast<std::chrono::milliseconds>(c.nextByte - now).count()) +
                        1;
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
            fds.push_back({fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
        // A stop request ends the loop before any other event is handled.
        if (fds[0].revents) break;
        if (fds[1].revents) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) connections[fd] = Connection();
        }
        if (fds[2].revents) {
            // Closer connections are closed at once, before anything is read or written.
            int fd = ::accept4(m_closer, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
        now = std::chrono::steady_clock::now();
        for (std::size_t i = 3; i < fds.size(); ++i) {
            int fd = fds[i].fd;
            Connection& c = connections[fd];
            bool done = false;
            // POLLHUP and POLLERR also lead to a read, so a peer that closed gives read <= 0 and
            // the connection is dropped.
            if (!c.answering && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[4096];
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) {
                    done = true;
                } else {
                    c.in.append(buf, std::size_t(n));
                    // Only the head, up to and including the first blank line, is recorded;
                    // anything after it is ignored.
                    std::size_t end = c.in.find("\r\n\r\n");
                    if (end != std::string::npos) {
                        {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_requests.push_back(c.in.substr(0, end + 4));
                        }
                        // The path lies between the first two spaces of the request line, and the
                        // query is dropped, so /dated?a=1&b=2 gets the /dated answer.
                        std::size_t sp1 = c.in.find(' '), sp2 = c.in.find(' ', sp1 + 1);
                        std::string path = c.in.substr(sp1 + 1, sp2 - sp1 - 1);
                        path = path.substr(0, path.find('?'));
                        c.out = Answer(path, m_port, c.dribble, c.silent);
                        c.answering = true;
                        // The first dribbled byte is due at once.
                        c.nextByte = now;
                    }
                }
            } else if (c.answering && !c.silent && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                // A dribbled connection sends one byte per turn, spaced 2 ms apart by nextByte;
                // any other connection sends everything that is left.
                std::size_t chunk = c.dribble ? 1 : c.out.size() - c.sent;
                ssize_t n = ::send(fd, c.out.data() + c.sent, chunk, MSG_NOSIGNAL);
                if (n < 0) {
                    done = true;
                } else {
                    c.sent += std::size_t(n);
                    c.nextByte = now + std::chrono::milliseconds(2);
                    if (c.sent == c.out.size()) done = true;
                }
            } else if (c.silent && fds[i].revents) {
                char buf[256];
                if (::read(fd, buf, sizeof buf) <= 0) done = true;  // the client gave up
            }
            if (done) {
                ::close(fd);
                // Erasing during the loop is allowed because the loop walks fds, not the map.
                connections.erase(fd);
            }
        }
    }
    for (auto& [fd, c] : connections) ::close(fd);
}

// Bound but never listening, so connections to this port are refused, and the port stays taken
// while the object lives so nothing else can get it.
CRefusingPort::CRefusingPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

CRefusingPort::~CRefusingPort() { ::close(m_fd); }

}  // namespace pagemind_test
