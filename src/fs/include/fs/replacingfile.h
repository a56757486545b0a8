#pragma once

#include "fs/failure.h"
#include "fs/fileservices.h"

#include <memory>
#include <string_view>

namespace kestrim {

/// A file written whole, as a copy writes its target: into a temporary file
/// in the target's folder, renamed over `target` once complete and on the
/// disk, so that `target` is either as it was or the whole new file. Where
/// it is not committed (a failure, a cancel), the temporary file is removed.
/// Failures have the step WriteTarget and name `target`.
class ReplacingFile {
public:
    explicit ReplacingFile(Path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    /// Creates the temporary file.
    Failure open();
    /// Appends `bytes`.
    Failure write(std::string_view bytes);
    /// Puts the file in place, readable by all (less the umask).
    Failure commit();
    /// The temporary file's name in the target's folder, from `open` until
    /// the file is committed or removed; empty otherwise.
    Path temporaryName() const;

    struct State;

private:
    Path target_;
    std::unique_ptr<State> state_;
};

} // namespace kestrim
