#include "subfolderpairs.h"

#include "namepairs.h"

#include "fs/namekey.h"
#include "fs/namesort.h"

#include <algorithm>
#include <cstddef>

namespace kestrim {

namespace {

constexpr std::size_t npos = std::size_t(-1);

// A's subfolders that B does not hold (a lookup found nothing) and B's that
// nothing took meet where their names differ only in how they are
// composed, by the rule that pairs the names of two folders. No pairs where
// a name is one no folder holds (longer than a set takes).
void pairComposedAlike(std::span<const Path> namesA, std::span<const Path> namesB,
                       const std::vector<char>& absent, std::vector<std::size_t>& partner,
                       std::vector<char>& takenB)
{
    // The names of each side that may pair, by their indices among its
    // subfolders.
    const auto gather = [](std::span<const Path> names, const std::vector<char>& wanted, char want,
                           NameSet& set, std::vector<std::size_t>& indices) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (wanted[i] != want)
                continue;
            if (!set.add(names[i].native()))
                return false;
            indices.push_back(i);
        }
        set.seal();
        return !indices.empty();
    };
    NameSet a;
    NameSet b;
    std::vector<std::size_t> ofA;
    std::vector<std::size_t> ofB;
    if (!gather(namesA, absent, 1, a, ofA) || !gather(namesB, takenB, 0, b, ofB))
        return;
    for (const NamePair& pair : ComposedAlikePairs(a, b)) {
        partner[ofA[pair.a]] = ofB[pair.b];
        takenB[ofB[pair.b]] = 1;
    }
}

} // namespace

std::optional<std::vector<SubfolderPair>> PairSubfolders(std::span<const Path> foldersA,
                                                         const SubfoldersOfB& b,
                                                         const SubfolderLookup& lookUp)
{
    std::vector<char> takenB(b.folders.size(), 0);
    // What each of A's subfolders meets in B: a subfolder of B by index,
    // or nothing (npos): a file there, or nothing at all (absent).
    std::vector<std::size_t> partner(foldersA.size(), npos);
    std::vector<char> absent(foldersA.size(), 0);
    // A's subfolders that meet one of B's another of A's met first.
    std::vector<char> second(foldersA.size(), 0);
    // A's subfolders that meet one B's reading hides, by its name.
    std::vector<const Path*> hiddenPartner(foldersA.size(), nullptr);
    for (std::size_t i = 0; i < foldersA.size(); ++i) {
        if (const std::optional<std::size_t> j = IndexInListing(b.folders, foldersA[i])) {
            partner[i] = *j;
            takenB[*j] = 1;
        }
    }
    for (std::size_t i = 0; i < foldersA.size(); ++i) {
        if (partner[i] != npos)
            continue;
        const Path& name = foldersA[i];
        const std::optional<FoundInB> found = lookUp(name);
        if (!found)
            return std::nullopt;
        if (*found == FoundInB::Nothing) {
            absent[i] = 1;
        } else if (*found == FoundInB::Folder) {
            // The file system took A's name for a folder of B: the
            // subfolder whose key matches, where B's reading shows one
            // (one that another of A's took already, where the file
            // system takes both for it), else a folder it hides or an
            // entry it could not tell; none where the name leads to a
            // link, not walked.
            const auto key = NameKey(name);
            for (const bool taken : {false, true}) {
                for (std::size_t j = 0; j < b.folders.size() && partner[i] == npos; ++j) {
                    if (bool(takenB[j]) == taken && NameKey(b.folders[j]) == key) {
                        partner[i] = j;
                        takenB[j] = 1;
                        second[i] = taken;
                    }
                }
            }
            for (const std::span<const Path> names : {b.hidden, b.leftOut}) {
                if (partner[i] != npos)
                    break;
                for (std::size_t k = 0; k < names.size() && !hiddenPartner[i]; ++k) {
                    if (NameKey(names[k]) != key)
                        continue;
                    hiddenPartner[i] = &names[k];
                    // A second of A's taken for the same hidden folder
                    // counts none of its files: B's are listed once.
                    const auto before = hiddenPartner.begin() + std::ptrdiff_t(i);
                    second[i] = std::find(hiddenPartner.begin(), before, &names[k]) != before;
                }
            }
        }
    }
    pairComposedAlike(foldersA, b.folders, absent, partner, takenB);

    std::vector<SubfolderPair> pairs;
    pairs.reserve(foldersA.size() + b.folders.size());
    for (std::size_t i = 0; i < foldersA.size(); ++i) {
        SubfolderPair& pair = pairs.emplace_back();
        pair.inA = &foldersA[i];
        pair.inB = partner[i] != npos ? &b.folders[partner[i]] : hiddenPartner[i];
        pair.countsB = !second[i];
    }
    for (std::size_t j = 0; j < b.folders.size(); ++j) {
        if (!takenB[j])
            pairs.push_back({.inB = &b.folders[j]});
    }
    // By A's name where A holds it.
    const auto name = [](const SubfolderPair& pair) -> const Path& {
        return pair.inA ? *pair.inA : *pair.inB;
    };
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&](const SubfolderPair& x, const SubfolderPair& y) {
                         return ListedBefore(name(x), name(y));
                     });
    return pairs;
}

} // namespace kestrim
