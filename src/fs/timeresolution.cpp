#include "fs/timeresolution.h"

#include <charconv>
#include <vector>

namespace kestrim {

namespace {

// The views point into `line`, so they last only as long as its text. Runs of spaces give no empty
// fields.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const auto end = line.find(' ');
        out.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return out;
}

// Each number must fill its side of the colon: "8:1" gives 8 and 1, "8:1x" fails. After a failure
// the outputs may be partly set.
bool parseDevice(std::string_view text, unsigned& major, unsigned& minor)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const char* end = text.data() + text.size();
    const auto a = std::from_chars(text.data(), text.data() + colon, major);
    const auto b = std::from_chars(text.data() + colon + 1, end, minor);
    return a.ec == std::errc() && a.ptr == text.data() + colon && b.ec == std::errc()
        && b.ptr == end;
}

} // namespace

namespace {

// The fields of the line of `mountinfo` for device `major`:`minor` that
// follow the "-" (type, source, super options); none where no line names it.
std::vector<std::string_view> mountFields(std::string_view mountinfo, unsigned major,
                                          unsigned minor)
{
    while (!mountinfo.empty()) {
        const auto end = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);

        const auto f = fields(line);
        unsigned lineMajor = 0, lineMinor = 0;
        if (f.size() < 7 || !parseDevice(f[2], lineMajor, lineMinor) || lineMajor != major
            || lineMinor != minor)
            continue;
        for (std::size_t i = 6; i + 1 < f.size(); ++i)
            if (f[i] == "-")
                return {f.begin() + std::ptrdiff_t(i) + 1, f.end()};
    }
    return {};
}

} // namespace

std::string MountOptionsOf(std::string_view mountinfo, unsigned major, unsigned minor)
{
    const auto f = mountFields(mountinfo, major, minor);
    return f.size() >= 3 ? std::string(f[2]) : std::string();
}

std::string MountTypeOf(std::string_view mountinfo, unsigned major, unsigned minor)
{
    // Each line: id, parent id, major:minor, root, mount point, options,
    // optional fields ended by "-", then type, source and super options.
    // Paths have their spaces escaped, so fields split at spaces.
    const auto f = mountFields(mountinfo, major, minor);
    return f.empty() ? std::string() : std::string(f[0]);
}

TimeResolution TimeResolutionOfType(std::string_view type)
{
    // At most one prefix comes off: "fuseblk.vfat" is judged as "vfat".
    for (std::string_view fuse : {"fuse.", "fuseblk."})
        if (type.substr(0, fuse.size()) == fuse) {
            type.remove_prefix(fuse.size());
            break;
        }
    for (std::string_view fat : {"vfat", "msdos", "fat", "umsdos", "fusefat"})
        if (type == fat)
            return TimeResolution::TwoSeconds;
    return TimeResolution::Second;
}

} // namespace kestrim
