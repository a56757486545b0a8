#pragma once

// The seam between src/fs and the operating system: everything that the
// files of one platform (posix/ or windows/, picked by CMake) must define.
// The rest of src/fs is written once, on top of these. Internal to src/fs:
// callers include the public headers, which say what each one does.
//
// Declared by the public headers, defined by each platform:
//   fileservices.h    PathSeparator                  the separator of joined paths
//                     IsHiddenName                   whether a bare name hides its file
//                     CopyDestination::open, make,   the folder of a run of copies
//                       flush
//                     CopySource::open               the folder a run copies from
//                     MakeDirectory                  one folder level
//                     ExecutablePath                 the running program's own path
//                     MayWriteInto                   whether the user may make files in a folder
//   folderlookup.h    FolderLookup::FolderLookup     opening the folder looked in
//                     FolderLookup::lookUp           a name looked up there, as LookUp does
//   namekey.h         NameKey, NfcForm               the normal forms of a name
//   timeresolution.h  FolderTimeResolution           how finely the file system keeps times
//   caserule.h        FolderIgnoresCase              whether the file system takes names whatever their case
//   filehash.h        HashFileData                   the SHA-256 of a file's data
//   filecontents.h    StorageOf                      what a folder's files are kept on
//   scopedhandle.h    KeptSystemError                keeping the last error across a close
//   nativehandle.h    NativeHandleTraits::close      closing a file or folder
//   directoryhandle.h DirectoryHandleTraits::close   closing a reading of a folder
//   win32path.h       SystemPath                     (Windows) the "\\?\" form of a path
//
// Declared here, for the public lookups and listing to be built on; each
// answers the system's reason and leaves the step and path of a failure to
// its caller:

#include "copyrules.h"

#include "fs/directorylisting.h"
#include "fs/filehash.h"
#include "fs/fileservices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrim::platform {

/// One status call on `path` (not empty), links followed: Kind::None and no
/// reason where nothing stands; `reason` set where the system cannot tell.
FileInfo LookUp(const Path& path, std::error_code& reason);

/// Adds the names of `directory` (not empty) that `filter` lets through, in
/// the folder's own order, to `names`, and those of the files it leaves out
/// to `leftOut` (see `DirectoryListing::leftOut`); the system's reason where
/// it cannot be read. Where the reading learnt a name's status (by a status
/// call of its own, or from the folder's entry where the system gives the
/// status with the name, as Windows does), `statuses` holds it, by index of
/// `names`, Kind None for the names it learnt nothing of (see
/// `DirectoryListing::statuses`); it stays empty where it learnt of none.
/// Given `tree`, its subfolders and identity go there (see `FolderReading`).
/// A folder beneath a top is reached as `TreePath` says: a link on the way
/// answers FileErrc::LinkInPlaceOfFolderToRead.
/// Once `cancelled` is set, the reading stops before its next request (a
/// batch of names, a status call): std::errc::operation_canceled.
std::error_code ReadNames(const TreePath& directory, DirectoryListing::Filter filter,
                          std::vector<Path>& names, std::vector<Path>& leftOut,
                          std::vector<FileInfo>& statuses, FolderReading* tree = nullptr,
                          const std::atomic<bool>* cancelled = nullptr);

/// How long a name, and a joined path, the system takes in a folder: longer
/// ones fail to be looked up.
struct FolderLimits {
    std::size_t longestName = 0;
    std::size_t longestPath = 0;
};

/// The limits of the folder that the joined paths `folder`/name reach (an
/// empty text is the root), by one request; the system's reason where its
/// names cannot be looked up (no right to search it).
std::error_code ReadFolderLimits(const Path& folder, FolderLimits& limits);

/// Every name that the folder which the joined paths `folder`/name reach
/// lists, "." and ".." aside, handed to `add` in the folder's own order,
/// with no status call; and the folder's limits. With each name, whether a
/// listing of plain files (`ReadNames` with `Filter::PlainFiles`) may leave
/// it out, as far as the reading itself tells: true for a hidden or system
/// file, a special one, or one whose kind the reading does not give (a
/// link); false for a plain file or a folder. The system's reason where
/// the folder cannot be read, or where its names cannot be looked up (no
/// right to search it).
/// Beneath its top (see `TreePath`) the folder is reached without passing
/// through a link (FileErrc::LinkInPlaceOfFolderToRead where one stands).
/// Once `cancelled` is set, the reading stops before its next request
/// (std::errc::operation_canceled).
std::error_code ReadEveryName(
    const TreePath& folder, FolderLimits& limits,
    const std::function<void(std::basic_string_view<Path::value_type>, bool mayBeLeftOut)>& add,
    const std::atomic<bool>* cancelled = nullptr);

/// Whether the system answers a lookup in `folder` of a name that is not
/// there from memory, without a request that leaves it: a disk file system
/// of the kernel's own, which keeps the names it found missing. Where it is
/// not known, no.
bool MissingNamesAreCheap(const Path& folder);

/// What stands at a path whose data a comparison is to compare, as a status
/// call tells it (links followed), without opening it: opening a device may
/// act on it (a tape rewinds), and opening a FIFO may wait for a writer.
struct EntryToCompare {
    enum class Kind : unsigned char {
        /// Nothing else here tells it (a file that no disk holds, on
        /// Windows; a link whose text cannot be read).
        Other,
        Regular,
        Folder,
        Fifo,
        Socket,
        CharacterDevice,
        BlockDevice,
        /// A link whose target is missing, or that loops: the link itself,
        /// as a listing sees it.
        Link,
    };
    Kind kind = Kind::Other;
    /// Its size in bytes; a link's own.
    std::int64_t size = 0;
    /// Which entry it is (see `FileToRead::identity`), where known.
    FolderIdentity identity;
    /// The number of the device a device node stands for.
    std::uint64_t device = 0;
    /// What a link holds: its target as written (on Windows, the data of
    /// its reparse point).
    std::string target;
};

/// Looks at what stands at `path` (see `EntryToCompare`); the system's
/// reason where nothing does, or where it cannot tell.
/// Beneath its top (see `TreePath`) its folder is reached without passing
/// through a link (FileErrc::FolderBecameLink where one stands on the way).
std::error_code LookAtEntry(const TreePath& path, EntryToCompare& entry);

/// A file opened to have its data read once, from start to end.
struct FileToRead {
    NativeHandle handle;
    /// Which file it is: one file where both numbers are equal (device and
    /// node; volume and index on Windows), as for folders.
    FolderIdentity identity;
    /// Its size and times as it was opened.
    SourceStamp stamp;
    /// A regular file, opened and to be read. False, with no reason, for
    /// anything else (a FIFO, a device, a folder, a link whose target is
    /// missing), which is never read; opening it must not wait on it. Only
    /// what `LookAtEntry` found a regular file is opened: this tells one
    /// that was swapped for another kind in between.
    bool regular = false;
};

/// Opens `path` (a link at its last name followed, as a listing follows it;
/// none on the way beneath its top, see `TreePath`) to be read from start to
/// end once, the system told so and that the data will not be used again.
std::error_code OpenToRead(const TreePath& path, FileToRead& file);

/// The size and times of an open file, as now.
std::error_code StampOf(const NativeHandle& file, SourceStamp& stamp);

/// Reads `size` bytes from the file's position into `into`; `got` is fewer
/// only where the file's data ends.
std::error_code ReadPiece(const NativeHandle& file, char* into, std::size_t size,
                          std::size_t& got);

/// What a copy finds standing at a path.
enum class CopyEntryKind {
    Regular,
    Folder,
    /// A FIFO, socket or device: never read.
    Other,
};

/// What stands at a copy's target name, a link itself rather than what it
/// leads to.
struct CopyTargetEntry {
    bool exists = false;
    /// Which file it is (see `FileToRead::identity`).
    FolderIdentity identity;
    /// A symbolic link or another reparse point.
    bool link = false;
    /// A folder, which a file never replaces.
    bool folder = false;
    /// A regular file whose content the copy replaces.
    bool plainFile = false;
    /// Why the system would refuse to replace it, where it would (a
    /// read-only file on Windows, which not every system checks alike).
    std::error_code refused;
};

/// How the data of a copy went.
struct CopiedData {
    /// The system's reason, where reading or writing failed.
    std::error_code reason;
    /// Whether the source failed rather than the temporary file.
    bool reading = false;
    /// The copy's monitor cancelled it.
    bool cancelled = false;
};

/// The system's half of one CopyFile (fileservices.h), a step at a time:
/// the files and folder it opens and the calls on them. CopyFile holds the
/// policy: which step comes when, what each answer means, and what a failure
/// leaves. Each step answers the system's reason where it fails. What it
/// opened closes when it goes, and a temporary file not yet moved into place
/// is removed then. The folders of the source and of the target are
/// reached as `TreePath` says: a link on the way to the target's folder
/// answers FileErrc::LinkInPlaceOfFolder, to the source's
/// FileErrc::LinkInPlaceOfFolderToRead. A link at the source's own name is
/// followed, as a listing follows it. Given `from` and `into`, the folders
/// of the source and of the target that a run holds open (see CopyFile),
/// it works in those where they were opened.
class CopyJob {
public:
    CopyJob(const TreePath& source, const TreePath& target, CopyMonitor* monitor,
            const CopySource* from = nullptr, const CopyDestination* into = nullptr);
    ~CopyJob();
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;

    /// What stands at the source (links followed), looked at without
    /// opening it; Regular where the look cannot tell and the open will.
    std::error_code lookAtSource(CopyEntryKind& kind);
    /// Opens the source to be read, without waiting on it, and tells what
    /// it is as opened, and its stamp where it is a regular file.
    std::error_code openSource(CopyEntryKind& kind, SourceStamp& stamp);
    /// Which file the open source is.
    FolderIdentity sourceIdentity() const;
    /// Whether the source's own path, a link itself rather than what it
    /// leads to, is the entry `identity`.
    bool sourceEntryIs(const FolderIdentity& identity) const;

    /// Opens (or finds) the folder of the target: the temporary file and the
    /// rename work there. The target's name is not empty.
    std::error_code openTargetFolder();
    /// What stands at the target's name now (`exists` false where nothing).
    std::error_code lookAtTarget(CopyTargetEntry& entry);

    /// Creates the temporary file in the target's folder, exclusively and
    /// marked as a running copy's (see `CopyDestination::open`).
    std::error_code createTemporary();
    /// Copies the data of the source to the temporary file (see
    /// `CopyMonitor`), holes kept.
    CopiedData copyData();
    /// The stamp of the open source as it is now.
    std::error_code sourceStamp(SourceStamp& stamp);
    /// Gives the temporary file the source's times, and its permissions
    /// where the system keeps them.
    std::error_code takeSourceTimes();
    /// Whether the flush of the run (`CopyDestination::flush`) is known to
    /// write out the temporary file and report its errors.
    bool runFlushReachesIt();
    /// Writes the data of the temporary file out to stable storage.
    std::error_code syncTemporary();
    /// Puts the temporary file in place of the target, atomically.
    std::error_code moveIntoPlace();
    /// Removes the temporary file, unless it was moved into place; answers
    /// whether it is gone.
    [[nodiscard]] bool discardTemporary();
    /// The temporary file's name in the target's folder.
    Path temporaryName() const;

private:
    struct System;
    std::unique_ptr<System> system_;
};

/// A SHA-256 computed by the system's own library, fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    /// Starts again, with no data.
    std::error_code start();
    std::error_code add(const char* data, std::size_t size);
    /// The digest of what was added since `start`.
    std::error_code finish(Sha256Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kestrim::platform
