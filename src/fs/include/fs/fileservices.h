#pragma once

#include "fs/failure.h"
#include "fs/nativehandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrim {

namespace platform {
class CopyJob;
}

/// Last-modified time in whole seconds since the epoch: the fraction is cut
/// off, so two times compare equal when they fall in the same second (12.05
/// and 12.95 do, 12.95 and 13.05 do not).
using FileTime = std::int64_t;

/// What a lookup found at a path. Symbolic links are followed; a link whose
/// target is missing or that loops is described by the link itself and counts
/// as a plain file.
struct FileInfo {
    enum class Kind : std::uint8_t { None, File, Directory, Special };
    Kind kind = Kind::None;
    std::int64_t size = 0;
    FileTime modified = 0;
    /// The fraction of a second that `modified` leaves out, 0 to 999,999,999.
    /// Only comparing times on FAT, which rounds them, looks at it.
    std::int32_t modifiedNanoseconds = 0;
    /// Marked hidden or system by the file system itself (the attributes of
    /// Windows). POSIX has no such marks and hides by name instead, so it
    /// leaves this false; see `IsHiddenName`.
    bool hidden = false;

    bool exists() const { return kind != Kind::None; }
    /// A file of any kind: plain, hidden, special or a broken link.
    bool isFile() const { return kind == Kind::File || kind == Kind::Special; }
};

/// The separator this platform joins paths with.
extern const char PathSeparator;

/// Directory text, separator and bare name, with no normalisation at all:
/// a directory text that already ends in a separator yields a doubled one.
Path JoinPath(const Path& directory, const Path& name);

/// A place in a tree that the user gave: `top`, a folder the user named (A,
/// B, the output folder), taken as given, links and all; and `below`, a path
/// relative to it that is reached from the open top one name at a time,
/// never through a link, so that a folder swapped for a link beneath the
/// top leads nowhere outside it. A plain path converts to a place whose
/// `below` is empty: that path is taken as given, as it always was.
struct TreePath {
    TreePath(Path given) // NOLINT: a plain path is a top of its own
        : top(std::move(given))
    {
    }
    TreePath(Path given, Path relative, std::shared_ptr<const NativeHandle> held = {})
        : top(std::move(given))
        , below(std::move(relative))
        , heldTop(std::move(held))
    {
    }

    Path top;
    Path below;
    /// The top as a run holds it open (see `HoldTop`), where it does: what
    /// lies beneath is reached from it without opening the top's path again.
    std::shared_ptr<const NativeHandle> heldTop;

    /// The joined path: what the user is told.
    Path joined() const { return below.empty() ? top : JoinPath(top, below); }
    /// The place of `name` (a relative path) beneath this one.
    TreePath operator/(const Path& name) const
    {
        return {top, below.empty() ? name : JoinPath(below, name), heldTop};
    }
    /// The folder this place is in: beneath the same top where it lies
    /// beneath it, else the parent of the path as given.
    TreePath parent() const
    {
        return below.empty() ? TreePath(top.parent_path())
                             : TreePath(top, below.parent_path(), heldTop);
    }
    /// Its last name.
    Path name() const { return below.empty() ? top.filename() : below.filename(); }
};

/// `top` as a place that a run of many steps holds open: the places beneath
/// it (`/`) are reached from the folder as it was opened now, links and all,
/// without opening its path again for each. Where the system keeps no such
/// handle (Windows) or the folder cannot be opened, the plain place: each
/// step then opens the path, and fails as it would.
TreePath HoldTop(const Path& top);

/// Where the folder `inner` lies strictly beneath the folder `top`, its path
/// relative to `top`, joined with the platform's separator; nothing where it
/// does not, where it is `top` itself, or where either cannot be resolved.
/// Links in both are resolved first, so a path reaching the same folder
/// another way is found too.
std::optional<Path> PathBeneath(const Path& top, const Path& inner);

/// Whether a bare name counts as hidden on this platform: one beginning with
/// "." on POSIX; none on Windows, which hides by attribute.
bool IsHiddenName(const Path& name);

/// One status call on `path`. A path where nothing stands (or whose parent is
/// not a directory) answers Kind::None without a failure; other failures
/// (no permission to search, a name too long) set `failure`, with `step`:
/// the step that the caller is on, LookUp unless it says otherwise.
/// Every lookup below answers the same way and clears `failure` first.
FileInfo QueryFile(const Path& path, Failure& failure,
                   Failure::Step step = Failure::Step::LookUp);

/// Yes for a file of any kind at `path`, hidden and special ones included;
/// no for a directory or nothing.
[[nodiscard]] bool ProbeFile(const Path& path, Failure& failure,
                             Failure::Step step = Failure::Step::LookUp);

/// Yes for a directory or a file that is neither hidden nor special (nor
/// marked hidden or system).
[[nodiscard]] bool ProbeDirectory(const Path& path, Failure& failure,
                                  Failure::Step step = Failure::Step::LookUp);

/// Size in bytes, 64-bit. Fails for a path where nothing stands.
std::int64_t FileSize(const Path& path, Failure& failure,
                      Failure::Step step = Failure::Step::LookUp);

/// Last-modified time, whole seconds. Fails for a path where nothing stands.
FileTime FileModified(const Path& path, Failure& failure,
                      Failure::Step step = Failure::Step::LookUp);

/// Lets another thread watch a copy and stop it. A copy that sees
/// `cancelled` abandons the file in progress as it would after a failure
/// (the temporary file removed, an old target untouched) and fails with
/// `std::errc::operation_canceled`.
struct CopyMonitor {
    std::atomic<bool> cancelled{false};
    /// Bytes of file data written so far; it only grows.
    std::atomic<std::int64_t> bytesCopied{0};
    /// Files that a run of copies has put in place so far, or found in
    /// place already (a target that is its source).
    std::atomic<std::size_t> filesCopied{0};
};

/// Copies the content of the file at `source` (a link there is followed) to
/// `target`, with the source's modification time, replacing what stands at
/// `target`.
///
/// The data goes to a new temporary file in the target's folder, which is
/// then renamed over `target`: whatever fails, `target` is either as it was
/// or the complete copy, and no temporary file stays behind. While it is
/// written the temporary file is locked (on Windows, held open without
/// sharing until it has been renamed through that same handle), so that
/// CopyDestination can tell it from a leftover of a killed copy. A folder that is append-only or
/// immutable is refused before anything is written (EPERM); where the
/// temporary file still cannot be removed after a failure (the folder
/// became so meanwhile), the failure names that file instead of `target`.
/// A symbolic link at `target` is replaced itself, never written through. The source must
/// be a regular file (a FIFO, socket or device is refused without waiting on
/// it) and is read to the end of its data, whatever size it claims; holes of
/// a sparse source stay holes. A source whose size, modification time or
/// change time differs after its data was read fails the copy
/// (FileErrc::SourceChanged, step ReadSource). When `target` already is the
/// source file (the same file through another name, a hard link or a linked
/// folder), or the very link named as the source, it is left as it is and
/// the copy succeeds; `alreadyThere`, when given, is set to say so (and
/// cleared otherwise), so that a run need not count it as copied.
///
/// Durability: a replaced target has its new data on the disk before the
/// rename, so a crash leaves the old content or the new. A new file is not
/// waited for where the flush of its whole file system is known to write it
/// out and report its errors (on POSIX ext2/3/4, xfs, btrfs, f2fs, tmpfs): a
/// lone copy is done when the system holds it, and only
/// CopyDestination::flush() makes it durable. On other POSIX ones (FUSE, network
/// file systems) a new file too is synced before its rename, and a write-back
/// error fails the copy (step WriteTarget).
///
/// Permissions (POSIX): the copy takes the source's, less the umask, just
/// before its rename; until then the temporary file is its owner's alone, so
/// that a clean-up by the same user can open and remove it if it is left.
///
/// `monitor`, when given, is told the bytes written and may stop the copy.
///
/// Beneath their tops (see `TreePath`), the folders of `source` and of
/// `target` are reached without passing through a link: a link on the way
/// fails the copy (FileErrc::LinkInPlaceOfFolderToRead, step ReadSource;
/// FileErrc::LinkInPlaceOfFolder, step WriteTarget) and nothing is read or
/// written through it.
Failure CopyFile(const TreePath& source, const TreePath& target, CopyMonitor* monitor = nullptr,
                 bool* alreadyThere = nullptr);

class CopySource;
class CopyDestination;

/// As CopyFile above, for a run of copies that holds their folders open:
/// `from` opened on the folder of `source`, `into` on the folder of
/// `target`. The copy works in the folders held rather than reaching them
/// from their tops again, so a folder swapped for a link since it was opened
/// is not passed through; one that was not opened is reached as above.
Failure CopyFile(const TreePath& source, const TreePath& target, const CopySource& from,
                 const CopyDestination& into, CopyMonitor* monitor = nullptr,
                 bool* alreadyThere = nullptr);

/// The folder that a run of copies reads from, held open for the run.
class CopySource {
public:
    CopySource() = default;
    CopySource(const CopySource&) = delete;
    CopySource& operator=(const CopySource&) = delete;
    CopySource(CopySource&&) noexcept = default;
    CopySource& operator=(CopySource&&) noexcept = default;

    /// Opens `folder`, beneath its top without passing through a link. Where
    /// it cannot be opened it stays unopened: each copy from it then reaches
    /// its source as a lone CopyFile does, and reports what is wrong.
    void open(const TreePath& folder);

private:
    friend class platform::CopyJob;
    // The folder (POSIX), opened only to work in it.
    NativeHandle handle_;
};

/// The folder that a run of copies writes into, held open for the run.
class CopyDestination {
public:
    CopyDestination() = default;
    CopyDestination(const CopyDestination&) = delete;
    CopyDestination& operator=(const CopyDestination&) = delete;
    CopyDestination(CopyDestination&&) noexcept = default;
    CopyDestination& operator=(CopyDestination&&) noexcept = default;

    /// Opens `folder` (step CheckFolder when it cannot be) and removes what
    /// copies killed before they finished left in it: plain files with the
    /// temporary name that no running copy, of this process or another,
    /// holds locked or open. An entry of another kind (a FIFO, a device) is
    /// looked at and left, never opened.
    /// Beneath its top, the folder is reached without passing through a
    /// link (FileErrc::LinkInPlaceOfFolder where one stands on the way).
    Failure open(const TreePath& folder);

    /// Makes `folder` where it is missing, as MakeDirectory does (a failure
    /// to make it has step MakeFolder), and opens it as open() does. A
    /// folder made just now holds no leftovers, and is not read for them.
    Failure make(const TreePath& folder);

    /// Waits until everything written to the folder's file system since
    /// open(), the copies' data and the folder entries that name them, is
    /// on stable storage. A write-back error of that time fails (step
    /// WriteTarget, the folder's path). Nothing to do when open() failed.
    Failure flush();

    /// Whether this folder's flush writes out what `other`'s would (the
    /// two are on one file system), so that a run of copies into many
    /// folders flushes each file system once: the one of them opened first
    /// reports the write-back errors of both.
    bool flushesWith(const CopyDestination& other) const;

    /// Whether the folder may take two names for one file (as one that
    /// ignores case takes "F" for "f"): true unless its file system is known
    /// to hold every name apart, as it is given, in this folder; true where
    /// it was not opened.
    bool mayTakeTwoNamesForOne() const { return mayTakeTwoNamesForOne_; }

private:
    friend class platform::CopyJob;
    // What open() and make() share once the folder is opened (POSIX), or
    // has failed to be, for `reason`.
    Failure take(NativeHandle opened, std::error_code reason, bool searchOnly,
                 bool removeLeftovers);

    Path path_;
    // The file system the folder is on (POSIX).
    std::uint64_t device_ = 0;
    // The folder itself (POSIX), where the copies of the run work.
    NativeHandle handle_;
    // What the flush works through where the folder cannot be (POSIX: a
    // file made in a folder that may only be searched); else the folder.
    NativeHandle flushFile_;
    // Whether the file system is known to behave on its flush (see
    // CopyFile: a new copy waits for it); looked at once, on open().
    bool flushReachesCopies_ = false;
    bool mayTakeTwoNamesForOne_ = true;
};

/// Makes one directory level; a directory already there is success. A
/// missing parent or a file in the way fails (step MakeFolder). Beneath its
/// top (see `TreePath`) it is made in its parent as that is reached, never
/// through a link, and a link standing at its name is no folder: both fail
/// with FileErrc::LinkInPlaceOfFolder.
Failure MakeDirectory(const TreePath& path);

/// The full path of the running executable, or an empty path when the
/// system cannot tell.
Path ExecutablePath();

/// Whether the running user may make files in `folder`, as the system's
/// own check of the user's rights tells it, without writing anything there:
/// no where the folder is missing, its permissions or access list refuse
/// it, or its file system is mounted read-only.
bool MayWriteInto(const Path& folder);

} // namespace kestrim
