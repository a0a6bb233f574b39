#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace bkf {

// A text that is not a server id, kept exactly as received so the message can show it.
struct ServerIdRejection {
    std::string received;

    std::string text() const;
};

// Accepts a UUID (8-4-4-4-12 hexadecimal digits) or a source-prefixed number (1-16 lower-case
// letters, "_", 1-24 digits) and yields the id with ASCII letters lower-cased.
std::expected<std::string, ServerIdRejection> parse_server_id(std::string_view text);

bool is_valid_server_id(std::string_view text);

}  // namespace bkf
