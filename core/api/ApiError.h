#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// The error of every API client operation. Kind names and texts cross the command boundary
// unchanged, so they are fixed.
struct ApiError {
    enum class Kind { Offline, Timeout, NotFound, EndpointUnavailable, RateLimited, Api, Decode, Build, Config };

    Kind kind = Kind::Offline;
    // not_found: the message; api: the service's message; config: the reason.
    std::string message;
    // endpoint_unavailable: the path.
    std::string path;
    // rate_limited: the delay the service asked for, when it named one.
    std::optional<std::uint64_t> retry_after_secs;
    // api: the service's error record and the HTTP status.
    std::string code;
    std::string request_id;
    std::uint16_t status = 0;

    static ApiError offline() { return {Kind::Offline}; }
    static ApiError timeout() { return {Kind::Timeout}; }
    static ApiError not_found(std::string message) { return {Kind::NotFound, std::move(message)}; }
    static ApiError endpoint_unavailable(std::string path) { return {Kind::EndpointUnavailable, {}, std::move(path)}; }
    static ApiError rate_limited(std::optional<std::uint64_t> delay) { return {Kind::RateLimited, {}, {}, delay}; }
    static ApiError api(std::string code, std::string message, std::string request_id, std::uint16_t status)
    {
        return {Kind::Api, std::move(message), {}, std::nullopt, std::move(code), std::move(request_id), status};
    }
    static ApiError decode() { return {Kind::Decode}; }
    static ApiError build() { return {Kind::Build}; }
    static ApiError config(std::string reason) { return {Kind::Config, std::move(reason)}; }

    std::string_view kind_name() const;
    std::string text() const;
};

}  // namespace bkf
