#pragma once

#include "fs/failure.h"
#include "fs/fileservices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrim {

/// How the data of two files compared.
enum class ContentAnswer : unsigned char {
    /// Every byte is equal, or the two are one file (a hard link, or the
    /// same folder on both sides), which is not read.
    Same,
    /// A byte differs.
    Differ,
    /// Either file is not as it was: its size is not the size given, or its
    /// size or times changed while it was read. Its data cannot be vouched
    /// for, so it is never called the same.
    Changed,
    /// Either file is no regular file (a FIFO, a device, a folder, a link
    /// whose target is missing): its data is not read, and the pair stays
    /// as its sizes found it.
    NotRead,
    /// A file could not be opened or read; the failure says which, and why.
    Failed,
};

/// What another thread may see of the reading, and how it stops it. Either
/// may be null.
struct ContentWatch {
    /// Looked at before each request of the reading (each open, each piece
    /// and the statuses at its end): once set, the reading fails with
    /// `std::errc::operation_canceled`.
    const std::atomic<bool>* cancelled = nullptr;
    /// Counts up by the bytes of each piece compared (one side's count), and
    /// by the rest of the pair's size where the reading ends early (the
    /// first difference, one file), so that a finished pair has counted its
    /// size once.
    std::atomic<std::int64_t>* bytes = nullptr;
};

/// Compares the data of pairs of files, one pair at a time, with buffers of
/// its own that it keeps from pair to pair. Give each thread one.
class ContentReader {
public:
    /// Pieces of at most `largestPiece` bytes a side (see `CopyPieceSize`:
    /// 64 KiB at first, larger while pieces take under 25 ms, smaller when
    /// one takes over 100 ms); its buffers take twice that at most.
    explicit ContentReader(std::size_t largestPiece);
    ~ContentReader();
    ContentReader(const ContentReader&) = delete;
    ContentReader& operator=(const ContentReader&) = delete;

    /// Compares the data of the files at `a` and `b`, whose size the caller
    /// found to be `size` on both sides. Each is opened without blocking
    /// (links followed) and read from start to end once, in turns of a
    /// piece from each, the system told that the access is sequential and
    /// that the data will not be used again; the reading stops at the first
    /// piece that differs. A failure to open or read either is `Failed`,
    /// with step ReadContents, the file's path and the system's reason; a
    /// cancel likewise, with A's path.
    /// Beneath their tops (see `TreePath`), the files are reached without
    /// passing through a link: a folder of the tree swapped for one fails
    /// with FileErrc::FolderBecameLink.
    ContentAnswer compare(const TreePath& a, const TreePath& b, std::int64_t size,
                          const ContentWatch& watch, Failure& failure);

private:
    struct Free {
        void operator()(char* buffers) const;
    };

    std::size_t largest_;
    std::unique_ptr<char[], Free> buffers_;
};

/// What a folder's files are kept on, as far as reading many at once goes.
enum class Storage : unsigned char {
    /// Memory (tmpfs): no wait at all.
    Memory,
    /// A disk that answers many requests at once without seeking (an SSD),
    /// or one the system cannot tell.
    SolidState,
    /// A spinning disk: every file read beside another costs seeks.
    Spinning,
    /// A network share, or a file system in user space: every request waits
    /// for an answer.
    Remote,
};

/// The storage of the files in `folder`; SolidState where it is not known.
Storage StorageOf(const Path& folder);

} // namespace kestrim
