#pragma once

// The launcher's one window: frameless, placed where it was left, resized from its edges and
// dragged from the page, showing the page's view.

#include "platform/DesktopApplication.h"
#include "platform/PageChannel.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bkf::platform {

// Where the window was left: size and, where the desktop lets applications place windows,
// position (in the desktop's coordinates).
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool positioned = false;
    bool maximized = false;
    double zoom = 1.0;
};

struct WindowConfig {
    std::string title;
    int width = 1400;
    int height = 880;
    int min_width = 1000;
    int min_height = 620;
    // Where the window was left last time; it opens there when that still fits a monitor.
    std::optional<WindowGeometry> geometry;
    std::uint8_t background[3] = {5, 13, 16};
};

class AppWindow {
public:
    // Shows the window with the page's view in it, on the main thread. `closing` hears where the
    // window is as it closes (its size before it was maximised), and again whenever the page's
    // zoom changes; `caret_steady` hears that the caret stopped blinking (see CaretBlink).
    AppWindow(DesktopApplication& application, WindowConfig const& config, PageChannel& page,
              std::function<void(WindowGeometry const&)> closing, std::function<void()> caret_steady);
    ~AppWindow();
    AppWindow(AppWindow const&) = delete;
    AppWindow& operator=(AppWindow const&) = delete;

    // What the page asks of its window (`kWindowActions`): "minimize", "toggleMaximize", "close",
    // "startDragging", and the page's zoom: "zoomIn", "zoomOut", "zoomReset".
    void act(std::string_view action);
    // Brings the window to the front.
    void present();
    // Closes the window as its close control does; the application ends with it.
    void close();

    // What the toolkit's side keeps (named here for its callbacks).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
