// The checker's one event loop: what a window system's message loop gives a
// dialog program.  It owns a queue of posted messages, window-style timers
// and the descriptors being watched, all on one thread.
//
// Each turn runs the messages that were queued when the turn began, in the
// order they were posted, then waits in ppoll() until a descriptor is ready
// or the next timer is due (not at all when messages are still queued), then
// hands ready descriptors to their callbacks and delivers due timers as
// WM_TIMER messages.  Under RunUntil a turn that leaves messages queued goes
// straight on to the next one, looking at descriptors and timers only every
// few turns: a chain of posted steps then costs no system calls, while a
// handler that keeps posting still cannot starve them.  SIGTERM and SIGHUP are blocked except inside that
// wait; catching one makes RunUntil() return and CaughtSignal() report it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

struct pollfd;  // <poll.h> is included by the .cpp only

namespace pagemind {

// Window message numbers kept from the window system the checker was made for.
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

// What a window is here: something messages and timers are delivered to.
class CMessageTarget {
  public:
    virtual void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

  protected:
    ~CMessageTarget() = default;
};

// A registered target.  0 is never a valid handle.
using HTARGET = std::uint32_t;

class CEventLoop {
  public:
    using Clock = std::chrono::steady_clock;

    CEventLoop();
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // The target must stay alive until RemoveTarget; removal drops the
    // messages still queued for it and its timers, as destroying a window does.
    HTARGET AddTarget(CMessageTarget* target);
    void RemoveTarget(HTARGET handle);

    // Queues a message; messages for a handle that is gone are dropped.
    void PostMessage(HTARGET handle, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // A repeating timer: WM_TIMER with wParam = timerId every `ms` milliseconds
    // until KillTimer.  Setting an existing timer restarts it.
    void SetTimer(HTARGET handle, unsigned timerId, unsigned ms);
    void KillTimer(HTARGET handle, unsigned timerId);

    // Calls `ready(revents)` when the descriptor is ready for `events`
    // (POLLIN, POLLOUT).  With events 0 the descriptor is not polled at all,
    // so a hung-up peer cannot make the loop spin.
    void WatchFd(int fd, short events, std::function<void(short revents)> ready);
    void SetFdEvents(int fd, short events);
    void UnwatchFd(int fd);

    // One turn, as described above.  A failed ppoll other than EINTR is
    // reported as false (the caller ends its loop rather than spin).
    // With `done`, a turn whose messages made done() true ends before waiting.
    bool RunOnce(const std::function<bool()>* done = nullptr);
    // Turns until done() is true or a signal was caught.
    void RunUntil(const std::function<bool()>& done);

    // SIGTERM or SIGHUP once caught, else 0.
    int CaughtSignal() const;
    bool HasPosted() const { return !m_posted.empty(); }

  private:
    struct Posted {
        HTARGET handle;
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    struct Timer {
        HTARGET handle;
        unsigned timerId;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::uint64_t generation;
    };
    struct Watch {
        int fd;
        short events;
        std::function<void(short)> ready;
        std::uint64_t generation;
    };

    // Runs up to kTurnsWithoutLooking turns in a row without ppoll() while
    // messages are queued; RunOnce never defers.
    static constexpr int kTurnsWithoutLooking = 16;
    bool Turn(const std::function<bool()>* done, bool mayDeferLook);
    void FireDueTimers();
    Watch* FindWatch(int fd);

    std::map<HTARGET, CMessageTarget*> m_targets;
    HTARGET m_nextHandle = 1;
    std::deque<Posted> m_posted;
    std::vector<Timer> m_timers;
    std::vector<Watch> m_watches;
    std::uint64_t m_nextGeneration = 1;
    std::vector<::pollfd> m_pollFds;
    std::vector<std::uint64_t> m_pollGenerations;
    int m_turnsSinceLook = 0;
};

}  // namespace pagemind
