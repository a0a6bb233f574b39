#include "integration/ping/Latency.h"

#include "core/concurrency/Await.h"
#include "core/text/Utf8.h"
#include "platform/Resolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace bkf {

PingResult ping_unavailable(PingUnavailable kind)
{
    switch (kind) {
    case PingUnavailable::NoHost: return {std::nullopt, "no_host", "This server does not publish an address to measure."};
    case PingUnavailable::UnroutableHost:
        return {std::nullopt, "unroutable_host", "This server's published address cannot be measured."};
    case PingUnavailable::NoReply: return {std::nullopt, "no_reply", "No reply \xE2\x80\x94 this server does not answer ping."};
    case PingUnavailable::NotPermitted:
        return {std::nullopt, "not_permitted", "This system does not permit the launcher to send ping requests."};
    case PingUnavailable::Busy: return {std::nullopt, "busy", "Too many measurements are waiting; try again in a moment."};
    }
    return {};
}

namespace {

// The echo requests of one probe, each sent when the one before has its reply or timed out.
struct ProbeRun {
    std::shared_ptr<platform::IcmpEcho> echo;
    platform::IpAddress address;
    EchoReplies replies;
    ProbeDone done;

    static void next(std::unique_ptr<ProbeRun> run)
    {
        if (run->replies.size() == static_cast<std::size_t>(kEchoRequests)) {
            run->done(std::move(run->replies));
            return;
        }
        auto& echo = *run->echo;
        auto const address = run->address;
        echo.echo(address, kEchoTimeout, [run = std::move(run)](platform::EchoOutcome outcome) mutable {
            switch (outcome.status) {
            case platform::EchoOutcome::Status::NotPermitted: run->done(std::nullopt); return;
            case platform::EchoOutcome::Status::Reply: run->replies.emplace_back(outcome.round_trip_ms); break;
            case platform::EchoOutcome::Status::Lost: run->replies.emplace_back(std::nullopt); break;
            }
            next(std::move(run));
        });
    }
};

}  // namespace

void IcmpProber::probe(platform::IpAddress const& address, ProbeDone done)
{
    ProbeRun::next(std::make_unique<ProbeRun>(ProbeRun{m_echo, address, {}, std::move(done)}));
}

bool is_measurable(platform::IpAddress const& address)
{
    if (auto const* v4 = std::get_if<platform::Ipv4Address>(&address.value)) {
        auto const& b = v4->bytes;
        std::uint32_t const a = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        auto in = [&](std::uint32_t network, int bits) {
            std::uint32_t const mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
            return (a & mask) == network;
        };
        return !(a == 0xFFFFFFFFu || in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0x64400000, 10)
                 || in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xC0000200, 24) || in(0xC6336400, 24)
                 || in(0xCB007100, 24) || in(0xE0000000, 4) || in(0xF0000000, 4));
    }
    auto const* v6 = std::get<platform::Ipv6Address>(address.value).bytes.data();
    static constexpr unsigned char unspecified[16] = {};
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6, unspecified, 16) == 0 || std::memcmp(v6, loopback, 16) == 0)
        return false;
    if (v6[0] == 0xFF)  // ff00::/8 multicast
        return false;
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80)  // fe80::/10 link-local
        return false;
    if ((v6[0] & 0xFE) == 0xFC)  // fc00::/7 unique local
        return false;
    return true;
}

bool is_loopback(platform::IpAddress const& address)
{
    if (auto const* v4 = std::get_if<platform::Ipv4Address>(&address.value))
        return v4->bytes[0] == 127;
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(std::get<platform::Ipv6Address>(address.value).bytes.data(), loopback, 16) == 0;
}

PingResult summarise(EchoReplies const& replies)
{
    std::vector<std::uint32_t> times;
    for (auto const& reply : replies) {
        if (!reply)
            continue;
        double const rounded = std::clamp(std::round(*reply), 0.0, 4294967295.0);
        times.push_back(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(rounded)));
    }
    if (times.empty())
        return ping_unavailable(PingUnavailable::NoReply);
    std::ranges::sort(times);
    std::size_t const n = times.size();
    std::uint32_t const median = n % 2 ? times[n / 2] : times[n / 2 - 1] + (times[n / 2] - times[n / 2 - 1]) / 2;
    return PingResult{
        PingSummary{times.front(), median, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(replies.size())},
        std::nullopt, std::nullopt};
}

namespace {

// A failing prober counts as no permission: one that lost its callback, or whose echo
// facility threw while it was opened.
Task<PingResult> probe(LatencyServices s, platform::IpAddress address)
{
    std::optional<EchoReplies> replies;
    try {
        replies = co_await completion_of<std::optional<EchoReplies>>(
            s.resume_on,
            [&s, &address](Completion<std::optional<EchoReplies>> done) { s.prober.probe(address, std::move(done)); });
    } catch (std::exception const&) {
        co_return ping_unavailable(PingUnavailable::NotPermitted);
    }
    if (!replies)
        co_return ping_unavailable(PingUnavailable::NotPermitted);
    co_return summarise(*replies);
}

bool is_host_name(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

std::string trimmed(std::string const& raw)
{
    return std::string(text::is_valid_utf8(raw) ? text::trim_unicode(raw) : std::string_view(raw));
}

bool measurable_for(LatencyServices const& s, platform::IpAddress const& address)
{
    return is_measurable(address) || (s.loopback_too && is_loopback(address));
}

}  // namespace

Task<PingResult> measure_server_host(LatencyServices s, std::optional<std::string> host)
{
    if (!host)
        co_return ping_unavailable(PingUnavailable::NoHost);
    std::string const address = trimmed(*host);
    if (address.empty())
        co_return ping_unavailable(PingUnavailable::NoHost);
    auto literal = platform::parse_ip_literal(address);
    if (!literal || !measurable_for(s, *literal))
        co_return ping_unavailable(PingUnavailable::UnroutableHost);
    auto result = co_await probe(s, *literal);
    co_return result;
}

Task<PingResult> measure_site_address(LatencyServices s, std::string raw)
{
    std::string const address = trimmed(raw);
    if (address.empty())
        co_return ping_unavailable(PingUnavailable::NoHost);
    if (auto literal = platform::parse_ip_literal(address)) {
        if (!measurable_for(s, *literal))
            co_return ping_unavailable(PingUnavailable::UnroutableHost);
        auto result = co_await probe(s, *literal);
        co_return result;
    }
    if (!is_host_name(address))
        co_return ping_unavailable(PingUnavailable::UnroutableHost);
    auto const resolved = co_await completion_of<Resolved>(s.resume_on, [&s, &address](Completion<Resolved> done) {
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): a lambda, not a coroutine (see .clang-tidy)
        s.resolver.resolve(address, [done = std::move(done)](Resolved addresses) mutable { done(std::move(addresses)); });
    });
    if (!resolved)
        co_return ping_unavailable(resolved.error() == ResolveFailure::Busy ? PingUnavailable::Busy
                                                                            : PingUnavailable::UnroutableHost);
    for (auto const& candidate : *resolved) {
        if (measurable_for(s, candidate)) {
            auto result = co_await probe(s, candidate);
            co_return result;
        }
    }
    co_return ping_unavailable(PingUnavailable::UnroutableHost);
}

Task<std::vector<std::pair<std::string, PingResult>>> measure_sites(LatencyServices s, std::vector<PingSite> sites)
{
    // Each id once, in the order ids first appear, with the address of its last site: the list
    // is the service's, so only the first kMaxMeasuredSites ids are measured.
    std::vector<std::pair<std::string, std::string>> measured;
    std::unordered_map<std::string, std::size_t> index;
    for (auto& site : sites) {
        if (!site.address)
            continue;
        if (auto const it = index.find(site.id); it != index.end()) {
            measured[it->second].second = std::move(*site.address);
            continue;
        }
        if (measured.size() == kMaxMeasuredSites)
            continue;
        index.emplace(site.id, measured.size());
        measured.emplace_back(std::move(site.id), std::move(*site.address));
    }
    std::vector<Task<PingResult>> measurements;
    measurements.reserve(measured.size());
    for (auto const& [id, address] : measured)
        measurements.push_back(measure_site_address(s, address));
    auto results = co_await gather(std::move(measurements), kMeasurementsAtOnce, s.resume_on);

    std::vector<std::pair<std::string, PingResult>> out;
    out.reserve(measured.size());
    for (std::size_t i = 0; i < measured.size(); ++i)
        out.emplace_back(std::move(measured[i].first), std::move(results[i]));
    co_return out;
}

}  // namespace bkf
