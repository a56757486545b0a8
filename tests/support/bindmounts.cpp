/*
 * Forks a child that enters a mount namespace of its own, makes the bind mounts and runs the
 * caller's function there, while the parent waits and passes on its exit status.
 */
#include "support/bindmounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrim::test {

int withBindMounts(const std::vector<std::pair<Path, Path>>& binds,
                   const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == -1)
        return -1;
    if (child == 0) {
        // Without the privilege for a mount namespace alone, a new user namespace made with it
        // supplies the right to mount.
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            ::_exit(kNoBindMounts);
        // Mounts made here must not reach the namespace the test runs in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoBindMounts);
        for (const auto& [folder, at] : binds) {
            if (::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNoBindMounts);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace kestrim::test
