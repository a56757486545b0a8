#pragma once

#include "fs/fileservices.h"
#include "fs/foldernames.h"

#include <vector>

namespace kestrim {

/// A name of folder A and one of folder B that a person reads as one name
/// though their bytes differ.
struct NamePair {
    Path a;
    Path b;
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
std::vector<NamePair> ComposedAlikePairs(const FolderNames& a, const FolderNames& b);

} // namespace kestrim
