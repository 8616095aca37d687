#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace dorvexa::platform::gtk {
namespace {

gboolean run_task(gpointer data) {
    auto* task = static_cast<MainThreadTask*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
    delete static_cast<MainThreadTask*>(data);
}

}  // namespace

Result<void> MainThread::post(MainThreadTask task) {
    if (!m_open.load())
        return fail("the main loop is gone");
    // g_idle_add_full is safe from any thread and wakes the default context. Default
    // priority keeps posted work ahead of redraws, as it would be on a busy loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new MainThreadTask(std::move(task)), drop_task);
    return {};
}

}  // namespace dorvexa::platform::gtk
