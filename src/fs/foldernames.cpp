/*
 * Answers whether a folder holds a name without asking the system for each one, from one reading
 * of the folder or a listing already made. A NameSet gathers names, as copies in blocks or as
 * references to lists kept elsewhere, and seal() builds the table that find() searches.
 * FolderNames fills such a set between start() and finish(); holding() then answers Exactly, No or
 * Maybe. An incomplete reading, unknown limits or a matching key leads to Maybe, not to No.
 */
#include "fs/foldernames.h"

#include "platform.h"

#include "fs/asciitext.h"
#include "fs/namekey.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <type_traits>

namespace kestrim {

bool NameSet::add(View name)
{
    if (name.size() > kLongestName || !referred_.empty())
        return false;
    // A name that fills its block to the end would start where the next
    // block does: it goes to a new block.
    if (blocks_.empty() || used_.back() + name.size() >= blockSize(blocks_.size() - 1)) {
        // Starts are kept in 32 bits, as block number times kBlock plus offset, so a block whose
        // positions would not fit is refused.
        if (blocks_.size() >= (std::size_t(1) << 32) / kBlock)
            return false;
        blocks_.push_back(
            std::make_unique_for_overwrite<Path::value_type[]>(blockSize(blocks_.size())));
        used_.push_back(0);
    }
    std::copy(name.begin(), name.end(), blocks_.back().get() + used_.back());
    starts_.push_back(std::uint32_t((blocks_.size() - 1) * kBlock + used_.back()));
    used_.back() += std::uint32_t(name.size());
    return true;
}

// Copies nothing, so the paths must stay in place while the set is used. The count stays below
// 2^31 so that an index plus one leaves a table entry at least one bit for the tag.
bool NameSet::refer(std::span<const Path> names)
{
    if (!starts_.empty() || referredCount_ + names.size() >= (std::size_t(1) << 31))
        return false;
    if (!names.empty()) {
        referred_.push_back(names);
        referredCount_ += names.size();
    }
    return true;
}

// With referred lists of 100 and 40 names, a span that begins at the sixth name of the second
// gives 100 + 5 = 105. Equal text stored elsewhere does not count.
std::optional<std::size_t> NameSet::indexOfReferred(std::span<const Path> names) const
{
    // Pointers into different lists are ordered by std::less alone.
    const std::less<const Path*> before;
    std::size_t first = 0;
    for (const std::span<const Path>& list : referred_) {
        const Path* begin = list.data();
        const Path* end = begin + list.size();
        if (!before(names.data(), begin) && !before(end, names.data() + names.size()))
            return first + std::size_t(names.data() - begin);
        first += list.size();
    }
    return std::nullopt;
}

// No length is stored: a name ends where the next one starts, or at the used end of its block.
// After "ab" and "cde" in the first block the starts are 0 and 2 and 5 is used, so index 1 spans 2
// to 5.
NameSet::View NameSet::ownAt(std::size_t index) const
{
    const std::size_t block = starts_[index] / kBlock;
    const std::size_t begin = starts_[index] % kBlock;
    const bool lastOfBlock =
        index + 1 == starts_.size() || starts_[index + 1] / kBlock != block;
    const std::size_t end = lastOfBlock ? used_[block] : starts_[index + 1] % kBlock;
    return View(blocks_[block].get() + begin, end - begin);
}

bool NameSet::allAscii() const
{
    for (const std::span<const Path>& names : referred_) {
        for (const Path& name : names) {
            if (!IsAsciiText(View(name.native())))
                return false;
        }
    }
    // Copied names lie back to back, so a block is checked in one go, up to its used end; the rest
    // is uninitialized.
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        if (!IsAsciiText(View(blocks_[block].get(), used_[block])))
            return false;
    }
    return true;
}

// Five names give 16 slots (the power of two at or above 12) and 3 index bits, enough for the
// stored values 1 to 5. The table stays less than half full, so a probe always meets an empty slot
// and ends.
void NameSet::seal()
{
    slots_.assign(std::bit_ceil(size() * 2 + 2), 0);
    indexBits_ = unsigned(std::bit_width(size()));
    const std::size_t mask = slots_.size() - 1;
    // Each name's slot, anywhere in a table of megabytes, is asked for a few
    // names ahead, its hash kept until then; and the text of the names a set
    // refers to, which lie all over the memory, a few names before that.
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kRing = 2 * kAhead;
    std::size_t hashes[kRing];
    const std::size_t count = size();
    for (std::size_t k = 0; k < count + kAhead; ++k) {
        if (!referred_.empty() && k + kAhead < count)
            __builtin_prefetch(textOf(k + kAhead));
        if (k < count) {
            hashes[k % kRing] = hash(at(k));
            __builtin_prefetch(&slots_[hashes[k % kRing] & mask]);
        }
        if (k < kAhead)
            continue;
        const std::size_t i = k - kAhead;
        const std::size_t h = hashes[i % kRing];
        std::size_t slot = h & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        // Stored as index plus one, since zero marks an empty slot. Names go in by index, so of
        // equal names find() meets the first.
        slots_[slot] = tagOf(h) | std::uint32_t(i + 1);
    }
}

std::optional<std::size_t> NameSet::find(View name, std::size_t hash) const
{
    if (slots_.empty())
        return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = tagOf(hash);
    const std::uint32_t indexMask = indexBits_ >= 32 ? ~std::uint32_t(0)
                                                     : (std::uint32_t(1) << indexBits_) - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != 0;
         slot = (slot + 1) & mask) {
        // A different tag rules the name out without reading its text; an equal one still needs
        // the comparison.
        if ((slots_[slot] & ~indexMask) != tag)
            continue;
        const std::size_t index = (slots_[slot] & indexMask) - 1;
        if (at(index) == name)
            return index;
    }
    return std::nullopt;
}

void FolderNames::start(const Path& folder)
{
    folder_ = folder;
    read_ = false;
    names_ = {};
    mayBeLeftOut_.clear();
}

// Where this returns false, read_ stays unset and holding() answers Maybe to everything. Limits of
// 0 still let held names be found, but leave the others at Maybe.
bool FolderNames::finish(bool whole, std::size_t longestName, std::size_t longestPath)
{
    // Names the set cannot hold leave every name to its lookup.
    if (!whole) {
        names_ = {};
        mayBeLeftOut_.clear();
        return false;
    }
    names_.seal();
    longestName_ = longestName;
    longestPath_ = longestPath;
    read_ = true;
    return true;
}

bool FolderNames::read(const TreePath& folder, const std::atomic<bool>* cancelled)
{
    start(folder.joined());
    platform::FolderLimits limits;
    bool whole = true;
    const std::error_code reason = platform::ReadEveryName(
        folder, limits,
        [&](NameSet::View name, bool mayBeLeftOut) {
            // Noted before the name is added, while size() is still the index it will get.
            if (mayBeLeftOut)
                mayBeLeftOut_.push_back(std::uint32_t(names_.size()));
            whole = whole && names_.add(name);
        },
        cancelled);
    return finish(whole && !reason, limits.longestName, limits.longestPath);
}

bool FolderNames::take(const Path& folder, const FolderReading& reading)
{
    start(folder);
    bool whole = true;
    for (const std::vector<Path>* names :
         {&reading.files, &reading.folders, &reading.hiddenFolders, &reading.linkedFolders,
          &reading.leftOut}) {
        const bool leftOut = names == &reading.leftOut;
        for (const Path& name : *names) {
            if (leftOut)
                mayBeLeftOut_.push_back(std::uint32_t(names_.size()));
            whole = whole && names_.add(name.native());
        }
    }
    // The folder's limits are unknown: every name the set does not hold is
    // left to its lookup.
    return finish(whole, 0, 0);
}

// Refers to the listing's names, which must outlive their use here. With 3 names and 2 left out,
// AllFiles marks indices 0 to 4, another filter only 3 and 4.
bool FolderNames::take(const Path& folder, const WholeListing& listing)
{
    start(folder);
    bool whole = true;
    const auto add = [&](std::span<const Path> names, bool mayBeLeftOut) {
        if (mayBeLeftOut) {
            for (std::size_t i = 0; i < names.size(); ++i)
                mayBeLeftOut_.push_back(std::uint32_t(names_.size() + i));
        }
        whole = whole && names_.refer(names);
    };
    add(listing.names, listing.filter == DirectoryListing::Filter::AllFiles);
    add(listing.leftOut, true);
    add(listing.folders, false);
    limitsToAsk_ = true;
    return finish(whole, 0, 0);
}

// Asked once, at the first name the set does not hold. If that fails the limits stay 0, and such
// names get Maybe.
void FolderNames::askLimits() const
{
    std::call_once(limitsAsked_, [&] {
        platform::FolderLimits limits;
        if (!platform::ReadFolderLimits(folder_, limits)) {
            longestName_ = limits.longestName;
            longestPath_ = limits.longestPath;
        }
    });
}

void FolderNames::forget()
{
    read_ = false;
    names_ = {};
    mayBeLeftOut_ = {};
    keys_ = {};
}

bool VisitNamesMayBeLeftOut(const Path& folder,
                            const std::function<void(NameSet::View)>& visit)
{
    platform::FolderLimits limits;
    return !platform::ReadEveryName(folder, limits, [&](NameSet::View name, bool mayBeLeftOut) {
        if (mayBeLeftOut)
            visit(name);
    });
}

bool FolderNames::worthReading(const Path& folder)
{
    return !platform::MissingNamesAreCheap(folder);
}

const NameSet& FolderNames::keys() const
{
    // Made only when a name is not held exactly. One key that cannot be added stops the loop, and
    // holding() then answers Maybe instead of trusting a partial set.
    std::call_once(keysMade_, [&] {
        NameSet keys;
        for (std::size_t i = 0; i < names_.size() && keysWhole_; ++i)
            keysWhole_ = keys.add(NameKey(names_.at(i)));
        keys.seal();
        keys_ = std::move(keys);
    });
    return keys_;
}

// No is reached only after every earlier test has passed. With a longest path of 100 and a folder
// of 60 characters, a name of 39 makes 60 + 1 + 39 = 100 and gets Maybe, while one of 38 goes on
// to the next test.
FolderNames::Holding FolderNames::holding(const Path& name) const
{
    if (!read_)
        return Holding::Maybe;
    const auto& text = name.native();
    if (names_.contains(text))
        return Holding::Exactly;
    if (limitsToAsk_)
        askLimits();
    // The system's own answer for a name or path it cannot take.
    if (text.size() > longestName_ || folder_.native().size() + 1 + text.size() >= longestPath_)
        return Holding::Maybe;
    // A name that is not text in Unicode is folded, on a file system with
    // a character set of its own (FAT with iocharset=iso8859-1, say), by
    // rules no key knows.
    if (MayStandUnlisted(name) || !IsUnicodeName(name))
        return Holding::Maybe;
    const NameSet& keys = this->keys();
    return !keysWhole_ || keys.contains(NameKey(name)) ? Holding::Maybe : Holding::No;
}

// Such a name may reach something that a reading lists under another name: Windows drops a dot or
// space at the end and takes short names such as PROGRA~1. A plain notes~ passes, as no digit
// follows the tilde.
bool MayStandUnlisted(const Path& name)
{
    using Char = Path::value_type;
    const auto& text = name.native();
    if (text.empty() || text == Path::string_type(1, Char('.'))
        || text == Path::string_type(2, Char('.')))
        return true;
    const Char last = text.back();
    if (last == Char('.') || last == Char(' '))
        return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        if (c == Char('/') || c == Char(PathSeparator))
            return true;
        if (c == Char('~') && i + 1 < text.size() && text[i + 1] >= Char('0')
            && text[i + 1] <= Char('9'))
            return true;
    }
    return false;
}

} // namespace kestrim
