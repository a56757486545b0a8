#pragma once

// The pieces of one comparison (see RunComparison), each on its own: which of
// the run's folders are one, the full readings of the folders that names are
// looked up in, what the passes share of the run, and the two passes of
// lookups. comparisonrun.cpp puts them together, and pairs names composed
// differently between them. Private to the compare library.

#include "namepairs.h"
#include "paircheck.h"

#include "compare/comparisonrun.h"
#include "fs/folderlookup.h"
#include "fs/foldernames.h"
#include "parallel/orderedpass.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kestrim {

/// Which of a run's three folder texts are one. A's names are looked up in
/// `folderB` and, where a file stands there, their sizes read in
/// `listedFolderA`; B's names are looked up in `folderA`. Joined paths are equal
/// exactly when their folder texts are, so where two texts are one, one
/// lookup answers for both.
struct SameFolders {
    explicit SameFolders(const ComparisonInput& input);

    /// `folderA` is `folderB`: one folder on both sides. The second pass joins
    /// the paths that the first looked A's names up at.
    const bool folderAIsFolderB;
    /// `folderA` is `listedFolderA`: the second pass joins the paths that A's
    /// sizes were read from.
    const bool folderAIsListedA;
    /// `listedFolderA` is `folderB`: a name of A found in B is A's own file, so
    /// its one lookup gives its size too, and it is in both, never differing.
    const bool listedAIsFolderB;

    /// Whether the first pass learns what stands at paths that the second
    /// joins, for the names both listings hold.
    bool secondReusesFirst() const { return folderAIsFolderB || folderAIsListedA; }

    /// Whether names composed differently may pair: not within one folder on
    /// both sides, nor where one folder gives A's sizes and B's presence
    /// alike (A's files would be read by one name and B's by another).
    bool pairable() const { return !folderAIsFolderB && !listedAIsFolderB; }
};

/// Runs `first` and `second` at once, the second on a thread of the
/// process's source, or one after the other on this thread where `run` asks
/// for one thread (see `ComparisonInput::threads`) or no thread is to be
/// had; returns when both are over.
template <typename First, typename Second>
void BothAtOnce(const ComparisonInput& run, First&& first, Second&& second)
{
    RunBothAtOnce(ThreadSource::shared(), run.threads == 1, std::forward<First>(first),
                  std::forward<Second>(second));
}

/// The full readings of the two folders that names are looked up in, so that
/// a name a reading does not hold is known absent without a request: B's
/// (`folderB`), which the first pass asks about A's names, and A's (`folderA`),
/// which the second asks about B's. Each is read once; one that is not read
/// (it cannot be, or is not worth it) leaves every name to its lookup.
class FolderReadings {
public:
    /// A reading stops once `cancelled` (which may be null) is set.
    FolderReadings(const ComparisonInput& input, const KnownOfFolders& known,
                   const SameFolders& same, const std::atomic<bool>* cancelled);

    /// Whether B's folder is read before the first pass, which asks it about
    /// every name of A, and A's while that pass runs: each only where names
    /// are looked up there, where a walk did not read it just now, and
    /// where the system does not answer missing names from memory (a local
    /// disk), where reading costs more than it spares. A's is never read
    /// where it is B's.
    const bool readsB;
    const bool readsA;

    FolderNames inB;
    FolderNames inA;

    /// The reading that B's names are looked up against: B's own where A's
    /// text is B's.
    const FolderNames& forSecondPass() const { return oneFolder_ ? inB : inA; }

    /// Each from the walk's reading or the listing's, where the run has one.
    void readB()
    {
        if (known_.walked)
            inB.take(in_.folderB, known_.walked->b);
        else if (known_.listingOfB)
            inB.take(in_.folderB, *known_.listingOfB);
        else
            inB.read(in_.folderB, cancelled_);
    }
    void readA()
    {
        if (known_.walked)
            inA.take(in_.folderA, known_.walked->a);
        else if (known_.listingOfA && listedAIsA_)
            inA.take(in_.folderA, *known_.listingOfA);
        else
            inA.read(in_.folderA, cancelled_);
    }
    /// Reads whichever folder is not read yet, both at once.
    void readBoth();
    /// Lets go of each reading that names are not looked up against (read
    /// only to pair names), for the memory.
    void forgetUnused();

private:
    const ComparisonInput& in_;
    const KnownOfFolders& known_;
    const std::atomic<bool>* cancelled_;
    const bool oneFolder_;
    const bool listedAIsA_;
};

/// What a pass learnt of the path that the second pass joins for a name.
enum class Known : unsigned char { Unknown, NoFile, File };

/// What both passes take from the run: its monitor, which follows the
/// progress and may stop the run, the threads asked for, and the one way a
/// name is looked up.
class PassControl {
public:
    PassControl(ComparisonMonitor* monitor, unsigned threads)
        : monitor_(monitor)
        , threads_(threads)
    {
    }

    bool cancelled() const
    {
        return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
    }

    PassWatch watch() const
    {
        if (!monitor_)
            return {};
        return {&monitor_->cancelled, &monitor_->done};
    }

    /// The threads for a pass of `lookups` (see `ComparisonInput::threads`).
    PassThreads threadsFor(std::size_t lookups) const;

    /// Names handled without a lookup count as done; names looked up again
    /// count in the total once more.
    void countDone(std::size_t names) const;
    void countAgain(std::size_t names) const;

    /// The `i`th lookup of a pass, of `name` in `folder`; nothing when the
    /// pass stops there: the lookup failed (kept in `failures`), or the run
    /// was cancelled (while a test's hook held the lookup, say). A name that
    /// the folder's full reading rules out (`ask` false) is not there,
    /// without a lookup; one whose answer a listing's reading gave (`listed`)
    /// takes it.
    std::optional<FileInfo> find(const FolderLookup& folder, const Path& name,
                                 Failure::Step step, std::size_t i,
                                 Earliest<Failure>& failures, bool ask = true,
                                 const FileInfo* listed = nullptr) const;

private:
    ComparisonMonitor* monitor_;
    const unsigned threads_;
};

/// The first pass: each of A's names looked up in B, and where a file stands
/// there, in A for the other size and time; the two lookups of a name are
/// two steps, so that on many threads each thread keeps to one folder. Owns,
/// by index of A's names, how each came out, what B holds for it (taken
/// from B's listing's statuses where they answer), and what stands at the
/// path the second pass would join for it. Takes B's reading to pass over
/// names B cannot hold, the pairs to look a paired name up by its partner's,
/// and notes in the pairing need the names it leaves alone or finds under
/// another form.
class FirstPass {
public:
    FirstPass(const ComparisonInput& input, const KnownOfFolders& known, const SameFolders& same,
              TimeResolution resolution, const PassControl& control,
              const FolderNames& readingOfB, PairingNeed& need, const PairedNames& pairs);

    /// Looks A's names up, or those of `only` alone (by index, in order).
    /// Returns the first name not handled, the count of A's names when every
    /// one was; where it stops, sets `failure` to why.
    std::size_t run(Failure& failure, const std::vector<std::uint32_t>* only = nullptr);

    /// By index of A's names, what stands at the path the second pass joins
    /// for the same name, as far as this pass learnt; empty where the second
    /// pass joins none of this pass's paths.
    std::span<const Known> learntForSecond() const { return knownForSecond_; }

    /// Adds A's three lists, from the names before `end`, and with
    /// `ComparisonInput::details`, the details of the pairs (once).
    void collect(std::size_t end, ComparisonResult& result);

private:
    // How one of A's names came out (see `CheckPair` for a name on both
    // sides): DataToRead is in both, the two files still to be compared
    // (their data, or what they are).
    enum class Outcome : unsigned char { OnlyInA, InBoth, Differs, DataToRead };

    void prepare();
    void collectDetails(std::size_t end, ComparisonDetails& details);
    void takeWhatBsListingKnows();
    const FileInfo* listedStatusOfA(std::size_t i) const;
    const FileInfo* listedStatusInB(std::size_t i) const;
    StepAnswer lookUpInB(std::size_t i, Earliest<Failure>& failures);
    StepAnswer lookUpInA(std::size_t i, Earliest<Failure>& failures);

    const ComparisonInput& in_;
    const KnownOfFolders& known_;
    const SameFolders same_;
    // How the two files of a name found on both sides are told apart.
    const PairCheck check_;
    const PassControl& control_;
    const FolderNames& readingOfB_;
    PairingNeed& need_;
    const PairedNames& pairs_;
    // Each folder text is resolved once; the names are looked up in it.
    const FolderLookup inB_;
    const FolderLookup listedA_;
    bool prepared_ = false;
    // By index of A's names.
    std::vector<Outcome> outcome_;
    std::vector<FileInfo> infoInB_;
    std::vector<Known> knownForSecond_;
    // With details asked for: what the lookups read of each pair.
    PairDetailsList details_;
};

/// The second pass: B's names looked up in A. Owns, by index of B's names,
/// what stands in A for each. Takes first what the first pass learnt of the
/// paths it joins (B's names that A's listing holds, and paired names by
/// their partners), so that it looks up only the rest; takes A's reading to
/// pass over names A cannot hold and the pairs to look a paired name up by
/// its partner's, and notes in the pairing need the names it leaves alone or
/// finds under another form.
class SecondPass {
public:
    SecondPass(const ComparisonInput& input, const KnownOfFolders& known,
               const PassControl& control, const FolderNames& readingOfA, PairingNeed& need,
               const PairedNames& pairs);

    /// Takes for B's names what the first pass learnt (`learnt`, by index of
    /// A's names; see `FirstPass::learntForSecond`), counting them as done.
    /// Returns the rest of B's names, by index, in order. Before `run`.
    std::vector<std::uint32_t> takeWhatFirstLearnt(std::span<const Known> learnt);

    /// Looks B's names of `names` up in A. Returns the first of B's names not
    /// handled, the count of B's names when every one was; where it stops,
    /// sets `failure` to why.
    std::size_t run(const std::vector<std::uint32_t>& names, Failure& failure);

    /// Adds B's list, from the names before `end`.
    void collect(std::size_t end, ComparisonResult& result) const;

    /// By index of A's names, whether B's listing holds the name byte for
    /// byte, as `takeWhatFirstLearnt` found walking both listings, where
    /// details are kept; empty where it did not walk them.
    const std::vector<bool>& namesOfAInBsListing() const { return inBsListing_; }

private:
    const ComparisonInput& in_;
    const KnownOfFolders& known_;
    const PassControl& control_;
    const FolderNames& readingOfA_;
    PairingNeed& need_;
    const PairedNames& pairs_;
    // By index of B's names.
    std::vector<Known> knownInA_;
    std::vector<bool> inBsListing_;
};

} // namespace kestrim
