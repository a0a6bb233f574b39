/*
 * Starts another copy of the running test program that executes one registered function, so tests
 * can work against a real second process. start() passes the function's name in a flag as the
 * first argument, and run_child_part() in the copy looks it up and returns its result. The Windows
 * and POSIX halves each define their own Handle. Its ended flag is set by wait() and tells the
 * destructor whether a child still has to be killed.
 */
#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

#ifdef _WIN32
#include "platform/WideText.h"

#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

extern char** environ;
#endif

namespace bkf::test {

namespace {

constexpr std::string_view kPartFlag = "--bkf-child-part=";

// A local static exists from its first use, so parts can register during static initialisation
// whatever order the source files are initialised in.
std::map<std::string, ChildPart>& parts()
{
    static std::map<std::string, ChildPart> registered;
    return registered;
}

}  // namespace

// Returning a value lets the call initialise a variable at namespace scope. A repeated name
// replaces the earlier part.
bool register_child_part(char const* name, ChildPart part)
{
    parts()[name] = part;
    return true;
}

// Expects the arguments without the program name. An empty result means this is an ordinary run
// with no part asked for, while 125 means the flag named an unknown part. The part itself does not
// see the flag.
std::optional<int> run_child_part(std::vector<std::string> const& arguments)
{
    if (arguments.empty() || !arguments[0].starts_with(kPartFlag))
        return std::nullopt;
    auto const found = parts().find(arguments[0].substr(kPartFlag.size()));
    if (found == parts().end())
        return 125;
    return found->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

#ifdef _WIN32

struct ChildProcess::Handle {
    PROCESS_INFORMATION process{};
    bool ended = false;
    ~Handle()
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
};

namespace {

// Quoted as CommandLineToArgvW reads it back.
std::wstring quoted(std::wstring const& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. One backslash and a quote become 1 * 2 + 1 = 3 backslashes and the
        // quote; before any other character they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows, so trailing backslashes are doubled to keep them from escaping
    // it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

ChildProcess ChildProcess::start(std::string const& part, std::vector<std::string> const& arguments)
{
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
    std::wstring line = quoted(self) + L" " + quoted(platform::to_wide(std::string(kPartFlag) + part));
    for (auto const& argument : arguments)
        line += L" " + quoted(platform::to_wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    auto handle = std::make_unique<Handle>();
    // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &handle->process))
        throw std::runtime_error("CreateProcessW failed");
    return ChildProcess(std::move(handle));
}

int ChildProcess::wait()
{
    WaitForSingleObject(m_handle->process.hProcess, INFINITE);
    m_handle->ended = true;
    DWORD status = 0;
    GetExitCodeProcess(m_handle->process.hProcess, &status);
    return static_cast<int>(status);
}

void ChildProcess::kill()
{
    // 137 is what the POSIX half reports for SIGKILL, 128 + 9, so tests see the same status on
    // both.
    TerminateProcess(m_handle->process.hProcess, 137);
    wait();
}

#else

struct ChildProcess::Handle {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

ChildProcess ChildProcess::start(std::string const& part, std::vector<std::string> const& arguments)
{
    std::vector<std::string> all{"/proc/self/exe", std::string(kPartFlag) + part};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto handle = std::make_unique<Handle>();
    if (posix_spawn(&handle->pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    return ChildProcess(std::move(handle));
}

int ChildProcess::wait()
{
    // A child can be reaped only once, so the status is kept and later calls return it again.
    if (!m_handle->ended) {
        int status = 0;
        while (waitpid(m_handle->pid, &status, 0) < 0) { }
        m_handle->ended = true;
        m_handle->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_handle->status;
}

void ChildProcess::kill()
{
    // Once the child is reaped its pid may belong to another process, which must not get the
    // signal.
    if (!m_handle->ended)
        ::kill(m_handle->pid, SIGKILL);
    wait();
}

#endif

ChildProcess::ChildProcess(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess()
{
    // A moved-from object has no handle. Otherwise a child nobody waited for is ended here, so a
    // test that returns early leaves none running.
    if (m_handle && !m_handle->ended)
        kill();
}

}  // namespace bkf::test
