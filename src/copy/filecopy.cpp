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
    std::error_code ec;
    const bool present = ProbeDirectory(outputFolder, ec);
    if (ec) {
        result.failure = {FileError::Operation::Lookup, outputFolder, ec};
        return result;
    }
    if (!present) {
        if (std::error_code made = MakeDirectory(outputFolder)) {
            result.failure = {FileError::Operation::MakeDirectory, outputFolder, made};
            return result;
        }
    }
    copyNames(sourceFolder, names, outputFolder, result);
    return result;
}

CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination)
{
    CopyResult result;
    result.total = names.size();
    std::error_code ec;
    bool present = ProbeDirectory(destination, ec);
    // A hidden folder that the user chose is still a folder: ending quietly
    // there would leave the user believing the files were copied.
    if (!ec && !present)
        present = QueryFile(destination, ec).kind == FileInfo::Kind::Directory;
    if (ec) {
        result.failure = {FileError::Operation::Lookup, destination, ec};
        return result;
    }
    if (present)
        copyNames(sourceFolder, names, destination, result);
    return result;
}

} // namespace kestrim
