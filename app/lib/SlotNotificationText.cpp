#include "app/lib/SlotNotificationText.h"

#include <glib/gi18n.h>

namespace bkf {

std::string format_text(char const* pattern, std::initializer_list<std::string> values)
{
    std::string out;
    auto next = values.begin();
    for (char const* c = pattern; *c; ++c) {
        if (c[0] == '%' && c[1] == 's' && next != values.end()) {
            out += *next++;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

SlotNotificationText slot_notification_text(std::string const& server_name, std::uint32_t players, std::uint32_t max_players)
{
    SlotNotificationText text;
    // Translators: the title of the notification of a freed slot; %s is the server's name.
    text.title = format_text(_("A slot is free on %s"), {server_name});
    // Translators: the body of that notification: the players on the server, then its slots.
    text.body =
        format_text(_("%s of %s players. Join before it fills up."), {std::to_string(players), std::to_string(max_players)});
    // Translators: the notification's button that joins the server.
    text.join = _("Join");
    return text;
}

}  // namespace bkf
