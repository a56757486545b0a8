#pragma once

// Internal to src/cli: what the command writes, and the exit status it
// ends with: its report of a comparison (as text, as a list of names, as
// JSON), and the failure that ended it.

#include "options.h"

#include "compare/comparisonrun.h"
#include "copy/filecopy.h"
#include "failuretext/failuretext.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrim::cli {

/// The exit statuses: both folders hold the same files, they differ, or the
/// command failed (see RunCommand).
inline constexpr int kSame = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kFailed = 2;

/// Tells the user on stderr what failed, where and why, as the window does,
/// and for copies how far they got. Answers the exit status: the
/// interruption's where Ctrl+C or a request to end cancelled the run,
/// otherwise kFailed.
int ReportFailure(const Failure& failure, Language language,
                  std::optional<CopyResult> copies = std::nullopt);

/// A time as RFC 3339 gives it, in UTC with nanoseconds.
std::string Rfc3339(FileTime seconds, std::int32_t nanoseconds);

/// The report as one JSON object (--json); with --details each entry an
/// object of what the comparison read of it.
std::string JsonReport(const Options& options, const ComparisonResult& result,
                       const std::optional<CopyResult>& copied);

/// Why a run stopped, in one line, for the head of a report.
std::string StoppedText(const Failure& failure, Language language);

/// How many files were copied into `folder`, as a sentence; the files whose
/// targets already were the sources are told only where there were some, so
/// that the usual sentence stays as it was.
std::string CopiedText(const CopyResult& copied, const Path& folder, Language language);

/// The report for a person: the folders, the four counts, the names of the
/// lists that tell a difference and, given `copied`, how many were copied.
std::string TextReport(const Options& options, const ComparisonResult& result,
                       const std::optional<CopyResult>& copied, Language language);

/// The names of the list that --list asks for, each ended by a line end or,
/// with -0, a NUL byte.
std::string NameList(const Options& options, const ComparisonResult& result);

/// Writes `text` to stdout; when that fails, says so on stderr, unless the
/// reader closed the pipe: it stopped reading by its own choice, and knows.
/// Answers whether all of it was written.
[[nodiscard]] bool WriteOutput(std::string_view text, Language language);

} // namespace kestrim::cli
