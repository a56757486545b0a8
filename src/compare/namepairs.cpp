#include "namepairs.h"

#include "fs/namekey.h"
#include "parallel/orderedpass.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace kestrim {

namespace {

using View = NameSet::View;
using Text = Path::string_type;

constexpr std::uint32_t kNotHeld = ~std::uint32_t(0);

// A name of either folder that is not its own composed form and that the
// other folder does not hold: by its index in its folder's reading, by the
// hash of its form (which costs less to keep and to sort than the form), and
// with the index of the form itself in each folder's reading, where it holds
// the form.
struct Unmatched {
    // Of 32 bits: a few names of other forms share one, and are told apart
    // by their forms. A reading holds fewer than 2^31 names (its slots are
    // of 32 bits).
    std::uint32_t formHash;
    std::uint32_t index : 31;
    std::uint32_t inA : 1;
    std::uint32_t formInA;
    std::uint32_t formInB;
};

// The names of both folders that are not their own composed form and that
// the other folder does not hold.
class UnmatchedNames {
public:
    // Normalizing is the work here: the names are looked at in pieces, on
    // every processor. Each piece writes from where its own names start in
    // one block that has room for every name; the pages it leaves untouched
    // take no memory, and the names are then moved together.
    UnmatchedNames(const NameSet& a, const NameSet& b);

    Unmatched* begin() { return names_.get(); }
    Unmatched* end() { return names_.get() + count_; }

private:
    std::unique_ptr<Unmatched[]> names_;
    std::size_t count_ = 0;
};

// The names of one folder, a hundred or so at a time, that are not their own
// composed form and that the other folder does not hold. The quick question
// first: most names are composed already. The others, with their forms, are
// then looked up together, among the other folder's names first: a lookup
// among many thousands waits for memory, and several wait at once (see
// `NameSet::findEach`).
class UnmatchedBatch {
public:
    static constexpr std::size_t kNames = 128;

    UnmatchedBatch(const NameSet& a, const NameSet& b, bool inA)
        : a_(a)
        , b_(b)
        , inA_(inA)
    {
    }

    // Of the names from `begin` to `end`, writes those unmatched at `out`;
    // how many.
    std::size_t lookUp(std::size_t begin, std::size_t end, Unmatched* out)
    {
        const NameSet& own = inA_ ? a_ : b_;
        const NameSet& other = inA_ ? b_ : a_;
        names_.clear();
        forms_.clear();
        formEnds_.clear();
        alone_.clear();
        // Each name's text is asked for a few names ahead: where the set
        // refers to a listing's names, those lie all over the memory.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = begin; i < std::min(end, begin + kAhead); ++i)
            __builtin_prefetch(own.at(i).data());
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end)
                __builtin_prefetch(own.at(i + kAhead).data());
            if (NfcFormOf(own.at(i), form_)) {
                names_.push_back(std::uint32_t(i));
                forms_ += form_;
                formEnds_.push_back(forms_.size());
            }
        }
        other.findEach(
            names_.size(), [&](std::size_t j) { return own.at(names_[j]); },
            [&](std::size_t j, std::optional<std::size_t> held) {
                if (!held)
                    alone_.push_back(std::uint32_t(j));
            });
        // Each form hashed once, for both lookups and for its group.
        formHashes_.resize(alone_.size());
        for (std::size_t j = 0; j < alone_.size(); ++j)
            formHashes_[j] = NameSet::hash(formOf(alone_[j]));
        for (const bool inA : {true, false}) {
            std::vector<std::uint32_t>& into = inA ? formInA_ : formInB_;
            into.resize(alone_.size());
            const NameSet& names = inA ? a_ : b_;
            names.findEach(
                alone_.size(), [&](std::size_t j) { return formOf(alone_[j]); },
                [&](std::size_t j) { return formHashes_[j]; },
                [&](std::size_t j, std::optional<std::size_t> index) {
                    into[j] = index ? std::uint32_t(*index) : kNotHeld;
                });
        }
        for (std::size_t j = 0; j < alone_.size(); ++j)
            out[j] = {std::uint32_t(formHashes_[j]), names_[alone_[j]] & 0x7FFF'FFFFu, inA_,
                      formInA_[j], formInB_[j]};
        return alone_.size();
    }

private:
    View formOf(std::size_t j) const
    {
        const std::size_t start = j == 0 ? 0 : formEnds_[j - 1];
        return View(forms_).substr(start, formEnds_[j] - start);
    }

    const NameSet& a_;
    const NameSet& b_;
    bool inA_;
    Text form_;
    // The names that are not their own form, by index, and their forms;
    // of those, by their place there, the ones the other folder does not
    // hold, the hashes of their forms, and where each folder holds them.
    std::vector<std::uint32_t> names_;
    Text forms_;
    std::vector<std::size_t> formEnds_;
    std::vector<std::uint32_t> alone_;
    std::vector<std::size_t> formHashes_;
    std::vector<std::uint32_t> formInA_;
    std::vector<std::uint32_t> formInB_;
};

UnmatchedNames::UnmatchedNames(const NameSet& a, const NameSet& b)
{
    constexpr std::size_t kPiece = 8192;
    struct Piece {
        bool inA;
        std::size_t begin, end;
        // Where its names start in the block, and how many it wrote.
        std::size_t at;
        std::size_t count = 0;
    };
    std::vector<Piece> pieces;
    std::size_t room = 0;
    for (const bool inA : {true, false}) {
        const NameSet& names = inA ? a : b;
        if (names.allAscii())
            continue;
        for (std::size_t begin = 0; begin < names.size(); begin += kPiece) {
            const std::size_t end = std::min(begin + kPiece, names.size());
            pieces.push_back({inA, begin, end, room});
            room += end - begin;
        }
    }
    names_ = std::make_unique_for_overwrite<Unmatched[]>(room);
    // A few names (a folder of a tree) take less time than a thread to start.
    const unsigned threads = room < kPiece ? 1u : std::max(1u, std::thread::hardware_concurrency());
    RunOrderedPass(pieces.size(), {threads, false}, {}, [&](std::size_t k) {
        Piece& piece = pieces[k];
        UnmatchedBatch batch(a, b, piece.inA);
        for (std::size_t from = piece.begin; from < piece.end; from += UnmatchedBatch::kNames)
            piece.count += batch.lookUp(from, std::min(piece.end, from + UnmatchedBatch::kNames),
                                        names_.get() + piece.at + piece.count);
        return StepAnswer::Done;
    });
    for (const Piece& piece : pieces) {
        if (piece.at != count_)
            std::copy(begin() + piece.at, begin() + piece.at + piece.count, end());
        count_ += piece.count;
    }
}

// Whether the names of one form, and the form itself where one folder alone
// holds it, are one name of A and one of B: then they are a pair.
class OneForm {
public:
    void add(const Unmatched& name)
    {
        formInA_ = name.formInA;
        formInB_ = name.formInB;
        count(name.index, name.inA);
    }

    void pairInto(std::vector<NamePair>& pairs)
    {
        // The form itself, a name of its own form (K for the Kelvin sign,
        // が for が decomposed), counts where one folder holds it and the
        // other does not.
        if (formInA_ != kNotHeld && formInB_ == kNotHeld)
            count(formInA_, true);
        if (formInB_ != kNotHeld && formInA_ == kNotHeld)
            count(formInB_, false);
        if (countA_ == 1 && countB_ == 1)
            pairs.push_back({nameA_, nameB_});
        countA_ = countB_ = 0;
    }

private:
    void count(std::uint32_t index, bool inA)
    {
        (inA ? countA_ : countB_) += 1;
        (inA ? nameA_ : nameB_) = index;
    }

    std::uint32_t formInA_ = kNotHeld, formInB_ = kNotHeld;
    std::size_t countA_ = 0, countB_ = 0;
    std::uint32_t nameA_ = 0, nameB_ = 0;
};

// Puts the names of one hash next to each other, in the order of their
// hashes: first by the top bits of the hash (up to 16, about a name to a
// part), in place, each name moved straight to the part of its bits; then
// each part, a name or a few, by the whole hash. A third of the time of one
// sort of them all, and no second copy of them.
void GroupByHash(Unmatched* begin, Unmatched* end)
{
    const std::size_t count = std::size_t(end - begin);
    if (count < 2)
        return;
    const unsigned bits = std::min(16u, unsigned(std::bit_width(count)) - 1);
    const unsigned shift = 32 - bits;
    const std::size_t parts = std::size_t(1) << bits;
    const auto partOf = [&](const Unmatched& name) { return std::size_t(name.formHash >> shift); };
    const auto byHash = [](const Unmatched& x, const Unmatched& y) {
        return x.formHash < y.formHash;
    };
    std::vector<std::uint32_t> starts(parts + 1, 0);
    for (const Unmatched* name = begin; name != end; ++name)
        ++starts[partOf(*name) + 1];
    for (std::size_t part = 0; part < parts; ++part)
        starts[part + 1] += starts[part];
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t part = 0; part < parts; ++part) {
        while (next[part] < starts[part + 1]) {
            Unmatched& name = begin[next[part]];
            const std::size_t own = partOf(name);
            if (own == part)
                ++next[part];
            else
                std::swap(name, begin[next[own]++]);
        }
    }
    for (std::size_t part = 0; part < parts; ++part) {
        if (starts[part + 1] - starts[part] > 1)
            std::sort(begin + starts[part], begin + starts[part + 1], byHash);
    }
}

} // namespace

std::vector<NamePair> ComposedAlikePairs(const FolderNames& a, const FolderNames& b)
{
    if (!a.isRead() || !b.isRead())
        return {};
    return ComposedAlikePairs(a.names(), b.names());
}

std::vector<NamePair> ComposedAlikePairs(const NameSet& a, const NameSet& b)
{
    // Two different names with one form are never both their own form: every
    // pair has a name that is not, and a form among these names, let go of
    // once their pairs are made.
    std::vector<NamePair> pairs;
    {
        UnmatchedNames names(a, b);
        GroupByHash(names.begin(), names.end());

        // At most a pair a name: room made at once, not by doubling.
        pairs.reserve(std::size_t(names.end() - names.begin()));
        OneForm oneForm;
        std::vector<std::pair<Text, const Unmatched*>> sameHash;
        for (auto first = names.begin(); first != names.end();) {
            const auto last = std::find_if(first, names.end(), [&](const Unmatched& name) {
                return name.formHash != first->formHash;
            });
            // Mostly one name to a hash; else the forms tell those alike from
            // those that only share a hash.
            if (last - first == 1) {
                oneForm.add(*first);
                oneForm.pairInto(pairs);
            } else {
                sameHash.clear();
                for (auto name = first; name != last; ++name) {
                    Text form;
                    NfcFormOf((name->inA ? a : b).at(name->index), form);
                    sameHash.emplace_back(std::move(form), &*name);
                }
                std::sort(sameHash.begin(), sameHash.end(),
                          [](const auto& x, const auto& y) { return x.first < y.first; });
                for (auto one = sameHash.begin(); one != sameHash.end();) {
                    auto end = one;
                    for (; end != sameHash.end() && end->first == one->first; ++end)
                        oneForm.add(*end->second);
                    oneForm.pairInto(pairs);
                    one = end;
                }
            }
            first = last;
        }
    }
    // In the order of A's names, as the passes ask for them: each name of A
    // is in one pair at most.
    if (pairs.size() * 16 < a.size()) {
        std::sort(pairs.begin(), pairs.end(),
                  [](const NamePair& x, const NamePair& y) { return x.a < y.a; });
        return pairs;
    }
    // By A's name, its partner in B plus one (0: none); then the pairs
    // again, in place.
    std::vector<std::uint32_t> partnerOfA(a.size(), 0);
    for (const NamePair& pair : pairs)
        partnerOfA[pair.a] = pair.b + 1;
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < partnerOfA.size(); ++i) {
        if (partnerOfA[i] != 0)
            pairs[next++] = {i, partnerOfA[i] - 1};
    }
    return pairs;
}

void PairedNames::pair(const std::vector<NamePair>& pairs, const FolderNames& folderA,
                       const FolderNames& folderB)
{
    pairCount_ = pairs.size();
    partnerOfA_.clear();
    partnerOfB_.clear();
    unlistedInA_.clear();
    unlistedInB_.clear();
    if (pairs.empty())
        return;
    // A list's name is found in its folder's reading, which tells its pair.
    // The other folder never holds a paired name: pairs are made of names
    // that it does not hold. Each side tells, by list index, the pair of
    // each name (plus one; 0: none), and by pair, the name's index in the
    // list, or the name itself where the list does not hold it.
    constexpr std::uint32_t kNoName = ~std::uint32_t(0);
    struct Side {
        std::vector<std::uint32_t> pairOf;
        std::vector<std::uint32_t> ofPair;
    };
    const auto match = [&](std::span<const Path> names, const NameSet& own,
                           std::uint32_t NamePair::*side, Side& into) {
        std::vector<std::uint32_t> pairOfRead(own.size(), 0);
        for (std::uint32_t p = 0; p < pairs.size(); ++p)
            pairOfRead[pairs[p].*side] = p + 1;
        into.pairOf.assign(names.size(), 0);
        into.ofPair.assign(pairs.size(), kNoName);
        const auto found = [&](std::size_t i, std::optional<std::size_t> read) {
            if (read && pairOfRead[*read] != 0) {
                into.pairOf[i] = pairOfRead[*read];
                into.ofPair[into.pairOf[i] - 1] = std::uint32_t(i);
            }
        };
        // Where the reading was taken from the list itself (a listing's
        // reading), each name's place there is known without a lookup.
        if (const std::optional<std::size_t> first = own.indexOfReferred(names)) {
            for (std::size_t i = 0; i < names.size(); ++i)
                found(i, *first + i);
        } else {
            own.findEach(
                names.size(), [&](std::size_t i) { return NameSet::View(names[i].native()); },
                found);
        }
    };
    Side a, b;
    // Each side alone, both at once where there are many names.
    constexpr std::size_t kManyNames = 8192;
    const unsigned threads = namesA_.size() + namesB_.size() < kManyNames ? 1u : 2u;
    RunOrderedPass(2, {threads, false}, {}, [&](std::size_t side) {
        if (side == 0)
            match(namesA_, folderA.names(), &NamePair::a, a);
        else
            match(namesB_, folderB.names(), &NamePair::b, b);
        return StepAnswer::Done;
    });
    // Each name of a list is given its partner: the other list's name, where
    // it holds it, else that name of the other folder's reading, kept.
    const auto partners = [&](const Side& own, const Side& other, const NameSet& otherRead,
                              std::uint32_t NamePair::*otherSide,
                              std::vector<std::uint32_t>& partnerOf,
                              std::vector<Path>& unlisted) {
        partnerOf.assign(own.pairOf.size(), 0);
        for (std::size_t i = 0; i < own.pairOf.size(); ++i) {
            if (own.pairOf[i] == 0)
                continue;
            const std::uint32_t p = own.pairOf[i] - 1;
            if (other.ofPair[p] != kNoName) {
                partnerOf[i] = other.ofPair[p] + 1;
            } else {
                partnerOf[i] = kUnlisted | std::uint32_t(unlisted.size());
                unlisted.emplace_back(otherRead.at(pairs[p].*otherSide));
            }
        }
    };
    partners(a, b, folderB.names(), &NamePair::b, partnerOfA_, unlistedInB_);
    partners(b, a, folderA.names(), &NamePair::a, partnerOfB_, unlistedInA_);
}

std::optional<std::size_t> PairedNames::partnerOfB(std::size_t j) const
{
    if (!pairedB(j) || (partnerOfB_[j] & kUnlisted))
        return std::nullopt;
    return partnerOfB_[j] - 1;
}

namespace {

std::vector<std::uint32_t> pairedBefore(const std::vector<std::uint32_t>& pairOf,
                                        std::size_t end)
{
    std::vector<std::uint32_t> paired;
    for (std::size_t i = 0; i < std::min(end, pairOf.size()); ++i) {
        if (pairOf[i] != 0)
            paired.push_back(std::uint32_t(i));
    }
    return paired;
}

} // namespace

std::vector<std::uint32_t> PairedNames::pairedOfA(std::size_t end) const
{
    return pairedBefore(partnerOfA_, end);
}

std::vector<std::uint32_t> PairedNames::pairedOfB(std::size_t end) const
{
    return pairedBefore(partnerOfB_, end);
}

bool PairingNeed::beforePasses(std::span<const Path> namesA,
                               std::span<const Path> namesB) const
{
    const auto isComposed = [](const Path& name) { return composed(name); };
    return pairable_
           && !(std::all_of(namesA.begin(), namesA.end(), isComposed)
                && std::all_of(namesB.begin(), namesB.end(), isComposed));
}

bool PairingNeed::manyBeforePasses(std::span<const Path> namesA,
                                   std::span<const Path> namesB) const
{
    const auto many = [](std::span<const Path> names) {
        const std::size_t looked = std::min<std::size_t>(names.size(), 1024);
        const std::size_t apart = std::size_t(std::count_if(
            names.begin(), names.begin() + std::ptrdiff_t(looked),
            [](const Path& name) { return !composed(name); }));
        return looked >= 64 && apart * 16 >= looked;
    };
    return pairable_ && (many(namesA) || many(namesB));
}

} // namespace kestrim
