// Client TCP sockets driven by the event loop, reporting to an owner with one
// message and small notification codes.
//
// The socket has its own target in the loop (its "window").  Readiness of the
// descriptor becomes the events FD_CONNECT, FD_READ, FD_WRITE and FD_CLOSE
// posted to that target, the way a window-message socket layer delivers
// them; the target's handler turns them into notifications for the owner.
// FD_READ is posted once and armed again by the next receive, so a socket
// with unread data does not flood the queue.
//
// A socket may speak TLS: the handshake then runs between the TCP connect
// and FD_CONNECT, driven by readiness like everything else, so SN_CONNECTED
// means "handshake complete and the server's certificate accepted", and the
// blocks sent and received are the plain text either side of the TLS layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "checker/http/event_loop.h"

// OpenSSL's types, so that only stream_socket.cpp includes its headers.
struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace pagemind {

// Owner notification codes (wParam of the notify message).
constexpr unsigned SN_SENT = 1;           // lParam: data pointer of the block sent whole
constexpr unsigned SN_SENDFAILED = 2;     // lParam: data pointer; also for blocks dropped by Close
constexpr unsigned SN_RECEIVED = 3;       // lParam: number of blocks now queued
constexpr unsigned SN_RECEIVEFAILED = 4;  // lParam: 0
constexpr unsigned SN_CONNECTFAILED = 5;  // lParam: errno; the peer refused or could not be reached
constexpr unsigned SN_CONNECTED = 6;      // lParam: 0
constexpr unsigned SN_CLOSED = 7;         // lParam: 0; only after every received block was delivered
constexpr unsigned SN_SECUREFAILED = 8;   // lParam: the TextId saying why the TLS handshake failed

// Events posted to the socket's own target (low word of lParam; errno in the high word).
constexpr unsigned FD_READ = 0x01;
constexpr unsigned FD_WRITE = 0x02;
constexpr unsigned FD_CONNECT = 0x10;
constexpr unsigned FD_CLOSE = 0x20;

// The message the progress dialog asks its sockets to use.
constexpr unsigned WM_SOCKETNOTIFY = WM_USER + 1;

// Received data comes in blocks of at most this many bytes.
constexpr std::size_t kReceiveBlockSize = 1000;

// Texts of the TLS failures; each says why the server was not checked.
constexpr int IDS_TLS_EXPIRED = 59154;
constexpr int IDS_TLS_NOT_YET_VALID = 59155;
constexpr int IDS_TLS_WRONG_HOST = 59156;
constexpr int IDS_TLS_UNKNOWN_ISSUER = 59157;
constexpr int IDS_TLS_NOT_VERIFIED = 59158;
constexpr int IDS_TLS_HANDSHAKE_FAILED = 59159;
constexpr int IDS_TLS_SETUP_FAILED = 59160;
constexpr int IDS_TLS_LIBRARY_MISSING = 59161;

// The text for a certificate verification result (an X509_V_ERR_* code).
int TextForVerifyResult(long verifyResult);

// The environment variable naming a PEM file of CA certificates trusted in
// addition to the system's (for private servers and for tests).
constexpr const char kExtraCaFileVariable[] = "PAGEMIND_EXTRA_CA_FILE";

// The TLS client settings of a run: the system's trust store (and the file
// named by PAGEMIND_EXTRA_CA_FILE), peer verification with host-name
// checking, or no verification at all when `verifyPeer` is false.  The
// OpenSSL context is made on first use, so a run without https links never
// loads the trust store.
class CSecureContext {
  public:
    explicit CSecureContext(bool verifyPeer) : m_verifyPeer(verifyPeer) {}
    ~CSecureContext();
    CSecureContext(const CSecureContext&) = delete;
    CSecureContext& operator=(const CSecureContext&) = delete;

    // The context, or null with the failure's text in `failure`.
    ssl_ctx_st* Get(int& failure);
    bool VerifyPeer() const { return m_verifyPeer; }

    // TLS sessions for resumption, one per server name and port: the next
    // connection to the same server resumes the last one instead of a full
    // handshake.  A session comes only from a handshake that was accepted
    // (certificate and name checked as configured), and is offered only to
    // the same name, so resumption accepts nothing a full handshake would
    // refuse.  Session() lends the session; Remember() takes it over.
    ssl_session_st* Session(const std::string& key) const;
    void Remember(const std::string& key, ssl_session_st* session);

  private:
    bool m_verifyPeer;
    bool m_tried = false;
    int m_failure = 0;
    ssl_ctx_st* m_ctx = nullptr;
    std::map<std::string, ssl_session_st*> m_sessions;
};

// Addresses of host names for the length of a run: a page mostly links
// documents on a few servers, and each lookup may ask a name server.  A name
// that could not be looked up is not kept, so it is asked again next time.
class CNameCache {
  public:
    // Looks a name up: its addresses (port 0) in the resolver's order, or
    // false when there are none.
    using Resolver = std::function<bool(const std::string& host, std::vector<sockaddr_storage>& found)>;

    CNameCache();  // resolves with getaddrinfo
    explicit CNameCache(Resolver resolve) : m_resolve(std::move(resolve)) {}

    // The host's IPv4 and IPv6 addresses, or false when it has none.
    bool Lookup(const std::string& host, std::vector<sockaddr_storage>& found);

  private:
    Resolver m_resolve;
    std::map<std::string, std::vector<sockaddr_storage>> m_known;
};

// Network start-up and clean-up.  There is nothing to start on POSIX, but
// start-up proves that a socket can be made at all (a process out of
// descriptors, or without a network stack, fails here, once, with a clear
// message instead of on every link).
class CWinSockInit {
  public:
    static constexpr int kVersion = 0x0101;
    int Startup();  // 0, or 2 when no IPv4 or IPv6 socket can be created
    int Cleanup();  // 0
    int Result() const { return m_result; }

  private:
    int m_result = 0;
};

// Final: its owner deletes it through this type, and nothing derives from it
// (CMessageTarget's destructor is not virtual).
class CStreamSocket final : private CMessageTarget {
  public:
    // The owner receives `notifyMessage` with the codes above.
    CStreamSocket(CEventLoop& loop, HTARGET owner, unsigned notifyMessage);
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // Return codes: 0 success, 1 no target (never here), 2 system error,
    // 3 wrong state (a socket exists / none exists).
    int Create();
    // Resolves the host (a name, or a numeric IPv4 or IPv6 address without
    // brackets) with a blocking getaddrinfo for any family and connects to
    // the addresses in the order given until one answers: a refused or
    // unreachable address moves on to the next at once, ConnectNext() on the
    // caller's time-out.  Port 0 is looked up as a service name.  0 when a
    // connect is in progress; the outcome arrives as SN_CONNECTED or
    // SN_CONNECTFAILED (every address failed).
    //
    // With `secure`, TLS follows the connect: SNI and the host-name check
    // use `host`; a failed handshake or certificate is SN_SECUREFAILED.
    // With `names`, a host name is looked up there.  Both must outlive the
    // socket's Connect call.
    int Connect(const std::string& host, int port, CSecureContext* secure = nullptr,
                CNameCache* names = nullptr);
    // Connect after the lookup: the IPv4 and IPv6 addresses (port included)
    // in the order to try; TLS checks `serverName`.
    int ConnectTo(const std::vector<sockaddr_storage>& addresses, const std::string& serverName,
                  CSecureContext* secure = nullptr);
    // Gives up on the address being connected and tries the next one: 0 when
    // another connect has started, 2 when no address is left, 3 when no
    // connect is in progress (already connected, or in the TLS handshake).
    int ConnectNext();
    // Queues `data` without copying it: the caller keeps it alive until
    // SN_SENT or SN_SENDFAILED names it.  Sending starts from the loop.
    int Send(std::string_view data);
    // The oldest received block, now the caller's; empty when none is queued.
    std::optional<std::string> Receive();
    // Reports queued sends as SN_SENDFAILED, frees received blocks, closes.
    int Close();

    bool HasSocket() const { return m_fd >= 0; }

  private:
    enum class Phase { None, Created, Connecting, Handshaking, Connected, Failed };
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
    int StartConnect();  // the connect to m_addresses[m_nextAddress]
    bool ReplaceSocket(int family);
    void ConnectFailed(int error);
    void StartHandshake();
    void ContinueHandshake();
    void BecomeConnected();
    // OpenSSL's new-session callback, installed by CSecureContext: the
    // session goes to the socket's context under its key.
    friend class CSecureContext;
    static int OnNewSession(ssl_st* ssl, ssl_session_st* session);
    void FreeTls();

    CEventLoop& m_loop;
    HTARGET m_owner;
    unsigned m_notifyMessage;
    HTARGET m_self = 0;
    int m_fd = -1;
    int m_family = 0;  // of m_fd
    Phase m_phase = Phase::None;
    std::deque<SendEntry> m_sendQueue;
    std::size_t m_sendOffset = 0;  // progress in the block at the head of the send queue
    bool m_sendInProgress = false;
    std::deque<std::string> m_receiveQueue;
    bool m_readArmed = false;    // FD_READ may be posted on readiness
    bool m_writeWanted = false;  // a send would block: FD_WRITE on readiness
    bool m_peerClosed = false;   // recv returned 0; FD_CLOSE has been posted

    // The addresses of the host, tried in order.
    std::vector<sockaddr_storage> m_addresses;
    std::size_t m_nextAddress = 0;
    int m_lastConnectError = 0;

    // TLS: the connection, and what each direction waits for when OpenSSL
    // needs the other one (a read that must write, a write that must read).
    CSecureContext* m_secure = nullptr;
    std::string m_serverName;
    std::string m_sessionKey;  // server name and port, for CSecureContext::Session
    ssl_st* m_ssl = nullptr;
    bool m_tlsFailed = false;  // a fatal TLS error: no close_notify, no resumption
    bool m_readWantsWrite = false;
    bool m_writeWantsRead = false;
    bool m_handshakeWantsWrite = false;
    int m_secureFailure = 0;
};

}  // namespace pagemind
