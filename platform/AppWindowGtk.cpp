/*
 * Puts the page's view in a frameless GTK window and keeps track of where that window stands.
 * Construction places the window, connects the handlers and shows it; after that the handlers and
 * the public calls work on one shared Impl, which GTK holds as a raw pointer. on_configure records
 * the normal geometry, and report_geometry hands it to `closing` when the window is closed or the
 * zoom changes. The window can go before the AppWindow does, so its destroy handler nulls the
 * pointers that later calls test first. The public calls belong on the main thread.
 */
#include "platform/AppWindow.h"

#include "platform/CaretBlinkGtk.h"
#include "platform/GObjectPtr.h"
#include "platform/PageZoom.h"
#include "platform/WindowFit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace bkf::platform {

namespace {

// Pixels from each side of the view. In a view 800 wide, x below 6 is the left border and x from
// 794 on the right one.
constexpr int kResizeBorder = 6;

struct EventDeleter {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};

}  // namespace

struct AppWindow::Impl {
    // May be empty. Runs after each zoom action as well as at the close, so one window can call it
    // several times.
    std::function<void(WindowGeometry const&)> closing;
    // Destroyed with the window, which the application owns; null once it is.
    GtkWidget* window = nullptr;
    // Nulled together with `window`. Its signal handlers carry a pointer to this Impl, so they
    // must be disconnected before the Impl goes.
    GtkWidget* view = nullptr;
    // The page shown, which outlives the window.
    PageChannel* page = nullptr;
    GObjectPtr<GtkCssProvider> css;
    // A copy of the latest press on the view, whatever the button: GTK frees its own event after
    // the handlers, and "startDragging" reaches act without one.
    std::unique_ptr<GdkEvent, EventDeleter> last_press;
    // The size and position of the window when last neither maximised nor fullscreen.
    WindowGeometry normal;
    // Ends with the view it watches.
    std::unique_ptr<CaretBlink> caret;
};

namespace {

using Impl = AppWindow::Impl;

std::optional<GdkWindowEdge> edge_at(GtkWidget* widget, double x, double y)
{
    int const w = gtk_widget_get_allocated_width(widget);
    int const h = gtk_widget_get_allocated_height(widget);
    bool const left = x < kResizeBorder, right = x >= w - kResizeBorder;
    bool const top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
    // Corners go first, since a point in a corner also passes the side tests: at x 799, y 2 in a
    // view 800 wide, top and right both hold and the answer is north-east, not north.
    if (top && left)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top)
        return GDK_WINDOW_EDGE_NORTH;
    if (bottom)
        return GDK_WINDOW_EDGE_SOUTH;
    if (left)
        return GDK_WINDOW_EDGE_WEST;
    if (right)
        return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
}

// TRUE ends the signal, so a press that starts a resize reaches neither the page nor CaretBlink's
// handler, which is connected later. FALSE passes every other press on.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    impl.last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    // A frameless window has no edges of its own: the outermost pixels of the page resize it.
    if (impl.window && event->button == 1 && event->type == GDK_BUTTON_PRESS
        && !gtk_window_is_maximized(GTK_WINDOW(impl.window))) {
        if (auto edge = edge_at(widget, event->x, event->y)) {
            gtk_window_begin_resize_drag(GTK_WINDOW(impl.window), *edge, static_cast<gint>(event->button),
                                         static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
    }
    return FALSE;
}

// The monitors' work areas, where a remembered window is fitted.
std::vector<ScreenArea> work_areas()
{
    std::vector<ScreenArea> areas;
    GdkDisplay* display = gdk_display_get_default();
    int const monitors = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        areas.push_back(ScreenArea{area.x, area.y, area.width, area.height});
    }
    return areas;
}

// The configured size, centred, is the fallback. With a remembered geometry the fitted size
// replaces it, but the window stays centred if that geometry has no position or places_windows()
// is false.
void place_window(GtkWindow* window, WindowConfig const& config)
{
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!config.geometry)
        return;
    auto const areas = work_areas();
    WindowGeometry const g = fit_window(*config.geometry, areas, config.min_width, config.min_height);
    gtk_window_set_default_size(window, g.width, g.height);
    if (g.positioned && places_windows()) {
        gtk_window_set_position(window, GTK_WIN_POS_NONE);
        gtk_window_move(window, g.x, g.y);
    }
    if (g.maximized)
        gtk_window_maximize(window);
}

// Follows moves and resizes only while the window is in its normal state. A window of 1000 by 700
// that is then maximised leaves 1000 by 700 here, and report_geometry sends that size with
// `maximized` set.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto& impl = *static_cast<Impl*>(data);
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    // A widget not yet realised has no GdkWindow; it has no state flags then and counts as normal.
    auto const state = surface ? gdk_window_get_state(surface) : GdkWindowState{};
    if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    gtk_window_get_size(window, &impl.normal.width, &impl.normal.height);
    // Where this is false, x and y keep their old values and mean nothing.
    impl.normal.positioned = places_windows();
    if (impl.normal.positioned)
        gtk_window_get_position(window, &impl.normal.x, &impl.normal.y);
    return FALSE;
}

// Tells `closing` where the window is: its last normal size and position, whether it is
// maximised, and the page's zoom. Nothing before the window was first placed.
void report_geometry(Impl& impl)
{
    // Also silent once the window is destroyed, as it could no longer be asked whether it is
    // maximised.
    if (!impl.closing || impl.normal.width <= 0 || !impl.window)
        return;
    WindowGeometry g = impl.normal;
    g.maximized = gtk_window_is_maximized(GTK_WINDOW(impl.window));
    g.zoom = impl.page ? impl.page->zoom() : 1.0;
    impl.closing(g);
}

// Runs while the window still exists, which report_geometry needs; FALSE lets GTK go on to destroy
// it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    report_geometry(*static_cast<Impl*>(data));
    return FALSE;
}

}  // namespace

AppWindow::AppWindow(DesktopApplication& application, WindowConfig const& config, PageChannel& page,
                     std::function<void(WindowGeometry const&)> closing, std::function<void()> caret_steady)
    : m_impl(std::make_unique<Impl>())
{
    expect_main_thread("the window made");
    Impl& impl = *m_impl;
    impl.closing = std::move(closing);
    impl.window = gtk_application_window_new(GTK_APPLICATION(application.native_handle()));
    GtkWindow* window = GTK_WINDOW(impl.window);
    gtk_window_set_title(window, config.title.c_str());
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    place_window(window, config);
    g_signal_connect(impl.window, "configure-event", G_CALLBACK(on_configure), &impl);
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(on_delete), &impl);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, TRUE);

    // The background before the page paints.
    char css[96];
    // Two hex digits for each channel: a background of 16, 32, 255 gives #1020FF.
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", config.background[0], config.background[1],
                  config.background[2]);
    impl.css.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(impl.css.get(), css, -1, nullptr);
    // Added to this window's own style context, the rule styles no other widget.
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl.window), GTK_STYLE_PROVIDER(impl.css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    impl.page = &page;
    if (config.geometry)
        page.set_zoom(nearest_zoom(config.geometry->zoom));
    impl.view = GTK_WIDGET(page.native_view());
    g_signal_connect(impl.view, "button-press-event", G_CALLBACK(on_button_press), &impl);
    impl.caret = std::make_unique<CaretBlink>(impl.view, std::move(caret_steady));
    gtk_container_add(GTK_CONTAINER(impl.window), impl.view);
    // GTK runs this before it destroys the window's children, so the view is still there for
    // CaretBlink and the press handler to be taken off it. With the pointers nulled, act, present
    // and close do nothing, and the destructor does not destroy the window again.
    g_signal_connect(impl.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto& i = *static_cast<Impl*>(data);
                         i.caret.reset();
                         if (i.view)
                             g_signal_handlers_disconnect_by_data(i.view, &i);
                         i.window = nullptr;
                         i.view = nullptr;
                     }),
                     &impl);

    gtk_widget_show_all(impl.window);
    gtk_window_present(window);
}

// A window still open is destroyed here. Its handlers come off first, so the destroy handler does
// not run, and what that one would do for the caret and the view is done by hand. `closing` is not
// called, since gtk_widget_destroy sends no delete-event.
AppWindow::~AppWindow()
{
    expect_main_thread("the window destroyed");
    m_impl->caret.reset();
    if (m_impl->window) {
        g_signal_handlers_disconnect_by_data(m_impl->window, m_impl.get());
        if (m_impl->view)
            g_signal_handlers_disconnect_by_data(m_impl->view, m_impl.get());
        gtk_widget_destroy(m_impl->window);
    }
}

// Carries out an action by its name; an unknown name does nothing, nor does any name once the
// window is destroyed.
void AppWindow::act(std::string_view action)
{
    expect_main_thread("the window asked to act");
    if (!m_impl->window)
        return;
    GtkWindow* window = GTK_WINDOW(m_impl->window);
    if (action == "minimize") {
        gtk_window_iconify(window);
    } else if (action == "toggleMaximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (action == "close") {
        gtk_window_close(window);
    } else if (action == "zoomIn" || action == "zoomOut" || action == "zoomReset") {
        // The page takes the new zoom before the report, which reads it back from the page.
        m_impl->page->set_zoom(zoom_after(action, m_impl->page->zoom()));
        // Kept at once, so a launcher that is killed rather than closed keeps it too.
        report_geometry(*m_impl);
    } else if (action == "startDragging" && m_impl->last_press) {
        // The window manager takes over the move and needs the button, root position and time of
        // the press that began it.
        auto const& press = m_impl->last_press->button;
        gtk_window_begin_move_drag(window, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
    }
}

void AppWindow::present()
{
    expect_main_thread("the window presented");
    if (m_impl->window)
        gtk_window_present(GTK_WINDOW(m_impl->window));
}

// Takes the same path as the "close" action: GTK sends delete-event, on_delete reports the
// geometry, and only then is the window destroyed.
void AppWindow::close()
{
    expect_main_thread("the window closed");
    if (m_impl->window)
        gtk_window_close(GTK_WINDOW(m_impl->window));
}

}  // namespace bkf::platform
