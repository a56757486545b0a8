#pragma once

#include "failuretext/failuretext.h"
#include "fs/failure.h"
#include "fs/replacingfile.h"
#include "listing/savedlisting.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <system_error>

namespace kestrim {

/// The file name ending that saved listings are given.
inline constexpr const char* kListingFileEnding = ".kestrim-listing";

/// Writes a listing to `file` entry by entry, as `WriteListingFile` does,
/// holding no more of it than a piece of the file at a time: `open` with the
/// header, `add` each entry in walk order, `commit` once all are added (the
/// number of entries is written last). Nothing is in place until `commit`
/// succeeds; a writer let go before, or whose `add` or `commit` failed,
/// leaves `file` as it was.
class ListingWriter {
public:
    explicit ListingWriter(const Path& file, const std::atomic<bool>* cancelled = nullptr);
    ~ListingWriter();
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    Failure open(const ListingHeader& header);
    /// `name` relative to the top, joined with this platform's separator;
    /// `hash` where the entry has one.
    Failure add(const Path& name, const ListingEntry& entry, const Sha256Digest* hash = nullptr);
    Failure commit();
    /// The entries added so far.
    std::size_t count() const { return count_; }
    /// The name of the file being written in `file`'s folder until it is
    /// committed (see `ReplacingFile::temporaryName`).
    Path temporaryName() const { return target_.temporaryName(); }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    bool cancelled() const;

    Path file_;
    ReplacingFile target_;
    const std::atomic<bool>* cancelled_;
    std::string out_;
    std::size_t count_ = 0;
};

/// Writes `listing` to `file` as JSON Lines (see README, "Saved listings"):
/// a header line, then one line per entry, paths with "/" between their
/// parts, names kept exactly (bytes that are not UTF-8 as `--json` keeps
/// them). Through a temporary file renamed over `file` once whole and on
/// the disk (see `ReplacingFile`): `file` is either as it was or the whole
/// listing. Failures have the step WriteTarget and name `file`; once
/// `cancelled` is set, the writing stops (std::errc::operation_canceled)
/// and `file` stays as it was.
Failure WriteListingFile(const Path& file, const SavedListing& listing,
                         const std::atomic<bool>* cancelled = nullptr);

/// Why a saved listing was refused, and where: the file and the line (from
/// 1; 0 where the file as a whole is at fault).
struct ListingProblem {
    enum class Kind {
        None,
        /// The file cannot be opened or read (`reason`).
        Unreadable,
        /// The first line is no header of a saved listing.
        NotAListing,
        /// The header names a version of the format this program does not
        /// know (`version`).
        UnknownVersion,
        /// The file ends before its last entry, or in the middle of a line.
        Truncated,
        /// A line is not what the format holds: no JSON object, a field
        /// missing, of the wrong type or out of range, a field twice
        /// (`field` names it, where one is at fault).
        Corrupt,
        /// A line names a path that could lead outside the folder: one
        /// with ".." or "." as a part, an empty part (an absolute path),
        /// a NUL, this platform's separator within a name ("\" on Windows)
        /// or a drive; or a path beneath a folder in a listing of one folder.
        UnsafePath,
    };
    Kind kind = Kind::None;
    Path file;
    std::size_t line = 0;
    std::error_code reason;
    std::string field;
    long long version = 0;

    explicit operator bool() const { return kind != Kind::None; }
};

/// Reads the saved listing in `file`, as `WriteListingFile` writes it;
/// entries are joined with this platform's separator. A file that is not
/// one, is cut short, of an unknown version or corrupt, or that names a
/// path that could lead outside the folder it stands for, is refused:
/// `problem` says why and where, and the listing comes back empty.
SavedListing ReadListingFile(const Path& file, ListingProblem& problem);

/// Whether `file` is a file whose first line begins as a saved listing's
/// header does; nothing more of it is read.
bool IsListingFile(const Path& file);

/// The message for `problem`, naming the file and the line: for the window
/// in Japanese, for the command line in either language. For an unreadable
/// file the caller adds the system's reason (`problem.reason`).
std::string ListingProblemText(const ListingProblem& problem, Language language);

} // namespace kestrim
