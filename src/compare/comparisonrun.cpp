#include "comparisonrun.h"

#include "compare/timecomparison.h"
#include "fs/directorylisting.h"
#include "fs/folderlookup.h"
#include "fs/seams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

namespace kestrim {

namespace {

// What the first pass learnt about the path that the second pass joins for
// one of A's names.
enum class Known : unsigned char { Unknown, NoFile, File };

Known known(const FileInfo& info)
{
    return info.isFile() ? Known::File : Known::NoFile;
}

// The indices of `names` in the order of a sorted listing. A listing's names
// are in that order already, and then nothing is sorted.
std::vector<std::uint32_t> nameOrder(std::span<const Path> names)
{
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    if (!std::is_sorted(names.begin(), names.end(), ListedBefore))
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return ListedBefore(names[x], names[y]);
        });
    return order;
}

// How one name came out. Pending is a name the run did not get to (it was
// cancelled, or an earlier name failed); Next is a name whose first step is
// done and whose second step is still to come.
enum class Outcome : unsigned char { Pending, Next, Failed, OnlyHere, Same, Differs, InOther };

// The one place where the two files of a name present on both sides are
// compared; times at the coarser resolution of the two file systems.
bool filesDiffer(const FileInfo& a, const FileInfo& b, bool compareTimes,
                 TimeResolution resolution)
{
    return a.size != b.size || (compareTimes && TimesDiffer(a, b, resolution));
}

// How many threads a pass may use, and whether it starts with all of them or
// adds them while its lookups turn out slow.
struct Threads {
    unsigned most = 1;
    bool grow = false;
};

// As many threads as asked, from the start; or, when the run picks, up to
// enough to keep a slow device busy, but none at all for a handful of
// names, where starting threads would cost more than the lookups.
Threads threadsFor(std::size_t lookups, unsigned asked)
{
    if (asked != 0)
        return {asked, false};
    constexpr std::size_t kNamesPerThread = 16;
    constexpr std::size_t kMaxThreads = 64;
    return {unsigned(std::clamp<std::size_t>(lookups / kNamesPerThread, 1, kMaxThreads)), true};
}

// A thread whose lookups took this long on average over this much of its
// time adds another thread to its step. A local disk answers in a few
// microseconds, even cold, and there threads only contend for the same
// processors and kernel locks; a network share or a USB disk takes a
// millisecond or more, and there many lookups in flight are what is fast.
constexpr std::chrono::microseconds kSlowLookup{100};
constexpr std::chrono::milliseconds kJudgedOver{10};
constexpr std::size_t kJudgedEvery = 4;

// One pass over `count` names, in one or two steps a name. Names are handed
// out in increasing order in small chunks, so when a name stops the pass (by
// failing or by the run being cancelled) every earlier name has been handed
// out and is finished by the time the pass returns; no name past the
// earliest stop point is started after that point is known.
//
// With two steps, each step has threads of its own, so each thread keeps to
// one folder; a chunk's second step waits until its first step is done.
class Pass {
public:
    Pass(std::size_t count, ComparisonMonitor* monitor)
        : outcomes_(count, Outcome::Pending)
        , stopAt_(count)
        , monitor_(monitor)
    {
    }

    // Runs `step(i, failure)` for the names; it returns the outcome, or sets
    // the failure and returns Failed.
    template <typename Step>
    void run(Threads threads, Step step)
    {
        runSteps(threads, step, static_cast<Step*>(nullptr));
    }

    // Runs `first` for the names, and `second` for those that `first`
    // answered Next; on one thread both steps of a name run together.
    template <typename First, typename Second>
    void run(Threads threads, First first, Second second)
    {
        if (threads.most < 2) {
            auto both = [&](std::size_t i, Failure& failure) {
                const Outcome outcome = first(i, failure);
                return outcome == Outcome::Next ? second(i, failure) : outcome;
            };
            runSteps(threads, both, static_cast<decltype(both)*>(nullptr));
            return;
        }
        runSteps(threads, first, &second);
    }

    bool cancelled() const
    {
        return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
    }

    Outcome outcome(std::size_t i) const { return outcomes_[i]; }

    // The first name not handled to its end: the names before it make the
    // lists; nothing (the pass's size) when every name was handled.
    std::size_t end() const
    {
        const auto it = std::find_if(outcomes_.begin(), outcomes_.end(), [](Outcome o) {
            return o == Outcome::Pending || o == Outcome::Next || o == Outcome::Failed;
        });
        return std::size_t(it - outcomes_.begin());
    }

    // The failure of the name at `end()`, or a cancel there.
    Failure failureAt(std::size_t i, Failure::Step step, const Path& path) const
    {
        if (outcomes_[i] == Outcome::Failed && failureIndex_ == i)
            return failure_;
        return {step, path, std::make_error_code(std::errc::operation_canceled)};
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Stage {
        std::atomic<std::size_t> nextChunk{0};
        unsigned threads = 0; // started so far; guarded by poolMutex_
        unsigned most = 1;
        std::function<void()> work;
    };

    template <typename First, typename Second>
    void runSteps(Threads threads, First& first, Second* second)
    {
        const std::size_t count = outcomes_.size();
        if (count == 0)
            return;
        const unsigned stepCount = second ? 2 : 1;
        threads.most = unsigned(std::min<std::size_t>(threads.most, count * stepCount));
        grow_ = threads.grow;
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
        // A thread of the first step that runs out of names helps with the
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
        for (;;) {
            std::vector<std::jthread> ended;
            {
                const std::lock_guard lock(poolMutex_);
                ended.swap(pool_);
            }
            if (ended.empty())
                break;
        }
    }

    void addThreads(Stage& step, unsigned count)
    {
        const std::lock_guard lock(poolMutex_);
        startThreads(step, count);
    }

    void addThread(Stage& step)
    {
        const std::lock_guard lock(poolMutex_);
        startThreads(step, step.threads + 1);
    }

    // Starts threads for `step` until it has `count`, or its most, or the
    // system gives no more; then the threads it has go on alone. Called with
    // poolMutex_ held.
    void startThreads(Stage& step, unsigned count)
    {
        while (step.threads < std::min(count, step.most)) {
            try {
                pool_.emplace_back(step.work);
            } catch (const std::system_error&) {
                step.most = step.threads;
                return;
            }
            ++step.threads;
        }
    }

    template <typename Handle>
    void work(Stage& step, Handle& handle, bool second)
    {
        Clock::duration busy{};
        std::size_t handled = 0;
        const std::size_t count = outcomes_.size();
        for (;;) {
            const std::size_t c = step.nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks_)
                return;
            const std::size_t first = c * chunk_;
            const std::size_t last = std::min(count, first + chunk_);
            if (second && !waitForFirstStep(c, first))
                return;
            // Whichever way a first step leaves its chunk, the second step may
            // go on to it.
            struct ChunkDone {
                Pass* pass;
                std::size_t chunk;
                ~ChunkDone()
                {
                    if (pass)
                        pass->firstStepDone(chunk);
                }
            } done{second || !firstDone_ ? nullptr : this, c};

            // Only the time spent handling names counts, not waiting; the
            // clock is read every few names and at the chunk's end.
            Clock::time_point mark = grow_ ? Clock::now() : Clock::time_point();
            const auto judgeNow = [&] {
                const Clock::time_point now = Clock::now();
                judge(step, now - mark, busy, handled);
                mark = now;
            };

            for (std::size_t i = first; i < last; ++i) {
                if (i >= stopAt_.load(std::memory_order_acquire))
                    return;
                if (second && outcomes_[i] != Outcome::Next)
                    continue;
                if (cancelled()) {
                    stop(i);
                    return;
                }
                Failure failure;
                const Outcome outcome = handle(i, failure);
                if (grow_ && ++handled % kJudgedEvery == 0)
                    judgeNow();
                if (outcome == Outcome::Pending) {
                    stop(i);
                    return;
                }
                outcomes_[i] = outcome;
                if (outcome == Outcome::Failed) {
                    keepFailure(i, std::move(failure));
                    return;
                }
                if (outcome != Outcome::Next && monitor_)
                    monitor_->done.fetch_add(1, std::memory_order_relaxed);
            }
            if (grow_)
                judgeNow();
        }
    }

    // Adds a thread to `step` when the lookups of the thread that spent
    // `busy` on `handled` names turned out slow, once it has spent long
    // enough to judge.
    void judge(Stage& step, Clock::duration spent, Clock::duration& busy, std::size_t& handled)
    {
        busy += spent;
        if (busy < kJudgedOver)
            return;
        if (busy > handled * kSlowLookup)
            addThread(step);
        busy = {};
        handled = 0;
    }

    // Waits until the first step has left chunk `c`; false when the pass
    // stopped before the chunk's first name.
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

    void keepFailure(std::size_t i, Failure failure)
    {
        {
            const std::lock_guard lock(mutex_);
            if (!failureIndex_ || i < *failureIndex_) {
                failureIndex_ = i;
                failure_ = std::move(failure);
            }
        }
        stop(i);
    }

    // Each thread writes only the outcomes of the names it was handed; the
    // second step reads those of the first once their chunk is done.
    std::vector<Outcome> outcomes_;
    std::atomic<std::size_t> stopAt_;
    ComparisonMonitor* monitor_;
    bool grow_ = false;
    std::size_t chunk_ = 1;
    std::size_t chunks_ = 0;

    std::unique_ptr<std::atomic<bool>[]> firstDone_;
    std::mutex gateMutex_;
    std::condition_variable gate_;

    std::mutex poolMutex_;
    std::vector<std::jthread> pool_;

    std::mutex mutex_;
    std::optional<std::size_t> failureIndex_;
    Failure failure_;
};

} // namespace

ComparisonResult RunComparison(const ComparisonInput& input, ComparisonMonitor* monitor)
{
    // Each folder's file system is asked once: FAT keeps coarser times.
    if (!input.compareTimes)
        return RunComparison(input, TimeResolution::Second, TimeResolution::Second, monitor);
    return RunComparison(input, FolderTimeResolution(input.listingPathA),
                         FolderTimeResolution(input.textB), monitor);
}

ComparisonResult RunComparison(const ComparisonInput& input, TimeResolution resolutionA,
                               TimeResolution resolutionB, ComparisonMonitor* monitor)
{
    ComparisonResult result;
    const std::size_t countA = input.namesA.size();
    const std::size_t countB = input.namesB.size();
    if (monitor) {
        monitor->done = 0;
        monitor->total = countA + countB;
    }
    // Only a test sets the hook: no path is joined for it otherwise.
    static const std::atomic<bool> notCancelled{false};
    const auto beforeLookup = [&](const FolderLookup& folder, const Path& name) {
        if (seams::beforeLookup)
            seams::beforeLookup(folder.path(name), monitor ? monitor->cancelled : notCancelled);
        return monitor && monitor->cancelled.load(std::memory_order_relaxed);
    };

    // Joined paths are equal exactly when their folder texts are, so the
    // second pass can reuse what the first learnt when A's text is the text
    // that the first pass joined for B, or the folder A was listed from.
    const bool secondReusesB = input.textA.native() == input.textB.native();
    const bool secondReusesA = input.textA.native() == input.listingPathA.native();
    const bool sameAAndB = input.listingPathA.native() == input.textB.native();
    std::vector<Known> knownInA;
    if (secondReusesA || secondReusesB)
        knownInA.assign(countA, Known::Unknown);

    // Each folder text is resolved once; the names are looked up in it.
    const FolderLookup inB(input.textB);
    const FolderLookup listedA(input.listingPathA);
    const TimeResolution timeResolution = Coarser(resolutionA, resolutionB);

    // A's names are looked up in B, and where a file stands there, in A as
    // well; the two lookups of a name are two steps, so that on many threads
    // each thread keeps to one folder.
    std::vector<FileInfo> infoInB(sameAAndB ? 0 : countA);
    const auto lookUpInB = [&](std::size_t i, Failure& failure) {
        const Path& name = input.namesA[i];
        if (beforeLookup(inB, name))
            return Outcome::Pending;
        const FileInfo b = inB.query(name, failure);
        if (failure) {
            failure.step = Failure::Step::FindInOther;
            return Outcome::Failed;
        }
        if (secondReusesB)
            knownInA[i] = known(b);
        if (!b.isFile())
            return Outcome::OnlyHere;
        if (sameAAndB) {
            if (secondReusesA)
                knownInA[i] = known(b);
            return Outcome::Same;
        }
        infoInB[i] = b;
        return Outcome::Next;
    };
    const auto lookUpInA = [&](std::size_t i, Failure& failure) {
        const Path& name = input.namesA[i];
        if (beforeLookup(listedA, name))
            return Outcome::Pending;
        const FileInfo a = listedA.query(name, failure);
        // Listed earlier but gone now: its size cannot be read.
        if (!failure && !a.exists())
            failure = {Failure::Step::ReadSize, listedA.path(name),
                       std::make_error_code(std::errc::no_such_file_or_directory)};
        if (failure) {
            failure.step = Failure::Step::ReadSize;
            return Outcome::Failed;
        }
        if (secondReusesA)
            knownInA[i] = known(a);
        return filesDiffer(a, infoInB[i], input.compareTimes, timeResolution) ? Outcome::Differs
                                                                              : Outcome::Same;
    };
    Pass first(countA, monitor);
    if (sameAAndB)
        first.run(threadsFor(countA, input.threads), lookUpInB);
    else
        first.run(threadsFor(countA, input.threads), lookUpInB, lookUpInA);

    const std::size_t endA = first.end();
    std::size_t onlyHere = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < endA; ++i) {
        onlyHere += first.outcome(i) == Outcome::OnlyHere;
        differing += first.outcome(i) == Outcome::Differs;
    }
    result.onlyInA.reserve(onlyHere);
    result.inBoth.reserve(endA - onlyHere);
    result.differing.reserve(differing);
    for (std::size_t i = 0; i < endA; ++i) {
        const Path& name = input.namesA[i];
        switch (first.outcome(i)) {
        case Outcome::OnlyHere:
            result.onlyInA.push_back(name);
            break;
        case Outcome::Differs:
            result.differing.push_back(name);
            [[fallthrough]];
        default:
            result.inBoth.push_back(name);
            break;
        }
    }
    if (endA < countA) {
        result.failure = first.failureAt(endA, Failure::Step::FindInOther,
                                         inB.path(input.namesA[endA]));
        return result;
    }

    // What the first pass answered needs no second lookup: B's names that
    // A's listing holds are found by walking both in name order. The rest of
    // B's names are looked up in parallel.
    std::vector<Known> knownInB(countB, Known::Unknown);
    if (!knownInA.empty()) {
        const std::vector<std::uint32_t> orderA = nameOrder(input.namesA);
        const std::vector<std::uint32_t> orderB = nameOrder(input.namesB);
        for (std::size_t i = 0, j = 0; i < countA && j < countB;) {
            const Path& x = input.namesA[orderA[i]];
            const Path& y = input.namesB[orderB[j]];
            if (ListedBefore(x, y)) {
                ++i;
            } else if (ListedBefore(y, x)) {
                ++j;
            } else {
                knownInB[orderB[j++]] = knownInA[orderA[i++]];
            }
        }
    }
    std::vector<std::uint32_t> toLookUp;
    for (std::size_t j = 0; j < countB; ++j) {
        if (knownInB[j] == Known::Unknown)
            toLookUp.push_back(std::uint32_t(j));
    }
    if (monitor)
        monitor->done.fetch_add(countB - toLookUp.size(), std::memory_order_relaxed);

    const FolderLookup inA(input.textA);
    Pass second(toLookUp.size(), monitor);
    second.run(threadsFor(toLookUp.size(), input.threads), [&](std::size_t k, Failure& failure) {
        const std::size_t j = toLookUp[k];
        const Path& name = input.namesB[j];
        if (beforeLookup(inA, name))
            return Outcome::Pending;
        const FileInfo a = inA.query(name, failure);
        if (failure) {
            failure.step = Failure::Step::FindInOther;
            return Outcome::Failed;
        }
        knownInB[j] = known(a);
        return a.isFile() ? Outcome::InOther : Outcome::OnlyHere;
    });

    // The names before the first one that the second pass did not finish.
    const std::size_t endK = second.end();
    const std::size_t endB = endK < toLookUp.size() ? toLookUp[endK] : countB;
    for (std::size_t j = 0; j < endB; ++j) {
        if (knownInB[j] == Known::NoFile)
            result.onlyInB.push_back(input.namesB[j]);
    }
    if (endB < countB)
        result.failure = second.failureAt(endK, Failure::Step::FindInOther,
                                          inA.path(input.namesB[endB]));
    return result;
}

} // namespace kestrim
