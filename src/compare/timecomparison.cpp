#include "timecomparison.h"

#include <cstdint>

namespace kestrim {

bool TimesDiffer(const FileInfo& a, const FileInfo& b, TimeResolution resolution)
{
    if (resolution == TimeResolution::Second)
        return a.modified != b.modified;
    // Apart by two seconds or more, fractions included; in whole seconds
    // first, unsigned, so that times far apart cannot overflow.
    const bool aLater = a.modified > b.modified
        || (a.modified == b.modified && a.modifiedNanoseconds > b.modifiedNanoseconds);
    const FileInfo& later = aLater ? a : b;
    const FileInfo& earlier = aLater ? b : a;
    const std::uint64_t seconds = std::uint64_t(later.modified) - std::uint64_t(earlier.modified);
    if (seconds != 2)
        return seconds > 2;
    return later.modifiedNanoseconds >= earlier.modifiedNanoseconds;
}

TimeResolution Coarser(TimeResolution a, TimeResolution b)
{
    return a == TimeResolution::TwoSeconds || b == TimeResolution::TwoSeconds
        ? TimeResolution::TwoSeconds
        : TimeResolution::Second;
}

} // namespace kestrim
