#pragma once

#include "compare/comparisonrun.h"
#include "copy/copyrun.h"
#include "listing/savedlisting.h"
#include "window/backgroundrun.h"
#include "window/failuremessage.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrim {

class CountLabel;
class ResultList;

/// What a comparison starts from: the names of both listings (the run holds
/// their snapshots, which a listing read again meanwhile replaces and never
/// changes, so that nothing is pulled from under it and nothing copied),
/// the folder A was listed from, the texts of both path boxes, whether
/// times are compared too, whether the subfolders are too (then the trees
/// under the two path boxes are walked, and the listings' names are not
/// used), whether the contents of the files are too, and what B's listing
/// left out of B where it was read from B's path box (see `ComparisonInput`
/// and `KnownOfFolders`).
struct ComparisonStart {
    std::shared_ptr<const std::vector<Path>> namesA;
    Path listedFolderA;
    std::shared_ptr<const std::vector<Path>> namesB;
    Path folderA;
    Path folderB;
    bool compareTimes = false;
    bool subfolders = false;
    bool contents = false;
    std::optional<std::vector<Path>> leftOutOfB;
    /// The output folder, which a walk of the subfolders leaves out where it
    /// lies in either tree (see `TreeInput::outputFolder`).
    Path outputFolder{};
    /// The patterns of what the comparison leaves out, where there are any,
    /// and how the progress display names them.
    std::shared_ptr<const Exclusions> exclusions = nullptr;
    QString exclusionsShown{};
    /// Where B is a saved listing (`folderB` is then the file it was read
    /// from): the listing, which A's folder is compared with.
    std::shared_ptr<const SavedListing> listingB = nullptr;
};

/// Where a comparison's result goes: the differing list, the three presence
/// lists, the differing count, the report of a failure, and what is told
/// whether the lists now hold all of it (`whole`) or only what the run found
/// before a failure or a cancel ended it.
struct ComparisonTargets {
    ResultList* list1;
    std::array<ResultList*, 3> list2;
    CountLabel* label7;
    std::function<void(const Failure&)> report;
    std::function<void(bool whole)> ended;
    /// Given what the run read of each file (see `ComparisonDetails`) and
    /// how it ended, once the lists are filled, before `ended`.
    std::function<void(ComparisonDetails&& details, const Failure& failure)> details;
};

/// The comparison as a run off the window's thread. Its end fills the lists
/// with whatever the run found, also when a step failed or the user
/// cancelled, and tells `ended` which, before a failure is reported. The
/// count follows the differing list for a run that reached its end or was
/// cancelled; a failed run leaves it as it was. A cancel is not reported.
BackgroundJob comparisonJob(ComparisonStart start, ComparisonTargets targets);

/// A run of copies of `names` from `sourceFolder` into `targetFolder`, off
/// the window's thread, with the file in progress and the bytes in its
/// progress text. Its end reports a failure or a cancel through `report`,
/// with how many files were copied before it; and a run that ran to its end
/// where some targets already were their sources, with an empty failure.
BackgroundJob copyJob(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                      Path targetFolder,
                      std::function<void(const Failure&, CopyCount)> report);

} // namespace kestrim
