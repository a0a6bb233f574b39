#pragma once

// The hand-off to Steam: steam://run/<app id>//<base64 join payload>/ for a join, and
// steam://run/<app id> to start the game alone.

#include <string>
#include <string_view>

namespace bkf {

// RFC 4648 standard alphabet, without "=" padding.
std::string base64_unpadded(std::string_view bytes);

// {"id":"<normalised id>","inviteToken":""}, compact.
std::string join_payload(std::string_view normalised_id);

std::string join_uri(std::string_view normalised_id);
std::string launch_uri();

}  // namespace bkf
