#pragma once
// Work queued for the main loop from any thread, the main thread included.
#include <glib.h>

#include <functional>
#include <mutex>

namespace quor::platform::gtk {

class MainQueue {
public:
    // Attaches an idle source to the default main context: fn always runs on a later turn of the loop, never inside
    // the caller, and never under a lock. Returns false (and drops fn) once the queue is closed.
    bool post(std::function<void()> fn);
    // Refuses further work, then runs what was queued before, so every waiting thread gets its answer.
    void close_and_drain();

private:
    std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace quor::platform::gtk
