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
/// differs (none where it is the same) and, from the times, the newer side.
/// Kept small, 40 bytes: one for every name in both.
struct PairDetails {
    std::int64_t sizeA = 0;
    std::int64_t sizeB = 0;
    FileTime modifiedA = 0;
    FileTime modifiedB = 0;
    /// The fractions of a second, 0 to 999,999,999.
    std::uint32_t nanosecondsA : 30 = 0;
    std::uint32_t sizeOrTime_ : 2 = 0;
    std::uint32_t nanosecondsB : 30 = 0;
    std::uint32_t content_ : 1 = 0;
    /// The times were compared at two seconds (either side on FAT).
    std::uint32_t twoSeconds : 1 = 0;

    /// `DifferenceReason`s, joined.
    std::uint8_t reasons() const { return std::uint8_t(sizeOrTime_ | (content_ << 2)); }
    void setReasons(std::uint8_t reasons)
    {
        sizeOrTime_ = reasons & 3u;
        content_ = (reasons >> 2) & 1u;
    }
    /// The newer side at the resolution the times were compared at.
    NewerSide newer() const;
};
static_assert(sizeof(PairDetails) <= 40);

/// The details of many pairs, by index, in pieces: a walk's folders each
/// hand theirs over whole, so that the pairs of a million files are never
/// held twice (freed small blocks stay with the process).
class PairDetailsList {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    PairDetails& operator[](std::size_t i) { return at(i); }
    const PairDetails& operator[](std::size_t i) const
    {
        return const_cast<PairDetailsList*>(this)->at(i);
    }
    /// `count` pairs, each as it was or else empty; in one piece where
    /// there was none.
    void resize(std::size_t count);
    void push_back(const PairDetails& pair);
    /// Takes the pieces of `other`, which it empties.
    void append(PairDetailsList&& other);

private:
    PairDetails& at(std::size_t i);

    std::vector<std::vector<PairDetails>> pieces_;
    // Where each piece starts.
    std::vector<std::size_t> starts_;
    std::size_t size_ = 0;
};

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
    PairDetailsList ofBoth;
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
