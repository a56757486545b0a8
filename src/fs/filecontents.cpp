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

using Entry = platform::EntryToCompare;

// Whether an entry is still what the listing saw: a plain file (a regular
// one, or a link that leads nowhere) or a special one, of the same size.
bool asListed(const Entry& entry, FileInfo::Kind listed, std::int64_t size)
{
    if (entry.size != size)
        return false;
    switch (entry.kind) {
    case Entry::Kind::Regular:
    case Entry::Kind::Link:
        return listed == FileInfo::Kind::File;
    case Entry::Kind::Fifo:
    case Entry::Kind::Socket:
    case Entry::Kind::CharacterDevice:
    case Entry::Kind::BlockDevice:
    case Entry::Kind::Other:
        return listed == FileInfo::Kind::Special;
    case Entry::Kind::Folder:
        break;
    }
    return false;
}

// The one rule for two entries whose data is not read: the same only where
// both are alike and nothing they hold could tell them apart.
bool sameWithoutData(const Entry& a, const Entry& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Entry::Kind::Regular:
        return a.size == 0 && b.size == 0;
    case Entry::Kind::Fifo:
    case Entry::Kind::Socket:
        return true;
    case Entry::Kind::CharacterDevice:
    case Entry::Kind::BlockDevice:
        return a.device == b.device;
    case Entry::Kind::Link:
        return a.target == b.target;
    case Entry::Kind::Folder:
    case Entry::Kind::Other:
        break;
    }
    return false;
}

// Whether a file opened to be read is the regular file looked at before.
bool openedAsLookedAt(const platform::FileToRead& file, const Entry& entry)
{
    return file.regular && (!entry.identity.known() || file.identity == entry.identity);
}

} // namespace

void ContentReader::Free::operator()(char* buffers) const
{
    ::operator delete[](buffers, kPage);
}

ContentAnswer ContentReader::compare(const TreePath& placeA, const TreePath& placeB,
                                     FileInfo::Kind listed,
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

    // Looked at before anything is opened: a device is never opened.
    Entry entryA;
    Entry entryB;
    if (const std::error_code reason = platform::LookAtEntry(placeA, entryA))
        return failed(a, reason);
    if (const std::error_code reason = platform::LookAtEntry(placeB, entryB))
        return failed(b, reason);
    if (!asListed(entryA, listed, size) || !asListed(entryB, listed, size))
        return finish(ContentAnswer::Changed);
    if (entryA.identity.known() && entryA.identity == entryB.identity)
        return finish(ContentAnswer::Same);
    if (entryA.kind != Entry::Kind::Regular || entryB.kind != Entry::Kind::Regular || size == 0)
        return finish(sameWithoutData(entryA, entryB) ? ContentAnswer::Same
                                                      : ContentAnswer::Differ);

    if (seams::beforeOpeningPair)
        seams::beforeOpeningPair(a, watch.cancelled ? *watch.cancelled : seams::neverCancelled);
    platform::FileToRead fileA;
    platform::FileToRead fileB;
    if (cancelled())
        return stop();
    if (const std::error_code reason = platform::OpenToRead(placeA, fileA))
        return failed(a, reason);
    if (!openedAsLookedAt(fileA, entryA))
        return finish(ContentAnswer::Changed);
    if (cancelled())
        return stop();
    if (const std::error_code reason = platform::OpenToRead(placeB, fileB))
        return failed(b, reason);
    if (!openedAsLookedAt(fileB, entryB))
        return finish(ContentAnswer::Changed);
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
