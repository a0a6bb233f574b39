#pragma once

// The events the native side fires on the page's window, each with the record its detail
// carries, and the requests the page may make of its window. The page's names and types for
// them are generated from here (tools/typegen), as its commands are from the command table.

#include "core/records/ViewRecords.h"
#include "core/records/WatchRecords.h"
#include "core/state/LocalState.h"

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace bkf {

// The detail of an event that carries nothing: `{}`.
struct NoDetail { };

template <class Detail>
struct PageEvent {
    using DetailType = Detail;
    // The DOM event's name.
    std::string_view name;
    // The page's constant for it.
    std::string_view constant;
    // What it means, for the page's generated comment.
    std::string_view about;
};

namespace page_events {

inline constexpr PageEvent<OpenedLink> kLink{"bkf:link", "LINK_EVENT",
                                             "The event the native side fires for a server link given to the running launcher."};
inline constexpr PageEvent<WatchEvent> kWatches{
    "bkf:watches", "WATCHES_EVENT", "The slot alert's list changed by itself (a check, a freed slot, a watch out of time)."};
inline constexpr PageEvent<AlertJoin> kJoin{"bkf:join", "ALERT_JOIN_EVENT", "A join run from a slot notification's button."};
inline constexpr PageEvent<LocalStateView> kState{"bkf:state", "STATE_EVENT",
                                                  "Another launcher changed the stored state: what it holds now."};
inline constexpr PageEvent<NoDetail> kSaved{"bkf:saved", "SAVED_EVENT", "What was kept but not yet saved has reached the disk."};
inline constexpr PageEvent<NoDetail> kCaretSteady{
    "bkf:caret-steady", "CARET_STEADY_EVENT",
    "The caret has stopped blinking, untouched for the desktop's timeout, in whatever phase it was."};

inline constexpr auto kAll = std::tuple{kLink, kWatches, kJoin, kState, kSaved, kCaretSteady};

}  // namespace page_events

// The detail of `event`, encoded: the record's type must be the event's own.
template <class Detail>
std::string detail_of(PageEvent<Detail> const&, std::type_identity_t<Detail> const& detail)
{
    if constexpr (std::is_same_v<Detail, NoDetail>)
        return "{}";
    else
        return json::encode_json(detail);
}

// What the page may ask of its window (`AppWindow::act`).
inline constexpr std::array<std::string_view, 7> kWindowActions = {"minimize", "toggleMaximize", "close",    "startDragging",
                                                                   "zoomIn",   "zoomOut",        "zoomReset"};

}  // namespace bkf
