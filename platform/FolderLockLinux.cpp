#include "platform/FolderLock.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace bkf::platform {

struct FolderLock::Held {
    UniqueFd fd;
};

FolderLock::FolderLock(std::unique_ptr<Held> held)
    : m_held(std::move(held))
{
}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
// Closing the descriptor releases the lock.
FolderLock::~FolderLock() = default;

namespace {

// The waits for a lock end by a signal to the waiting thread itself: flock has no bound of its
// own, and trying again at intervals would be unfair (the holder, trying again at once, takes
// the lock back before a waiter that sleeps), where a blocking flock waits in the kernel's
// order. The handler does nothing; it only ends the wait with EINTR.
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

std::expected<FolderLock, SystemError> FolderLock::acquire(std::filesystem::path const& folder, std::chrono::milliseconds wait)
{
    // flock on the folder itself needs no lock file. Locks belong to the open descriptor, so
    // two threads of one process that each acquire one exclude each other too.
    auto held = std::make_unique<Held>();
    held->fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held->fd)
        return std::unexpected(SystemError{"open", errno});
    if (::flock(held->fd.get(), LOCK_EX | LOCK_NB) == 0)
        return FolderLock(std::move(held));
    if (errno != EWOULDBLOCK && errno != EINTR)
        return std::unexpected(SystemError{"flock", errno});
    if (wait.count() <= 0)
        return std::unexpected(SystemError{"flock", EWOULDBLOCK});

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
        int const error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return std::unexpected(SystemError{"timer_create", error});
    }
    itimerspec const ticks{{0, 10'000'000}, {0, 10'000'000}};
    ::timer_settime(timer, 0, &ticks, nullptr);
    auto const until = std::chrono::steady_clock::now() + wait;
    std::optional<SystemError> failure;
    while (::flock(held->fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            failure = SystemError{"flock", errno};
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            failure = SystemError{"flock", EWOULDBLOCK};
            break;
        }
    }
    ::timer_delete(timer);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failure)
        return std::unexpected(*failure);
    return FolderLock(std::move(held));
}

}  // namespace bkf::platform
