#include "platform/WindowPolicy.h"

#include "platform/OwnEnvironment.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace bkf::platform {

namespace {

// Whether a GPU can render for the engine: a DRM render node. Without one, WebKit composites
// through a software GL.
bool has_gpu_render_node()
{
    g_autoptr(GDir) dri = g_dir_open("/dev/dri", 0, nullptr);
    if (!dri)
        return false;
    while (char const* name = g_dir_read_name(dri))
        if (g_str_has_prefix(name, "renderD"))
            return true;
    return false;
}

}  // namespace

// Whether GDK will open an X11 display, told before it starts: as GDK chooses, Wayland where a
// compositor offers it and GDK_BACKEND does not name X11 first.
bool will_use_x11()
{
    char const* backend = g_getenv("GDK_BACKEND");
    if (backend && *backend)
        return g_str_has_prefix(backend, "x11");
    char const* wayland = g_getenv("WAYLAND_DISPLAY");
    char const* x11 = g_getenv("DISPLAY");
    return (!wayland || !*wayland) && x11 && *x11;
}

Compositing decide_compositing(Compositing configured)
{
    Compositing const decided =
        configured != Compositing::Auto ? configured : (has_gpu_render_node() ? Compositing::Auto : Compositing::Off);
    // Without compositing nothing here draws with GL; left to itself, GDK would still load the
    // GL driver (a software one, with LLVM, where there is no GPU) to choose its visuals. A
    // setting the user made is kept.
    if (decided == Compositing::Off)
        set_own_variable("GDK_GL", "disable");
    // Nor does WebKit's DMA-BUF renderer then have anything to share with a GPU: on X11 it would
    // still set up EGL in this process, only to hand over buffers in shared memory (about 4 MiB
    // for nothing). Read when the web context is made; a setting the user made is kept.
    if (decided == Compositing::Off && will_use_x11())
        set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The page's script is small and mostly waits: JavaScriptCore's optimising DFG tier never pays
    // for itself here (the page's start, scrolling and bridge measured the same without it) but
    // its compiler and code hold about 13 MiB in the web process, which inherits this variable.
    // The baseline JIT stays. A setting the user made is kept.
    set_own_variable("JSC_useDFGJIT", "0");
    // In a Chinese, Japanese, Korean or Thai locale GTK takes the X Input Method by default. With
    // no input method server named (XMODIFIERS), that only offers Xlib's compose table, which
    // GTK's own simple context has too; and with it the web view never drew again once its
    // search box had the keyboard (a Japanese desktop without an input method showed the first
    // frame only). A desktop that names its server, or a module of the user's, is kept.
    char const* modifiers = g_getenv("XMODIFIERS");
    if (!modifiers || !*modifiers || g_str_equal(modifiers, "@im=none"))
        set_own_variable("GTK_IM_MODULE", "gtk-im-context-simple");
    return decided;
}

void complete_window_policy(Compositing)
{
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

bool places_windows()
{
#ifdef GDK_WINDOWING_X11
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

}  // namespace bkf::platform
