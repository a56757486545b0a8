#include "fs/filecontents.h"

#include "copyrules.h"
#include "platform.h"

#include "seams/seams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kestrim {

ContentReader::ContentReader(std::size_t largestPiece)
    : largest_(std::clamp(largestPiece, CopyPieceSize::kSmallest, CopyPieceSize::kLargest))
{
}

ContentReader::~ContentReader() = default;

namespace {

// The system copies file data fastest into whole pages: into a buffer that
// starts 16 bytes into one (as a large allocation does), reading from the
// page cache took 40% longer on a processor of today.
constexpr std::align_val_t kPage{4096};

} // namespace

void ContentReader::Free::operator()(char* buffers) const
{
    ::operator delete[](buffers, kPage);
}

ContentAnswer ContentReader::compare(const TreePath& placeA, const TreePath& placeB,
                                     std::int64_t size, const ContentWatch& watch,
                                     Failure& failure)
{
    const Path a = placeA.joined();
    const Path b = placeB.joined();
    failure = {};
    std::int64_t counted = 0;
    // A pair that ends early counts the rest of its size, so that the bytes
    // compared reach the bytes to compare.
    const auto finish = [&](ContentAnswer answer) {
        if (watch.bytes && answer != ContentAnswer::Failed && size > counted)
            watch.bytes->fetch_add(size - counted, std::memory_order_relaxed);
        return answer;
    };
    const auto failed = [&](const Path& path, std::error_code reason) {
        failure = {Failure::Step::ReadContents, path, reason};
        return ContentAnswer::Failed;
    };
    // Looked at before each request (each open, piece and status), so that
    // a cancel waits for the one in flight alone.
    const auto cancelled = [&] {
        return watch.cancelled && watch.cancelled->load(std::memory_order_relaxed);
    };
    const auto stop = [&] { return failed(a, std::make_error_code(std::errc::operation_canceled)); };

    platform::FileToRead fileA;
    platform::FileToRead fileB;
    if (cancelled())
        return stop();
    if (const std::error_code reason = platform::OpenToRead(placeA, fileA))
        return failed(a, reason);
    if (!fileA.regular)
        return finish(ContentAnswer::NotRead);
    if (cancelled())
        return stop();
    if (const std::error_code reason = platform::OpenToRead(placeB, fileB))
        return failed(b, reason);
    if (!fileB.regular)
        return finish(ContentAnswer::NotRead);
    if (fileA.identity.known() && fileA.identity == fileB.identity)
        return finish(ContentAnswer::Same);
    if (fileA.stamp.size != size || fileB.stamp.size != size)
        return finish(ContentAnswer::Changed);

    if (!buffers_ && size > 0)
        buffers_.reset(static_cast<char*>(::operator new[](2 * largest_, kPage)));
    char* const inA = buffers_.get();
    char* const inB = inA + largest_;
    CopyPieceSize pieces(largest_);
    while (counted < size) {
        if (cancelled())
            return stop();
        if (seams::beforeComparingPiece)
            seams::beforeComparingPiece(a, watch.cancelled ? *watch.cancelled
                                                           : seams::neverCancelled);
        const std::size_t want =
            std::size_t(std::min<std::int64_t>(std::int64_t(pieces.bytes()), size - counted));
        const auto start = CopyPieceSize::Clock::now();
        std::size_t gotA = 0;
        std::size_t gotB = 0;
        if (const std::error_code reason = platform::ReadPiece(fileA.handle, inA, want, gotA))
            return failed(a, reason);
        if (const std::error_code reason = platform::ReadPiece(fileB.handle, inB, want, gotB))
            return failed(b, reason);
        pieces.took(CopyPieceSize::Clock::now() - start);
        // Data that ends before the size it had when opened: cut short
        // while it was read.
        if (gotA != want || gotB != want)
            return finish(ContentAnswer::Changed);
        if (std::memcmp(inA, inB, want) != 0)
            return finish(ContentAnswer::Differ);
        counted += std::int64_t(want);
        if (watch.bytes)
            watch.bytes->fetch_add(std::int64_t(want), std::memory_order_relaxed);
    }
    // A write while it was read changes the size or a time; one that puts
    // the size and the time of the last write back still changes the time
    // of the last change.
    SourceStamp afterA;
    SourceStamp afterB;
    if (cancelled())
        return stop();
    if (const std::error_code reason = platform::StampOf(fileA.handle, afterA))
        return failed(a, reason);
    if (const std::error_code reason = platform::StampOf(fileB.handle, afterB))
        return failed(b, reason);
    if (afterA != fileA.stamp || afterB != fileB.stamp)
        return finish(ContentAnswer::Changed);
    return finish(ContentAnswer::Same);
}

} // namespace kestrim
