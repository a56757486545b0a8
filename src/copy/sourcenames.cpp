#include "sourcenames.h"

#include "fs/foldernames.h"
#include "fs/namekey.h"

#include <utility>

namespace kestrim {

SourceNames::SourceNames(Path root)
    : root_(std::move(root))
{
}

const SourceNames::Listing& SourceNames::listing(const Path& folder)
{
    const auto [at, added] = listings_.try_emplace(folder.native());
    Listing& listing = at->second;
    if (!added)
        return listing;
    // A folder that cannot be read tells of no other names: its copies
    // report what is wrong with it.
    FolderNames names;
    if (!names.read(TreePath(root_, folder)))
        return listing;
    listing.names.reserve(names.names().size());
    for (std::size_t i = 0; i < names.names().size(); ++i) {
        listing.names.emplace_back(names.names().at(i));
        listing.byKey.emplace(NameKey(NameText(listing.names.back())), i);
    }
    return listing;
}

std::vector<SourceNames::Text> SourceNames::withKey(const Path& folder, const Text& key)
{
    const Listing& held = listing(folder);
    std::vector<Text> names;
    const auto [first, last] = held.byKey.equal_range(key);
    for (auto it = first; it != last; ++it)
        names.push_back(held.names[it->second]);
    return names;
}

bool SourceNames::holdsAnotherOfItsForm(const Path& folder, const Path& name)
{
    // Names of one form share a key: only those need composing.
    const Text form = NfcForm(name);
    for (const Text& other : withKey(folder, NameKey(name))) {
        if (other != name.native() && NfcForm(NameText(other)) == form)
            return true;
    }
    return false;
}

} // namespace kestrim
