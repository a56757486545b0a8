/*
 * Turns a finished or failed comparison into the text the command writes and the exit status it
 * ends with. TextReport, JsonReport and NameList build their whole output as one string and return
 * it, while ReportFailure and WriteOutput write to the streams themselves. A name takes one of
 * three forms: readable() for a person, appendJsonText() for JSON, raw bytes for a name list.
 * Details come from ResultRows by row index, which differingInBoth() supplies for differing files
 * and fixed offsets supply for the other lists.
 */
#include "reports.h"

#include "platform.h"
#include "text.h"

#include "report/resultrows.h"

#include <array>
#include <cstdio>
#include <vector>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestrim::cli {

namespace {

// TextReport picks these by index: files first, then folders.
const std::array<Words, 2> kExcludedTitles = {{
    {"除外したファイル", "excluded files"},
    {"除外したフォルダー", "excluded folders"},
}};

const Words kWritingOutput = {"標準出力への書き込み", "write to standard output"};

// In the order of the `lists` array in TextReport, which uses one index for both; reordering one
// alone would put titles over the wrong names.
const std::array<Words, 4> kListTitles = {{
    {"違うファイル", "differing"},
    {"Aだけに在るファイル", "only in A"},
    {"両方に在るファイル", "in both"},
    {"Bだけに在るファイル", "only in B"},
}};

std::string readable(const Path& path)
{
    return ReadableText(NameBytes(path));
}

// The program's own wording wins; OwnReasonText answers null where it has none, and the system's
// text stands in.
std::string reasonLine(const std::error_code& reason, Language language)
{
    const char* own = OwnReasonText(reason, language);
    return std::string(ReasonHeading(language)) + (own ? std::string(own) : SystemReason(reason));
}

// Adds only the quotes; AppendJsonName does the escaping, so a name must not be appended to the
// JSON without it.
void appendJsonText(std::string& json, const Path& path)
{
    json += '"';
    AppendJsonName(json, path);
    json += '"';
}

// By index of `differing`, its pair's index in `inBoth`, of which it is a
// part in the same order.
std::vector<std::size_t> differingInBoth(const ComparisonResult& result)
{
    std::vector<std::size_t> indices;
    indices.reserve(result.differing.size());
    // One pass over both lists: k moves at every step, d only on a match, which is why the shared
    // order matters. With a, b, c, d in both and b, d differing, the indices are 1 and 3.
    for (std::size_t k = 0, d = 0; k < result.inBoth.size() && d < result.differing.size(); ++k) {
        if (result.differing.native(d) == result.inBoth.native(k)) {
            indices.push_back(k);
            ++d;
        }
    }
    return indices;
}

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year. Day 0
    // becomes 719468 and comes out as 1970-01-01.
    days += 719468;
    // An era is 400 years, always 146097 days. Division truncates toward zero, so a negative count
    // is lowered first to round down; dayOfEra then stays within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
    // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and each run of five from there has 153 days. Day 306 of the
    // year gives 10, which is January.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    year = std::int64_t(yearOfEra) + era * 400 + (month <= 2);
}

} // namespace

std::string Rfc3339(FileTime seconds, std::int32_t nanoseconds)
{
    // Rounds down for times before 1970 as well: -1 second is day -1 with 86399 seconds in it,
    // hence 1969-12-31T23:59:59, not a negative time of day.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t inDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    char text[64];
    // The fraction is padded to nine digits, so 5000000 nanoseconds is written as .005000000.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%09dZ",
                  static_cast<long long>(year), month, day, int(inDay / 3600),
                  int(inDay / 60 % 60), int(inDay % 60), int(nanoseconds));
    return text;
}

// A cancelled run names no step or path, since nothing went wrong at one; any other failure gives
// step, path, second path if there is one, and reason, each on its own line.
int ReportFailure(const Failure& failure, Language language, std::optional<CopyResult> copies)
{
    std::string message = "kestrim-compare: ";
    const bool cancelled = failure.reason == std::errc::operation_canceled;
    if (cancelled) {
        message += copies ? CopiesStoppedText(copies->copied, copies->total, language, copies->same)
                          : std::string(CancelledText(language));
    } else {
        message += FailedText(StepText(failure.step, language), language) + "\n  " +
                   readable(failure.path) + "\n  ";
        if (!failure.otherPath.empty())
            message += readable(failure.otherPath) + "\n  ";
        message += reasonLine(failure.reason, language);
        if (copies)
            message += "\n  " +
                       CopiesStoppedText(copies->copied, copies->total, language, copies->same);
    }
    // The result of this write is not looked at: the exit status tells of the failure either way.
    Write(Stream::Err, message + "\n");
    // Only Ctrl+C and the requests to end cancel a run here.
    return cancelled && Interrupted() ? InterruptedStatus() : kFailed;
}

// `row` is an index into `rows`, not into one of the result's lists. A pair supplies both sides;
// without one, only the side that exists gets its size and time, and the keys of the other are
// left out.
static void appendJsonDetails(std::string& json, const ResultRows& rows, std::size_t row)
{
    json += "{\"name\": ";
    appendJsonText(json, rows.name(row));
    if (const Path* inB = rows.nameInB(row)) {
        json += ", \"name_in_b\": ";
        appendJsonText(json, *inB);
    }
    const PairDetails* pair = rows.pair(row);
    const SideDetails* sideA = rows.side(row, true);
    const SideDetails* sideB = rows.side(row, false);
    // The same test guards each of the four fields: the side is read only where there is no pair,
    // and then it is not null.
    if (pair || sideA)
        json += ", \"size_a\": " + std::to_string(pair ? pair->sizeA : sideA->size);
    if (pair || sideB)
        json += ", \"size_b\": " + std::to_string(pair ? pair->sizeB : sideB->size);
    if (pair || sideA)
        json += ", \"mtime_a\": \""
            + (pair ? Rfc3339(pair->modifiedA, std::int32_t(pair->nanosecondsA))
                    : Rfc3339(sideA->modified, sideA->nanoseconds))
            + "\"";
    if (pair || sideB)
        json += ", \"mtime_b\": \""
            + (pair ? Rfc3339(pair->modifiedB, std::int32_t(pair->nanosecondsB))
                    : Rfc3339(sideB->modified, sideB->nanoseconds))
            + "\"";
    if (pair) {
        json += pair->newer() == NewerSide::A ? ", \"newer\": \"a\""
            : pair->newer() == NewerSide::B   ? ", \"newer\": \"b\""
                                            : ", \"newer\": \"same\"";
        json += ", \"reasons\": [";
        // Empty before the first word and a separator after it, so size and content give ["size",
        // "content"] and no set bit gives [].
        std::string_view comma;
        for (const auto& [bit, word] : {std::pair(SizeDiffers, "size"),
                                        std::pair(TimeDiffers, "time"),
                                        std::pair(ContentDiffers, "content")}) {
            if (pair->reasons() & bit) {
                json.append(comma).append("\"").append(word).append("\"");
                comma = ", ";
            }
        }
        json += "]";
    }
    json += "}";
}

// Reads folders[0] and folders[1] unchecked, so the options must hold both folders.
std::string JsonReport(const Options& options, const ComparisonResult& result,
                       const std::optional<CopyResult>& copied)
{
    std::string json = "{\"a\": ";
    appendJsonText(json, options.folders[0]);
    json += ", \"b\": ";
    appendJsonText(json, options.folders[1]);
    json += options.times ? ", \"times\": true" : ", \"times\": false";
    // Only with -r, so that the report of two folders stays as it was.
    if (options.recursive)
        json += ", \"recursive\": true";
    if (options.content)
        json += ", \"content\": true";
    const std::pair<const char*, const PathList*> lists[] = {
        {"differing", &result.differing},
        {"only_in_a", &result.onlyInA},
        {"in_both", &result.inBoth},
        {"only_in_b", &result.onlyInB},
    };
    const std::vector<std::size_t> differing =
        options.details ? differingInBoth(result) : std::vector<std::size_t>();
    const ResultRows rows(result);
    // The rows run through the files in both, then those only in A, then those only in B. With 5
    // in both and 3 only in A, the second file only in B is row 8 + 1 = 9.
    const std::size_t firstOnlyA = result.inBoth.size();
    const std::size_t firstOnlyB = firstOnlyA + result.onlyInA.size();
    for (std::size_t list = 0; list < std::size(lists); ++list) {
        const auto& [key, names] = lists[list];
        json += ",\n \"" + std::string(key) + "\": [";
        for (std::size_t i = 0; i < names->size(); ++i) {
            json += i == 0 ? "" : ", ";
            if (!options.details) {
                appendJsonText(json, (*names)[i]);
                continue;
            }
            // Chosen by position in `lists`, so a change of order there must be made here too.
            const std::size_t row = list == 0 ? differing[i]
                : list == 1                   ? firstOnlyA + i
                : list == 2                   ? i
                                              : firstOnlyB + i;
            appendJsonDetails(json, rows, row);
        }
        json += "]";
    }
    // Only with patterns, so that other reports stay as they were.
    if (options.exclusions)
        json += ",\n \"excluded\": {\"files\": " + std::to_string(result.excluded.files)
            + ", \"folders\": " + std::to_string(result.excluded.folders) + "}";
    if (copied)
        json += ",\n \"copied\": " + std::to_string(copied->copied);
    // Only where there were some, so that other reports stay as they were.
    if (copied && copied->same != 0)
        json += ", \"already_same\": " + std::to_string(copied->same);
    return json + "}\n";
}

// The parts of ReportFailure's message joined by spaces instead of line breaks, without the second
// path or the copy counts.
std::string StoppedText(const Failure& failure, Language language)
{
    if (failure.reason == std::errc::operation_canceled)
        return std::string(CancelledText(language));
    return FailedText(StepText(failure.step, language), language) + " " + readable(failure.path)
        + " " + reasonLine(failure.reason, language);
}

// The clause on files that were already the same goes before the full stop. English has a singular
// for exactly 1; 0 takes "files".
std::string CopiedText(const CopyResult& copied, const Path& folder, Language language)
{
    const std::string count = std::to_string(copied.copied);
    const std::string same = AlreadySameText(copied.same, language);
    if (language == Language::Japanese)
        return count + " 個のファイルを " + readable(folder) + " にコピーしました" + same + "。";
    return "Copied " + count + (copied.copied == 1 ? " file" : " files") + " to " +
           readable(folder) + same + ".";
}

std::string TextReport(const Options& options, const ComparisonResult& result,
                       const std::optional<CopyResult>& copied, Language language)
{
    const std::array<const PathList*, 4> lists = {&result.differing, &result.onlyInA,
                                                           &result.inBoth, &result.onlyInB};
    std::string report = "A: " + readable(options.folders[0]) + "\nB: " +
                         readable(options.folders[1]) + "\n";
    for (std::size_t k = 0; k < lists.size(); ++k)
        report += Say(kListTitles[k], language) + ": " + std::to_string(lists[k]->size()) + "\n";
    if (options.exclusions) {
        report += Say(kExcludedTitles[0], language) + ": "
            + std::to_string(result.excluded.files) + "\n" + Say(kExcludedTitles[1], language)
            + ": " + std::to_string(result.excluded.folders) + "\n";
    }
    // The names of the lists that tell a difference; those in both are
    // many and alike, and only counted.
    const std::vector<std::size_t> differing =
        options.details ? differingInBoth(result) : std::vector<std::size_t>();
    const ResultRows rows(result);
    // Index 2, the files in both, is left out.
    for (const std::size_t k : {0u, 1u, 3u}) {
        if (lists[k]->empty())
            continue;
        report.append("\n").append(Say(kListTitles[k], language)).append(":\n");
        for (std::size_t i = 0; i < lists[k]->size(); ++i) {
            // Without --details `differing` is empty, so the size test below also keeps the
            // details out.
            report += "  " + readable((*lists[k])[i]);
            // With --details: A's size and time, then B's.
            if (k == 0 && i < differing.size()) {
                const std::size_t row = differing[i];
                report += "  A: " + rows.text(row, Column::SizeA, true) + " "
                    + rows.text(row, Column::ModifiedA, false)
                    + "  B: " + rows.text(row, Column::SizeB, true) + " "
                    + rows.text(row, Column::ModifiedB, false);
            }
            report += "\n";
        }
    }
    // `copied` may be given only where options.copyTo is set, as it is dereferenced here.
    if (copied)
        report.append("\n").append(CopiedText(*copied, *options.copyTo, language)).append("\n");
    return report;
}

// Needs options.list to be set. Its value is the index into `names`, so that array must keep the
// order of Which.
std::string NameList(const Options& options, const ComparisonResult& result)
{
    const PathList* names[] = {&result.differing, &result.onlyInA, &result.inBoth,
                                        &result.onlyInB};
    std::string list;
    for (const Path& name : *names[int(*options.list)]) {
        list += NameBytes(name);
        // A POSIX name may itself contain a line end; only the NUL byte separates such names
        // without doubt.
        list += options.nulEnded ? '\0' : '\n';
    }
    return list;
}

// A closed pipe is silent but still answers false, so the caller can tell that the output was cut
// short.
bool WriteOutput(std::string_view text, Language language)
{
    const std::error_code failed = Write(Stream::Out, text);
    if (failed && failed != std::errc::broken_pipe) {
        Write(Stream::Err, "kestrim-compare: " +
                               FailedText(Say(kWritingOutput, language), language) + "\n  " +
                               reasonLine(failed, language) + "\n");
    }
    return !failed;
}

} // namespace kestrim::cli
