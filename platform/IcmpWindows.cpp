#include "platform/Icmp.h"

// The order matters: winsock before windows.h, winternl.h for the APC routine's type, which
// icmpapi.h then uses for IcmpSendEcho2.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>
#define PIO_APC_ROUTINE_DEFINED
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace bkf::platform {

namespace {

using Done = std::move_only_function<void(EchoOutcome)>;

// The reply layout of Icmp6ParseReplies, as the Windows SDK declares it (MinGW's headers lack it).
#pragma pack(push, 1)
struct Ipv6AddressEx {
    USHORT sin6_port;
    ULONG sin6_flowinfo;
    USHORT sin6_addr[8];
    ULONG sin6_scope_id;
};
#pragma pack(pop)
struct Icmpv6EchoReply {
    Ipv6AddressEx Address;
    ULONG Status;
    unsigned int RoundTripTime;
};

struct Request {
    IpAddress address;
    std::chrono::milliseconds timeout;
    Done done;
};

// One echo request in flight: the IP Helper writes its reply here and queues the APC routine
// to the thread that sent it.
struct InFlight {
    bool ipv6 = false;
    Done done;
    // A reply after this counts as lost, however soon after it came: the IP Helper hands over
    // a reply that arrived within its own rounding of the time-out.
    std::chrono::steady_clock::time_point due;
    std::array<unsigned char, 256> reply{};
};

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h)
        : m_handle(h)
    {
    }
    Handle(Handle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        reset();
        m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

private:
    void reset()
    {
        if (*this)
            IcmpCloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

void NTAPI on_reply(PVOID context, PIO_STATUS_BLOCK, ULONG)
{
    std::unique_ptr<InFlight> request(static_cast<InFlight*>(context));
    EchoOutcome outcome;
    if (request->ipv6) {
        if (Icmp6ParseReplies(request->reply.data(), static_cast<DWORD>(request->reply.size())) > 0) {
            auto const* reply = reinterpret_cast<Icmpv6EchoReply const*>(request->reply.data());
            if (reply->Status == IP_SUCCESS)
                outcome = EchoOutcome{EchoOutcome::Status::Reply, static_cast<double>(reply->RoundTripTime), std::nullopt};
        }
    } else if (IcmpParseReplies(request->reply.data(), static_cast<DWORD>(request->reply.size())) > 0) {
        auto const* reply = reinterpret_cast<ICMP_ECHO_REPLY const*>(request->reply.data());
        if (reply->Status == IP_SUCCESS)
            outcome = EchoOutcome{EchoOutcome::Status::Reply, static_cast<double>(reply->RoundTripTime), std::nullopt};
    }
    if (outcome.status == EchoOutcome::Status::Reply && std::chrono::steady_clock::now() >= request->due)
        outcome = EchoOutcome{};
    request->done(std::move(outcome));
}

// Every request is sent from one thread, which waits alertably: the IP Helper reports each
// reply or time-out as an APC to it, so no thread waits per request.
class WindowsIcmpEcho final : public IcmpEcho {
public:
    WindowsIcmpEcho()
        : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~WindowsIcmpEcho() override
    {
        stop();
        CloseHandle(m_wake);
    }

    void echo(IpAddress const& address, std::chrono::milliseconds timeout, Done done) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_incoming.push_back(Request{address, timeout, std::move(done)});
                done = nullptr;
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
            }
        }
        if (done) {
            done(EchoOutcome{EchoOutcome::Status::Lost, 0, std::nullopt});
            return;
        }
        SetEvent(m_wake);
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
        }
        SetEvent(m_wake);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void send(Request& request, Handle& v4, Handle& v6)
    {
        bool const ipv6 = !request.address.is_v4();
        Handle& handle = ipv6 ? v6 : v4;
        if (!handle) {
            handle = Handle(ipv6 ? Icmp6CreateFile() : IcmpCreateFile());
            if (!handle) {
                request.done(
                    EchoOutcome{EchoOutcome::Status::NotPermitted, 0,
                                SystemError{ipv6 ? "Icmp6CreateFile" : "IcmpCreateFile", static_cast<int>(GetLastError())}});
                return;
            }
        }
        IP_OPTION_INFORMATION options{};
        options.Ttl = 255;
        auto request_state = std::make_unique<InFlight>();
        request_state->ipv6 = ipv6;
        request_state->done = std::move(request.done);
        request_state->due = std::chrono::steady_clock::now() + request.timeout;
        InFlight* context = request_state.get();
        DWORD const timeout = static_cast<DWORD>(request.timeout.count());
        DWORD sent = 0;
        if (ipv6) {
            sockaddr_in6 source{};
            source.sin6_family = AF_INET6;
            sockaddr_in6 target{};
            target.sin6_family = AF_INET6;
            std::memcpy(&target.sin6_addr, std::get<Ipv6Address>(request.address.value).bytes.data(), 16);
            sent = Icmp6SendEcho2(handle.get(), nullptr, on_reply, context, &source, &target, nullptr, 0, &options,
                                  context->reply.data(), static_cast<DWORD>(context->reply.size()), timeout);
        } else {
            IPAddr target = 0;
            std::memcpy(&target, std::get<Ipv4Address>(request.address.value).bytes.data(), 4);
            sent = IcmpSendEcho2(handle.get(), nullptr, on_reply, context, target, nullptr, 0, &options, context->reply.data(),
                                 static_cast<DWORD>(context->reply.size()), timeout);
        }
        if (sent == 0 && GetLastError() != ERROR_IO_PENDING) {
            context->done(EchoOutcome{EchoOutcome::Status::Lost, 0,
                                      SystemError{ipv6 ? "Icmp6SendEcho2" : "IcmpSendEcho2", static_cast<int>(GetLastError())}});
            return;
        }
        // The APC routine owns it from here.
        (void)request_state.release();
    }

    void run()
    {
        Handle v4;
        Handle v6;
        for (;;) {
            std::vector<Request> incoming;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                stopping = m_stopping;
            }
            for (auto& request : incoming) {
                if (stopping)
                    request.done(EchoOutcome{EchoOutcome::Status::Lost, 0, std::nullopt});
                else
                    send(request, v4, v6);
            }
            if (stopping)
                break;
            // Alertable: replies and time-outs run their APC routines here.
            WaitForSingleObjectEx(m_wake, INFINITE, TRUE);
        }
        // Closing the handles ends what is in flight; their routines still run, here.
        v4 = Handle();
        v6 = Handle();
        while (SleepEx(0, TRUE) == WAIT_IO_COMPLETION) { }
    }

    HANDLE m_wake;
    std::mutex m_mutex;
    std::vector<Request> m_incoming;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

std::shared_ptr<IcmpEcho> IcmpEcho::create() { return std::make_shared<WindowsIcmpEcho>(); }

}  // namespace bkf::platform
