/*
 * Tests CStreamSocket, CNameCache, TextForVerifyResult and CWinSockInit against real loopback
 * sockets rather than mocks. Each socket test builds a CEventLoop, registers an Owner that records
 * every notification code with its lParam, and turns the loop with TurnUntil until the expected
 * code arrives. Listener, ClosedPort and FullListener supply a port that accepts, a port that
 * refuses and a port that never answers. TlsServer answers TLS on its own thread, so the client
 * side can be driven only by the loop.
 */
#include "checker/http/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pagemind {
namespace {

// A listening socket on 127.0.0.1; the kernel completes the handshake, so
// the test can accept() when it wants to play the server.
struct Listener {
    int fd = -1;
    int port = 0;
    // Binding port 0 lets the kernel choose a free port, and getsockname then reads it back.
    // Because the socket listens, the kernel completes a client's TCP handshake before Accept is
    // ever called.
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Blocks until a connection is queued; the tests call it only after Connect has started one.
    int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A port nobody listens on: bound, never listening.
int ClosedPort(int& holder) {
    // Bound but never listening, so a connect to this port on loopback is refused. The descriptor
    // in `holder` keeps the port reserved until the caller closes it.
    holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Codes and params are parallel vectors: the lParam of codes[i] is params[i]. Messages other than
// WM_SOCKETNOTIFY are ignored.
struct Owner : CMessageTarget {
    std::vector<unsigned> codes;
    std::vector<std::intptr_t> params;
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (message != WM_SOCKETNOTIFY) return;
        codes.push_back(static_cast<unsigned>(wParam));
        params.push_back(lParam);
    }
    bool Has(unsigned code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

// Turns the loop until done(), with a ticking timer so that a missing event
// fails the test instead of hanging it.
void TurnUntil(CEventLoop& loop, const std::function<bool()>& done) {
    struct Nop : CMessageTarget {
        void OnMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    } nop;
    // The repeating timer on a do-nothing target gives RunOnce something to wake for. The 200
    // turns therefore end even when the socket posts nothing, and the test fails instead of
    // hanging.
    HTARGET guard = loop.AddTarget(&nop);
    loop.SetTimer(guard, 1, 20);
    for (int i = 0; i < 200 && !done(); ++i) loop.RunOnce();
    loop.RemoveTarget(guard);
}

TEST(CStreamSocket, DeliversEveryBlockBeforeClosedWhenThePeerAnswersAndCloses) {
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    Listener server;
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect("127.0.0.1", server.port), 0);
    std::string request = "HEAD / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(s.Send(request), 0);
    // Send only queues the request, so the test can accept, write the whole answer and close
    // before the loop has run once; the peer's close then follows all of its data.
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    std::string answer(2500, 'a');  // three blocks: 1000, 1000, 500
    ASSERT_EQ(::write(peer, answer.data(), answer.size()), ssize_t(answer.size()));
    ::close(peer);

    std::string got;
    // Draining Receive on every turn is what arms FD_READ again, so the remaining blocks keep
    // arriving until SN_CLOSED.
    TurnUntil(loop, [&] {
        while (auto block = s.Receive()) got += *block;
        return owner.Has(SN_CLOSED);
    });
    ASSERT_TRUE(owner.Has(SN_CLOSED));
    EXPECT_EQ(got, answer);
    EXPECT_EQ(owner.codes.front(), SN_CONNECTED);
    EXPECT_EQ(owner.codes.back(), SN_CLOSED);
    auto sent = std::find(owner.codes.begin(), owner.codes.end(), SN_SENT);
    ASSERT_NE(sent, owner.codes.end());
    // The lParam of SN_SENT is the very pointer given to Send, which shows the block was queued
    // without a copy.
    EXPECT_EQ(owner.params[sent - owner.codes.begin()], reinterpret_cast<std::intptr_t>(request.data()));
    // 2500 bytes in blocks of kReceiveBlockSize (1000) give 1000, 1000 and 500: three SN_RECEIVED
    // notifications.
    EXPECT_EQ(std::count(owner.codes.begin(), owner.codes.end(), SN_RECEIVED), 3);
    EXPECT_EQ(s.Close(), 0);
}

TEST(CStreamSocket, ReportsARefusedConnectAtOnce) {
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    int holder;
    int port = ClosedPort(holder);
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    int rc = s.Connect("127.0.0.1", port);
    // A refusal may be known while Connect runs (return 2) or arrive later from the loop. With a
    // single address, that later report is exactly one SN_CONNECTFAILED.
    if (rc == 0) {
        TurnUntil(loop, [&] { return !owner.codes.empty(); });
        EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTFAILED}));
    } else {
        EXPECT_EQ(rc, 2);  // refused before the connect could even start
    }
    ::close(holder);
}

TEST(CStreamSocket, CloseReportsQueuedSendsAsFailed) {
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    Listener server;
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect("127.0.0.1", server.port), 0);
    std::string request = "HEAD / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(s.Send(request), 0);
    // Closing before FD_CONNECT was handled means no SN_CONNECTED is ever reported. The only
    // notification is the dropped request, which is posted and so needs the loop to turn.
    ASSERT_EQ(s.Close(), 0);  // before the loop ever ran: the request is still queued
    TurnUntil(loop, [&] { return !owner.codes.empty(); });
    EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_SENDFAILED}));
    EXPECT_EQ(owner.params[0], reinterpret_cast<std::intptr_t>(request.data()));
}

TEST(CStreamSocket, StateErrorsAndLookupFailures) {
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    // Without Create there is no socket, so both Close and Connect report the wrong-state code 3.
    EXPECT_EQ(s.Close(), 3);
    EXPECT_EQ(s.Connect("127.0.0.1", 80), 3);
    ASSERT_EQ(s.Create(), 0);
    EXPECT_EQ(s.Create(), 3);
    EXPECT_TRUE(s.HasSocket());
    // The .invalid top-level domain is reserved never to resolve. A failed lookup returns 2 but
    // leaves the created socket in place, which is why Close below still returns 0.
    EXPECT_EQ(s.Connect("no-such-host.invalid", 80), 2);
    EXPECT_EQ(s.Connect("127.0.0.1", 0), 2);  // port 0 is looked up as a service and there is none
    EXPECT_EQ(s.Close(), 0);
    EXPECT_FALSE(s.HasSocket());
}

// Port and address are stored in network byte order. Port 0 is used by the name-cache test, whose
// cached addresses carry no port.
sockaddr_storage Loopback4(int port) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    a->sin_port = htons(std::uint16_t(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return s;
}

// A port whose connects neither complete nor fail: a listener with a full
// queue drops further SYNs.  -1 when the system completes them anyway.
struct FullListener {
    Listener listener;
    std::vector<int> clients;
    int port = -1;
    FullListener() {
        ::listen(listener.fd, 0);
        for (int i = 0; i < 8 && port < 0; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_storage a = Loopback4(listener.port);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(sockaddr_in));
            clients.push_back(c);
            pollfd p{c, POLLOUT, 0};
            // poll returning 0 means the time-out passed with the connect still pending: this port
            // is silent.
            if (::poll(&p, 1, 200) == 0) port = listener.port;
        }
    }
    ~FullListener() {
        for (int c : clients) ::close(c);
    }
};

TEST(CStreamSocket, TriesTheAddressesInOrder) {
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    Listener server;
    int holder;
    int refused = ClosedPort(holder);

    // A refused address moves on to the next at once.
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    // Two refused addresses before the listening one still produce SN_CONNECTED alone, because a
    // refusal moves on without notifying the owner.
    ASSERT_EQ(s.ConnectTo({Loopback4(refused), Loopback4(refused), Loopback4(server.port)}, "127.0.0.1"), 0);
    TurnUntil(loop, [&] { return !owner.codes.empty(); });
    EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTED}));
    EXPECT_EQ(s.ConnectNext(), 3);  // connected: nothing to move on from
    s.Close();

    // Every address refused: one SN_CONNECTFAILED.
    owner.codes.clear();
    ASSERT_EQ(s.Create(), 0);
    // When the refusals are known while ConnectTo runs, it returns nonzero and nothing is posted,
    // so there is nothing to check.
    int rc = s.ConnectTo({Loopback4(refused), Loopback4(refused)}, "127.0.0.1");
    if (rc == 0) {
        TurnUntil(loop, [&] { return !owner.codes.empty(); });
        EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTFAILED}));
    }
    s.Close();

    // An address that never answers waits for the caller's time-out, which
    // moves on with ConnectNext.
    FullListener silent;
    if (silent.port < 0) GTEST_SKIP() << "this system completes every connect: no silent address";
    owner.codes.clear();
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.ConnectTo({Loopback4(silent.port), Loopback4(server.port)}, "127.0.0.1"), 0);
    auto start = std::chrono::steady_clock::now();
    TurnUntil(loop,
              [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200); });
    // 200 ms with no code shows that a silent address waits for the caller instead of failing on
    // its own.
    EXPECT_TRUE(owner.codes.empty());
    EXPECT_EQ(s.ConnectNext(), 0);
    TurnUntil(loop, [&] { return !owner.codes.empty(); });
    EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTED}));
    s.Close();
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.ConnectTo({Loopback4(silent.port)}, "127.0.0.1"), 0);
    // With the only address given up, ConnectNext has nothing to try and reports 2 at once.
    EXPECT_EQ(s.ConnectNext(), 2);  // no address left: the caller writes its time-out
    ::close(holder);
}

TEST(CNameCache, LooksANameUpOnceAndAFailedNameEveryTime) {
    std::map<std::string, int> asked;
    // The resolver counts each lookup per host. Only "server.test" resolves, to the loopback
    // address with port 0.
    CNameCache names([&](const std::string& host, std::vector<sockaddr_storage>& found) {
        ++asked[host];
        if (host != "server.test") return false;
        found = {Loopback4(0)};
        return true;
    });
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    Listener server;
    for (int i = 0; i < 3; ++i) {
        owner.codes.clear();
        CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
        ASSERT_EQ(s.Create(), 0);
        ASSERT_EQ(s.Connect("server.test", server.port, nullptr, &names), 0);  // the cached port is not kept
        TurnUntil(loop, [&] { return !owner.codes.empty(); });
        EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTED})) << i;
        ASSERT_EQ(s.Close(), 0);
        ASSERT_EQ(s.Create(), 0);
        // A failed lookup makes Connect return 2, and it is not cached: "missing.test" is asked on
        // all three rounds, while "server.test" is asked only once.
        EXPECT_EQ(s.Connect("missing.test", server.port, nullptr, &names), 2);
    }
    EXPECT_EQ(asked["server.test"], 1);
    EXPECT_EQ(asked["missing.test"], 3);

    // The real resolver knows localhost.
    CNameCache system;
    std::vector<sockaddr_storage> found;
    ASSERT_TRUE(system.Lookup("localhost", found));
    EXPECT_FALSE(system.Lookup("no-such-host.invalid", found));
}

TEST(CStreamSocket, ConnectsToIPv6Loopback) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // Binding ::1 on port 0 fails where IPv6 loopback is not configured, and the test is skipped
    // instead of failing.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback (::1) on this machine";
    }
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);  // an IPv4 socket, replaced for the IPv6 address
    // A numeric IPv6 address is given without brackets, as Connect expects.
    ASSERT_EQ(s.Connect("::1", ntohs(a.sin6_port)), 0);
    TurnUntil(loop, [&] { return !owner.codes.empty(); });
    EXPECT_EQ(owner.codes, (std::vector<unsigned>{SN_CONNECTED}));
    int peer = ::accept(fd, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    if (peer >= 0) ::close(peer);
    ::close(fd);
}

// A TLS server on loopback with a self-signed certificate for "localhost".
// It answers `connections` connections one after another, each with one
// request answered by `answer` in one TLS record, and keeps each open until
// the client closes it, so that nothing but the answer makes the client's
// socket readable.  It notes whether each client resumed an earlier session.
class TlsServer {
  public:
    // Builds a P-256 key and a self-signed certificate whose subject and issuer are both
    // CN=localhost. It is valid from one hour before to one hour after now. The thread then serves
    // `connections` clients one after another.
    explicit TlsServer(std::string answer, int connections = 1) : m_answer(std::move(answer)) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
        SSL_CTX_use_certificate(m_ctx, cert);
        SSL_CTX_use_PrivateKey(m_ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        m_thread = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) Serve();
        });
    }
    ~TlsServer() {
        // Joining through Reused first keeps the serving thread from touching m_ctx after it is
        // freed.
        Reused();
        SSL_CTX_free(m_ctx);
    }
    int Port() const { return m_listener.port; }
    std::string request;  // of the first connection

    // Ends the server (its connections must have been made) and tells.
    std::vector<bool> Reused() {
        if (m_thread.joinable()) {
            ::shutdown(m_listener.fd, SHUT_RDWR);
            m_thread.join();
        }
        return m_reused;
    }

  private:
    void Serve() {
        int fd = m_listener.Accept();
        if (fd < 0) return;
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        // Only a completed handshake records a result, so a client that refuses the certificate
        // adds nothing to m_reused.
        if (SSL_accept(ssl) == 1) {
            char buf[256];
            std::string got;
            while (got.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, std::size_t(n));
            }
            // m_reused is still empty only during the first accepted connection, so `request`
            // holds that connection's request.
            if (m_reused.empty()) request = got;
            // The whole answer goes out in one SSL_write, so the client reads one record larger
            // than a receive block.
            SSL_write(ssl, m_answer.data(), int(m_answer.size()));
            // Reading until the client closes keeps the connection open, so nothing but the answer
            // makes the client readable. The reuse flag is taken only after the client has
            // finished.
            while (SSL_read(ssl, buf, sizeof buf) > 0) {
            }
            m_reused.push_back(SSL_session_reused(ssl) == 1);
        }
        SSL_free(ssl);
        ::close(fd);
    }
    std::string m_answer;
    Listener m_listener;
    SSL_CTX* m_ctx = nullptr;
    std::vector<bool> m_reused;
    std::thread m_thread;
};

TEST(CStreamSocket, SpeaksTlsAndDeliversBytesHeldInsideTheTlsLayer) {
    // 17 bytes of status line, 2500 of body and 4 of blank lines make 2521 bytes, which arrive as
    // blocks of 1000, 1000 and 521.
    std::string answer = "HTTP/1.0 200 OK\r\n" + std::string(2500, 'x') + "\r\n\r\n";
    TlsServer server(answer);
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    CSecureContext insecure(false);  // the certificate is the test's own
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect("127.0.0.1", server.Port(), &insecure), 0);
    std::string request = "HEAD / HTTP/1.0\r\n\r\n";
    // The request is sent only after SN_CONNECTED, that is, once the handshake is complete.
    TurnUntil(loop, [&] { return owner.Has(SN_CONNECTED) || owner.Has(SN_SECUREFAILED); });
    ASSERT_EQ(owner.codes.front(), SN_CONNECTED);
    ASSERT_EQ(s.Send(request), 0);
    // One record of 2540 bytes arrives as three blocks although the socket
    // becomes readable only once.
    std::string got;
    TurnUntil(loop, [&] {
        while (auto block = s.Receive()) got += *block;
        return std::count(owner.codes.begin(), owner.codes.end(), SN_RECEIVED) == 3;
    });
    EXPECT_EQ(got, answer);
    EXPECT_EQ(std::count(owner.codes.begin(), owner.codes.end(), SN_RECEIVED), 3);
    EXPECT_EQ(server.request, request);
    s.Close();
}

TEST(CStreamSocket, RefusesAnUnverifiedCertificateWithItsReason) {
    TlsServer server("HTTP/1.0 200 OK\r\n\r\n");
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    CSecureContext verifying(true);
    CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
    ASSERT_EQ(s.Create(), 0);
    ASSERT_EQ(s.Connect("127.0.0.1", server.Port(), &verifying), 0);
    TurnUntil(loop, [&] { return !owner.codes.empty(); });
    ASSERT_EQ(owner.codes, (std::vector<unsigned>{SN_SECUREFAILED}));
    // The certificate is self-signed and trusted nowhere, so the reason reported is the unknown
    // issuer.
    EXPECT_EQ(owner.params[0], IDS_TLS_UNKNOWN_ISSUER);  // self-signed, not in any trust store
    s.Close();
}

TEST(CStreamSocket, ResumesTheTlsSessionOfTheSameServerNameOnly) {
    TlsServer server("HTTP/1.0 200 OK\r\n\r\n", 3);
    CEventLoop loop;
    Owner owner;
    HTARGET h = loop.AddTarget(&owner);
    CSecureContext insecure(false);  // the certificate is the test's own
    std::string request = "HEAD / HTTP/1.0\r\n\r\n";
    // The same name twice, then another name for the same server.
    for (const char* host : {"127.0.0.1", "127.0.0.1", "localhost"}) {
        owner.codes.clear();
        CStreamSocket s(loop, h, WM_SOCKETNOTIFY);
        ASSERT_EQ(s.Create(), 0);
        ASSERT_EQ(s.Connect(host, server.Port(), &insecure), 0) << host;
        TurnUntil(loop, [&] { return owner.Has(SN_CONNECTED) || owner.Has(SN_SECUREFAILED); });
        ASSERT_TRUE(owner.Has(SN_CONNECTED)) << host;
        ASSERT_EQ(s.Send(request), 0);
        // The answer, behind the session tickets a TLS 1.3 server sends first.
        TurnUntil(loop, [&] { return owner.Has(SN_RECEIVED); });
        EXPECT_TRUE(s.Receive().has_value()) << host;
        // Closing ends the server's read loop, so it records the reuse flag and accepts the next
        // connection.
        s.Close();
    }
    // Every connection was accepted and closed: the server ends on its own.
    EXPECT_EQ(server.Reused(), (std::vector<bool>{false, true, false}));
}

TEST(TextForVerifyResult, NamesTheReason) {
    // Several verification codes share one text; for example, every code for an untrusted chain
    // maps to IDS_TLS_UNKNOWN_ISSUER.
    struct Case {
        long result;
        int text;
    } cases[] = {
        {X509_V_ERR_CERT_HAS_EXPIRED, IDS_TLS_EXPIRED},
        {X509_V_ERR_CERT_NOT_YET_VALID, IDS_TLS_NOT_YET_VALID},
        {X509_V_ERR_HOSTNAME_MISMATCH, IDS_TLS_WRONG_HOST},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, IDS_TLS_WRONG_HOST},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, IDS_TLS_UNKNOWN_ISSUER},
        {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, IDS_TLS_UNKNOWN_ISSUER},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, IDS_TLS_UNKNOWN_ISSUER},
        {X509_V_ERR_CERT_REVOKED, IDS_TLS_NOT_VERIFIED},
        {X509_V_ERR_CERT_SIGNATURE_FAILURE, IDS_TLS_NOT_VERIFIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextForVerifyResult(c.result), c.text) << c.result;
        // Each text id that TextForVerifyResult returns must also have a non-empty loaded text.
        EXPECT_FALSE(LoadText(c.text).empty()) << c.text;
    }
}

TEST(CWinSockInit, StartsAndStops) {
    CWinSockInit init;
    // 0 means an IPv4 or IPv6 socket could be created.
    EXPECT_EQ(init.Startup(), 0);
    EXPECT_EQ(init.Cleanup(), 0);
}

}  // namespace
}  // namespace pagemind
