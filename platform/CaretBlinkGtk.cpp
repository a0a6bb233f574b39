#include "platform/CaretBlinkGtk.h"

#include <glib.h>

namespace bkf::platform {

namespace {

// A blink period no one sees end: the longest the setting takes. Turning the blink off instead
// makes the web engine redraw the caret at every frame.
constexpr int kSteadyBlinkTime = G_MAXINT;

}  // namespace

struct CaretBlink::Impl {
    GtkWidget* view = nullptr;
    GtkSettings* settings = nullptr;
    std::function<void()> steadied;
    guint timer = 0;
    // The desktop's period, put back when the player returns.
    int blink_time = 1200;
    bool steady = false;
    // True while this object writes the setting, so that its own change is not taken for the
    // desktop's.
    bool writing = false;
};

namespace {

using Impl = CaretBlink::Impl;

bool blinks(Impl const& impl)
{
    gboolean blink = FALSE;
    g_object_get(impl.settings, "gtk-cursor-blink", &blink, nullptr);
    return blink != FALSE;
}

void write_blink_time(Impl& impl, int ms)
{
    impl.writing = true;
    g_object_set(impl.settings, "gtk-cursor-blink-time", ms, nullptr);
    impl.writing = false;
}

gboolean on_timeout(gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    impl.timer = 0;
    if (!blinks(impl))
        return G_SOURCE_REMOVE;
    g_object_get(impl.settings, "gtk-cursor-blink-time", &impl.blink_time, nullptr);
    write_blink_time(impl, kSteadyBlinkTime);
    impl.steady = true;
    if (impl.steadied)
        impl.steadied();
    return G_SOURCE_REMOVE;
}

// Starts the count again: the caret blinks from now for the desktop's timeout.
void touched(Impl& impl)
{
    if (impl.steady) {
        write_blink_time(impl, impl.blink_time);
        impl.steady = false;
    }
    if (impl.timer != 0)
        g_source_remove(impl.timer);
    impl.timer = 0;
    int timeout_s = 0;
    g_object_get(impl.settings, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
    // The setting's largest values mean "never"; a timer of them would overflow.
    if (timeout_s <= 0 || timeout_s > 24 * 3600 || !blinks(impl))
        return;
    impl.timer = g_timeout_add_seconds(static_cast<guint>(timeout_s), on_timeout, &impl);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data)
{
    touched(*static_cast<Impl*>(data));
    return FALSE;
}

// The desktop changed the period while the caret was steady: that is the one to put back.
void on_blink_time_changed(GObject*, GParamSpec*, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    if (impl.writing || !impl.steady)
        return;
    g_object_get(impl.settings, "gtk-cursor-blink-time", &impl.blink_time, nullptr);
    write_blink_time(impl, kSteadyBlinkTime);
}

}  // namespace

CaretBlink::CaretBlink(GtkWidget* view, std::function<void()> steadied)
    : m_impl(std::make_unique<Impl>())
{
    Impl& impl = *m_impl;
    impl.view = view;
    impl.settings = gtk_widget_get_settings(view);
    impl.steadied = std::move(steadied);
    // Run before the web engine's own handlers, so that a key finds the caret blinking again.
    for (char const* signal : {"key-press-event", "button-press-event", "focus-in-event"})
        g_signal_connect(view, signal, G_CALLBACK(on_input), &impl);
    g_signal_connect(impl.settings, "notify::gtk-cursor-blink-time", G_CALLBACK(on_blink_time_changed), &impl);
    touched(impl);
}

CaretBlink::~CaretBlink()
{
    Impl& impl = *m_impl;
    if (impl.timer != 0)
        g_source_remove(impl.timer);
    g_signal_handlers_disconnect_by_data(impl.settings, &impl);
    if (impl.view)
        g_signal_handlers_disconnect_by_data(impl.view, &impl);
    if (impl.steady)
        write_blink_time(impl, impl.blink_time);
}

}  // namespace bkf::platform
