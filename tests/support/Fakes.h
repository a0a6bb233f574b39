#pragma once

// Stand-ins for what would leave the machine: the URI opener (Steam, the browser), the ICMP
// prober and the resolver.

#include "integration/ping/Latency.h"
#include "platform/Resolver.h"
#include "platform/UriOpener.h"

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

inline std::string address_text(platform::IpAddress const& a) { return platform::format_ip(a); }

// Answers probes from a table of address text to replies, at once; records what was probed.
// Nothing is sent anywhere.
class ScriptedProber final : public Prober {
public:
    void probe(platform::IpAddress const& address, ProbeDone done) override
    {
        std::string const text = address_text(address);
        std::optional<EchoReplies> answer;
        {
            std::lock_guard lock(m_mutex);
            m_probed.push_back(text);
            if (permitted) {
                auto it = replies.find(text);
                answer = it == replies.end() ? EchoReplies{std::nullopt, std::nullopt, std::nullopt} : it->second;
            }
        }
        done(std::move(answer));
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

// Answers lookups from a table of host names to address texts, at once.
class TableResolver final : public Resolver {
public:
    void resolve(std::string host, ResolveDone done) override
    {
        auto it = names.find(host);
        if (it == names.end()) {
            done(std::unexpected(ResolveFailure::NotFound));
            return;
        }
        std::vector<platform::IpAddress> out;
        for (auto const& text : it->second)
            out.push_back(*platform::parse_ip_literal(text));
        done(std::move(out));
    }
    std::map<std::string, std::vector<std::string>> names;
};

}  // namespace bkf::test
