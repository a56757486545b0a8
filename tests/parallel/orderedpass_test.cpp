#include "parallel/orderedpass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrim;
using namespace std::chrono_literals;

namespace {

// Counts each index's calls of one step, from any thread.
class Calls {
public:
    explicit Calls(std::size_t count) : calls_(std::make_unique<std::atomic<int>[]>(count)) {}
    void add(std::size_t i) { calls_[i].fetch_add(1); }
    int operator[](std::size_t i) const { return calls_[i].load(); }

private:
    std::unique_ptr<std::atomic<int>[]> calls_;
};

// How many steps are under way at once, and the most there were.
class InFlight {
public:
    void enter()
    {
        const int now = ++now_;
        int most = most_.load();
        while (now > most && !most_.compare_exchange_weak(most, now)) {
        }
    }
    void leave() { --now_; }
    int most() const { return most_.load(); }

private:
    std::atomic<int> now_{0};
    std::atomic<int> most_{0};
};

// Holds every step that enters it until `open()`.
class Gate {
public:
    void hold()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // False, and the gate open, when that many are not held within 10 s.
    bool waitForHeld(int count)
    {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; }))
            return true;
        open_ = true;
        changed_.notify_all();
        return false;
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
};

struct Threads {
    const char* what;
    PassThreads threads;
};

const Threads kThreads[] = {
    {"one thread", {1, false}},
    {"4 threads", {4, false}},
    {"16 threads", {16, false}},
    {"up to 8, growing", {8, true}},
};

} // namespace

// Every index runs its first step once, and its second once when the first
// asked for it, after the first and seeing what the first wrote.
TEST(OrderedPass, EveryIndexRunsEachOfItsStepsOnce)
{
    constexpr std::size_t kCount = 1000;
    for (const Threads& t : kThreads) {
        for (const bool twoSteps : {false, true}) {
            SCOPED_TRACE(testing::Message() << t.what << (twoSteps ? ", two steps" : ", one step"));
            Calls first(kCount), second(kCount);
            std::vector<std::size_t> written(kCount); // plain writes, read by the second step
            std::atomic<std::size_t> done{0};
            std::atomic<int> secondTooEarly{0};

            const std::size_t end = RunOrderedPass(
                kCount, t.threads, {nullptr, &done},
                [&](std::size_t i) {
                    first.add(i);
                    written[i] = i + 1;
                    return twoSteps && i % 3 != 0 ? StepAnswer::Next : StepAnswer::Done;
                },
                twoSteps ? PassStep([&](std::size_t i) {
                    if (written[i] != i + 1)
                        ++secondTooEarly;
                    second.add(i);
                    return StepAnswer::Done;
                })
                         : PassStep());

            EXPECT_EQ(end, kCount);
            EXPECT_EQ(done, kCount);
            EXPECT_EQ(secondTooEarly, 0);
            for (std::size_t i = 0; i < kCount; ++i) {
                ASSERT_EQ(first[i], 1) << i;
                ASSERT_EQ(second[i], twoSteps && i % 3 != 0 ? 1 : 0) << i;
            }
        }
    }
}

TEST(OrderedPass, NothingToDoCallsNoStep)
{
    bool called = false;
    const auto step = [&](std::size_t) {
        called = true;
        return StepAnswer::Done;
    };
    EXPECT_EQ(RunOrderedPass(0, {8, true}, {}, step, step), 0u);
    EXPECT_FALSE(called);
}

// Two indices stop the pass, the later one usually first: the pass ends at
// the earlier one, with every index before it finished, whichever step
// stopped and however many threads ran.
TEST(OrderedPass, EndsAtTheEarliestStopWithEveryIndexBeforeItFinished)
{
    constexpr std::size_t kCount = 2000;
    constexpr std::size_t kEarlier = 700;
    constexpr std::size_t kLater = 1500;
    for (const Threads& t : kThreads) {
        for (const bool stopInSecond : {false, true}) {
            SCOPED_TRACE(testing::Message() << t.what << ", stopped in the "
                                            << (stopInSecond ? "second" : "first") << " step");
            Calls first(kCount), second(kCount);
            Earliest<std::string> reasons;
            std::atomic<bool> laterStarted{false};
            std::atomic<std::size_t> done{0};
            const auto stopAt = [&](std::size_t i) {
                if (i == kLater)
                    laterStarted = true;
                if (i == kEarlier && t.threads.most > 1) {
                    // The later index may never start while this one waits.
                    const auto until = std::chrono::steady_clock::now() + 500ms;
                    while (!laterStarted && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                }
                if (i != kEarlier && i != kLater)
                    return false;
                reasons.offer(i, "stopped at " + std::to_string(i));
                return true;
            };

            const std::size_t end = RunOrderedPass(
                kCount, t.threads, {nullptr, &done},
                [&](std::size_t i) {
                    first.add(i);
                    if (!stopInSecond && stopAt(i))
                        return StepAnswer::Stop;
                    return StepAnswer::Next;
                },
                [&](std::size_t i) {
                    second.add(i);
                    if (stopInSecond && stopAt(i))
                        return StepAnswer::Stop;
                    return StepAnswer::Done;
                });

            EXPECT_EQ(end, kEarlier);
            ASSERT_NE(reasons.at(end), nullptr);
            EXPECT_EQ(*reasons.at(end), "stopped at 700");
            for (std::size_t i = 0; i < kCount; ++i) {
                if (i < kEarlier) {
                    ASSERT_EQ(first[i], 1) << i;
                    ASSERT_EQ(second[i], 1) << i;
                } else {
                    ASSERT_LE(first[i], 1) << i;
                    ASSERT_LE(second[i], first[i]) << i;
                }
            }
            EXPECT_GE(done, kEarlier);
            if (t.threads.most == 1) {
                // One walk in index order: nothing after the stop.
                EXPECT_EQ(done, kEarlier);
                EXPECT_EQ(first[kEarlier + 1], 0);
            }
        }
    }
}

// Cancelled while every thread is inside a step: once those steps end, no
// step starts again, in either step, and the pass ends at the first index
// not finished.
TEST(OrderedPass, CancelStartsNoStepOnceSeen)
{
    constexpr std::size_t kCount = 1000;
    for (const bool twoSteps : {false, true}) {
        SCOPED_TRACE(twoSteps ? "two steps" : "one step");
        std::atomic<bool> cancelled{false};
        std::atomic<bool> opened{false};
        std::atomic<int> startedAfterCancel{0};
        std::atomic<std::size_t> done{0};
        Gate gate;
        const auto enter = [&] {
            if (opened)
                ++startedAfterCancel;
            else
                gate.hold();
        };
        std::thread pass([&] {
            const std::size_t end = RunOrderedPass(
                kCount, {4, false}, {&cancelled, &done},
                [&](std::size_t) {
                    enter();
                    return twoSteps ? StepAnswer::Next : StepAnswer::Done;
                },
                twoSteps ? PassStep([&](std::size_t) {
                    enter();
                    return StepAnswer::Done;
                })
                         : PassStep());
            // Index 0 ran its first step; with one step that finished it.
            EXPECT_EQ(end, twoSteps ? 0u : 1u);
        });

        // Four threads hold the first index of their chunks; with two steps,
        // two of them, while the second step's two wait for those chunks.
        EXPECT_TRUE(gate.waitForHeld(twoSteps ? 2 : 4));
        cancelled = true;
        opened = true;
        gate.open();
        pass.join();

        EXPECT_EQ(startedAfterCancel, 0);
        EXPECT_EQ(done, twoSteps ? 0u : 4u);
    }

    std::atomic<bool> cancelled{true};
    bool called = false;
    EXPECT_EQ(RunOrderedPass(kCount, {4, false}, {&cancelled, nullptr},
                             [&](std::size_t) {
                                 called = true;
                                 return StepAnswer::Done;
                             }),
              0u);
    EXPECT_FALSE(called) << "a step started in a pass cancelled before it began";
}

// A fixed count starts every thread at once, however fast the steps: here
// none of them ends until all are under way. A growing pass starts with one
// thread, and adds none while its step has not ended.
TEST(OrderedPass, FixedCountStartsEveryThreadAtOnceAndGrowingStartsOne)
{
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "growing" : "fixed");
        InFlight inFlight;
        Gate gate;
        std::thread pass([&] {
            EXPECT_EQ(RunOrderedPass(200, {4, grow}, {},
                                     [&](std::size_t) {
                                         inFlight.enter();
                                         gate.hold();
                                         inFlight.leave();
                                         return StepAnswer::Done;
                                     }),
                      200u);
        });
        if (grow) {
            EXPECT_TRUE(gate.waitForHeld(1));
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(inFlight.most(), 1);
        } else {
            EXPECT_TRUE(gate.waitForHeld(4));
            EXPECT_EQ(inFlight.most(), 4);
        }
        gate.open();
        pass.join();
        EXPECT_LE(inFlight.most(), 4);
    }
}

// Once a step has stopped the pass, the threads finish the steps they are
// in and start none past the stop, in either step. (The pass learns of the
// stop a moment after the step answers; a second is far more than that.)
TEST(OrderedPass, NoIndexPastTheStopStartsOnceItIsKnown)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kCount = 2000;
    constexpr std::size_t kStop = 100;
    for (const bool twoSteps : {false, true}) {
        SCOPED_TRACE(twoSteps ? "two steps" : "one step");
        std::atomic<bool> stopped{false};
        std::atomic<Clock::time_point> stoppedAt{};
        std::atomic<int> pastStarted{0};
        std::atomic<int> lateStarts{0};
        const auto step = [&](std::size_t i, StepAnswer answer) {
            if (i < kStop)
                return answer;
            if (i == kStop) {
                // The other threads of the first step are past the stop by
                // now: four threads, two of them the first step's with two.
                const int others = twoSteps ? 1 : 3;
                for (const auto until = Clock::now() + 2s;
                     pastStarted < others && Clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
                EXPECT_EQ(pastStarted, others);
                stoppedAt = Clock::now();
                stopped = true;
                return StepAnswer::Stop;
            }
            ++pastStarted;
            if (stopped && Clock::now() - stoppedAt.load() > 1s) {
                ++lateStarts;
                return answer;
            }
            // Past the stop, steps are under way when it comes, and slow.
            for (const auto until = Clock::now() + 2s; !stopped && Clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(50ms);
            return answer;
        };

        const std::size_t end = RunOrderedPass(
            kCount, {4, false}, {},
            [&](std::size_t i) { return step(i, twoSteps ? StepAnswer::Next : StepAnswer::Done); },
            twoSteps ? PassStep([&](std::size_t i) { return step(i, StepAnswer::Done); })
                     : PassStep());

        EXPECT_EQ(end, kStop);
        EXPECT_EQ(lateStarts, 0);
    }
}

// Steps slower than 100 µs each add threads, each step to its own, up to
// the most the pass may use. (Fast steps keep to one thread a step; how
// fast is fast depends on the machine, so that is measured in the
// benchmark, not asserted here.)
TEST(OrderedPass, SlowStepsAddThreadsUpToTheMost)
{
    constexpr std::size_t kCount = 300;
    struct Case {
        const char* what;
        unsigned most;
        bool twoSteps;
        int mostEach; // in flight in one step
    };
    const Case cases[] = {{"one step", 4, false, 4}, {"two steps", 6, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InFlight inFirst, inSecond;
        const auto slowly = [](InFlight& inFlight, StepAnswer answer) {
            inFlight.enter();
            std::this_thread::sleep_for(2ms);
            inFlight.leave();
            return answer;
        };
        const std::size_t end = RunOrderedPass(
            kCount, {c.most, true}, {},
            [&](std::size_t) {
                return slowly(inFirst, c.twoSteps ? StepAnswer::Next : StepAnswer::Done);
            },
            c.twoSteps ? PassStep([&](std::size_t) { return slowly(inSecond, StepAnswer::Done); })
                       : PassStep());

        EXPECT_EQ(end, kCount);
        EXPECT_GT(inFirst.most(), 1);
        EXPECT_LE(inFirst.most(), c.mostEach);
        if (c.twoSteps) {
            EXPECT_GT(inSecond.most(), 1);
            // The first step's threads help with the second once they run
            // out of work.
            EXPECT_LE(inSecond.most(), int(c.most));
        }
    }
}

// The second step of a chunk waits while its first step is held at the
// chunk's first index: it neither runs early nor skips the indices whose
// first step was not done yet.
TEST(OrderedPass, SecondStepWaitsForItsChunksFirstStep)
{
    constexpr std::size_t kCount = 400;
    Calls second(kCount);
    std::vector<std::atomic<bool>> firstDone(kCount);
    std::atomic<int> tooEarly{0};
    Gate gate;
    std::thread pass([&] {
        EXPECT_EQ(RunOrderedPass(
                      kCount, {4, false}, {},
                      [&](std::size_t i) {
                          if (i == 0)
                              gate.hold();
                          firstDone[i] = true;
                          return StepAnswer::Next;
                      },
                      [&](std::size_t i) {
                          if (!firstDone[i])
                              ++tooEarly;
                          second.add(i);
                          return StepAnswer::Done;
                      }),
                  kCount);
    });
    EXPECT_TRUE(gate.waitForHeld(1));
    // Time for the second step's threads to reach the held chunk.
    std::this_thread::sleep_for(50ms);
    gate.open();
    pass.join();

    EXPECT_EQ(tooEarly, 0);
    for (std::size_t i = 0; i < kCount; ++i)
        ASSERT_EQ(second[i], 1) << i;
}
