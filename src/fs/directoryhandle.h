#pragma once

// Internal to src/fs: the platforms' own files read folders through this.

#ifndef _WIN32
#include <dirent.h>
#endif

#include <cstdint>
#include <utility>

namespace kestrim {

/// One open reading of a folder's names: a DIR* of readdir on POSIX, a
/// search of FindFirstFileExW on Windows. Move-only; what it holds is closed
/// once, when it goes or is reset, leaving errno (the thread's last error on
/// Windows) as it was.
class DirectoryHandle {
public:
#ifdef _WIN32
    using Native = void*; // HANDLE of a search
#else
    using Native = DIR*;
#endif

    /// The value that holds nothing, which a failed open answers: nullptr,
    /// or INVALID_HANDLE_VALUE.
    static Native none() noexcept
    {
#ifdef _WIN32
        return reinterpret_cast<Native>(static_cast<std::intptr_t>(-1));
#else
        return nullptr;
#endif
    }

    DirectoryHandle() noexcept = default;
    explicit DirectoryHandle(Native native) noexcept
        : native_(native)
    {
    }
    DirectoryHandle(DirectoryHandle&& other) noexcept
        : native_(std::exchange(other.native_, none()))
    {
    }
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.native_, none()));
        return *this;
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    ~DirectoryHandle() { reset(); }

    explicit operator bool() const noexcept { return native_ != none(); }
    Native get() const noexcept { return native_; }

    /// Closes what it holds and holds `native` instead.
    void reset(Native native = none()) noexcept;

private:
    Native native_ = none();
};

} // namespace kestrim
