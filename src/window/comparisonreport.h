#pragma once

#include "compare/comparisonrun.h"
#include "failurereport.h"

namespace kestrim {

/// The report shown when a step of a comparison failed.
FailureReport comparisonFailureReport(const ComparisonFailure& failure);

} // namespace kestrim
