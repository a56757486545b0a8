#pragma once

#include "report/resultrows.h"

#include "fs/failure.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrim {

/// What a report says above its table, as UTF-8.
struct ReportHeading {
    std::string folderA;
    std::string folderB;
    /// The options of the comparison (see `OptionsText`).
    std::string options;
    /// When the report was made: 2024-05-01 13:45:07.
    std::string date;
    /// Why the comparison stopped before its end; empty where it did not.
    std::string stopped;
};

enum class ReportFormat : unsigned char { Csv, Html };

/// The format that `file`'s extension asks for: .csv, or .html or .htm, in
/// any letter case; none for another.
std::optional<ReportFormat> ReportFormatFor(const Path& file);

/// The options of a comparison in words: サイズ, 更新日時, 内容,
/// サブフォルダー, joined with 「、」; then, where patterns left files out,
/// " / 除外: " and every pattern (the common list by its name, where the
/// patterns begin with it: see `CommonExclusions`).
std::string OptionsText(bool times, bool contents, bool subfolders,
                        const std::vector<std::string>& exclusions = {});

/// The name a report is saved under by default: 比較結果-YYYYMMDD-HHMMSS.csv,
/// at the local time `now`; 比較結果-YYYYMMDD-HHMMSS-途中まで.csv for a
/// comparison that did not reach its end (cancelled, or stopped by a
/// failure). A CSV has no place for that beside its rows that every reader
/// skips, and a row of its own would be read as a file: the name tells it
/// wherever the file goes, and the rows stay what the comparison found.
std::string DefaultReportName(std::time_t now, bool whole = true);

/// A report of `rows` in `format`:
/// - CSV: UTF-8 with a byte order mark, CRLF line ends, RFC 4180 quoting; a
///   header row of the column names, then a row per file; a cell whose text
///   starts with =, +, -, @, a tab or a carriage return starts with a ' so
///   that a spreadsheet never runs it as a formula;
/// - HTML: one file that needs nothing beside it (inline style, no script),
///   lang="ja", UTF-8, well-formed as XML too: a heading with A, B, the
///   options, the date and the four counts (and why the comparison stopped),
///   then the table; every text escaped, controls shown as "?".
/// Written through a temporary file renamed into place (see `ReplacingFile`);
/// nothing is left where it fails or `cancelled` (may be null) is set,
/// which fails it with `std::errc::operation_canceled`. `done` (may be null)
/// counts the rows written.
Failure WriteReport(const Path& file, ReportFormat format, const ReportHeading& heading,
                    const ResultRows& rows, const std::atomic<bool>* cancelled = nullptr,
                    std::atomic<std::size_t>* done = nullptr);

/// One CSV cell as the report writes it (quoted where it must be).
std::string CsvCell(std::string_view text);
/// Text as the HTML report holds it.
std::string HtmlText(std::string_view text);

} // namespace kestrim
