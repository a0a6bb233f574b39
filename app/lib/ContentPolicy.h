#pragma once

#include <string>
#include <string_view>

namespace bkf {

// The page's content security policy: its own files, data: pictures and the scenario pictures
// of the game publisher's image host; nothing else is loaded or fetched. The page reaches the
// native side through the window's message handler, which needs no source of its own.
std::string content_security_policy(std::string_view thumbnail_host);

}  // namespace bkf
