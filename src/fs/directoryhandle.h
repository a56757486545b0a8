#pragma once

// Internal to src/fs: the platforms' own files read folders through this.

#include "fs/scopedhandle.h"

#ifndef _WIN32
#include <dirent.h>
#endif

#include <cstdint>

namespace kestrim {

/// How an open reading of a folder's names is held: a DIR* of readdir on
/// POSIX, a search of FindFirstFileExW on Windows.
struct DirectoryHandleTraits {
#ifdef _WIN32
    using Native = void*; // HANDLE of a search
#else
    using Native = DIR*;
#endif

    /// nullptr, or INVALID_HANDLE_VALUE.
    static Native none() noexcept
    {
#ifdef _WIN32
        return reinterpret_cast<Native>(static_cast<std::intptr_t>(-1));
#else
        return nullptr;
#endif
    }

    /// closedir, or FindClose. Defined by each platform.
    [[nodiscard]] static bool close(Native native) noexcept;
};

/// One open reading of a folder's names (see `ScopedHandle`).
using DirectoryHandle = ScopedHandle<DirectoryHandleTraits>;

} // namespace kestrim
