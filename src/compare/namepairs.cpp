#include "namepairs.h"

#include "fs/namekey.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kestrim {

namespace {

using View = NameSet::View;
using Text = Path::string_type;

bool isAscii(View name)
{
    for (const Path::value_type c : name) {
        if (std::make_unsigned_t<Path::value_type>(c) >= 0x80)
            return false;
    }
    return true;
}

// A name of one folder that the other does not hold, with its form.
struct Unmatched {
    Text form;
    View name;
    bool inA;
};

// The names of `own` that `other` does not hold and that may have another
// form; ASCII names come in only where another name's form is ASCII.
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
        // The cheap questions first: most names are ASCII, or matched.
        if (isAscii(name) || others.contains(name) || !NfcFormOf(name, form))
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
        // A form that is ASCII (K for the Kelvin sign, say) is also the
        // spelling of a name skipped above, which counts where it is
        // unmatched.
        if (isAscii(form)) {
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
        }
        if (countA == 1 && countB == 1)
            pairs.push_back({Path(nameA), Path(nameB)});
        first = last;
    }
    return pairs;
}

} // namespace kestrim
