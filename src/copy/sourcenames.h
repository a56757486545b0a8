#pragma once

#include "fs/fileservices.h"

#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrim {

/// The names that the folders of a copy's source hold, each folder read
/// once, when first asked about: a target folder that ignores case or
/// composition may take two of them for one, which the run's own names
/// alone do not tell (the other may have compared equal and not be copied).
class SourceNames {
public:
    using Text = Path::string_type;

    /// `root`: the source folder of the run; folders below are asked about
    /// by their paths relative to it (empty for itself).
    explicit SourceNames(Path root);

    /// The names in `folder` whose NameKey is `key`, the name itself among
    /// them; none where the folder cannot be read.
    std::vector<Text> withKey(const Path& folder, const Text& key);

    /// Whether `folder` holds a name other than `name` with the same
    /// composed form (Normalization Form C).
    bool holdsAnotherOfItsForm(const Path& folder, const Path& name);

private:
    struct Listing {
        std::vector<Text> names;
        std::unordered_multimap<Text, std::size_t> byKey;
    };
    const Listing& listing(const Path& folder);

    Path root_;
    std::map<Text, Listing> listings_;
};

} // namespace kestrim
