#pragma once

// Stand-ins for what would leave the machine: the URI opener (Steam, the browser), the ICMP
// prober and the resolver.

#include "integration/ping/Latency.h"
#include "platform/Resolver.h"
#include "platform/UriOpener.h"

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace bkf::test {

class RecordingOpener final : public UriOpener {
public:
    std::expected<void, std::string> open(std::string const& uri) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(uri);
        if (fail)
            return std::unexpected(std::string("no handler for this scheme"));
        return {};
    }
    std::vector<std::string> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }
    bool fail = false;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

inline std::string address_text(platform::IpAddress const& a)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.is_v4())
        inet_ntop(AF_INET, &std::get<in_addr>(a.value), buf, sizeof buf);
    else
        inet_ntop(AF_INET6, &std::get<in6_addr>(a.value), buf, sizeof buf);
    return buf;
}

// Answers probes from a table of address text to replies; records what was probed. Nothing
// is sent anywhere.
class ScriptedProber final : public Prober {
public:
    std::optional<EchoReplies> probe(platform::IpAddress const& address) override
    {
        std::string const text = address_text(address);
        std::lock_guard lock(m_mutex);
        m_probed.push_back(text);
        if (!permitted)
            return std::nullopt;
        auto it = replies.find(text);
        return it == replies.end() ? EchoReplies{std::nullopt, std::nullopt, std::nullopt} : it->second;
    }
    std::vector<std::string> probed() const
    {
        std::lock_guard lock(m_mutex);
        return m_probed;
    }
    std::map<std::string, EchoReplies> replies;
    bool permitted = true;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_probed;
};

class TableResolver final : public Resolver {
public:
    std::optional<std::vector<platform::IpAddress>> resolve(std::string const& host) override
    {
        auto it = names.find(host);
        if (it == names.end())
            return std::nullopt;
        std::vector<platform::IpAddress> out;
        for (auto const& text : it->second)
            out.push_back(*platform::parse_ip_literal(text));
        return out;
    }
    std::map<std::string, std::vector<std::string>> names;
};

}  // namespace bkf::test
