#pragma once
// A fixed set of worker threads that runs bridge commands and service work off the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quor {

class TaskPool {
public:
    explicit TaskPool(unsigned threads = 0);  // 0: one per core, at least 2
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // False once shutdown() has begun: the task is not run.
    bool post(std::function<void()> task);
    // Runs what is queued, then joins the workers.
    void shutdown();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quor
