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

enum class PingUnavailable { NoHost, UnroutableHost, NoReply, NotPermitted };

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

// Name resolution blocks; it runs on the blocking pool.
class Resolver {
public:
    virtual ~Resolver() = default;
    virtual std::optional<std::vector<platform::IpAddress>> resolve(std::string const& host) = 0;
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

class SystemResolver final : public Resolver {
public:
    std::optional<std::vector<platform::IpAddress>> resolve(std::string const& host) override;
};

// Only public unicast addresses are measured; private, loopback, link-local, multicast,
// reserved and documentation ranges are not.
bool is_measurable(platform::IpAddress const& address);

PingResult summarise(EchoReplies const& replies);

struct LatencyServices {
    Prober& prober;
    Resolver& resolver;
    // Name resolution runs here.
    Executor& blocking;
    // Where a measurement goes on after it waited.
    Executor& resume_on;
};

// A server's published host: an address literal only, never resolved.
Task<PingResult> measure_server_host(LatencyServices services, std::optional<std::string> host);

// A measurement site's address: a literal, or a host name resolved by the system.
Task<PingResult> measure_site_address(LatencyServices services, std::string address);

// Every site with an address, all measured at once; a later site with the same id replaces an
// earlier one.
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
        field<R>("summary", &R::summary, Presence::Optional, WhenAbsent::Omit),
        field<R>("unavailable", &R::unavailable, Presence::Optional, WhenAbsent::Omit),
        field<R>("message", &R::message, Presence::Optional, WhenAbsent::Omit),
    };
};

}  // namespace bkf::json
