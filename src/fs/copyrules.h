#pragma once

// Internal to src/fs: what the copies of every platform do alike.

#include "fileservices.h"

#include <cstdint>
#include <string_view>

namespace kestrim {

/// A new name for the temporary file of a copy: ".kestrim-" and eight
/// random characters of a-z and 0-9. It is short whatever the target's name,
/// so it fits any folder that the target fits. Each thread draws from a
/// generator of its own.
Path::string_type NewTemporaryName();

/// Whether `name` has the form of the names that NewTemporaryName gives, as
/// a leftover of a copy killed before it finished has.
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

} // namespace kestrim
