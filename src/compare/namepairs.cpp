#include "namepairs.h"

#include "fs/namekey.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace kestrim {

namespace {

using View = NameSet::View;
using Text = Path::string_type;

// The names of both folders that are not their own composed form and that
// the other folder does not hold, each by its index in its folder's reading
// and by the hash of its form, which costs less to keep and to sort than
// the form itself.
class Unmatched {
public:
    // Of 32 bits: a few names of other forms share one, and are told apart
    // by their forms. A reading holds fewer than 2^31 names (its slots are
    // of 32 bits).
    struct Name {
        std::uint32_t formHash;
        std::uint32_t index : 31;
        std::uint32_t inA : 1;
    };

    void add(const FolderNames& own, const FolderNames& other, bool inA)
    {
        const NameSet& names = own.names();
        if (names.allAscii())
            return;
        const NameSet& others = other.names();
        Text form;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const View name = names.at(i);
            // The quick question first: most names are composed already, and
            // a lookup among the other folder's names waits for memory.
            if (!NfcFormOf(name, form) || others.contains(name))
                continue;
            names_.push_back({std::uint32_t(std::hash<View>()(form)), std::uint32_t(i), inA});
        }
    }

    // Puts names of one form next to one another, with those of other forms
    // whose forms have the same hash.
    const std::vector<Name>& sortedByHash()
    {
        std::sort(names_.begin(), names_.end(),
                  [](const Name& x, const Name& y) { return x.formHash < y.formHash; });
        return names_;
    }

private:
    std::vector<Name> names_;
};

// Which of the names of one form, and the form itself where one folder
// alone holds it, are the one name of A and the one of B with that form.
class OneForm {
public:
    OneForm(const FolderNames& a, const FolderNames& b)
        : a_(a)
        , b_(b)
    {
    }

    void add(const Unmatched::Name& name)
    {
        (name.inA ? countA_ : countB_) += 1;
        (name.inA ? nameA_ : nameB_) = name.index;
    }

    void pairInto(View form, std::vector<NamePair>& pairs)
    {
        // The form itself, a name of its own form (K for the Kelvin sign,
        // が for が decomposed), counts where one folder holds it and the
        // other does not.
        const std::optional<std::size_t> formInA = a_.names().find(form);
        const std::optional<std::size_t> formInB = b_.names().find(form);
        if (formInA && !formInB)
            add({0, std::uint32_t(*formInA), 1});
        if (formInB && !formInA)
            add({0, std::uint32_t(*formInB), 0});
        if (countA_ == 1 && countB_ == 1)
            pairs.push_back({nameA_, nameB_});
        countA_ = countB_ = 0;
    }

private:
    const FolderNames& a_;
    const FolderNames& b_;
    std::size_t countA_ = 0, countB_ = 0;
    std::uint32_t nameA_ = 0, nameB_ = 0;
};

} // namespace

std::vector<NamePair> ComposedAlikePairs(const FolderNames& a, const FolderNames& b)
{
    if (!a.isRead() || !b.isRead())
        return {};
    // Two different names with one form are never both their own form: every
    // pair has a name that is not, and a form among these.
    Unmatched unmatched;
    unmatched.add(a, b, true);
    unmatched.add(b, a, false);
    const std::vector<Unmatched::Name>& names = unmatched.sortedByHash();
    const auto formOf = [&](const Unmatched::Name& name, Text& form) {
        NfcFormOf((name.inA ? a : b).names().at(name.index), form);
    };

    std::vector<NamePair> pairs;
    OneForm oneForm(a, b);
    Text form;
    std::vector<std::pair<Text, const Unmatched::Name*>> sameHash;
    for (auto first = names.begin(); first != names.end();) {
        auto last = std::find_if(first, names.end(), [&](const Unmatched::Name& name) {
            return name.formHash != first->formHash;
        });
        // Mostly a form of one name; else the forms are sorted to tell those
        // alike from those that only share a hash.
        if (last - first == 1) {
            formOf(*first, form);
            oneForm.add(*first);
            oneForm.pairInto(form, pairs);
        } else {
            sameHash.clear();
            for (auto name = first; name != last; ++name) {
                formOf(*name, form);
                sameHash.emplace_back(form, &*name);
            }
            std::sort(sameHash.begin(), sameHash.end(),
                      [](const auto& x, const auto& y) { return x.first < y.first; });
            for (auto one = sameHash.begin(); one != sameHash.end();) {
                auto end = one;
                for (; end != sameHash.end() && end->first == one->first; ++end)
                    oneForm.add(*end->second);
                oneForm.pairInto(one->first, pairs);
                one = end;
            }
        }
        first = last;
    }
    return pairs;
}

void PairedNames::pair(const std::vector<NamePair>& pairs, const FolderNames& folderA,
                       const FolderNames& folderB)
{
    pairCount_ = pairs.size();
    for (std::vector<std::uint32_t>* v : {&pairOfA_, &pairOfB_, &aOfPair_, &bOfPair_})
        v->clear();
    unlistedInA_.clear();
    unlistedInB_.clear();
    if (pairs.empty())
        return;
    // A list's name is found in its folder's reading, which tells its pair.
    const auto match = [&](std::span<const Path> names, const NameSet& own,
                           const NameSet& other, std::uint32_t NamePair::*side,
                           std::vector<std::uint32_t>& pairOf,
                           std::vector<std::uint32_t>& ofPair, Unlisted& unlisted) {
        std::vector<std::uint32_t> pairOfRead(own.size(), 0);
        for (std::uint32_t p = 0; p < pairs.size(); ++p)
            pairOfRead[pairs[p].*side] = p + 1;
        pairOf.assign(names.size(), 0);
        ofPair.assign(pairs.size(), kUnlisted);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::optional<std::size_t> read = own.find(names[i].native());
            if (read && pairOfRead[*read] != 0 && !other.contains(names[i].native())) {
                pairOf[i] = pairOfRead[*read];
                ofPair[pairOf[i] - 1] = std::uint32_t(i);
            }
        }
        for (std::uint32_t p = 0; p < pairs.size(); ++p) {
            if (ofPair[p] == kUnlisted)
                unlisted.emplace_back(p, Path(own.at(pairs[p].*side)));
        }
    };
    match(namesA_, folderA.names(), folderB.names(), &NamePair::a, pairOfA_, aOfPair_,
          unlistedInA_);
    match(namesB_, folderB.names(), folderA.names(), &NamePair::b, pairOfB_, bOfPair_,
          unlistedInB_);
}

const Path& PairedNames::partner(std::uint32_t pair, const std::vector<std::uint32_t>& ofPair,
                                 std::span<const Path> names, const Unlisted& unlisted)
{
    if (ofPair[pair] != kUnlisted)
        return names[ofPair[pair]];
    return std::lower_bound(unlisted.begin(), unlisted.end(), pair,
                            [](const auto& kept, std::uint32_t p) { return kept.first < p; })
        ->second;
}

std::optional<std::size_t> PairedNames::partnerOfB(std::size_t j) const
{
    if (!pairedB(j) || aOfPair_[pairOfB_[j] - 1] == kUnlisted)
        return std::nullopt;
    return aOfPair_[pairOfB_[j] - 1];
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
    return pairedBefore(pairOfA_, end);
}

std::vector<std::uint32_t> PairedNames::pairedOfB(std::size_t end) const
{
    return pairedBefore(pairOfB_, end);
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
