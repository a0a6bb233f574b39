/*
 * Turns a remembered window geometry into one that fits the work areas known now. fit_window first
 * bounds the size by the largest width and height found, then looks for the first work area that
 * shows enough of a positioned window's top edge. That area bounds the size again and the
 * position; without one the position is given up and the size stays.
 */
#include "platform/WindowFit.h"

#include "platform/PageZoom.h"

#include <algorithm>

namespace bkf::platform {

namespace {

constexpr int kLargestWithoutMonitors = 16384;

// How much of the window's top strip an area shows.
bool shows_top_edge(WindowGeometry const& g, ScreenArea const& area)
{
    // Sums are made in 64 bits, since a remembered x near the int limit plus a width would
    // overflow an int.
    long long const left = std::max<long long>(g.x, area.x);
    long long const right =
        std::min<long long>(static_cast<long long>(g.x) + g.width, static_cast<long long>(area.x) + area.width);
    long long const top = std::max<long long>(g.y, area.y);
    long long const bottom = std::min<long long>(static_cast<long long>(g.y) + 32, static_cast<long long>(area.y) + area.height);
    // On an area from 0 to 1920, a window 1400 wide at x 1856 shows 64 pixels and passes; at 1857
    // it shows 63 and fails.
    return right - left >= 64 && bottom - top >= 16;
}

}  // namespace

WindowGeometry fit_window(WindowGeometry g, std::span<ScreenArea const> work_areas, int min_width, int min_height)
{
    // The two maxima may come from different areas: 1920x1080 and 1080x1920 give 1920 by 1920.
    int largest_width = 0;
    int largest_height = 0;
    for (auto const& area : work_areas) {
        largest_width = std::max(largest_width, area.width);
        largest_height = std::max(largest_height, area.height);
    }
    if (largest_width <= 0 || largest_height <= 0) {
        largest_width = kLargestWithoutMonitors;
        largest_height = kLargestWithoutMonitors;
        g.positioned = false;
    }
    g.width = std::clamp(g.width, min_width, std::max(min_width, largest_width));
    g.height = std::clamp(g.height, min_height, std::max(min_height, largest_height));
    g.zoom = nearest_zoom(g.zoom);
    if (!g.positioned)
        return g;
    auto const area = std::ranges::find_if(work_areas, [&](ScreenArea const& a) { return shows_top_edge(g, a); });
    if (area == work_areas.end()) {
        g.positioned = false;
        return g;
    }
    // On the area it shows on, the whole window: smaller where it was larger, moved inside.
    g.width = std::clamp(g.width, min_width, std::max(min_width, area->width));
    g.height = std::clamp(g.height, min_height, std::max(min_height, area->height));
    g.x = static_cast<int>(std::clamp<long long>(g.x, area->x, static_cast<long long>(area->x) + area->width - g.width));
    g.y = static_cast<int>(std::clamp<long long>(g.y, area->y, static_cast<long long>(area->y) + area->height - g.height));
    return g;
}

}  // namespace bkf::platform
