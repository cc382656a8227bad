// Client sockets over POSIX non-blocking sockets and the event loop.
//
// Two layers share this file.  OnReady() stands in for the system's event
// selection: it turns poll readiness into FD_* events posted to the socket's
// own target.  OnMessage() is the event dispatch proper, which turns those
// events into owner notifications, in order, one step per message.
#include "checker/http/stream_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pagemind {

int CWinSockInit::Startup() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return m_result = 2;
    ::close(fd);
    return m_result = 0;
}

int CWinSockInit::Cleanup() { return 0; }

CStreamSocket::CStreamSocket(CEventLoop& loop, HTARGET owner, unsigned notifyMessage)
    : m_loop(loop), m_owner(owner), m_notifyMessage(notifyMessage) {}

CStreamSocket::~CStreamSocket() {
    if (m_fd >= 0) {
        m_loop.UnwatchFd(m_fd);
        ::close(m_fd);
    }
    if (m_self != 0) m_loop.RemoveTarget(m_self);
}

void CStreamSocket::Reset() {
    if (m_self != 0) m_loop.RemoveTarget(m_self);
    m_self = 0;
    m_fd = -1;
    m_phase = Phase::None;
    m_sendQueue.clear();
    m_sendOffset = 0;
    m_sendInProgress = false;
    m_receiveQueue.clear();
    m_readArmed = m_writeWanted = m_peerClosed = false;
}

int CStreamSocket::Create() {
    if (m_fd >= 0) return 3;
    Reset();
    m_self = m_loop.AddTarget(this);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        Reset();
        return 2;
    }
    m_fd = fd;
    m_phase = Phase::Created;
    m_loop.WatchFd(m_fd, 0, [this](short revents) { OnReady(revents); });
    return 0;
}

int CStreamSocket::Connect(const std::string& host, int port) {
    if (m_fd < 0 || m_phase != Phase::Created) return 3;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (port == 0) {
        servent* service = ::getservbyname(std::to_string(port).c_str(), "tcp");
        if (service == nullptr) return 2;
        peer.sin_port = service->s_port;
    } else {
        if (port < 0 || port > 65535) return 2;
        peer.sin_port = htons(static_cast<std::uint16_t>(port));
    }
    if (::inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return 2;
        peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    int rc;
    do rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS) return 2;
    // Completed or not, the outcome is reported from the loop.
    m_phase = Phase::Connecting;
    Rearm();
    return 0;
}

int CStreamSocket::Send(std::string_view data) {
    if (m_fd < 0) return 3;
    m_sendQueue.push_back({data});
    PostSelf(FD_WRITE);
    return 0;
}

std::optional<std::string> CStreamSocket::Receive() {
    if (m_receiveQueue.empty()) return std::nullopt;
    std::string block = std::move(m_receiveQueue.front());
    m_receiveQueue.pop_front();
    return block;
}

int CStreamSocket::Close() {
    if (m_fd < 0) return 3;
    for (const SendEntry& e : m_sendQueue)
        Notify(SN_SENDFAILED, reinterpret_cast<std::intptr_t>(e.data.data()));
    m_loop.UnwatchFd(m_fd);
    ::close(m_fd);
    Reset();
    return 0;
}

void CStreamSocket::PostSelf(unsigned event, int error) {
    m_loop.PostMessage(m_self, WM_SOCKETNOTIFY, 0,
                       static_cast<std::intptr_t>(event | (unsigned(error) << 16)));
}

void CStreamSocket::Notify(unsigned code, std::intptr_t lParam) {
    m_loop.PostMessage(m_owner, m_notifyMessage, code, lParam);
}

void CStreamSocket::Rearm() {
    if (m_fd < 0) return;
    short events = 0;
    if (m_phase == Phase::Connecting) events = POLLOUT;
    if (m_phase == Phase::Connected) {
        if (m_readArmed && !m_peerClosed) events |= POLLIN;
        if (m_writeWanted) events |= POLLOUT;
    }
    m_loop.SetFdEvents(m_fd, events);
}

// Readiness to events.
void CStreamSocket::OnReady(short revents) {
    if (m_phase == Phase::Connecting) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0) error = errno;
        if (error != 0) {
            m_phase = Phase::Failed;
            Rearm();
            PostSelf(FD_CONNECT, error);
            return;
        }
        m_phase = Phase::Connected;
        m_readArmed = true;
        Rearm();
        PostSelf(FD_CONNECT);
        PostSelf(FD_WRITE);
        return;
    }
    if (m_phase != Phase::Connected) return;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && m_readArmed) {
        m_readArmed = false;
        PostSelf(FD_READ);
    }
    if ((revents & (POLLOUT | POLLHUP | POLLERR)) && m_writeWanted) {
        m_writeWanted = false;
        PostSelf(FD_WRITE);
    }
    Rearm();
}

// The event dispatch.
void CStreamSocket::OnMessage(unsigned message, std::uintptr_t, std::intptr_t lParam) {
    if (message != WM_SOCKETNOTIFY || m_fd < 0) return;
    unsigned event = static_cast<unsigned>(lParam) & 0xffff;
    int error = static_cast<int>((static_cast<unsigned>(lParam) >> 16) & 0xffff);
    if (error != 0) {
        // A refused or unreachable peer is reported at once instead of being
        // left to the caller's time-out; other errors come back through recv
        // and send.
        if (event == FD_CONNECT) Notify(SN_CONNECTFAILED, error);
        return;
    }
    switch (event) {
        case FD_READ:
            DoReceive();
            break;
        case FD_WRITE:
            DoSend();
            break;
        case FD_CONNECT:
            Notify(SN_CONNECTED, 0);
            break;
        case FD_CLOSE:
            // Keep reading until nothing is left, one block per message, so
            // SN_CLOSED comes after the last SN_RECEIVED.
            if (DoReceive())
                PostSelf(FD_CLOSE);
            else
                Notify(SN_CLOSED, 0);
            break;
        default:
            break;
    }
}

bool CStreamSocket::DoReceive() {
    if (m_phase != Phase::Connected) return false;
    std::string block(kReceiveBlockSize, '\0');
    ssize_t n;
    do n = ::recv(m_fd, block.data(), kReceiveBlockSize, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != ECONNRESET && errno != EPIPE) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) Notify(SN_RECEIVEFAILED, 0);
        m_readArmed = true;
        Rearm();
        return false;
    }
    if (n <= 0) {
        // A reset is the peer closing too: whatever it sent has been read.
        if (!m_peerClosed) {
            m_peerClosed = true;
            PostSelf(FD_CLOSE);
        }
        Rearm();
        return false;
    }
    block.resize(static_cast<std::size_t>(n));
    m_receiveQueue.push_back(std::move(block));
    m_readArmed = true;
    Rearm();
    Notify(SN_RECEIVED, static_cast<std::intptr_t>(m_receiveQueue.size()));
    return true;
}

void CStreamSocket::DoSend() {
    if (m_sendQueue.empty() || m_phase != Phase::Connected) return;
    if (!m_sendInProgress) {
        m_sendInProgress = true;
        m_sendOffset = 0;
    }
    const SendEntry& head = m_sendQueue.front();
    std::string_view left = head.data.substr(m_sendOffset);
    ssize_t n;
    do n = ::send(m_fd, left.data(), left.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    bool finished = false;
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeWanted = true;
            Rearm();
            return;
        }
        Notify(SN_SENDFAILED, reinterpret_cast<std::intptr_t>(head.data.data()));
        finished = true;
    } else if (static_cast<std::size_t>(n) == left.size()) {
        Notify(SN_SENT, reinterpret_cast<std::intptr_t>(head.data.data()));
        finished = true;
    } else {
        m_sendOffset += static_cast<std::size_t>(n);
    }
    if (finished) {
        m_sendQueue.pop_front();
        m_sendInProgress = false;
        m_sendOffset = 0;
    }
    if (!m_sendQueue.empty()) PostSelf(FD_WRITE);
}

}  // namespace pagemind
