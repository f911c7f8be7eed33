#pragma once
// Work queued for the main loop from any thread, the main thread included.
#include <glib.h>

#include <functional>
#include <mutex>
#include <vector>

namespace quor::platform::gtk {

class MainQueue {
public:
    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    ~MainQueue();

    // fn always runs on a later turn of the default main context, never inside the caller, and never under a lock;
    // everything posted runs in the order it was posted. Returns false (and drops fn) once the queue is closed.
    bool post(std::function<void()> fn);
    // Refuses further work, then runs what was queued before, so every waiting thread gets its answer.
    void close_and_drain();

private:
    void run_batch();

    std::mutex mutex_;
    // What was posted since the last turn, run together by one idle source: a burst of answers from the pool
    // costs one wake-up of the loop, not one source each.
    std::vector<std::function<void()>> pending_;
    guint source_ = 0;  // the idle source that runs pending_, while one is attached
    bool closed_ = false;
};

}  // namespace quor::platform::gtk
