#include "copy/filecopy.h"

#include "sourcenames.h"
#include "targetnames.h"

#include "fs/asciitext.h"
#include "fs/directorylisting.h"
#include "fs/foldernames.h"
#include "fs/namekey.h"
#include "seams/seams.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestrim {

namespace {

using Text = Path::string_type;

// Asked before each copy of a run, with the name, the name in the target
// folder it goes to and that folder as the run holds it: a failure stops
// the run there, before anything is written for that name.
using BeforeCopy = std::function<Failure(const Path& name, const Path& targetName,
                                         const CopyDestination& destination)>;

// The folders a run copied into, one for each file system, to be flushed
// once at the run's end: a flush writes out its whole file system, and
// reports the write-back errors of everything written there since the
// folder kept for it, the first, was opened.
class Flushes {
public:
    void keep(CopyDestination destination)
    {
        for (const CopyDestination& kept : kept_) {
            if (kept.flushesWith(destination))
                return;
        }
        kept_.push_back(std::move(destination));
    }

    Failure flushAll()
    {
        Failure first;
        for (CopyDestination& kept : kept_) {
            Failure failure = kept.flush();
            if (failure && !first)
                first = std::move(failure);
        }
        kept_.clear();
        return first;
    }

private:
    std::vector<CopyDestination> kept_;
};

// Copies every name until one fails into `destination`, opened on
// `targetFolder` (or not: `unopened` says why); `result.total` is already
// set. The folder goes to `flushes`, so that what was copied, before a
// failure too, is on the disk before the run says how it went.
void copyNames(const TreePath& sourceFolder, const std::vector<Path>& names,
               const TreePath& targetFolder, CopyDestination destination, Failure unopened,
               CopyMonitor* monitor, CopyResult& result, Flushes& flushes,
               const BeforeCopy& before = {}, TargetNames::SoleOfItsForm soleInSource = {})
{
    // A folder that cannot be opened fails the first copy with a reason of
    // its own (a plain file there, say); where it does not, the run still
    // cannot promise its files are on the disk and fails with `unopened`.
    // Both folders are held for the run's copies: each works in the very
    // folder opened here, not reaching it from its top again.
    CopySource from;
    from.open(sourceFolder);
    TargetNames targets(targetFolder, names, std::move(soleInSource));
    for (const Path& name : names) {
        const TreePath source = sourceFolder / name;
        const Path targetName = targets.targetOf(name);
        const TreePath targetPlace = targetFolder / targetName;
        const Path target = targetPlace.joined();
        if (seams::beforeCopy)
            seams::beforeCopy(source.joined(),
                              monitor ? monitor->cancelled : seams::neverCancelled);
        // Checked here too: an empty file gives its copy no piece of data to
        // notice the cancel at.
        if (monitor && monitor->cancelled) {
            result.failure = {Failure::Step::WriteTarget, target,
                              std::make_error_code(std::errc::operation_canceled)};
            break;
        }
        if (before && (result.failure = before(name, targetName, destination)))
            break;
        // A folder that ignores case or composition would put this file in
        // place of one the run has already copied.
        if (targets.replacesWritten(targetName)) {
            result.failure = {Failure::Step::WriteTarget, target,
                              make_error_code(FileErrc::SameNameAlreadyCopied)};
            break;
        }
        bool alreadyThere = false;
        result.failure = CopyFile(source, targetPlace, from, destination, monitor, &alreadyThere);
        if (result.failure)
            break;
        ++(alreadyThere ? result.same : result.copied);
        if (monitor)
            ++monitor->filesCopied;
    }
    if (!result.failure)
        result.failure = std::move(unopened);
    flushes.keep(std::move(destination));
}

// Whether every level of `relative` under `root` is listed by its folder as
// it is, byte for byte: then no folder took it for another name (as one
// that ignores case takes "sub" for "Sub", even where FUSE numbers the two
// apart).
bool listedAsItIs(const Path& root, const Path& relative)
{
    TreePath folder = root;
    for (const Path& level : relative) {
        FolderReading reading;
        if (ReadFolder(folder, DirectoryListing::Filter::AllFiles, reading))
            return false;
        if (!IndexInListing(reading.folders, level))
            return false;
        folder = folder / level;
    }
    return true;
}

// Whether `folder` takes the two names for one entry: something stands at
// each, and its listing does not show both as they are (a folder that
// ignores case lists "SUB" for "Sub" and "sub"; one that tells them apart
// holds neither, or both).
bool takesForOne(const TreePath& place, const Path& name, const Path& other)
{
    const Path folder = place.joined();
    Failure failure;
    if (!QueryFile(JoinPath(folder, name), failure).exists()
        || !QueryFile(JoinPath(folder, other), failure).exists())
        return false;
    if (name.native() == other.native())
        return true;
    FolderNames listed;
    return !listed.read(place) || !listed.names().contains(name.native())
        || !listed.names().contains(other.native());
}

// The runs of copies of each folder of a tree, with what they share: the
// target folder each source folder goes to, and the source's names, so that
// a folder that takes two of the source's names for one (FAT: "Sub" and
// "sub", "F" and "f") never has a copy of one replace the other's.
class TreeCopy {
public:
    TreeCopy(const Path& sourceFolder, const std::vector<Path>& names, const Path& targetFolder)
        : source_(sourceFolder)
        , target_(HoldTop(targetFolder))
        , sourceNames_(sourceFolder)
    {
        for (const Path& name : names) {
            inRun_.insert(name.native());
            Path folder;
            for (const Path& level : name.parent_path()) {
                levelsOf_[folder.native()].insert(level.native());
                folder = under(folder, level);
            }
        }
    }

    // The folder of the target that the source's `folder` goes to, relative
    // to the target's top, made level by level where missing, and opened as
    // `destination`: where it cannot be opened, `unopened` tells why.
    Failure makeFolder(const Path& folder, Path& made, CopyDestination& destination,
                       Failure& unopened)
    {
        Path inSource;
        made.clear();
        const std::ptrdiff_t levels = std::distance(folder.begin(), folder.end());
        std::ptrdiff_t done = 0;
        for (const Path& level : folder) {
            const auto [at, added] = targetOf_.try_emplace(under(inSource, level).native());
            if (added)
                at->second = under(made, levelName(inSource, made, level));
            made = at->second;
            inSource = under(inSource, level);
            if (++done == levels)
                break;
            if (Failure failure = MakeDirectory(inTarget(made)))
                return failure;
        }
        if (levels == 0) {
            unopened = destination.open(inTarget(made));
            return {};
        }
        // The last level is opened as it is made, from the folder it is made in.
        Failure failure = destination.make(inTarget(made));
        if (failure && failure.step == Failure::Step::MakeFolder)
            return failure;
        unopened = std::move(failure);
        return {};
    }

    // Fails where the target folder `made` takes `targetName`, the copy of
    // the source's `folder`/`name`, for another name of the source that is
    // not copied by this run (one copied is checked as it is written): that
    // one's copy would be replaced. Names both of the source's paths.
    // `namesApart`: the target folder is known to hold every name apart.
    Failure checkTwins(const Path& folder, const Path& made, const Path& name,
                       const Path& targetName, bool namesApart)
    {
        const std::vector<Path>& twinFolders = foldersTakenFor(folder);
        // Such a folder takes no other name of the source's folder for this
        // one, and no other folder of the source goes to it: the source's
        // names need not be read.
        if (namesApart && twinFolders.size() == 1
            && twinFolders.front().native() == folder.native())
            return {};
        const Text key = NameKey(name);
        const TreePath here = inTarget(made);
        for (const Path& twinFolder : twinFolders) {
            for (const Text& twin : sourceNames_.withKey(twinFolder, key)) {
                const Path other = under(twinFolder, Path(twin));
                if (inRun_.count(other.native()) || !takesForOne(here, targetName, Path(twin)))
                    continue;
                Failure failure{Failure::Step::WriteTarget, JoinPath(source_, under(folder, name)),
                                make_error_code(FileErrc::TargetTakesTwoSourcesForOne)};
                failure.otherPath = JoinPath(source_, other);
                return failure;
            }
        }
        return {};
    }

    SourceNames& sourceNames() { return sourceNames_; }

    static Path under(const Path& folder, const Path& name)
    {
        return folder.empty() ? name : JoinPath(folder, name);
    }

private:
    // Beneath the target's top, each level is reached as it is, never
    // through a link: a folder swapped for a link since the comparison is
    // neither looked into nor written into.
    TreePath inTarget(const Path& made) const { return target_ / made; }

    // The name a level of the source's folders goes to in the target's
    // `parent`: the one folder there whose name is the level composed
    // differently, where it holds exactly one such and not the level itself,
    // and neither the run nor the source folder has another name of that
    // form (the comparison pairs the two so, and a copy beside it would
    // leave the old one's files in place); else the level itself.
    Path levelName(const Path& inSource, const Path& parent, const Path& level)
    {
        if (IsAsciiText(NameText(level.native())))
            return level;
        FolderReading reading;
        if (ReadFolder(inTarget(parent), DirectoryListing::Filter::AllFiles, reading))
            return level;
        const auto holds = [&](const std::vector<Path>& names) {
            return std::find(names.begin(), names.end(), level) != names.end();
        };
        if (holds(reading.folders) || holds(reading.hiddenFolders) || holds(reading.files)
            || holds(reading.linkedFolders))
            return level;
        const Text form = NfcForm(level);
        const Path* twin = nullptr;
        for (const std::vector<Path>* names : {&reading.folders, &reading.hiddenFolders}) {
            for (const Path& name : *names) {
                if (NfcForm(name) != form)
                    continue;
                if (twin)
                    return level;
                twin = &name;
            }
        }
        if (!twin)
            return level;
        for (const Text& other : levelsOf_[inSource.native()]) {
            if (other != level.native() && NfcForm(NameText(other)) == form)
                return level;
        }
        if (sourceNames_.holdsAnotherOfItsForm(inSource, level))
            return level;
        return *twin;
    }

    // The source's folders whose copies go to the same target folder as
    // `folder`'s, itself among them: at each level, the names of the folder
    // above (and of those it is taken for) that share the level's key and
    // that the target takes for it. Only a name that shares a key costs a
    // look at the target.
    const std::vector<Path>& foldersTakenFor(const Path& folder)
    {
        const auto [at, added] = takenFor_.try_emplace(folder.native());
        if (!added)
            return at->second;
        std::vector<Path> folders{Path()};
        Path inSource;
        for (const Path& level : folder) {
            const Path made = targetOf_[under(inSource, level).native()];
            const TreePath parent = inTarget(made.parent_path());
            std::vector<Path> next;
            for (const Path& above : folders) {
                for (const Text& twin : sourceNames_.withKey(above, NameKey(level))) {
                    const Path candidate = under(above, Path(twin));
                    if (candidate.native() == under(inSource, level).native()
                        || takesForOne(parent, made.filename(), Path(twin)))
                        next.push_back(candidate);
                }
            }
            // Where the source's folder cannot be read, it stands for itself.
            if (next.empty())
                next.push_back(under(inSource, level));
            folders = std::move(next);
            inSource = under(inSource, level);
        }
        return at->second = std::move(folders);
    }

    Path source_;
    // The target's top, held open for the run.
    TreePath target_;
    SourceNames sourceNames_;
    // The run's names, as given.
    std::unordered_set<Text> inRun_;
    // By a folder of the source, the names of its subfolders that the run
    // copies into.
    std::map<Text, std::set<Text>> levelsOf_;
    // By a folder of the source, the target's folder it goes to.
    std::map<Text, Path> targetOf_;
    std::map<Text, std::vector<Path>> takenFor_;
};

// Copies names that may lie under subfolders ("photos/2024/a.jpg", from a
// walk over two trees) folder by folder: the names of each subfolder, in
// the order they first come, by a run of their own into the same subfolder
// of the target, made where missing, level by level; so each copy keeps its
// temporary file, the clean-up of leftovers and the check of names already
// written in the folder it lands in. The target's own names go first.
void copyUnderFolders(const Path& sourceFolder, const std::vector<Path>& names,
                      const Path& targetFolder, CopyMonitor* monitor, CopyResult& result)
{
    struct Group {
        Path folder;
        std::vector<Path> names;
    };
    std::vector<Group> groups(1);
    std::map<Text, std::size_t> groupOf{{Text(), 0}};
    for (const Path& name : names) {
        const Path folder = name.parent_path();
        const auto [at, added] = groupOf.emplace(folder.native(), groups.size());
        if (added)
            groups.push_back({folder, {}});
        groups[at->second].names.push_back(folder.empty() ? name : name.filename());
    }
    TreeCopy tree(sourceFolder, names, targetFolder);
    // The source's top, held open for the run: each folder beneath it is
    // reached from it.
    const TreePath sourceTop = HoldTop(sourceFolder);
    // The folders written so far, by key, with their names' keys: a folder
    // that ignores case takes "Sub" and "sub" for one, and a copy into the
    // second must not replace a file the run wrote into the first.
    struct Written {
        Path made;
        Text key;
        std::vector<Text> names;
    };
    std::vector<Written> written;
    std::unordered_multimap<Text, std::size_t> writtenByKey;
    Flushes flushes;
    // A failure ends the run; what was copied before it stays.
    for (const Group& group : groups) {
        // The source's folders too are reached from its top without passing
        // through a link.
        const TreePath source = sourceTop / group.folder;
        Path made;
        CopyDestination destination;
        Failure unopened;
        if ((result.failure = tree.makeFolder(group.folder, made, destination, unopened)))
            break;
        const TreePath target(targetFolder, made);
        const Text key = NameKey(group.folder);
        std::size_t count = group.names.size();
        // Read only where an earlier folder shares the key, once.
        std::optional<bool> asItIs;
        const auto [first, last] = writtenByKey.equal_range(key);
        for (auto at = first; at != last; ++at) {
            const Written& other = written[at->second];
            if (!asItIs)
                asItIs = listedAsItIs(targetFolder, made);
            if (*asItIs && listedAsItIs(targetFolder, other.made))
                continue;
            for (std::size_t i = 0; i < count; ++i) {
                if (std::find(other.names.begin(), other.names.end(), NameKey(group.names[i]))
                    != other.names.end())
                    count = i;
            }
        }
        CopyResult part;
        copyNames(
            source, {group.names.begin(), group.names.begin() + std::ptrdiff_t(count)}, target,
            std::move(destination), std::move(unopened), monitor, part, flushes,
            [&](const Path& name, const Path& targetName, const CopyDestination& into) {
                return tree.checkTwins(group.folder, made, name, targetName,
                                       !into.mayTakeTwoNamesForOne());
            },
            [&](const Path& name) {
                return !tree.sourceNames().holdsAnotherOfItsForm(group.folder, name);
            });
        result.copied += part.copied;
        result.same += part.same;
        if (part.failure) {
            result.failure = std::move(part.failure);
            break;
        }
        if (count < group.names.size()) {
            result.failure = {Failure::Step::WriteTarget, (target / group.names[count]).joined(),
                              make_error_code(FileErrc::SameNameAlreadyCopied)};
            break;
        }
        writtenByKey.emplace(key, written.size());
        Written& done = written.emplace_back(Written{made, key, {}});
        for (const Path& name : group.names)
            done.names.push_back(NameKey(name));
    }
    // What was copied, before a failure too, is made durable: each file
    // system written to once.
    Failure flushed = flushes.flushAll();
    if (!result.failure)
        result.failure = std::move(flushed);
}

} // namespace

CopyResult CopyDifferingFiles(const Path& sourceFolder, const std::vector<Path>& names,
                              const Path& outputFolder, CopyMonitor* monitor)
{
    CopyResult result;
    result.total = names.size();
    const bool present = ProbeDirectory(outputFolder, result.failure, Failure::Step::CheckFolder);
    if (!present && !result.failure)
        result.failure = MakeDirectory(outputFolder);
    if (result.failure)
        return result;
    copyUnderFolders(sourceFolder, names, outputFolder, monitor, result);
    return result;
}

CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination, CopyMonitor* monitor)
{
    CopyResult result;
    result.total = names.size();
    bool present = ProbeDirectory(destination, result.failure, Failure::Step::CheckFolder);
    // A hidden folder that the user chose is still a folder: ending quietly
    // there would leave the user believing the files were copied.
    if (!result.failure && !present) {
        const FileInfo::Kind kind =
            QueryFile(destination, result.failure, Failure::Step::CheckFolder).kind;
        present = kind == FileInfo::Kind::Directory;
        // A folder chosen and gone since: copying nothing without a word
        // would read as success.
        if (!result.failure && kind == FileInfo::Kind::None && !destination.empty())
            result.failure = {Failure::Step::CheckFolder, destination,
                              std::make_error_code(std::errc::no_such_file_or_directory)};
    }
    if (result.failure)
        return result;
    if (present)
        copyUnderFolders(sourceFolder, names, destination, monitor, result);
    return result;
}

} // namespace kestrim
