/*
 * Reads the pairs of files that a comparison left to be read, several at once, and adds those
 * whose contents differ to the list of differing names. The pairs are taken out of the result, a
 * plan for reading them is settled, and an ordered pass compares them with readers borrowed from a
 * shared pool. Each step marks its outcome in an array indexed by position in `inBoth`, and the
 * marks are merged into the lists once the pass has ended.
 */
#include "contentcomparison.h"

#include "parallel/orderedpass.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace kestrim {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(64) << 20;

// A reader, with its buffers, for each pair in flight; one handed back is
// handed out again.
class Readers {
public:
    explicit Readers(std::size_t largestPiece)
        : largestPiece_(largestPiece)
    {
    }

    class Lent {
    public:
        Lent(Readers& readers, std::unique_ptr<ContentReader> reader)
            : readers_(readers)
            , reader_(std::move(reader))
        {
        }
        // Hands the reader back however the step ends, so the pool has to outlive what it lends.
        ~Lent() { readers_.giveBack(std::move(reader_)); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        ContentReader& operator*() const { return *reader_; }
        ContentReader* operator->() const { return reader_.get(); }

    private:
        Readers& readers_;
        std::unique_ptr<ContentReader> reader_;
    };

    // Makes a reader only when none is free, so there are never more than were lent at one time.
    // The braces build the result in place, as it can be neither copied nor moved.
    Lent lend()
    {
        const std::lock_guard lock(mutex_);
        if (free_.empty())
            return {*this, std::make_unique<ContentReader>(largestPiece_)};
        std::unique_ptr<ContentReader> reader = std::move(free_.back());
        free_.pop_back();
        return {*this, std::move(reader)};
    }

private:
    void giveBack(std::unique_ptr<ContentReader> reader)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(reader));
    }

    const std::size_t largestPiece_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ContentReader>> free_;
};

} // namespace

// Walks `inBoth` once up to `end`, with `d` moving along `differing`, which must hold its names in
// the same order. With a, b, c, d in both, b differing and b and c marked, the result is b, c: a
// name known both ways enters once. Names from `end` on are dropped, those of `differing` too.
PathList AddDiffering(const PathList& differing, const PathList& inBoth,
                      const std::vector<char>& alsoDiffering, std::size_t end)
{
    PathList merged;
    merged.reserve(differing.size()
                   + std::size_t(std::count(alsoDiffering.begin(), alsoDiffering.end(), 1)));
    std::size_t d = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (d < differing.size() && differing.native(d) == inBoth.native(k))
            merged.push_back(differing.native(d++));
        else if (alsoDiffering[k])
            merged.push_back(inBoth.native(k));
    }
    return merged;
}

ReadingPlan PlanFor(Storage a, Storage b)
{
    // One spinning disk on either side is enough for one pair at a time in large pieces, as moving
    // between files costs it seeks.
    if (a == Storage::Spinning || b == Storage::Spinning)
        return {1, std::size_t(8) << 20};
    constexpr unsigned kMost = 16;
    unsigned pairs = kMost;
    // hardware_concurrency() may return 0 when it cannot tell; the clamp makes that 1, and 32
    // threads 16.
    if (a == Storage::Memory && b == Storage::Memory)
        pairs = std::clamp(std::thread::hardware_concurrency(), 1u, kMost);
    return {pairs, std::size_t(256) << 10};
}

void CompareContents(const ContentInput& input, ComparisonResult& result,
                     ComparisonMonitor* monitor)
{
    const std::vector<ContentPair> pairs = std::move(result.toRead);
    // Leaves the list empty on every way out, the early return included.
    result.toRead = {};
    if (monitor) {
        monitor->bytesCompared = 0;
        monitor->bytesToCompare = 0;
    }
    if (result.failure || pairs.empty())
        return;
    if (monitor) {
        // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
        monitor->bytesToCompare = std::accumulate(
            pairs.begin(), pairs.end(), std::int64_t(0),
            [](std::int64_t sum, const ContentPair& pair) { return sum + pair.size; });
    }
    ReadingPlan plan{input.pairsAtOnce, input.largestPiece};
    // Storage is asked about only where the caller left a value at zero; a value given is kept.
    if (plan.pairsAtOnce == 0 || plan.largestPiece == 0) {
        const ReadingPlan picked = PlanFor(StorageOf(input.folderA), StorageOf(input.folderB));
        if (plan.pairsAtOnce == 0)
            plan.pairsAtOnce = picked.pairsAtOnce;
        if (plan.largestPiece == 0)
            plan.largestPiece = picked.largestPiece;
    }
    // At least 1, since there are pairs and the plan is not zero, so the division below holds.
    // With 16 pairs the limit is 2 MiB a piece, which leaves the planned 256 KiB as it is.
    const unsigned atOnce = unsigned(std::min<std::size_t>(pairs.size(), plan.pairsAtOnce));
    // The buffers of all the pairs in flight, two pieces a pair, take at
    // most 64 MiB.
    Readers readers(std::min(plan.largestPiece, kBufferBytes / 2 / atOnce));
    const ContentWatch watch{monitor ? &monitor->cancelled : nullptr,
                             monitor ? &monitor->bytesCompared : nullptr};

    const auto pathOfA = [&](const ContentPair& pair) {
        return JoinPath(input.folderA, result.inBoth[pair.inBoth]);
    };
    // Not vector<bool>: steps running at once write neighbouring elements, which must not share a
    // byte.
    std::vector<char> differs(result.inBoth.size(), 0);
    Earliest<Failure> failures;
    const std::size_t end = RunOrderedPass(
        pairs.size(), {atOnce, false}, {watch.cancelled, nullptr}, [&](std::size_t k) {
            const ContentPair& pair = pairs[k];
            const TreePath b(input.folderB, pair.nameInB.empty() ? result.inBoth[pair.inBoth]
                                                                 : pair.nameInB);
            const Readers::Lent reader = readers.lend();
            Failure failure;
            switch (reader->compare({input.folderA, result.inBoth[pair.inBoth]}, b, pair.kind,
                                    pair.size, watch, failure)) {
            case ContentAnswer::Failed:
                // Stored under the pair's index before the pass stops, for the lookup by `end`
                // afterwards.
                failures.offer(k, std::move(failure));
                return StepAnswer::Stop;
            case ContentAnswer::Differ:
            // A pair answered as changed counts as differing and does not stop the run.
            case ContentAnswer::Changed:
                differs[pair.inBoth] = 1;
                break;
            case ContentAnswer::Same:
                break;
            }
            return StepAnswer::Done;
        });
    std::size_t upTo = result.inBoth.size();
    if (end < pairs.size()) {
        // With pairs at 2, 5 and 9 of `inBoth` and the pass ended at the second, names 0 to 4
        // count; a mark already set for 9 is ignored.
        upTo = pairs[end].inBoth;
        const Failure* failure = failures.at(end);
        // No failure stored for that pair means the pass was cancelled there.
        result.failure = failure ? *failure
                                 : Failure{Failure::Step::ReadContents, pathOfA(pairs[end]),
                                           std::make_error_code(std::errc::operation_canceled)};
    }
    result.differing = AddDiffering(result.differing, result.inBoth, differs, upTo);
    if (!result.details.ofBoth.empty()) {
        for (std::size_t k = 0; k < upTo; ++k) {
            // Added to the reasons already noted, which stay.
            if (differs[k])
                result.details.ofBoth[k].setReasons(result.details.ofBoth[k].reasons() | ContentDiffers);
        }
    }
}

} // namespace kestrim
