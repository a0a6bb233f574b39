#pragma once

// The steps of the page's zoom, as browsers take them: Ctrl+Plus and Ctrl+Minus move one step,
// Ctrl+0 goes back to 100 %. A stored level from another version snaps to the nearest step.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace bkf::platform {

inline constexpr std::array kZoomSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

// The step nearest to `level`; anything that is not a number is 100 %.
inline double nearest_zoom(double level)
{
    if (!std::isfinite(level))
        return 1.0;
    // Beyond the steps every distance is the same to a double: the nearest end is the answer.
    level = std::clamp(level, kZoomSteps.front(), kZoomSteps.back());
    return *std::min_element(kZoomSteps.begin(), kZoomSteps.end(),
                             [level](double a, double b) { return std::abs(a - level) < std::abs(b - level); });
}

// The level after the page's "zoomIn" (the next step up), "zoomOut" (the next step down) or
// "zoomReset"; other actions leave it at its nearest step.
inline double zoom_after(std::string_view action, double level)
{
    constexpr double kSame = 1e-6;
    if (!std::isfinite(level))
        level = 1.0;
    if (action == "zoomIn") {
        auto const up = std::find_if(kZoomSteps.begin(), kZoomSteps.end(), [&](double step) { return step > level + kSame; });
        return up == kZoomSteps.end() ? kZoomSteps.back() : *up;
    }
    if (action == "zoomOut") {
        auto const down = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(), [&](double step) { return step < level - kSame; });
        return down == kZoomSteps.rend() ? kZoomSteps.front() : *down;
    }
    if (action == "zoomReset")
        return 1.0;
    return nearest_zoom(level);
}

}  // namespace bkf::platform
