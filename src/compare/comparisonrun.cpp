#include "compare/comparisonrun.h"

#include "contentcomparison.h"
#include "lookuppasses.h"
#include "namepairs.h"
#include "timecomparison.h"

#include "fs/foldernames.h"
#include "fs/namekey.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrim {

namespace {

// The pairing of names composed differently, which meet only through both
// folders' full readings. Owns what tells whether pairs are to be sought
// (`need`, in which the passes note the names they leave alone or find under
// another form) and the pairs once sought (`pairs`, by which the passes look
// a paired name up by its partner's). Takes both readings to seek them, and
// the names of B's folder that B's listing may leave out, where a name of A
// left alone may be one of them composed otherwise.
class Pairing {
public:
    Pairing(const ComparisonInput& input, const KnownOfFolders& known, const SameFolders& same,
            const PassControl& control)
        : need(same.pairable())
        , pairs(input.namesA, input.namesB)
        , in_(input)
        , known_(known)
        , control_(control)
    {
    }

    PairingNeed need;
    PairedNames pairs;

    // Whether pairs are sought before the first lookup: where both folders
    // are read anyway, if a name of either listing is not composed; else
    // where many are.
    bool beforePasses(const FolderReadings& readings) const
    {
        if (readings.readsA && readings.readsB)
            return need.beforePasses(in_.namesA, in_.namesB);
        return need.manyBeforePasses(in_.namesA, in_.namesB);
    }

    // Whether the passes call for pairs (see `PairingNeed`); never after a
    // cancel, which reads no folder more.
    bool afterPasses() const { return need.afterPasses() && !control_.cancelled(); }

    // Seeks the pairs in both readings, then lets go of those read for
    // this alone; nothing is noted any more.
    void seek(FolderReadings& readings)
    {
        need.sought();
        pairs.pair(ComposedAlikePairs(readings.inA, readings.inB), readings.inA, readings.inB);
        readings.forgetUnused();
    }

    // Whether the names that B's listing may leave out are to be found by a
    // walk over B's folder: nothing else tells which they are.
    bool walksLeftOutOfB(const FolderReadings& readings) const
    {
        return need.wantsLeftOutOfB() && !readings.inB.isRead() && !known_.leftOutOfB;
    }

    // B's listing holds only plain files that are not hidden, while a lookup
    // of A's name finds any file in B. Where a name of A left alone may be
    // the composed form of a name that the listing leaves out, those names
    // of B's folder are noted: from B's reading where the run holds one,
    // else as the caller's listing of B found them, else by a walk over the
    // folder that keeps nothing, cheaper than a reading (most runs pair
    // nothing). Once, after the first pass; not after a cancel.
    void noteLeftOutOfB(const FolderReadings& readings)
    {
        if (!need.wantsLeftOutOfB() || control_.cancelled())
            return;
        const auto note = [&](NameSet::View name) { need.noteLeftOutOfB(name); };
        if (readings.inB.isRead()) {
            for (const std::uint32_t i : readings.inB.mayBeLeftOut())
                note(readings.inB.names().at(i));
        } else if (known_.leftOutOfB) {
            for (const Path& name : *known_.leftOutOfB)
                note(name.native());
        } else {
            // Where B's folder cannot be read in full, the names not handed
            // over stay unpaired, and their lookups answer for them.
            static_cast<void>(VisitNamesMayBeLeftOut(in_.folderB, note));
        }
    }

private:
    const ComparisonInput& in_;
    const KnownOfFolders& known_;
    const PassControl& control_;
};

// One comparison, step by step: the folders read, A's names looked up (first
// pass), B's (second pass), names composed differently paired before the
// passes or after them, and the lists collected. The pieces are in
// lookuppasses.h; this puts them in order.
class Comparison {
public:
    Comparison(const ComparisonInput& input, const KnownOfFolders& known,
               TimeResolution resolution, ComparisonMonitor* monitor)
        : in_(input)
        , same_(input)
        , control_(monitor, input.threads)
        , readings_(input, known, same_, monitor ? &monitor->cancelled : nullptr)
        , pairing_(input, known, same_, control_)
        , first_(input, known, same_, resolution, control_, readings_.inB, pairing_.need,
                 pairing_.pairs)
        , second_(input, known, control_, readings_.forSecondPass(), pairing_.need,
                  pairing_.pairs)
    {
    }

    ComparisonResult run()
    {
        const std::size_t countA = in_.namesA.size();
        // Each folder that names are looked up in is read in full once, so
        // that a name it does not hold is known absent without a request:
        // B's before the first pass, which asks it about every name of A;
        // A's while that pass runs, on a thread of its own. Where both are
        // read anyway, or many names are not composed, names composed
        // differently are paired first, and each pair is looked up once, by
        // the partner's name.
        // A reading is a request too: none starts after a cancel, which the
        // first pass then stops at once.
        std::size_t endA = 0;
        if (pairing_.beforePasses(readings_)) {
            if (!control_.cancelled())
                readings_.readBoth();
            pairing_.seek(readings_);
            endA = first_.run(result_.failure);
        } else {
            if (readings_.readsB && !control_.cancelled())
                readings_.readB();
            if (readings_.readsA)
                BothAtOnce(in_, [&] { endA = first_.run(result_.failure); },
                           [&] {
                               if (!control_.cancelled())
                                   readings_.readA();
                           });
            else
                endA = first_.run(result_.failure);
        }
        std::size_t endB = 0;
        if (endA == countA) {
            const std::vector<std::uint32_t> rest =
                second_.takeWhatFirstLearnt(first_.learntForSecond());
            // A name of A left alone may pair with one that B's listing
            // leaves out; where nothing tells which those are, B's folder is
            // walked for them while B's names are looked up in A, on a thread
            // of its own.
            if (pairing_.walksLeftOutOfB(readings_)) {
                BothAtOnce(in_, [&] { endB = second_.run(rest, result_.failure); },
                           [&] { pairing_.noteLeftOutOfB(readings_); });
            } else {
                pairing_.noteLeftOutOfB(readings_);
                endB = second_.run(rest, result_.failure);
            }
        } else {
            pairing_.noteLeftOutOfB(readings_);
        }
        // Elsewhere names are paired afterwards, and only where a name left
        // on one side alone is not composed, or was found under another form,
        // or may pair with one that B's listing leaves out: then a comparison
        // where every name meets costs nothing more.
        if (pairing_.afterPasses() && !control_.cancelled()) {
            readings_.readBoth();
            pairing_.seek(readings_);
            if (!pairing_.pairs.empty())
                lookUpPairsAgain(endA, endB);
        }
        first_.collect(endA, result_);
        if (endA == countA)
            second_.collect(endB, result_);
        if (in_.details)
            noteNamesOtherwiseInB();
        return std::move(result_);
    }

private:
    // A name of A found in B where B's listing holds no name byte-equal to it
    // was found by a file system that ignores case (or composition): B's
    // name is the one listing's name that folds alike, where there is one.
    // Whether B's listing holds a name comes from the second pass, where it
    // walked both listings, else from a table of B's names.
    void noteNamesOtherwiseInB()
    {
        ComparisonDetails& details = result_.details;
        if (result_.inBoth.size() == 0 || same_.listedAIsFolderB)
            return;
        const std::vector<bool>& held = second_.namesOfAInBsListing();
        // B's names as its listing holds them, not copied.
        std::optional<NameSet> inB;
        if (held.empty()) {
            inB.emplace();
            (void)inB->refer(in_.namesB);
            inB->seal();
        }
        // The names in both are A's, in A's order: `a` walks A's names
        // alongside them.
        std::size_t a = 0;
        const auto inBsListing = [&](PathList::Native name) {
            if (inB)
                return inB->contains(name);
            while (a < in_.namesA.size() && in_.namesA[a].native() != name)
                ++a;
            return a < in_.namesA.size() && held[a];
        };
        std::unordered_multimap<Path::string_type, std::uint32_t> byKey;
        std::vector<NameInB> names;
        std::size_t paired = 0;
        for (std::size_t i = 0; i < result_.inBoth.size(); ++i) {
            if (paired < details.namesInB.size() && details.namesInB[paired].inBoth == i) {
                names.push_back(std::move(details.namesInB[paired++]));
                continue;
            }
            if (inBsListing(result_.inBoth.native(i)))
                continue;
            const Path name = result_.inBoth[i];
            if (byKey.empty()) {
                for (std::size_t j = 0; j < in_.namesB.size(); ++j)
                    byKey.emplace(NameKey(in_.namesB[j]), std::uint32_t(j));
            }
            const auto [first, last] = byKey.equal_range(NameKey(name));
            if (first != last && std::next(first) == last)
                names.push_back({std::uint32_t(i), in_.namesB[first->second]});
        }
        details.namesInB = std::move(names);
    }

    // The paired names before `endA` and `endB` are looked up again by their
    // partners' names, and their outcomes replaced; a failure there ends the
    // run at that name, as it would have in the passes. They count again in
    // the progress, which the run's total now holds.
    void lookUpPairsAgain(std::size_t& endA, std::size_t& endB)
    {
        const std::size_t countA = in_.namesA.size();
        const std::vector<std::uint32_t> pairedA = pairing_.pairs.pairedOfA(endA);
        const std::vector<std::uint32_t> pairedB =
            endA == countA ? pairing_.pairs.pairedOfB(endB) : std::vector<std::uint32_t>();
        control_.countAgain(pairedA.size() + pairedB.size());
        endA = std::min(endA, first_.run(result_.failure, &pairedA));
        if (endA < countA)
            return;
        endB = std::min(endB, second_.run(pairedB, result_.failure));
    }

    const ComparisonInput& in_;
    const SameFolders same_;
    const PassControl control_;
    FolderReadings readings_;
    Pairing pairing_;
    FirstPass first_;
    SecondPass second_;
    ComparisonResult result_;
};

} // namespace

ComparisonResult RunComparison(const ComparisonInput& input, ComparisonMonitor* monitor)
{
    return RunComparison(input, KnownOfFolders{}, monitor);
}

namespace {

// The names of a listing that the exclusions keep, with their statuses
// where the listing's reading gave them.
struct KeptNames {
    std::vector<Path> names;
    std::vector<FileInfo> statuses;
};

KeptNames keptNames(const Exclusions& exclusions, std::span<const Path> names,
                    std::span<const FileInfo> statuses, std::size_t& excluded)
{
    KeptNames kept;
    kept.names.reserve(names.size());
    if (!statuses.empty())
        kept.statuses.reserve(statuses.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (exclusions.excludes(names[i], false)) {
            ++excluded;
            continue;
        }
        kept.names.push_back(names[i]);
        if (!statuses.empty())
            kept.statuses.push_back(statuses[i]);
    }
    return kept;
}

} // namespace

ComparisonResult RunComparison(const ComparisonInput& input, const KnownOfFolders& known,
                               ComparisonMonitor* monitor)
{
    if (input.exclusions && !input.exclusions->empty()) {
        std::size_t excluded = 0;
        const KeptNames a = keptNames(*input.exclusions, input.namesA, known.statusesOfA, excluded);
        const KeptNames b = keptNames(*input.exclusions, input.namesB, known.statusesOfB, excluded);
        ComparisonInput kept = input;
        kept.namesA = a.names;
        kept.namesB = b.names;
        kept.exclusions = nullptr;
        KnownOfFolders knownOfKept = known;
        knownOfKept.statusesOfA = a.statuses;
        knownOfKept.statusesOfB = b.statuses;
        ComparisonResult result = RunComparison(kept, knownOfKept, monitor);
        result.excluded.files = excluded;
        return result;
    }
    // Each folder's file system is asked once, unless the caller has: FAT
    // keeps coarser times.
    const auto resolutionOf = [&](const std::optional<TimeResolution>& given,
                                  const Path& folder) {
        if (given)
            return *given;
        return input.compareTimes ? FolderTimeResolution(folder) : TimeResolution::Second;
    };
    const TimeResolution resolution = Coarser(resolutionOf(known.resolutionA, input.listedFolderA),
                                              resolutionOf(known.resolutionB, input.folderB));
    // A walk's runs all count on its one monitor.
    if (monitor && known.walked) {
        monitor->total.fetch_add(input.namesA.size() + input.namesB.size());
    } else if (monitor) {
        monitor->done = 0;
        monitor->total = input.namesA.size() + input.namesB.size();
    }
    ComparisonResult result = Comparison(input, known, resolution, monitor).run();
    if (input.contents == ComparisonInput::Contents::Compare)
        CompareContents({input.listedFolderA, input.folderB}, result, monitor);
    return result;
}

} // namespace kestrim
