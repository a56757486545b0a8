/*
 * Keeps sizes, times and reasons for compared pairs, and reads the same facts for names found on
 * one side only. DetailsOfPair turns two lookups into one record, from which newer() later works
 * out the later side without touching the disk. PairDetailsList holds such records in pieces, so
 * that lists can be joined by moving whole pieces. One-sided names are looked up separately by
 * ReadOneSidedDetails, which can be cancelled and run again.
 */
#include "compare/filedetails.h"

#include "compare/comparisonrun.h"
#include "timecomparison.h"

#include <algorithm>

namespace kestrim {

const Path* ComparisonDetails::nameInB(std::size_t i) const
{
    // The binary search needs `namesInB` sorted by `inBoth`; a pair without an entry gives null.
    const auto found = std::lower_bound(
        namesInB.begin(), namesInB.end(), i,
        [](const NameInB& name, std::size_t index) { return name.inBoth < index; });
    return found != namesInB.end() && found->inBoth == i ? &found->name : nullptr;
}

PairDetails& PairDetailsList::at(std::size_t i)
{
    if (pieces_.size() == 1)
        return pieces_.front()[i];
    // The last piece starting at or before `i` holds it: with starts 0, 5 and 9, index 5 is the
    // second piece's first record. Taking the last of equal starts also passes over an empty first
    // piece. `i` must be below the list's size.
    const std::size_t k =
        std::size_t(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
    return pieces_[k][i - starts_[k]];
}

void PairDetailsList::resize(std::size_t count)
{
    if (pieces_.empty()) {
        pieces_.emplace_back();
        starts_.push_back(0);
    }
    // Only the last piece grows or shrinks; pieces wholly past `count` go.
    while (pieces_.size() > 1 && starts_.back() >= count) {
        pieces_.pop_back();
        starts_.pop_back();
    }
    // Cannot go below zero, as the first piece starts at 0 and is never dropped. With starts 0, 5
    // and 9, a count of 7 drops the third piece and cuts the second to 2.
    pieces_.back().resize(count - starts_.back());
    size_ = count;
}

void PairDetailsList::push_back(const PairDetails& pair)
{
    if (pieces_.empty()) {
        pieces_.emplace_back();
        starts_.push_back(0);
    }
    pieces_.back().push_back(pair);
    ++size_;
}

void PairDetailsList::append(PairDetailsList&& other)
{
    for (std::size_t k = 0; k < other.pieces_.size(); ++k) {
        if (other.pieces_[k].empty())
            continue;
        // The start is the size before this piece is counted, which keeps `starts_` in step with
        // `pieces_`.
        starts_.push_back(size_);
        size_ += other.pieces_[k].size();
        pieces_.push_back(std::move(other.pieces_[k]));
    }
    // Clears the starts and size too, which moving the pieces out leaves behind.
    other = {};
}

NewerSide PairDetails::newer() const
{
    FileInfo a;
    a.modified = modifiedA;
    a.modifiedNanoseconds = std::int32_t(nanosecondsA);
    FileInfo b;
    b.modified = modifiedB;
    b.modifiedNanoseconds = std::int32_t(nanosecondsB);
    // Asked before the raw order, so that times equal at this resolution give Same even where
    // their stored values differ.
    if (!TimesDiffer(a, b, twoSeconds ? TimeResolution::TwoSeconds : TimeResolution::Second))
        return NewerSide::Same;
    return a.modified > b.modified
            || (a.modified == b.modified && a.modifiedNanoseconds > b.modifiedNanoseconds)
        ? NewerSide::A
        : NewerSide::B;
}

PairDetails DetailsOfPair(const FileInfo& a, const FileInfo& b, bool compareTimes,
                          bool twoSeconds)
{
    PairDetails details{.sizeA = a.size,
                        .sizeB = b.size,
                        .modifiedA = a.modified,
                        .modifiedB = b.modified};
    // 30 bits hold up to 1,073,741,823, enough for 999,999,999 nanoseconds.
    details.nanosecondsA = std::uint32_t(a.modifiedNanoseconds) & 0x3FFFFFFFu;
    details.nanosecondsB = std::uint32_t(b.modifiedNanoseconds) & 0x3FFFFFFFu;
    details.twoSeconds = twoSeconds ? 1u : 0u;
    std::uint8_t reasons = 0;
    if (a.size != b.size)
        reasons |= SizeDiffers;
    // Without `compareTimes` the times are still stored, but never count as a reason.
    if (compareTimes
        && TimesDiffer(a, b, twoSeconds ? TimeResolution::TwoSeconds : TimeResolution::Second))
        reasons |= TimeDiffers;
    details.setReasons(reasons);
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
        // A failed lookup or missing file leaves its default entry and the walk goes on, so `side`
        // stays aligned with `names` by index.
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
    // After a cancel the flag stays false, so a later call reads both sides afresh instead of
    // keeping a partial reading.
    details.oneSidedRead = !(cancelled && cancelled->load());
}

} // namespace kestrim
