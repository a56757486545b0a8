// Reaching a place beneath a folder the user gave, one name at a time and
// never through a link.

#include "posix.h"

#include "seams/seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

namespace kestrim::posix {

namespace {

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

#ifdef SYS_openat2
// Set once the kernel is seen to have no openat2.
std::atomic<bool> noOpenat2{false};
#endif

// A top as the joined paths walk it, "top/": a link there is the user's
// own, and followed.
NativeHandle openTop(const Path& top)
{
    std::string walked = top.native();
    walked += '/';
    return NativeHandle(::open(walked.c_str(), kFolderOpenFlag | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

std::error_code OpenLevel(int folder, const std::string& name, int flags, NativeHandle& opened,
                          FileErrc link)
{
    // No name of a walk or a list is "." or "..": such a level leaves the
    // folder it is in.
    if (name.empty() || name == "." || name == "..")
        return systemError(EXDEV);
    opened.reset(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (opened)
        return {};
    const int error = errno;
    // O_NOFOLLOW refuses a link with ELOOP, or, together with O_PATH and
    // O_DIRECTORY, with ENOTDIR.
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR)
        && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return make_error_code(link);
    return systemError(error);
}

std::error_code OpenBeneath(const TreePath& place, int flags, NativeHandle& opened, FileErrc link)
{
    opened.reset();
    if (place.below.empty()) {
        opened.reset(::open(place.top.empty() ? "." : place.top.c_str(), flags | O_CLOEXEC));
        return opened ? std::error_code() : lastError();
    }
    // A top the run holds open is taken as held.
    NativeHandle folder;
    if (!place.heldTop || !*place.heldTop) {
        folder = openTop(place.top);
        if (!folder)
            return lastError();
    }
    // Where the walk below starts.
    const auto at = [&] { return folder ? folder.get() : place.heldTop->get(); };
    const std::string& below = place.below.native();
#ifdef SYS_openat2
    if (!noOpenat2.load(std::memory_order_relaxed) && !seams::nameByName) {
        open_how how{};
        how.flags = static_cast<decltype(how.flags)>(flags | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = ::syscall(SYS_openat2, at(), below.c_str(), &how, sizeof how);
        if (fd >= 0) {
            opened.reset(int(fd));
            return {};
        }
        const int error = errno;
        // Every link on the way, the last name's too, is refused so.
        if (error == ELOOP)
            return make_error_code(link);
        if (error == ENOSYS)
            noOpenat2.store(true, std::memory_order_relaxed);
        // A kernel or a filter of system calls that refuses openat2 itself
        // (ENOSYS, EPERM, E2BIG) is answered by the walk below, which gives
        // every other failure again.
        else if (error != EPERM && error != E2BIG && error != EINVAL && error != EAGAIN)
            return systemError(error);
    }
#endif
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = below.find('/', from);
        const bool last = end == std::string::npos;
        const std::string name = below.substr(from, last ? std::string::npos : end - from);
        NativeHandle next;
        if (const std::error_code reason =
                OpenLevel(at(), name, last ? flags : (kFolderOpenFlag | O_DIRECTORY), next, link))
            return reason;
        if (last) {
            opened = std::move(next);
            return {};
        }
        folder = std::move(next);
        from = end + 1;
    }
}

std::error_code OpenFolderOf(const TreePath& place, NativeHandle& folder, Path& name,
                             FileErrc link)
{
    name = place.name();
    if (name.empty())
        return systemError(EISDIR);
    return OpenBeneath(place.parent(), kFolderOpenFlag | O_DIRECTORY, folder, link);
}

} // namespace kestrim::posix

namespace kestrim {

TreePath HoldTop(const Path& top)
{
    auto held = std::make_shared<const NativeHandle>(posix::openTop(top));
    if (!*held)
        return TreePath(top);
    return {top, {}, std::move(held)};
}

} // namespace kestrim
