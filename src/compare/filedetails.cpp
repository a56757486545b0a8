#include "compare/filedetails.h"

#include "compare/comparisonrun.h"
#include "timecomparison.h"

#include <algorithm>

namespace kestrim {

const Path* ComparisonDetails::nameInB(std::size_t i) const
{
    const auto found = std::lower_bound(
        namesInB.begin(), namesInB.end(), i,
        [](const NameInB& name, std::size_t index) { return name.inBoth < index; });
    return found != namesInB.end() && found->inBoth == i ? &found->name : nullptr;
}

PairDetails DetailsOfPair(const FileInfo& a, const FileInfo& b, bool compareTimes,
                          bool twoSeconds)
{
    const TimeResolution resolution =
        twoSeconds ? TimeResolution::TwoSeconds : TimeResolution::Second;
    PairDetails details{.sizeA = a.size,
                        .sizeB = b.size,
                        .modifiedA = a.modified,
                        .modifiedB = b.modified,
                        .nanosecondsA = a.modifiedNanoseconds,
                        .nanosecondsB = b.modifiedNanoseconds};
    const bool timesDiffer = TimesDiffer(a, b, resolution);
    if (a.size != b.size)
        details.reasons |= SizeDiffers;
    if (compareTimes && timesDiffer)
        details.reasons |= TimeDiffers;
    if (timesDiffer)
        details.newer = a.modified > b.modified
                || (a.modified == b.modified && a.modifiedNanoseconds > b.modifiedNanoseconds)
            ? NewerSide::A
            : NewerSide::B;
    return details;
}

namespace {

std::vector<SideDetails> readSide(const Path& folder, const PathList& names,
                                  const std::atomic<bool>* cancelled,
                                  std::atomic<std::size_t>* done)
{
    std::vector<SideDetails> side(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        Failure failure;
        const FileInfo info = QueryFile(JoinPath(folder, names[i]), failure);
        if (!failure && info.exists())
            side[i] = {info.size, info.modified, info.modifiedNanoseconds, true};
        if (done)
            done->fetch_add(1, std::memory_order_relaxed);
    }
    return side;
}

} // namespace

void ReadOneSidedDetails(const Path& folderA, const Path& folderB, ComparisonResult& result,
                         const std::atomic<bool>* cancelled, std::atomic<std::size_t>* done)
{
    ReadOneSidedDetails(folderA, folderB, result.onlyInA, result.onlyInB, result.details,
                        cancelled, done);
}

void ReadOneSidedDetails(const Path& folderA, const Path& folderB, const PathList& onlyInA,
                         const PathList& onlyInB, ComparisonDetails& details,
                         const std::atomic<bool>* cancelled, std::atomic<std::size_t>* done)
{
    if (details.oneSidedRead)
        return;
    details.ofOnlyA = readSide(folderA, onlyInA, cancelled, done);
    details.ofOnlyB = readSide(folderB, onlyInB, cancelled, done);
    details.oneSidedRead = !(cancelled && cancelled->load());
}

} // namespace kestrim
