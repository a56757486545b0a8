/*
 * Decides from a file system's type and mount options whether it ignores case in names: after a
 * FUSE prefix is dropped, the listed types do outright, ntfs3 only with `nocase`.
 */
#include "fs/caserule.h"

namespace kestrim {

namespace {

bool hasOption(std::string_view options, std::string_view wanted)
{
    while (!options.empty()) {
        const auto comma = options.find(',');
        if (options.substr(0, comma) == wanted)
            return true;
        // "rw,nocase" becomes "nocase"; after the last item nothing is left, which ends the loop.
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
    }
    return false;
}

} // namespace

bool TypeIgnoresCase(std::string_view type, std::string_view options)
{
    for (std::string_view fuse : {"fuse.", "fuseblk."})
        if (type.substr(0, fuse.size()) == fuse) {
            type.remove_prefix(fuse.size());
            break;
        }
    for (std::string_view folding :
         {"vfat", "msdos", "fat", "umsdos", "fusefat", "exfat", "cifs", "smb3", "smbfs"})
        if (type == folding)
            return true;
    return type == "ntfs3" && hasOption(options, "nocase");
}

} // namespace kestrim
