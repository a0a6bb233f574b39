#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace bkf::platform {

// Stops the text caret blinking once the player has not touched the window for the desktop's
// blink timeout (`gtk-cursor-blink-timeout`), as GTK's own entries do, and lets it blink again
// at the next key or button press. The web engine reads the blink period but not the timeout, so
// a focused search box would otherwise redraw twice a second for as long as the launcher is
// open. The caret stops in whatever phase it is in: `steadied` is told so that the page can have
// the caret drawn again, shown.
class CaretBlink {
public:
    CaretBlink(GtkWidget* view, std::function<void()> steadied);
    ~CaretBlink();
    CaretBlink(CaretBlink const&) = delete;
    CaretBlink& operator=(CaretBlink const&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
