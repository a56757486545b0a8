#pragma once

#include "fs/fileservices.h"
#include "fs/foldernames.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrim {

/// The names a run of copies writes under in its folder, and those it has
/// written. A folder that ignores case or composition (FAT, exFAT, NTFS, a
/// Windows or Mac share) takes two names of the run for one file, so the
/// second copy would replace the first; and a folder may already hold a
/// file under a name that a person reads as the source's, composed
/// differently, which a new name beside it would leave in place.
class TargetNames {
public:
    /// Whether the source folder holds no other name of the same composed
    /// form as a name of the run: asked only where a name would go to one
    /// composed differently.
    using SoleOfItsForm = std::function<bool(const Path& name)>;

    /// Reads the names `folder` holds when some of `names`, the run's, is
    /// not ASCII (only those can have a twin composed differently).
    TargetNames(const TreePath& folder, const std::vector<Path>& names,
                SoleOfItsForm soleInSource = {});

    /// The name the copy of `name` goes to: the one name of the folder that
    /// is `name` composed differently, where the folder holds exactly one
    /// such and not `name` itself, no other name of the run has the same
    /// composed form, and neither has one of the source's (that one would
    /// meet the folder's name in a comparison, this one not); else `name`.
    Path targetOf(const Path& name) const;

    /// Whether writing to `target` would replace a file that this run has
    /// put in place under another name: something stands at `target`, the
    /// run wrote a name that a folder may take for it (equal but for case,
    /// composition, or dots and spaces at the end), and the folder does not
    /// list both names as they are. Reads the folder only then. Where it
    /// would not, `target` counts from here on as written: the copy to it
    /// comes next, and a copy that fails ends the run.
    [[nodiscard]] bool replacesWritten(const Path& target);

private:
    // Whether something stands at `target` that the folder does not list
    // apart from each of `others`, names the run wrote with its key.
    using NameView = std::basic_string_view<Path::value_type>;
    bool standsAfterAnother(const Path& target, const std::vector<NameView>& others) const;

    TreePath folder_;
    SoleOfItsForm soleInSource_;
    FolderNames held_;
    // The composed form of each name not in ASCII that the folder held when
    // the run began, to the name's index in `held_`.
    std::unordered_multimap<Path::string_type, std::size_t> heldForms_;
    // The composed forms of the run's names not in ASCII, with how many
    // names have each.
    std::unordered_map<Path::string_type, std::size_t> runForms_;
    // The names written, by a key that every name a folder may take for
    // them shares.
    std::unordered_multimap<Path::string_type, Path::string_type> written_;
};

} // namespace kestrim
