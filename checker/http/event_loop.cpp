// The event loop.  Signals: SIGTERM and SIGHUP are blocked while the loop
// exists and unblocked only for the duration of ppoll(), so their handler can
// only run there and never interrupts a handler half-way.
#include "checker/http/event_loop.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

namespace pagemind {

namespace {

// Written by the signal handler, read by the loop; a signal handler cannot
// reach an object, so this one value is global.
volatile sig_atomic_t g_caughtSignal = 0;

void OnStopSignal(int sig) { g_caughtSignal = sig; }

struct SignalState {
    sigset_t oldMask;
    struct sigaction oldTerm, oldHup;
    sigset_t waitMask;
};
SignalState g_signals;
int g_loops = 0;

}  // namespace

CEventLoop::CEventLoop() {
    if (g_loops++ > 0) return;
    g_caughtSignal = 0;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &g_signals.oldMask);
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, &g_signals.oldTerm);
    sigaction(SIGHUP, &sa, &g_signals.oldHup);
    g_signals.waitMask = g_signals.oldMask;
    sigdelset(&g_signals.waitMask, SIGTERM);
    sigdelset(&g_signals.waitMask, SIGHUP);
}

CEventLoop::~CEventLoop() {
    if (--g_loops > 0) return;
    sigaction(SIGTERM, &g_signals.oldTerm, nullptr);
    sigaction(SIGHUP, &g_signals.oldHup, nullptr);
    sigprocmask(SIG_SETMASK, &g_signals.oldMask, nullptr);
}

int CEventLoop::CaughtSignal() const { return g_caughtSignal; }

HTARGET CEventLoop::AddTarget(CMessageTarget* target) {
    HTARGET handle = m_nextHandle++;
    m_targets[handle] = target;
    return handle;
}

void CEventLoop::RemoveTarget(HTARGET handle) {
    m_targets.erase(handle);
    std::erase_if(m_posted, [handle](const Posted& p) { return p.handle == handle; });
    std::erase_if(m_timers, [handle](const Timer& t) { return t.handle == handle; });
}

void CEventLoop::PostMessage(HTARGET handle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!m_targets.contains(handle)) return;
    m_posted.push_back({handle, message, wParam, lParam});
}

void CEventLoop::SetTimer(HTARGET handle, unsigned timerId, unsigned ms) {
    KillTimer(handle, timerId);
    auto interval = std::chrono::milliseconds(ms);
    m_timers.push_back({handle, timerId, interval, Clock::now() + interval, m_nextGeneration++});
}

void CEventLoop::KillTimer(HTARGET handle, unsigned timerId) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.handle == handle && t.timerId == timerId; });
}

CEventLoop::Watch* CEventLoop::FindWatch(int fd) {
    for (Watch& w : m_watches)
        if (w.fd == fd) return &w;
    return nullptr;
}

void CEventLoop::WatchFd(int fd, short events, std::function<void(short)> ready) {
    UnwatchFd(fd);
    m_watches.push_back({fd, events, std::move(ready), m_nextGeneration++});
}

void CEventLoop::SetFdEvents(int fd, short events) {
    if (Watch* w = FindWatch(fd)) w->events = events;
}

void CEventLoop::UnwatchFd(int fd) {
    std::erase_if(m_watches, [fd](const Watch& w) { return w.fd == fd; });
}

bool CEventLoop::RunOnce(const std::function<bool()>* done) { return Turn(done, false); }

bool CEventLoop::Turn(const std::function<bool()>* done, bool mayDeferLook) {
    // Only what was queued when the turn began: a handler that keeps posting
    // must not starve the descriptors and timers.
    for (std::size_t n = m_posted.size(); n > 0 && !m_posted.empty(); --n) {
        Posted p = m_posted.front();
        m_posted.pop_front();
        auto it = m_targets.find(p.handle);
        if (it != m_targets.end()) it->second->OnMessage(p.message, p.wParam, p.lParam);
    }

    // What was just run may have finished the caller's work: no waiting then.
    if (done != nullptr && (*done)()) return true;

    // More messages are waiting: the next turn follows at once, without a
    // look at the descriptors unless too many turns went by without one.
    // Readiness is level-triggered, so nothing is lost by looking later;
    // only the system calls of looks that find nothing are saved.
    if (mayDeferLook && !m_posted.empty() && m_turnsSinceLook < kTurnsWithoutLooking) {
        ++m_turnsSinceLook;
        return true;
    }
    m_turnsSinceLook = 0;

    timespec wait{};
    timespec* waitPtr = nullptr;
    if (m_posted.empty()) {
        if (!m_timers.empty()) {
            auto next =
                std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                    return a.due < b.due;
                })->due;
            auto left = std::max(Clock::duration::zero(), next - Clock::now());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = ns / 1000000000;
            wait.tv_nsec = ns % 1000000000;
            waitPtr = &wait;
        }
    } else {
        waitPtr = &wait;  // zero: only look
    }

    // Reused from turn to turn: no allocation per wait.
    std::vector<pollfd>& fds = m_pollFds;
    std::vector<std::uint64_t>& generations = m_pollGenerations;
    fds.clear();
    generations.clear();
    for (const Watch& w : m_watches) {
        fds.push_back({w.events ? w.fd : -1, w.events, 0});
        generations.push_back(w.generation);
    }
    int n = ::ppoll(fds.data(), fds.size(), waitPtr, &g_signals.waitMask);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // A callback may have removed or replaced a later watch.
            Watch* w = FindWatch(fds[i].fd);
            if (w == nullptr || w->generation != generations[i] || w->events == 0) continue;
            auto ready = w->ready;
            ready(fds[i].revents);
        }
    }
    FireDueTimers();
    return true;
}

void CEventLoop::FireDueTimers() {
    auto now = Clock::now();
    std::vector<std::uint64_t> due;
    for (const Timer& t : m_timers)
        if (t.due <= now) due.push_back(t.generation);
    for (std::uint64_t g : due) {
        auto it =
            std::find_if(m_timers.begin(), m_timers.end(), [g](const Timer& t) { return t.generation == g; });
        if (it == m_timers.end()) continue;  // killed by an earlier handler
        it->due = now + it->interval;
        HTARGET handle = it->handle;
        unsigned timerId = it->timerId;
        auto target = m_targets.find(handle);
        if (target != m_targets.end()) target->second->OnMessage(WM_TIMER, timerId, 0);
    }
}

void CEventLoop::RunUntil(const std::function<bool()>& done) {
    while (!done() && g_caughtSignal == 0)
        if (!Turn(&done, true)) break;
}

}  // namespace pagemind
