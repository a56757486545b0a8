#include "cli/command.h"

#include "listingoperands.h"
#include "options.h"
#include "platform.h"
#include "progressline.h"
#include "reports.h"
#include "text.h"

#include "compare/comparisonrun.h"
#include "compare/treecomparison.h"
#include "copy/copyrun.h"
#include "failuretext/failuretext.h"
#include "fs/directorylisting.h"
#include "listing/listfolder.h"
#include "listing/listingfile.h"
#include "parallel/threadsource.h"
#include "report/report.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrim::cli {

namespace {

const Words kComparing = {"比較中", "comparing"};
const Words kCopying = {"コピー中", "copying"};
const Words kListing = {"一覧を作成中", "listing"};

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

// Lists `folder` and saves the listing in `file`.
int saveListing(const Options& options, ComparisonMonitor& monitor, Language language)
{
    const Path& folder = options.folders[0];
    const Path& file = *options.saveListing;
    const CancelOnInterrupt cancel(monitor.cancelled);
    Failure failure;
    std::size_t entries = 0;
    {
        const ProgressLine progress(Say(kListing, language),
                                    [&monitor] { return comparisonProgress(monitor); });
        failure = SaveFolderListing({.folder = folder,
                                     .recursive = options.recursive,
                                     .hashes = options.content,
                                     .threads = options.threads},
                                    file, &monitor, entries);
    }
    if (failure)
        return ReportFailure(failure, language);
    const std::string count = std::to_string(entries);
    const std::string shownFolder = ReadableText(NameBytes(folder));
    const std::string shownFile = ReadableText(NameBytes(file));
    const std::string said = language == Language::Japanese
        ? shownFolder + " の一覧（" + count + " 項目）を " + shownFile + " に保存しました。\n"
        : "Saved the listing of " + shownFolder + " (" + count + " entries) in " + shownFile
            + ".\n";
    return WriteOutput(said, language) ? kSame : kFailed;
}

} // namespace

int RunCommand(const std::vector<Path>& arguments)
{
    // A reader that stops early must not end a copy, nor keep its outcome
    // from the exit status.
    KeepGoingOnClosedPipes();
    const Language language = userLanguage();
    std::string wrong;
    const std::optional<Options> parsed = ParseOptions(arguments, language, wrong);
    if (!parsed) {
        Write(Stream::Err, "kestrim-compare: " + wrong + "\n\n" + Usage(language));
        return kFailed;
    }
    const Options& options = *parsed;
    if (options.help)
        return WriteOutput(Usage(language), language) ? kSame : kFailed;

    // --threads N: N threads in all, this one among them, for everything
    // the run does at once.
    struct ThreadLimit {
        unsigned before = ThreadSource::shared().limit();
        explicit ThreadLimit(unsigned threads)
        {
            if (threads != 0)
                ThreadSource::shared().setLimit(threads - 1);
        }
        ~ThreadLimit() { ThreadSource::shared().setLimit(before); }
        ThreadLimit(const ThreadLimit&) = delete;
        ThreadLimit& operator=(const ThreadLimit&) = delete;
    } const threadLimit(options.threads);

    // What Ctrl+C and the requests to end stop lives as long as their
    // handler.
    ComparisonMonitor comparison;
    CopyWatch copies;
    const InterruptGuard interrupt;

    if (options.saveListing)
        return saveListing(options, comparison, language);

    const Path& a = options.folders[0];
    const Path& b = options.folders[1];
    // Ctrl+C where no run's flag was there to see it (while the folders
    // were read, or as a run ended) stops the command all the same.
    const auto interrupted = [&] {
        return ReportFailure({Failure::Step::None, {},
                              std::make_error_code(std::errc::operation_canceled)},
                             language);
    };
    const bool details = options.details || options.report;
    ComparisonResult result;
    // Either side a saved listing: read, and checked against what the
    // options ask of it, before anything is compared.
    std::optional<std::pair<ListingSide, ListingSide>> sides;
    {
        const CancelOnInterrupt cancel(comparison.cancelled);
        OperandsWrong operands;
        sides = ReadListingOperands(options, language, operands, &comparison.cancelled);
        if (!operands.option.empty()) {
            Write(Stream::Err, "kestrim-compare: " + operands.option + "\n\n" + Usage(language));
            return kFailed;
        }
        if (!operands.listing.empty()) {
            Write(Stream::Err, "kestrim-compare: " + operands.listing + "\n");
            return kFailed;
        }
        if (operands.failure)
            return ReportFailure(operands.failure, language);
    }
    if (sides) {
        if (Interrupted())
            return interrupted();
        const CancelOnInterrupt cancel(comparison.cancelled);
        const ProgressLine progress(Say(kComparing, language),
                                    [&comparison] { return comparisonProgress(comparison); });
        result = CompareWithListing(sides->first, sides->second,
                                    {.recursive = options.recursive,
                                     .compareTimes = options.times,
                                     .compareContents = options.content,
                                     .details = details,
                                     .exclusions = options.exclusions,
                                     .outputFolder = options.copyTo.value_or(Path()),
                                     .threads = options.threads},
                                    &comparison);
    } else if (options.recursive) {
        const CancelOnInterrupt cancel(comparison.cancelled);
        const ProgressLine progress(Say(kComparing, language),
                                    [&comparison] { return comparisonProgress(comparison); });
        result = CompareTrees({.folderA = a,
                               .folderB = b,
                               .compareTimes = options.times,
                               .compareContents = options.content,
                               .threads = options.threads,
                               .outputFolder = options.copyTo.value_or(Path()),
                               .details = details,
                               .exclusions = options.exclusions},
                              &comparison);
    } else {
        // A lists every file that is not a folder and B only plain ones, as
        // File1 and File2 do in the window; both read at once, as the two
        // folders are often on different devices.
        DirectoryListing file1(DirectoryListing::Filter::AllFiles);
        DirectoryListing file2(DirectoryListing::Filter::PlainFiles);
        Failure failureA;
        Failure failureB;
        RunBothAtOnce(
            ThreadSource::shared(), options.threads == 1, [&] { failureA = file1.setPath(a); },
            [&] { failureB = file2.setPath(b); });
        for (const Failure* failure : {&failureA, &failureB}) {
            if (*failure)
                return ReportFailure(*failure, language);
        }
        if (Interrupted())
            return interrupted();

        const CancelOnInterrupt cancel(comparison.cancelled);
        const ProgressLine progress(Say(kComparing, language),
                                    [&comparison] { return comparisonProgress(comparison); });
        result = RunComparison({.namesA = file1.names(),
                                .listedFolderA = file1.path(),
                                .namesB = file2.names(),
                                .folderA = a,
                                .folderB = b,
                                .compareTimes = options.times,
                                .threads = options.threads,
                                .contents = options.content
                                                ? ComparisonInput::Contents::Compare
                                                : ComparisonInput::Contents::Skip,
                                .details = details,
                                .exclusions = options.exclusions,
                                // The lists outlive the listings here: they
                                // keep the names they hold.
                                .listingA = file1.sharedNames(),
                                .listingB = file2.sharedNames()},
                               // Read a moment ago: what their readings
                               // learnt need not be asked again, nor the
                               // folders read again.
                               {.leftOutOfB = file2.leftOut(),
                                .statusesOfA = file1.statuses(),
                                .statusesOfB = file2.statuses(),
                                .listingOfA = file1.whole(),
                                .listingOfB = file2.whole()},
                               &comparison);
    }
    if (details && !result.failure && !Interrupted()) {
        const CancelOnInterrupt cancel(comparison.cancelled);
        ReadOneSidedDetails(a, b, result, &comparison.cancelled);
    }
    // The report tells what was found, even where the run stopped early.
    if (options.report) {
        const ReportHeading heading{DisplayName(a), DisplayName(b),
                                    OptionsText(options.times, options.content, options.recursive,
                                                options.exclusions ? options.exclusions->texts()
                                                                   : std::vector<std::string>()),
                                    LocalTimeText(std::time(nullptr)),
                                    result.failure ? StoppedText(result.failure, language) : ""};
        const Failure failure = WriteReport(*options.report, *ReportFormatFor(*options.report),
                                            heading, ResultRows(result));
        if (failure && !result.failure)
            return ReportFailure(failure, language);
    }
    if (result.failure)
        return ReportFailure(result.failure, language);
    if (Interrupted() && !options.copyTo)
        return interrupted();

    std::optional<CopyResult> copied;
    if (options.copyTo) {
        const CancelOnInterrupt cancel(copies.monitor.cancelled);
        const std::size_t total = result.differing.size();
        const ProgressLine progress(Say(kCopying, language), [&copies, total] {
            return ProgressCount{copies.monitor.filesCopied, total};
        });
        copied = RunCopies(CopyRunKind::DifferingFiles, a, result.differing.paths(), *options.copyTo,
                           copies);
        if (copied->failure.reason == std::errc::operation_canceled)
            return ReportFailure(copied->failure, language, copied);
    }

    // How many were copied, when all were: a failure tells it itself.
    const bool copyFailed = copied && copied->failure;
    const std::optional<CopyResult> copiedAll =
        copied && !copyFailed ? copied : std::nullopt;
    bool written;
    if (options.json) {
        written = WriteOutput(JsonReport(options, result, copied), language);
    } else if (options.list) {
        written = WriteOutput(NameList(options, result), language);
        // The names alone go to stdout, for the next program.
        if (copiedAll)
            Write(Stream::Err, CopiedText(*copiedAll, *options.copyTo, language) + "\n");
    } else {
        written = WriteOutput(TextReport(options, result, copiedAll, language), language);
    }
    if (copyFailed)
        return ReportFailure(copied->failure, language, copied);
    // With --copy-to the copy is the job, and the status says how it went:
    // a report lost on the way (said on stderr) does not undo the copies.
    // Without it the report is the job.
    if (!written && !options.copyTo)
        return kFailed;
    const bool same = result.differing.empty() && result.onlyInA.empty() && result.onlyInB.empty();
    return same ? kSame : kDifferent;
}

} // namespace kestrim::cli
