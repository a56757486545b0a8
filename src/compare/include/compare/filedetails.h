#pragma once

#include "fs/fileservices.h"
#include "fs/pathlist.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrim {

/// Why a pair found on both sides differs: any of these, joined.
enum DifferenceReason : std::uint8_t {
    SizeDiffers = 1,
    TimeDiffers = 2,
    ContentDiffers = 4,
};

/// Which file of a pair is the newer, at the resolution its times were
/// compared at (whole seconds, or two where either is on FAT).
enum class NewerSide : std::uint8_t { Same, A, B };

/// What a comparison read of one pair: both sides' sizes and times, why it
/// differs (none where it is the same) and the newer side. Kept small: one
/// for every name in both.
struct PairDetails {
    std::int64_t sizeA = 0;
    std::int64_t sizeB = 0;
    FileTime modifiedA = 0;
    FileTime modifiedB = 0;
    std::int32_t nanosecondsA = 0;
    std::int32_t nanosecondsB = 0;
    std::uint8_t reasons = 0;
    NewerSide newer = NewerSide::Same;
};
static_assert(sizeof(PairDetails) <= 48);

/// The size and time of a file on one side alone; `read` is false where it
/// could not be read (gone since, say).
struct SideDetails {
    std::int64_t size = 0;
    FileTime modified = 0;
    std::int32_t nanoseconds = 0;
    bool read = false;
};

/// B's name of a pair where it is not A's byte for byte (composed otherwise,
/// or in another letter case on a file system that ignores case), relative
/// to B's top as `onlyInB`'s names are.
struct NameInB {
    std::uint32_t inBoth = 0;
    Path name;
};

/// What a comparison asked for details found, beside its lists
/// (`ComparisonInput::details`). Empty where they were not asked for.
struct ComparisonDetails {
    /// By index of `inBoth`, as long as it.
    std::vector<PairDetails> ofBoth;
    /// In the order of `inBoth`; only the pairs whose names differ.
    std::vector<NameInB> namesInB;
    /// By index of `onlyInA` and `onlyInB`, once `ReadOneSidedDetails` ran.
    std::vector<SideDetails> ofOnlyA;
    std::vector<SideDetails> ofOnlyB;
    /// Whether `ofOnlyA` and `ofOnlyB` are read.
    bool oneSidedRead = false;

    /// B's name of the `i`th pair of `inBoth`, or null where it is A's.
    const Path* nameInB(std::size_t i) const;
};

/// The details of a pair as its lookups found them: sizes differ; with
/// `compareTimes`, times differ at `twoSeconds` resolution or whole seconds;
/// the newer side at that resolution.
PairDetails DetailsOfPair(const FileInfo& a, const FileInfo& b, bool compareTimes,
                          bool twoSeconds);

struct ComparisonResult;

/// Reads the sizes and times of the files on one side alone, which a
/// comparison does not look at: `onlyInA` under `folderA`, `onlyInB` under
/// `folderB`, one status call each, stopping where `cancelled` (which may be
/// null) is set; `done` (which may be null) counts them. Does nothing where
/// they are read already.
void ReadOneSidedDetails(const Path& folderA, const Path& folderB, ComparisonResult& result,
                         const std::atomic<bool>* cancelled = nullptr,
                         std::atomic<std::size_t>* done = nullptr);

/// The same, where the lists were moved elsewhere.
void ReadOneSidedDetails(const Path& folderA, const Path& folderB, const PathList& onlyInA,
                         const PathList& onlyInB, ComparisonDetails& details,
                         const std::atomic<bool>* cancelled = nullptr,
                         std::atomic<std::size_t>* done = nullptr);

} // namespace kestrim
