#pragma once

#include "support/tempdir.h"

#include <string>

namespace kestrim::test {

/// A small FAT32 file system for one test: an image file made with
/// mkfs.vfat and mounted through FUSE with fusefat (the kernel need not
/// have a FAT driver). Mounting needs root and both programs; when it
/// cannot be done, `mounted()` is false and `whyNot()` says why, for the
/// test to skip with.
class FatMount {
public:
    /// Mounted on a folder of its own, or on `at` where given (a folder
    /// that exists: a mount inside a tree of the test's).
    explicit FatMount(const Path& at = {});
    ~FatMount();
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    /// The folder the file system is mounted on.
    const Path& path() const { return path_; }

private:
    TempDir dir_;
    Path path_;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace kestrim::test
