/*
 * Gives the program's own file errors a std::error_category, so that they travel in the same
 * std::error_code as the system's errors. make_error_code pairs the number of a FileErrc with the
 * one category object, and the code's message() leads back through that object to the sentences
 * here.
 */
#include "fs/failure.h"

#include <string>

namespace kestrim {

namespace {

class FileCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "kestrim.file"; }

    std::string message(int code) const override
    {
        switch (static_cast<FileErrc>(code)) {
        case FileErrc::NotRegularFile:
            return "not a regular file (a FIFO, socket or device)";
        case FileErrc::SourceChanged:
            return "the source changed while it was copied";
        case FileErrc::SameNameAlreadyCopied:
            return "the folder takes this name for one already copied in this run "
                   "(it ignores case or composition); that copy was not replaced";
        case FileErrc::LinkInPlaceOfFolder:
            return "a link stands where a folder should be; nothing is written through it";
        case FileErrc::LinkInPlaceOfFolderToRead:
            return "a link stands where a folder should be; nothing is read through it";
        case FileErrc::FolderBecameLink:
            return "a folder became a link while it was compared";
        case FileErrc::LinkWhereFolderGoes:
            return "a link stands where the folder is to be made";
        case FileErrc::TargetTakesTwoSourcesForOne:
            return "the target folder takes these two names for one (they differ only in case "
                   "or composition); neither was copied over the other";
        case FileErrc::ListingWithoutHashes:
            return "the saved listing holds no hashes of its files' contents (it was saved "
                   "without --content)";
        case FileErrc::ListingNotRecursive:
            return "the saved listing holds only the files directly inside its folder (it was "
                   "saved without -r)";
        }
        // Reached where the number matches no enumerator, since an error_code can be built from
        // any int. The switch has no default, so a compiler can warn of an enumerator without a
        // sentence.
        return "unknown file error";
    }
};

} // namespace

const std::error_category& FileCategory()
{
    // Categories compare by address, so codes must share this one object. A static local is made
    // once, even if threads ask for it at the same time.
    static const FileCategoryImpl category;
    return category;
}

std::error_code make_error_code(FileErrc code)
{
    return {static_cast<int>(code), FileCategory()};
}

} // namespace kestrim
