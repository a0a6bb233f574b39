#pragma once

// Round-trip latency measured with ICMP echo requests: which addresses may be measured, the
// probe, and the summary reported as PingResult.

#include "core/concurrency/Executor.h"
#include "core/concurrency/Task.h"
#include "core/json/Record.h"
#include "core/records/AuxRecords.h"
#include "platform/Icmp.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bkf {

struct PingSummary {
    std::uint32_t bestMs = 0;
    std::uint32_t medianMs = 0;
    std::uint32_t received = 0;
    std::uint32_t sent = 0;

    bool operator==(PingSummary const&) const = default;
};

struct PingResult {
    std::optional<PingSummary> summary;
    std::optional<std::string> unavailable;
    std::optional<std::string> message;

    bool operator==(PingResult const&) const = default;
};

enum class PingUnavailable { NoHost, UnroutableHost, NoReply, NotPermitted, Busy };

PingResult ping_unavailable(PingUnavailable kind);

inline constexpr int kEchoRequests = 3;
inline constexpr std::chrono::milliseconds kEchoTimeout{1500};

// The round-trip times of the echo requests in order; nothing for a lost one.
using EchoReplies = std::vector<std::optional<double>>;

using ProbeDone = std::move_only_function<void(std::optional<EchoReplies>)>;

// Sends the echo requests of one probe without holding a thread while it waits.
class Prober {
public:
    virtual ~Prober() = default;
    // `done` gets the replies, or nothing when the echo facility cannot be opened; it is
    // called exactly once, from any thread.
    virtual void probe(platform::IpAddress const& address, ProbeDone done) = 0;
    virtual void stop() { }
};

// Why a lookup gave no addresses: the name does not resolve, or the resolver took no more
// lookups (too many waiting, or closing), which says nothing of the name.
enum class ResolveFailure { NotFound, Busy };
using Resolved = std::expected<std::vector<platform::IpAddress>, ResolveFailure>;
using ResolveDone = std::move_only_function<void(Resolved)>;

// Host names of the measurement sites, looked up without holding the caller's thread.
class Resolver {
public:
    virtual ~Resolver() = default;
    // `done` gets the addresses, or why there are none; it is called exactly once, from any
    // thread, possibly before this returns.
    virtual void resolve(std::string host, ResolveDone done) = 0;
    // Lookups still waiting or under way end at once as Busy; later ones too.
    virtual void stop() { }
};

// Three echo requests, one after another, over the system's ICMP facility.
class IcmpProber final : public Prober {
public:
    explicit IcmpProber(std::shared_ptr<platform::IcmpEcho> echo = platform::IcmpEcho::create())
        : m_echo(std::move(echo))
    {
    }
    void probe(platform::IpAddress const& address, ProbeDone done) override;
    void stop() override { m_echo->stop(); }

private:
    std::shared_ptr<platform::IcmpEcho> m_echo;
};

// The system's resolver, which blocks: a few threads of its own do the lookups, so a service
// that lists thousands of names whose lookups hang cannot fill the pools that everything else
// needs. Stopping never waits for a lookup under way: its thread is left to finish it alone and
// its answer is dropped.
class SystemResolver final : public Resolver {
public:
    using Lookup = std::function<std::optional<std::vector<platform::IpAddress>>(std::string const& host)>;
    static constexpr std::size_t kThreads = 4;
    // Lookups beyond this many waiting fail at once, as Busy.
    static constexpr std::size_t kMaxWaiting = 256;

    explicit SystemResolver(Lookup lookup = system_lookup, std::size_t threads = kThreads);
    ~SystemResolver() override;
    void resolve(std::string host, ResolveDone done) override;
    void stop() override;

    static std::optional<std::vector<platform::IpAddress>> system_lookup(std::string const& host);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// At most this many measurement sites are measured (the first ones the service lists, by id),
// and at most this many measurements run at once.
inline constexpr std::size_t kMaxMeasuredSites = 64;
inline constexpr std::size_t kMeasurementsAtOnce = 16;

// Only public unicast addresses are measured; private, loopback, link-local, multicast,
// reserved and documentation ranges are not.
bool is_measurable(platform::IpAddress const& address);
// 127.0.0.0/8 and ::1.
bool is_loopback(platform::IpAddress const& address);

PingResult summarise(EchoReplies const& replies);

struct LatencyServices {
    Prober& prober;
    Resolver& resolver;
    // Where a measurement goes on after it waited.
    Executor& resume_on;
    // The service runs on this machine (the bundled demo, a developer's own): the loopback
    // addresses it publishes are measured too. A service elsewhere that lists loopback
    // addresses would only get the launcher to time itself.
    bool loopback_too = false;
};

// A server's published host: an address literal only, never resolved.
Task<PingResult> measure_server_host(LatencyServices services, std::optional<std::string> host);

// A measurement site's address: a literal, or a host name resolved by the system.
Task<PingResult> measure_site_address(LatencyServices services, std::string address);

// The sites with an address, a later site with the same id replacing an earlier one, the first
// kMaxMeasuredSites of them measured, kMeasurementsAtOnce at a time.
Task<std::vector<std::pair<std::string, PingResult>>> measure_sites(LatencyServices services, std::vector<PingSite> sites);

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<PingSummary> {
    using R = PingSummary;
    static constexpr std::string_view name = "PingSummary";
    static constexpr auto fields = std::tuple{
        field<R>("bestMs", &R::bestMs),
        field<R>("medianMs", &R::medianMs),
        field<R>("received", &R::received),
        field<R>("sent", &R::sent),
    };
};

template <>
struct RecordTraits<PingResult> {
    using R = PingResult;
    static constexpr std::string_view name = "PingResult";
    static constexpr auto fields = std::tuple{
        field<R>("summary", &R::summary, Requirement::Optional, WhenAbsent::Omit),
        field<R>("unavailable", &R::unavailable, Requirement::Optional, WhenAbsent::Omit),
        field<R>("message", &R::message, Requirement::Optional, WhenAbsent::Omit),
    };
};

}  // namespace bkf::json
