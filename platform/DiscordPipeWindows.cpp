#include "platform/DiscordPipe.h"

#include "core/Try.h"

#include <windows.h>

#include <io.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

namespace bkf::platform {

// A named pipe opened for overlapped I/O: every read and write waits on its own event and on
// the interrupt, and is cancelled at the deadline.
struct DiscordPipe::Stream {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool owned = true;

    ~Stream()
    {
        if (owned && pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
        if (event)
            CloseHandle(event);
    }

    // One overlapped transfer of up to `size` bytes.
    std::expected<DWORD, SystemError> transfer(bool write, void* data, DWORD size, Deadline deadline, Interrupt const* interrupt)
    {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        ResetEvent(event);
        DWORD done = 0;
        BOOL const started =
            write ? WriteFile(pipe, data, size, &done, &overlapped) : ReadFile(pipe, data, size, &done, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return std::unexpected(SystemError{write ? "WriteFile" : "ReadFile", static_cast<int>(GetLastError())});
        HANDLE waits[2] = {event, interrupt ? static_cast<HANDLE>(interrupt->native_handle()) : nullptr};
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        DWORD const waited = WaitForMultipleObjects(interrupt ? 2 : 1, waits, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
        if (waited != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &done, TRUE);
            return std::unexpected(
                SystemError{"WaitForMultipleObjects", waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_CANCELLED});
        }
        if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE))
            return std::unexpected(SystemError{"GetOverlappedResult", static_cast<int>(GetLastError())});
        return done;
    }
};

namespace {

// The user a process runs as, as the text of its SID.
std::optional<std::wstring> user_of(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    std::optional<std::wstring> out;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    LPWSTR text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        out = std::wstring(text);
        LocalFree(text);
    }
    CloseHandle(token);
    return out;
}

// Pipe names are shared by every session of the machine: a pipe that another user created
// under Discord's name is passed over, as on Linux a socket of another user's is.
bool served_by_this_user(HANDLE pipe)
{
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server);
    if (!process)
        return false;
    auto const theirs = user_of(process);
    CloseHandle(process);
    auto const ours = user_of(GetCurrentProcess());
    return theirs && ours && *theirs == *ours;
}

}  // namespace

// Opening a pipe never waits: a busy one answers ERROR_PIPE_BUSY at once, so the deadline
// has nothing to bound here.
std::expected<std::unique_ptr<DiscordPipe>, SystemError>
DiscordPipe::connect(std::vector<std::filesystem::path> const&, std::shared_ptr<Interrupt> const& interrupt, Deadline)
{
    SystemError last{"CreateFileW", ERROR_FILE_NOT_FOUND};
    for (int i = 0; i < 10; ++i) {
        std::wstring const name = L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(i);
        HANDLE pipe =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            last = SystemError{"CreateFileW", static_cast<int>(GetLastError())};
            continue;
        }
        if (!served_by_this_user(pipe)) {
            CloseHandle(pipe);
            last = SystemError{"GetNamedPipeServerProcessId", ERROR_ACCESS_DENIED};
            continue;
        }
        auto stream = std::make_unique<Stream>();
        stream->pipe = pipe;
        return std::unique_ptr<DiscordPipe>(new DiscordPipe(std::move(stream), interrupt));
    }
    return std::unexpected(last);
}

std::unique_ptr<DiscordPipe> DiscordPipe::adopt(int fd, std::shared_ptr<Interrupt> interrupt)
{
    auto stream = std::make_unique<Stream>();
    stream->pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    stream->owned = false;
    return std::unique_ptr<DiscordPipe>(new DiscordPipe(std::move(stream), std::move(interrupt)));
}

DiscordPipe::DiscordPipe(std::unique_ptr<Stream> stream, std::shared_ptr<Interrupt> interrupt)
    : m_stream(std::move(stream))
    , m_interrupt(std::move(interrupt))
{
}

DiscordPipe::~DiscordPipe() = default;

std::expected<void, SystemError> DiscordPipe::write_all(std::span<std::byte const> bytes, Deadline deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = m_stream->transfer(true, const_cast<std::byte*>(bytes.data() + done), static_cast<DWORD>(bytes.size() - done),
                                    deadline, m_interrupt.get());
        done += TRY(n);
    }
    return {};
}

std::expected<void, SystemError> DiscordPipe::read_exact(std::span<std::byte> out, Deadline deadline)
{
    std::size_t done = 0;
    while (done < out.size()) {
        auto const n =
            TRY(m_stream->transfer(false, out.data() + done, static_cast<DWORD>(out.size() - done), deadline, m_interrupt.get()));
        if (n == 0)
            return std::unexpected(SystemError{"ReadFile", ERROR_BROKEN_PIPE});
        done += n;
    }
    return {};
}

// The Discord client on Windows listens on named pipes, not in folders.
std::vector<std::filesystem::path> discord_ipc_folders() { return {}; }

}  // namespace bkf::platform
