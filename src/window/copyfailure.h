#pragma once

#include "copy/filecopy.h"
#include "failurereport.h"

namespace kestrim {

/// The report of a run of copies that a failure ended: the step and path
/// that failed, the system's reason, and how many files of how many were
/// copied before it.
FailureReport copyFailureReport(const CopyResult& result);

} // namespace kestrim
