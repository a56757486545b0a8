#pragma once

#include "compare/filedetails.h"
#include "compare/exclusions.h"
#include "fs/directorylisting.h"
#include "fs/fileservices.h"
#include "fs/pathlist.h"
#include "fs/timeresolution.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrim {

/// What a comparison starts from: the two listings, the folder A's names
/// were listed from, and the two folders their names are looked up in.
struct ComparisonInput {
    /// The names of A's listing, in its order.
    std::span<const Path> namesA;
    /// The folder A's names were listed from (when the listing was last
    /// read); the sizes and times of A's files are read there.
    Path listedFolderA;
    /// The names of B's listing, in its order.
    std::span<const Path> namesB;
    /// A's folder, which B's names are looked up in, and B's folder, which
    /// A's names are looked up in. Either may differ from the folder its
    /// side's listing was read from (a path box changed since).
    Path folderA;
    Path folderB;
    /// Also compare last-modified times, not only sizes.
    bool compareTimes = false;
    /// How many lookups may be in flight at once, all from the start. 0 lets
    /// the run pick: one (no extra thread) for a few names; for more, one
    /// thread a folder at first, and more, up to 64 in all, while lookups
    /// take long, so that folders on slow devices and network shares answer
    /// in parallel while a local disk is spared threads that only contend.
    /// Every thread beside the caller's is drawn from the process's source
    /// (`ThreadSource::shared`), which may give fewer.
    /// With 1 the run starts no thread at all: the folders it reads are read
    /// one after the other too (a walk over two trees, which runs many small
    /// comparisons at once, asks this of each).
    unsigned threads = 0;
    /// Whether the pairs found in both folders whose sizes (and times) are
    /// equal are compared further, their data read or what they are looked
    /// at (a pair of a plain file and a special one then differs at once):
    /// not at all (`Skip`); by this run,
    /// once names and sizes are compared (`Compare`, see `CompareContents`);
    /// or by the caller, the run only listing those pairs in
    /// `ComparisonResult::toRead` (`List`), as a walk over two trees does to
    /// read every folder's pairs at once.
    enum class Contents : unsigned char { Skip, Compare, List };
    Contents contents = Contents::Skip;
    /// Also keep what the lookups read of each pair (see `ComparisonDetails`).
    bool details = false;
    /// Names left out of both listings (see `Exclusions`), where given: in
    /// no list, never looked up, counted in `ComparisonResult::excluded`.
    std::shared_ptr<const Exclusions> exclusions = nullptr;
    /// Where given, the listings whose names `namesA` and `namesB` view
    /// (shared, as the window holds them): a list of the result that holds
    /// an eighth of a listing's names or more holds them by index into it,
    /// and keeps it (see `PathList`), instead of a copy of each name.
    std::shared_ptr<const std::vector<Path>> listingA = nullptr;
    std::shared_ptr<const std::vector<Path>> listingB = nullptr;
};

/// Two folders that a walk over two trees has just read, A's (the run's
/// `listedFolderA`, which is its `folderA` too) and B's (`folderB`), whose
/// lists of files are the run's `namesA` and `namesB`; the readings must
/// outlive the run. The run is then one of the walk's many, all following
/// one monitor, and it makes use of what the walk has in hand:
/// - the names are looked up in the folders as the readings hold them open,
///   and names composed differently are paired from the readings' names,
///   instead of the folders being opened and read again;
/// - the folders are not read in full for the lookups' sake (see
///   `RunComparison`): every name is looked up, but those whose statuses are
///   known. On a network share a second reading of each folder, and the
///   questions of which file system holds it, cost more round trips than
///   the reading spares (the names on one side only). Names composed
///   differently are paired all the same, from the readings;
/// - the lists are taken in listing order as the readings hold them (see
///   `SortNames`), without it being checked;
/// - the run adds its names to the monitor's counts instead of starting
///   them again.
struct WalkedPair {
    const FolderReading& a;
    const FolderReading& b;
};

/// What the caller of a comparison knows already of its folders, having
/// read them itself, so that the run need not ask again. The default knows
/// nothing: the run then reads and asks for all it needs itself.
struct KnownOfFolders {
    /// Where B's listing was read from `folderB`: the names of the files it
    /// left out of B's folder (`DirectoryListing::leftOut`: hidden and
    /// special ones, which a lookup there finds all the same). The run takes
    /// them, as of that listing, for B's files besides the listing's, as it
    /// takes the listing's own names, instead of reading B for them. Where
    /// not given, the run reads B's folder for them when it needs them.
    std::optional<std::span<const Path>> leftOutOfB = std::nullopt;
    /// The statuses the listings' readings learnt of their names (by status
    /// calls of their own, or from the folder's entries on Windows; see
    /// `DirectoryListing::statuses`), by index of `namesA` and of `namesB`;
    /// empty where they learnt of none. Give A's only where its listing
    /// was read from `listedFolderA`, and B's only where its listing was read
    /// from `folderB`, just before the run, as the command line reads them:
    /// the run takes each such answer for its lookup of the same path, in
    /// place of asking again. A listing read earlier (the window's, read
    /// when its path was set) may be older than its folder: leave them empty.
    std::span<const FileInfo> statusesOfA = {};
    std::span<const FileInfo> statusesOfB = {};
    /// Where a listing was read from its folder just before the run (A's
    /// from `listedFolderA`, B's from `folderB`), as the command line reads
    /// them: every name that reading found there (`DirectoryListing::whole`),
    /// of all the listing's names, whatever the exclusions keep. The run
    /// takes it for the folder's full reading, which tells a name the folder
    /// does not hold without a request, instead of reading the folder again
    /// (A's stands for `folderA` where that is `listedFolderA`), and reads
    /// the names where the listing holds them, without a copy: the listing
    /// stays as it is until the run returns.
    std::optional<WholeListing> listingOfA = std::nullopt;
    std::optional<WholeListing> listingOfB = std::nullopt;
    /// The two folders as a walk over two trees has just read them.
    std::optional<WalkedPair> walked = std::nullopt;
    /// How finely the file systems of `listedFolderA` and of `folderB` keep
    /// times, where the caller has asked them (a walk asks once for each
    /// device it meets). Each not given is asked, where times are compared.
    std::optional<TimeResolution> resolutionA = std::nullopt;
    std::optional<TimeResolution> resolutionB = std::nullopt;
};

/// Lets another thread follow a comparison and stop it.
struct ComparisonMonitor {
    /// Set by any thread to stop the run: no lookup starts once the run has
    /// seen it, and the run returns what it found before the name where it
    /// stopped, as a failed run does, with the reason
    /// `std::errc::operation_canceled`.
    /// Looked at before every lookup, on every thread of the run, it has a
    /// cache line of its own: the counts below change all the time, and a
    /// line written by one processor is read again from memory by the rest.
    alignas(64) std::atomic<bool> cancelled{false};
    /// Names handled so far, of `total`: every name of A's listing and of
    /// B's. `total` is set when the run starts, and grows by the names looked
    /// up again where names composed differently pair after the passes.
    alignas(64) std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    /// Folders read so far, by a walk over two trees (see `CompareTrees`).
    std::atomic<std::size_t> foldersRead{0};
    /// Bytes of file data compared so far, of `bytesToCompare`, where the
    /// data is compared (see `CompareContents`): each pair counts its size
    /// once. Set when the reading starts, after names and sizes are compared.
    std::atomic<std::int64_t> bytesCompared{0};
    std::atomic<std::int64_t> bytesToCompare{0};
};

/// A pair found in both folders whose sizes (and times) and kinds are
/// equal, still to be compared: its data read, or what stands on both sides
/// looked at (see `CompareContents`).
struct ContentPair {
    /// Its A's name, by index in `ComparisonResult::inBoth`.
    std::size_t inBoth = 0;
    /// Its size in bytes, on both sides.
    std::int64_t size = 0;
    /// B's name, where it is not A's (a name composed otherwise, paired with
    /// A's); relative to B, as `onlyInB`'s. Empty where B's name is A's.
    Path nameInB;
    /// What both listings saw there: a plain file (File, a link that leads
    /// nowhere among them) or a special one.
    FileInfo::Kind kind = FileInfo::Kind::File;
};

/// The lists a run fills, each in the order of the listing it was walked in.
/// They are kept compactly (see `PathList`): a walk over two trees lists a
/// path for every file.
struct ComparisonResult {
    /// A's names found in both folders whose sizes (or times) differ. Every
    /// one of them is in `inBoth` as well.
    PathList differing;
    /// A's names not found in B.
    PathList onlyInA;
    /// A's names found in both folders.
    PathList inBoth;
    /// B's names not found in A.
    PathList onlyInB;
    /// With `ComparisonInput::Contents::List`, the pairs of `inBoth` still
    /// to be compared, in its order: those equal in size (and time) and of
    /// one kind as listed, a plain file or a special one on both sides;
    /// with contents compared, a pair of different kinds is differing at
    /// once. Empty otherwise.
    std::vector<ContentPair> toRead;
    /// With `ComparisonInput::details`, the sizes, times and reasons.
    ComparisonDetails details;
    /// What the run's exclusions left out, on both sides.
    ExcludedCounts excluded;
    /// Set when a step failed (FindInOther, ReadSize or ReadContents): the
    /// run stopped there, and the lists hold what was found before it.
    Failure failure;
};

/// Compares A and B. Each name of A's listing is looked up as
/// `folderB`/name: when a file of any kind stands there (hidden and special
/// ones too) the name is in both, and `listedFolderA`/name is read for the
/// other size and time; otherwise it is only in A. Then each name of B's
/// listing is looked up as `folderA`/name; where no file stands it is only in
/// B. Presence is the answer of a lookup of the joined path, never a match of
/// the two listings' names. Times are read only with `compareTimes`, and
/// compare at whole seconds, or at two seconds where either folder is on FAT
/// (see `TimesDiffer`).
///
/// Unless the folders were walked (`KnownOfFolders::walked`), `folderB` is
/// read in full (every entry: hidden ones, folders and special files too)
/// before the first name is looked up there, and `folderA` while A's names
/// are, each from its listing's reading where the caller gives it
/// (`KnownOfFolders::listingOfB`, `listingOfA`), so that no folder is read
/// twice: a name that the folder's reading does not hold, byte for byte or by
/// its `NameKey`, and that no file system finds unlisted
/// (`MayStandUnlisted`), is not there, and is not looked up; its answer is
/// the one its lookup would have given when the folder was read. A folder
/// that cannot be read so (see `FolderNames::read`), or is not worth reading
/// (`FolderNames::worthReading`: a local disk, which answers missing names
/// from memory), leaves every name to its lookup.
///
/// Names that differ only in how their characters are composed are one
/// name: where the two folders' full readings pair a name of each
/// (`ComposedAlikePairs`: a Mac's decomposed ガ against the composed one
/// written elsewhere, neither with a byte-equal name on the other side, and
/// each the only one of its folder so composed), A's name is looked up in B
/// as `folderB`/(B's name), and B's in A as `folderA`/(A's name), and a failure
/// names the path looked up. The lists hold each side's own name: A's in
/// the differing and in both, B's in only in B. A name of a listing that
/// its folder's reading does not hold is looked up by its own bytes. Every
/// pair has a name that is not in Normalization Form C. Where both folders
/// are read anyway, and a name of either listing is not, they are paired
/// before the first lookup. Elsewhere the run pairs after both passes, and
/// only where a name it put in an "only" list is not, or a name that a
/// folder's reading did not hold byte for byte was found there and is not
/// (a file system that ignores normalization found its partner), or a name
/// it put in only in A may be the composed form of another
/// (`MayBeTheFormOfAnother`) and B's folder holds one that is not composed
/// among the names B's listing may leave out (hidden and special files,
/// which a lookup finds all the same; see `FolderNames::mayBeLeftOut`): it
/// then reads both folders, and looks the paired names up again by their
/// partners' names. B's reading tells of those names, or else
/// `KnownOfFolders::leftOutOfB`; where the run holds neither, B's folder is walked for them,
/// keeping nothing, while B's names are looked up. So a comparison where
/// every name meets its byte-equal twin costs nothing more.
///
/// Each path is looked up at most once per run, but for a name paired after
/// the passes: one lookup gives kind, size and time together, and a path
/// joined again in the second pass takes the answer of the first. The
/// listings are not read again. A path whose answer the listings' readings
/// give (`KnownOfFolders::statusesOfA`, `statusesOfB`) is not looked up at
/// all, but where a name is paired: its partner's path is.
///
/// Lookups run on several threads at once (see `ComparisonInput::threads`),
/// yet the result is the serial walk's own: the lists keep the listings'
/// order, and when lookups fail the failure reported is the one of the
/// earliest name in walk order, with the lists holding what precedes it.
/// `monitor`, when given, is told the progress and may stop the run.
///
/// With `compareTimes`, the file systems of `listedFolderA` and `folderB` are
/// asked once each how finely they keep times, unless `known` tells.
///
/// `known` is what the caller has read of the folders already (see
/// `KnownOfFolders`): it spares the run requests, and while it holds true
/// of the folders, changes nothing of what the run finds.
ComparisonResult RunComparison(const ComparisonInput& input, const KnownOfFolders& known,
                               ComparisonMonitor* monitor = nullptr);

/// The same, where the caller knows nothing of the folders beforehand.
ComparisonResult RunComparison(const ComparisonInput& input,
                               ComparisonMonitor* monitor = nullptr);

} // namespace kestrim
