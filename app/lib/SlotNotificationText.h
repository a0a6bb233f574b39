#pragma once

// The words of the desktop notification of a freed slot, in the launcher's message language
// (gettext; see platform/DesktopLanguages.h).

#include <cstdint>
#include <initializer_list>
#include <string>

namespace bkf {

struct SlotNotificationText {
    std::string title;
    std::string body;
    std::string join;
};

SlotNotificationText slot_notification_text(std::string const& server_name, std::uint32_t players, std::uint32_t max_players);

// A translated text with each "%s" replaced, in order, by the next of `values`. Never a format
// string given to printf: a server's name is the player's text.
std::string format_text(char const* pattern, std::initializer_list<std::string> values);

}  // namespace bkf
