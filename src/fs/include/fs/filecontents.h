#pragma once

#include "fs/failure.h"
#include "fs/fileservices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrim {

/// How two files compared, the data of regular ones read.
enum class ContentAnswer : unsigned char {
    /// Every byte is equal. Or neither holds data to read and the two are
    /// alike: both empty regular files, two FIFOs, two sockets, two device
    /// nodes of one kind and one device number, or two links that lead
    /// nowhere (missing targets, loops) with the same text. Or the two are
    /// one entry (a hard link, or the same folder on both sides), which is
    /// not read.
    Same,
    /// A byte differs, or the two are of different kinds (a file against a
    /// link that leads nowhere, a FIFO against a socket), or alike but not
    /// the same (other device numbers, other link texts).
    Differ,
    /// Either is not as it was listed: its size is not the size given, it
    /// is of another kind than the listing saw (a FIFO or a folder where a
    /// file was), or its size or times changed while it was read. What it
    /// holds cannot be vouched for, so it is never called the same.
    Changed,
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
    /// by the rest of the pair's size where the reading ends early or never
    /// starts (the first difference, one file, a pair of no data to read,
    /// such as two links), so that a finished pair has counted its size
    /// once.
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

    /// Compares the files at `a` and `b`, which the listings found to be of
    /// kind `listed` (File or Special) and of `size` bytes on both sides.
    /// First a status call on each (links followed, see `ContentAnswer`)
    /// tells what stands there, neither opened: an entry that is not as
    /// listed is `Changed`, and unless both are regular files holding data,
    /// the kinds decide. Regular files of data are then opened without
    /// blocking and read from start to end once, in turns of a piece from
    /// each, the system told that the access is sequential and that the
    /// data will not be used again; the reading stops at the first piece
    /// that differs. A file found to be another than the one looked at, or
    /// of another kind, as it is opened is `Changed`. A failure to look at,
    /// open or read either is `Failed`, with step ReadContents, the file's
    /// path and the system's reason; a cancel likewise, with A's path.
    /// Beneath their tops (see `TreePath`), the files are reached without
    /// passing through a link: a folder of the tree swapped for one fails
    /// with FileErrc::FolderBecameLink.
    ContentAnswer compare(const TreePath& a, const TreePath& b, FileInfo::Kind listed,
                          std::int64_t size, const ContentWatch& watch, Failure& failure);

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
