#include "filecopy.h"

namespace kestrim {

namespace {

// Copies every name until one fails; `result.total` is already set.
void copyNames(const Path& sourceFolder, const std::vector<Path>& names, const Path& targetFolder,
               CopyResult& result)
{
    for (const Path& name : names) {
        result.failure = CopyFile(JoinPath(sourceFolder, name), JoinPath(targetFolder, name));
        if (result.failure)
            return;
        ++result.copied;
    }
}

} // namespace

CopyResult CopyDifferingFiles(const Path& sourceFolder, const std::vector<Path>& names,
                              const Path& outputFolder)
{
    CopyResult result;
    result.total = names.size();
    const bool present = ProbeDirectory(outputFolder, result.failure);
    if (!present && !result.failure)
        result.failure = MakeDirectory(outputFolder);
    if (result.failure) {
        if (result.failure.step == Failure::Step::LookUp)
            result.failure.step = Failure::Step::CheckFolder;
        return result;
    }
    copyNames(sourceFolder, names, outputFolder, result);
    return result;
}

CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination)
{
    CopyResult result;
    result.total = names.size();
    bool present = ProbeDirectory(destination, result.failure);
    // A hidden folder that the user chose is still a folder: ending quietly
    // there would leave the user believing the files were copied.
    if (!result.failure && !present)
        present = QueryFile(destination, result.failure).kind == FileInfo::Kind::Directory;
    if (result.failure) {
        result.failure.step = Failure::Step::CheckFolder;
        return result;
    }
    if (present)
        copyNames(sourceFolder, names, destination, result);
    return result;
}

} // namespace kestrim
