#pragma once

#include "core/ServerId.h"
#include "core/api/ApiError.h"
#include "core/json/Record.h"
#include "core/state/StateError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bkf {

// The error envelope of every failed command: {"kind","message"} and, only for a rate limit
// with a known delay, "retryAfterSecs".
struct CommandError {
    std::string kind;
    std::string message;
    std::optional<std::uint64_t> retryAfterSecs;

    CommandError() = default;
    CommandError(std::string kind_, std::string message_, std::optional<std::uint64_t> retry_after = std::nullopt)
        : kind(std::move(kind_))
        , message(std::move(message_))
        , retryAfterSecs(retry_after)
    {
    }
    // The failures of the web service and of the server-id rule are envelopes as they stand, so
    // a command forwards them with CO_TRY.
    CommandError(ApiError const& error)
        : CommandError(from(error))
    {
    }
    CommandError(ServerIdRejection const& rejection)
        : CommandError(from(rejection))
    {
    }

    static CommandError make(std::string_view kind, std::string_view message)
    {
        return {std::string(kind), std::string(message), std::nullopt};
    }
    static CommandError from(ApiError const& error);
    static CommandError from(ServerIdRejection const& rejection);
    // Writes the standard-error line with the StateError's text, then yields "storage".
    static CommandError storage(StateError const& error);
    // Writes "[brackenfield-launcher] kind: cause" to standard error, then yields the envelope.
    static CommandError logged(std::string_view kind, std::string_view message, std::string_view cause);

    std::string to_json() const;
    bool operator==(CommandError const&) const = default;
};

// One diagnostic line on standard error: "[brackenfield-launcher] " + kind + ": " + cause.
void log_command_failure(std::string_view kind, std::string_view cause);

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<CommandError> {
    using R = CommandError;
    static constexpr std::string_view name = "CommandError";
    static constexpr auto fields = std::tuple{
        field<R>("kind", &R::kind),
        field<R>("message", &R::message),
        field<R>("retryAfterSecs", &R::retryAfterSecs, Requirement::Optional, WhenAbsent::Omit),
    };
};

}  // namespace bkf::json
