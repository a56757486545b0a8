#include "comparisonrun.h"

#include "compare/namepairs.h"
#include "compare/timecomparison.h"
#include "fs/directorylisting.h"
#include "fs/folderlookup.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "fs/seams.h"
#include "parallel/orderedpass.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace kestrim {

namespace {

// What the first pass learnt about the path that the second pass joins for
// one of A's names.
enum class Known : unsigned char { Unknown, NoFile, File };

Known known(const FileInfo& info)
{
    return info.isFile() ? Known::File : Known::NoFile;
}

// How one of A's names came out.
enum class Outcome : unsigned char { OnlyInA, InBoth, Differs };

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

// The one place where the two files of a name present on both sides are
// compared; times at the coarser resolution of the two file systems.
bool filesDiffer(const FileInfo& a, const FileInfo& b, bool compareTimes,
                 TimeResolution resolution)
{
    return a.size != b.size || (compareTimes && TimesDiffer(a, b, resolution));
}

// As many threads as asked, from the start; or, when the run picks, up to
// enough to keep a slow device busy, adding them while lookups are slow, but
// none at all for a handful of names, where starting threads would cost
// more than the lookups.
PassThreads threadsFor(std::size_t lookups, unsigned asked)
{
    if (asked != 0)
        return {asked, false};
    constexpr std::size_t kNamesPerThread = 16;
    constexpr std::size_t kMaxThreads = 64;
    return {unsigned(std::clamp<std::size_t>(lookups / kNamesPerThread, 1, kMaxThreads)), true};
}

// Why a pass stopped at `index`: its lookup's failure, or else a cancel of
// the lookup of `path`.
Failure stoppedAt(const Earliest<Failure>& failures, std::size_t index, const Path& path)
{
    if (const Failure* failure = failures.at(index))
        return *failure;
    return {Failure::Step::FindInOther, path, std::make_error_code(std::errc::operation_canceled)};
}

// The cancel flag a test's hook is given when the run has no monitor.
const std::atomic<bool> notCancelled{false};

// One comparison, step by step: A's names in B (and in A), then B's in A.
class Comparison {
    using Holding = FolderNames::Holding;

public:
    Comparison(const ComparisonInput& input, TimeResolution resolution,
               ComparisonMonitor* monitor)
        : in_(input)
        , monitor_(monitor)
        , resolution_(resolution)
        // Joined paths are equal exactly when their folder texts are, so the
        // second pass can reuse what the first learnt when A's text is the
        // text that the first pass joined for B, or the folder A was listed
        // from.
        , secondReusesB_(input.textA.native() == input.textB.native())
        , secondReusesA_(input.textA.native() == input.listingPathA.native())
        , sameAAndB_(input.listingPathA.native() == input.textB.native())
        // Each folder text is resolved once; the names are looked up in it.
        , inB_(input.textB)
        , listedA_(input.listingPathA)
        , outcomeA_(input.namesA.size())
        , infoInB_(sameAAndB_ ? 0 : input.namesA.size())
    {
        if (secondReusesA_ || secondReusesB_)
            knownInA_.assign(input.namesA.size(), Known::Unknown);
    }

    ComparisonResult run()
    {
        // Each folder that names are looked up in is read in full once, so
        // that a name it does not hold is known absent without a request:
        // B's before the first pass, which asks it about every name of A;
        // A's while that pass runs, on a thread of its own. Where the system
        // answers missing names from memory (a local disk), reading costs
        // more than it spares, and each name is looked up. Names composed
        // differently in A and B meet only through both folders' listings:
        // where a name of either list is not composed, both are read first,
        // wherever they are.
        const bool oneFolder = in_.textA.native() == in_.textB.native();
        std::size_t endA = 0;
        if (mayPairNames(oneFolder)) {
            RunOrderedPass(2, {2, false}, {}, [&](std::size_t i) {
                if (i == 0)
                    namesInB_.read(in_.textB);
                else
                    namesInA_.read(in_.textA);
                return StepAnswer::Done;
            });
            pairNames(ComposedAlikePairs(namesInA_, namesInB_));
            endA = lookUpNamesOfA();
        } else {
            if ((!in_.namesA.empty() || (oneFolder && !in_.namesB.empty()))
                && FolderNames::worthReading(in_.textB))
                namesInB_.read(in_.textB);
            if (oneFolder || in_.namesB.empty() || !FolderNames::worthReading(in_.textA)) {
                endA = lookUpNamesOfA();
            } else {
                RunOrderedPass(2, {2, false}, {}, [&](std::size_t i) {
                    if (i == 0)
                        endA = lookUpNamesOfA();
                    else
                        namesInA_.read(in_.textA);
                    return StepAnswer::Done;
                });
            }
        }
        collectListsOfA(endA);
        if (endA < in_.namesA.size())
            return std::move(result_);
        const std::vector<std::uint32_t> rest = reuseWhatIsKnownForB();
        collectListOfB(lookUpRestOfB(rest));
        return std::move(result_);
    }

private:
    PassWatch watch() const
    {
        if (!monitor_)
            return {};
        return {&monitor_->cancelled, &monitor_->done};
    }

    // Whether names composed differently may pair: not within one folder on
    // both sides, nor where one folder gives A's sizes and B's presence
    // alike (A's files would be read by one name and B's by another); and
    // only where a name of either list is not its own composed form, which
    // every pair has.
    bool mayPairNames(bool oneFolder) const
    {
        if (oneFolder || sameAAndB_)
            return false;
        Path::string_type form;
        const auto composed = [&](const Path& name) { return !NfcFormOf(name.native(), form); };
        return !std::all_of(in_.namesA.begin(), in_.namesA.end(), composed)
               || !std::all_of(in_.namesB.begin(), in_.namesB.end(), composed);
    }

    // Which of A's names and of B's belong to a pair. Only a name that the
    // other folder does not hold byte for byte can; and the pairs hold the
    // names of the folder on the name's own side, so a name of a list that
    // its folder does not hold (the list may be older, or of another
    // folder) pairs with none, and is looked up by its own bytes.
    void pairNames(std::vector<NamePair> pairs)
    {
        if (pairs.empty())
            return;
        pairs_ = std::move(pairs);
        using PairIndex =
            std::unordered_map<std::basic_string_view<Path::value_type>, std::uint32_t>;
        PairIndex byA, byB;
        for (std::uint32_t p = 0; p < pairs_.size(); ++p) {
            byA.emplace(pairs_[p].a.native(), p);
            byB.emplace(pairs_[p].b.native(), p);
        }
        // Both folders were read, or nothing would pair.
        const auto match = [](const PairIndex& pairs, std::span<const Path> names,
                              const FolderNames& other, std::vector<std::uint32_t>& pairOf) {
            pairOf.assign(names.size(), 0);
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto it = pairs.find(names[i].native());
                if (it != pairs.end()
                    && other.holding(names[i]) != FolderNames::Holding::Exactly)
                    pairOf[i] = it->second + 1;
            }
        };
        match(byA, in_.namesA, namesInB_, pairOfA_);
        match(byB, in_.namesB, namesInA_, pairOfB_);
        aOfPair_.assign(pairs_.size(), kNone);
        for (std::size_t i = pairOfA_.size(); i-- > 0;) {
            if (pairOfA_[i] != 0)
                aOfPair_[pairOfA_[i] - 1] = std::uint32_t(i);
        }
    }

    bool pairedA(std::size_t i) const { return !pairOfA_.empty() && pairOfA_[i] != 0; }
    bool pairedB(std::size_t j) const { return !pairOfB_.empty() && pairOfB_[j] != 0; }

    // The name that A's `i`th name is looked up by in B: its partner's,
    // where it has one; and that of B's `j`th name in A.
    const Path& nameInB(std::size_t i) const
    {
        return pairedA(i) ? pairs_[pairOfA_[i] - 1].b : in_.namesA[i];
    }
    const Path& nameInA(std::size_t j) const
    {
        return pairedB(j) ? pairs_[pairOfB_[j] - 1].a : in_.namesB[j];
    }

    // The `i`th lookup of a pass, of `name` in `folder`; nothing when the pass
    // stops there: the lookup failed (kept in `failures`), or the run was
    // cancelled (while a test's hook held the lookup, say). A name that the
    // folder's full listing rules out (`ask` false) is not there, without a
    // lookup.
    std::optional<FileInfo> find(const FolderLookup& folder, const Path& name,
                                 Failure::Step step, std::size_t i,
                                 Earliest<Failure>& failures, bool ask = true) const
    {
        if (!ask)
            return FileInfo{};
        // Only a test sets the hook: no path is joined for it otherwise.
        if (seams::beforeLookup)
            seams::beforeLookup(folder.path(name), monitor_ ? monitor_->cancelled : notCancelled);
        if (monitor_ && monitor_->cancelled.load(std::memory_order_relaxed))
            return std::nullopt;
        Failure failure;
        const FileInfo info = folder.query(name, failure, step);
        if (failure) {
            failures.offer(i, std::move(failure));
            return std::nullopt;
        }
        return info;
    }

    // A's names are looked up in B, and where a file stands there, in A as
    // well; the two lookups of a name are two steps, so that on many threads
    // each thread keeps to one folder. Returns the first name not handled.
    std::size_t lookUpNamesOfA()
    {
        const std::size_t count = in_.namesA.size();
        Earliest<Failure> failures;
        const PassStep inB = [&](std::size_t i) { return lookUpInB(i, failures); };
        const PassStep inA = [&](std::size_t i) { return lookUpInA(i, failures); };
        const std::size_t end = RunOrderedPass(count, threadsFor(count, in_.threads), watch(),
                                               inB, sameAAndB_ ? PassStep() : inA);
        if (end < count)
            result_.failure = stoppedAt(failures, end, inB_.path(nameInB(end)));
        return end;
    }

    StepAnswer lookUpInB(std::size_t i, Earliest<Failure>& failures)
    {
        const bool paired = pairedA(i);
        const std::optional<FileInfo> b =
            find(inB_, nameInB(i), Failure::Step::FindInOther, i, failures,
                 paired || namesInB_.mayHold(in_.namesA[i]));
        if (!b)
            return StepAnswer::Stop;
        // What the second pass may reuse is the answer for A's own name.
        if (secondReusesB_ && !paired)
            knownInA_[i] = known(*b);
        if (!b->isFile()) {
            outcomeA_[i] = Outcome::OnlyInA;
            return StepAnswer::Done;
        }
        if (sameAAndB_) {
            if (secondReusesA_)
                knownInA_[i] = known(*b);
            outcomeA_[i] = Outcome::InBoth;
            return StepAnswer::Done;
        }
        infoInB_[i] = *b;
        return StepAnswer::Next;
    }

    StepAnswer lookUpInA(std::size_t i, Earliest<Failure>& failures)
    {
        const Path& name = in_.namesA[i];
        const std::optional<FileInfo> a =
            find(listedA_, name, Failure::Step::ReadSize, i, failures);
        if (!a)
            return StepAnswer::Stop;
        // Listed earlier but gone now: its size cannot be read.
        if (!a->exists()) {
            failures.offer(i, {Failure::Step::ReadSize, listedA_.path(name),
                               std::make_error_code(std::errc::no_such_file_or_directory)});
            return StepAnswer::Stop;
        }
        if (secondReusesA_)
            knownInA_[i] = known(*a);
        outcomeA_[i] = filesDiffer(*a, infoInB_[i], in_.compareTimes, resolution_)
                           ? Outcome::Differs
                           : Outcome::InBoth;
        return StepAnswer::Done;
    }

    // A's three lists, from the names before `end`.
    void collectListsOfA(std::size_t end)
    {
        const auto first = outcomeA_.begin();
        const auto last = first + std::ptrdiff_t(end);
        const std::size_t onlyInA = std::size_t(std::count(first, last, Outcome::OnlyInA));
        result_.onlyInA.reserve(onlyInA);
        result_.inBoth.reserve(end - onlyInA);
        result_.differing.reserve(std::size_t(std::count(first, last, Outcome::Differs)));
        for (std::size_t i = 0; i < end; ++i) {
            const Path& name = in_.namesA[i];
            switch (outcomeA_[i]) {
            case Outcome::OnlyInA:
                result_.onlyInA.push_back(name);
                break;
            case Outcome::Differs:
                result_.differing.push_back(name);
                [[fallthrough]];
            case Outcome::InBoth:
                result_.inBoth.push_back(name);
                break;
            }
        }
    }

    // What the first pass answered needs no second lookup: B's names that
    // A's listing holds are found by walking both in name order. Returns the
    // rest of B's names, by index, in order.
    std::vector<std::uint32_t> reuseWhatIsKnownForB()
    {
        const std::size_t countA = in_.namesA.size();
        const std::size_t countB = in_.namesB.size();
        knownInB_.assign(countB, Known::Unknown);
        if (!knownInA_.empty()) {
            const std::vector<std::uint32_t> orderA = nameOrder(in_.namesA);
            const std::vector<std::uint32_t> orderB = nameOrder(in_.namesB);
            for (std::size_t i = 0, j = 0; i < countA && j < countB;) {
                const Path& x = in_.namesA[orderA[i]];
                const Path& y = in_.namesB[orderB[j]];
                if (ListedBefore(x, y)) {
                    ++i;
                } else if (ListedBefore(y, x)) {
                    ++j;
                } else {
                    // A paired name of B is looked up by its partner's.
                    if (!pairedB(orderB[j]))
                        knownInB_[orderB[j]] = knownInA_[orderA[i]];
                    ++i;
                    ++j;
                }
            }
            for (std::size_t k = 0; k < pairOfB_.size(); ++k) {
                if (pairOfB_[k] != 0 && aOfPair_[pairOfB_[k] - 1] != kNone)
                    knownInB_[k] = knownInA_[aOfPair_[pairOfB_[k] - 1]];
            }
        }
        std::vector<std::uint32_t> rest;
        for (std::size_t j = 0; j < countB; ++j) {
            if (knownInB_[j] == Known::Unknown)
                rest.push_back(std::uint32_t(j));
        }
        if (monitor_)
            monitor_->done.fetch_add(countB - rest.size(), std::memory_order_relaxed);
        return rest;
    }

    // B's names of `rest` are looked up in A. Returns the first of B's names
    // not handled.
    std::size_t lookUpRestOfB(const std::vector<std::uint32_t>& rest)
    {
        const FolderLookup inA(in_.textA);
        const FolderNames& namesInA =
            in_.textA.native() == in_.textB.native() ? namesInB_ : namesInA_;
        Earliest<Failure> failures;
        const std::size_t end = RunOrderedPass(
            rest.size(), threadsFor(rest.size(), in_.threads), watch(), [&](std::size_t k) {
                const std::size_t j = rest[k];
                const std::optional<FileInfo> a =
                    find(inA, nameInA(j), Failure::Step::FindInOther, k, failures,
                         pairedB(j) || namesInA.mayHold(in_.namesB[j]));
                if (!a)
                    return StepAnswer::Stop;
                knownInB_[j] = known(*a);
                return StepAnswer::Done;
            });
        if (end == rest.size())
            return in_.namesB.size();
        const std::size_t endB = rest[end];
        result_.failure = stoppedAt(failures, end, inA.path(nameInA(endB)));
        return endB;
    }

    // B's list, from the names before `end`.
    void collectListOfB(std::size_t end)
    {
        for (std::size_t j = 0; j < end; ++j) {
            if (knownInB_[j] == Known::NoFile)
                result_.onlyInB.push_back(in_.namesB[j]);
        }
    }

    const ComparisonInput& in_;
    ComparisonMonitor* monitor_;
    const TimeResolution resolution_;
    const bool secondReusesB_;
    const bool secondReusesA_;
    const bool sameAAndB_;
    const FolderLookup inB_;
    const FolderLookup listedA_;
    // By index of A's names: how each came out, what B holds for it, and
    // what the first pass learnt for the second.
    std::vector<Outcome> outcomeA_;
    std::vector<FileInfo> infoInB_;
    std::vector<Known> knownInA_;
    // By index of B's names.
    std::vector<Known> knownInB_;
    // What B and A hold by name, read when the run starts; unread where a
    // folder cannot be read, and then every name is looked up.
    FolderNames namesInB_;
    FolderNames namesInA_;
    // Names that differ only in how their characters are composed; by index
    // of A's names and of B's, the pair each belongs to plus one (0: none),
    // both empty without pairs; by pair, the first of A's names in it.
    static constexpr std::uint32_t kNone = ~std::uint32_t(0);
    std::vector<NamePair> pairs_;
    std::vector<std::uint32_t> pairOfA_;
    std::vector<std::uint32_t> pairOfB_;
    std::vector<std::uint32_t> aOfPair_;
    ComparisonResult result_;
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
    if (monitor) {
        monitor->done = 0;
        monitor->total = input.namesA.size() + input.namesB.size();
    }
    return Comparison(input, Coarser(resolutionA, resolutionB), monitor).run();
}

} // namespace kestrim
