// Client sockets over POSIX non-blocking sockets and the event loop.
//
// Two layers share this file.  OnReady() stands in for the system's event
// selection: it turns poll readiness into FD_* events posted to the socket's
// own target, and it also carries what happens below those events: trying
// the host's next address when a connect fails, and the TLS handshake.
// OnMessage() is the event dispatch proper, which turns the events into
// owner notifications, in order, one step per message.
#include "checker/http/stream_socket.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pagemind {

namespace {

// OpenSSL is loaded when the first https link needs it: loading and
// relocating the library costs a process more than checking a few links,
// and most runs have no https link at all.  The declarations come from the
// headers the program was built with, so the types are checked as in a
// direct call.
// clang-format off
#define PAGEMIND_TLS_FUNCTIONS(X) \
    X(ERR_clear_error) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_load_verify_locations) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_sess_set_new_cb) \
    X(SSL_CTX_set_options) \
    X(SSL_CTX_set_verify) \
    X(SSL_SESSION_free) \
    X(SSL_SESSION_is_resumable) \
    X(SSL_connect) \
    X(SSL_ctrl) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get_error) \
    X(SSL_get_ex_data) \
    X(SSL_get_verify_result) \
    X(SSL_new) \
    X(SSL_pending) \
    X(SSL_read) \
    X(SSL_set1_host) \
    X(SSL_set_ex_data) \
    X(SSL_set_fd) \
    X(SSL_set_session) \
    X(SSL_shutdown) \
    X(SSL_set_hostflags) \
    X(SSL_write) \
    X(TLS_client_method) \
    X(X509_VERIFY_PARAM_set1_ip_asc)
// clang-format on

struct TlsLibrary {
#define PAGEMIND_TLS_POINTER(name) decltype(&::name) name = nullptr;
    PAGEMIND_TLS_FUNCTIONS(PAGEMIND_TLS_POINTER)
#undef PAGEMIND_TLS_POINTER
};

// Filled once by LoadTlsLibrary; every use follows a CSecureContext::Get
// that succeeded.
TlsLibrary tls;

#define PAGEMIND_STRING(x) #x
#define PAGEMIND_SONAME(version) "libssl.so." PAGEMIND_STRING(version)

bool LoadTlsLibrary() {
    static const bool loaded = [] {
        // libssl brings libcrypto, whose functions dlsym finds through it.
        void* library = ::dlopen(PAGEMIND_SONAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        bool all = true;
#define PAGEMIND_TLS_LOOKUP(name)                                            \
    tls.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    all = all && tls.name != nullptr;
        PAGEMIND_TLS_FUNCTIONS(PAGEMIND_TLS_LOOKUP)
#undef PAGEMIND_TLS_LOOKUP
        return all;  // the library stays loaded for the life of the process
    }();
    return loaded;
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int NewSocket(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

}  // namespace

int TextForVerifyResult(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return IDS_TLS_EXPIRED;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return IDS_TLS_NOT_YET_VALID;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return IDS_TLS_WRONG_HOST;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return IDS_TLS_UNKNOWN_ISSUER;
        default:
            return IDS_TLS_NOT_VERIFIED;
    }
}

CSecureContext::~CSecureContext() {
    for (auto& [key, session] : m_sessions) tls.SSL_SESSION_free(session);
    if (m_ctx != nullptr) tls.SSL_CTX_free(m_ctx);
}

ssl_session_st* CSecureContext::Session(const std::string& key) const {
    auto it = m_sessions.find(key);
    return it == m_sessions.end() ? nullptr : it->second;
}

void CSecureContext::Remember(const std::string& key, ssl_session_st* session) {
    // A page names few servers; a page that names very many starts afresh.
    constexpr std::size_t kMaxSessions = 256;
    if (m_sessions.size() >= kMaxSessions && !m_sessions.contains(key)) {
        for (auto& [k, old] : m_sessions) tls.SSL_SESSION_free(old);
        m_sessions.clear();
    }
    ssl_session_st*& slot = m_sessions[key];
    if (slot != nullptr) tls.SSL_SESSION_free(slot);
    slot = session;
}

int CStreamSocket::OnNewSession(ssl_st* ssl, ssl_session_st* session) {
    auto* self = static_cast<CStreamSocket*>(tls.SSL_get_ex_data(ssl, 0));
    if (self == nullptr || self->m_secure == nullptr || !tls.SSL_SESSION_is_resumable(session)) return 0;
    self->m_secure->Remember(self->m_sessionKey, session);
    return 1;  // the reference is ours now
}

ssl_ctx_st* CSecureContext::Get(int& failure) {
    if (!m_tried) {
        m_tried = true;
        // OpenSSL writes with write(), which raises SIGPIPE when the server
        // has gone; the checker wants EPIPE (a failed send) instead.
        ::signal(SIGPIPE, SIG_IGN);
        if (!LoadTlsLibrary()) {
            failure = m_failure = IDS_TLS_LIBRARY_MISSING;
            return nullptr;
        }
        SSL_CTX* ctx = tls.SSL_CTX_new(tls.TLS_client_method());
        bool ok = ctx != nullptr;
        if (ok) {
            tls.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
            tls.SSL_CTX_ctrl(ctx, SSL_CTRL_MODE,
                             SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
            // A server that closes without close_notify has still said all
            // it had: the answer is judged as far as it came, as over HTTP.
            tls.SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
            // Sessions are kept by CSecureContext, keyed by server name and
            // port; OpenSSL's own client cache is not used.
            tls.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE,
                             SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE, nullptr);
            tls.SSL_CTX_sess_set_new_cb(ctx, &CStreamSocket::OnNewSession);
            if (m_verifyPeer) {
                tls.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
                ok = tls.SSL_CTX_set_default_verify_paths(ctx) == 1;
                const char* extra = std::getenv(kExtraCaFileVariable);
                if (ok && extra != nullptr && extra[0] != '\0')
                    ok = tls.SSL_CTX_load_verify_locations(ctx, extra, nullptr) == 1;
            } else {
                tls.SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
            }
        }
        tls.ERR_clear_error();
        if (ok) {
            m_ctx = ctx;
        } else {
            if (ctx != nullptr) tls.SSL_CTX_free(ctx);
            m_failure = IDS_TLS_SETUP_FAILED;
        }
    }
    failure = m_failure;
    return m_ctx;
}

int CWinSockInit::Startup() {
    // A system with either family can check links.
    for (int family : {AF_INET, AF_INET6}) {
        int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd >= 0) {
            ::close(fd);
            return m_result = 0;
        }
    }
    return m_result = 2;
}

int CWinSockInit::Cleanup() { return 0; }

CStreamSocket::CStreamSocket(CEventLoop& loop, HTARGET owner, unsigned notifyMessage)
    : m_loop(loop), m_owner(owner), m_notifyMessage(notifyMessage) {}

CStreamSocket::~CStreamSocket() {
    FreeTls();
    if (m_fd >= 0) {
        m_loop.UnwatchFd(m_fd);
        ::close(m_fd);
    }
    if (m_self != 0) m_loop.RemoveTarget(m_self);
}

void CStreamSocket::FreeTls() {
    if (m_ssl != nullptr) {
        // A connection ended by us without close_notify would make OpenSSL
        // drop its session as unfit for resumption; a sound one says goodbye
        // (one alert, not waited for) and its session stays usable.
        if (m_phase == Phase::Connected && !m_tlsFailed) {
            tls.ERR_clear_error();
            tls.SSL_shutdown(m_ssl);
            tls.ERR_clear_error();
        }
        tls.SSL_free(m_ssl);
    }
    m_ssl = nullptr;
    m_tlsFailed = false;
    m_readWantsWrite = m_writeWantsRead = m_handshakeWantsWrite = false;
    m_secureFailure = 0;
}

void CStreamSocket::Reset() {
    FreeTls();
    if (m_self != 0) m_loop.RemoveTarget(m_self);
    m_self = 0;
    m_fd = -1;
    m_family = 0;
    m_phase = Phase::None;
    m_sendQueue.clear();
    m_sendOffset = 0;
    m_sendInProgress = false;
    m_receiveQueue.clear();
    m_readArmed = m_writeWanted = m_peerClosed = false;
    m_addresses.clear();
    m_nextAddress = 0;
    m_lastConnectError = 0;
    m_secure = nullptr;
    m_serverName.clear();
    m_sessionKey.clear();
}

int CStreamSocket::Create() {
    if (m_fd >= 0) return 3;
    Reset();
    m_self = m_loop.AddTarget(this);
    int family = AF_INET;
    int fd = NewSocket(family);
    if (fd < 0) fd = NewSocket(family = AF_INET6);  // a host without IPv4
    if (fd < 0) {
        Reset();
        return 2;
    }
    m_fd = fd;
    m_family = family;
    m_phase = Phase::Created;
    m_loop.WatchFd(m_fd, 0, [this](short revents) { OnReady(revents); });
    return 0;
}

namespace {

// The host's IPv4 and IPv6 addresses in getaddrinfo's order, port 0.
bool LookUpHost(const std::string& host, std::vector<sockaddr_storage>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
    found.clear();
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        sockaddr_storage peer{};
        if ((a->ai_family == AF_INET && a->ai_addrlen == sizeof(sockaddr_in)) ||
            (a->ai_family == AF_INET6 && a->ai_addrlen == sizeof(sockaddr_in6))) {
            std::memcpy(&peer, a->ai_addr, a->ai_addrlen);
            found.push_back(peer);
        }
    }
    ::freeaddrinfo(list);
    return !found.empty();
}

}  // namespace

CNameCache::CNameCache() : m_resolve(LookUpHost) {}

bool CNameCache::Lookup(const std::string& host, std::vector<sockaddr_storage>& found) {
    if (auto known = m_known.find(host); known != m_known.end()) {
        found = known->second;
        return true;
    }
    if (!m_resolve(host, found) || found.empty()) return false;
    m_known.emplace(host, found);
    return true;
}

int CStreamSocket::Connect(const std::string& host, int port, CSecureContext* secure, CNameCache* names) {
    if (m_fd < 0 || m_phase != Phase::Created) return 3;
    std::uint16_t netPort;
    if (port == 0) {
        servent* service = ::getservbyname(std::to_string(port).c_str(), "tcp");
        if (service == nullptr) return 2;
        netPort = static_cast<std::uint16_t>(service->s_port);
    } else {
        if (port < 0 || port > 65535) return 2;
        netPort = htons(static_cast<std::uint16_t>(port));
    }
    if (host.empty()) return 2;
    // A numeric address needs no lookup (getaddrinfo would give just it).
    sockaddr_storage literal{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&literal);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&literal);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = netPort;
        return ConnectTo({literal}, host, secure);
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = netPort;
        return ConnectTo({literal}, host, secure);
    }
    std::vector<sockaddr_storage> addresses;
    const bool found = names != nullptr ? names->Lookup(host, addresses) : LookUpHost(host, addresses);
    if (!found) return 2;
    for (sockaddr_storage& peer : addresses) {
        if (peer.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&peer)->sin_port = netPort;
        else
            reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = netPort;
    }
    return ConnectTo(addresses, host, secure);
}

int CStreamSocket::ConnectTo(const std::vector<sockaddr_storage>& addresses, const std::string& serverName,
                             CSecureContext* secure) {
    if (m_fd < 0 || m_phase != Phase::Created) return 3;
    m_addresses.clear();
    for (const sockaddr_storage& a : addresses)
        if (a.ss_family == AF_INET || a.ss_family == AF_INET6) m_addresses.push_back(a);
    m_secure = secure;
    m_serverName = serverName;
    m_nextAddress = 0;
    return StartConnect();
}

bool CStreamSocket::ReplaceSocket(int family) {
    // The socket made by Create serves the first attempt when its family
    // fits; a socket whose connect failed is never used again.
    if (m_nextAddress == 1 && m_phase == Phase::Created && m_family == family) return true;
    int fd = NewSocket(family);
    if (fd < 0) return false;
    m_family = family;
    m_loop.UnwatchFd(m_fd);
    ::close(m_fd);
    m_fd = fd;
    m_loop.WatchFd(m_fd, 0, [this](short revents) { OnReady(revents); });
    return true;
}

int CStreamSocket::StartConnect() {
    while (m_nextAddress < m_addresses.size()) {
        const sockaddr_storage& address = m_addresses[m_nextAddress++];
        const auto* peer = reinterpret_cast<const sockaddr*>(&address);
        const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (!ReplaceSocket(peer->sa_family)) {
            m_lastConnectError = errno;
            continue;
        }
        int rc;
        do rc = ::connect(m_fd, peer, length);
        while (rc < 0 && errno == EINTR);
        if (rc == 0 || errno == EINPROGRESS) {
            // Completed or not, the outcome is reported from the loop.
            m_phase = Phase::Connecting;
            Rearm();
            return 0;
        }
        m_lastConnectError = errno;
        m_phase = Phase::Failed;  // this socket is spent
    }
    return 2;
}

int CStreamSocket::ConnectNext() {
    if (m_fd < 0 || m_phase != Phase::Connecting) return 3;
    if (m_nextAddress >= m_addresses.size()) return 2;
    if (StartConnect() == 0) return 0;
    m_phase = Phase::Failed;
    Rearm();
    return 2;
}

void CStreamSocket::ConnectFailed(int error) {
    m_phase = Phase::Failed;
    Rearm();
    PostSelf(FD_CONNECT, error != 0 ? error : ECONNREFUSED);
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
    FreeTls();
    m_loop.UnwatchFd(m_fd);
    ::close(m_fd);
    Reset();
    return 0;
}

void CStreamSocket::PostSelf(unsigned event, int error) {
    m_loop.PostMessage(m_self, WM_SOCKETNOTIFY, 0,
                       static_cast<std::intptr_t>(event | ((unsigned(error) & 0xffff) << 16)));
}

void CStreamSocket::Notify(unsigned code, std::intptr_t lParam) {
    m_loop.PostMessage(m_owner, m_notifyMessage, code, lParam);
}

void CStreamSocket::Rearm() {
    if (m_fd < 0) return;
    short events = 0;
    if (m_phase == Phase::Connecting) events = POLLOUT;
    if (m_phase == Phase::Handshaking) events = m_handshakeWantsWrite ? POLLOUT : POLLIN;
    if (m_phase == Phase::Connected) {
        if ((m_readArmed && !m_peerClosed) || m_writeWantsRead) events |= POLLIN;
        if (m_writeWanted || m_readWantsWrite) events |= POLLOUT;
    }
    m_loop.SetFdEvents(m_fd, events);
}

void CStreamSocket::StartHandshake() {
    int failure = 0;
    SSL_CTX* ctx = m_secure->Get(failure);
    if (ctx != nullptr) m_ssl = tls.SSL_new(ctx);
    if (m_ssl == nullptr || tls.SSL_set_fd(m_ssl, m_fd) != 1) {
        m_secureFailure = failure != 0 ? failure : IDS_TLS_SETUP_FAILED;
        if (ctx != nullptr) tls.ERR_clear_error();
        ConnectFailed(EPROTO);
        return;
    }
    // No SNI for an address (RFC 6066); the certificate must then name the address.
    bool literal = IsAddressLiteral(m_serverName);
    if (!literal)
        tls.SSL_ctrl(m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(m_serverName.c_str()));
    if (m_secure->VerifyPeer()) {
        if (literal)
            tls.X509_VERIFY_PARAM_set1_ip_asc(tls.SSL_get0_param(m_ssl), m_serverName.c_str());
        else
            tls.SSL_set1_host(m_ssl, m_serverName.c_str());
        tls.SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    // A resumed handshake ends with the client's Finished, and the request
    // follows at once in a second write, which Nagle's algorithm would hold
    // back until the server's delayed acknowledgement (tens of ms).
    int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Resume the last session with this server, if any (OnNewSession keeps them).
    const sockaddr_storage& peer = m_addresses[m_nextAddress - 1];
    const std::uint16_t port = peer.ss_family == AF_INET6
                                   ? reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port
                                   : reinterpret_cast<const sockaddr_in*>(&peer)->sin_port;
    m_sessionKey = m_serverName + " " + std::to_string(ntohs(port));
    tls.SSL_set_ex_data(m_ssl, 0, this);
    if (ssl_session_st* session = m_secure->Session(m_sessionKey)) tls.SSL_set_session(m_ssl, session);
    m_phase = Phase::Handshaking;
    ContinueHandshake();
}

// Established (and secured, for https): reading starts, and the owner hears
// FD_CONNECT then FD_WRITE.
void CStreamSocket::BecomeConnected() {
    m_phase = Phase::Connected;
    m_readArmed = true;
    Rearm();
    PostSelf(FD_CONNECT);
    PostSelf(FD_WRITE);
}

void CStreamSocket::ContinueHandshake() {
    tls.ERR_clear_error();
    int rc = tls.SSL_connect(m_ssl);
    if (rc == 1) {
        BecomeConnected();
        return;
    }
    int error = tls.SSL_get_error(m_ssl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        m_handshakeWantsWrite = error == SSL_ERROR_WANT_WRITE;
        Rearm();
        return;
    }
    long verified = tls.SSL_get_verify_result(m_ssl);
    m_secureFailure = m_secure->VerifyPeer() && verified != X509_V_OK ? TextForVerifyResult(verified)
                                                                      : IDS_TLS_HANDSHAKE_FAILED;
    tls.ERR_clear_error();
    ConnectFailed(EPROTO);
}

// Readiness to events.
void CStreamSocket::OnReady(short revents) {
    if (m_phase == Phase::Connecting) {
        // Writable without an error or hang-up means established (a socket
        // still connecting is not writable); only otherwise is the outcome
        // asked for.
        int error = 0;
        socklen_t len = sizeof error;
        if ((revents & (POLLERR | POLLHUP)) != 0 &&
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) < 0)
            error = errno;
        if (error != 0) {
            // This address refused or is unreachable: the next one, if any.
            m_lastConnectError = error;
            if (StartConnect() != 0) ConnectFailed(m_lastConnectError);
            return;
        }
        if (m_secure != nullptr) {
            StartHandshake();
            return;
        }
        BecomeConnected();
        return;
    }
    if (m_phase == Phase::Handshaking) {
        ContinueHandshake();
        return;
    }
    if (m_phase != Phase::Connected) return;
    const bool readable = revents & (POLLIN | POLLHUP | POLLERR);
    const bool writable = revents & (POLLOUT | POLLHUP | POLLERR);
    if (readable && m_readArmed) {
        m_readArmed = false;
        PostSelf(FD_READ);
    }
    if (readable && m_writeWantsRead) {
        m_writeWantsRead = false;
        PostSelf(FD_WRITE);
    }
    if (writable && m_writeWanted) {
        m_writeWanted = false;
        PostSelf(FD_WRITE);
    }
    if (writable && m_readWantsWrite) {
        m_readWantsWrite = false;
        PostSelf(FD_READ);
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
        if (event == FD_CONNECT) {
            if (m_secureFailure != 0)
                Notify(SN_SECUREFAILED, m_secureFailure);
            else
                Notify(SN_CONNECTFAILED, error);
        }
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
    bool closed = false;
    if (m_ssl != nullptr) {
        if (m_peerClosed) return false;  // nothing more comes after the end of the TLS stream
        tls.ERR_clear_error();
        int got = tls.SSL_read(m_ssl, block.data(), static_cast<int>(kReceiveBlockSize));
        n = got;
        if (got <= 0) {
            int error = tls.SSL_get_error(m_ssl, got);
            int savedErrno = errno;
            tls.ERR_clear_error();
            if (error == SSL_ERROR_WANT_READ) {
                m_readArmed = true;
                Rearm();
                return false;
            }
            if (error == SSL_ERROR_WANT_WRITE) {
                m_readWantsWrite = true;
                Rearm();
                return false;
            }
            if (error != SSL_ERROR_ZERO_RETURN) m_tlsFailed = true;
            if (error == SSL_ERROR_ZERO_RETURN ||
                (error == SSL_ERROR_SYSCALL &&
                 (savedErrno == 0 || savedErrno == ECONNRESET || savedErrno == EPIPE))) {
                closed = true;
            } else {
                // A broken TLS stream cannot be read any further.
                Notify(SN_RECEIVEFAILED, 0);
                closed = true;
            }
        }
    } else {
        do n = ::recv(m_fd, block.data(), kReceiveBlockSize, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != ECONNRESET && errno != EPIPE) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) Notify(SN_RECEIVEFAILED, 0);
            m_readArmed = true;
            Rearm();
            return false;
        }
        closed = n <= 0;
    }
    if (closed) {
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
    if (m_ssl != nullptr && tls.SSL_pending(m_ssl) > 0) {
        // Decrypted bytes wait inside the TLS layer, where poll cannot see them.
        m_readArmed = false;
        PostSelf(FD_READ);
    } else {
        m_readArmed = true;
    }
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
    ssize_t n = 0;
    bool failed = false;
    if (left.empty()) {
        n = 0;
    } else if (m_ssl != nullptr) {
        tls.ERR_clear_error();
        int put =
            tls.SSL_write(m_ssl, left.data(), static_cast<int>(std::min<std::size_t>(left.size(), 1 << 30)));
        if (put > 0) {
            n = put;
        } else {
            int error = tls.SSL_get_error(m_ssl, put);
            tls.ERR_clear_error();
            if (error == SSL_ERROR_WANT_WRITE) {
                m_writeWanted = true;
                Rearm();
                return;
            }
            if (error == SSL_ERROR_WANT_READ) {
                m_writeWantsRead = true;
                Rearm();
                return;
            }
            m_tlsFailed = true;
            failed = true;
        }
    } else {
        do n = ::send(m_fd, left.data(), left.size(), MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeWanted = true;
                Rearm();
                return;
            }
            failed = true;
        }
    }
    bool finished = false;
    if (failed) {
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
