/*
 * Runs font_stack_style on a GLib worker and passes the text back through a promise, which style()
 * or the destructor waits on.
 */
#include "platform/FontStyleQuery.h"

#include "platform/GObjectPtr.h"

#include <gio/gio.h>

namespace bkf::platform {

FontStyleQuery::FontStyleQuery(std::vector<FontStack> stacks)
    : m_stacks(std::move(stacks))
{
    m_result = m_promise.get_future();
    if (m_stacks.empty()) {
        m_promise.set_value({});
        return;
    }
    GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
    // The task holds a plain pointer to this object, so the object must outlive the worker's use
    // of it.
    g_task_set_task_data(task.get(), this, nullptr);
    g_task_run_in_thread(task.get(), [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* self = static_cast<FontStyleQuery*>(data);
        self->m_promise.set_value(font_stack_style(self->m_stacks, font_family_installed));
        g_task_return_boolean(task, TRUE);
    });
}

FontStyleQuery::~FontStyleQuery()
{
    if (m_result.valid())
        m_result.wait();
}

std::string const& FontStyleQuery::style()
{
    // A future can be read only once, so the text is kept for later calls.
    if (!m_style)
        m_style = m_result.get();
    return *m_style;
}

}  // namespace bkf::platform
