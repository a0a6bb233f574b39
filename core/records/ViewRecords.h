#pragma once

// Records of what the launcher keeps between runs outside the state file: the view the page
// was left in, the window's placement and the last first page of the list.

#include "core/records/ServerRecords.h"

namespace bkf {

enum class ColumnKey { Name, Players, Queue, Ping, Region, Mods };
enum class SortDirection { Asc, Desc };
enum class PageView { Browse, Favorites, Recent, Settings };

// A sort of the rows of the page shown, by one column.
struct ColumnSort {
    ColumnKey key = ColumnKey::Name;
    SortDirection dir = SortDirection::Asc;
};

// The view the page was left in: the list's query (sort and filters), its column sort and the
// view shown.
struct RememberedView {
    ServerQuery query;
    std::optional<ColumnSort> columnSort;
    PageView view = PageView::Browse;
};

// Where the window was, in the desktop's coordinates. A desktop that does not let applications
// place windows (Wayland) leaves `positioned` false.
struct WindowPlacement {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool positioned = false;
    bool maximized = false;
    // The page's zoom (Ctrl+Plus, Ctrl+Minus, Ctrl+0); files from before it was kept have none.
    double zoom = 1.0;
};

// The first page of the list last fetched, for drawing at once at the next start.
struct LastPage {
    ServerQuery query;
    // Milliseconds since the Unix epoch.
    std::int64_t fetchedAt = 0;
    ServerListPage page;
};

// A server link the launcher was asked to open: the server's id, or why the link names none.
struct OpenedLink {
    std::optional<std::string> serverId;
    std::optional<std::string> message;
};

// The page's language: the one chosen in Settings (none: the desktop's) and the shipped
// language the desktop's own languages ask for.
struct LanguageChoice {
    std::optional<std::string> choice;
    std::string desktop;
};

// What the page needs before its first request.
struct StartState {
    std::optional<RememberedView> view;
    std::optional<LastPage> lastPage;
    // A link given to this start (--server, or a link from the desktop).
    std::optional<OpenedLink> link;
};

}  // namespace bkf

namespace bkf::json {

template <>
struct EnumTraits<ColumnKey> {
    static constexpr std::array<std::pair<std::string_view, ColumnKey>, 6> names = {{
        {"name", ColumnKey::Name},
        {"players", ColumnKey::Players},
        {"queue", ColumnKey::Queue},
        {"ping", ColumnKey::Ping},
        {"region", ColumnKey::Region},
        {"mods", ColumnKey::Mods},
    }};
};

template <>
struct EnumTraits<SortDirection> {
    static constexpr std::array<std::pair<std::string_view, SortDirection>, 2> names = {{
        {"asc", SortDirection::Asc},
        {"desc", SortDirection::Desc},
    }};
};

template <>
struct EnumTraits<PageView> {
    static constexpr std::array<std::pair<std::string_view, PageView>, 4> names = {{
        {"browse", PageView::Browse},
        {"favorites", PageView::Favorites},
        {"recent", PageView::Recent},
        {"settings", PageView::Settings},
    }};
};

template <>
struct RecordTraits<ColumnSort> {
    using R = ColumnSort;
    static constexpr std::string_view name = "ColumnSort";
    static constexpr auto fields = std::tuple{
        field<R>("key", &R::key, Requirement::Required),
        field<R>("dir", &R::dir, Requirement::Required),
    };
};

template <>
struct RecordTraits<RememberedView> {
    using R = RememberedView;
    static constexpr std::string_view name = "RememberedView";
    static constexpr auto fields = std::tuple{
        field<R>("query", &R::query, Requirement::Required),
        field<R>("columnSort", &R::columnSort),
        field<R>("view", &R::view),
    };
};

template <>
struct RecordTraits<WindowPlacement> {
    using R = WindowPlacement;
    static constexpr std::string_view name = "WindowPlacement";
    static constexpr auto fields = std::tuple{
        field<R>("x", &R::x),
        field<R>("y", &R::y),
        field<R>("width", &R::width, Requirement::Required),
        field<R>("height", &R::height, Requirement::Required),
        field<R>("positioned", &R::positioned),
        field<R>("maximized", &R::maximized),
        field<R>("zoom", &R::zoom),
    };
};

template <>
struct RecordTraits<LastPage> {
    using R = LastPage;
    static constexpr std::string_view name = "LastPage";
    static constexpr auto fields = std::tuple{
        field<R>("query", &R::query),
        field<R>("fetchedAt", &R::fetchedAt),
        field<R>("page", &R::page),
    };
};

template <>
struct RecordTraits<OpenedLink> {
    using R = OpenedLink;
    static constexpr std::string_view name = "OpenedLink";
    static constexpr auto fields = std::tuple{
        field<R>("serverId", &R::serverId),
        field<R>("message", &R::message),
    };
};

template <>
struct RecordTraits<LanguageChoice> {
    using R = LanguageChoice;
    static constexpr std::string_view name = "LanguageChoice";
    static constexpr auto fields = std::tuple{
        field<R>("choice", &R::choice),
        field<R>("desktop", &R::desktop),
    };
};

template <>
struct RecordTraits<StartState> {
    using R = StartState;
    static constexpr std::string_view name = "StartState";
    static constexpr auto fields = std::tuple{
        field<R>("view", &R::view),
        field<R>("lastPage", &R::lastPage),
        field<R>("link", &R::link),
    };
};

}  // namespace bkf::json
