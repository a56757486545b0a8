#include "reports.h"

#include "platform.h"
#include "text.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestrim::cli {

namespace {

const std::array<Words, 2> kExcludedTitles = {{
    {"除外したファイル", "excluded files"},
    {"除外したフォルダー", "excluded folders"},
}};

const Words kWritingOutput = {"標準出力への書き込み", "write to standard output"};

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

std::string reasonLine(const std::error_code& reason, Language language)
{
    const char* own = OwnReasonText(reason, language);
    return std::string(ReasonHeading(language)) + (own ? std::string(own) : SystemReason(reason));
}

void appendJsonText(std::string& json, const Path& path)
{
    json += '"';
    AppendJsonName(json, path);
    json += '"';
}

} // namespace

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
    Write(Stream::Err, message + "\n");
    // Only Ctrl+C and the requests to end cancel a run here.
    return cancelled && Interrupted() ? InterruptedStatus() : kFailed;
}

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
    for (const auto& [key, names] : lists) {
        json += ",\n \"" + std::string(key) + "\": [";
        for (std::size_t i = 0; i < names->size(); ++i) {
            json += i == 0 ? "" : ", ";
            appendJsonText(json, (*names)[i]);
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
    for (const std::size_t k : {0u, 1u, 3u}) {
        if (lists[k]->empty())
            continue;
        report.append("\n").append(Say(kListTitles[k], language)).append(":\n");
        for (const Path& name : *lists[k])
            report += "  " + readable(name) + "\n";
    }
    if (copied)
        report.append("\n").append(CopiedText(*copied, *options.copyTo, language)).append("\n");
    return report;
}

std::string NameList(const Options& options, const ComparisonResult& result)
{
    const PathList* names[] = {&result.differing, &result.onlyInA, &result.inBoth,
                                        &result.onlyInB};
    std::string list;
    for (const Path& name : *names[int(*options.list)]) {
        list += NameBytes(name);
        list += options.nulEnded ? '\0' : '\n';
    }
    return list;
}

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
