/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded queue, with a condition
 * variable that wakes them. post adds work until shutdown sets stopping_. Workers keep taking
 * tasks until stopping_ is set and the queue is empty, so everything queued before shutdown still
 * runs before the joins finish.
 */
#include "support/task_pool.hpp"

#include <algorithm>

namespace quor {

TaskPool::TaskPool(unsigned threads) {
    // hardware_concurrency may return 0, so the floor of 2 keeps the pool from ever being empty.
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    workers_.reserve(threads);
    // The threads start after every other member is constructed, because workers_ is declared
    // last.
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    shutdown();
}

bool TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

void TaskPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A second call after a completed shutdown returns at once, so the destructor can follow
        // an explicit shutdown().
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // A worker exits only when the queue is empty. Waking for stopping_ with tasks still
            // queued makes it keep draining.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace quor
