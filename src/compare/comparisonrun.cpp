#include "comparisonrun.h"

#include "compare/namepairs.h"
#include "compare/timecomparison.h"
#include "fs/directorylisting.h"
#include "fs/folderlookup.h"
#include "fs/foldernames.h"
#include "fs/seams.h"
#include "parallel/orderedpass.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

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

// Which of a run's three folder texts are one. A's names are looked up in
// `textB` and, where a file stands there, their sizes read in
// `listingPathA`; B's names are looked up in `textA`. Joined paths are equal
// exactly when their folder texts are, so where two texts are one, one
// lookup answers for both.
struct SameFolders {
    explicit SameFolders(const ComparisonInput& input)
        : textAIsTextB(input.textA.native() == input.textB.native())
        , textAIsListedA(input.textA.native() == input.listingPathA.native())
        , listedAIsTextB(input.listingPathA.native() == input.textB.native())
    {
    }

    // `textA` is `textB`: one folder on both sides. The second pass joins
    // the paths that the first looked A's names up at.
    const bool textAIsTextB;
    // `textA` is `listingPathA`: the second pass joins the paths that A's
    // sizes were read from.
    const bool textAIsListedA;
    // `listingPathA` is `textB`: a name of A found in B is A's own file, so
    // its one lookup gives its size too, and it is in both, never differing.
    const bool listedAIsTextB;

    // Whether the first pass learns what stands at paths that the second
    // joins, for the names both listings hold.
    bool secondReusesFirst() const { return textAIsTextB || textAIsListedA; }

    // Whether names composed differently may pair: not within one folder on
    // both sides, nor where one folder gives A's sizes and B's presence
    // alike (A's files would be read by one name and B's by another).
    bool pairable() const { return !textAIsTextB && !listedAIsTextB; }
};

// One comparison, step by step: A's names in B (and in A), then B's in A.
class Comparison {
    using Holding = FolderNames::Holding;

public:
    Comparison(const ComparisonInput& input, TimeResolution resolution,
               ComparisonMonitor* monitor)
        : in_(input)
        , monitor_(monitor)
        , resolution_(resolution)
        , same_(input)
        // Each folder text is resolved once; the names are looked up in it.
        , inB_(input.textB)
        , listedA_(input.listingPathA)
        , outcomeA_(input.namesA.size())
        , infoInB_(same_.listedAIsTextB ? 0 : input.namesA.size())
        , need_(same_.pairable())
        , paired_(input.namesA, input.namesB)
    {
        if (same_.secondReusesFirst())
            knownInA_.assign(input.namesA.size(), Known::Unknown);
        takeWhatBsListingKnows();
    }

    ComparisonResult run()
    {
        // Each folder that names are looked up in is read in full once, so
        // that a name it does not hold is known absent without a request:
        // B's before the first pass, which asks it about every name of A;
        // A's while that pass runs, on a thread of its own. Where the system
        // answers missing names from memory (a local disk), reading costs
        // more than it spares, and each name is looked up.
        const bool oneFolder = same_.textAIsTextB;
        const std::size_t countA = in_.namesA.size();
        const bool readB = (countA != 0 || (oneFolder && !in_.namesB.empty()))
                           && FolderNames::worthReading(in_.textB);
        const bool readA =
            !oneFolder && !in_.namesB.empty() && FolderNames::worthReading(in_.textA);
        // Names composed differently in A and B meet only through both
        // folders' readings. Where both are read anyway, names are paired
        // first, and each pair is looked up once, by the partner's name.
        std::size_t endA = 0;
        if (readA && readB && need_.beforePasses(in_.namesA, in_.namesB)) {
            readBoth();
            seekPairs();
            endA = lookUpNamesOfA();
        } else {
            if (readB)
                namesInB_.read(in_.textB);
            if (!readA) {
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
        std::size_t endB = 0;
        if (endA == countA) {
            const std::vector<std::uint32_t> rest = reuseWhatIsKnownForB();
            // A name of A left alone may pair with one that B's listing
            // leaves out; where nothing tells which those are, B's folder
            // is walked for them while B's names are looked up in A, on a
            // thread of its own.
            if (need_.wantsLeftOutOfB() && !namesInB_.isRead() && !in_.leftOutOfB) {
                RunOrderedPass(2, {2, false}, {}, [&](std::size_t i) {
                    if (i == 0)
                        endB = lookUpRestOfB(rest);
                    else
                        noteLeftOutOfB();
                    return StepAnswer::Done;
                });
            } else {
                noteLeftOutOfB();
                endB = lookUpRestOfB(rest);
            }
        } else {
            noteLeftOutOfB();
        }
        // Elsewhere names are paired afterwards, and only where a name left
        // on one side alone is not composed, or was found under another form,
        // or may pair with one that B's listing leaves out: then a comparison
        // where every name meets costs nothing more. Not after a cancel,
        // which reads no folder more.
        if (need_.afterPasses() && !cancelled()) {
            readBoth();
            seekPairs();
            if (!paired_.empty())
                lookUpPairsAgain(endA, endB);
        }
        collectListsOfA(endA);
        if (endA == countA)
            collectListOfB(endB);
        return std::move(result_);
    }

private:
    bool cancelled() const
    {
        return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
    }

    // B's listing holds only plain files that are not hidden, while a lookup
    // of A's name finds any file in B. Where a name of A left alone may be
    // the composed form of a name that the listing leaves out, those names
    // of B's folder are noted: from B's reading where the run holds one,
    // else as the caller's listing of B found them, else by a walk over the
    // folder that keeps nothing, cheaper than a reading (most runs pair
    // nothing). Once, after the first pass; not after a cancel.
    void noteLeftOutOfB()
    {
        if (!need_.wantsLeftOutOfB() || cancelled())
            return;
        const auto note = [&](NameSet::View name) { need_.noteLeftOutOfB(name); };
        if (namesInB_.isRead()) {
            for (const std::uint32_t i : namesInB_.mayBeLeftOut())
                note(namesInB_.names().at(i));
        } else if (in_.leftOutOfB) {
            for (const Path& name : *in_.leftOutOfB)
                note(name.native());
        } else {
            VisitNamesMayBeLeftOut(in_.textB, note);
        }
    }

    // What B's listing's reading said of a name that A's listing holds byte
    // for byte answers the lookup of that name in B: it is kept where that
    // answer goes, with the name of A. Where A's own folder is B's, A's
    // listing answers instead (see lookUpInB).
    void takeWhatBsListingKnows()
    {
        const std::span<const FileInfo> statuses = in_.statusesOfB;
        if (statuses.size() != in_.namesB.size() || statuses.empty() || same_.listedAIsTextB)
            return;
        const std::vector<std::uint32_t> orderA = IndicesInListingOrder(in_.namesA);
        const std::vector<std::uint32_t> orderB = IndicesInListingOrder(in_.namesB);
        for (std::size_t i = 0, j = 0; i < orderA.size() && j < orderB.size();) {
            const int order = ListingOrder(in_.namesA[orderA[i]], in_.namesB[orderB[j]]);
            if (order == 0)
                infoInB_[orderA[i]] = statuses[orderB[j]];
            i += order <= 0;
            j += order >= 0;
        }
    }

    // What a listing's reading said of A's `i`th name in A's folder, or in
    // B's; nothing where it did not ask.
    const FileInfo* listedStatusOfA(std::size_t i) const
    {
        const std::span<const FileInfo> statuses = in_.statusesOfA;
        if (statuses.size() != in_.namesA.size() || !statuses[i].exists())
            return nullptr;
        return &statuses[i];
    }
    const FileInfo* listedStatusInB(std::size_t i) const
    {
        if (same_.listedAIsTextB)
            return listedStatusOfA(i);
        return infoInB_[i].exists() ? &infoInB_[i] : nullptr;
    }

    PassWatch watch() const
    {
        if (!monitor_)
            return {};
        return {&monitor_->cancelled, &monitor_->done};
    }

    // Reads whichever folder is not read yet, both at once.
    void readBoth()
    {
        RunOrderedPass(2, {2, false}, {}, [&](std::size_t i) {
            FolderNames& names = i == 0 ? namesInB_ : namesInA_;
            if (!names.isRead())
                names.read(i == 0 ? in_.textB : in_.textA);
            return StepAnswer::Done;
        });
    }

    void seekPairs()
    {
        need_.sought();
        paired_.pair(ComposedAlikePairs(namesInA_, namesInB_), namesInA_, namesInB_);
    }

    // The paired names before `endA` and `endB` are looked up again by their
    // partners' names, and their outcomes replaced; a failure there ends the
    // run at that name, as it would have in the passes. They count again in
    // the progress, which the run's total now holds.
    void lookUpPairsAgain(std::size_t& endA, std::size_t& endB)
    {
        const std::vector<std::uint32_t> pairedA = paired_.pairedOfA(endA);
        const std::vector<std::uint32_t> pairedB =
            endA == in_.namesA.size() ? paired_.pairedOfB(endB) : std::vector<std::uint32_t>();
        if (monitor_)
            monitor_->total.fetch_add(pairedA.size() + pairedB.size(), std::memory_order_relaxed);
        endA = std::min(endA, lookUpNamesOfA(&pairedA));
        if (endA < in_.namesA.size())
            return;
        endB = std::min(endB, lookUpRestOfB(pairedB));
    }

    // The `i`th lookup of a pass, of `name` in `folder`; nothing when the pass
    // stops there: the lookup failed (kept in `failures`), or the run was
    // cancelled (while a test's hook held the lookup, say). A name that the
    // folder's full listing rules out (`ask` false) is not there, without a
    // lookup; one whose answer a listing's reading gave (`listed`) takes it.
    std::optional<FileInfo> find(const FolderLookup& folder, const Path& name,
                                 Failure::Step step, std::size_t i,
                                 Earliest<Failure>& failures, bool ask = true,
                                 const FileInfo* listed = nullptr) const
    {
        if (!ask)
            return FileInfo{};
        if (listed)
            return *listed;
        // Only a test sets the hook: no path is joined for it otherwise.
        if (seams::beforeLookup)
            seams::beforeLookup(folder.path(name), monitor_ ? monitor_->cancelled : notCancelled);
        if (cancelled())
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
    // Given `only`, those names alone (by index, in order).
    std::size_t lookUpNamesOfA(const std::vector<std::uint32_t>* only = nullptr)
    {
        const std::size_t countA = in_.namesA.size();
        const std::size_t count = only ? only->size() : countA;
        const auto name = [&](std::size_t k) { return only ? std::size_t((*only)[k]) : k; };
        Earliest<Failure> failures;
        const PassStep inB = [&](std::size_t k) { return lookUpInB(name(k), failures); };
        const PassStep inA = [&](std::size_t k) { return lookUpInA(name(k), failures); };
        const std::size_t end =
            RunOrderedPass(count, threadsFor(count, in_.threads), watch(), inB,
                           same_.listedAIsTextB ? PassStep() : inA);
        if (end == count)
            return countA;
        const std::size_t i = name(end);
        result_.failure = stoppedAt(failures, i, inB_.path(paired_.nameInB(i)));
        return i;
    }

    StepAnswer lookUpInB(std::size_t i, Earliest<Failure>& failures)
    {
        const bool paired = paired_.pairedA(i);
        const Holding holding = paired ? Holding::Maybe : namesInB_.holding(in_.namesA[i]);
        const std::optional<FileInfo> b =
            find(inB_, paired_.nameInB(i), Failure::Step::FindInOther, i, failures,
                 holding != Holding::No, paired ? nullptr : listedStatusInB(i));
        if (!b)
            return StepAnswer::Stop;
        if (!paired)
            need_.noteFound(namesInB_, holding, *b, in_.namesA[i]);
        // What the second pass may reuse is the answer for A's own name.
        if (same_.textAIsTextB && !paired)
            knownInA_[i] = known(*b);
        if (!b->isFile()) {
            outcomeA_[i] = Outcome::OnlyInA;
            need_.noteAloneOfA(in_.namesA[i]);
            return StepAnswer::Done;
        }
        if (same_.listedAIsTextB) {
            if (same_.textAIsListedA)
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
            find(listedA_, name, Failure::Step::ReadSize, i, failures, true, listedStatusOfA(i));
        if (!a)
            return StepAnswer::Stop;
        // Listed earlier but gone now: its size cannot be read.
        if (!a->exists()) {
            failures.offer(i, {Failure::Step::ReadSize, listedA_.path(name),
                               std::make_error_code(std::errc::no_such_file_or_directory)});
            return StepAnswer::Stop;
        }
        if (same_.textAIsListedA)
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
            const std::vector<std::uint32_t> orderA = IndicesInListingOrder(in_.namesA);
            const std::vector<std::uint32_t> orderB = IndicesInListingOrder(in_.namesB);
            for (std::size_t i = 0, j = 0; i < countA && j < countB;) {
                const Path& x = in_.namesA[orderA[i]];
                const Path& y = in_.namesB[orderB[j]];
                const int order = ListingOrder(x, y);
                if (order < 0) {
                    ++i;
                } else if (order > 0) {
                    ++j;
                } else {
                    // A paired name of B is looked up by its partner's.
                    if (!paired_.pairedB(orderB[j])) {
                        knownInB_[orderB[j]] = knownInA_[orderA[i]];
                        if (knownInB_[orderB[j]] == Known::NoFile)
                            need_.noteAlone(y);
                    }
                    ++i;
                    ++j;
                }
            }
            for (std::size_t k = 0; k < countB && !paired_.empty(); ++k) {
                if (const std::optional<std::size_t> i = paired_.partnerOfB(k))
                    knownInB_[k] = knownInA_[*i];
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
        const FolderNames& namesInA = same_.textAIsTextB ? namesInB_ : namesInA_;
        Earliest<Failure> failures;
        const std::size_t end = RunOrderedPass(
            rest.size(), threadsFor(rest.size(), in_.threads), watch(), [&](std::size_t k) {
                const std::size_t j = rest[k];
                const bool paired = paired_.pairedB(j);
                const Holding holding = paired ? Holding::Maybe : namesInA.holding(in_.namesB[j]);
                const std::optional<FileInfo> a = find(inA, paired_.nameInA(j),
                                                       Failure::Step::FindInOther, k, failures,
                                                       holding != Holding::No);
                if (!a)
                    return StepAnswer::Stop;
                if (!paired)
                    need_.noteFound(namesInA, holding, *a, in_.namesB[j]);
                knownInB_[j] = known(*a);
                if (!a->isFile())
                    need_.noteAlone(in_.namesB[j]);
                return StepAnswer::Done;
            });
        if (end == rest.size())
            return in_.namesB.size();
        const std::size_t endB = rest[end];
        result_.failure = stoppedAt(failures, end, inA.path(paired_.nameInA(endB)));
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
    const SameFolders same_;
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
    // Names that differ only in how their characters are composed: paired
    // at most once, and only where the folders are pairable.
    PairingNeed need_;
    PairedNames paired_;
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
    if (monitor && input.addsToMonitor) {
        monitor->total.fetch_add(input.namesA.size() + input.namesB.size());
    } else if (monitor) {
        monitor->done = 0;
        monitor->total = input.namesA.size() + input.namesB.size();
    }
    return Comparison(input, Coarser(resolutionA, resolutionB), monitor).run();
}

} // namespace kestrim
