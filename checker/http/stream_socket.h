// Client TCP sockets driven by the event loop, reporting to an owner with one
// message and small notification codes.
//
// The socket has its own target in the loop (its "window").  Readiness of the
// descriptor becomes the events FD_CONNECT, FD_READ, FD_WRITE and FD_CLOSE
// posted to that target, the way a window-message socket layer delivers
// them; the target's handler turns them into notifications for the owner.
// FD_READ is posted once and armed again by the next receive, so a socket
// with unread data does not flood the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "checker/http/event_loop.h"

namespace pagemind {

// Owner notification codes (wParam of the notify message).
constexpr unsigned SN_SENT = 1;           // lParam: data pointer of the block sent whole
constexpr unsigned SN_SENDFAILED = 2;     // lParam: data pointer; also for blocks dropped by Close
constexpr unsigned SN_RECEIVED = 3;       // lParam: number of blocks now queued
constexpr unsigned SN_RECEIVEFAILED = 4;  // lParam: 0
constexpr unsigned SN_CONNECTFAILED = 5;  // lParam: errno; the peer refused or could not be reached
constexpr unsigned SN_CONNECTED = 6;      // lParam: 0
constexpr unsigned SN_CLOSED = 7;         // lParam: 0; only after every received block was delivered

// Events posted to the socket's own target (low word of lParam; errno in the high word).
constexpr unsigned FD_READ = 0x01;
constexpr unsigned FD_WRITE = 0x02;
constexpr unsigned FD_CONNECT = 0x10;
constexpr unsigned FD_CLOSE = 0x20;

// The message the progress dialog asks its sockets to use.
constexpr unsigned WM_SOCKETNOTIFY = WM_USER + 1;

// Received data comes in blocks of at most this many bytes.
constexpr std::size_t kReceiveBlockSize = 1000;

// Network start-up and clean-up.  There is nothing to start on POSIX, but
// start-up proves that a socket can be made at all (a process out of
// descriptors, or without a network stack, fails here, once, with a clear
// message instead of on every link).
class CWinSockInit {
  public:
    static constexpr int kVersion = 0x0101;
    int Startup();  // 0, or 2 when no socket can be created
    int Cleanup();  // 0
    int Result() const { return m_result; }

  private:
    int m_result = 0;
};

class CStreamSocket : private CMessageTarget {
  public:
    // The owner receives `notifyMessage` with the codes above.
    CStreamSocket(CEventLoop& loop, HTARGET owner, unsigned notifyMessage);
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // Return codes: 0 success, 1 no target (never here), 2 system error,
    // 3 wrong state (a socket exists / none exists).
    int Create();
    // Dotted IPv4 first, else a blocking getaddrinfo (first IPv4 address).
    // Port 0 is looked up as a service name.  0 when the connect completed or
    // is in progress; the outcome arrives as SN_CONNECTED or SN_CONNECTFAILED.
    int Connect(const std::string& host, int port);
    // Queues `data` without copying it: the caller keeps it alive until
    // SN_SENT or SN_SENDFAILED names it.  Sending starts from the loop.
    int Send(std::string_view data);
    // The oldest received block, now the caller's; empty when none is queued.
    std::optional<std::string> Receive();
    // Reports queued sends as SN_SENDFAILED, frees received blocks, closes.
    int Close();

    bool HasSocket() const { return m_fd >= 0; }

  private:
    enum class Phase { None, Created, Connecting, Connected, Failed };
    struct SendEntry {
        std::string_view data;
    };

    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnReady(short revents);
    void Rearm();
    void PostSelf(unsigned event, int error = 0);
    void Notify(unsigned code, std::intptr_t lParam);
    bool DoReceive();
    void DoSend();
    void Reset();

    CEventLoop& m_loop;
    HTARGET m_owner;
    unsigned m_notifyMessage;
    HTARGET m_self = 0;
    int m_fd = -1;
    Phase m_phase = Phase::None;
    std::deque<SendEntry> m_sendQueue;
    std::size_t m_sendOffset = 0;  // progress in the block at the head of the send queue
    bool m_sendInProgress = false;
    std::deque<std::string> m_receiveQueue;
    bool m_readArmed = false;    // FD_READ may be posted on readiness
    bool m_writeWanted = false;  // a send would block: FD_WRITE on readiness
    bool m_peerClosed = false;   // recv returned 0; FD_CLOSE has been posted
};

}  // namespace pagemind
