#pragma once

#include "platform/AppWindow.h"

#include <span>

namespace bkf::platform {

// A monitor's work area (without the desktop's panels), in the desktop's coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The remembered placement made one the window can open with, whatever the file said: a size
// between the minimum and the largest work area (a remembered size of two billion pixels once
// made the web engine fail at every start), no larger than the work area it is placed on and
// moved inside it, a position kept only where the window's top edge (where it is dragged
// from) shows on some work area, and the zoom at its nearest step. Without known work areas a
// size is bounded by 16384 pixels, and the position is dropped.
WindowGeometry fit_window(WindowGeometry remembered, std::span<ScreenArea const> work_areas, int min_width, int min_height);

}  // namespace bkf::platform
