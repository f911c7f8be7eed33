/*
 * Runs functions posted from any thread on the default main context, in batches: one idle source
 * serves every post made until it fires, and run_batch() swaps the batch out under the mutex and
 * runs it unlocked, so a function may post again.
 */
#include "platform/gtk/main_queue.hpp"

namespace quor::platform::gtk {

MainQueue::~MainQueue() {
    if (source_) g_source_remove(source_);
}

bool MainQueue::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    pending_.push_back(std::move(fn));
    // Only the first post of a batch adds a source; later posts join its list.
    if (!source_)
        source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer self) -> gboolean {
                static_cast<MainQueue*>(self)->run_batch();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    return true;
}

void MainQueue::run_batch() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        source_ = 0;  // what is posted from here on goes to a new source, on a later turn
    }
    for (auto& fn : batch) fn();
}

void MainQueue::close_and_drain() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace quor::platform::gtk
