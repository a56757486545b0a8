#pragma once

#include "fs/asciitext.h"
#include "fs/fileservices.h"

#include <algorithm>
#include <string_view>

namespace kestrim {

/// A name's text as the system gives it (bytes on POSIX, UTF-16 on Windows).
using NameText = std::basic_string_view<Path::value_type>;

/// A key under which every name that some file system could take for `name`
/// falls, when it ignores case and Unicode normalization (FAT, exFAT, NTFS,
/// a Windows or Mac share, a case-folding ext4): two names such a file
/// system holds for one have equal keys. It is deliberately wide, never
/// narrower than any of those rules, so equal keys say only that a lookup
/// is worth making, never that two names are the same file.
///
/// POSIX: a name in UTF-8 is folded by NFKC and full case folding (ICU); one
/// that is not valid UTF-8 keeps its bytes, ASCII letters folded. Windows:
/// the name uppercased as the file system does, in NFKC, and uppercased
/// again; where it cannot be normalized (a lone surrogate), only uppercased.
Path::string_type NameKey(NameText name);
inline Path::string_type NameKey(const Path& name)
{
    return NameKey(NameText(name.native()));
}

/// The key under which a file system that ignores letter case, and nothing
/// else, takes names for one: two names with equal keys differ in case
/// alone. Narrower than `NameKey`: no normal form, so names composed
/// otherwise, or compatibility look-alikes (half-width and full-width kana),
/// keep different keys. POSIX: a name in UTF-8 by Unicode's full case
/// folding (ICU); one that is not valid UTF-8 keeps its bytes, ASCII letters
/// folded. Windows: uppercased as the file system compares names.
Path::string_type CaseKey(NameText name);

/// Whether the name is text that `NameKey` folds by Unicode's rules: valid
/// UTF-8 on POSIX; every name on Windows, where names are UTF-16 and the
/// file system folds them by its own table, which the key follows.
bool IsUnicodeName(const Path& name);

/// The name in Unicode Normalization Form C (a Mac's decomposed kana become
/// the composed ones); a name that is not valid Unicode comes back as it is.
Path::string_type NfcForm(NameText name);
inline Path::string_type NfcForm(const Path& name)
{
    return NfcForm(NameText(name.native()));
}

/// The form of a name that is not in Normalization Form C, in `form`, and
/// true; false, with `form` left as it was, for a name that is its own
/// form: ASCII, already composed, or not valid Unicode (bytes that are not
/// UTF-8, a lone surrogate), which is compared by its bytes. Two different
/// names with one form are never both their own, so only the names this
/// answers for can meet another. Allocates nothing for a name it skips.
bool NfcFormOf(std::basic_string_view<Path::value_type> name, Path::string_type& form);

/// Whether another name may have `name` as its Normalization Form C, by a
/// quick look: yes for any name that is not all ASCII; of ASCII names only
/// for one that holds "K", ";" or "`", the forms of the Kelvin sign, the
/// Greek question mark and the Greek varia, which no other character
/// composes to ASCII.
inline bool MayBeTheFormOfAnother(NameText name)
{
    using Char = Path::value_type;
    return !IsAsciiText(name) || std::any_of(name.begin(), name.end(), [](Char c) {
        return c == Char('K') || c == Char(';') || c == Char('`');
    });
}

} // namespace kestrim
