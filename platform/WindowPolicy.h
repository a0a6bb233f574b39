#pragma once

// How the window draws, decided once before the toolkit starts, since it also decides whether
// GDK loads GL at all.

namespace bkf::platform {

// Accelerated compositing. Auto: off where the machine has no GPU to render with (drawing
// through a software GL costs start-up, memory and frames), the engine's choice elsewhere.
enum class Compositing { Auto, On, Off };

// Before the toolkit starts, and before any thread (it sets the process's environment): the
// policy the view gets (the configured one, or off where no GPU can render); with compositing
// off, GDK told not to load GL and, on X11, WebKit's DMA-BUF renderer left off; the web process
// told to leave out the optimising JIT tier; and GTK's own input method where no X input
// method server is named.
Compositing decide_compositing(Compositing configured);

// Once the toolkit has started: the theme's dark variant is asked for.
void complete_window_policy(Compositing decided);

// Whether the desktop lets applications place their windows (X11; not Wayland).
bool places_windows();

}  // namespace bkf::platform
