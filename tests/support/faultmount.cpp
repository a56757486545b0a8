/*
 * Starts a helper program as a child process that serves a FUSE file system, and waits until the
 * mount point shows up as one. Each obstacle the constructor tests for ends it early, with the
 * reason in `whyNot_` and `mounted_` still false. `server_` and `mounted_` together tell the
 * destructor what is left to undo: a mount, a running child, or neither.
 */
#include "faultmount.h"

#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace kestrim::test {

namespace {

constexpr long kFuseMagic = 0x65735546;

// Before the mount, `path` is a plain folder for which statfs succeeds as well, so the type has to
// be compared too.
bool isFuse(const Path& path)
{
    struct statfs fs;
    return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

} // namespace

FaultMount::FaultMount(int fsyncError, bool anyComposition)
{
    const std::string helper = KESTRIM_FAULTFS_PATH;
    if (helper.empty()) {
        whyNot_ = "the FUSE test file system was not built (no libfuse3)";
        return;
    }
    if (::geteuid() != 0) {
        whyNot_ = "mounting a FUSE file system for a test needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = std::string("/dev/fuse cannot be used: ") + std::strerror(errno);
        return;
    }
    const Path backing = dir_.createDirectory("backing");
    path_ = dir_.createDirectory("mnt");
    const std::string error = std::to_string(fsyncError);
    const std::string log = (dir_ / "faultfs.log").native();
    server_ = ::fork();
    if (server_ < 0) {
        whyNot_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // The child leaves with `_exit`, which runs no exit handlers of the test program and flushes
    // none of its copied buffers. Without `anyComposition` the first null pointer already ends the
    // argument list.
    if (server_ == 0) {
        if (std::freopen(log.c_str(), "w", stderr) == nullptr)
            ::_exit(126);
        ::execl(helper.c_str(), helper.c_str(), backing.c_str(), path_.c_str(), error.c_str(),
                anyComposition ? "nfc" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The server mounts in its own time: wait for it, or for its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!isFuse(path_)) {
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            // The child has been reaped: -1 keeps the destructor from signalling or awaiting a pid
            // that may by then belong to another process.
            server_ = -1;
            // This is the raw wait status, so an exit code of 127 (exec failed) reads as 32512,
            // which is 127 * 256.
            whyNot_ = "faultfs ended (status " + std::to_string(status)
                + ") without mounting: " + readFile(log).value_or("");
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // `server_` stays set here, so the destructor stops and reaps the child.
            whyNot_ = "faultfs did not mount within 10 s: " + readFile(log).value_or("");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mounted_ = true;
}

FaultMount::~FaultMount()
{
    // The unmount comes before the wait, which would otherwise block on a server still serving.
    // `dir_` is destroyed after this body, so its folders are removed last.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (server_ > 0) {
        // Unmounted, the server ends by itself; one that never mounted is
        // told to.
        if (!mounted_)
            ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

} // namespace kestrim::test
