#pragma once

// The pairing of names that differ only in how their characters are
// composed: which names of two folders pair, which names of a run's lists
// belong to a pair, and whether a run has to seek pairs at all. Private to
// the compare library.

#include "fs/fileservices.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kestrim {

/// A name of folder A and one of folder B that a person reads as one name
/// though their bytes differ, by their indices in the two folders' readings
/// (`FolderNames::names()`).
struct NamePair {
    std::uint32_t a;
    std::uint32_t b;
};

/// The names of two folders' full listings that differ only in how their
/// characters are composed (a Mac writes ガ as カ and a combining mark, other
/// systems as one character): a name of `a` that `b` does not hold byte for
/// byte, and a name of `b` that `a` does not hold, with equal Normalization
/// Form C, where each is the only such name of its folder with that form.
/// A byte-equal name always wins: it is never paired with another. Only
/// canonical equivalence counts, never compatibility (half-width ｶ and
/// full-width カ stay apart), and a name that is not valid Unicode pairs with
/// none. No pairs where either folder was not read. Of the names composed
/// already (most of them), none is normalized or sought in the other folder.
/// In the order of A's names.
std::vector<NamePair> ComposedAlikePairs(const FolderNames& a, const FolderNames& b);

/// The same rule over any two sets of names (sealed), by their indices in
/// `a` and `b`: the one place it is kept, for the names of two folders and
/// for a walk's subfolders, which gives only those that found no partner
/// otherwise.
std::vector<NamePair> ComposedAlikePairs(const NameSet& a, const NameSet& b);

/// Which names of A's list and of B's belong to a pair of their folders,
/// and the name each is looked up by in the other folder: its partner's,
/// where it has one, else its own.
class PairedNames {
public:
    PairedNames(std::span<const Path> namesA, std::span<const Path> namesB)
        : namesA_(namesA)
        , namesB_(namesB)
    {
    }

    /// Takes the pairs of folder A's reading `folderA` and B's, and keeps
    /// no reference to either. Only a name of a list that the other folder
    /// does not hold byte for byte belongs to one; and the pairs hold the
    /// names of the folder on the name's own side, so a name of a list that
    /// its folder does not hold (the list may be older, or of another
    /// folder) pairs with none.
    void pair(const std::vector<NamePair>& pairs, const FolderNames& folderA,
              const FolderNames& folderB);

    bool empty() const { return pairCount_ == 0; }
    bool pairedA(std::size_t i) const { return !partnerOfA_.empty() && partnerOfA_[i] != 0; }
    bool pairedB(std::size_t j) const { return !partnerOfB_.empty() && partnerOfB_[j] != 0; }

    /// The name that A's `i`th name is looked up by in B, and B's `j`th in A.
    const Path& nameInB(std::size_t i) const
    {
        return pairedA(i) ? partner(partnerOfA_[i], namesB_, unlistedInB_) : namesA_[i];
    }
    const Path& nameInA(std::size_t j) const
    {
        return pairedB(j) ? partner(partnerOfB_[j], namesA_, unlistedInA_) : namesB_[j];
    }

    /// The first of A's names that B's `j`th name is paired with.
    std::optional<std::size_t> partnerOfB(std::size_t j) const;

    /// The paired names of A's list before `end`, by index, in order; and
    /// of B's.
    std::vector<std::uint32_t> pairedOfA(std::size_t end) const;
    std::vector<std::uint32_t> pairedOfB(std::size_t end) const;

private:
    // A name's partner, as `partnerOfA_` and `partnerOfB_` hold it: the
    // index in the other list plus one, or with `kUnlisted` set, the place
    // of the partner among the names the other list does not hold.
    static constexpr std::uint32_t kUnlisted = std::uint32_t(1) << 31;
    static const Path& partner(std::uint32_t held, std::span<const Path> names,
                               const std::vector<Path>& unlisted)
    {
        return held & kUnlisted ? unlisted[held & ~kUnlisted] : names[held - 1];
    }

    std::span<const Path> namesA_;
    std::span<const Path> namesB_;
    std::size_t pairCount_ = 0;
    // By index of A's names and of B's, each one's partner (0: none), both
    // empty without pairs; and the partners that the lists do not hold (a
    // hidden file's name, say), kept here.
    std::vector<std::uint32_t> partnerOfA_;
    std::vector<std::uint32_t> partnerOfB_;
    std::vector<Path> unlistedInA_;
    std::vector<Path> unlistedInB_;
};

/// Whether a comparison has to seek pairs, as every pair holds a name that
/// is not composed: before its passes, where a name of either list is not;
/// after them, where a pass left such a name on its own side alone (asked
/// there, while the name is fresh in memory, not of a whole list
/// afterwards), or found one in the other folder whose reading did not hold
/// it byte for byte (a file system that ignores normalization found its
/// partner). B's list holds only plain files that are not hidden, while a
/// lookup of A's name finds any file in B: so also where a name of A left
/// alone may be the composed form of another name (`MayBeTheFormOfAnother`)
/// and B's folder holds a name that is not composed among those its listing
/// may leave out (`noteLeftOutOfB`). Never where `pairable` is false, and
/// nothing more once pairs were sought. The passes' threads may note names
/// at once.
class PairingNeed {
public:
    explicit PairingNeed(bool pairable)
        : pairable_(pairable)
    {
    }

    bool beforePasses(std::span<const Path> namesA, std::span<const Path> namesB) const;

    /// Whether names that are not composed are so many in the lists (one in
    /// sixteen, or more, of the first thousand of either, of 64 names at
    /// least: a Mac's folder,
    /// where nearly every name with a voiced kana is decomposed) that pairs
    /// are best sought before the passes even where the folders are not
    /// read for the lookups: reading both costs less than looking each such
    /// name up, in vain, and again by its partner's name. Looks at no more
    /// than those first names, so that a run of composed names pays nothing
    /// for the question.
    bool manyBeforePasses(std::span<const Path> namesA, std::span<const Path> namesB) const;

    bool afterPasses() const
    {
        return pairable_ && !sought_ && seen_.load(std::memory_order_relaxed);
    }

    /// Whether the names of B's folder that B's listing may leave out
    /// (`FolderNames::mayBeLeftOut`, `DirectoryListing::leftOut`) are to be
    /// noted: a name of A left alone may be the composed form of one of
    /// them, and nothing else calls for pairs yet.
    bool wantsLeftOutOfB() const
    {
        return pairable_ && !sought_ && formOfAnotherAlone_.load(std::memory_order_relaxed)
               && !seen_.load(std::memory_order_relaxed);
    }

    void noteAlone(const Path& name)
    {
        if (pairable_ && !sought_ && !seen_.load(std::memory_order_relaxed) && !composed(name))
            seen_.store(true, std::memory_order_relaxed);
    }
    /// A name of A's list that the passes leave alone.
    void noteAloneOfA(const Path& name)
    {
        noteAlone(name);
        if (pairable_ && !sought_ && !formOfAnotherAlone_.load(std::memory_order_relaxed)
            && MayBeTheFormOfAnother(name.native()))
            formOfAnotherAlone_.store(true, std::memory_order_relaxed);
    }
    /// A name of B's folder that B's listing may leave out.
    void noteLeftOutOfB(NameText name)
    {
        if (pairable_ && !sought_ && !seen_.load(std::memory_order_relaxed) && !composed(name))
            seen_.store(true, std::memory_order_relaxed);
    }
    void noteFound(const FolderNames& folder, FolderNames::Holding holding,
                   const FileInfo& found, const Path& name)
    {
        if (holding == FolderNames::Holding::Maybe && folder.isRead() && found.isFile()
            && !composed(name))
            seen_.store(true, std::memory_order_relaxed);
    }

    /// Pairs are sought now: nothing is asked any more.
    void sought() { sought_ = true; }

private:
    static bool composed(NameText name)
    {
        Path::string_type form;
        return !NfcFormOf(name, form);
    }
    static bool composed(const Path& name) { return composed(NameText(name.native())); }

    const bool pairable_;
    bool sought_ = false;
    std::atomic<bool> seen_{false};
    // A name of A left alone may be the composed form of another name.
    std::atomic<bool> formOfAnotherAlone_{false};
};

} // namespace kestrim
