/*
 * Turns what the launcher is doing into the texts Discord shows and hands them to the worker
 * through a queue that holds one message. Server names are cleaned first, then each finished line
 * is cut to length. The queue's mutex guards both the latest message and the closed flag, so push,
 * pop and close may run on different threads.
 */
#include "integration/presence/Presence.h"

#include "core/state/StateStore.h"
#include "core/text/Utf8.h"

namespace bkf {

std::string clean_server_name(std::string_view raw)
{
    // Sanitised first, so the code point walk below meets only valid UTF-8.
    std::string const name = text::sanitize_utf8(raw);
    std::string out;
    out.reserve(name.size());
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        std::size_t const start = pos;
        char32_t const cp = text::next_code_point(name, pos);
        bool const is_control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        if (is_control || text::is_unicode_white_space(cp)) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing runs vanish: " A \t B " becomes "A B".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out.push_back(' ');
        pending_space = false;
        out.append(name, start, pos - start);
    }
    return out;
}

std::string fit_presence_text(std::string_view raw)
{
    std::string const valid = text::sanitize_utf8(raw);
    std::string_view const trimmed = text::trim_unicode(valid);
    if (text::count_code_points(trimmed) <= 128)
        return std::string(trimmed);
    std::size_t pos = 0;
    // The text has at least 129 code points here, so 127 steps stay inside it; the ellipsis makes
    // 128 at most.
    for (int i = 0; i < 127; ++i)
        text::next_code_point(trimmed, pos);
    std::string out(text::trim_unicode_end(trimmed.substr(0, pos)));
    out += "\xE2\x80\xA6";
    return out;
}

Activity build_activity(PresenceKind const& kind)
{
    Activity activity;
    activity.large_text = "Brackenfield launcher";
    if (auto const* browsing = std::get_if<PresenceBrowsing>(&kind)) {
        activity.details = "Browsing Arma Reforger servers";
        activity.state = browsing->online_servers == 0 ? std::string("Brackenfield")
                                                       : std::to_string(browsing->online_servers) + " servers online";
    } else if (auto const* viewing = std::get_if<PresenceViewing>(&kind)) {
        activity.details = "Viewing " + clean_server_name(viewing->name);
        activity.state = std::to_string(viewing->players) + "/" + std::to_string(viewing->max_players) + " players";
    } else {
        // Reached only for the third alternative; std::get would throw for a kind added to the
        // variant without its own branch.
        activity.details = "Joining " + clean_server_name(std::get<PresenceJoining>(kind).name);
        activity.state = "via Brackenfield launcher";
    }
    // The limit covers the prefix too: "Viewing " takes 8 of the 128 characters.
    activity.details = fit_presence_text(activity.details);
    activity.state = fit_presence_text(activity.state);
    return activity;
}

bool PresenceQueue::push(PresenceMessage message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_latest = std::move(message);
    }
    m_ready.notify_one();
    return true;
}

std::optional<PresenceMessage> PresenceQueue::pop()
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || m_latest.has_value(); });
    // The exchange empties the slot; a moved-from optional would still count as holding a message
    // and wake the next pop.
    return std::exchange(m_latest, std::nullopt);
}

void PresenceQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

void update_presence(StateStore const& store, PresenceQueue& queue, PresenceKind const& kind)
{
    if (!store.discord_presence()) {
        queue.push(PresenceMessage{});
        return;
    }
    queue.push(PresenceMessage{build_activity(kind)});
}

}  // namespace bkf
