#pragma once

// Internal to src/fs: what the copies of every platform do alike.

#include "fs/fileservices.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrim {

/// A new name for the temporary file of a copy: ".kestrim-", twenty random
/// characters of a-z and 0-9, "-", six characters of a check that only the
/// random ones give, and ".tmp". It is short whatever the target's name, so
/// it fits any folder that the target fits. Each thread draws from a
/// generator of its own.
Path::string_type NewTemporaryName();

/// Whether `name` is one that NewTemporaryName gives, as a leftover of a
/// copy killed before it finished has: its form, and its check. A name that
/// a person or another program gave a file in a like form (".kestrim-notes",
/// or the eight-character form of earlier versions) is not.
bool IsTemporaryName(std::basic_string_view<Path::value_type> name);

/// What tells whether the source of a copy was written to while it was
/// read. Taken before the data is read and again after, the copy is the
/// source's only where the two are equal: a write changes the size or the
/// time of the last write, and the time of the last change of status sees
/// a write that puts both back.
struct SourceStamp {
    /// A time as the system keeps it: whole seconds and nanoseconds on
    /// POSIX, 100 ns ticks and no rest on Windows.
    struct Time {
        std::int64_t whole = 0;
        std::int64_t rest = 0;
        bool operator==(const Time&) const = default;
    };

    std::int64_t size = 0;
    Time written;
    Time changed;

    bool operator==(const SourceStamp&) const = default;
};

/// How much file data a copy moves at a time: small enough that a cancel,
/// looked at between pieces, is seen promptly whatever the source answers
/// at, and large enough that a fast disk is not slowed by the calls. A
/// piece is at most 8 MiB and takes about 100 ms at the most: it starts at
/// 64 KiB, doubles while pieces take under a quarter of that, and halves
/// when one took longer, so a local disk soon moves 8 MiB at a time and a
/// share that answers a read in 120 ms moves one request's worth.
class CopyPieceSize {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kSmallest = std::size_t(64) << 10;
    static constexpr std::size_t kLargest = std::size_t(8) << 20;
    static constexpr std::chrono::milliseconds kSlow{100};

    CopyPieceSize() = default;
    /// Pieces of at most `largest` bytes (at least kSmallest).
    explicit CopyPieceSize(std::size_t largest)
        : largest_(std::max(kSmallest, std::min(largest, kLargest)))
    {
    }

    /// The size of the next piece.
    std::size_t bytes() const { return bytes_; }

    /// Fits the next piece to how long the last one took.
    void took(Clock::duration time)
    {
        if (time > kSlow)
            bytes_ = std::max(kSmallest, bytes_ / 2);
        else if (time < kSlow / 4)
            bytes_ = std::min(largest_, bytes_ * 2);
    }

private:
    std::size_t largest_ = kLargest;
    std::size_t bytes_ = kSmallest;
};

} // namespace kestrim
