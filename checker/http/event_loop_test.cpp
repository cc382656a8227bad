/*
 * Exercises CEventLoop through a Recorder target that logs each message as "message:wParam" and
 * can run a hook inside each delivery, so a handler can post messages, kill timers or count
 * firings while the loop is running. Each test builds its own loop, drives it with RunOnce or
 * RunUntil, and checks the log, the counts or the elapsed time.
 */
#include "checker/http/event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace pagemind {
namespace {

struct Recorder : CMessageTarget {
    std::vector<std::string> log;
    std::function<void(unsigned, std::uintptr_t)> also;
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        log.push_back(std::to_string(message) + ":" + std::to_string(wParam));
        if (also) also(message, wParam);
    }
};

// Message 3 is posted while message 1 is being handled, so the first turn delivers only 1 and 2,
// which were queued when it began; 3 arrives in the second turn.
TEST(CEventLoop, DeliversPostedMessagesInOrderAndLaterPostsNextTurn) {
    CEventLoop loop;
    Recorder r;
    HTARGET h = loop.AddTarget(&r);
    r.also = [&](unsigned message, std::uintptr_t) {
        if (message == 1) loop.PostMessage(h, 3);
    };
    loop.SetTimer(h, 9, 1);  // so that no turn waits for ever
    loop.PostMessage(h, 1);
    loop.PostMessage(h, 2);
    loop.RunOnce();
    EXPECT_EQ(r.log, (std::vector<std::string>{"1:0", "2:0"}));
    loop.RunOnce();
    EXPECT_EQ(r.log.at(2), "3:0");
}

// The timer of ha is due at once, and ha is posted to after removal, so an empty log proves that
// RemoveTarget dropped the timer and that PostMessage refused the stale handle.
TEST(CEventLoop, DropsMessagesAndTimersOfARemovedTarget) {
    CEventLoop loop;
    Recorder a, b;
    HTARGET ha = loop.AddTarget(&a);
    HTARGET hb = loop.AddTarget(&b);
    loop.PostMessage(ha, 7);
    loop.SetTimer(ha, 1, 0);
    loop.PostMessage(hb, 8);
    loop.SetTimer(hb, 2, 1);  // so that the turn does not wait for ever
    loop.RemoveTarget(ha);
    loop.PostMessage(ha, 9);
    loop.RunOnce();
    EXPECT_TRUE(a.log.empty());
    EXPECT_EQ(b.log.at(0), "8:0");
}

TEST(CEventLoop, TimerRepeatsUntilKilledAndWaitsInsteadOfSpinning) {
    CEventLoop loop;
    Recorder r;
    HTARGET h = loop.AddTarget(&r);
    int fired = 0;
    r.also = [&](unsigned message, std::uintptr_t id) {
        if (message == WM_TIMER && id == 1 && ++fired == 3) loop.KillTimer(h, 1);
    };
    loop.SetTimer(h, 1, 20);
    auto start = CEventLoop::Clock::now();
    int turns = 0;
    while (fired < 3 && turns < 1000) {
        loop.RunOnce();
        ++turns;
    }
    EXPECT_EQ(fired, 3);
    EXPECT_GE(CEventLoop::Clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_LT(turns, 20);  // each turn slept until the timer was due
}

TEST(CEventLoop, ReportsAReadableDescriptorAndIgnoresOneWithNoEvents) {
    CEventLoop loop;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    int calls = 0;
    loop.WatchFd(p[0], POLLIN, [&](short) { ++calls; });
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    loop.RunOnce();
    EXPECT_EQ(calls, 1);
    // With events 0 the watch reaches ppoll as descriptor -1, so the byte still unread in the pipe
    // can no longer wake the loop.
    loop.SetFdEvents(p[0], 0);
    Recorder r;
    HTARGET h = loop.AddTarget(&r);
    loop.SetTimer(h, 1, 10);
    loop.RunOnce();  // readable but not asked for: only the timer ends the wait
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.log.size(), 1u);
    ::close(p[0]);
    ::close(p[1]);
}

// The constructor blocked SIGTERM, so kill leaves it pending; ppoll's wait mask unblocks it, the
// handler records it, and RunUntil stops at its next check.
TEST(CEventLoop, SigtermEndsTheWaitAndIsReported) {
    CEventLoop loop;
    Recorder r;
    loop.AddTarget(&r);
    ::kill(::getpid(), SIGTERM);          // blocked until the loop waits
    loop.RunUntil([] { return false; });  // would wait for ever without the signal
    EXPECT_EQ(loop.CaughtSignal(), SIGTERM);
}

}  // namespace
}  // namespace pagemind
