#include "filecopy.h"
#include "targetnames.h"

#include "fs/seams.h"

namespace kestrim {

namespace {

const std::atomic<bool> notCancelled{false};

// Copies every name until one fails, then waits until what was copied is
// on the disk; `result.total` is already set. A run that ends reports
// success only once its files are durable.
void copyNames(const Path& sourceFolder, const std::vector<Path>& names, const Path& targetFolder,
               CopyMonitor* monitor, CopyResult& result)
{
    // A folder that cannot be opened fails the first copy with a reason of
    // its own (a plain file there, say); where it does not, the run still
    // cannot promise its files are on the disk and fails with this.
    CopyDestination destination;
    Failure unopened = destination.open(targetFolder);
    TargetNames targets(targetFolder, names);
    for (const Path& name : names) {
        const Path source = JoinPath(sourceFolder, name);
        const Path targetName = targets.targetOf(name);
        const Path target = JoinPath(targetFolder, targetName);
        if (seams::beforeCopy)
            seams::beforeCopy(source, monitor ? monitor->cancelled : notCancelled);
        // Checked here too: an empty file gives its copy no piece of data to
        // notice the cancel at.
        if (monitor && monitor->cancelled) {
            result.failure = {Failure::Step::WriteTarget, target,
                              std::make_error_code(std::errc::operation_canceled)};
            break;
        }
        // A folder that ignores case or composition would put this file in
        // place of one the run has already copied.
        if (targets.replacesWritten(targetName)) {
            result.failure = {Failure::Step::WriteTarget, target,
                              make_error_code(FileErrc::SameNameAlreadyCopied)};
            break;
        }
        result.failure = CopyFile(source, target, monitor);
        if (result.failure)
            break;
        ++result.copied;
        if (monitor)
            ++monitor->filesCopied;
    }
    // The files copied before a failure stay and are made durable too.
    Failure flushed = destination.flush();
    if (!result.failure)
        result.failure = unopened ? std::move(unopened) : std::move(flushed);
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
    copyNames(sourceFolder, names, outputFolder, monitor, result);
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
        copyNames(sourceFolder, names, destination, monitor, result);
    return result;
}

} // namespace kestrim
