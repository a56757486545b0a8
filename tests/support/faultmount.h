#pragma once

#include "support/tempdir.h"

#include <sys/types.h>

#include <string>

namespace kestrim::test {

/// A writable FUSE file system for one test (tests/support/faultfs.c), a
/// pass-through to a folder of its own whose fsync and fdatasync answer
/// `fsyncError` (0: they sync for real). The kernel never asks a FUSE
/// server to flush a whole file system, so only a copy that syncs its own
/// file sees the error. Mounting needs root, /dev/fuse and the helper; when
/// it cannot be done, `mounted()` is false and `whyNot()` says why, for the
/// test to skip with. With `anyComposition`, a name is found however its
/// characters are composed, as on a Mac's file system.
class FaultMount {
public:
    explicit FaultMount(int fsyncError, bool anyComposition = false);
    ~FaultMount();
    FaultMount(const FaultMount&) = delete;
    FaultMount& operator=(const FaultMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    /// The folder the file system is mounted on.
    const Path& path() const { return path_; }

private:
    TempDir dir_;
    Path path_;
    pid_t server_ = -1;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace kestrim::test
