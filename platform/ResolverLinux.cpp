/*
 * Turns host names and address literals into IpAddress values, and addresses back into text,
 * through the C library. A lookup runs getaddrinfo, and addresses_of builds the returned vector
 * from its result list. Literals go through inet_pton and inet_ntop, which do no lookup. A failed
 * lookup carries either an EAI code or errno, and the category in its SystemError tells which.
 */
#include "platform/Resolver.h"

#include "platform/AddressList.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>

namespace bkf::platform {

namespace {

// getaddrinfo reports codes of its own (EAI_*), with texts of their own.
class ResolverCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "getaddrinfo"; }
    std::string message(int code) const override { return ::gai_strerror(code); }
};

std::error_category const& resolver_category()
{
    // SystemError keeps only a pointer to its category, and categories compare by address, so one
    // static object serves every error.
    static ResolverCategory const category;
    return category;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

std::expected<std::vector<IpAddress>, SystemError> resolve_host(std::string const& host)
{
    // c_str() would end at the NUL: "a.example\0b" would be looked up as "a.example".
    if (host.find('\0') != std::string::npos)
        return std::unexpected(SystemError{"getaddrinfo", EAI_NONAME, &resolver_category()});
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* raw = nullptr;
    if (int const error = ::getaddrinfo(host.c_str(), "0", &hints, &raw); error != 0) {
        // EAI_SYSTEM means that the real cause is in errno, which the default system category
        // describes.
        if (error == EAI_SYSTEM)
            return std::unexpected(SystemError{"getaddrinfo", errno});
        return std::unexpected(SystemError{"getaddrinfo", error, &resolver_category()});
    }
    std::unique_ptr<addrinfo, AddrInfoDeleter> results(raw);
    return addresses_of(results.get());
}

std::optional<IpAddress> parse_ip_literal(std::string_view text)
{
    // inet_pton reads up to the first NUL: "8.8.8.8\0junk" must not pass as 8.8.8.8.
    if (text.find('\0') != std::string_view::npos || text.size() > 64)
        return std::nullopt;
    std::string const terminated(text);
    Ipv4Address v4;
    if (::inet_pton(AF_INET, terminated.c_str(), v4.bytes.data()) == 1)
        return IpAddress{v4};
    Ipv6Address v6;
    if (::inet_pton(AF_INET6, terminated.c_str(), v6.bytes.data()) == 1)
        return IpAddress{v6};
    return std::nullopt;
}

std::string format_ip(IpAddress const& address)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (auto const* v4 = std::get_if<Ipv4Address>(&address.value))
        ::inet_ntop(AF_INET, v4->bytes.data(), buffer, sizeof buffer);
    else
        ::inet_ntop(AF_INET6, std::get<Ipv6Address>(address.value).bytes.data(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace bkf::platform
