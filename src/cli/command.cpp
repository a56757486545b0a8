#include "cli/command.h"

#include "platform.h"
#include "progressline.h"
#include "text.h"

#include "compare/comparisonrun.h"
#include "compare/treecomparison.h"
#include "copy/copyrun.h"
#include "failuretext/failuretext.h"
#include "fs/directorylisting.h"

#include "kestrimversion.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

namespace kestrim::cli {

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kFailed = 2;

// The words of the command line itself, beside those of failures, as text
// to be joined.
std::string say(const Words& words, Language language)
{
    return words.in(language);
}

// The usage line and what the command does, in the user's language; the
// options, named in English, are told in English.
const Words kUsageHead = {
    R"(使い方: kestrim-compare [-r] [--times] [--content] [--threads N]
                        [--json | --list WHICH [-0]] [--copy-to DIR] FOLDER_A FOLDER_B

FOLDER_A と FOLDER_B の直下のファイルを、ウィンドウと同じく名前とサイズで比較
します。A のフォルダー以外のすべてのファイルを B の通常のファイル（隠しファイル
と特殊なファイルを除く）と比べ、4 つの数と、違うファイル、Aだけに在るファイル、
Bだけに在るファイルの名前を書き出します。-r ではサブフォルダーも比較し、
--content ではファイルの内容も比較します。
)",
    R"(Usage: kestrim-compare [-r] [--times] [--content] [--threads N]
                       [--json | --list WHICH [-0]] [--copy-to DIR] FOLDER_A FOLDER_B

Compares the files directly inside FOLDER_A and FOLDER_B by name and size, as
the window does: every file of A that is not a folder against the plain files
of B (neither hidden nor special). Writes the four counts and the names of the
differing files and of the files only in A and only in B. With -r, the
subfolders too; with --content, the contents too.
)"};

const char kUsageNotes[] = R"(
Names are written as their own bytes; on Windows, which names files in
UTF-16, as UTF-8. The report and the messages show each control character of
a name (C0, DEL, C1, and a byte 0x80 to 0x9F that is not UTF-8) and each
bidirectional override or isolate as "?"; --list and --json keep every name
whole. Messages are in Japanese when LC_ALL, LC_MESSAGES or LANG (the first
one set) begins with "ja", or on Windows, where none is set, when Windows
speaks Japanese.

Exit status: 0 when both folders hold the same files, 1 when a file is only
in one of them or differs, 2 on a failure. Stopped by a signal, 128 plus its
number, the temporary file of a copy removed: 130 for Ctrl+C, 143 for
SIGTERM, 129 for SIGHUP (and on Windows for the console closed). A report
that cannot be written to stdout (a full disk, a pipe closed early) is a
failure, told on stderr unless the reader closed the pipe; with --copy-to
the copy is the job, and the status says how the copy went.
)";


// What is wrong with a command line.
const Words kNeedsValue = {" の後に値が必要です。", " needs a value"};
const Words kThreadsWrong = {"--threads には 1 から 256 までの数を指定してください。",
                             "--threads takes a number from 1 to 256"};
const Words kListWrong = {
    "--list には differing、only-a、both、only-b のどれかを指定してください。",
    "--list takes differing, only-a, both or only-b"};
const Words kCopyToEmpty = {"--copy-to にはフォルダーを指定してください。",
                            "--copy-to needs a folder"};
const Words kUnknownOption = {"不明なオプションです: ", "unknown option "};
const Words kJsonWithList = {"--json と --list は一緒に使えません。",
                             "--json and --list exclude each other"};
const Words kNulWithoutList = {"-0 は --list と一緒に使います。", "-0 goes with --list"};
const Words kTwoFolders = {"フォルダーを 2 つ、A と B を指定してください。",
                           "two folders are needed, A and B"};

enum class Which { Differing, OnlyA, Both, OnlyB };

struct Options {
    bool help = false;
    bool recursive = false;
    bool times = false;
    bool content = false;
    unsigned threads = 0;
    bool json = false;
    std::optional<Which> list;
    bool nulEnded = false;
    std::optional<Path> copyTo;
    std::vector<Path> folders;
};

// An argument as plain text, for options: every option is ASCII.
std::string optionText(const Path& argument)
{
    std::string text;
    for (const auto unit : argument.native()) {
        const auto code = std::make_unsigned_t<Path::value_type>(unit);
        text += code > 0 && code < 0x80 ? char(code) : '\x7F';
    }
    return text;
}

// What every option of the command line is, how it is written in the usage
// and how it sets the options; the usage and the parsing both read it.
struct OptionRule {
    /// "-r, --recursive": the names that mean it, parted by ", ".
    const char* names;
    /// What follows it, as the usage names it ("N"), or none.
    const char* value;
    /// What it does, wrapped for the usage: lines after the first are
    /// indented to its column.
    const char* help;
    /// Takes it: a flag sets its member; an option with a value reads it
    /// and answers why it is wrong, or nothing.
    bool Options::*flag;
    std::optional<Words> (*take)(const Path& value, Options& options);
};

std::optional<Words> takeThreads(const Path& value, Options& options)
{
    const std::string digits = optionText(value);
    unsigned threads = 0;
    for (const char c : digits)
        threads = c >= '0' && c <= '9' && threads <= 256 ? threads * 10 + (c - '0') : 1000;
    if (digits.empty() || threads < 1 || threads > 256)
        return kThreadsWrong;
    options.threads = threads;
    return std::nullopt;
}

std::optional<Words> takeList(const Path& value, Options& options)
{
    const std::string name = optionText(value);
    constexpr std::pair<const char*, Which> kLists[] = {{"differing", Which::Differing},
                                                        {"only-a", Which::OnlyA},
                                                        {"both", Which::Both},
                                                        {"only-b", Which::OnlyB}};
    for (const auto& [text, which] : kLists) {
        if (name == text) {
            options.list = which;
            return std::nullopt;
        }
    }
    return kListWrong;
}

std::optional<Words> takeCopyTo(const Path& value, Options& options)
{
    if (value.empty())
        return kCopyToEmpty;
    options.copyTo = value;
    return std::nullopt;
}

// In the order the usage tells them.
const OptionRule kOptionRules[] = {
    {"-r, --recursive", nullptr,
     "compare the subfolders too, at every depth: a\n"
     "subfolder on one side alone gives every file beneath it to\n"
     "that side's list; links to folders are not followed, and\n"
     "empty folders are in no list; names are paths relative to\n"
     "FOLDER_A (to FOLDER_B for only-b), and --copy-to writes\n"
     "under them; a --copy-to folder inside either folder (other\n"
     "than FOLDER_B) is left out on both sides",
     &Options::recursive, nullptr},
    {"--times", nullptr, "also compare last-modified times (to two seconds on FAT)",
     &Options::times, nullptr},
    {"--content", nullptr,
     "also compare the contents, byte for byte, of the files\n"
     "found in both folders whose sizes (and with --times, times)\n"
     "are equal; a file on one side only, a pair of other sizes,\n"
     "an empty pair and a special file are never read. A pair\n"
     "not read is the same only where both are empty files or\n"
     "special entries alike (two FIFOs, two sockets, two devices\n"
     "of one number, two links that lead nowhere with one text);\n"
     "a file that changes while it is read counts as differing",
     &Options::content, nullptr},
    {"--threads", "N",
     "make N lookups at once from the start (1 to 256); otherwise\n"
     "the run starts with one thread a folder and adds threads\n"
     "while lookups are slow; with -r, read N folders at once",
     nullptr, takeThreads},
    {"--json", nullptr,
     "write one JSON object instead: \"a\", \"b\", \"times\", and the\n"
     "arrays \"differing\", \"only_in_a\", \"in_both\" and \"only_in_b\"\n"
     "(and \"recursive\" with -r, \"content\" with --content,\n"
     "\"copied\" with --copy-to, \"already_same\" when some targets\n"
     "already were their sources); a byte of a name that is not\n"
     "UTF-8 is the lone surrogate U+DC80 + byte, which Python's\n"
     "os.fsencode turns back into the name's bytes",
     &Options::json, nullptr},
    {"--list", "WHICH",
     "write only the names of one list, one a line, in listing\n"
     "order; WHICH is differing, only-a, both or only-b",
     nullptr, takeList},
    {"-0", nullptr, "with --list, end each name with a NUL byte (for xargs -0)",
     &Options::nulEnded, nullptr},
    {"--copy-to", "DIR",
     "then copy the differing files of A into DIR, made when\n"
     "missing, as the window copies them",
     nullptr, takeCopyTo},
    {"--help, -h", nullptr, "show this text", &Options::help, nullptr},
};

// The rule of an option as written, or none.
const OptionRule* ruleFor(std::string_view text)
{
    for (const OptionRule& rule : kOptionRules) {
        for (std::string_view names = rule.names; !names.empty();) {
            const std::size_t comma = names.find(", ");
            if (names.substr(0, comma) == text)
                return &rule;
            names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 2);
        }
    }
    return nullptr;
}

// The options as the usage tells them: each one's names (only the first
// where it has a short one of its own after: "--help"), and what it does
// from the seventeenth column, its lines wrapped as written.
std::string optionsText()
{
    constexpr std::size_t kColumn = 17;
    std::string text;
    for (const OptionRule& rule : kOptionRules) {
        std::string names = rule.names;
        // A short name written after the long one is understood, not shown.
        if (const std::size_t comma = names.find(", -"); comma != std::string::npos
            && names.compare(comma + 2, 2, "--") != 0 && names.rfind("--", 0) == 0)
            names.resize(comma);
        if (rule.value)
            names += std::string(" ") + rule.value;
        std::string line = "  " + names;
        line += std::string(line.size() + 2 > kColumn ? 2 : kColumn - line.size(), ' ');
        for (const char c : std::string_view(rule.help)) {
            line += c;
            if (c == '\n')
                line += std::string(kColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// The usage, then which program and version this is: the manual page made
// from this text takes its version from that last line.
std::string usage(Language language)
{
    return say(kUsageHead, language) + "\n" + optionsText() + kUsageNotes
        + "\nkestrim-compare (Kestrim) " + kVersion
        + "\n";
}

// The options of `arguments`, or why they are wrong, in `language`.
std::optional<Options> parse(const std::vector<Path>& arguments, Language language,
                             std::string& wrong)
{
    // An argument as the user reads it.
    const auto shown = [](const Path& argument) { return ReadableText(NameBytes(argument)); };
    Options options;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string text = optionText(arguments[i]);
        if (optionsEnd || text.empty() || text[0] != '-' || text == "-") {
            options.folders.push_back(arguments[i]);
            continue;
        }
        const auto value = [&]() -> std::optional<Path> {
            if (i + 1 < arguments.size())
                return arguments[++i];
            wrong = shown(arguments[i]) + say(kNeedsValue, language);
            return std::nullopt;
        };
        if (text == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionRule* rule = ruleFor(text);
        if (!rule) {
            wrong = say(kUnknownOption, language) + shown(arguments[i]);
            return std::nullopt;
        }
        if (rule->flag) {
            options.*(rule->flag) = true;
            continue;
        }
        const std::optional<Path> given = value();
        if (!given)
            return std::nullopt;
        if (const std::optional<Words> why = rule->take(*given, options)) {
            wrong = say(*why, language);
            return std::nullopt;
        }
    }
    if (options.help)
        return options;
    if (options.json && options.list) {
        wrong = say(kJsonWithList, language);
        return std::nullopt;
    }
    if (options.nulEnded && !options.list) {
        wrong = say(kNulWithoutList, language);
        return std::nullopt;
    }
    if (options.folders.size() != 2) {
        wrong = say(kTwoFolders, language);
        return std::nullopt;
    }
    return options;
}

const Words kComparing = {"比較中", "comparing"};
const Words kWritingOutput = {"標準出力への書き込み", "write to standard output"};
const Words kCopying = {"コピー中", "copying"};

// Names handled of the names to handle; where contents are compared, once
// names and sizes are, the mebibytes compared of those to compare.
ProgressCount comparisonProgress(const ComparisonMonitor& comparison)
{
    const std::int64_t total = comparison.bytesToCompare;
    if (total == 0)
        return {comparison.done, comparison.total};
    constexpr std::int64_t kMiB = std::int64_t(1) << 20;
    return {std::size_t(comparison.bytesCompared / kMiB), std::size_t((total + kMiB - 1) / kMiB),
            " MiB"};
}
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

// Tells the user on stderr what failed, where and why, as the window does,
// and for copies how far they got.
int reportFailure(const Failure& failure, Language language,
                  std::optional<CopyResult> copies = std::nullopt)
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

void appendJsonText(std::string& json, const Path& path)
{
    json += '"';
    AppendJsonName(json, path);
    json += '"';
}

std::string jsonReport(const Options& options, const ComparisonResult& result,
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
    if (copied)
        json += ",\n \"copied\": " + std::to_string(copied->copied);
    // Only where there were some, so that other reports stay as they were.
    if (copied && copied->same != 0)
        json += ", \"already_same\": " + std::to_string(copied->same);
    return json + "}\n";
}

// `same`: the files whose targets already were the sources, told only where
// there were some, so that the usual sentence stays as it was.
std::string copiedText(const CopyResult& copied, const Path& folder, Language language)
{
    const std::string count = std::to_string(copied.copied);
    const std::string same = AlreadySameText(copied.same, language);
    if (language == Language::Japanese)
        return count + " 個のファイルを " + readable(folder) + " にコピーしました" + same + "。";
    return "Copied " + count + (copied.copied == 1 ? " file" : " files") + " to " +
           readable(folder) + same + ".";
}

std::string humanReport(const Options& options, const ComparisonResult& result,
                        const std::optional<CopyResult>& copied, Language language)
{
    const std::array<const PathList*, 4> lists = {&result.differing, &result.onlyInA,
                                                           &result.inBoth, &result.onlyInB};
    std::string report = "A: " + readable(options.folders[0]) + "\nB: " +
                         readable(options.folders[1]) + "\n";
    for (std::size_t k = 0; k < lists.size(); ++k)
        report += say(kListTitles[k], language) + ": " + std::to_string(lists[k]->size()) + "\n";
    // The names of the lists that tell a difference; those in both are
    // many and alike, and only counted.
    for (const std::size_t k : {0, 1, 3}) {
        if (lists[k]->empty())
            continue;
        report += "\n" + say(kListTitles[k], language) + ":\n";
        for (const Path& name : *lists[k])
            report += "  " + readable(name) + "\n";
    }
    if (copied)
        report += "\n" + copiedText(*copied, *options.copyTo, language) + "\n";
    return report;
}

std::string nameList(const Options& options, const ComparisonResult& result)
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

// The language of the user's locale: Japanese when the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "ja"; when none
// is set, the system's (on Windows, the language of the user's interface).
Language userLanguage()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string_view(value).starts_with("ja") ? Language::Japanese
                                                              : Language::English;
    }
    return SystemLanguage();
}

// Writes `text` to stdout; when that fails, says so on stderr, unless the
// reader closed the pipe: it stopped reading by its own choice, and knows.
// Answers whether all of it was written.
bool writeOutput(std::string_view text, Language language)
{
    const std::error_code failed = Write(Stream::Out, text);
    if (failed && failed != std::errc::broken_pipe) {
        Write(Stream::Err, "kestrim-compare: " +
                               FailedText(say(kWritingOutput, language), language) + "\n  " +
                               reasonLine(failed, language) + "\n");
    }
    return !failed;
}

} // namespace

int RunCommand(const std::vector<Path>& arguments)
{
    // A reader that stops early must not end a copy, nor keep its outcome
    // from the exit status.
    KeepGoingOnClosedPipes();
    const Language language = userLanguage();
    std::string wrong;
    const std::optional<Options> parsed = parse(arguments, language, wrong);
    if (!parsed) {
        Write(Stream::Err, "kestrim-compare: " + wrong + "\n\n" + usage(language));
        return kFailed;
    }
    const Options& options = *parsed;
    if (options.help)
        return writeOutput(usage(language), language) ? kSame : kFailed;

    // What Ctrl+C and the requests to end stop lives as long as their
    // handler.
    ComparisonMonitor comparison;
    CopyWatch copies;
    const InterruptGuard interrupt;

    const Path& a = options.folders[0];
    const Path& b = options.folders[1];
    // Ctrl+C where no run's flag was there to see it (while the folders
    // were read, or as a run ended) stops the command all the same.
    const auto interrupted = [&] {
        return reportFailure({Failure::Step::None, {},
                              std::make_error_code(std::errc::operation_canceled)},
                             language);
    };
    ComparisonResult result;
    if (options.recursive) {
        const CancelOnInterrupt cancel(comparison.cancelled);
        const ProgressLine progress(say(kComparing, language),
                                    [&comparison] { return comparisonProgress(comparison); });
        result = CompareTrees({.folderA = a,
                               .folderB = b,
                               .compareTimes = options.times,
                               .compareContents = options.content,
                               .threads = options.threads,
                               .outputFolder = options.copyTo.value_or(Path())},
                              &comparison);
    } else {
        // A lists every file that is not a folder and B only plain ones, as
        // File1 and File2 do in the window; both read at once, as the two
        // folders are often on different devices.
        DirectoryListing file1(DirectoryListing::Filter::AllFiles);
        DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
        Failure failureB;
        std::thread readB;
        try {
            readB = std::thread([&] { failureB = file2.setPath(b); });
        } catch (const std::system_error&) {
            // No thread to be had: B is read after A.
        }
        Failure failureA = file1.setPath(a);
        if (readB.joinable())
            readB.join();
        else
            failureB = file2.setPath(b);
        for (const Failure* failure : {&failureA, &failureB}) {
            if (*failure)
                return reportFailure(*failure, language);
        }
        if (Interrupted())
            return interrupted();

        const CancelOnInterrupt cancel(comparison.cancelled);
        const ProgressLine progress(say(kComparing, language),
                                    [&comparison] { return comparisonProgress(comparison); });
        result = RunComparison({.namesA = file1.names(),
                                .listingPathA = file1.path(),
                                .namesB = file2.names(),
                                .textA = a,
                                .textB = b,
                                .compareTimes = options.times,
                                .threads = options.threads,
                                .leftOutOfB = file2.leftOut(),
                                // Read a moment ago: what their readings
                                // learnt need not be asked again.
                                .statusesOfA = file1.statuses(),
                                .statusesOfB = file2.statuses(),
                                .contents = options.content
                                                ? ComparisonInput::Contents::Compare
                                                : ComparisonInput::Contents::Skip},
                               &comparison);
    }
    if (result.failure)
        return reportFailure(result.failure, language);
    if (Interrupted() && !options.copyTo)
        return interrupted();

    std::optional<CopyResult> copied;
    if (options.copyTo) {
        const CancelOnInterrupt cancel(copies.monitor.cancelled);
        const std::size_t total = result.differing.size();
        const ProgressLine progress(say(kCopying, language), [&copies, total] {
            return ProgressCount{copies.monitor.filesCopied, total};
        });
        copied = RunCopies(CopyRunKind::DifferingFiles, a, result.differing.paths(), *options.copyTo,
                           copies);
        if (copied->failure.reason == std::errc::operation_canceled)
            return reportFailure(copied->failure, language, copied);
    }

    // How many were copied, when all were: a failure tells it itself.
    const bool copyFailed = copied && copied->failure;
    const std::optional<CopyResult> copiedAll =
        copied && !copyFailed ? copied : std::nullopt;
    bool written;
    if (options.json) {
        written = writeOutput(jsonReport(options, result, copied), language);
    } else if (options.list) {
        written = writeOutput(nameList(options, result), language);
        // The names alone go to stdout, for the next program.
        if (copiedAll)
            Write(Stream::Err, copiedText(*copiedAll, *options.copyTo, language) + "\n");
    } else {
        written = writeOutput(humanReport(options, result, copiedAll, language), language);
    }
    if (copyFailed)
        return reportFailure(copied->failure, language, copied);
    // With --copy-to the copy is the job, and the status says how it went:
    // a report lost on the way (said on stderr) does not undo the copies.
    // Without it the report is the job.
    if (!written && !options.copyTo)
        return kFailed;
    const bool same = result.differing.empty() && result.onlyInA.empty() && result.onlyInB.empty();
    return same ? kSame : kDifferent;
}

} // namespace kestrim::cli
