#include "checker/http/stream_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pagemind {
namespace {

// A listening socket on 127.0.0.1; the kernel completes the handshake, so
// the test can accept() when it wants to play the server.
struct Listener {
    int fd = -1;
    int port = 0;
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
    int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A port nobody listens on: bound, never listening.
int ClosedPort(int& holder) {
    holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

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
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    std::string answer(2500, 'a');  // three blocks: 1000, 1000, 500
    ASSERT_EQ(::write(peer, answer.data(), answer.size()), ssize_t(answer.size()));
    ::close(peer);

    std::string got;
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
    EXPECT_EQ(owner.params[sent - owner.codes.begin()], reinterpret_cast<std::intptr_t>(request.data()));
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
    EXPECT_EQ(s.Close(), 3);
    EXPECT_EQ(s.Connect("127.0.0.1", 80), 3);
    ASSERT_EQ(s.Create(), 0);
    EXPECT_EQ(s.Create(), 3);
    EXPECT_TRUE(s.HasSocket());
    EXPECT_EQ(s.Connect("no-such-host.invalid", 80), 2);
    EXPECT_EQ(s.Connect("127.0.0.1", 0), 2);  // port 0 is looked up as a service and there is none
    EXPECT_EQ(s.Close(), 0);
    EXPECT_FALSE(s.HasSocket());
}

TEST(CWinSockInit, StartsAndStops) {
    CWinSockInit init;
    EXPECT_EQ(init.Startup(), 0);
    EXPECT_EQ(init.Cleanup(), 0);
}

}  // namespace
}  // namespace pagemind
