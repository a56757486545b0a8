#pragma once

#include "fs/failure.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <system_error>

namespace kestrim {

/// How far a run of copies got before it stopped.
struct CopyCount {
    std::size_t copied = 0;
    std::size_t total = 0;
    /// Of those handled, the files whose targets already were their sources.
    std::size_t same = 0;
};

/// The system's reason for `reason`, in Japanese where the program knows
/// it, otherwise the system's own wording. Reasons are told apart by their
/// portable meaning (`std::errc`), so the text is the same whichever system
/// the code came from.
QString reasonText(const std::error_code& reason);

/// A path as the user reads it: a line end, an escape or a change of
/// direction in a name (each character that ShowsAsQuestionMark()) as "?".
QString readablePath(const Path& path);

/// The message shown for a failure that ended a handler: what was being
/// done (told by the step, or by `operation` where the window knows more, as
/// which of the two folders it was), on which path (each character of it
/// that ShowsAsQuestionMark() as "?") and why; for copies also
/// how many files of how many were copied before it stopped.
QString failureMessage(const Failure& failure, std::optional<CopyCount> count = std::nullopt,
                       const QString& operation = {});

/// The message shown for a run of copies that ran to its end, where some
/// targets already were their sources; nothing is shown where none were.
QString copiesDoneMessage(CopyCount count);

} // namespace kestrim
