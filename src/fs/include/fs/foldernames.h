#pragma once

#include <atomic>

#include "fs/directorylisting.h"
#include "fs/fileservices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrim {

/// A set of names kept in blocks of text, for folders of many thousands; or
/// the names of lists held elsewhere, by reference, where they outlive the
/// set (a listing's, which a copy of their text would hold twice).
class NameSet {
public:
    using View = std::basic_string_view<Path::value_type>;

    /// The longest name a set takes.
    static constexpr std::size_t kLongestName = 4096;

    /// Adds `name`; false, adding nothing, where it is longer than
    /// `kLongestName`, or where the set's text would pass 2^32 characters,
    /// or where the set refers to names (`refer`).
    [[nodiscard]] bool add(View name);
    /// Adds the names of `names` without a copy of their text: the set reads
    /// them where they are, as long as it holds them, so they must neither
    /// change nor go before the set does. False, adding nothing, where the
    /// set holds names of its own (`add`), or would hold 2^31 names or more.
    [[nodiscard]] bool refer(std::span<const Path> names);
    /// Makes the names added so far searchable; call once, after the last.
    void seal();
    bool contains(View name) const { return find(name).has_value(); }
    /// The index of `name`, where the set holds it; given the name's hash,
    /// where the caller has it.
    std::optional<std::size_t> find(View name) const { return find(name, hash(name)); }
    std::optional<std::size_t> find(View name, std::size_t hash) const;
    /// The hash that `find` takes.
    static std::size_t hash(View name) { return std::hash<View>()(name); }
    /// `find` of each of `count` names, the `k`th being `name(k)`, handing
    /// `found(k, index)` what it answers, in order. The memory each lookup
    /// reads (its slot, where its name starts, the name) is asked for a few
    /// names ahead, so that several misses of the cache are under way at
    /// once: in a set of many thousands, nearly every lookup misses three
    /// times.
    template <class Name, class Found>
    void findEach(std::size_t count, Name&& name, Found&& found) const
    {
        findEach(count, name, [&](std::size_t k) { return hash(name(k)); }, found);
    }
    /// The same, given each name's hash, `hashOf(k)`, where the caller has it.
    template <class Name, class Hash, class Found>
    void findEach(std::size_t count, Name&& name, Hash&& hashOf, Found&& found) const;
    /// Where `names` is a part of one of the lists the set refers to (those
    /// very names, not a copy: a listing's own, say), the index of its first
    /// name, from which the others follow in order; else nothing, and each
    /// is to be found by its text.
    std::optional<std::size_t> indexOfReferred(std::span<const Path> names) const;
    std::size_t size() const { return referred_.empty() ? starts_.size() : referredCount_; }
    /// The names in the order they were added.
    View at(std::size_t index) const
    {
        return referred_.empty() ? ownAt(index) : View(referredAt(index).native());
    }
    /// Whether every name is ASCII, by one pass over the whole text.
    bool allAscii() const;

private:
    // A name is never split between blocks: a set takes its names' size and
    // the tail of its last block, where one text doubling as it grows takes
    // up to twice that, and is copied each time. A block of a megabyte comes
    // from the system as pages it hands out when first written, and goes
    // back to it whole when the set lets go of it, whichever thread read it.
    // The first blocks are smaller, each twice the one before, so that the
    // names of a small folder (of a tree, of which many are read) take no
    // call to the system to map and unmap a block of their own.
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    static constexpr std::size_t kFirstBlock = std::size_t(1) << 14;
    static_assert(kLongestName < kFirstBlock && kFirstBlock <= kBlock);
    // The characters the `index`th block holds.
    static std::size_t blockSize(std::size_t index)
    {
        return index >= 6 ? kBlock : std::min(kBlock, kFirstBlock << index);
    }

    View ownAt(std::size_t index) const;
    const Path& referredAt(std::size_t index) const
    {
        for (const std::span<const Path>& names : referred_) {
            if (index < names.size())
                return names[index];
            index -= names.size();
        }
        return referred_.back().back();
    }
    // What a lookup asks for ahead to read the `index`th name: where its text
    // starts is told by `starts_`, or by the name of the list referred to;
    // and the text.
    const void* startOf(std::size_t index) const
    {
        return referred_.empty() ? static_cast<const void*>(&starts_[index])
                                 : &referredAt(index);
    }
    const void* textOf(std::size_t index) const
    {
        if (!referred_.empty())
            return referredAt(index).native().data();
        const std::uint32_t start = starts_[index];
        return blocks_[start / kBlock].get() + start % kBlock;
    }

    // The lists referred to, in order, and how many names they hold.
    std::vector<std::span<const Path>> referred_;
    std::size_t referredCount_ = 0;
    std::vector<std::unique_ptr<Path::value_type[]>> blocks_;
    // By block, the characters used.
    std::vector<std::uint32_t> used_;
    // By name, where it starts: its block's index times kBlock, plus where in
    // the block (smaller blocks leave part of that range unused); that is
    // always within the block's used characters.
    std::vector<std::uint32_t> starts_;
    // Open addressing: the index of a name plus one, or 0 for a free slot,
    // in the low `indexBits_` bits; above them, as many of the top bits of
    // the name's hash as there is room for, so that a lookup compares the
    // text of hardly any name but the one it seeks (each text it reads is
    // a miss of the cache in a set of many thousands).
    std::vector<std::uint32_t> slots_;
    unsigned indexBits_ = 0;
    std::uint32_t tagOf(std::size_t hash) const
    {
        if (indexBits_ >= 32)
            return 0;
        constexpr unsigned kHashBits = sizeof(std::size_t) * 8;
        return std::uint32_t(hash >> (kHashBits - (32 - indexBits_))) << indexBits_;
    }
};

template <class Name, class Hash, class Found>
void NameSet::findEach(std::size_t count, Name&& name, Hash&& hashOf, Found&& found) const
{
    if (slots_.empty()) {
        for (std::size_t k = 0; k < count; ++k)
            found(k, std::optional<std::size_t>());
        return;
    }
    // Each name passes three steps, `kAhead` names apart, before its lookup.
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kRing = 4 * kAhead;
    std::size_t hashes[kRing];
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t indexMask =
        indexBits_ >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << indexBits_) - 1;
    // The name its first slot holds, where that may be the one sought.
    const auto firstCandidate = [&](std::size_t k) -> std::optional<std::size_t> {
        const std::uint32_t slot = slots_[hashes[k % kRing] & mask];
        if (slot == 0 || (slot & ~indexMask) != tagOf(hashes[k % kRing]))
            return std::nullopt;
        return (slot & indexMask) - 1;
    };
    for (std::size_t k = 0; k < count + 3 * kAhead; ++k) {
        if (k < count) {
            hashes[k % kRing] = hashOf(k);
            __builtin_prefetch(&slots_[hashes[k % kRing] & mask]);
        }
        if (k >= kAhead && k - kAhead < count) {
            if (const std::optional<std::size_t> index = firstCandidate(k - kAhead))
                __builtin_prefetch(startOf(*index));
        }
        if (k >= 2 * kAhead && k - 2 * kAhead < count) {
            if (const std::optional<std::size_t> index = firstCandidate(k - 2 * kAhead))
                __builtin_prefetch(textOf(*index));
        }
        if (k >= 3 * kAhead) {
            const std::size_t j = k - 3 * kAhead;
            found(j, find(name(j), hashes[j % kRing]));
        }
    }
}

/// Everything a folder holds by name (hidden entries, folders and special
/// files too), read once, to tell the names that a lookup there may find
/// from those it cannot. A lookup of a name that is not there is a request
/// that no cache answers (a round trip on a network share, one at a time per
/// folder through the kernel's FUSE client); the listing answers it at once.
class FolderNames {
public:
    FolderNames() = default;
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    /// Reads the folder that the joined paths `folder`/name reach (an empty
    /// text is the root). False, and nothing known, where it cannot be read
    /// in full or its names cannot be looked up (no right to search it): a
    /// caller then looks every name up, and any failure is the lookup's own.
    /// Once for each object. Beneath its top (see `TreePath`), the folder is
    /// reached without passing through a link: one on the way reads nothing.
    /// Once `cancelled` is set, the reading stops before its next request,
    /// and nothing is known.
    bool read(const TreePath& folder, const std::atomic<bool>* cancelled = nullptr);
    /// Takes the names of `folder` from a walk's reading of it, just made,
    /// instead of reading it again; `mayBeLeftOut` holds those the reading
    /// left out. Such a set tells which names the folder holds, but not the
    /// folder's limits: `holding` answers Exactly or Maybe, never No. False
    /// as `read`, for names the set cannot hold.
    bool take(const Path& folder, const FolderReading& reading);
    /// Takes the names of `folder` from a listing just read from it (see
    /// `DirectoryListing::whole`), instead of reading it again, and without
    /// a copy of them: the listing's lists must stay as they are until this
    /// lets go of them (`forget`, another `read` or `take`, or its end). The
    /// names its
    /// filter left out may be left out (`mayBeLeftOut`), and where it lists
    /// all files, every one it lists (it does not tell hidden and special
    /// files apart). The folder's limits, which the listing does not give,
    /// are asked for, once, when the first name it does not hold byte for
    /// byte is asked about; where they cannot be read (no right to search
    /// the folder), `holding` answers Maybe for every such name. False as
    /// `read`, for names the set cannot hold.
    bool take(const Path& folder, const WholeListing& listing);

    /// Whether reading the folder spares lookups that cost more than the
    /// reading: no where the system answers a missing name from memory (a
    /// local disk on Linux), where reading many thousands of names costs
    /// more than the requests it spares.
    static bool worthReading(const Path& folder);

    bool isRead() const { return read_; }

    /// Lets go of what was read, for the memory: `isRead()` is false after.
    void forget();

    /// The names read, in the folder's own order: none before a successful
    /// `read`.
    const NameSet& names() const { return names_; }

    /// The names read, by their index in `names()`, that a listing of plain
    /// files (`DirectoryListing::Filter::PlainFiles`) may leave out, though a
    /// lookup finds them: hidden and system files, special files, and
    /// entries whose kind the reading does not tell (links, or any entry
    /// where the file system gives no kinds); never one that the reading
    /// tells is a plain file or a folder (but see `take` of a listing). In
    /// order; none before a successful `read`.
    const std::vector<std::uint32_t>& mayBeLeftOut() const { return mayBeLeftOut_; }

    /// Whether the lookup of `folder`/name may find something or fail, as
    /// far as the listing tells: always before a successful `read`. Yes when
    /// the listing holds the name byte for byte, or holds one with the same
    /// `NameKey` (a file system that ignores case or normalization finds it
    /// by its own rule), or when the name is one that a file system may
    /// find, refuse or read differently whatever the listing shows (see
    /// `MayStandUnlisted`), or is too long for the folder. No means the
    /// lookup answers that nothing stands there, as of the reading.
    /// Thread-safe.
    bool mayHold(const Path& name) const { return holding(name) != Holding::No; }

    /// What the listing tells of a name, as `mayHold`, and whether it holds
    /// the name byte for byte. Thread-safe.
    enum class Holding : unsigned char { No, Maybe, Exactly };
    Holding holding(const Path& name) const;

private:
    const NameSet& keys() const;
    // What `read` and `take` share: nothing known at the start; at the end,
    // the names sealed where the set holds them all, or nothing known.
    void start(const Path& folder);
    bool finish(bool whole, std::size_t longestName, std::size_t longestPath);

    void askLimits() const;

    Path folder_;
    bool read_ = false;
    // Set where the limits are to be asked for on the first name the set
    // does not hold; asked once, by whichever thread gets there first.
    bool limitsToAsk_ = false;
    mutable std::once_flag limitsAsked_;
    mutable std::size_t longestName_ = 0;
    mutable std::size_t longestPath_ = 0;
    NameSet names_;
    std::vector<std::uint32_t> mayBeLeftOut_;
    // Made on the first name the listing does not hold byte for byte.
    mutable std::once_flag keysMade_;
    mutable NameSet keys_;
    // Whether every key went into `keys_`: else each name may be there.
    mutable bool keysWhole_ = true;
};

/// Reads the folder that the joined paths `folder`/name reach as
/// `FolderNames::read` does, but keeps nothing: hands each name that a
/// listing of plain files may leave out (see `FolderNames::mayBeLeftOut`)
/// to `visit`, in the folder's order. False where the folder cannot be read
/// in full; the names handed over until then were there.
[[nodiscard]] bool VisitNamesMayBeLeftOut(const Path& folder,
                                          const std::function<void(NameSet::View)>& visit);

/// Whether a file system may find something at `name` that no listing of
/// its folder shows by that name, or read the name as something other than
/// one plain name: a name that is empty, ".", "..", holds a separator, ends
/// in a dot or a space (Windows, and FAT on Linux, drop trailing dots), or
/// could be the short alias that FAT and Windows give a long name (a "~"
/// followed by a digit, as in "PROGRA~1").
bool MayStandUnlisted(const Path& name);

} // namespace kestrim
