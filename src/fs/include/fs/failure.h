#pragma once

#include <filesystem>
#include <system_error>
#include <type_traits>

namespace kestrim {

/// Paths and names stay in the platform's native form (bytes on POSIX), so a
/// name that is not valid UTF-8 is kept, found and copied as it is.
using Path = std::filesystem::path;

/// Failures that the system has no code of its own for.
enum class FileErrc {
    /// A FIFO, socket or device stands where a regular file is needed.
    NotRegularFile = 1,
    /// The source of a copy was written to while it was copied.
    SourceChanged,
    /// The folder a run copies into takes the target's name for one that
    /// the same run has already copied (it ignores case or composition):
    /// the copy would replace that file.
    SameNameAlreadyCopied,
    /// A link (or another reparse point) stands beneath a folder the user
    /// gave where a folder is to be written into: it is not followed.
    LinkInPlaceOfFolder,
    /// The same where a folder is to be read: it is not followed.
    LinkInPlaceOfFolderToRead,
    /// A folder that a comparison found became a link while it compared.
    FolderBecameLink,
    /// A link stands where a folder is to be made (one that leads nowhere,
    /// or to itself): the folder is not made, and nothing is written
    /// through it.
    LinkWhereFolderGoes,
    /// The folder a run copies into takes two names of the source folder
    /// (they differ only in case or composition) for one: a copy of either
    /// would replace the other's. `Failure::path` and `Failure::otherPath`
    /// name the two sources.
    TargetTakesTwoSourcesForOne,
    /// Contents are to be compared with a saved listing that holds no
    /// hashes of its files' data (it was saved without them).
    ListingWithoutHashes,
    /// Trees are to be compared with a saved listing that holds only the
    /// files directly inside its folder (it was saved without subfolders).
    ListingNotRecursive,
};

const std::error_category& FileCategory();
std::error_code make_error_code(FileErrc code);

/// The core's one failure: the step that failed, the path it worked on and
/// the system's reason. Empty (false) when nothing failed. Listings,
/// lookups, the comparison and the copies all report this, so that one
/// wording serves every failure.
struct [[nodiscard]] Failure {
    enum class Step {
        None,
        /// Reading the names of the folder `path`.
        ReadFolder,
        /// Looking up what stands at `path`.
        LookUp,
        /// Looking up the folder `path` that files are copied into.
        CheckFolder,
        /// Making the folder `path`.
        MakeFolder,
        /// Looking a name of one folder up in the other during a comparison.
        FindInOther,
        /// Reading the size (and time) of a listed file during a comparison;
        /// it may have gone since it was listed.
        ReadSize,
        /// Reading the data of a file found in both folders, to compare it
        /// with its partner's.
        ReadContents,
        /// Opening or reading the source of a copy.
        ReadSource,
        /// Writing the target of a copy, or putting it in place.
        WriteTarget,
    };

    Step step = Step::None;
    Path path;
    std::error_code reason;
    /// A second path the failure is about, where there are two (the other
    /// of two sources that the target takes for one); empty otherwise.
    Path otherPath{};

    explicit operator bool() const { return bool(reason); }
};

} // namespace kestrim

template <>
struct std::is_error_code_enum<kestrim::FileErrc> : std::true_type {};
