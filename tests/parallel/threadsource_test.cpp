#include "parallel/orderedpass.h"
#include "parallel/threadsource.h"
#include "parallel/workqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace kestrim;
using namespace std::chrono_literals;

namespace {

// The threads seen, by their ids.
class Seen {
public:
    void add()
    {
        const std::lock_guard lock(mutex_);
        ids_.insert(std::this_thread::get_id());
    }
    std::size_t count() const
    {
        const std::lock_guard lock(mutex_);
        return ids_.size();
    }

private:
    mutable std::mutex mutex_;
    std::set<std::thread::id> ids_;
};

// A gate that tasks wait at until it is opened.
class Gate {
public:
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace

// A walk of nested work, as a tree's is: tasks that queue tasks, each
// running a pass that asks for more threads than the limit. Everything is
// done, and the threads never exceed the limit, the caller's aside.
TEST(ThreadSource, NestedWorkDrawsNoMoreThreadsThanTheLimit)
{
    for (const unsigned limit : {0u, 1u, 3u}) {
        SCOPED_TRACE(limit);
        ThreadSource source(limit);
        Seen seen;
        std::atomic<std::size_t> indicesDone{0};
        std::atomic<int> tasksDone{0};
        const std::shared_ptr<WorkQueue> queue = WorkQueue::make(source, 8);
        constexpr int kDepth = 4;
        std::function<void(int)> task = [&](int depth) {
            seen.add();
            const std::size_t end = RunOrderedPass(200, {16, false, &source}, {},
                                                   [&](std::size_t) {
                                                       seen.add();
                                                       ++indicesDone;
                                                       std::this_thread::yield();
                                                       return StepAnswer::Done;
                                                   });
            EXPECT_EQ(end, 200u);
            ++tasksDone;
            if (depth < kDepth) {
                queue->post([&task, depth] { task(depth + 1); });
                queue->post([&task, depth] { task(depth + 1); });
            }
        };
        queue->post([&task] { task(0); });
        EXPECT_EQ(queue->drawn(), limit != 0);
        queue->runHere();

        constexpr int kTasks = (1 << (kDepth + 1)) - 1;
        EXPECT_EQ(tasksDone.load(), kTasks);
        EXPECT_EQ(indicesDone.load(), std::size_t(kTasks) * 200);
        EXPECT_LE(source.threads(), limit);
        EXPECT_LE(source.peak(), limit);
        EXPECT_LE(seen.count(), std::size_t(limit) + 1);
    }
}

TEST(ThreadSource, ReusesIdleThreadsAndRefusesAtTheLimit)
{
    ThreadSource source(2);
    Gate gate;
    std::atomic<int> ran{0};
    const auto held = [&] {
        gate.wait();
        ++ran;
    };
    ASSERT_TRUE(source.tryStart(held));
    ASSERT_TRUE(source.tryStart(held));
    EXPECT_FALSE(source.tryStart(held));
    gate.open();
    // Both over, the same two threads take the next tasks.
    while (ran.load() < 2)
        std::this_thread::yield();
    for (int i = 0; i < 20; ++i) {
        while (!source.tryStart([&] { ++ran; }))
            std::this_thread::yield();
    }
    while (ran.load() < 22)
        std::this_thread::yield();
    EXPECT_EQ(source.threads(), 2u);
    EXPECT_EQ(source.peak(), 2u);
}

TEST(ThreadSource, BothAtOnceRunsTheTwoTogetherOrOneAfterTheOther)
{
    // At once: each waits for the other to have started.
    {
        ThreadSource source(1);
        Gate firstStarted, secondStarted;
        RunBothAtOnce(
            source, false,
            [&] {
                firstStarted.open();
                secondStarted.wait();
            },
            [&] {
                secondStarted.open();
                firstStarted.wait();
            });
    }
    // One after the other, on this thread: asked for, or no thread to be had.
    for (const unsigned limit : {0u, 1u}) {
        ThreadSource source(limit);
        std::vector<std::thread::id> ran;
        RunBothAtOnce(
            source, limit == 1, [&] { ran.push_back(std::this_thread::get_id()); },
            [&] { ran.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(ran, std::vector<std::thread::id>(2, std::this_thread::get_id()));
        EXPECT_EQ(source.threads(), 0u);
    }
}

// A cancel drops the tasks that wait; the one running ends on its own, and
// the queue is idle once it has.
TEST(WorkQueue, CancelDropsWaitingTasksAndTheRunningOneEnds)
{
    ThreadSource source(1);
    Gate gate;
    std::atomic<bool> running{false};
    std::atomic<int> ran{0};
    const std::shared_ptr<WorkQueue> queue = WorkQueue::make(source, 1);
    queue->post([&] {
        running = true;
        gate.wait();
        ++ran;
    });
    for (int i = 0; i < 10; ++i)
        queue->post([&] { ++ran; });
    while (!running.load())
        std::this_thread::yield();
    EXPECT_FALSE(queue->waitIdle(1ms));
    queue->cancel();
    queue->post([&] { ++ran; });
    gate.open();
    EXPECT_TRUE(queue->waitIdle(10s));
    EXPECT_EQ(ran.load(), 1);
}

// A device that serves two requests at once and queues the rest in turn:
// each step takes the longer the more are in flight, and the pass stops
// adding threads well before its most.
TEST(OrderedPass, StepsThatOnlyQueueAddNoMoreThreads)
{
    std::mutex mutex;
    std::condition_variable served;
    std::size_t tickets = 0;
    std::size_t done = 0;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    const std::size_t end = RunOrderedPass(400, {48, true}, {}, [&](std::size_t) {
        const int now = ++inFlight;
        int most = mostInFlight.load();
        while (now > most && !mostInFlight.compare_exchange_weak(most, now)) {
        }
        {
            std::unique_lock lock(mutex);
            const std::size_t ticket = tickets++;
            served.wait(lock, [&] { return ticket < done + 2; });
        }
        std::this_thread::sleep_for(2ms);
        {
            const std::lock_guard lock(mutex);
            ++done;
        }
        served.notify_all();
        --inFlight;
        return StepAnswer::Done;
    });
    EXPECT_EQ(end, 400u);
    EXPECT_GT(mostInFlight.load(), 2);
    EXPECT_LE(mostInFlight.load(), 16);
}
