#include "lookuppasses.h"

#include "fs/directorylisting.h"
#include "seams/seams.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <span>
#include <numeric>
#include <system_error>

namespace kestrim {

namespace {

Known known(const FileInfo& info)
{
    return info.isFile() ? Known::File : Known::NoFile;
}

// Why a pass stopped at `index`: its lookup's failure, or else a cancel of
// the lookup of `path`.
Failure stoppedAt(const Earliest<Failure>& failures, std::size_t index, const Path& path)
{
    if (const Failure* failure = failures.at(index))
        return *failure;
    return {Failure::Step::FindInOther, path, std::make_error_code(std::errc::operation_canceled)};
}

// The indices of `names` in listing order: their own where a walk's
// readings, sorted as they are made, hold them.
std::vector<std::uint32_t> InListingOrder(const KnownOfFolders& known,
                                          std::span<const Path> names)
{
    if (!known.walked)
        return IndicesInListingOrder(names);
    assert(std::is_sorted(names.begin(), names.end(), ListedBefore));
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    return order;
}

// A's folder and B's as the walk's readings hold them open, or none.
const NativeHandle& HeldOpenA(const KnownOfFolders& known)
{
    static const NativeHandle none;
    return known.walked ? known.walked->a.folder : none;
}

const NativeHandle& HeldOpenB(const KnownOfFolders& known)
{
    static const NativeHandle none;
    return known.walked ? known.walked->b.folder : none;
}

} // namespace

SameFolders::SameFolders(const ComparisonInput& input)
    : folderAIsFolderB(input.folderA.native() == input.folderB.native())
    , folderAIsListedA(input.folderA.native() == input.listedFolderA.native())
    , listedAIsFolderB(input.listedFolderA.native() == input.folderB.native())
{
}

FolderReadings::FolderReadings(const ComparisonInput& input, const KnownOfFolders& known,
                               const SameFolders& same, const std::atomic<bool>* cancelled)
    // B's folder is asked about A's names, and where it is A's folder too,
    // about B's.
    : readsB((!input.namesA.empty() || (same.folderAIsFolderB && !input.namesB.empty()))
             && !known.walked && FolderNames::worthReading(input.folderB))
    , readsA(!same.folderAIsFolderB && !input.namesB.empty() && !known.walked
             && FolderNames::worthReading(input.folderA))
    , in_(input)
    , known_(known)
    , cancelled_(cancelled)
    , oneFolder_(same.folderAIsFolderB)
    , listedAIsA_(same.folderAIsListedA)
{
}

void FolderReadings::readBoth()
{
    BothAtOnce(
        in_,
        [&] {
            if (!inB.isRead())
                readB();
        },
        [&] {
            if (!inA.isRead())
                readA();
        });
}

void FolderReadings::forgetUnused()
{
    if (!readsB)
        inB.forget();
    if (!readsA)
        inA.forget();
}

// As many threads as asked, from the start; or, when the run picks, up to
// enough to keep a slow device busy, adding them while lookups are slow, but
// none at all for a handful of names, where starting threads would cost
// more than the lookups.
PassThreads PassControl::threadsFor(std::size_t lookups) const
{
    if (threads_ != 0)
        return {threads_, false};
    constexpr std::size_t kNamesPerThread = 16;
    constexpr std::size_t kMaxThreads = 64;
    return {unsigned(std::clamp<std::size_t>(lookups / kNamesPerThread, 1, kMaxThreads)), true};
}

void PassControl::countDone(std::size_t names) const
{
    if (monitor_)
        monitor_->done.fetch_add(names, std::memory_order_relaxed);
}

void PassControl::countAgain(std::size_t names) const
{
    if (monitor_)
        monitor_->total.fetch_add(names, std::memory_order_relaxed);
}

std::optional<FileInfo> PassControl::find(const FolderLookup& folder, const Path& name,
                                          Failure::Step step, std::size_t i,
                                          Earliest<Failure>& failures, bool ask,
                                          const FileInfo* listed) const
{
    if (!ask)
        return FileInfo{};
    if (listed)
        return *listed;
    // Only a test sets the hook: no path is joined for it otherwise.
    if (seams::beforeLookup)
        seams::beforeLookup(folder.path(name),
                            monitor_ ? monitor_->cancelled : seams::neverCancelled);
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

FirstPass::FirstPass(const ComparisonInput& input, const KnownOfFolders& known,
                     const SameFolders& same, TimeResolution resolution,
                     const PassControl& control, const FolderNames& readingOfB,
                     PairingNeed& need, const PairedNames& pairs)
    : in_(input)
    , known_(known)
    , same_(same)
    , check_{.compareTimes = input.compareTimes,
             .resolution = resolution,
             .comparesContents = input.contents != ComparisonInput::Contents::Skip}
    , control_(control)
    , readingOfB_(readingOfB)
    , need_(need)
    , pairs_(pairs)
    , inB_(input.folderB, HeldOpenB(known))
    , listedA_(input.listedFolderA, HeldOpenA(known))
{
}

// Made on the first run, not before: the folders read to pair names are let
// go by then.
void FirstPass::prepare()
{
    if (prepared_)
        return;
    prepared_ = true;
    const std::size_t countA = in_.namesA.size();
    outcome_.resize(countA);
    // Where A's folder is B's, the lookup in B gives A's file itself.
    if (!same_.listedAIsFolderB)
        infoInB_.resize(countA);
    if (same_.secondReusesFirst())
        knownForSecond_.assign(countA, Known::Unknown);
    if (in_.details)
        details_.resize(countA);
    takeWhatBsListingKnows();
}

// What B's listing's reading said of a name that A's listing holds byte for
// byte answers the lookup of that name in B: it is kept where that answer
// goes, with the name of A. Where A's own folder is B's, A's listing answers
// instead (see listedStatusInB).
void FirstPass::takeWhatBsListingKnows()
{
    const std::span<const FileInfo> statuses = known_.statusesOfB;
    if (statuses.size() != in_.namesB.size() || statuses.empty() || same_.listedAIsFolderB)
        return;
    const std::vector<std::uint32_t> orderA = InListingOrder(known_, in_.namesA);
    const std::vector<std::uint32_t> orderB = InListingOrder(known_, in_.namesB);
    for (std::size_t i = 0, j = 0; i < orderA.size() && j < orderB.size();) {
        const int order = ListingOrder(in_.namesA[orderA[i]], in_.namesB[orderB[j]]);
        if (order == 0)
            infoInB_[orderA[i]] = statuses[orderB[j]];
        i += order <= 0;
        j += order >= 0;
    }
}

// What a listing's reading said of A's `i`th name in A's folder, or in B's;
// nothing where it did not ask.
const FileInfo* FirstPass::listedStatusOfA(std::size_t i) const
{
    const std::span<const FileInfo> statuses = known_.statusesOfA;
    if (statuses.size() != in_.namesA.size() || !statuses[i].exists())
        return nullptr;
    return &statuses[i];
}

const FileInfo* FirstPass::listedStatusInB(std::size_t i) const
{
    if (same_.listedAIsFolderB)
        return listedStatusOfA(i);
    return infoInB_[i].exists() ? &infoInB_[i] : nullptr;
}

std::size_t FirstPass::run(Failure& failure, const std::vector<std::uint32_t>* only)
{
    prepare();
    const std::size_t countA = in_.namesA.size();
    const std::size_t count = only ? only->size() : countA;
    const auto name = [&](std::size_t k) { return only ? std::size_t((*only)[k]) : k; };
    Earliest<Failure> failures;
    const PassStep inB = [&](std::size_t k) { return lookUpInB(name(k), failures); };
    const PassStep inA = [&](std::size_t k) { return lookUpInA(name(k), failures); };
    const std::size_t end = RunOrderedPass(count, control_.threadsFor(count), control_.watch(),
                                           inB, same_.listedAIsFolderB ? PassStep() : inA);
    if (end == count)
        return countA;
    const std::size_t i = name(end);
    failure = stoppedAt(failures, i, inB_.path(pairs_.nameInB(i)));
    return i;
}

StepAnswer FirstPass::lookUpInB(std::size_t i, Earliest<Failure>& failures)
{
    using Holding = FolderNames::Holding;
    const bool paired = pairs_.pairedA(i);
    const Holding holding = paired ? Holding::Maybe : readingOfB_.holding(in_.namesA[i]);
    const std::optional<FileInfo> b =
        control_.find(inB_, pairs_.nameInB(i), Failure::Step::FindInOther, i, failures,
                      holding != Holding::No, paired ? nullptr : listedStatusInB(i));
    if (!b)
        return StepAnswer::Stop;
    if (!paired)
        need_.noteFound(readingOfB_, holding, *b, in_.namesA[i]);
    // What the second pass may reuse is the answer for A's own name.
    if (same_.folderAIsFolderB && !paired)
        knownForSecond_[i] = known(*b);
    if (!b->isFile()) {
        outcome_[i] = Outcome::OnlyInA;
        need_.noteAloneOfA(in_.namesA[i]);
        return StepAnswer::Done;
    }
    if (same_.listedAIsFolderB) {
        if (same_.folderAIsListedA)
            knownForSecond_[i] = known(*b);
        outcome_[i] = Outcome::InBoth;
        if (in_.details)
            details_[i] = DetailsOfPair(*b, *b, false, false);
        return StepAnswer::Done;
    }
    infoInB_[i] = *b;
    return StepAnswer::Next;
}

StepAnswer FirstPass::lookUpInA(std::size_t i, Earliest<Failure>& failures)
{
    const Path& name = in_.namesA[i];
    const std::optional<FileInfo> a = control_.find(listedA_, name, Failure::Step::ReadSize, i,
                                                    failures, true, listedStatusOfA(i));
    if (!a)
        return StepAnswer::Stop;
    // Listed earlier but gone now: its size cannot be read.
    if (!a->exists()) {
        failures.offer(i, {Failure::Step::ReadSize, listedA_.path(name),
                           std::make_error_code(std::errc::no_such_file_or_directory)});
        return StepAnswer::Stop;
    }
    if (same_.folderAIsListedA)
        knownForSecond_[i] = known(*a);
    if (in_.details)
        details_[i] = DetailsOfPair(*a, infoInB_[i], check_.compareTimes,
                                    check_.resolution == TimeResolution::TwoSeconds);
    switch (CheckPair(*a, infoInB_[i], check_)) {
    case PairVerdict::Same:
        outcome_[i] = Outcome::InBoth;
        break;
    case PairVerdict::Differ:
        outcome_[i] = Outcome::Differs;
        // Alike in size and time, a plain file against a special one.
        if (in_.details && details_[i].reasons() == 0)
            details_[i].setReasons(ContentDiffers);
        break;
    case PairVerdict::ToRead:
        outcome_[i] = Outcome::DataToRead;
        break;
    }
    return StepAnswer::Done;
}

namespace {

// Room in `list` for `count` of `names`: by index into `listing`, where
// that holds them, the list is empty, and it is to hold an eighth of them or
// more (a short list keeps no large listing alive once its holder lets it
// go); else as text.
void prepareList(PathList& list, std::span<const Path> names,
                 const std::shared_ptr<const std::vector<Path>>& listing, std::size_t count)
{
    if (list.empty() && listing && listing->data() == names.data()
        && listing->size() == names.size() && count > 0 && count >= names.size() / 8)
        list = PathList(listing);
    list.reserve(count);
}

void add(PathList& list, std::span<const Path> names, std::size_t i)
{
    if (list.byIndex())
        list.pushIndex(std::uint32_t(i));
    else
        list.push_back(names[i]);
}

} // namespace

void FirstPass::collect(std::size_t end, ComparisonResult& result)
{
    collectDetails(end, result.details);
    const auto first = outcome_.begin();
    const auto last = first + std::ptrdiff_t(end);
    const std::size_t onlyInA = std::size_t(std::count(first, last, Outcome::OnlyInA));
    const std::span<const Path> names = in_.namesA;
    prepareList(result.onlyInA, names, in_.listingA, onlyInA);
    prepareList(result.inBoth, names, in_.listingA, end - onlyInA);
    prepareList(result.differing, names, in_.listingA,
                std::size_t(std::count(first, last, Outcome::Differs)));
    for (std::size_t i = 0; i < end; ++i) {
        switch (outcome_[i]) {
        case Outcome::OnlyInA:
            add(result.onlyInA, names, i);
            break;
        case Outcome::Differs:
            add(result.differing, names, i);
            add(result.inBoth, names, i);
            break;
        case Outcome::DataToRead:
            result.toRead.push_back({result.inBoth.size(), infoInB_[i].size,
                                     pairs_.pairedA(i) ? pairs_.nameInB(i) : Path(),
                                     infoInB_[i].kind});
            [[fallthrough]];
        case Outcome::InBoth:
            add(result.inBoth, names, i);
            break;
        }
    }
}

// The pairs' details, moved down in place over the names of A alone, so that
// the lists and the details are never held twice.
void FirstPass::collectDetails(std::size_t end, ComparisonDetails& details)
{
    if (!in_.details)
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (outcome_[i] == Outcome::OnlyInA)
            continue;
        if (pairs_.pairedA(i))
            details.namesInB.push_back({std::uint32_t(kept), pairs_.nameInB(i)});
        details_[kept++] = details_[i];
    }
    details_.resize(kept);
    details.ofBoth = std::move(details_);
    details_ = {};
}

SecondPass::SecondPass(const ComparisonInput& input, const KnownOfFolders& known,
                       const PassControl& control, const FolderNames& readingOfA,
                       PairingNeed& need, const PairedNames& pairs)
    : in_(input)
    , known_(known)
    , control_(control)
    , readingOfA_(readingOfA)
    , need_(need)
    , pairs_(pairs)
{
}

// B's names that A's listing holds are found by walking both in name order.
std::vector<std::uint32_t> SecondPass::takeWhatFirstLearnt(std::span<const Known> learnt)
{
    const std::size_t countA = in_.namesA.size();
    const std::size_t countB = in_.namesB.size();
    knownInA_.assign(countB, Known::Unknown);
    if (!learnt.empty()) {
        const std::vector<std::uint32_t> orderA = InListingOrder(known_, in_.namesA);
        const std::vector<std::uint32_t> orderB = InListingOrder(known_, in_.namesB);
        if (in_.details)
            inBsListing_.assign(countA, false);
        for (std::size_t i = 0, j = 0; i < countA && j < countB;) {
            const Path& x = in_.namesA[orderA[i]];
            const Path& y = in_.namesB[orderB[j]];
            const int order = ListingOrder(x, y);
            if (order < 0) {
                ++i;
            } else if (order > 0) {
                ++j;
            } else {
                if (in_.details)
                    inBsListing_[orderA[i]] = true;
                // A paired name of B is looked up by its partner's.
                if (!pairs_.pairedB(orderB[j])) {
                    knownInA_[orderB[j]] = learnt[orderA[i]];
                    if (knownInA_[orderB[j]] == Known::NoFile)
                        need_.noteAlone(y);
                }
                ++i;
                ++j;
            }
        }
        for (std::size_t k = 0; k < countB && !pairs_.empty(); ++k) {
            if (const std::optional<std::size_t> i = pairs_.partnerOfB(k))
                knownInA_[k] = learnt[*i];
        }
    }
    std::vector<std::uint32_t> rest;
    for (std::size_t j = 0; j < countB; ++j) {
        if (knownInA_[j] == Known::Unknown)
            rest.push_back(std::uint32_t(j));
    }
    control_.countDone(countB - rest.size());
    return rest;
}

std::size_t SecondPass::run(const std::vector<std::uint32_t>& names, Failure& failure)
{
    using Holding = FolderNames::Holding;
    if (names.empty())
        return in_.namesB.size();
    const FolderLookup inA(in_.folderA, HeldOpenA(known_));
    Earliest<Failure> failures;
    const std::size_t end = RunOrderedPass(
        names.size(), control_.threadsFor(names.size()), control_.watch(), [&](std::size_t k) {
            const std::size_t j = names[k];
            const bool paired = pairs_.pairedB(j);
            const Holding holding = paired ? Holding::Maybe : readingOfA_.holding(in_.namesB[j]);
            const std::optional<FileInfo> a =
                control_.find(inA, pairs_.nameInA(j), Failure::Step::FindInOther, k, failures,
                              holding != Holding::No);
            if (!a)
                return StepAnswer::Stop;
            if (!paired)
                need_.noteFound(readingOfA_, holding, *a, in_.namesB[j]);
            knownInA_[j] = known(*a);
            if (!a->isFile())
                need_.noteAlone(in_.namesB[j]);
            return StepAnswer::Done;
        });
    if (end == names.size())
        return in_.namesB.size();
    const std::size_t endB = names[end];
    failure = stoppedAt(failures, end, inA.path(pairs_.nameInA(endB)));
    return endB;
}

void SecondPass::collect(std::size_t end, ComparisonResult& result) const
{
    const auto first = knownInA_.begin();
    const std::size_t count =
        std::size_t(std::count(first, first + std::ptrdiff_t(end), Known::NoFile));
    prepareList(result.onlyInB, in_.namesB, in_.listingB, count);
    for (std::size_t j = 0; j < end; ++j) {
        if (knownInA_[j] == Known::NoFile)
            add(result.onlyInB, in_.namesB, j);
    }
}

} // namespace kestrim
