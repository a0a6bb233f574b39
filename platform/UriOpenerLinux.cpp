#include "platform/UriOpener.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace bkf::platform {

namespace {

// In a session without a desktop, xdg-open may run the handler in the foreground. It is given
// this long to report; after that the request counts as accepted and the process is reaped later.
constexpr auto kReportWindow = std::chrono::seconds(5);

class XdgOpener final : public UriOpener {
public:
    std::expected<void, std::string> open(std::string const& uri) override
    {
        reap_finished();
        pid_t pid = 0;
        char const* argv[] = {"xdg-open", uri.c_str(), nullptr};
        int const spawned = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
        if (spawned != 0)
            return std::unexpected(spawned == ENOENT ? std::string("xdg-open was not found on PATH")
                                                     : "could not start xdg-open: " + std::string(std::strerror(spawned)));
        auto const deadline = std::chrono::steady_clock::now() + kReportWindow;
        for (;;) {
            int status = 0;
            pid_t const done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                return outcome(status);
            if (done < 0 && errno != EINTR)
                return {};
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(m_mutex);
        m_running.push_back(pid);
        return {};
    }

private:
    static std::expected<void, std::string> outcome(int status)
    {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return {};
        if (!WIFEXITED(status))
            return std::unexpected(std::string("xdg-open was stopped by a signal"));
        switch (WEXITSTATUS(status)) {
        case 1: return std::unexpected(std::string("xdg-open: error in command line syntax"));
        case 2: return std::unexpected(std::string("xdg-open: one of the files passed does not exist"));
        case 3: return std::unexpected(std::string("xdg-open: no handler is available for this kind of link"));
        case 4: return std::unexpected(std::string("xdg-open: the handler failed to open the link"));
        default: return std::unexpected("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
        }
    }

    void reap_finished()
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_running, [](pid_t pid) {
            int status = 0;
            return waitpid(pid, &status, WNOHANG) != 0;
        });
    }

    std::mutex m_mutex;
    std::vector<pid_t> m_running;
};

}  // namespace

std::shared_ptr<UriOpener> system_uri_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace bkf::platform
