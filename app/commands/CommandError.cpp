/*
 * Builds the error envelopes that commands answer with; failures whose cause the page is not told
 * go through logged(), which writes that cause to standard error first.
 */
#include "app/commands/CommandError.h"

#include "core/json/JsonWriter.h"

#include <cstdio>

namespace bkf {

void log_command_failure(std::string_view kind, std::string_view cause)
{
    // Built whole and written with one fwrite, so that messages from several threads do not mix
    // within a line.
    std::string line = "[brackenfield-launcher] ";
    line += kind;
    line += ": ";
    line += cause;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

CommandError CommandError::from(ApiError const& error)
{
    CommandError out{std::string(error.kind_name()), error.text(), std::nullopt};
    if (error.kind == ApiError::Kind::RateLimited)
        out.retryAfterSecs = error.retry_after_secs;
    return out;
}

CommandError CommandError::from(ServerIdRejection const& rejection) { return make("invalid_server_id", rejection.text()); }

CommandError CommandError::storage(StateError const& error)
{
    // A full list is a limit the user can act on, so it is answered without a diagnostic line.
    if (error.variant == StateError::Variant::FavoritesFull)
        return make("favorites_full", "You can keep at most 10,000 favourites.");
    return logged("storage", "Could not save launcher settings.", error.text());
}

CommandError CommandError::logged(std::string_view kind, std::string_view message, std::string_view cause)
{
    log_command_failure(kind, cause);
    return make(kind, message);
}

std::string CommandError::to_json() const { return json::encode_json(*this); }

}  // namespace bkf
