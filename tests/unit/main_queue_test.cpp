#include "platform/gtk/main_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using quor::platform::gtk::MainQueue;

namespace {

// Turns the default main context until `done` or a deadline; false on the deadline.
template <class Done>
bool spin(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

}  // namespace

TEST(MainQueue, PostFromTheMainThreadRunsAfterTheCallerReturns) {
    MainQueue queue;
    std::vector<int> order;
    queue.post([&] {
        order.push_back(1);
        // Posting from a posted function, the case that deadlocked when work ran inline under the lock.
        queue.post([&] {
            order.push_back(3);
            queue.post([&] { order.push_back(4); });
        });
        order.push_back(2);
    });
    EXPECT_TRUE(order.empty());  // queued, not run inside post()
    ASSERT_TRUE(spin([&] { return order.size() == 4; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MainQueue, OtherThreadsPostAndCloseRunsWhatWasQueued) {
    MainQueue queue;
    std::atomic<int> ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) queue.post([&] { ++ran; });
        });
    for (auto& t : threads) t.join();
    queue.close_and_drain();
    EXPECT_EQ(ran, 1000);
    bool late = false;
    EXPECT_FALSE(queue.post([&] { late = true; }));
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(late);
}

TEST(MainQueue, ABurstRunsInOneTurnEachOnceInPostingOrder) {
    MainQueue queue;
    std::vector<std::pair<int, int>> ran;  // (thread, sequence number), appended on the main thread only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) queue.post([&, t, i] { ran.emplace_back(t, i); });
        });
    for (auto& t : threads) t.join();
    g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(ran.size(), 400u);
    std::vector<int> next(4, 0);
    for (const auto& [t, i] : ran) EXPECT_EQ(i, next[t]++) << "thread " << t;
    queue.close_and_drain();
}
