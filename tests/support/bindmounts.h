#pragma once

#include "fs/fileservices.h"

#include <functional>
#include <utility>
#include <vector>

namespace kestrim::test {

/// What `withBindMounts` answers where the mounts cannot be made: the
/// system gives no mount namespace (not root, and none of a user's own).
inline constexpr int kNoBindMounts = 77;

/// Runs `body` in a child process with a mount namespace of its own, once
/// each of `binds` (a folder, and the folder where it is mounted again) is
/// mounted there; the mounts end with the child, whatever it does, and the
/// test's own process never sees them. Answers what `body` answered (its
/// exit status: keep it below 64), kNoBindMounts, or -1 where the child
/// could not run. The child leaves without running the test's destructors,
/// so a temporary folder is removed by the parent alone, where no mount
/// loops through it.
int withBindMounts(const std::vector<std::pair<Path, Path>>& binds,
                   const std::function<int()>& body);

} // namespace kestrim::test
