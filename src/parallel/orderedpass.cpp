#include "parallel/orderedpass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>

namespace kestrim {

namespace {

using Clock = std::chrono::steady_clock;

// A thread whose steps took this long on average over this much of its time
// adds another thread to its step (see PassThreads::grow).
constexpr std::chrono::microseconds kSlowStep{100};
constexpr std::chrono::milliseconds kJudgedOver{10};
constexpr std::size_t kJudgedEvery = 4;
// A step whose average grew to this many times the fastest seen gets no
// more threads: the device queues the requests.
constexpr Clock::rep kQueuedFactor = 4;

// Where an index stands. Each thread writes only the states of the indices
// it was handed; the second step reads those of the first once their chunk
// is done.
enum class State : unsigned char { Pending, Next, Done };

// The state of one RunOrderedPass.
class Pass {
public:
    Pass(std::size_t count, PassWatch watch)
        : states_(count, State::Pending)
        , stopAt_(count)
        , watch_(watch)
    {
    }

    // Runs `first` and, unless null, `second`; returns the first index not
    // done.
    std::size_t run(PassThreads threads, const PassStep& first, const PassStep* second)
    {
        const std::size_t count = states_.size();
        if (count == 0)
            return 0;
        const unsigned stepCount = second ? 2 : 1;
        threads.most = unsigned(std::min<std::size_t>(threads.most, count * stepCount));
        grow_ = threads.grow;
        source_ = threads.source ? threads.source : &ThreadSource::shared();
        // Small chunks keep the threads evenly busy to the end on a slow
        // device; larger ones spare the shared counter on a fast one.
        chunk_ = std::clamp<std::size_t>(count / (std::size_t(threads.most) * 8), 1, 64);
        chunks_ = (count + chunk_ - 1) / chunk_;
        Stage steps[2];
        steps[0].most = (threads.most + stepCount - 1) / stepCount;
        steps[1].most = threads.most - steps[0].most;
        if (second) {
            firstDone_ = std::make_unique<std::atomic<bool>[]>(chunks_);
            steps[1].work = [&] { work(steps[1], *second, true); };
        }
        // A thread of the first step that runs out of indices helps with the
        // second, which thus goes on even where the system gave it no thread
        // of its own.
        steps[0].work = [&] {
            work(steps[0], first, false);
            if (second)
                work(steps[1], *second, true);
        };

        // Each step starts with one thread when it grows, or with all of them;
        // this thread is the first step's first.
        steps[0].threads = 1;
        for (unsigned s = 0; s < stepCount; ++s)
            addThreads(steps[s], grow_ ? 1 : steps[s].most);
        steps[0].work();
        // A thread may add threads until it ends: wait for all of them.
        {
            std::unique_lock lock(poolMutex_);
            helpersOver_.wait(lock, [&] { return helpers_ == 0; });
        }
        return std::size_t(std::find_if(states_.begin(), states_.end(),
                                        [](State s) { return s != State::Done; })
                           - states_.begin());
    }

private:
    struct Stage {
        std::atomic<std::size_t> nextChunk{0};
        unsigned threads = 0; // started so far; guarded by poolMutex_
        unsigned most = 1;
        std::function<void()> work;
        // The fastest average a thread of the step has judged, in ticks of
        // the clock an index; 0 before the first.
        std::atomic<Clock::rep> fastest{0};
        // Since when the step counts the threads it was given, and how many;
        // guarded by poolMutex_.
        Clock::time_point since{};
        unsigned added = 0;
    };

    bool cancelled() const
    {
        return watch_.cancelled && watch_.cancelled->load(std::memory_order_relaxed);
    }

    void addThreads(Stage& step, unsigned count)
    {
        const std::lock_guard lock(poolMutex_);
        startThreads(step, count);
    }

    // Adds a thread to `step`, judged slow at `now` by a thread whose steps
    // took `average` each, unless the step was given half as many again as
    // it had in the time of one of those steps: the steps of the threads
    // added since have not shown yet what they take.
    void addThread(Stage& step, Clock::time_point now, Clock::duration average)
    {
        const std::lock_guard lock(poolMutex_);
        if (now - step.since >= average) {
            step.since = now;
            step.added = 0;
        }
        if (step.added >= std::max(step.threads / 2, 1u))
            return;
        ++step.added;
        startThreads(step, step.threads + 1);
    }

    // Starts threads for `step` until it has `count`, or its most, or the
    // source gives no more for now; then the threads it has go on alone.
    // Called with poolMutex_ held.
    void startThreads(Stage& step, unsigned count)
    {
        while (step.threads < std::min(count, step.most)) {
            const bool started = source_->tryStart([this, &step] {
                step.work();
                const std::lock_guard lock(poolMutex_);
                if (--helpers_ == 0)
                    helpersOver_.notify_all();
            });
            // None to be had now: the step asks again when next judged,
            // as threads of other work may be over by then.
            if (!started)
                return;
            ++helpers_;
            ++step.threads;
        }
    }

    void work(Stage& step, const PassStep& handle, bool second)
    {
        Clock::duration busy{};
        std::size_t handled = 0;
        const std::size_t count = states_.size();
        for (;;) {
            const std::size_t c = step.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks_)
                return;
            const std::size_t first = c * chunk_;
            const std::size_t last = std::min(count, first + chunk_);
            if (second && !waitForFirstStep(c, first))
                return;
            // Whichever way a first step leaves its chunk, the second step may
            // go on to it. The indices it finished are counted then, at once:
            // a count that every thread adds to each index is a cache line
            // that the processors pass to and fro.
            struct ChunkDone {
                Pass* pass;
                std::size_t chunk;
                std::atomic<std::size_t>* counter;
                std::size_t finished = 0;
                ~ChunkDone()
                {
                    if (counter && finished != 0)
                        counter->fetch_add(finished, std::memory_order_relaxed);
                    if (pass)
                        pass->firstStepDone(chunk);
                }
            } done{second || !firstDone_ ? nullptr : this, c, watch_.done};

            // Only the time spent in steps counts, not waiting; the clock is
            // read every few indices and at the chunk's end.
            Clock::time_point mark = grow_ ? Clock::now() : Clock::time_point();
            const auto judgeNow = [&] {
                const Clock::time_point now = Clock::now();
                judge(step, now, now - mark, busy, handled);
                mark = now;
            };

            for (std::size_t i = first; i < last; ++i) {
                if (i >= stopAt_.load(std::memory_order_acquire))
                    return;
                if (second && states_[i] != State::Next)
                    continue;
                if (cancelled()) {
                    stop(i);
                    return;
                }
                const StepAnswer answer = handle(i);
                if (grow_ && ++handled % kJudgedEvery == 0)
                    judgeNow();
                if (answer == StepAnswer::Stop) {
                    stop(i);
                    return;
                }
                if (answer == StepAnswer::Next) {
                    states_[i] = State::Next;
                    continue;
                }
                states_[i] = State::Done;
                ++done.finished;
            }
            if (grow_)
                judgeNow();
        }
    }

    // Adds a thread to `step` when the steps of the thread that spent `busy`
    // on `handled` indices turned out slow, once it has spent long enough to
    // judge.
    void judge(Stage& step, Clock::time_point now, Clock::duration spent, Clock::duration& busy,
               std::size_t& handled)
    {
        busy += spent;
        if (busy < kJudgedOver)
            return;
        const Clock::rep average = busy.count() / Clock::rep(std::max<std::size_t>(handled, 1));
        Clock::rep fastest = step.fastest.load(std::memory_order_relaxed);
        while ((fastest == 0 || average < fastest)
               && !step.fastest.compare_exchange_weak(fastest, average,
                                                      std::memory_order_relaxed)) {
        }
        if (fastest == 0 || average < fastest)
            fastest = average;
        if (busy > handled * kSlowStep && average <= fastest * kQueuedFactor)
            addThread(step, now, Clock::duration(average));
        busy = {};
        handled = 0;
    }

    // Waits until the first step has left chunk `c`; false when the pass
    // stopped before the chunk's first index.
    bool waitForFirstStep(std::size_t c, std::size_t first)
    {
        std::unique_lock lock(gateMutex_);
        gate_.wait(lock, [&] {
            return firstDone_[c].load(std::memory_order_acquire)
                || first >= stopAt_.load(std::memory_order_acquire);
        });
        return firstDone_[c].load(std::memory_order_acquire);
    }

    void firstStepDone(std::size_t c)
    {
        {
            const std::lock_guard lock(gateMutex_);
            firstDone_[c].store(true, std::memory_order_release);
        }
        gate_.notify_all();
    }

    void stop(std::size_t i)
    {
        std::size_t at = stopAt_.load(std::memory_order_relaxed);
        while (i < at && !stopAt_.compare_exchange_weak(at, i, std::memory_order_acq_rel)) {
        }
        if (firstDone_) {
            { const std::lock_guard lock(gateMutex_); }
            gate_.notify_all();
        }
    }

    std::vector<State> states_;
    std::atomic<std::size_t> stopAt_;
    PassWatch watch_;
    bool grow_ = false;
    std::size_t chunk_ = 1;
    std::size_t chunks_ = 0;

    std::unique_ptr<std::atomic<bool>[]> firstDone_;
    std::mutex gateMutex_;
    std::condition_variable gate_;

    ThreadSource* source_ = nullptr;
    std::mutex poolMutex_;
    std::condition_variable helpersOver_;
    unsigned helpers_ = 0; // threads drawn and not over; guarded by poolMutex_
};

} // namespace

std::size_t RunOrderedPass(std::size_t count, PassThreads threads, PassWatch watch,
                           const PassStep& first, const PassStep& second)
{
    Pass pass(count, watch);
    if (!second)
        return pass.run(threads, first, nullptr);
    if (threads.most < 2) {
        const PassStep both = [&](std::size_t i) {
            const StepAnswer answer = first(i);
            return answer == StepAnswer::Next ? second(i) : answer;
        };
        return pass.run(threads, both, nullptr);
    }
    return pass.run(threads, first, &second);
}

} // namespace kestrim
