#pragma once

#include "fs/fileservices.h"

#include <optional>

namespace kestrim::test {

/// Root passes every permission check, so a test of a permission failure
/// runs its case once more in a child process without the capabilities that
/// let it (through setpriv), handing the child the folder it prepared.

/// In that child: the folder the parent handed over; nothing in the parent.
std::optional<Path> unprivilegedFolder();

/// Runs the current test again without those capabilities, with `folder`
/// handed over, and waits for it. Answers the child's exit status: 0 when
/// its expectations held, anything else when they did not or it could not
/// run.
int rerunWithoutPrivilege(const Path& folder);

} // namespace kestrim::test
