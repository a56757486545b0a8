#include "listing/listingcomparison.h"

#include "namepairs.h"
#include "paircheck.h"
#include "subfolderpairs.h"
#include "timecomparison.h"

#include "fs/directorylisting.h"
#include "fs/filehash.h"
#include "fs/folderlookup.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "fs/namesort.h"
#include "listing/listfolder.h"
#include "parallel/orderedpass.h"
#include "parallel/threadsource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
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

// One side as a tree of folders over its listing's entries.
class SideTree {
public:
    struct Folder {
        // Its path relative to the top, joined with the platform's
        // separator; empty at the top.
        Native path;
        // Its entries, by index in the listing.
        std::vector<std::uint32_t> entries;
    };

    SideTree(const SavedListing& listing, bool live, Path top, const Path& outputFolder)
        : listing_(listing)
        , live_(live)
        , top_(std::move(top))
    {
        if (live && !outputFolder.empty()) {
            if (const std::optional<Path> beneath = PathBeneath(top_, outputFolder))
                output_ = beneath->native();
        }
        folders_.push_back({});
        folderAt_.emplace(Native(), 0);
        const auto& entries = listing.entries;
        const std::uint32_t count = std::uint32_t(std::min(entries.size(), listing.names.size()));
        for (std::uint32_t i = 0; i < count; ++i) {
            if (entries[i].kind == FileInfo::Kind::Directory
                && folderAt_.emplace(Native(listing.names.native(i)), std::uint32_t(folders_.size()))
                       .second)
                folders_.push_back({Native(listing.names.native(i)), {}});
        }
        // An entry is one of its folder's, where the listing holds that
        // folder; the reader refuses a listing that does not. Entries of one
        // folder mostly follow one another.
        Native parentText;
        std::uint32_t parent = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const Text name = listing.names.native(i);
            const std::size_t cut = name.rfind(Path::value_type(PathSeparator));
            const Text parentName = cut == Text::npos ? Text() : name.substr(0, cut);
            if (i == 0 || parentName != Text(parentText)) {
                parentText = Native(parentName);
                const auto found = folderAt_.find(parentText);
                parent = found == folderAt_.end() ? kNone : found->second;
            }
            if (parent != kNone)
                folders_[parent].entries.push_back(i);
        }
        // Each folder's entries in listing order, as a folder's reading
        // gives them; a listing saved by this program holds them so already.
        for (Folder& folder : folders_) {
            const auto before = [&](std::uint32_t x, std::uint32_t y) {
                return ListingOrder(nameOf(x), nameOf(y)) < 0;
            };
            if (!std::is_sorted(folder.entries.begin(), folder.entries.end(), before))
                std::sort(folder.entries.begin(), folder.entries.end(), before);
        }
    }

    const SavedListing& listing() const { return listing_; }
    bool live() const { return live_; }
    const Path& top() const { return top_; }
    bool ignoresCase() const { return listing_.header.ignoresCase; }
    const Folder& folder(std::uint32_t index) const { return folders_[index]; }
    const ListingEntry& entry(std::uint32_t index) const { return listing_.entries[index]; }

    // The last part of an entry's name.
    Text nameOf(std::uint32_t index) const
    {
        const Text name = listing_.names.native(index);
        const std::size_t cut = name.rfind(Path::value_type(PathSeparator));
        return cut == Text::npos ? name : name.substr(cut + 1);
    }

    // Whether the folder at `path` is the output folder, left out.
    bool isOutput(const Native& path) const { return output_ && *output_ == path; }

    std::uint32_t folderAt(const Native& path) const
    {
        const auto found = folderAt_.find(path);
        return found == folderAt_.end() ? kNone : found->second;
    }

    // Whether a listing of plain files leaves the entry out.
    bool hidden(std::uint32_t index) const
    {
        const ListingEntry& entry = listing_.entries[index];
        if (entry.hidden)
            return true;
        // Hidden by its name only where it begins with a dot (POSIX).
        const Text name = nameOf(index);
        return !name.empty() && name.front() == Path::value_type('.')
            && IsHiddenName(Path(Native(name)));
    }

private:
    const SavedListing& listing_;
    bool live_;
    Path top_;
    std::vector<Folder> folders_;
    std::unordered_map<Native, std::uint32_t> folderAt_;
    std::optional<Native> output_;
};

// One folder of a side, ready to be looked in for a name it holds in
// another form: its entries by their keys, made as they are needed.
class FolderIndex {
public:
    FolderIndex(const SideTree& side, std::uint32_t folder)
        : side_(side)
        , folder_(side.folder(folder))
    {
    }

    const SideTree& side() const { return side_; }
    const SideTree::Folder& folder() const { return folder_; }

    // The live folder as opened beneath its top, to ask its file system;
    // opened once.
    const FolderReading* opened(Failure& failure) const
    {
        if (!opened_) {
            opened_ = std::make_unique<FolderReading>();
            openFailure_ = ReadFolder(TreePath(side_.top(), Path(folder_.path)),
                                      DirectoryListing::Filter::AllFiles, *opened_);
        }
        failure = openFailure_;
        return openFailure_ ? nullptr : opened_.get();
    }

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
    mutable std::unique_ptr<FolderReading> opened_;
    mutable Failure openFailure_;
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
};

// A pair still equal by size (and time), to be decided by its data.
struct ToHash {
    std::size_t inBoth = 0;
    std::uint32_t entryA = kNone;
    // B's entry; kNone where a lookup in B's folder found the file under
    // A's name, which B's listing holds in another form (`foundInB`).
    std::uint32_t entryB = kNone;
    std::uint32_t foundInB = kNone;
};

Path under(const Native& folder, Text name)
{
    if (folder.empty())
        return Path(Native(name));
    Native path = folder;
    path.push_back(Path::value_type(PathSeparator));
    path.append(name);
    return Path(std::move(path));
}

class Walk {
public:
    Walk(const SideTree& a, const SideTree& b, const ListingComparisonInput& input,
         ComparisonMonitor* monitor)
        : a_(a)
        , b_(b)
        , in_(input)
        , monitor_(monitor)
    {
        check_.compareTimes = input.compareTimes;
        check_.resolution = Coarser(a.listing().header.resolution, b.listing().header.resolution);
        check_.comparesContents = input.compareContents;
        partnerOfA_.assign(a.listing().entries.size(), kNone);
        partnerOfB_.assign(b.listing().entries.size(), kNone);
    }

    ComparisonResult run()
    {
        if (in_.details)
            result_.details.oneSidedRead = true;
        // Room for every file of A in both, which most comparisons come
        // near: a list that doubles as it grows would hold up to twice its
        // names at its peak.
        std::size_t files = 0;
        std::size_t characters = 0;
        for (std::size_t i = 0; i < a_.listing().entries.size(); ++i) {
            if (a_.listing().entries[i].kind != FileInfo::Kind::Directory) {
                ++files;
                characters += a_.listing().names.native(i).size();
            }
        }
        result_.inBoth.reserve(files, characters);
        std::vector<Work> pending;
        pending.push_back({Side::Both, 0, 0, {}, {}, true});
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
                && (!in_.recursive || side.isOutput(under(relative, side.nameOf(entry)).native())))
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
        const std::vector<std::uint32_t>& entriesA = a.folder().entries;
        const std::vector<std::uint32_t>& entriesB = b.folder().entries;
        for (std::size_t i = 0, j = 0; i < entriesA.size() && j < entriesB.size();) {
            const int order = ListingOrder(a_.nameOf(entriesA[i]), b_.nameOf(entriesB[j]));
            if (order < 0) {
                ++i;
            } else if (order > 0) {
                ++j;
            } else {
                partnerOfA_[entriesA[i]] = entriesB[j];
                partnerOfB_[entriesB[j]] = entriesA[i];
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
            partnerOfA_[entryA] = entryB;
            partnerOfB_[entryB] = entryA;
        }
    }

    // What stands at `name` in the folder `index` of its side, by that
    // side's rule (see `CompareWithListing`); a failure where a live folder
    // could not be asked.
    // The name of its own side's entry `own`, paired or not by `pairNames`
    // (`partners`, the other side's partners of its own side's entries).
    Found lookUp(const FolderIndex& index, std::uint32_t own,
                 const std::vector<std::uint32_t>& partners, Text name, Failure& failure)
    {
        const SideTree& side = index.side();
        if (own != kNone && partners[own] != kNone)
            return {infoOf(side.entry(partners[own])), partners[own]};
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
        const FolderReading* reading = index.opened(failure);
        if (!reading) {
            failure.step = Failure::Step::FindInOther;
            return {};
        }
        const FolderLookup lookup(pathOf(side, index.folder().path), reading->folder);
        const FileInfo info = lookup.query(asPath, failure, Failure::Step::FindInOther);
        if (failure || !info.exists())
            return {};
        return {info, alike};
    }

    std::vector<Work> walk(const Work& work)
    {
        switch (work.side) {
        case Side::Both:
            return walkPair(work);
        case Side::OnlyA:
            return walkOneSide(a_, work.folderA, false, work.inA, result_.onlyInA,
                               result_.details.ofOnlyA, Side::OnlyA);
        case Side::OnlyB:
            return walkOneSide(b_, work.folderB, true, work.inB, result_.onlyInB,
                               result_.details.ofOnlyB, Side::OnlyB);
        }
        return {};
    }

    std::vector<Work> walkOneSide(const SideTree& side, std::uint32_t folder, bool plainOnly,
                                  const Native& relative, PathList& only,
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
            const Native path = under(relative, side.nameOf(entry)).native();
            const std::uint32_t index = side.folderAt(path);
            if (index == kNone)
                continue;
            (which == Side::OnlyA ? sub.folderA : sub.folderB) = index;
            (which == Side::OnlyA ? sub.inA : sub.inB) = path;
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
                ToHash pair{inBoth, entry, found.entry, kNone};
                if (found.entry == kNone) {
                    pair.foundInB = std::uint32_t(foundInB_.size());
                    foundInB_.push_back(under(work.inB, name));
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
                sub.inA = under(work.inA, Text(pair.inA->native())).native();
                sub.folderA = a_.folderAt(sub.inA);
            }
            if (pair.inB) {
                sub.inB = under(work.inB, Text(pair.inB->native())).native();
                sub.folderB = b_.folderAt(sub.inB);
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

    const SideTree& a_;
    const SideTree& b_;
    const ListingComparisonInput& in_;
    ComparisonMonitor* monitor_;
    PairCheck check_;
    ComparisonResult result_;
    std::vector<ToHash> toHash_;
    std::vector<Path> foundInB_;
    // By entry, the entry of the other side with its name (see `pairNames`),
    // or kNone.
    std::vector<std::uint32_t> partnerOfA_;
    std::vector<std::uint32_t> partnerOfB_;
};

// `differing` (a part of `inBoth`, in its order) with the names of `inBoth`
// marked in `alsoDiffering` added, up to the name of `inBoth` at `end`.
PathList addDiffering(const PathList& differing, const PathList& inBoth,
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
        const ListingEntry& entry = a.entry(pair.entryA);
        if (entry.kind != FileInfo::Kind::File || entry.size == 0)
            return std::int64_t(0);
        return entry.size * ((a.live() ? 1 : 0) + (b.live() ? 1 : 0));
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
            const ListingEntry& entryA = a.entry(pair.entryA);
            // Two special entries, or two empty files: nothing to read.
            if (entryA.kind != FileInfo::Kind::File || entryA.size == 0)
                return StepAnswer::Done;
            Failure failure;
            const std::optional<Sha256Digest> digestA =
                digestOf(a, pair.entryA, result.inBoth[pair.inBoth], entryA.size, failure);
            std::optional<Sha256Digest> digestB;
            if (!failure) {
                const Path nameB = pair.entryB != kNone ? b.listing().name(pair.entryB)
                                                        : foundInB[pair.foundInB];
                digestB = digestOf(b, pair.entryB, nameB, entryA.size, failure);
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
    result.differing = addDiffering(result.differing, result.inBoth, differs, upTo);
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
        const Text name = listing.names.native(i);
        if (entry.kind == FileInfo::Kind::Directory
            || name.find(Path::value_type(PathSeparator)) != Text::npos)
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

    // The live sides are listed now, both at once.
    SavedListing liveA;
    SavedListing liveB;
    Failure failureA;
    Failure failureB;
    const auto list = [&](const ListingSide& side, SavedListing& listing, Failure& failure) {
        if (!side.isListing())
            listing = ListFolder({.folder = side.path,
                                  .recursive = input.recursive,
                                  .hashes = false,
                                  .threads = input.threads},
                                 monitor, failure);
    };
    RunBothAtOnce(
        ThreadSource::shared(), input.threads == 1 || a.isListing() || b.isListing(),
        [&] { list(a, liveA, failureA); }, [&] { list(b, liveB, failureB); });
    for (Failure* failure : {&failureA, &failureB}) {
        if (*failure) {
            result.failure = std::move(*failure);
            return result;
        }
    }
    if (monitor) {
        monitor->done = 0;
        monitor->total = 0;
        monitor->foldersRead = 0;
    }
    const SideTree treeA(a.isListing() ? *a.listing : liveA, !a.isListing(), a.path,
                         input.outputFolder);
    // B itself may be the output folder: it is walked all the same.
    const SideTree treeB(b.isListing() ? *b.listing : liveB, !b.isListing(), b.path,
                         input.outputFolder);
    Walk walk(treeA, treeB, input, monitor);
    result = walk.run();
    if (input.compareContents)
        compareHashes(treeA, treeB, walk.toHash(), walk.foundInB(), input.threads, result,
                      monitor);
    return result;
}

} // namespace kestrim
