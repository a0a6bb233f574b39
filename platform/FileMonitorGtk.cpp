#include "platform/FileMonitor.h"

#include "platform/GObjectPtr.h"
#include "platform/MainThread.h"

#include <gio/gio.h>

namespace bkf::platform {

struct FileMonitor::Impl {
    std::function<void()> changed;
    GObjectPtr<GFileMonitor> monitor;
    std::chrono::milliseconds settle{0};
    // The source that tells of the last burst once it has settled; 0 while none waits.
    guint settling = 0;
};

namespace {

void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data)
{
    switch (event) {
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
    case G_FILE_MONITOR_EVENT_PRE_UNMOUNT:
    case G_FILE_MONITOR_EVENT_UNMOUNTED: return;
    default: break;
    }
    // Told once the file has been quiet for the settle time: a program that writes it in place
    // (a truncation, then the rest) or thousands of times a second is heard once, when it has
    // finished, not at each step.
    auto* impl = static_cast<FileMonitor::Impl*>(data);
    if (impl->settling)
        g_source_remove(impl->settling);
    impl->settling = g_timeout_add(
        static_cast<guint>(impl->settle.count()),
        [](gpointer self) -> gboolean {
            auto* settled = static_cast<FileMonitor::Impl*>(self);
            settled->settling = 0;
            settled->changed();
            return G_SOURCE_REMOVE;
        },
        impl);
}

}  // namespace

FileMonitor::FileMonitor(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::unique_ptr<FileMonitor> FileMonitor::create(std::filesystem::path const& path, std::function<void()> changed,
                                                 std::chrono::milliseconds settle)
{
    expect_main_thread("a file monitor made");
    auto impl = std::make_unique<Impl>();
    impl->changed = std::move(changed);
    impl->settle = settle;
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    g_autoptr(GError) error = nullptr;
    // Moves are reported as such, so a file renamed over this one (how every launcher writes
    // it) is a change of this file.
    impl->monitor.reset(g_file_monitor_file(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error));
    if (!impl->monitor)
        return nullptr;
    g_signal_connect(impl->monitor.get(), "changed", G_CALLBACK(on_changed), impl.get());
    return std::unique_ptr<FileMonitor>(new FileMonitor(std::move(impl)));
}

FileMonitor::~FileMonitor()
{
    expect_main_thread("a file monitor destroyed");
    g_signal_handlers_disconnect_by_data(m_impl->monitor.get(), m_impl.get());
    g_file_monitor_cancel(m_impl->monitor.get());
    if (m_impl->settling)
        g_source_remove(m_impl->settling);
}

}  // namespace bkf::platform
