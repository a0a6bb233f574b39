/*
 * Pins the zoom steps and their two ends, 0.5 and 2.0, comparing doubles exactly, so a result must
 * be the step itself.
 */
#include "platform/PageZoom.h"

#include <gtest/gtest.h>

#include <limits>

namespace bkf::platform {

TEST(PageZoom, StepsLikeABrowserAndSnapsWhatWasStored)
{
    struct Case {
        char const* action;
        double from;
        double to;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // A level between steps goes to the next one: 1.2 zooms in to 1.25, not past it, and NaN
    // counts as 1.0.
    for (auto const& c :
         {Case{"zoomIn", 1.0, 1.1}, Case{"zoomIn", 1.75, 2.0}, Case{"zoomIn", 2.0, 2.0}, Case{"zoomOut", 1.0, 0.9},
          Case{"zoomOut", 0.5, 0.5}, Case{"zoomReset", 1.75, 1.0}, Case{"zoomIn", 1.2, 1.25}, Case{"zoomOut", 40.0, 2.0},
          Case{"zoomIn", -3.0, 0.5}, Case{"zoomIn", nan, 1.1}, Case{"minimize", 1.5, 1.5}})
        EXPECT_EQ(zoom_after(c.action, c.from), c.to) << c.action << " from " << c.from;
    // Infinity falls back to 1.0, not to the largest step.
    EXPECT_EQ(nearest_zoom(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(nearest_zoom(0.7), 0.67);
}

}  // namespace bkf::platform
