#pragma once

// The owner of a file or folder that the system has opened. Holding one
// needs no system header; each platform's files say how it is closed.

#include <cstdint>
#include <utility>

namespace kestrim {

/// One open file or folder of the system: a file descriptor on POSIX, a
/// HANDLE on Windows. Move-only; what it holds is closed once, when it goes
/// or is reset. Closing that way leaves errno (the thread's last error on
/// Windows) as it was, so the reason of a failed call can still be read
/// after the handles of the failed step have gone.
class NativeHandle {
public:
#ifdef _WIN32
    using Native = void*; // HANDLE
#else
    using Native = int;
#endif

    /// The value that holds nothing, which a failed open answers: -1, or
    /// INVALID_HANDLE_VALUE.
    static Native none() noexcept
    {
#ifdef _WIN32
        return reinterpret_cast<Native>(static_cast<std::intptr_t>(-1));
#else
        return -1;
#endif
    }

    NativeHandle() noexcept = default;
    explicit NativeHandle(Native native) noexcept
        : native_(native)
    {
    }
    NativeHandle(NativeHandle&& other) noexcept
        : native_(other.release())
    {
    }
    NativeHandle& operator=(NativeHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    NativeHandle(const NativeHandle&) = delete;
    NativeHandle& operator=(const NativeHandle&) = delete;
    ~NativeHandle() { reset(); }

    explicit operator bool() const noexcept { return native_ != none(); }
    Native get() const noexcept { return native_; }

    /// Gives the handle up without closing it.
    Native release() noexcept { return std::exchange(native_, none()); }

    /// Closes what it holds and holds `native` instead.
    void reset(Native native = none()) noexcept;

    /// Closes what it holds now and answers whether the system reported no
    /// failure; errno (GetLastError()) tells why it did. Some file systems
    /// report a failed write only here.
    bool close() noexcept;

private:
    Native native_ = none();
};

} // namespace kestrim
