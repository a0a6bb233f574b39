#include "integration/ping/Latency.h"

#include "core/concurrency/ThreadPool.h"
#include "core/text/Utf8.h"
#include "platform/Resolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>

#include <arpa/inet.h>

namespace bkf {

PingResult ping_unavailable(PingUnavailable kind)
{
    switch (kind) {
    case PingUnavailable::NoHost:
        return {std::nullopt, "no_host", "This server does not publish an address to measure."};
    case PingUnavailable::UnroutableHost:
        return {std::nullopt, "unroutable_host", "This server's published address cannot be measured."};
    case PingUnavailable::NoReply:
        return {std::nullopt, "no_reply", "No reply \xE2\x80\x94 this server does not answer ping."};
    case PingUnavailable::NotPermitted:
        return {std::nullopt, "not_permitted", "This system does not permit the launcher to send ping requests."};
    }
    return {};
}

std::optional<EchoReplies> IcmpProber::probe(platform::IpAddress const& address)
{
    auto v4 = platform::IcmpEcho::open(false);
    auto v6 = platform::IcmpEcho::open(true);
    auto& chosen = address.is_v4() ? v4 : v6;
    if (!chosen)
        return std::nullopt;
    EchoReplies replies;
    for (int i = 0; i < kEchoRequests; ++i)
        replies.push_back(chosen->echo(address, kEchoTimeout));
    return replies;
}

std::optional<std::vector<platform::IpAddress>> SystemResolver::resolve(std::string const& host)
{
    return platform::resolve_host(host);
}

bool is_measurable(platform::IpAddress const& address)
{
    if (auto const* v4 = std::get_if<in_addr>(&address.value)) {
        std::uint32_t const a = ntohl(v4->s_addr);
        auto in = [&](std::uint32_t network, int bits) {
            std::uint32_t const mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
            return (a & mask) == network;
        };
        return !(a == 0xFFFFFFFFu || in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0x64400000, 10)
                 || in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xC0000200, 24)
                 || in(0xC6336400, 24) || in(0xCB007100, 24) || in(0xE0000000, 4) || in(0xF0000000, 4));
    }
    auto const& v6 = std::get<in6_addr>(address.value).s6_addr;
    static constexpr unsigned char unspecified[16] = {};
    static constexpr unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6, unspecified, 16) == 0 || std::memcmp(v6, loopback, 16) == 0)
        return false;
    if (v6[0] == 0xFF)                        // ff00::/8 multicast
        return false;
    if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80)  // fe80::/10 link-local
        return false;
    if ((v6[0] & 0xFE) == 0xFC)                // fc00::/7 unique local
        return false;
    return true;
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
    return PingResult{PingSummary{times.front(), median, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(replies.size())},
                      std::nullopt, std::nullopt};
}

namespace {

// The probe itself, on the calling (blocking) thread; a failing worker counts as no permission.
PingResult probe_now(Prober& prober, platform::IpAddress const& address)
{
    try {
        auto replies = prober.probe(address);
        if (!replies)
            return ping_unavailable(PingUnavailable::NotPermitted);
        return summarise(*replies);
    } catch (...) {
        return ping_unavailable(PingUnavailable::NotPermitted);
    }
}

bool is_host_name(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

PingResult measure_site_now(LatencyServices const& services, std::string const& raw)
{
    std::string const address(text::is_valid_utf8(raw) ? text::trim_unicode(raw) : std::string_view(raw));
    if (address.empty())
        return ping_unavailable(PingUnavailable::NoHost);
    if (auto literal = platform::parse_ip_literal(address)) {
        if (!is_measurable(*literal))
            return ping_unavailable(PingUnavailable::UnroutableHost);
        return probe_now(services.prober, *literal);
    }
    if (!is_host_name(address))
        return ping_unavailable(PingUnavailable::UnroutableHost);
    std::optional<std::vector<platform::IpAddress>> resolved;
    try {
        resolved = services.resolver.resolve(address);
    } catch (...) {
    }
    if (!resolved)
        return ping_unavailable(PingUnavailable::UnroutableHost);
    for (auto const& candidate : *resolved)
        if (is_measurable(candidate))
            return probe_now(services.prober, candidate);
    return ping_unavailable(PingUnavailable::UnroutableHost);
}

}  // namespace

PingResult measure_server_host(LatencyServices const& services, std::optional<std::string> const& host)
{
    if (!host)
        return ping_unavailable(PingUnavailable::NoHost);
    std::string const trimmed(text::is_valid_utf8(*host) ? text::trim_unicode(*host) : std::string_view(*host));
    if (trimmed.empty())
        return ping_unavailable(PingUnavailable::NoHost);
    auto literal = platform::parse_ip_literal(trimmed);
    if (!literal || !is_measurable(*literal))
        return ping_unavailable(PingUnavailable::UnroutableHost);
    auto job = services.blocking.submit([&services, address = *literal] { return probe_now(services.prober, address); });
    return job.get();
}

PingResult measure_site_address(LatencyServices const& services, std::string const& address)
{
    return services.blocking.submit([&services, address] { return measure_site_now(services, address); }).get();
}

std::vector<std::pair<std::string, PingResult>> measure_sites(LatencyServices const& services, std::vector<PingSite> const& sites)
{
    std::vector<std::pair<std::string, std::future<PingResult>>> jobs;
    for (auto const& site : sites) {
        if (!site.address)
            continue;
        jobs.emplace_back(site.id, services.blocking.submit([&services, address = *site.address] {
            return measure_site_now(services, address);
        }));
    }
    std::vector<std::pair<std::string, PingResult>> results;
    for (auto& [id, job] : jobs) {
        PingResult result = job.get();
        auto existing = std::ranges::find(results, id, &std::pair<std::string, PingResult>::first);
        if (existing != results.end())
            existing->second = std::move(result);
        else
            results.emplace_back(id, std::move(result));
    }
    return results;
}

}  // namespace bkf
