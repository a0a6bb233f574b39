#include "platform/FolderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace bkf::platform {

struct FolderLock::Held {
    UniqueFd fd;
};

// Closing the descriptor releases the lock.
void FolderLock::Release::operator()(Held* held) const { delete held; }

// flock on the folder itself needs no lock file. Locks belong to the open descriptor, so two
// threads of one process that each acquire one exclude each other too.
std::expected<FolderLock::HeldPtr, SystemError> FolderLock::open(std::filesystem::path const& folder)
{
    HeldPtr held(new Held());
    held->fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd)
        return std::unexpected(SystemError{"open", errno});
    return held;
}

std::expected<bool, SystemError> FolderLock::try_lock(Held& held)
{
    for (;;) {
        if (::flock(held.fd.get(), LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            return std::unexpected(SystemError{"flock", errno});
    }
}

namespace {

// The wait for a lock ends by a signal to the waiting thread itself: flock has no bound of its
// own, and trying again at intervals would be unfair (the holder, trying again at once, takes
// the lock back before a waiter that sleeps, so a few busy processes starve one), where a
// blocking flock is woken as soon as the lock is released. The handler does nothing; it only
// ends the wait with EINTR.
int wake_signal()
{
    static int const signal = [] {
        int const chosen = SIGRTMIN + 7;
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: the wait must end.
        action.sa_flags = 0;
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return signal;
}

}  // namespace

std::expected<bool, SystemError> FolderLock::wait_lock(Held& held, std::chrono::milliseconds wait)
{
    // A timer that signals this thread every 10 ms ends each blocking wait, so the bound is
    // checked even when a tick comes just before the wait begins.
    int const signal = wake_signal();
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigset_t before{};
    ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    timer_t timer{};
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return poll_lock(held, wait);
    }
    itimerspec const ticks{{0, 10'000'000}, {0, 10'000'000}};
    if (::timer_settime(timer, 0, &ticks, nullptr) != 0) {
        // Without the ticks a blocking wait would have no bound.
        ::timer_delete(timer);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return poll_lock(held, wait);
    }
    auto const until = std::chrono::steady_clock::now() + wait;
    std::expected<bool, SystemError> outcome = true;
    while (::flock(held.fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            outcome = std::unexpected(SystemError{"flock", errno});
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            outcome = false;
            break;
        }
    }
    ::timer_delete(timer);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return outcome;
}

SystemError FolderLock::held_elsewhere() { return SystemError{"flock", EWOULDBLOCK}; }

}  // namespace bkf::platform
