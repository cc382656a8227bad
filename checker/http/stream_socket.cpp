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
    if (fd < 0) return result_ = 2;
    ::close(fd);
    return result_ = 0;
}

int CWinSockInit::Cleanup() { return 0; }

CStreamSocket::CStreamSocket(CEventLoop& loop, HTARGET owner, unsigned notifyMessage)
    : loop_(loop), owner_(owner), notifyMessage_(notifyMessage) {}

CStreamSocket::~CStreamSocket() {
    if (fd_ >= 0) {
        loop_.UnwatchFd(fd_);
        ::close(fd_);
    }
    if (self_ != 0) loop_.RemoveTarget(self_);
}

void CStreamSocket::Reset() {
    if (self_ != 0) loop_.RemoveTarget(self_);
    self_ = 0;
    fd_ = -1;
    phase_ = Phase::None;
    sendQueue_.clear();
    sendOffset_ = 0;
    sendInProgress_ = false;
    receiveQueue_.clear();
    readArmed_ = writeWanted_ = peerClosed_ = false;
}

int CStreamSocket::Create() {
    if (fd_ >= 0) return 3;
    Reset();
    self_ = loop_.AddTarget(this);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        Reset();
        return 2;
    }
    fd_ = fd;
    phase_ = Phase::Created;
    loop_.WatchFd(fd_, 0, [this](short revents) { OnReady(revents); });
    return 0;
}

int CStreamSocket::Connect(const std::string& host, int port) {
    if (fd_ < 0 || phase_ != Phase::Created) return 3;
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
    do rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS) return 2;
    // Completed or not, the outcome is reported from the loop.
    phase_ = Phase::Connecting;
    Rearm();
    return 0;
}

int CStreamSocket::Send(std::string_view data) {
    if (fd_ < 0) return 3;
    sendQueue_.push_back({data});
    PostSelf(FD_WRITE);
    return 0;
}

std::optional<std::string> CStreamSocket::Receive() {
    if (receiveQueue_.empty()) return std::nullopt;
    std::string block = std::move(receiveQueue_.front());
    receiveQueue_.pop_front();
    return block;
}

int CStreamSocket::Close() {
    if (fd_ < 0) return 3;
    for (const SendEntry& e : sendQueue_)
        Notify(SN_SENDFAILED, reinterpret_cast<std::intptr_t>(e.data.data()));
    loop_.UnwatchFd(fd_);
    ::close(fd_);
    Reset();
    return 0;
}

void CStreamSocket::PostSelf(unsigned event, int error) {
    loop_.PostMessage(self_, WM_SOCKETNOTIFY, 0, static_cast<std::intptr_t>(event | (unsigned(error) << 16)));
}

void CStreamSocket::Notify(unsigned code, std::intptr_t lParam) {
    loop_.PostMessage(owner_, notifyMessage_, code, lParam);
}

void CStreamSocket::Rearm() {
    if (fd_ < 0) return;
    short events = 0;
    if (phase_ == Phase::Connecting) events = POLLOUT;
    if (phase_ == Phase::Connected) {
        if (readArmed_ && !peerClosed_) events |= POLLIN;
        if (writeWanted_) events |= POLLOUT;
    }
    loop_.SetFdEvents(fd_, events);
}

// Readiness to events.
void CStreamSocket::OnReady(short revents) {
    if (phase_ == Phase::Connecting) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) < 0) error = errno;
        if (error != 0) {
            phase_ = Phase::Failed;
            Rearm();
            PostSelf(FD_CONNECT, error);
            return;
        }
        phase_ = Phase::Connected;
        readArmed_ = true;
        Rearm();
        PostSelf(FD_CONNECT);
        PostSelf(FD_WRITE);
        return;
    }
    if (phase_ != Phase::Connected) return;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && readArmed_) {
        readArmed_ = false;
        PostSelf(FD_READ);
    }
    if ((revents & (POLLOUT | POLLHUP | POLLERR)) && writeWanted_) {
        writeWanted_ = false;
        PostSelf(FD_WRITE);
    }
    Rearm();
}

// The event dispatch.
void CStreamSocket::OnMessage(unsigned message, std::uintptr_t, std::intptr_t lParam) {
    if (message != WM_SOCKETNOTIFY || fd_ < 0) return;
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
    if (phase_ != Phase::Connected) return false;
    std::string block(kReceiveBlockSize, '\0');
    ssize_t n;
    do n = ::recv(fd_, block.data(), kReceiveBlockSize, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) Notify(SN_RECEIVEFAILED, 0);
        readArmed_ = true;
        Rearm();
        return false;
    }
    if (n == 0) {
        if (!peerClosed_) {
            peerClosed_ = true;
            PostSelf(FD_CLOSE);
        }
        Rearm();
        return false;
    }
    block.resize(static_cast<std::size_t>(n));
    receiveQueue_.push_back(std::move(block));
    readArmed_ = true;
    Rearm();
    Notify(SN_RECEIVED, static_cast<std::intptr_t>(receiveQueue_.size()));
    return true;
}

void CStreamSocket::DoSend() {
    if (sendQueue_.empty() || phase_ != Phase::Connected) return;
    if (!sendInProgress_) {
        sendInProgress_ = true;
        sendOffset_ = 0;
    }
    const SendEntry& head = sendQueue_.front();
    std::string_view left = head.data.substr(sendOffset_);
    ssize_t n;
    do n = ::send(fd_, left.data(), left.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    bool finished = false;
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            writeWanted_ = true;
            Rearm();
            return;
        }
        Notify(SN_SENDFAILED, reinterpret_cast<std::intptr_t>(head.data.data()));
        finished = true;
    } else if (static_cast<std::size_t>(n) == left.size()) {
        Notify(SN_SENT, reinterpret_cast<std::intptr_t>(head.data.data()));
        finished = true;
    } else {
        sendOffset_ += static_cast<std::size_t>(n);
    }
    if (finished) {
        sendQueue_.pop_front();
        sendInProgress_ = false;
        sendOffset_ = 0;
    }
    if (!sendQueue_.empty()) PostSelf(FD_WRITE);
}

}  // namespace pagemind
