#pragma once

#include "BuildConfig.h"
#include "core/api/ApiError.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// The service's public origin, used when BKF_API_BASE_URL does not name one.
inline constexpr std::string_view kDefaultApiBaseUrl = config::kDefaultApiOrigin;

// Checks that `candidate` is a bare http(s) origin (a path after the host is allowed) and
// returns it without trailing slashes; otherwise a "config" error with the reason.
std::expected<std::string, ApiError> validate_base_url(std::string_view candidate);

// The candidate base URL: the trimmed environment value when it is set, valid UTF-8 and not
// blank, otherwise the default origin.
std::string base_url_candidate(std::optional<std::string_view> environment_value);

// Whether a validated base URL names this machine: "localhost", an address in 127.0.0.0/8 or
// [::1] (in any letter case), whatever the port and path.
bool names_this_machine(std::string_view base_url);

}  // namespace bkf
