#include "listing/listingcomparison.h"

#include "contentcomparison.h"
#include "namepairs.h"
#include "paircheck.h"
#include "subfolderpairs.h"
#include "timecomparison.h"

#include "fs/caserule.h"
#include "fs/directorylisting.h"
#include "fs/filehash.h"
#include "fs/folderlookup.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "fs/namesort.h"
#include "parallel/orderedpass.h"
#include "parallel/threadsource.h"
#include "parallel/workqueue.h"
#include "fs/timeresolution.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

using Native = Path::string_type;
using Text = std::basic_string_view<Path::value_type>;

constexpr std::uint32_t kNone = ~std::uint32_t(0);

FileInfo infoOf(const ListingEntry& entry)
{
    FileInfo info;
    info.kind = entry.kind;
    info.size = entry.size;
    // Seconds rounded down, so that a time before the epoch keeps its
    // fraction positive, as the system gives it.
    constexpr std::int64_t kBillion = 1'000'000'000;
    std::int64_t seconds = entry.modifiedNs / kBillion;
    std::int64_t fraction = entry.modifiedNs % kBillion;
    if (fraction < 0) {
        fraction += kBillion;
        --seconds;
    }
    info.modified = seconds;
    info.modifiedNanoseconds = std::int32_t(fraction);
    info.hidden = entry.hidden;
    return info;
}

SideDetails sideDetailsOf(const ListingEntry& entry)
{
    const FileInfo info = infoOf(entry);
    return {info.size, info.modified, info.modifiedNanoseconds, true};
}

// A name of one part that a lookup in one folder may be asked for: never
// one that could lead elsewhere.
bool isOneName(Text name)
{
    if (name.empty() || name == Text(Native(1, '.')) || name == Text(Native(2, '.')))
        return false;
    return std::none_of(name.begin(), name.end(), [](Path::value_type c) {
        return c == Path::value_type('/') || c == Path::value_type('\\') || c == 0;
    });
}

// A folder's place in the walk of a side, where it is no index of a
// listing's folder: a live folder, to be read when it is walked, or one
// that its listing would hold with no entries (a link to a folder, a
// hidden one: entries, never walked).
constexpr std::uint32_t kLiveToRead = 0;
constexpr std::uint32_t kLiveEmpty = 1;

std::int64_t nanosecondsOf(const FileInfo& info)
{
    return info.modified * 1'000'000'000 + info.modifiedNanoseconds;
}

// One folder of a live side as a listing of it holds it (see `ListFolder`):
// its entries, files and folders, with their last names, and the folders
// the walk goes into.
struct LiveFolder {
    std::vector<ListingEntry> entries;
    PathList names;
    // By entry: a folder that is walked (not a link to one, nor one hidden).
    std::vector<char> walked;
    // The entries in listing order.
    std::vector<std::uint32_t> order;
    // The subfolders queued to be read ahead once it was read.
    std::vector<Native> ahead;
    // The folder as read, kept open for the lookups in it; its names let go.
    FolderReading reading;
    bool read = false;
    Failure failure;
};

Failure cancelledAt(Failure::Step step, const Path& path)
{
    return {step, path, std::make_error_code(std::errc::operation_canceled)};
}

// Reads the live folder `relative` beneath `top` as `ListFolder` lists one
// folder: every entry of every kind, with its size and time; a folder met
// a second time on the way down (a bind mount looping back) holds nothing.
LiveFolder readLiveFolder(const Path& top, const Native& relative,
                          const std::vector<FolderIdentity>& above,
                          const std::atomic<bool>* cancelled)
{
    LiveFolder folder;
    const TreePath place(top, Path(relative));
    if (cancelled && cancelled->load(std::memory_order_relaxed)) {
        folder.failure = cancelledAt(Failure::Step::ReadFolder, place.joined());
        return folder;
    }
    FolderReading& reading = folder.reading;
    if (Failure failure =
            ReadFolder(place, DirectoryListing::Filter::AllFiles, reading, cancelled)) {
        if (failure.reason == FileErrc::LinkInPlaceOfFolderToRead && !relative.empty())
            failure.reason = make_error_code(FileErrc::FolderBecameLink);
        folder.failure = std::move(failure);
        return folder;
    }
    folder.read = true;
    // Their room too: a vector assigned `{}` keeps it.
    const auto letGo = [&] {
        std::exchange(reading.files, {});
        std::exchange(reading.statuses, {});
        std::exchange(reading.folders, {});
        std::exchange(reading.hiddenFolders, {});
        std::exchange(reading.linkedFolders, {});
        std::exchange(reading.leftOut, {});
    };
    if (reading.identity.known()
        && std::find(above.begin(), above.end(), reading.identity) != above.end()) {
        letGo();
        return folder;
    }
    const FolderLookup lookup(place.joined(), reading.folder);
    const auto add = [&](const Path& name, const FileInfo& info, bool walked) {
        ListingEntry entry;
        entry.kind = info.kind;
        entry.hidden = info.hidden;
        entry.size = info.kind == FileInfo::Kind::Directory ? 0 : info.size;
        entry.modifiedNs = nanosecondsOf(info);
        folder.entries.push_back(entry);
        folder.names.push_back(name);
        folder.walked.push_back(walked && info.kind == FileInfo::Kind::Directory);
    };
    const std::size_t files = reading.files.size();
    folder.entries.reserve(files + reading.folders.size() + reading.linkedFolders.size()
                           + reading.hiddenFolders.size());
    for (std::size_t k = 0; k < files; ++k) {
        if (k % 64 == 0 && cancelled && cancelled->load(std::memory_order_relaxed)) {
            folder.failure = cancelledAt(Failure::Step::ReadSize, lookup.path(reading.files[k]));
            return folder;
        }
        const Path& name = reading.files[k];
        FileInfo info = k < reading.statuses.size() ? reading.statuses[k] : FileInfo{};
        if (info.kind == FileInfo::Kind::None) {
            Failure failure;
            info = lookup.query(name, failure, Failure::Step::ReadSize);
            if (failure) {
                folder.failure = std::move(failure);
                return folder;
            }
        }
        // Gone since the folder was read; a folder in its place since is
        // not walked.
        if (info.kind == FileInfo::Kind::None || info.kind == FileInfo::Kind::Directory)
            continue;
        add(name, info, false);
    }
    // The folders walked, then links to folders and hidden ones, which are
    // entries too but not walked; all in the order of their names.
    std::vector<std::pair<Path, bool>> all;
    all.reserve(reading.folders.size() + reading.linkedFolders.size()
                + reading.hiddenFolders.size());
    for (Path& name : reading.folders)
        all.emplace_back(std::move(name), true);
    for (std::vector<Path>* names : {&reading.linkedFolders, &reading.hiddenFolders})
        for (Path& name : *names)
            all.emplace_back(std::move(name), false);
    std::vector<Path> sorted;
    sorted.reserve(all.size());
    for (const auto& [name, walked] : all)
        sorted.push_back(name);
    SortNames(sorted);
    // Walked or not, by name: the same name is never both.
    std::unordered_map<Native, bool> walkedByName;
    for (const auto& [name, walked] : all)
        walkedByName.emplace(name.native(), walked);
    for (const Path& name : sorted) {
        Failure failure;
        const FileInfo info = lookup.query(name, failure, Failure::Step::ReadSize);
        if (failure) {
            folder.failure = std::move(failure);
            return folder;
        }
        if (info.kind == FileInfo::Kind::None)
            continue;
        add(name, info, walkedByName[name.native()]);
    }
    letGo();
    // The files, then the folders, each in the order of `SortNames`: in
    // listing order, both at once.
    folder.order.resize(folder.entries.size());
    std::iota(folder.order.begin(), folder.order.end(), 0u);
    const auto before = [&](std::uint32_t x, std::uint32_t y) {
        return ListingOrder(folder.names.native(x), folder.names.native(y)) < 0;
    };
    const auto firstFolder = std::find_if(folder.order.begin(), folder.order.end(), [&](std::uint32_t k) {
        return folder.entries[k].kind == FileInfo::Kind::Directory;
    });
    if (std::is_sorted(folder.order.begin(), firstFolder, before)
        && std::is_sorted(firstFolder, folder.order.end(), before))
        std::inplace_merge(folder.order.begin(), firstFolder, folder.order.end(), before);
    else
        std::sort(folder.order.begin(), folder.order.end(), before);
    return folder;
}

Native joinedUnder(const Native& folder, Text name)
{
    Native path = folder;
    if (!path.empty())
        path.push_back(Path::value_type(PathSeparator));
    path.append(name);
    return path;
}

// The folders of a live side read ahead of the walk by other threads, as a
// walk of the live tree of its own: the folders found and not yet read wait,
// and the one that comes first in walk order is read next, a few folders
// and entries at most held at a time. The walk's own rule leaves folders
// out (`AheadRule`: excluded ones, the output folder, B's hidden ones),
// which are never read; a folder read ahead is taken by the walk, or let
// go with everything found beneath it once the walk goes on without it.
// The folders a walk of a live side leaves out, whose reading ahead would
// be of no use.
struct AheadRule {
    bool recursive = false;
    std::shared_ptr<const Exclusions> exclusions;
    // Relative to the top.
    std::optional<Native> outputFolder;
    // B's: its hidden folders are not walked.
    bool plainOnly = false;
};

class ReadAhead : public std::enable_shared_from_this<ReadAhead> {
public:
    ReadAhead(Path top, unsigned threads, AheadRule rule, const std::atomic<bool>* cancelled)
        : top_(std::move(top))
        , rule_(std::move(rule))
        , cancelled_(cancelled)
        , queue_(WorkQueue::make(ThreadSource::shared(), threads))
    {
        if (rule_.exclusions && rule_.exclusions->empty())
            rule_.exclusions = nullptr;
    }

    // Starts at the top.
    void start()
    {
        std::vector<Native> queued;
        {
            const std::lock_guard lock(mutex_);
            found(Native(), {}, {});
            fill(queued);
        }
        post(queued);
    }

    // The folder at `path`, as read ahead, or read now where it is not
    // read yet.
    LiveFolder take(const Native& path, const std::vector<FolderIdentity>& above)
    {
        std::vector<Native> queued;
        std::unique_lock lock(mutex_);
        LiveFolder folder;
        const auto at = slots_.find(path);
        if (at != slots_.end() && at->second.started) {
            done_.wait(lock, [&] { return at->second.folder.has_value(); });
            folder = std::move(*at->second.folder);
            held_ -= folder.entries.size();
            slots_.erase(at);
        } else {
            // Queued and not started (no thread of the queue free), found
            // and waiting, or never found: read here, its subfolders found.
            std::vector<std::uint32_t> place;
            if (at != slots_.end()) {
                place = std::move(at->second.place);
                slots_.erase(at);
            } else if (const auto known = waiting_.find(path); known != waiting_.end()) {
                place = std::move(known->second.place);
                waiting_.erase(known);
            }
            lock.unlock();
            folder = readLiveFolder(top_, path, above, cancelled_);
            lock.lock();
            foundBeneath(path, place, above, folder);
        }
        fill(queued);
        lock.unlock();
        post(queued);
        return folder;
    }

    // Lets go of the folder at `path`, read ahead or not, and of the
    // folders found beneath it.
    void drop(const Native& path)
    {
        std::vector<Native> queued;
        {
            const std::lock_guard lock(mutex_);
            const Native beneath = joinedUnder(path, Text());
            const auto isGone = [&](const Native& other) {
                return other == path || other.starts_with(beneath);
            };
            for (auto k = slots_.begin(); k != slots_.end();) {
                if (!isGone(k->first)) {
                    ++k;
                    continue;
                }
                if (k->second.folder)
                    held_ -= k->second.folder->entries.size();
                k = slots_.erase(k);
            }
            std::erase_if(waiting_, [&](const auto& known) { return isGone(known.first); });
            fill(queued);
        }
        post(queued);
    }

    // Drops what waits, and waits for the folders being read: they hold
    // the caller's cancel flag.
    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        queue_->cancel();
        while (!queue_->waitIdle(std::chrono::milliseconds(100))) {
        }
    }

private:
    struct Known {
        // Where it comes in walk order: its number among its parent's
        // subfolders, after its parent's place.
        std::vector<std::uint32_t> place;
        std::vector<FolderIdentity> above;
    };
    struct Slot {
        std::vector<std::uint32_t> place;
        std::vector<FolderIdentity> above;
        bool started = false;
        std::optional<LiveFolder> folder;
    };
    struct Next {
        std::vector<std::uint32_t> place;
        Native path;
        bool operator<(const Next& other) const { return other.place < place; }
    };

    // A folder found, to be read. Under `mutex_`.
    void found(Native path, std::vector<std::uint32_t> place, std::vector<FolderIdentity> above)
    {
        next_.push_back({place, path});
        std::push_heap(next_.begin(), next_.end());
        waiting_.insert_or_assign(std::move(path), Known{std::move(place), std::move(above)});
    }

    // The subfolders to walk of a folder read. Under `mutex_`.
    void foundBeneath(const Native& path, const std::vector<std::uint32_t>& place,
                      const std::vector<FolderIdentity>& above, const LiveFolder& folder)
    {
        if (!rule_.recursive || folder.failure || !folder.read)
            return;
        std::vector<FolderIdentity> aboveThem = above;
        aboveThem.push_back(folder.reading.identity);
        std::optional<Exclusions::Folder> here;
        if (rule_.exclusions)
            here.emplace(*rule_.exclusions, Path(path));
        std::uint32_t number = 0;
        for (std::uint32_t k = 0; k < folder.entries.size(); ++k) {
            if (!folder.walked[k])
                continue;
            const Text name = folder.names.native(k);
            Native subfolder = joinedUnder(path, name);
            const bool hidden = folder.entries[k].hidden
                || (!name.empty() && name.front() == Path::value_type('.')
                    && IsHiddenName(Path(Native(name))));
            if ((rule_.outputFolder && *rule_.outputFolder == subfolder)
                || (rule_.plainOnly && hidden)
                || (here && rule_.exclusions->excludes(*here, Path(Native(name)), true)))
                continue;
            std::vector<std::uint32_t> at = place;
            at.push_back(number++);
            found(std::move(subfolder), std::move(at), aboveThem);
        }
    }

    // Queues the folders waiting first in walk order, while there is room
    // for them. Under `mutex_`.
    void fill(std::vector<Native>& queued)
    {
        constexpr std::size_t kMostFolders = 128;
        constexpr std::size_t kMostEntries = std::size_t(1) << 14;
        while (!stopped_ && !next_.empty() && slots_.size() < kMostFolders
               && held_ < kMostEntries) {
            std::pop_heap(next_.begin(), next_.end());
            Next first = std::move(next_.back());
            next_.pop_back();
            const auto known = waiting_.find(first.path);
            // Taken by the walk, or let go, since it was found.
            if (known == waiting_.end() || known->second.place != first.place)
                continue;
            slots_.insert_or_assign(first.path, Slot{std::move(known->second.place),
                                                     std::move(known->second.above), false, {}});
            waiting_.erase(known);
            queued.push_back(std::move(first.path));
        }
    }

    void post(const std::vector<Native>& queued)
    {
        for (const Native& path : queued)
            queue_->post([ahead = shared_from_this(), path] { ahead->read(path); });
    }

    void read(const Native& path)
    {
        std::vector<std::uint32_t> place;
        std::vector<FolderIdentity> above;
        {
            const std::lock_guard lock(mutex_);
            const auto at = slots_.find(path);
            if (at == slots_.end() || at->second.started)
                return;
            at->second.started = true;
            place = at->second.place;
            above = at->second.above;
        }
        LiveFolder folder = readLiveFolder(top_, path, above, cancelled_);
        std::vector<Native> queued;
        {
            const std::lock_guard lock(mutex_);
            const auto at = slots_.find(path);
            if (at == slots_.end())
                return;
            foundBeneath(path, place, above, folder);
            held_ += folder.entries.size();
            at->second.folder = std::move(folder);
            fill(queued);
        }
        done_.notify_all();
        post(queued);
    }

    const Path top_;
    AheadRule rule_;
    const std::atomic<bool>* const cancelled_;
    const std::shared_ptr<WorkQueue> queue_;
    std::mutex mutex_;
    std::condition_variable done_;
    // The folders found and not yet queued, and the order to queue them in
    // (a heap, whose entries no longer waiting are passed over).
    std::unordered_map<Native, Known> waiting_;
    std::vector<Next> next_;
    // The folders queued, being read, or read and held.
    std::unordered_map<Native, Slot> slots_;
    // The entries of the folders read and held.
    std::size_t held_ = 0;
    bool stopped_ = false;
};

// The entries of a folder, by index: a run of a listing's entries that
// follow one another, or any list of them.
class EntryIndices {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::uint32_t;
        using difference_type = std::ptrdiff_t;
        using reference = std::uint32_t;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const EntryIndices* of, std::size_t at)
            : of_(of)
            , at_(at)
        {
        }
        std::uint32_t operator*() const { return (*of_)[at_]; }
        std::uint32_t operator[](difference_type n) const { return (*of_)[at_ + std::size_t(n)]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++at_; return old; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --at_; return old; }
        const_iterator& operator+=(difference_type n) { at_ += std::size_t(n); return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= std::size_t(n); return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return difference_type(a.at_) - difference_type(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.at_ == b.at_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.at_ <=> b.at_;
        }

    private:
        const EntryIndices* of_ = nullptr;
        std::size_t at_ = 0;
    };

    EntryIndices() = default;
    explicit EntryIndices(std::vector<std::uint32_t> list)
        : list_(std::move(list))
        , listed_(true)
    {
    }
    static EntryIndices run(std::uint32_t first, std::uint32_t count)
    {
        EntryIndices run;
        run.first_ = first;
        run.count_ = count;
        return run;
    }

    std::size_t size() const { return listed_ ? list_.size() : count_; }
    bool empty() const { return size() == 0; }
    std::uint32_t operator[](std::size_t k) const
    {
        return listed_ ? list_[k] : first_ + std::uint32_t(k);
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // The lowest and highest index held (0 and 0 where none is).
    std::pair<std::uint32_t, std::uint32_t> span() const
    {
        if (empty())
            return {0, 0};
        if (!listed_)
            return {first_, first_ + count_ - 1};
        const auto [low, high] = std::minmax_element(list_.begin(), list_.end());
        return {*low, *high};
    }

private:
    std::vector<std::uint32_t> list_;
    bool listed_ = false;
    std::uint32_t first_ = 0;
    std::uint32_t count_ = 0;
};

// One side as a tree of folders: over a listing's entries, or a live
// folder read one folder at a time, as the walk comes to it, and let go
// once compared, a few folders read ahead by other threads.
class SideTree {
public:
    struct Folder {
        // Its path relative to the top, joined with the platform's
        // separator; empty at the top.
        Native path;
        // Its entries, by index in the listing (of a live side: in the
        // folder read last), in listing order.
        EntryIndices entries;
    };

    // A listing's side.
    SideTree(const SavedListing& listing, Path top)
        : listing_(listing)
        , live_(false)
        , top_(std::move(top))
    {
        const auto& entries = listing.entries;
        const ListingNames& names = listing.names;
        const std::uint32_t count = std::uint32_t(std::min(entries.size(), names.size()));
        const std::size_t folders = 1 + std::size_t(std::count_if(
            entries.begin(), entries.begin() + count,
            [](const ListingEntry& e) { return e.kind == FileInfo::Kind::Directory; }));
        folders_.reserve(folders);
        folderAt_.reserve(folders);
        folders_.push_back({});
        folderAt_.emplace(Native(), 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (entries[i].kind == FileInfo::Kind::Directory) {
                Native path = names.joined(i);
                if (folderAt_.emplace(path, std::uint32_t(folders_.size())).second)
                    folders_.push_back({std::move(path), {}});
            }
        }
        // An entry is one of its folder's, where the listing holds that
        // folder; the reader refuses a listing that does not. The entries
        // of one folder follow one another, in listing order, in a listing
        // saved by this program: a run of them; else they are put together
        // and in order.
        std::vector<char> hasRun(folders_.size(), 0);
        std::vector<char> inOrder(folders_.size(), 1);
        const auto before = [&](std::uint32_t x, std::uint32_t y) {
            return ListingOrder(nameOf(x), nameOf(y)) < 0;
        };
        for (std::size_t run = 0; run < names.runCount(); ++run) {
            const std::uint32_t first = std::uint32_t(std::min<std::size_t>(names.runBegin(run), count));
            const std::uint32_t last = std::uint32_t(std::min<std::size_t>(names.runBegin(run + 1), count));
            const auto found = folderAt_.find(Native(names.runFolder(run)));
            if (found == folderAt_.end() || first >= last)
                continue;
            const std::uint32_t f = found->second;
            EntryIndices& held = folders_[f].entries;
            if (!hasRun[f]) {
                held = EntryIndices::run(first, last - first);
                hasRun[f] = 1;
                continue;
            }
            std::vector<std::uint32_t> list(held.begin(), held.end());
            for (std::uint32_t i = first; i < last; ++i)
                list.push_back(i);
            held = EntryIndices(std::move(list));
            inOrder[f] = 0;
        }
        for (std::size_t f = 0; f < folders_.size(); ++f) {
            EntryIndices& held = folders_[f].entries;
            if (inOrder[f] && std::is_sorted(held.begin(), held.end(), before))
                continue;
            std::vector<std::uint32_t> list(held.begin(), held.end());
            std::sort(list.begin(), list.end(), before);
            held = EntryIndices(std::move(list));
        }
    }

    // A live folder's side; `threads` as `ListingComparisonInput::threads`.
    SideTree(Path top, const ListingComparisonInput& input, bool plainOnly,
             const std::atomic<bool>* cancelled)
        : listing_(liveHeader_)
        , live_(true)
        , top_(std::move(top))
        , cancelled_(cancelled)
    {
        liveHeader_.header.folder = top_;
        liveHeader_.header.ignoresCase = FolderIgnoresCase(top_);
        liveHeader_.header.resolution = FolderTimeResolution(top_);
        if (!input.outputFolder.empty()) {
            if (const std::optional<Path> beneath = PathBeneath(top_, input.outputFolder))
                output_ = beneath->native();
        }
        const unsigned threads = input.threads;
        folders_.resize(2);
        // Left to the run, a few threads read ahead: the folders are read
        // far faster than the walk takes them from a local disk, and each
        // thread keeps some memory of its own; on a share, more requests in
        // flight at once would help.
        constexpr unsigned kReadersLeftToTheRun = 8;
        const unsigned most = threads != 0 ? threads : kReadersLeftToTheRun + 1;
        if (most > 1) {
            ahead_ = std::make_shared<ReadAhead>(
                top_, most - 1,
                AheadRule{input.recursive, input.exclusions, output_, plainOnly}, cancelled);
            ahead_->start();
        }
    }

    ~SideTree()
    {
        if (ahead_)
            ahead_->stop();
    }

    SideTree(const SideTree&) = delete;
    SideTree& operator=(const SideTree&) = delete;

    const SavedListing& listing() const { return listing_; }
    bool live() const { return live_; }
    const Path& top() const { return top_; }
    bool ignoresCase() const { return listing_.header.ignoresCase; }
    const Folder& folder(std::uint32_t index) const
    {
        return live_ ? folders_[index == kLiveToRead ? 0 : 1] : folders_[index];
    }
    const ListingEntry& entry(std::uint32_t index) const
    {
        return live_ ? current_.entries[index] : listing_.entries[index];
    }
    // How many entries the indices of `entry` go up to.
    std::size_t entryCount() const
    {
        return live_ ? current_.entries.size() : listing_.entries.size();
    }

    // The last part of an entry's name.
    Text nameOf(std::uint32_t index) const
    {
        return live_ ? current_.names.native(index) : listing_.names.leaf(index);
    }

    // Whether the folder at `path` is the output folder, left out.
    bool isOutput(const Native& path) const { return output_ && *output_ == path; }
    bool hasOutput() const { return bool(output_); }

    // The folder at `path`; of a live side, one of the folder read last
    // (`kLiveToRead` or `kLiveEmpty`).
    std::uint32_t folderAt(const Native& path) const
    {
        if (live_) {
            const std::size_t cut = path.rfind(Path::value_type(PathSeparator));
            const Text name = cut == Native::npos ? Text(path) : Text(path).substr(cut + 1);
            const EntryIndices& order = folders_[0].entries;
            const auto at = std::lower_bound(order.begin(), order.end(), name,
                                             [&](std::uint32_t entry, Text sought) {
                                                 return ListingOrder(nameOf(entry), sought) < 0;
                                             });
            if (at == order.end() || nameOf(*at) != name
                || current_.entries[*at].kind != FileInfo::Kind::Directory)
                return kNone;
            return current_.walked[*at] ? kLiveToRead : kLiveEmpty;
        }
        const auto found = folderAt_.find(path);
        return found == folderAt_.end() ? kNone : found->second;
    }

    // Whether a listing of plain files leaves the entry out.
    bool hidden(std::uint32_t index) const
    {
        const ListingEntry& e = entry(index);
        if (e.hidden)
            return true;
        // Hidden by its name only where it begins with a dot (POSIX).
        const Text name = nameOf(index);
        return !name.empty() && name.front() == Path::value_type('.')
            && IsHiddenName(Path(Native(name)));
    }

    // Of a live side: the identities of the folders above the folder read
    // last, and its own, for its subfolders.
    std::vector<FolderIdentity> aboveSubfolders(const std::vector<FolderIdentity>& above) const
    {
        std::vector<FolderIdentity> more = above;
        more.push_back(current_.reading.identity);
        return more;
    }
    // Of a live side: the folder read last, held open for lookups in it.
    const FolderReading* reading() const { return current_.read ? &current_.reading : nullptr; }

    // Of a live side: reads the folder at `path` (`kLiveToRead`), or takes
    // it as read ahead, letting go of the one read before; `kLiveEmpty` holds
    // nothing. Answers the failure that stopped the reading.
    Failure enter(std::uint32_t folder, const Native& path, const std::vector<FolderIdentity>& above)
    {
        current_ = {};
        Folder& entered = folders_[folder == kLiveToRead ? 0 : 1];
        entered.path = path;
        std::exchange(entered.entries, {});
        if (folder != kLiveToRead)
            return {};
        current_ = take(path, above);
        if (current_.failure)
            return std::move(current_.failure);
        entered.entries = EntryIndices(std::move(current_.order));
        return {};
    }

    // Of a live side: lets go of what was read ahead beneath the
    // subfolders of the folder read last that are not walked after all
    // (not of `walked`).
    void dropAheadBut(const std::vector<const Native*>& walked)
    {
        if (!ahead_)
            return;
        std::unordered_set<Text> kept;
        for (const Native* path : walked)
            kept.insert(Text(*path));
        const Native& here = folders_[0].path;
        for (std::uint32_t k = 0; k < current_.entries.size(); ++k) {
            if (!current_.walked[k])
                continue;
            const Native subfolder = joinedUnder(here, current_.names.native(k));
            if (!kept.contains(Text(subfolder)))
                ahead_->drop(subfolder);
        }
    }

private:
    LiveFolder take(const Native& path, const std::vector<FolderIdentity>& above)
    {
        if (ahead_)
            return ahead_->take(path, above);
        return readLiveFolder(top_, path, above, cancelled_);
    }

    SavedListing liveHeader_;
    const SavedListing& listing_;
    bool live_;
    Path top_;
    const std::atomic<bool>* cancelled_ = nullptr;
    std::vector<Folder> folders_;
    std::unordered_map<Native, std::uint32_t> folderAt_;
    std::optional<Native> output_;
    LiveFolder current_;
    std::shared_ptr<ReadAhead> ahead_;
};

// One folder of a side, ready to be looked in for a name it holds in
// another form: its entries by their keys, made as they are needed.
class FolderIndex {
public:
    FolderIndex(const SideTree& side, std::uint32_t folder)
        : side_(side)
        , folder_(side.folder(folder))
        , read_(side.live() && folder == kLiveToRead)
    {
    }

    const SideTree& side() const { return side_; }
    const SideTree::Folder& folder() const { return folder_; }

    // Of a live side: the folder as the walk read it beneath its top, to ask
    // its file system; nothing where the walk did not read it (a link to a
    // folder, a hidden folder of B's), which holds nothing to find.
    const FolderReading* reading() const { return read_ ? side_.reading() : nullptr; }

    // The entry whose case key is the name's, the first in the listing.
    std::uint32_t byCase(Text name) const
    {
        if (!byCaseMade_) {
            for (const std::uint32_t entry : folder_.entries)
                byCase_.emplace(CaseKey(side_.nameOf(entry)), entry);
            byCaseMade_ = true;
        }
        const auto found = byCase_.find(CaseKey(name));
        return found == byCase_.end() ? kNone : found->second;
    }

    // The entry whose wide key is the name's, the first in the listing.
    std::uint32_t byKey(Text name) const
    {
        if (!byKeyMade_) {
            for (const std::uint32_t entry : folder_.entries)
                byKey_.emplace(NameKey(side_.nameOf(entry)), entry);
            byKeyMade_ = true;
        }
        const auto found = byKey_.find(NameKey(name));
        return found == byKey_.end() ? kNone : found->second;
    }

private:
    const SideTree& side_;
    const SideTree::Folder& folder_;
    const bool read_;
    mutable bool byCaseMade_ = false;
    mutable std::unordered_multimap<Native, std::uint32_t> byCase_;
    mutable bool byKeyMade_ = false;
    mutable std::unordered_multimap<Native, std::uint32_t> byKey_;
};

// What stands at a name of the other side in a folder of this one.
struct Found {
    FileInfo info;
    // Its entry, where the listing holds the one found.
    std::uint32_t entry = kNone;
};

// The entries of a folder as the walk takes them apart, each in listing
// order by its name.
struct FolderParts {
    std::vector<std::uint32_t> files;
    std::vector<std::uint32_t> folders;
    // B's alone: the folders its listing of plain files hides, and the
    // files it leaves out.
    std::vector<std::uint32_t> hiddenFolders;
    std::vector<std::uint32_t> leftOut;
};

// Which tree a folder of the walk lies in.
enum class Side : unsigned char { Both, OnlyA, OnlyB };

struct Work {
    Side side = Side::Both;
    std::uint32_t folderA = kNone;
    std::uint32_t folderB = kNone;
    Native inA;
    Native inB;
    bool countsB = true;
    // Of a live side: the folders above, to tell a loop.
    std::vector<FolderIdentity> aboveA;
    std::vector<FolderIdentity> aboveB;
};

// A pair still equal by size (and time), to be decided by its data.
struct ToHash {
    std::size_t inBoth = 0;
    // A's size, of a plain file not empty.
    std::int64_t size = 0;
    // A listing's entry (kNone for a live side).
    std::uint32_t entryA = kNone;
    // B's listing's entry; kNone for a live B, or where a lookup in B's
    // folder found the file under A's name, which B's listing holds in
    // another form: then B's path is `foundInB`'s, or A's where kNone.
    std::uint32_t entryB = kNone;
    std::uint32_t foundInB = kNone;
};

Path under(const Native& folder, Text name)
{
    return Path(joinedUnder(folder, name));
}

// By entry of one side's folder of a pair, the entry of the other side's
// folder with its name, or kNone: room for the folder's entries alone.
class Partners {
public:
    void reset(std::uint32_t lowest, std::size_t count)
    {
        lowest_ = lowest;
        slots_.assign(count, kNone);
    }
    void reset(const EntryIndices& entries)
    {
        const auto [low, high] = entries.span();
        reset(low, entries.empty() ? 0 : std::size_t(high - low) + 1);
    }
    std::uint32_t& at(std::uint32_t entry) { return slots_[entry - lowest_]; }
    std::uint32_t of(std::uint32_t entry) const
    {
        const std::size_t k = std::size_t(entry - lowest_);
        return entry >= lowest_ && k < slots_.size() ? slots_[k] : kNone;
    }

private:
    std::uint32_t lowest_ = 0;
    std::vector<std::uint32_t> slots_;
};

class Walk {
public:
    Walk(SideTree& a, SideTree& b, const ListingComparisonInput& input,
         ComparisonMonitor* monitor)
        : a_(a)
        , b_(b)
        , in_(input)
        , monitor_(monitor)
    {
        check_.compareTimes = input.compareTimes;
        check_.resolution = Coarser(a.listing().header.resolution, b.listing().header.resolution);
        check_.comparesContents = input.compareContents;
    }

    ComparisonResult run()
    {
        if (in_.details)
            result_.details.oneSidedRead = true;
        // Room for every file of A in both, which most comparisons come
        // near: a list that doubles as it grows would hold up to twice its
        // names at its peak.
        // A's listing tells, or B's where A is live.
        const SavedListing& listed = a_.live() ? b_.listing() : a_.listing();
        std::size_t files = 0;
        std::size_t characters = 0;
        const std::size_t count = std::min(listed.entries.size(), listed.names.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (listed.entries[i].kind != FileInfo::Kind::Directory) {
                ++files;
                const std::size_t folder = listed.names.folder(i).size();
                characters += (folder == 0 ? 0 : folder + 1) + listed.names.leaf(i).size();
            }
        }
        result_.inBoth.reserve(files, characters);
        std::vector<Work> pending;
        pending.push_back({Side::Both, 0, 0, {}, {}, true, {}, {}});
        while (!pending.empty()) {
            Work work = std::move(pending.back());
            pending.pop_back();
            if (cancelled()) {
                result_.failure = {Failure::Step::ReadFolder,
                                   work.side == Side::OnlyB ? pathOf(b_, work.inB)
                                                            : pathOf(a_, work.inA),
                                   std::make_error_code(std::errc::operation_canceled)};
                break;
            }
            std::vector<Work> subfolders = walk(work);
            if (result_.failure)
                break;
            for (auto k = subfolders.rbegin(); k != subfolders.rend(); ++k)
                pending.push_back(std::move(*k));
        }
        return std::move(result_);
    }

    std::vector<ToHash>& toHash() { return toHash_; }
    const std::vector<Path>& foundInB() const { return foundInB_; }

private:
    // Enters the folders of a live side that `work` walks; false, the
    // failure set, where one cannot be read.
    bool enter(const Work& work)
    {
        if (a_.live() && work.side != Side::OnlyB) {
            if (Failure failure = a_.enter(work.folderA, work.inA, work.aboveA)) {
                result_.failure = std::move(failure);
                return false;
            }
            partnerOfA_.reset(0, a_.entryCount());
        }
        if (b_.live() && work.side != Side::OnlyA) {
            if (Failure failure = b_.enter(work.folderB, work.inB, work.aboveB)) {
                result_.failure = std::move(failure);
                return false;
            }
            partnerOfB_.reset(0, b_.entryCount());
        }
        return true;
    }

    bool cancelled() const
    {
        return monitor_ && monitor_->cancelled.load(std::memory_order_relaxed);
    }

    void count(std::size_t names) const
    {
        if (!monitor_)
            return;
        monitor_->total.fetch_add(names, std::memory_order_relaxed);
        monitor_->done.fetch_add(names, std::memory_order_relaxed);
        monitor_->foldersRead.fetch_add(1, std::memory_order_relaxed);
    }

    // What the user is told of a place of a side: the live folder's path,
    // or the listing's with the place within.
    static Path pathOf(const SideTree& side, const Native& relative)
    {
        return relative.empty() ? side.top() : JoinPath(side.top(), Path(relative));
    }

    // Takes a folder's entries apart by the rule of the side's listing: all
    // files for A, plain visible ones for B.
    FolderParts partsOf(const SideTree& side, std::uint32_t folder, bool plainOnly,
                        const Native& relative)
    {
        FolderParts parts;
        const SideTree::Folder& f = side.folder(folder);
        const Exclusions* exclusions =
            in_.exclusions && !in_.exclusions->empty() ? in_.exclusions.get() : nullptr;
        std::optional<Exclusions::Folder> here;
        if (exclusions)
            here.emplace(*exclusions, Path(relative));
        const auto excluded = [&](std::uint32_t entry, bool isFolder) {
            if (!exclusions || !exclusions->excludes(*here, Path(Native(side.nameOf(entry))),
                                                     isFolder))
                return false;
            (isFolder ? result_.excluded.folders : result_.excluded.files) += 1;
            return true;
        };
        for (const std::uint32_t entry : f.entries) {
            const ListingEntry& e = side.entry(entry);
            const bool isFolder = e.kind == FileInfo::Kind::Directory;
            if (isFolder
                && (!in_.recursive
                    || (side.hasOutput()
                        && side.isOutput(joinedUnder(relative, side.nameOf(entry))))))
                continue;
            if (!plainOnly) {
                if (!excluded(entry, isFolder))
                    (isFolder ? parts.folders : parts.files).push_back(entry);
                continue;
            }
            const bool hidden = side.hidden(entry);
            if (isFolder && hidden)
                parts.hiddenFolders.push_back(entry);
            else if (!isFolder && (hidden || e.kind != FileInfo::Kind::File))
                parts.leftOut.push_back(entry);
            else if (!excluded(entry, isFolder))
                (isFolder ? parts.folders : parts.files).push_back(entry);
        }
        return parts;
    }

    // Pairs the entries of a pair of folders that meet by name: those of one
    // name byte for byte, found by one pass over both in listing order (the
    // order is total: only equal names compare alike), and those composed
    // otherwise, as `ComposedAlikePairs` pairs the names of two folders read
    // in full. Each entry's partner goes to `partnerOfA_` and `partnerOfB_`.
    void pairNames(const FolderIndex& a, const FolderIndex& b)
    {
        const EntryIndices& entriesA = a.folder().entries;
        const EntryIndices& entriesB = b.folder().entries;
        for (std::size_t i = 0, j = 0; i < entriesA.size() && j < entriesB.size();) {
            const int order = ListingOrder(a_.nameOf(entriesA[i]), b_.nameOf(entriesB[j]));
            if (order < 0) {
                ++i;
            } else if (order > 0) {
                ++j;
            } else {
                partnerOfA_.at(entriesA[i]) = entriesB[j];
                partnerOfB_.at(entriesB[j]) = entriesA[i];
                ++i;
                ++j;
            }
        }
        const auto anyUncomposed = [](const FolderIndex& index) {
            Native form;
            return std::any_of(index.folder().entries.begin(), index.folder().entries.end(),
                               [&](std::uint32_t entry) {
                                   return NfcFormOf(index.side().nameOf(entry), form);
                               });
        };
        if (!anyUncomposed(a) && !anyUncomposed(b))
            return;
        const auto setOf = [](const FolderIndex& index, NameSet& set) {
            for (const std::uint32_t entry : index.folder().entries) {
                if (!set.add(index.side().nameOf(entry)))
                    return false;
            }
            set.seal();
            return true;
        };
        NameSet namesA;
        NameSet namesB;
        if (!setOf(a, namesA) || !setOf(b, namesB))
            return;
        for (const NamePair& pair : ComposedAlikePairs(namesA, namesB)) {
            const std::uint32_t entryA = entriesA[pair.a];
            const std::uint32_t entryB = entriesB[pair.b];
            partnerOfA_.at(entryA) = entryB;
            partnerOfB_.at(entryB) = entryA;
        }
    }

    // What stands at `name` in the folder `index` of its side, by that
    // side's rule (see `CompareWithListing`); a failure where a live folder
    // could not be asked.
    // The name of its own side's entry `own`, paired or not by `pairNames`
    // (`partners`, the other side's partners of its own side's entries).
    Found lookUp(const FolderIndex& index, std::uint32_t own,
                 const Partners& partners, Text name, Failure& failure)
    {
        const SideTree& side = index.side();
        if (own != kNone && partners.of(own) != kNone)
            return {infoOf(side.entry(partners.of(own))), partners.of(own)};
        if (!side.live()) {
            if (!side.ignoresCase())
                return {};
            const std::uint32_t entry = index.byCase(name);
            if (entry == kNone)
                return {};
            return {infoOf(side.entry(entry)), entry};
        }
        const Path asPath{Native(name)};
        const std::uint32_t alike = index.byKey(name);
        if (!isOneName(name) || (alike == kNone && !MayStandUnlisted(asPath)))
            return {};
        // The folder's own file system decides, asked in the folder as
        // reached beneath the top.
        const FolderReading* reading = index.reading();
        if (!reading)
            return {};
        const FolderLookup lookup(pathOf(side, index.folder().path), reading->folder);
        const FileInfo info = lookup.query(asPath, failure, Failure::Step::FindInOther);
        if (failure || !info.exists())
            return {};
        return {info, alike};
    }

    std::vector<Work> walk(const Work& work)
    {
        if (!enter(work))
            return {};
        std::vector<Work> subfolders = walkFolders(work);
        // What was read ahead beneath and is not walked is let go.
        for (SideTree* side : {&a_, &b_}) {
            if (!side->live())
                continue;
            const bool isA = side == &a_;
            std::vector<const Native*> walked;
            for (const Work& sub : subfolders) {
                if ((isA ? sub.folderA : sub.folderB) == kLiveToRead
                    && sub.side != (isA ? Side::OnlyB : Side::OnlyA))
                    walked.push_back(isA ? &sub.inA : &sub.inB);
            }
            side->dropAheadBut(walked);
        }
        return subfolders;
    }

    std::vector<Work> walkFolders(const Work& work)
    {
        switch (work.side) {
        case Side::Both:
            return walkPair(work);
        case Side::OnlyA:
            return walkOneSide(a_, work.folderA, false, work.inA, work.aboveA, result_.onlyInA,
                               result_.details.ofOnlyA, Side::OnlyA);
        case Side::OnlyB:
            return walkOneSide(b_, work.folderB, true, work.inB, work.aboveB, result_.onlyInB,
                               result_.details.ofOnlyB, Side::OnlyB);
        }
        return {};
    }

    std::vector<Work> walkOneSide(SideTree& side, std::uint32_t folder, bool plainOnly,
                                  const Native& relative,
                                  const std::vector<FolderIdentity>& above, PathList& only,
                                  std::vector<SideDetails>& details, Side which)
    {
        const FolderParts parts = partsOf(side, folder, plainOnly, relative);
        count(parts.files.size());
        for (const std::uint32_t entry : parts.files) {
            only.pushJoined(relative, side.nameOf(entry));
            if (in_.details)
                details.push_back(sideDetailsOf(side.entry(entry)));
        }
        std::vector<Work> subfolders;
        for (const std::uint32_t entry : parts.folders) {
            Work sub;
            sub.side = which;
            const Native path = joinedUnder(relative, side.nameOf(entry));
            const std::uint32_t index = side.folderAt(path);
            if (index == kNone)
                continue;
            (which == Side::OnlyA ? sub.folderA : sub.folderB) = index;
            (which == Side::OnlyA ? sub.inA : sub.inB) = path;
            if (side.live())
                (which == Side::OnlyA ? sub.aboveA : sub.aboveB) =
                    side.aboveSubfolders(above);
            subfolders.push_back(std::move(sub));
        }
        return subfolders;
    }

    std::vector<Work> walkPair(const Work& work)
    {
        const FolderIndex indexA(a_, work.folderA);
        const FolderIndex indexB(b_, work.folderB);
        const FolderParts a = partsOf(a_, work.folderA, false, work.inA);
        const FolderParts b = partsOf(b_, work.folderB, true, work.inB);
        if (!a_.live())
            partnerOfA_.reset(indexA.folder().entries);
        if (!b_.live())
            partnerOfB_.reset(indexB.folder().entries);
        pairNames(indexA, indexB);
        count(a.files.size() + b.files.size());

        const bool sameFolderNames = work.inA == work.inB;
        for (const std::uint32_t entry : a.files) {
            const Text name = a_.nameOf(entry);
            Failure failure;
            const Found found = lookUp(indexB, entry, partnerOfA_, name, failure);
            if (failure) {
                result_.failure = std::move(failure);
                return {};
            }
            if (!found.info.isFile()) {
                result_.onlyInA.pushJoined(work.inA, name);
                if (in_.details)
                    result_.details.ofOnlyA.push_back(sideDetailsOf(a_.entry(entry)));
                continue;
            }
            const std::size_t inBoth = result_.inBoth.size();
            result_.inBoth.pushJoined(work.inA, name);
            const FileInfo infoA = infoOf(a_.entry(entry));
            const PairVerdict verdict = CheckPair(infoA, found.info, check_);
            if (verdict == PairVerdict::Differ)
                result_.differing.pushJoined(work.inA, name);
            else if (verdict == PairVerdict::ToRead && infoA.kind == FileInfo::Kind::File
                     && infoA.size != 0) {
                // Two empty files, or two special entries, are the same
                // unread.
                ToHash pair{inBoth, infoA.size, a_.live() ? kNone : entry,
                            b_.live() ? kNone : found.entry, kNone};
                const Text nameB =
                    found.entry != kNone && b_.live() ? b_.nameOf(found.entry) : name;
                if (pair.entryB == kNone && (nameB != name || !sameFolderNames)) {
                    pair.foundInB = std::uint32_t(foundInB_.size());
                    foundInB_.push_back(under(work.inB, nameB));
                }
                toHash_.push_back(pair);
            }
            if (!in_.details)
                continue;
            result_.details.ofBoth.push_back(
                DetailsOfPair(infoA, found.info, in_.compareTimes,
                              check_.resolution == TimeResolution::TwoSeconds));
            // B's name, relative to B's top, where it is not A's.
            const Text nameB = found.entry != kNone ? b_.nameOf(found.entry) : name;
            if (nameB != name || !sameFolderNames)
                result_.details.namesInB.push_back(
                    {std::uint32_t(inBoth), under(work.inB, nameB)});
        }

        if (work.countsB) {
            for (const std::uint32_t entry : b.files) {
                const Text name = b_.nameOf(entry);
                Failure failure;
                const Found found = lookUp(indexA, entry, partnerOfB_, name, failure);
                if (failure) {
                    result_.failure = std::move(failure);
                    return {};
                }
                if (found.info.isFile())
                    continue;
                result_.onlyInB.pushJoined(work.inB, name);
                if (in_.details)
                    result_.details.ofOnlyB.push_back(sideDetailsOf(b_.entry(entry)));
            }
        }
        if (!in_.recursive)
            return {};
        return pairSubfolders(work, indexB, a, b);
    }

    std::vector<Work> pairSubfolders(const Work& work, const FolderIndex& indexB,
                                     const FolderParts& a, const FolderParts& b)
    {
        const auto namesOf = [](const SideTree& side, const std::vector<std::uint32_t>& entries) {
            std::vector<Path> names;
            names.reserve(entries.size());
            for (const std::uint32_t entry : entries)
                names.emplace_back(Native(side.nameOf(entry)));
            return names;
        };
        const std::vector<Path> foldersA = namesOf(a_, a.folders);
        const std::vector<Path> foldersB = namesOf(b_, b.folders);
        const std::vector<Path> hiddenB = namesOf(b_, b.hiddenFolders);
        const std::vector<Path> leftOutB = namesOf(b_, b.leftOut);
        const auto pairs = PairSubfolders(
            foldersA, {.folders = foldersB, .hidden = hiddenB, .leftOut = leftOutB},
            [&](const Path& name) -> std::optional<FoundInB> {
                // One of `foldersA`, whose entry is at the same place.
                const std::uint32_t own = a.folders[std::size_t(&name - foldersA.data())];
                Failure failure;
                const Found found = lookUp(indexB, own, partnerOfA_, Text(name.native()), failure);
                if (failure) {
                    result_.failure = std::move(failure);
                    return std::nullopt;
                }
                if (!found.info.exists())
                    return FoundInB::Nothing;
                return found.info.kind == FileInfo::Kind::Directory ? FoundInB::Folder
                                                                     : FoundInB::Other;
            });
        if (!pairs)
            return {};
        std::vector<Work> walkOrder;
        walkOrder.reserve(pairs->size());
        for (const SubfolderPair& pair : *pairs) {
            Work sub;
            sub.side = !pair.inB ? Side::OnlyA : !pair.inA ? Side::OnlyB : Side::Both;
            if (sub.side == Side::OnlyB && !work.countsB)
                continue;
            if (pair.inA) {
                sub.inA = joinedUnder(work.inA, Text(pair.inA->native()));
                sub.folderA = a_.folderAt(sub.inA);
                if (a_.live())
                    sub.aboveA = a_.aboveSubfolders(work.aboveA);
            }
            if (pair.inB) {
                sub.inB = joinedUnder(work.inB, Text(pair.inB->native()));
                sub.folderB = b_.folderAt(sub.inB);
                if (b_.live())
                    sub.aboveB = b_.aboveSubfolders(work.aboveB);
            }
            // A live folder found by a lookup alone (a link to a folder,
            // which its listing does not walk) is not walked.
            if (pair.inA && pair.inB && sub.folderB == kNone) {
                sub.side = Side::OnlyA;
                sub.inB.clear();
            }
            if ((pair.inA && sub.folderA == kNone) || (sub.side == Side::OnlyB && sub.folderB == kNone))
                continue;
            if (sub.side == Side::Both)
                sub.countsB = work.countsB && pair.countsB;
            walkOrder.push_back(std::move(sub));
        }
        return walkOrder;
    }

    SideTree& a_;
    SideTree& b_;
    const ListingComparisonInput& in_;
    ComparisonMonitor* monitor_;
    PairCheck check_;
    ComparisonResult result_;
    std::vector<ToHash> toHash_;
    std::vector<Path> foundInB_;
    // By entry, the entry of the other side with its name (see `pairNames`),
    // or kNone.
    Partners partnerOfA_;
    Partners partnerOfB_;
};

// Decides the pairs still equal by their data's SHA-256: a listing's own,
// a live file's read now, several at once; the first failure in order ends
// the differing list there, as `CompareContents` does.
void compareHashes(const SideTree& a, const SideTree& b, const std::vector<ToHash>& pairs,
                   const std::vector<Path>& foundInB, unsigned threads, ComparisonResult& result,
                   ComparisonMonitor* monitor)
{
    if (monitor) {
        monitor->bytesCompared = 0;
        monitor->bytesToCompare = 0;
    }
    if (result.failure || pairs.empty())
        return;
    const auto liveBytes = [&](const ToHash& pair) {
        return pair.size * ((a.live() ? 1 : 0) + (b.live() ? 1 : 0));
    };
    if (monitor) {
        monitor->bytesToCompare = std::accumulate(
            pairs.begin(), pairs.end(), std::int64_t(0),
            [&](std::int64_t sum, const ToHash& pair) { return sum + liveBytes(pair); });
    }
    const std::atomic<bool>* cancelled = monitor ? &monitor->cancelled : nullptr;
    std::atomic<std::int64_t>* bytes = monitor ? &monitor->bytesCompared : nullptr;

    // A side's digest of an entry: the listing's, or the live file's data.
    const auto digestOf = [&](const SideTree& side, std::uint32_t index, const Path& relative,
                              std::int64_t size, Failure& failure) -> std::optional<Sha256Digest> {
        if (!side.live()) {
            const Sha256Digest* digest = index != kNone ? side.listing().hash(index) : nullptr;
            return digest ? std::optional<Sha256Digest>(*digest) : std::nullopt;
        }
        std::optional<Sha256Digest> digest = HashFileData(
            TreePath(side.top(), relative), failure, {.cancelled = cancelled, .bytes = bytes});
        // A link that leads nowhere holds no data: its size counts all the
        // same, as the file's that was read.
        if (!digest && !failure && bytes)
            bytes->fetch_add(size, std::memory_order_relaxed);
        return digest;
    };
    std::vector<char> differs(result.inBoth.size(), 0);
    Earliest<Failure> failures;
    const bool anyLive = a.live() || b.live();
    const unsigned most = !anyLive ? 1u : threads != 0 ? threads : 16u;
    const std::size_t end = RunOrderedPass(
        pairs.size(), {most, false}, {cancelled, nullptr}, [&](std::size_t k) {
            const ToHash& pair = pairs[k];
            Failure failure;
            const Path nameA = result.inBoth[pair.inBoth];
            const std::optional<Sha256Digest> digestA =
                digestOf(a, pair.entryA, nameA, pair.size, failure);
            std::optional<Sha256Digest> digestB;
            if (!failure) {
                const Path nameB = pair.entryB != kNone    ? b.listing().name(pair.entryB)
                                   : pair.foundInB != kNone ? foundInB[pair.foundInB]
                                                            : nameA;
                digestB = digestOf(b, pair.entryB, nameB, pair.size, failure);
            }
            if (failure) {
                failures.offer(k, std::move(failure));
                return StepAnswer::Stop;
            }
            if (!digestA || !digestB || *digestA != *digestB)
                differs[pair.inBoth] = 1;
            return StepAnswer::Done;
        });
    std::size_t upTo = result.inBoth.size();
    if (end < pairs.size()) {
        upTo = pairs[end].inBoth;
        const Failure* failure = failures.at(end);
        result.failure = failure ? *failure
                                 : Failure{Failure::Step::ReadContents,
                                           a.live() ? JoinPath(a.top(), result.inBoth[pairs[end].inBoth])
                                                    : a.top(),
                                           std::make_error_code(std::errc::operation_canceled)};
    }
    result.differing = AddDiffering(result.differing, result.inBoth, differs, upTo);
    if (!result.details.ofBoth.empty()) {
        for (std::size_t k = 0; k < upTo; ++k) {
            if (differs[k])
                result.details.ofBoth[k].setReasons(result.details.ofBoth[k].reasons()
                                                    | ContentDiffers);
        }
    }
}

} // namespace

std::vector<Path> TopFileNames(const SavedListing& listing, DirectoryListing::Filter filter)
{
    std::vector<Path> names;
    const std::size_t count = std::min(listing.entries.size(), listing.names.size());
    for (std::size_t i = 0; i < count; ++i) {
        const ListingEntry& entry = listing.entries[i];
        const Text name = listing.names.leaf(i);
        if (entry.kind == FileInfo::Kind::Directory || !listing.names.folder(i).empty())
            continue;
        Path path{Native(name)};
        if (filter == DirectoryListing::Filter::PlainFiles
            && (entry.kind != FileInfo::Kind::File || entry.hidden || IsHiddenName(path)))
            continue;
        names.push_back(std::move(path));
    }
    return names;
}

ComparisonResult CompareWithListing(const ListingSide& a, const ListingSide& b,
                                    const ListingComparisonInput& input,
                                    ComparisonMonitor* monitor)
{
    if (monitor) {
        monitor->done = 0;
        monitor->total = 0;
        monitor->foldersRead = 0;
    }
    ComparisonResult result;
    // What cannot be compared at all fails before anything is read.
    for (const ListingSide* side : {&a, &b}) {
        if (!side->isListing())
            continue;
        if (input.recursive && !side->listing->header.recursive) {
            result.failure = {Failure::Step::ReadFolder, side->path,
                              make_error_code(FileErrc::ListingNotRecursive)};
            return result;
        }
        if (input.compareContents && !side->listing->header.hashed) {
            result.failure = {Failure::Step::ReadContents, side->path,
                              make_error_code(FileErrc::ListingWithoutHashes)};
            return result;
        }
    }

    // A live side is read folder by folder as the walk comes to it.
    const std::atomic<bool>* cancelled = monitor ? &monitor->cancelled : nullptr;
    const auto sideOf = [&](const ListingSide& side, bool plainOnly) {
        return side.isListing()
            ? std::make_unique<SideTree>(*side.listing, side.path)
            : std::make_unique<SideTree>(side.path, input, plainOnly, cancelled);
    };
    // B itself may be the output folder: it is walked all the same.
    const std::unique_ptr<SideTree> sideA = sideOf(a, false);
    const std::unique_ptr<SideTree> sideB = sideOf(b, true);
    SideTree& treeA = *sideA;
    SideTree& treeB = *sideB;
    Walk walk(treeA, treeB, input, monitor);
    result = walk.run();
    if (input.compareContents)
        compareHashes(treeA, treeB, walk.toHash(), walk.foundInB(), input.threads, result,
                      monitor);
    return result;
}

} // namespace kestrim
