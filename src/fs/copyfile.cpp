// One copy through a temporary file beside its target: the policy, written
// once over the system's steps (platform::CopyJob).

#include "platform.h"

#include "fs/fileservices.h"

namespace kestrim {

namespace {

Failure copyFile(const TreePath& sourcePlace, const TreePath& targetPlace, CopyMonitor* monitor,
                 bool* alreadyThere, const CopySource* from, const CopyDestination* into)
{
    if (alreadyThere)
        *alreadyThere = false;
    using Step = Failure::Step;
    const Path source = sourcePlace.joined();
    const Path target = targetPlace.joined();
    const auto reading = [&](std::error_code reason) {
        return Failure{Step::ReadSource, source, reason};
    };
    const auto writing = [&](std::error_code reason) {
        return Failure{Step::WriteTarget, target, reason};
    };
    const auto notRegular = [&](platform::CopyEntryKind kind) {
        return reading(kind == platform::CopyEntryKind::Folder
                           ? std::make_error_code(std::errc::is_a_directory)
                           : make_error_code(FileErrc::NotRegularFile));
    };

    platform::CopyJob job(sourcePlace, targetPlace, monitor, from, into);
    // Look before opening: opening a device can have effects of its own.
    auto kind = platform::CopyEntryKind::Regular;
    if (const std::error_code reason = job.lookAtSource(kind))
        return reading(reason);
    if (kind != platform::CopyEntryKind::Regular)
        return notRegular(kind);
    // Opened without waiting, so a FIFO put there since the look cannot hold
    // the copy; what was opened is what counts.
    SourceStamp before;
    if (const std::error_code reason = job.openSource(kind, before))
        return reading(reason);
    if (kind != platform::CopyEntryKind::Regular)
        return notRegular(kind);

    if (targetPlace.name().empty())
        return writing(std::make_error_code(std::errc::is_a_directory));
    if (const std::error_code reason = job.openTargetFolder())
        return writing(reason);
    platform::CopyTargetEntry old;
    if (const std::error_code reason = job.lookAtTarget(old))
        return writing(reason);
    bool replacing = false;
    if (old.exists) {
        // The target is the source itself: it already holds the copy. Or a
        // link at the target is the very link named as the source: replacing
        // it by a copy of what it leads to would change the folder.
        if (old.identity == job.sourceIdentity()
            || (old.link && job.sourceEntryIs(old.identity))) {
            if (alreadyThere)
                *alreadyThere = true;
            return {};
        }
        if (old.folder)
            return writing(std::make_error_code(std::errc::is_a_directory));
        if (old.refused)
            return writing(old.refused);
        replacing = old.plainFile;
    }

    if (const std::error_code reason = job.createTemporary())
        return writing(reason);
    const auto finish = [&]() -> Failure {
        const platform::CopiedData data = job.copyData();
        if (data.cancelled)
            return writing(std::make_error_code(std::errc::operation_canceled));
        if (data.reason)
            return data.reading ? reading(data.reason) : writing(data.reason);
        // The data read is the source's only if nothing wrote to it
        // meanwhile: the copy would be neither the old file nor the new.
        SourceStamp after;
        if (const std::error_code reason = job.sourceStamp(after))
            return reading(reason);
        if (after != before)
            return reading(make_error_code(FileErrc::SourceChanged));
        if (const std::error_code reason = job.takeSourceTimes())
            return writing(reason);
        // An old file is about to be replaced: its new content must be on the
        // disk before the rename is, or a crash could leave neither. A new name
        // waits for the run's flush of the whole file system instead, where
        // that flush is known to reach it and report its failures.
        if (replacing || !job.runFlushReachesIt()) {
            if (const std::error_code reason = job.syncTemporary())
                return writing(reason);
        }
        if (const std::error_code reason = job.moveIntoPlace())
            return writing(reason);
        return {};
    };
    Failure result = finish();
    // Where the temporary file cannot be removed (the folder was made
    // append-only meanwhile, say), the failure names it, not the target.
    if (result && !job.discardTemporary()) {
        const Path parent = target.parent_path();
        result.path = (parent.empty() ? Path(".") : parent) / job.temporaryName();
    }
    return result;
}

} // namespace

Failure CopyFile(const TreePath& source, const TreePath& target, CopyMonitor* monitor,
                 bool* alreadyThere)
{
    return copyFile(source, target, monitor, alreadyThere, nullptr, nullptr);
}

Failure CopyFile(const TreePath& source, const TreePath& target, const CopySource& from,
                 const CopyDestination& into, CopyMonitor* monitor, bool* alreadyThere)
{
    return copyFile(source, target, monitor, alreadyThere, &from, &into);
}

} // namespace kestrim
