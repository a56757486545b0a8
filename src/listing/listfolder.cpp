#include "listing/listfolder.h"

#include "fs/caserule.h"
#include "fs/directorylisting.h"
#include "contentcomparison.h"
#include "fs/filecontents.h"
#include "fs/filehash.h"
#include "fs/folderlookup.h"
#include "fs/namesort.h"
#include "listing/listingfile.h"
#include "parallel/orderedpass.h"
#include "parallel/threadsource.h"
#include "parallel/workqueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <optional>
#include <mutex>
#include <system_error>
#include <utility>

namespace kestrim {

namespace {

std::int64_t nanoseconds(const FileInfo& info)
{
    return info.modified * 1'000'000'000 + info.modifiedNanoseconds;
}

std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Failure cancelledAt(Failure::Step step, const Path& path)
{
    return {step, path, std::make_error_code(std::errc::operation_canceled)};
}

// One folder of the walk.
struct Folder {
    // Relative to the top (empty at the top).
    Path relative;
    // Where it comes in walk order: its number among its parent's
    // subfolders, after its parent's place.
    std::vector<std::uint32_t> place;
    // The folders above it, to tell a loop.
    std::vector<FolderIdentity> above;
    // Set by the thread that lists it: that it started, its own entries (or
    // the failure that stopped it there) and its walked subfolders, by index
    // of the walk's folders, in walk order. The entries move to the listing
    // once taken.
    bool started = false;
    bool listed = false;
    std::vector<ListingEntry> entries;
    PathList names;
    Failure failure;
    std::vector<std::size_t> subfolders;
};

// The walk: folders are tasks of a work queue, each listing its entries and
// queueing its subfolders; the entries are taken into the listing in walk
// order as the folders before them are listed (see take).
class FolderWalk : public std::enable_shared_from_this<FolderWalk> {
public:
    // With `writer`, each folder's entries are written as they are taken,
    // and the listing answered by `run` stays empty.
    FolderWalk(const ListFolderInput& input, ComparisonMonitor* monitor,
               ListingWriter* writer = nullptr)
        : in_(input)
        , monitor_(monitor)
        , writer_(writer)
        , most_(input.threads != 0 ? input.threads : ThreadSource::kDefaultLimit + 1)
    {
        // The file the listing is saved in, where it lies in the tree: the
        // next listing would otherwise differ from the tree by it.
        if (!input.savedIn.empty()) {
            const Path parent = input.savedIn.parent_path().empty() ? Path(".")
                                                                    : input.savedIn.parent_path();
            std::error_code ignored;
            if (const std::optional<Path> beneath = PathBeneath(input.folder, parent)) {
                ownFolder_ = *beneath;
                ownFile_ = input.savedIn.filename();
            } else if (std::filesystem::equivalent(input.folder, parent, ignored)) {
                ownFile_ = input.savedIn.filename();
            }
            // The file being written meanwhile, under its temporary name.
            if (ownFile_ && writer)
                ownTemporary_ = writer->temporaryName();
        }
    }

    SavedListing run(Failure& failure)
    {
        folders_.emplace_back();
        const std::vector<std::size_t> subfolders = listFolder(0);
        if (!subfolders.empty() && in_.recursive && !cancelled()) {
            queue_ = WorkQueue::make(ThreadSource::shared(), most_ > 1 ? most_ - 1 : 0);
            for (const std::size_t index : subfolders)
                post(index);
            queue_->runHere();
        }
        const std::lock_guard lock(mutex_);
        take();
        if (failure_)
            failure = std::move(failure_);
        else if (!next_.empty())
            failure = cancelledAt(Failure::Step::ReadFolder,
                                  TreePath(in_.folder, folders_[next_.back()].relative).joined());
        return std::move(listing_);
    }

private:
    bool cancelled() const
    {
        return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
    }

    void count(std::atomic<std::size_t> ComparisonMonitor::*counter, std::size_t n) const
    {
        if (monitor_)
            (monitor_->*counter).fetch_add(n, std::memory_order_relaxed);
    }

    // Queues the folder at `index`. Each task of the queue lists the folder
    // that comes first in walk order of those waiting, not the one it was
    // queued for: taken in the order the parents happened to end, the
    // folders would be listed far ahead of the one the listing waits for,
    // and held until it is taken (most of a tree where many more threads
    // than processors walk it from memory).
    void post(std::size_t index)
    {
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(index);
            std::push_heap(waiting_.begin(), waiting_.end(), laterInWalk());
        }
        queue_->post([walk = shared_from_this()] {
            if (walk->cancelled())
                return;
            std::size_t first;
            {
                const std::lock_guard lock(walk->mutex_);
                std::pop_heap(walk->waiting_.begin(), walk->waiting_.end(), walk->laterInWalk());
                first = walk->waiting_.back();
                walk->waiting_.pop_back();
                // The listing has ended with a failure (a folder, or the
                // file it is written in): nothing more is read, nor held.
                if (walk->failure_)
                    return;
            }
            for (const std::size_t subfolder : walk->listFolder(first))
                walk->post(subfolder);
        });
    }

    // Orders the waiting folders as a heap whose top comes first in walk
    // order. Under `mutex_`.
    struct LaterInWalk {
        const std::deque<Folder>* folders;
        bool operator()(std::size_t x, std::size_t y) const
        {
            return (*folders)[y].place < (*folders)[x].place;
        }
    };
    LaterInWalk laterInWalk() const { return {&folders_}; }

    std::vector<std::size_t> listFolder(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        Folder& folder = folders_[index];
        folder.started = true;
        lock.unlock();
        std::vector<Folder> subfolders = list(folder);
        lock.lock();
        std::vector<std::size_t> indices;
        indices.reserve(subfolders.size());
        for (Folder& subfolder : subfolders) {
            indices.push_back(folders_.size());
            folders_.push_back(std::move(subfolder));
        }
        folder.subfolders = indices;
        folder.listed = true;
        ++listed_;
        take();
        waitWhileFarAhead(lock);
        return indices;
    }

    // Where the folders listed but not yet taken are many, and the one the
    // listing waits for is being read, waits a moment for it: where many
    // more threads than processors walk a tree the system has in memory,
    // the thread reading that folder may wait its turn while the others
    // read on, and what they read is held until it is taken. A folder not
    // yet started is never waited for (only a free thread can take it).
    // Under `mutex_`, held by `lock`.
    void waitWhileFarAhead(std::unique_lock<std::mutex>& lock)
    {
        constexpr std::size_t kFoldersAhead = 256;
        constexpr auto kMoment = std::chrono::milliseconds(10);
        if (listed_ - taken_ <= kFoldersAhead || next_.empty() || failure_)
            return;
        const Folder& awaited = folders_[next_.back()];
        if (awaited.started && !awaited.listed)
            taking_.wait_for(lock, kMoment);
    }

    // Moves the entries of the folders listed so far into the listing, in
    // walk order, up to the first folder not listed or that failed: the
    // queue takes folders in about that order, so few wait to be taken,
    // and the entries of a large tree are not held twice. Under `mutex_`.
    void take()
    {
        while (!next_.empty() && !failure_) {
            Folder& folder = folders_[next_.back()];
            if (!folder.listed)
                return;
            next_.pop_back();
            ++taken_;
            if (writer_) {
                for (std::size_t k = 0; k < folder.entries.size() && !failure_; ++k)
                    failure_ = writer_->add(folder.names[k], folder.entries[k]);
                if (failure_)
                    return;
            } else {
                makeRoom(folder);
                listing_.entries.insert(listing_.entries.end(), folder.entries.begin(),
                                        folder.entries.end());
                listing_.names.append(std::move(folder.names));
            }
            if (folder.failure) {
                failure_ = std::move(folder.failure);
                return;
            }
            next_.insert(next_.end(), folder.subfolders.rbegin(), folder.subfolders.rend());
            // What the folder held is moved out whole and let go here: a
            // list assigned an empty one (`= {}`) keeps its room, and so
            // does a text an empty one is moved to, some kilobytes a folder,
            // tens of MiB for a tree of ten thousand folders. Once taken,
            // nothing reads the folder again.
            {
                const Folder gone = std::move(folder);
            }
            taking_.notify_all();
        }
    }

    // Where the listing has no room for `folder`'s entries, room for as
    // many as the folders found so far hold at the rate of those taken, and
    // a quarter more: once the walk has found most folders, the lists grow
    // once more at most, instead of doubling to the end with the old and
    // the new list both held each time. Room not filled costs address
    // space, not memory. Under `mutex_`.
    void makeRoom(const Folder& folder)
    {
        const std::size_t count = listing_.entries.size() + folder.entries.size();
        const std::size_t characters = listing_.names.characters() + folder.names.characters();
        if (count <= listing_.entries.capacity()
            && characters <= listing_.names.characterCapacity())
            return;
        const std::size_t folders = std::max<std::size_t>(folders_.size(), taken_ + 1);
        const auto expected = [&](std::size_t sofar, std::size_t capacity) {
            const std::size_t estimate = sofar / (taken_ + 1) * folders / 4 * 5;
            return std::max({sofar, 2 * capacity, estimate});
        };
        const std::size_t entries = expected(count, listing_.entries.capacity());
        listing_.entries.reserve(entries);
        listing_.names.reserve(entries - listing_.names.size(),
                               expected(characters, listing_.names.characterCapacity())
                                   - listing_.names.characters());
    }

    Path under(const Folder& folder, const Path& name) const
    {
        return folder.relative.empty() ? name : JoinPath(folder.relative, name);
    }

    // Reads one folder, looks up each of its files, and answers the
    // subfolders to walk, in walk order.
    std::vector<Folder> list(Folder& folder)
    {
        const TreePath place(in_.folder, folder.relative);
        if (cancelled()) {
            folder.failure = cancelledAt(Failure::Step::ReadFolder, place.joined());
            return {};
        }
        FolderReading reading;
        if (Failure failure = ReadFolder(place, DirectoryListing::Filter::AllFiles, reading,
                                         monitor_ ? &monitor_->cancelled : nullptr)) {
            if (failure.reason == FileErrc::LinkInPlaceOfFolderToRead && !folder.relative.empty())
                failure.reason = make_error_code(FileErrc::FolderBecameLink);
            folder.failure = std::move(failure);
            return {};
        }
        count(&ComparisonMonitor::foldersRead, 1);
        // A bind mount looping back to a folder above: walked already.
        if (reading.identity.known()
            && std::find(folder.above.begin(), folder.above.end(), reading.identity)
                != folder.above.end())
            return {};

        const Path joined = place.joined();
        const FolderLookup lookup(joined, reading.folder);
        const std::size_t files = reading.files.size();
        folder.entries.reserve(files + reading.folders.size() + reading.linkedFolders.size());
        count(&ComparisonMonitor::total, files + reading.folders.size()
                                             + reading.hiddenFolders.size()
                                             + reading.linkedFolders.size());
        const bool holdsOwnFile = ownFile_ && folder.relative.native() == ownFolder_.native();
        for (std::size_t k = 0; k < files; ++k) {
            if (k % 64 == 0 && cancelled()) {
                folder.failure = cancelledAt(Failure::Step::ReadSize, lookup.path(reading.files[k]));
                return {};
            }
            const Path& name = reading.files[k];
            if (holdsOwnFile
                && (name.native() == ownFile_->native()
                    || (!ownTemporary_.empty() && name.native() == ownTemporary_.native())))
                continue;
            FileInfo info = k < reading.statuses.size() ? reading.statuses[k] : FileInfo{};
            if (info.kind == FileInfo::Kind::None) {
                Failure failure;
                info = lookup.query(name, failure, Failure::Step::ReadSize);
                if (failure) {
                    folder.failure = std::move(failure);
                    return {};
                }
            }
            // Gone since the folder was read; a folder in its place since
            // is not walked.
            if (info.kind == FileInfo::Kind::None || info.kind == FileInfo::Kind::Directory)
                continue;
            add(folder, name, info);
        }
        count(&ComparisonMonitor::done, files);

        // The folders: those walked, then links to folders, which are
        // entries too but not walked.
        std::vector<Path> linked = std::move(reading.linkedFolders);
        linked.insert(linked.end(), std::make_move_iterator(reading.hiddenFolders.begin()),
                      std::make_move_iterator(reading.hiddenFolders.end()));
        std::vector<Path> all = reading.folders;
        all.insert(all.end(), linked.begin(), linked.end());
        SortNames(all);
        for (const Path& name : all) {
            Failure failure;
            const FileInfo info = lookup.query(name, failure, Failure::Step::ReadSize);
            if (failure) {
                folder.failure = std::move(failure);
                return {};
            }
            if (info.kind == FileInfo::Kind::None)
                continue;
            add(folder, name, info);
        }
        count(&ComparisonMonitor::done, all.size());
        if (!in_.recursive)
            return {};

        std::vector<Folder> subfolders;
        subfolders.reserve(reading.folders.size());
        for (const Path& name : reading.folders) {
            Folder subfolder;
            subfolder.place = folder.place;
            subfolder.place.push_back(std::uint32_t(subfolders.size()));
            subfolder.relative = under(folder, name);
            subfolder.above = folder.above;
            subfolder.above.push_back(reading.identity);
            subfolders.push_back(std::move(subfolder));
        }
        return subfolders;
    }

    void add(Folder& folder, const Path& name, const FileInfo& info) const
    {
        ListingEntry entry;
        entry.kind = info.kind;
        entry.hidden = info.hidden;
        entry.size = info.kind == FileInfo::Kind::Directory ? 0 : info.size;
        entry.modifiedNs = nanoseconds(info);
        folder.entries.push_back(entry);
        if (folder.relative.empty())
            folder.names.push_back(name);
        else
            folder.names.pushJoined(folder.relative.native(), name.native());
    }

    const ListFolderInput in_;
    // The listing's own file, where it lies in the tree (see the
    // constructor): its folder relative to the top, and its name.
    Path ownFolder_;
    std::optional<Path> ownFile_;
    Path ownTemporary_;
    ComparisonMonitor* const monitor_;
    ListingWriter* const writer_;
    const unsigned most_;
    std::mutex mutex_;
    std::deque<Folder> folders_;
    std::shared_ptr<WorkQueue> queue_;
    // The folders queued and not yet taken by a task, as a heap (see post).
    std::vector<std::size_t> waiting_;
    // The listing so far, the folders to take next into it (the next one
    // last), and the failure that ended it.
    SavedListing listing_;
    std::vector<std::size_t> next_{0};
    std::size_t taken_ = 0;
    std::size_t listed_ = 0;
    // Told each time folders are taken into the listing.
    std::condition_variable taking_;
    Failure failure_;
};

// Hashes every plain file of `listing`, several at once, one file a thread
// at a time, the largest first: the hashing costs the processor more than
// the reading, and a large file taken last would keep one thread busy while
// the others wait. A failure (a cancel among them) stops every thread
// before its next file; the earliest in walk order of those met is the
// listing's.
void hashFiles(const ListFolderInput& input, SavedListing& listing, ComparisonMonitor* monitor,
               Failure& failure)
{
    std::vector<std::size_t> files;
    std::int64_t bytes = 0;
    for (std::size_t k = 0; k < listing.entries.size(); ++k)
        if (listing.entries[k].kind == FileInfo::Kind::File) {
            files.push_back(k);
            bytes += listing.entries[k].size;
        }
    std::stable_sort(files.begin(), files.end(), [&](std::size_t x, std::size_t y) {
        return listing.entries[x].size > listing.entries[y].size;
    });
    if (monitor) {
        monitor->bytesCompared = 0;
        monitor->bytesToCompare = bytes;
    }
    listing.hashes.assign(listing.entries.size(), Sha256Digest{});
    const HashWatch watch{monitor ? &monitor->cancelled : nullptr,
                          monitor ? &monitor->bytesCompared : nullptr};

    struct Shared {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable over;
        unsigned running = 0;
        // The earliest failure in walk order, by the index of its entry.
        std::size_t failedAt = SIZE_MAX;
        Failure failure;
    } shared;
    const auto work = [&] {
        while (!shared.stop.load(std::memory_order_relaxed)) {
            const std::size_t k = shared.next.fetch_add(1, std::memory_order_relaxed);
            if (k >= files.size())
                break;
            const std::size_t entry = files[k];
            Failure failed;
            const std::optional<Sha256Digest> hash =
                HashFileData({input.folder, listing.name(entry)}, failed, watch);
            if (hash)
                listing.hashes[entry] = *hash;
            else if (!failed && watch.bytes)
                // A link that leads nowhere: its size counts as done.
                watch.bytes->fetch_add(listing.entries[entry].size, std::memory_order_relaxed);
            if (failed) {
                const std::lock_guard lock(shared.mutex);
                if (entry < shared.failedAt) {
                    shared.failedAt = entry;
                    shared.failure = std::move(failed);
                }
                shared.stop = true;
            }
        }
    };
    // As many files at once as the content comparison reads pairs: one on
    // a spinning disk, where every file read beside another costs seeks;
    // as many as processors from memory; 16 elsewhere, as an SSD or a share
    // answers many requests at once.
    unsigned atOnce = input.threads;
    if (atOnce == 0) {
        const Storage storage = StorageOf(input.folder);
        atOnce = PlanFor(storage, storage).pairsAtOnce;
    }
    const unsigned most =
        unsigned(std::min<std::size_t>(atOnce, std::max<std::size_t>(files.size(), 1)));
    for (unsigned t = 1; t < most; ++t) {
        {
            const std::lock_guard lock(shared.mutex);
            ++shared.running;
        }
        const bool started = ThreadSource::shared().tryStart([&] {
            work();
            const std::lock_guard lock(shared.mutex);
            if (--shared.running == 0)
                shared.over.notify_all();
        });
        if (!started) {
            const std::lock_guard lock(shared.mutex);
            --shared.running;
            break;
        }
    }
    work();
    std::unique_lock lock(shared.mutex);
    shared.over.wait(lock, [&] { return shared.running == 0; });
    if (shared.failure)
        failure = std::move(shared.failure);
}

} // namespace

namespace {

void startCounting(ComparisonMonitor* monitor)
{
    if (monitor) {
        monitor->done = 0;
        monitor->total = 0;
        monitor->foldersRead = 0;
    }
}

ListingHeader headerOf(const ListFolderInput& input, std::int64_t made)
{
    ListingHeader header;
    header.folder = input.folder;
    header.recursive = input.recursive;
    header.hashed = input.hashes;
    header.madeNs = made;
    header.ignoresCase = FolderIgnoresCase(input.folder);
    header.resolution = FolderTimeResolution(input.folder);
    return header;
}

} // namespace

SavedListing ListFolder(const ListFolderInput& input, ComparisonMonitor* monitor,
                        Failure& failure)
{
    failure = {};
    startCounting(monitor);
    const std::int64_t made = now();
    SavedListing listing = std::make_shared<FolderWalk>(input, monitor)->run(failure);
    listing.header = headerOf(input, made);
    if (!failure && input.hashes)
        hashFiles(input, listing, monitor, failure);
    return listing;
}

Failure SaveFolderListing(const ListFolderInput& input, const Path& file,
                          ComparisonMonitor* monitor, std::size_t& entries)
{
    entries = 0;
    ListFolderInput in = input;
    in.savedIn = file;
    const std::atomic<bool>* cancelled = monitor ? &monitor->cancelled : nullptr;
    Failure failure;
    if (in.hashes) {
        const SavedListing listing = ListFolder(in, monitor, failure);
        if (!failure)
            failure = WriteListingFile(file, listing, cancelled);
        if (!failure)
            entries = listing.size();
        return failure;
    }
    startCounting(monitor);
    const ListingHeader header = headerOf(in, now());
    ListingWriter writer(file, cancelled);
    if ((failure = writer.open(header)))
        return failure;
    std::make_shared<FolderWalk>(in, monitor, &writer)->run(failure);
    if (!failure)
        failure = writer.commit();
    if (!failure)
        entries = writer.count();
    return failure;
}

} // namespace kestrim
