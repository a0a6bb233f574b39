/*
 * Feeds fit_window remembered window geometries, from sensible to absurd, and compares the outcome
 * with a table. The cases share two monitor areas and the fallback size 1000 by 620, which
 * replaces sizes of zero or below. A final call passes no areas at all.
 */
#include "platform/WindowFit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace bkf::platform;

// Whatever view.json says, the window opens at a size and place it can have: two monitors side
// by side, the second one smaller and lower, each with a panel.
TEST(WindowFit, HostilePlacementsOpenAsWindowsThatFit)
{
    // Given as x, y, width and height. The first spans x 0 to 1920 and y 32 to 1080, the second x
    // 1920 to 3200 and y 200 to 1184.
    ScreenArea const areas[] = {{0, 32, 1920, 1048}, {1920, 200, 1280, 984}};
    struct Case {
        char const* what;
        WindowGeometry remembered;
        WindowGeometry expected;
    };
    // A window keeps its place only if its top left corner lies in an area, and is then shrunk and
    // shifted to fit that one. The window at x 1800, 1400 wide, would end at 3200; its corner is
    // on the first monitor, so it moves to 1920 - 1400 = 520. With INT_MAX sizes, x plus width
    // does not fit in an int.
    Case const cases[] = {
        {"as left", {100, 100, 1400, 880, true, false, 1.0}, {100, 100, 1400, 880, true, false, 1.0}},
        {"on the second monitor", {2000, 300, 1200, 800, true, true, 1.25}, {2000, 300, 1200, 800, true, true, 1.25}},
        {"two billion pixels, under the panel",
         {0, 0, INT_MAX, INT_MAX, true, false, 1.0},
         {0, 0, 1920, 1048, false, false, 1.0}},
        {"two billion pixels, placed", {300, 300, INT_MAX, INT_MAX, true, false, 1.0}, {0, 32, 1920, 1048, true, false, 1.0}},
        {"two billion, unplaced", {0, 0, INT_MAX, INT_MAX, false, false, 1.0}, {0, 0, 1920, 1048, false, false, 1.0}},
        {"nothing at all", {0, 0, 0, 0, false, false, 1.0}, {0, 0, 1000, 620, false, false, 1.0}},
        {"negative size", {10, 40, -5, INT_MIN, true, false, 1.0}, {10, 40, 1000, 620, true, false, 1.0}},
        {"far off every monitor",
         {-50000, INT_MAX, 1400, 880, true, false, 1.0},
         {-50000, INT_MAX, 1400, 880, false, false, 1.0}},
        {"above the panel", {100, -400, 1400, 880, true, false, 1.0}, {100, -400, 1400, 880, false, false, 1.0}},
        {"hanging off the right", {1800, 100, 1400, 880, true, false, 1.0}, {520, 100, 1400, 880, true, false, 1.0}},
        {"taller than the second", {1950, 250, 1200, 1400, true, false, 1.0}, {1950, 200, 1200, 984, true, false, 1.0}},
        {"a zoom that is no step", {100, 100, 1400, 880, true, false, 1.3}, {100, 100, 1400, 880, true, false, 1.25}},
        {"a zoom that is no number", {100, 100, 1400, 880, true, false, std::nan("")}, {100, 100, 1400, 880, true, false, 1.0}},
        {"a zoom beyond every step", {100, 100, 1400, 880, true, false, 1e300}, {100, 100, 1400, 880, true, false, 2.0}},
    };
    // Coordinates count only for a placed window, as an unplaced one may carry any leftover
    // values.
    auto const same = [](WindowGeometry const& a, WindowGeometry const& b) {
        bool const placed = a.positioned == b.positioned && (!a.positioned || (a.x == b.x && a.y == b.y));
        return placed && a.width == b.width && a.height == b.height && a.maximized == b.maximized && a.zoom == b.zoom;
    };
    for (auto const& c : cases) {
        auto const fitted = fit_window(c.remembered, areas, 1000, 620);
        EXPECT_TRUE(same(fitted, c.expected)) << c.what << ": " << fitted.x << "," << fitted.y << " " << fitted.width << "x"
                                              << fitted.height << (fitted.positioned ? " placed" : "") << " zoom " << fitted.zoom;
    }

    // With no monitor known (a display that tells none), a size is bounded all the same.
    auto const blind = fit_window({5, 5, INT_MAX, 700, true, false, 1.0}, {}, 1000, 620);
    // The width is capped at 16384 while 700 passes unchanged, and the place is dropped because
    // there is no area to check it against.
    EXPECT_EQ(blind.width, 16384);
    EXPECT_EQ(blind.height, 700);
    EXPECT_FALSE(blind.positioned);
}
