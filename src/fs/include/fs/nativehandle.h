#pragma once

// The owner of a file or folder that the system has opened. Holding one
// needs no system header; each platform's files say how it is closed.

#include "fs/scopedhandle.h"

#include <cstdint>

namespace kestrim {

/// How a file or folder of the system is held: a file descriptor on POSIX,
/// a HANDLE on Windows.
struct NativeHandleTraits {
#ifdef _WIN32
    using Native = void*; // HANDLE
#else
    using Native = int;
#endif

    /// -1, or INVALID_HANDLE_VALUE.
    static Native none() noexcept
    {
#ifdef _WIN32
        return reinterpret_cast<Native>(static_cast<std::intptr_t>(-1));
#else
        return -1;
#endif
    }

    /// close, or CloseHandle. Defined by each platform.
    [[nodiscard]] static bool close(Native native) noexcept;
};

/// One open file or folder of the system (see `ScopedHandle`).
using NativeHandle = ScopedHandle<NativeHandleTraits>;

} // namespace kestrim
