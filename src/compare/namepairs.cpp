#include "compare/namepairs.h"

#include "fs/namekey.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kestrim {

namespace {

using View = NameSet::View;
using Text = Path::string_type;

constexpr std::uint32_t kNoIndex = ~std::uint32_t(0);

// A name of one folder that is not its own composed form, and that the other
// folder does not hold.
struct Unmatched {
    Text form;
    View name;
    bool inA;
};

void addUnmatched(const FolderNames& own, const FolderNames& other, bool inA,
                  std::vector<Unmatched>& out)
{
    const NameSet& names = own.names();
    if (names.allAscii())
        return;
    const NameSet& others = other.names();
    Text form;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const View name = names.at(i);
        // The quick question first: most names are composed already, and a
        // lookup among the other folder's names waits for memory.
        if (!NfcFormOf(name, form) || others.contains(name))
            continue;
        out.push_back({std::move(form), name, inA});
        form = Text();
    }
}

} // namespace

std::vector<NamePair> ComposedAlikePairs(const FolderNames& a, const FolderNames& b)
{
    if (!a.isRead() || !b.isRead())
        return {};
    // Two different names with one form are never both their own form: every
    // pair has a name that is not, and a form among these.
    std::vector<Unmatched> unmatched;
    addUnmatched(a, b, true, unmatched);
    addUnmatched(b, a, false, unmatched);
    std::sort(unmatched.begin(), unmatched.end(),
              [](const Unmatched& x, const Unmatched& y) { return x.form < y.form; });

    std::vector<NamePair> pairs;
    for (auto first = unmatched.begin(); first != unmatched.end();) {
        const Text& form = first->form;
        auto last = first;
        std::size_t countA = 0, countB = 0;
        View nameA, nameB;
        for (; last != unmatched.end() && last->form == form; ++last) {
            if (last->inA) {
                ++countA;
                nameA = last->name;
            } else {
                ++countB;
                nameB = last->name;
            }
        }
        // The form itself, a name of its own form (K for the Kelvin sign,
        // が for が decomposed), counts where one folder holds it and the
        // other does not.
        const bool inA = a.names().contains(form);
        const bool inB = b.names().contains(form);
        if (inA && !inB) {
            ++countA;
            nameA = form;
        }
        if (inB && !inA) {
            ++countB;
            nameB = form;
        }
        if (countA == 1 && countB == 1)
            pairs.push_back({Path(nameA), Path(nameB)});
        first = last;
    }
    return pairs;
}

void PairedNames::pair(std::vector<NamePair> pairs, const FolderNames& folderA,
                       const FolderNames& folderB)
{
    pairs_ = std::move(pairs);
    pairOfA_.clear();
    pairOfB_.clear();
    aOfPair_.clear();
    if (pairs_.empty())
        return;
    using PairIndex = std::unordered_map<View, std::uint32_t>;
    PairIndex byA, byB;
    for (std::uint32_t p = 0; p < pairs_.size(); ++p) {
        byA.emplace(pairs_[p].a.native(), p);
        byB.emplace(pairs_[p].b.native(), p);
    }
    const auto match = [](const PairIndex& pairs, std::span<const Path> names,
                          const FolderNames& other, std::vector<std::uint32_t>& pairOf) {
        pairOf.assign(names.size(), 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto it = pairs.find(names[i].native());
            if (it != pairs.end() && !other.names().contains(names[i].native()))
                pairOf[i] = it->second + 1;
        }
    };
    match(byA, namesA_, folderB, pairOfA_);
    match(byB, namesB_, folderA, pairOfB_);
    aOfPair_.assign(pairs_.size(), kNoIndex);
    for (std::size_t i = pairOfA_.size(); i-- > 0;) {
        if (pairOfA_[i] != 0)
            aOfPair_[pairOfA_[i] - 1] = std::uint32_t(i);
    }
}

std::optional<std::size_t> PairedNames::partnerOfB(std::size_t j) const
{
    if (!pairedB(j) || aOfPair_[pairOfB_[j] - 1] == kNoIndex)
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
