#pragma once

// The one owner of what the system opens: files, folders and readings of a
// folder's names alike. Holding one needs no system header beyond what its
// traits name; each platform's files say how each kind is closed.

#include <utility>

namespace kestrim {

/// Keeps the thread's last system error (errno; GetLastError() on Windows)
/// from its making to its end, so that a close in between leaves the reason
/// of a failed step readable. Defined by each platform.
class KeptSystemError {
public:
    KeptSystemError() noexcept;
    ~KeptSystemError();
    KeptSystemError(const KeptSystemError&) = delete;
    KeptSystemError& operator=(const KeptSystemError&) = delete;

private:
    unsigned long error_;
};

/// One thing the system has opened, as `Traits` describes it:
///   Traits::Native                    the system's own type
///   static Native Traits::none()      the value that holds nothing, which a
///                                     failed open answers
///   static bool Traits::close(Native) closes it, answering whether the
///                                     system reported no failure
/// Move-only; what it holds is closed once, when it goes or is reset.
/// Closing that way leaves the thread's last system error as it was, so the
/// reason of a failed call can still be read after the handles of the failed
/// step have gone.
template <class Traits>
class ScopedHandle {
public:
    using Native = typename Traits::Native;

    /// The value that holds nothing.
    static Native none() noexcept { return Traits::none(); }

    ScopedHandle() noexcept = default;
    explicit ScopedHandle(Native native) noexcept
        : native_(native)
    {
    }
    ScopedHandle(ScopedHandle&& other) noexcept
        : native_(other.release())
    {
    }
    ScopedHandle& operator=(ScopedHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { reset(); }

    explicit operator bool() const noexcept { return native_ != none(); }
    Native get() const noexcept { return native_; }

    /// Gives the handle up without closing it.
    Native release() noexcept { return std::exchange(native_, none()); }

    /// Closes what it holds, keeping the last system error, and holds
    /// `native` instead.
    void reset(Native native = none()) noexcept
    {
        const Native old = std::exchange(native_, native);
        if (old == none())
            return;
        const KeptSystemError kept;
        // A handle let go of this way is closed whatever the system says:
        // a caller that needs the answer calls close().
        static_cast<void>(Traits::close(old));
    }

    /// Closes what it holds now and answers whether the system reported no
    /// failure; the last system error tells why it did. Some file systems
    /// report a failed write only here.
    [[nodiscard]] bool close() noexcept
    {
        const Native old = release();
        return old == none() || Traits::close(old);
    }

private:
    Native native_ = none();
};

} // namespace kestrim
