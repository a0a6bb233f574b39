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

Compositing decide_compositing(Compositing configured)
{
    Compositing const decided =
        configured != Compositing::Auto ? configured : (has_gpu_render_node() ? Compositing::Auto : Compositing::Off);
    // Without compositing nothing here draws with GL; left to itself, GDK would still load the
    // GL driver (a software one, with LLVM, where there is no GPU) to choose its visuals. A
    // setting the user made is kept.
    if (decided == Compositing::Off)
        set_own_variable("GDK_GL", "disable");
    return decided;
}

void complete_window_policy(Compositing decided)
{
    // Nor does WebKit's DMA-BUF renderer then have anything to share with a GPU: on X11 it would
    // still set up EGL in this process, only to hand over buffers in shared memory (about 4 MiB
    // for nothing). Read when the web context is made; a setting the user made is kept.
    if (decided == Compositing::Off && places_windows())
        set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The page's script is small and mostly waits: JavaScriptCore's optimising DFG tier never pays
    // for itself here (the page's start, scrolling and bridge measured the same without it) but
    // its compiler and code hold about 13 MiB in the web process, which inherits this variable.
    // The baseline JIT stays. A setting the user made is kept.
    set_own_variable("JSC_useDFGJIT", "0");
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
