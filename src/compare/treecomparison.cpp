#include "compare/treecomparison.h"

#include "contentcomparison.h"
#include "subfolderpairs.h"

#include "fs/directorylisting.h"
#include "fs/folderlookup.h"
#include "parallel/workqueue.h"
#include "seams/seams.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace kestrim {

namespace {

// Which trees a folder of the walk lies in.
enum class Side : unsigned char { Both, OnlyA, OnlyB };

// The resolutions that a pair of folders compares times at, with the
// devices they were taken for.
struct Resolutions {
    TimeResolution a = TimeResolution::Second;
    TimeResolution b = TimeResolution::Second;
    std::uint64_t deviceA = 0;
    std::uint64_t deviceB = 0;
};

// One folder of the walk: a pair of folders, or a folder on one side alone.
struct Folder {
    Side side = Side::Both;
    // Its paths relative to the tops of A and B (empty at the top); only the
    // one of its own side for a folder on one side alone.
    Path inA;
    Path inB;
    // Whether B's files here count for B's list: not where the file system
    // took two of A's folders for this one of B ("Sub" and "sub" on FAT),
    // for all but the first, nor beneath those, so that no file of B is
    // listed twice.
    bool countsB = true;
    // The folders above it on each side, to tell a loop.
    std::vector<FolderIdentity> aboveA;
    std::vector<FolderIdentity> aboveB;
    // How finely each side's file system keeps times, as taken for the
    // device that its folder above lies on (0 at the top, where it is the
    // tops' own): a folder on another device (a mount inside the tree) asks
    // for its own.
    Resolutions resolutions;

    // What exclusions left out here.
    ExcludedCounts excluded;

    // Set by the thread that walks it: its own files' lists (or the
    // failure that stopped it there), and its subfolders, by index of the
    // walk's folders, in walk order. The lists hold the files' names: each
    // is joined under the folder's path (A's, B's for B's list) as the
    // lists are put together.
    bool walked = false;
    ComparisonResult lists;
    std::vector<std::size_t> subfolders;
};

Path under(const Path& folder, const Path& name)
{
    return folder.empty() ? name : JoinPath(folder, name);
}

// Leaves out of `names` those that `exclusions` match beneath `folder`
// (folders where `areFolders`), with their statuses where given; answers how
// many it left out.
std::size_t leaveOut(const Exclusions& exclusions, const Exclusions::Folder& folder,
                     std::vector<Path>& names, std::vector<FileInfo>* statuses, bool areFolders)
{
    const bool withStatuses = statuses && statuses->size() == names.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (exclusions.excludes(folder, names[i], areFolders))
            continue;
        if (kept != i) {
            names[kept] = std::move(names[i]);
            if (withStatuses)
                (*statuses)[kept] = (*statuses)[i];
        }
        ++kept;
    }
    const std::size_t left = names.size() - kept;
    names.resize(kept);
    if (withStatuses)
        statuses->resize(kept);
    return left;
}

bool contains(const std::vector<FolderIdentity>& folders, const FolderIdentity& folder)
{
    return folder.known() && std::find(folders.begin(), folders.end(), folder) != folders.end();
}

// The readings of a pair of folders, read into folder after folder, so that
// a walk makes the lists of its readings about once a thread, not once a
// folder. Lent to one folder's walk at a time, which empties them as it ends
// (the names, the open folders); they keep their room but after a large
// folder. The walk holds them, not each thread: what a thread keeps to its
// end is let go as it exits, where MinGW's runtime under Wine has been seen
// to hang the process's exit.
class ReadingsPool {
    struct Readings {
        FolderReading a;
        FolderReading b;
    };

public:
    class Lent {
    public:
        explicit Lent(ReadingsPool& pool)
            : pool_(pool)
            , readings_(pool.take())
        {
        }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        ~Lent()
        {
            letGo(readings_->a);
            letGo(readings_->b);
            pool_.give(std::move(readings_));
        }

        FolderReading& a() { return readings_->a; }
        FolderReading& b() { return readings_->b; }

    private:
        ReadingsPool& pool_;
        std::unique_ptr<Readings> readings_;
    };

private:
    std::unique_ptr<Readings> take()
    {
        const std::lock_guard lock(mutex_);
        if (free_.empty())
            return std::make_unique<Readings>();
        std::unique_ptr<Readings> readings = std::move(free_.back());
        free_.pop_back();
        return readings;
    }

    void give(std::unique_ptr<Readings> readings)
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(readings));
    }

    static void letGo(FolderReading& reading)
    {
        // Room for as many names as most folders hold, kept.
        constexpr std::size_t kNamesKept = 4096;
        if (reading.files.capacity() > kNamesKept || reading.folders.capacity() > kNamesKept
            || reading.leftOut.capacity() > kNamesKept
            || reading.hiddenFolders.capacity() > kNamesKept
            || reading.linkedFolders.capacity() > kNamesKept)
            reading = {};
        else
            reading.clear();
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Readings>> free_;
};

// Walks let go by a cancel while their threads still waited for requests
// in flight, and not ended yet.
std::mutex lettingGo;
std::condition_variable letGo;
std::size_t walksLetGo = 0;

// The walk: folders are tasks of a work queue, taken by as many threads
// of the process's source as it may use, each folder's task queueing its
// subfolders' as it is walked; the lists are put together in walk order
// once every folder is walked.
//
// The top is walked on the caller's thread. Where it has subfolders and
// more threads may be used, threads drawn from the source take the
// folders, and the caller's thread keeps watch: it hands them its cancel
// and takes their counts. Once cancelled, it waits a moment for the
// requests in flight; where they wait longer (in a queue of the file
// system's own, as FUSE keeps lookups in one folder), it returns the lists
// walked so far without them, and the tasks end on their own, holding the
// walk until then.
class TreeWalk : public std::enable_shared_from_this<TreeWalk> {
public:
    TreeWalk(const TreeInput& input, TimeResolution resolutionA, TimeResolution resolutionB,
             ComparisonMonitor* monitor)
        : in_(input)
        , resolutionA_(resolutionA)
        , resolutionB_(resolutionB)
        , caller_(monitor)
        , monitor_(monitor)
        , most_(input.threads != 0 ? input.threads : ThreadSource::kDefaultLimit + 1)
    {
        if (!input.outputFolder.empty()) {
            outputInA_ = PathBeneath(input.folderA, input.outputFolder);
            outputInB_ = PathBeneath(input.folderB, input.outputFolder);
        }
    }

    ~TreeWalk()
    {
        if (letGo_) {
            const std::lock_guard lock(lettingGo);
            --walksLetGo;
            letGo.notify_all();
        }
    }

    ComparisonResult run()
    {
        folders_.push_back({});
        folders_.front().resolutions = {resolutionA_, resolutionB_, 0, 0};
        // The top alone on this thread: a tree without subfolders starts
        // no other.
        if (cancelled())
            return collect();
        const std::vector<std::size_t> subfolders = walkFolder(0);
        if (subfolders.empty() || cancelled())
            return collect();
        // The folders beneath are reached from the tops as opened once now,
        // not by opening each top's path again for every folder.
        heldA_ = HoldTop(in_.folderA).heldTop;
        heldB_ = HoldTop(in_.folderB).heldTop;
        // The caller's thread keeps watch over threads drawn from the
        // source, or walks on alone where it may use no other or the
        // source gives none.
        if (most_ > 1 && startWatched(subfolders))
            return watch();
        queue_ = WorkQueue::make(ThreadSource::shared(), 0);
        for (const std::size_t index : subfolders)
            post(index);
        queue_->runHere();
        return collect();
    }

private:
    // Looked at before each request. A watched walk's threads look at the
    // caller's cancel themselves while the caller waits for them, so that
    // they see it at once, and hand it to the walk's own monitor, which the
    // comparisons of its folders look at.
    bool cancelled() const
    {
        if (!watched_)
            return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
        if (own_.cancelled.load(std::memory_order_relaxed))
            return true;
        const std::lock_guard lock(callerMutex_);
        if (letGo_ || !caller_ || !caller_->cancelled.load(std::memory_order_relaxed))
            return false;
        own_.cancelled = true;
        return true;
    }

    // A cancel is looked at before each request a folder's walk makes, so
    // that a thread gives up its folder after the request in flight.
    static Failure cancelledAt(Failure::Step step, const Path& path)
    {
        return {step, path, std::make_error_code(std::errc::operation_canceled)};
    }

    void count(std::atomic<std::size_t> ComparisonMonitor::*counter, std::size_t n) const
    {
        if (monitor_)
            (monitor_->*counter).fetch_add(n, std::memory_order_relaxed);
    }

    // Queues the walk of the folder at `index`.
    void post(std::size_t index)
    {
        queue_->post([walk = shared_from_this(), index] {
            if (walk->cancelled())
                return;
            for (const std::size_t subfolder : walk->walkFolder(index))
                walk->post(subfolder);
        });
    }

    // Walks the folder at `index` and answers its subfolders, in walk order,
    // by their index.
    std::vector<std::size_t> walkFolder(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        Folder& folder = folders_[index];
        lock.unlock();
        std::vector<Folder> subfolders = walk(folder);
        lock.lock();
        std::vector<std::size_t> indices;
        indices.reserve(subfolders.size());
        for (Folder& subfolder : subfolders) {
            indices.push_back(folders_.size());
            folders_.push_back(std::move(subfolder));
        }
        folder.subfolders = indices;
        folder.walked = true;
        return indices;
    }

    // Hands the walk of `subfolders` to threads drawn from the source,
    // where it gives one: they count on a monitor of the walk's, which
    // outlives the caller's. The caller's thread among the walk's threads,
    // the queue may draw one fewer.
    bool startWatched(const std::vector<std::size_t>& subfolders)
    {
        {
            const std::lock_guard lock(mutex_);
            if (caller_) {
                own_.done = caller_->done.load();
                own_.total = caller_->total.load();
                own_.foldersRead = caller_->foldersRead.load();
            }
            watched_ = true;
            monitor_ = &own_;
        }
        queue_ = WorkQueue::make(ThreadSource::shared(), most_ - 1);
        for (const std::size_t index : subfolders)
            post(index);
        if (queue_->drawn())
            return true;
        // No thread to be had: no task started, and the caller's thread
        // takes them on its own monitor.
        const std::lock_guard lock(mutex_);
        watched_ = false;
        monitor_ = caller_;
        return false;
    }

    // The caller's counts, as the walk's threads made them.
    void handOn() const
    {
        if (!caller_)
            return;
        caller_->done = own_.done.load();
        caller_->total = own_.total.load();
        caller_->foldersRead = own_.foldersRead.load();
    }

    // Keeps watch over a walk that threads of the source make (see the
    // class).
    ComparisonResult watch()
    {
        // How often the counts are handed on, and how long requests in
        // flight are waited for once cancelled.
        constexpr auto kTick = std::chrono::milliseconds(50);
        constexpr auto kGrace = std::chrono::milliseconds(100);
        for (;;) {
            handOn();
            if (caller_ && caller_->cancelled.load(std::memory_order_relaxed)) {
                own_.cancelled = true;
                queue_->cancel();
                if (queue_->waitIdle(kGrace))
                    break;
                {
                    const std::lock_guard count(lettingGo);
                    ++walksLetGo;
                }
                {
                    // From here on no thread of the walk looks at the
                    // caller's monitor.
                    const std::lock_guard link(callerMutex_);
                    letGo_ = true;
                }
                // The folders still being walked add to the walk's folders
                // as they end.
                const std::lock_guard lock(mutex_);
                ComparisonResult result = collect();
                handOn();
                return result;
            }
            if (queue_->waitIdle(kTick))
                break;
        }
        handOn();
        return collect();
    }

    // The tops are the folder texts as given; what lies beneath them is
    // reached from them without passing through a link, from the tops as
    // held open once the walk goes beneath them.
    TreePath placeInA(const Folder& folder) const { return {in_.folderA, folder.inA, heldA_}; }
    TreePath placeInB(const Folder& folder) const { return {in_.folderB, folder.inB, heldB_}; }
    Path pathInA(const Folder& folder) const { return placeInA(folder).joined(); }
    Path pathInB(const Folder& folder) const { return placeInB(folder).joined(); }

    // Reads a folder of the walk. A link where the walk found a folder is a
    // folder swapped for a link since: nothing is read through it.
    Failure readFolder(const TreePath& place, DirectoryListing::Filter filter,
                       FolderReading& reading) const
    {
        Failure failure =
            ReadFolder(place, filter, reading, monitor_ ? &monitor_->cancelled : nullptr);
        if (failure.reason == FileErrc::LinkInPlaceOfFolderToRead)
            failure.reason = make_error_code(FileErrc::FolderBecameLink);
        return failure;
    }

    // Walks one folder (reads it, compares its files) and answers its
    // subfolders, in walk order.
    std::vector<Folder> walk(Folder& folder)
    {
        switch (folder.side) {
        case Side::Both:
            return walkPair(folder);
        case Side::OnlyA:
            return walkOneSide(folder, placeInA(folder), DirectoryListing::Filter::AllFiles,
                               folder.inA, folder.aboveA, folder.lists.onlyInA);
        case Side::OnlyB:
            return walkOneSide(folder, placeInB(folder), DirectoryListing::Filter::PlainFiles,
                               folder.inB, folder.aboveB, folder.lists.onlyInB);
        }
        return {};
    }

    std::vector<Folder> walkOneSide(Folder& folder, const TreePath& place,
                                    DirectoryListing::Filter filter, const Path& relative,
                                    const std::vector<FolderIdentity>& above,
                                    PathList& only)
    {
        if (cancelled()) {
            folder.lists.failure = cancelledAt(Failure::Step::ReadFolder, place.joined());
            return {};
        }
        ReadingsPool::Lent readings(readings_);
        FolderReading& reading = readings.a();
        if (Failure failure = readFolder(place, filter, reading)) {
            folder.lists.failure = std::move(failure);
            return {};
        }
        count(&ComparisonMonitor::foldersRead, 1);
        if (contains(above, reading.identity))
            return {};
        return listOneSide(folder.side, reading, relative, above, only, folder.excluded);
    }

    // A folder on `side` alone, as read: all its files go to that side's
    // list (`only`), and its subfolders are on that side alone too.
    std::vector<Folder> listOneSide(Side side, FolderReading& reading, const Path& relative,
                                    const std::vector<FolderIdentity>& above, PathList& only,
                                    ExcludedCounts& excluded)
    {
        if (in_.exclusions && !in_.exclusions->empty()) {
            const Exclusions::Folder here(*in_.exclusions, relative);
            excluded.files += leaveOut(*in_.exclusions, here, reading.files, nullptr, false);
            excluded.folders += leaveOut(*in_.exclusions, here, reading.folders, nullptr, true);
        }
        count(&ComparisonMonitor::total, reading.files.size());
        count(&ComparisonMonitor::done, reading.files.size());
        only = PathList(reading.files);
        std::vector<Folder> subfolders;
        subfolders.reserve(reading.folders.size());
        for (const Path& name : reading.folders) {
            Folder subfolder;
            subfolder.side = side;
            (side == Side::OnlyA ? subfolder.inA : subfolder.inB) = under(relative, name);
            auto& aboveIt = side == Side::OnlyA ? subfolder.aboveA : subfolder.aboveB;
            aboveIt = above;
            aboveIt.push_back(reading.identity);
            if (!isOutput(subfolder))
                subfolders.push_back(std::move(subfolder));
        }
        return subfolders;
    }

    std::vector<Folder> walkPair(Folder& folder)
    {
        const TreePath placeA = placeInA(folder);
        const TreePath placeB = placeInB(folder);
        const Path pathA = placeA.joined();
        const Path pathB = placeB.joined();
        ReadingsPool::Lent readings(readings_);
        FolderReading& a = readings.a();
        FolderReading& b = readings.b();
        Failure failure = cancelled()
            ? cancelledAt(Failure::Step::ReadFolder, pathA)
            : readFolder(placeA, DirectoryListing::Filter::AllFiles, a);
        if (!failure) {
            count(&ComparisonMonitor::foldersRead, 1);
            failure = cancelled()
                ? cancelledAt(Failure::Step::ReadFolder, pathA)
                : readFolder(placeB, DirectoryListing::Filter::PlainFiles, b);
        }
        if (failure) {
            folder.lists.failure = std::move(failure);
            return {};
        }
        count(&ComparisonMonitor::foldersRead, 1);
        // A loop ends the walk of the side that loops, there; the other
        // side's folder is walked as a folder on its side alone, so that
        // nothing it holds is dropped.
        const bool loopsA = contains(folder.aboveA, a.identity);
        const bool loopsB = contains(folder.aboveB, b.identity);
        if (loopsA && loopsB)
            return {};
        if (loopsB)
            return listOneSide(Side::OnlyA, a, folder.inA, folder.aboveA, folder.lists.onlyInA,
                               folder.excluded);
        // B's files here count for another folder of A's, where they do not
        // for this one.
        if (loopsA && !folder.countsB)
            return {};
        if (loopsA)
            return listOneSide(Side::OnlyB, b, folder.inB, folder.aboveB, folder.lists.onlyInB,
                               folder.excluded);

        if (in_.exclusions && !in_.exclusions->empty()) {
            const Exclusions& exclusions = *in_.exclusions;
            const Exclusions::Folder inA(exclusions, folder.inA);
            const Exclusions::Folder inB(exclusions, folder.inB);
            ExcludedCounts& excluded = folder.excluded;
            excluded.files += leaveOut(exclusions, inA, a.files, &a.statuses, false);
            excluded.files += leaveOut(exclusions, inB, b.files, &b.statuses, false);
            excluded.folders += leaveOut(exclusions, inA, a.folders, nullptr, true);
            excluded.folders += leaveOut(exclusions, inB, b.folders, nullptr, true);
        }

        if (in_.compareTimes) {
            Resolutions& r = folder.resolutions;
            takeResolution(r.a, r.deviceA, a.identity, pathA);
            takeResolution(r.b, r.deviceB, b.identity, pathB);
        }

        // A folder of many files has its lookups spread over threads of its
        // own; most folders of a tree hold few, and the walk's threads keep
        // the device busy.
        constexpr std::size_t kNamesForThreads = 256;
        const bool many = a.files.size() + b.files.size() >= kNamesForThreads;
        folder.lists = RunComparison({.namesA = a.files,
                                      .listedFolderA = pathA,
                                      .namesB = b.files,
                                      .folderA = pathA,
                                      .folderB = pathB,
                                      .compareTimes = in_.compareTimes,
                                      .threads = many && in_.threads != 1 ? 0u : 1u,
                                      .contents = in_.compareContents
                                                      ? ComparisonInput::Contents::List
                                                      : ComparisonInput::Contents::Skip,
                                      .details = in_.details},
                                     {.leftOutOfB = b.leftOut,
                                      .statusesOfA = a.statuses,
                                      .statusesOfB = b.statuses,
                                      // Just read here: looked up in and
                                      // paired as read, not read once more.
                                      .walked = WalkedPair{a, b},
                                      .resolutionA = folder.resolutions.a,
                                      .resolutionB = folder.resolutions.b},
                                     monitor_);
        if (!folder.countsB)
            folder.lists.onlyInB.clear();
        // B's path of a pair, relative to B's top, where it is not A's: the
        // name is paired, or the folder is (found by its case or composed
        // otherwise).
        const bool sameFolderNames = folder.inA.native() == folder.inB.native();
        for (ContentPair& pair : folder.lists.toRead) {
            if (!pair.nameInB.empty())
                pair.nameInB = under(folder.inB, pair.nameInB);
            else if (!sameFolderNames)
                pair.nameInB = under(folder.inB, folder.lists.inBoth[pair.inBoth]);
        }
        if (in_.details)
            namesUnderB(folder, sameFolderNames);
        if (folder.lists.failure)
            return {};
        return pairSubfolders(folder, pathB, a, b);
    }

    // The subfolders of a pair, as `PairSubfolders` pairs them, in walk
    // order. The lookups go to B's folder as the reading opened it.
    std::vector<Folder> pairSubfolders(Folder& folder, const Path& pathB, const FolderReading& a,
                                       const FolderReading& b)
    {
        const FolderLookup inB(pathB, b.folder);
        const std::optional<std::vector<SubfolderPair>> pairs = PairSubfolders(
            a.folders, {.folders = b.folders, .hidden = b.hiddenFolders, .leftOut = b.leftOut},
            [&](const Path& name) -> std::optional<FoundInB> {
                if (seams::beforeLookup)
                    seams::beforeLookup(inB.path(name),
                                        monitor_ ? monitor_->cancelled : seams::neverCancelled);
                if (cancelled()) {
                    folder.lists.failure = cancelledAt(Failure::Step::FindInOther, inB.path(name));
                    return std::nullopt;
                }
                Failure failure;
                const FileInfo found = inB.query(name, failure, Failure::Step::FindInOther);
                if (failure) {
                    folder.lists.failure = std::move(failure);
                    return std::nullopt;
                }
                if (found.kind == FileInfo::Kind::None)
                    return FoundInB::Nothing;
                return found.kind == FileInfo::Kind::Directory ? FoundInB::Folder : FoundInB::Other;
            });
        if (!pairs)
            return {};

        const auto above = [](std::vector<FolderIdentity> folders, const FolderIdentity& id) {
            folders.push_back(id);
            return folders;
        };
        std::vector<Folder> walkOrder;
        walkOrder.reserve(pairs->size());
        for (const SubfolderPair& pair : *pairs) {
            Folder subfolder;
            subfolder.side = !pair.inB ? Side::OnlyA : !pair.inA ? Side::OnlyB : Side::Both;
            // B's files here count for another folder of A's, where they do
            // not for this one: so do those of B's subfolders alone.
            if (subfolder.side == Side::OnlyB && !folder.countsB)
                continue;
            if (pair.inA) {
                subfolder.inA = under(folder.inA, *pair.inA);
                subfolder.aboveA = above(folder.aboveA, a.identity);
            }
            if (pair.inB) {
                subfolder.inB = under(folder.inB, *pair.inB);
                subfolder.aboveB = above(folder.aboveB, b.identity);
            }
            if (subfolder.side == Side::Both) {
                subfolder.countsB = folder.countsB && pair.countsB;
                subfolder.resolutions = folder.resolutions;
            }
            if (!isOutput(subfolder))
                walkOrder.push_back(std::move(subfolder));
        }
        return walkOrder;
    }

    // The resolution of the file system that holds the folder `path`, read
    // as `identity`, where `device` (the one `resolution` was taken for) is
    // another: a mount inside the tree. At the top the tops' own stands; a
    // tree on one file system asks nothing more. Each device is asked once
    // a walk.
    void takeResolution(TimeResolution& resolution, std::uint64_t& device,
                        const FolderIdentity& identity, const Path& path)
    {
        if (!identity.known() || identity.device == device)
            return;
        if (device == 0) {
            device = identity.device;
            return;
        }
        device = identity.device;
        {
            const std::lock_guard lock(mutex_);
            if (const auto known = resolutionOf_.find(device); known != resolutionOf_.end()) {
                resolution = known->second;
                return;
            }
        }
        resolution = FolderTimeResolution(path);
        const std::lock_guard lock(mutex_);
        resolutionOf_.emplace(device, resolution);
    }

    // B's names of a folder's pairs, relative to B's top, where they are not
    // A's: paired or otherwise named by the file system, or in a folder
    // named otherwise.
    static void namesUnderB(Folder& folder, bool sameFolderNames)
    {
        ComparisonDetails& details = folder.lists.details;
        std::vector<NameInB> names;
        std::size_t given = 0;
        for (std::size_t k = 0; k < folder.lists.inBoth.size(); ++k) {
            if (given < details.namesInB.size() && details.namesInB[given].inBoth == k)
                names.push_back(
                    {std::uint32_t(k), under(folder.inB, details.namesInB[given++].name)});
            else if (!sameFolderNames)
                names.push_back({std::uint32_t(k), under(folder.inB, folder.lists.inBoth[k])});
        }
        details.namesInB = std::move(names);
    }

    // The lists in walk order, up to the first folder that failed or was
    // not walked, each name joined under its folder's path. Each list is
    // made at its full size at once, and each folder's own lists are let go
    // as they are moved in: the names of a large walk are held once, and
    // the paths of its folders once a folder, without a second, growing copy
    // of the lists.
    ComparisonResult collect()
    {
        ComparisonResult result;
        constexpr std::array lists = {&ComparisonResult::differing, &ComparisonResult::onlyInA,
                                      &ComparisonResult::inBoth, &ComparisonResult::onlyInB};
        std::vector<std::size_t> order;
        std::array<std::size_t, lists.size()> sizes{};
        std::array<std::size_t, lists.size()> characters{};
        std::vector<std::size_t> pending{0};
        while (!pending.empty()) {
            const std::size_t index = pending.back();
            pending.pop_back();
            Folder& folder = folders_[index];
            if (!folder.walked) {
                result.failure = {Failure::Step::ReadFolder,
                                  folder.side == Side::OnlyB ? pathInB(folder) : pathInA(folder),
                                  std::make_error_code(std::errc::operation_canceled)};
                break;
            }
            order.push_back(index);
            result.excluded.files += folder.excluded.files;
            result.excluded.folders += folder.excluded.folders;
            for (std::size_t k = 0; k < lists.size(); ++k) {
                const PathList& list = folder.lists.*lists[k];
                const std::size_t under = folderOf(folder, lists[k]).native().size();
                sizes[k] += list.size();
                characters[k] += list.characters() + (under == 0 ? 0 : list.size() * (under + 1));
            }
            if (folder.lists.failure) {
                result.failure = std::move(folder.lists.failure);
                break;
            }
            pending.insert(pending.end(), folder.subfolders.rbegin(), folder.subfolders.rend());
        }
        for (std::size_t k = 0; k < lists.size(); ++k)
            (result.*lists[k]).reserve(sizes[k], characters[k]);
        for (const std::size_t index : order) {
            for (ContentPair& pair : folders_[index].lists.toRead) {
                pair.inBoth += result.inBoth.size();
                result.toRead.push_back(std::move(pair));
            }
            std::exchange(folders_[index].lists.toRead, {});
            ComparisonDetails& details = folders_[index].lists.details;
            for (NameInB& name : details.namesInB) {
                name.inBoth += std::uint32_t(result.inBoth.size());
                result.details.namesInB.push_back(std::move(name));
            }
            result.details.ofBoth.append(std::move(details.ofBoth));
            details = {};
            for (const auto list : lists)
                (result.*list).appendUnder(folderOf(folders_[index], list).native(),
                                           std::move(folders_[index].lists.*list));
        }
        return result;
    }

    // The path, relative to its top, that the names of a folder's `list`
    // lie under: B's for B's list, else A's.
    static const Path& folderOf(const Folder& folder, PathList ComparisonResult::*list)
    {
        return list == &ComparisonResult::onlyInB ? folder.inB : folder.inA;
    }

    // Whether a subfolder is the output folder, which is not walked.
    bool isOutput(const Folder& folder) const
    {
        return (outputInA_ && folder.side != Side::OnlyB && folder.inA == *outputInA_)
            || (outputInB_ && folder.side != Side::OnlyA && folder.inB == *outputInB_);
    }

    // The walk's own copy: its threads may outlive the call.
    const TreeInput in_;
    // The output folder's path beneath A's top and B's, where it lies there.
    std::optional<Path> outputInA_;
    std::optional<Path> outputInB_;
    // The tops as held open for the folders beneath them (see `HoldTop`);
    // set before any of those is walked.
    std::shared_ptr<const NativeHandle> heldA_;
    std::shared_ptr<const NativeHandle> heldB_;
    const TimeResolution resolutionA_;
    const TimeResolution resolutionB_;
    // The caller's monitor, and the one the walk counts on and looks at:
    // the caller's, or its own once threads of its own walk (`watched_`).
    ComparisonMonitor* const caller_;
    ComparisonMonitor* monitor_;
    mutable ComparisonMonitor own_;
    bool watched_ = false;
    // Let go by a cancel before its threads ended: then they no longer look
    // at the caller's monitor. Set and looked at under `callerMutex_`.
    mutable std::mutex callerMutex_;
    bool letGo_ = false;
    const unsigned most_;

    // Guards the walk's folders (not what a folder being walked holds) and
    // the resolutions.
    std::mutex mutex_;
    // Every folder found so far; a deque, so that a folder being walked
    // stays where it is while others are added.
    std::deque<Folder> folders_;
    ReadingsPool readings_;
    std::shared_ptr<WorkQueue> queue_;
    // The resolutions of the devices of mounts inside the trees.
    std::map<std::uint64_t, TimeResolution> resolutionOf_;
};

} // namespace

ComparisonResult CompareTrees(const TreeInput& input, ComparisonMonitor* monitor)
{
    if (!input.compareTimes)
        return CompareTrees(input, TimeResolution::Second, TimeResolution::Second, monitor);
    return CompareTrees(input, FolderTimeResolution(input.folderA),
                        FolderTimeResolution(input.folderB), monitor);
}

ComparisonResult CompareTrees(const TreeInput& input, TimeResolution resolutionA,
                              TimeResolution resolutionB, ComparisonMonitor* monitor)
{
    if (monitor) {
        monitor->done = 0;
        monitor->total = 0;
        monitor->foldersRead = 0;
    }
    ComparisonResult result =
        std::make_shared<TreeWalk>(input, resolutionA, resolutionB, monitor)->run();
    if (input.compareContents)
        CompareContents({input.folderA, input.folderB}, result, monitor);
    return result;
}

} // namespace kestrim

namespace kestrim {

bool WalksLetGo()
{
    const std::lock_guard lock(lettingGo);
    return walksLetGo != 0;
}

void WaitForWalksLetGo()
{
    std::unique_lock lock(lettingGo);
    letGo.wait(lock, [] { return walksLetGo == 0; });
}

} // namespace kestrim
