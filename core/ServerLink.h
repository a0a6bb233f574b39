#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// Links that open a server in the launcher: brackenfield://server/<id>.
inline constexpr std::string_view kLinkScheme = "brackenfield";

// Whether a text is a link of the launcher's own scheme (whatever it names).
bool is_launcher_link(std::string_view text);

// The link of a server whose id is already normal.
std::string server_link(std::string_view id);

// The normal id of the server a link names, or the message that says why it names none.
std::expected<std::string, std::string> server_id_from_link(std::string_view link);

// What a command line asks to open: `--server ID` or a link (as the desktop passes it). Nothing
// when it asks for no server; otherwise the id, or the message for a bad link or id.
std::optional<std::expected<std::string, std::string>> server_from_arguments(std::vector<std::string> const& arguments);

}  // namespace bkf
