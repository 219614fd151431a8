/*
 * Exercises the queue and the close signal that threads share, first in one thread and then with
 * real ones. The timeouts in the positive cases are generous, so a slow machine does not fail
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/sync.hpp"

namespace kvn {
namespace {

TEST(BoundedQueue, RefusesWhenFullAndKeepsOrder) {
    BoundedQueue<int> q(2);
    EXPECT_TRUE(q.tryPush(1));
    EXPECT_TRUE(q.tryPush(2));
    // The refused 3 must leave no trace: the later pops give 1, 2 and 4.
    EXPECT_FALSE(q.tryPush(3));
    EXPECT_EQ(q.tryPop(), 1);
    EXPECT_TRUE(q.tryPush(4));
    EXPECT_EQ(q.tryPop(), 2);
    EXPECT_EQ(q.tryPop(), 4);
    EXPECT_EQ(q.tryPop(), std::nullopt);
}

TEST(BoundedQueue, PopForWakesOnPush) {
    BoundedQueue<int> q(4);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        q.tryPush(7);
    });
    EXPECT_EQ(q.popFor(std::chrono::seconds(5)), 7);
    producer.join();
    // An empty queue gives nullopt once the time is up.
    EXPECT_EQ(q.popFor(std::chrono::milliseconds(10)), std::nullopt);
}

TEST(Signal, ClosesOnceAndRunsCallbacksOnce) {
    Signal s;
    std::atomic<int> calls{0};
    s.onClose([&] { ++calls; });
    EXPECT_FALSE(s.waitFor(std::chrono::milliseconds(1)));

    std::atomic<int> closers{0};
    std::vector<std::thread> threads;
    // Eight threads race to close; close() must return true to exactly one of them.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (s.close()) ++closers;
        });
    for (auto& t : threads) t.join();

    EXPECT_EQ(closers, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(s.waitFor(std::chrono::milliseconds(1)));
    s.onClose([&] { ++calls; });  // already closed: runs at once
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kvn
