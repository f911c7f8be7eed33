#include "platform/gtk/main_queue.hpp"

namespace quor::platform::gtk {

bool MainQueue::post(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    bool attached = false;
    {
        // Only the flag and the attach are guarded, so close_and_drain() sees every source attached before it.
        std::lock_guard lock(mutex_);
        if (!closed_) {
            g_source_attach(source, nullptr);
            attached = true;
        }
    }
    g_source_unref(source);  // an unattached source is freed here, with fn
    return attached;
}

void MainQueue::close_and_drain() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace quor::platform::gtk
