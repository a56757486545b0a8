#include "paircheck.h"

#include "timecomparison.h"

namespace kestrim {

PairVerdict CheckPair(const FileInfo& a, const FileInfo& b, const PairCheck& check)
{
    if (a.size != b.size || (check.compareTimes && TimesDiffer(a, b, check.resolution)))
        return PairVerdict::Differ;
    if (!check.comparesContents)
        return PairVerdict::Same;
    // With contents compared, a pair is the same only once it is: its data
    // read, or what stands on both sides looked at. A plain file against a
    // special one never is.
    if (a.kind != b.kind)
        return PairVerdict::Differ;
    return PairVerdict::ToRead;
}

} // namespace kestrim
