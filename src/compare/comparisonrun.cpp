#include "comparisonrun.h"

#include "compare/timecomparison.h"
#include "fs/folderlookup.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace kestrim {

namespace {

using NameView = std::basic_string_view<Path::value_type>;

// What the first pass learnt about the path that the second pass joins for
// one of A's names.
enum class Known : unsigned char { Unknown, NoFile, File };

Known known(const FileInfo& info)
{
    return info.isFile() ? Known::File : Known::NoFile;
}

// How one name came out. Pending is a name the run did not get to (it was
// cancelled, or an earlier name failed).
enum class Outcome : unsigned char { Pending, Failed, OnlyHere, Same, Differs, InOther };

// The one place where the two files of a name present on both sides are
// compared; times at the coarser resolution of the two file systems.
bool filesDiffer(const FileInfo& a, const FileInfo& b, bool compareTimes,
                 TimeResolution resolution)
{
    return a.size != b.size || (compareTimes && TimesDiffer(a, b, resolution));
}

// Enough threads to keep a slow device busy, but none at all for a handful
// of names, where starting threads would cost more than the lookups.
unsigned threadsFor(std::size_t lookups, unsigned asked)
{
    if (asked != 0)
        return asked;
    constexpr std::size_t kNamesPerThread = 16;
    constexpr std::size_t kMaxThreads = 64;
    return unsigned(std::clamp<std::size_t>(lookups / kNamesPerThread, 1, kMaxThreads));
}

// One pass over `count` names on up to `threads` threads. Names are handed
// out in increasing order, so when a name stops the pass (by failing or by
// the run being cancelled) every earlier name has been handed out and is
// finished by the time the pass returns; no name past the earliest stop
// point is started after that point is known.
class Pass {
public:
    Pass(std::size_t count, ComparisonMonitor* monitor)
        : outcomes_(count, Outcome::Pending)
        , stopAt_(count)
        , monitor_(monitor)
    {
    }

    // Runs `handle(i)` for the names; `handle` returns the outcome, or sets
    // the failure and returns Failed.
    template <typename Handle>
    void run(unsigned threads, Handle handle)
    {
        const std::size_t count = outcomes_.size();
        if (count == 0)
            return;
        threads = unsigned(std::min<std::size_t>(threads, count));
        // Small chunks keep the threads evenly busy to the end on a slow
        // device; larger ones spare the shared counter on a fast one.
        const std::size_t chunk = std::clamp<std::size_t>(count / (std::size_t(threads) * 8), 1, 64);
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (;;) {
                const std::size_t first = next.fetch_add(chunk, std::memory_order_relaxed);
                const std::size_t last = std::min(count, first + chunk);
                for (std::size_t i = first; i < last; ++i) {
                    if (i >= stopAt_.load(std::memory_order_acquire))
                        return;
                    if (cancelled()) {
                        stop(i);
                        return;
                    }
                    Failure failure;
                    const Outcome outcome = handle(i, failure);
                    if (outcome == Outcome::Pending) {
                        stop(i);
                        return;
                    }
                    outcomes_[i] = outcome;
                    if (outcome == Outcome::Failed) {
                        keepFailure(i, std::move(failure));
                        return;
                    }
                    if (monitor_)
                        monitor_->done.fetch_add(1, std::memory_order_relaxed);
                }
                if (last == count || first >= count)
                    return;
            }
        };

        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error&) {
                break; // The system gives no more threads: go on with these.
            }
        }
        work();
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
            return o == Outcome::Pending || o == Outcome::Failed;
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
    void stop(std::size_t i)
    {
        std::size_t at = stopAt_.load(std::memory_order_relaxed);
        while (i < at && !stopAt_.compare_exchange_weak(at, i, std::memory_order_acq_rel)) {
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

    // Each thread writes only the outcomes of the names it was handed.
    std::vector<Outcome> outcomes_;
    std::atomic<std::size_t> stopAt_;
    ComparisonMonitor* monitor_;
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
    const auto beforeLookup = [&](const FolderLookup& folder, const Path& name) {
        if (monitor && monitor->beforeLookup)
            monitor->beforeLookup(folder.path(name));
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

    Pass first(countA, monitor);
    first.run(threadsFor(countA, input.threads), [&](std::size_t i, Failure& failure) {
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

        FileInfo a = b;
        if (!sameAAndB) {
            if (beforeLookup(listedA, name))
                return Outcome::Pending;
            a = listedA.query(name, failure);
            // Listed earlier but gone now: its size cannot be read.
            if (!failure && !a.exists())
                failure = {Failure::Step::ReadSize, listedA.path(name),
                           std::make_error_code(std::errc::no_such_file_or_directory)};
            if (failure) {
                failure.step = Failure::Step::ReadSize;
                return Outcome::Failed;
            }
        }
        if (secondReusesA)
            knownInA[i] = known(a);
        return filesDiffer(a, b, input.compareTimes, timeResolution) ? Outcome::Differs
                                                                    : Outcome::Same;
    });

    const std::size_t endA = first.end();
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

    std::unordered_map<NameView, std::uint32_t> indexInA;
    if (!knownInA.empty() && countB != 0) {
        indexInA.reserve(countA);
        for (std::size_t i = 0; i < countA; ++i)
            indexInA.emplace(input.namesA[i].native(), std::uint32_t(i));
    }
    // What the first pass answered needs no second lookup; the rest of B's
    // names are looked up in parallel.
    std::vector<Known> knownInB(countB, Known::Unknown);
    std::vector<std::uint32_t> toLookUp;
    for (std::size_t j = 0; j < countB; ++j) {
        if (!indexInA.empty()) {
            const auto it = indexInA.find(NameView(input.namesB[j].native()));
            if (it != indexInA.end())
                knownInB[j] = knownInA[it->second];
        }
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
