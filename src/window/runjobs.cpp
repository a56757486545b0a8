/*
 * Packs a comparison or a copy run into a `BackgroundJob` of four functions: the work, its
 * progress, the cancel and the end. Each job keeps its inputs, its counters and its result in one
 * shared struct that all four capture, so the struct lives as long as any of them does. The work
 * fills in the result; meanwhile the progress function reads the counters and the cancel sets a
 * flag beside them. The end hands the result on, so it must not run before the work has returned.
 */
#include "runjobs.h"

#include "countlabel.h"

#include "compare/treecomparison.h"
#include "listing/listingcomparison.h"
#include "qtpath/nativetext.h"
#include "window/resultlist.h"

#include <QLocale>

#include <memory>
#include <utility>

namespace kestrim {

BackgroundJob comparisonJob(ComparisonStart start, ComparisonTargets targets)
{
    // Made afresh for each call, so two runs share no counters and a cancel reaches only its own
    // run.
    struct Job {
        ComparisonStart start;
        ComparisonMonitor monitor;
        ComparisonResult result;
    };
    auto job = std::make_shared<Job>();
    job->start = std::move(start);
    BackgroundJob run = {
        [job] {
            const ComparisonStart& s = job->start;
            // Tested before the subfolder choice, because a saved listing covers both cases:
            // `subfolders` is passed on as `recursive`. With the two tests swapped, a recursive
            // run against a saved listing would walk `folderB`, which is then a file.
            if (s.listingB) {
                job->result = CompareWithListing(ListingSide::live(s.folderA),
                                                 ListingSide::saved(s.listingB, s.folderB),
                                                 {.recursive = s.subfolders,
                                                  .compareTimes = s.compareTimes,
                                                  .compareContents = s.contents,
                                                  .details = true,
                                                  .exclusions = s.exclusions,
                                                  .outputFolder = s.outputFolder},
                                                 &job->monitor);
                return;
            }
            if (s.subfolders) {
                job->result = CompareTrees({.folderA = s.folderA,
                                            .folderB = s.folderB,
                                            .compareTimes = s.compareTimes,
                                            .compareContents = s.contents,
                                            .outputFolder = s.outputFolder,
                                            .details = true,
                                            .exclusions = s.exclusions},
                                           &job->monitor);
                return;
            }
            // Both name snapshots are dereferenced here, so they must be set for a run with
            // neither subfolders nor a saved listing; the two branches above do not touch them.
            // The `listingB` filled in below is the snapshot of B's names, not the saved listing
            // that `ComparisonStart` calls by the same name.
            job->result = RunComparison({.namesA = *s.namesA,
                                         .listedFolderA = s.listedFolderA,
                                         .namesB = *s.namesB,
                                         .folderA = s.folderA,
                                         .folderB = s.folderB,
                                         .compareTimes = s.compareTimes,
                                         .contents = s.contents
                                                         ? ComparisonInput::Contents::Compare
                                                         : ComparisonInput::Contents::Skip,
                                         .details = true,
                                         .exclusions = s.exclusions,
                                         .listingA = s.namesA,
                                         .listingB = s.namesB},
                                        {.leftOutOfB = s.leftOutOfB}, &job->monitor);
        },
        [job] {
            const QLocale locale;
            // Once names and sizes are compared, the data of the pairs that
            // still look alike is.
            const std::int64_t bytesTotal = job->monitor.bytesToCompare;
            // A total above zero is what switches the display from counting files to counting
            // bytes, so the bar starts again on a new scale. Until then, and throughout a run that
            // sets no byte total, the file counts below are shown.
            if (bytesTotal > 0) {
                const std::int64_t bytes = job->monitor.bytesCompared;
                return RunProgress{QStringLiteral("ファイルの内容を比較しています。\n%1 / %2")
                                       .arg(locale.formattedDataSize(bytes),
                                            locale.formattedDataSize(bytesTotal)),
                                   bytes, bytesTotal};
            }
            const std::size_t done = job->monitor.done;
            const std::size_t total = job->monitor.total;
            const QString files = QStringLiteral("%1 / %2 個のファイル")
                                      .arg(locale.toString(qulonglong(done)),
                                           locale.toString(qulonglong(total)));
            if (!job->start.subfolders)
                return RunProgress{QStringLiteral("ファイルを比較しています。\n") + files,
                                   std::int64_t(done), std::int64_t(total)};
            // The total grows as folders are read: the bar shows how much of
            // what is known so far is done.
            const std::size_t folders = job->monitor.foldersRead;
            // The first `arg` fills the folder count before `files` is appended. The file counts
            // are already formatted text by then, so their digits cannot be taken for a
            // placeholder.
            return RunProgress{QStringLiteral("サブフォルダーも比較しています。\n"
                                              "%1 個のフォルダーを読みました。\n")
                                       .arg(locale.toString(qulonglong(folders)))
                                   + files,
                               std::int64_t(done), std::int64_t(total)};
        },
        [job] { job->monitor.cancelled = true; },
        [job, targets = std::move(targets)] {
            // The lists and the label are held as plain pointers, so they must still exist when
            // the run ends. The names are moved out of the result, which makes this a function to
            // call once: a second call would no longer have them to give.
            ComparisonResult& result = job->result;
            targets.list1->setNames(std::move(result.differing));
            targets.list2[0]->setNames(std::move(result.onlyInA));
            targets.list2[1]->setNames(std::move(result.inBoth));
            targets.list2[2]->setNames(std::move(result.onlyInB));
            const Failure& failure = result.failure;
            // `details` may be left empty, unlike `ended` and `report`. Moving the details out
            // leaves `failure` intact, as it refers to another member of the result and is still
            // needed below.
            if (targets.details)
                targets.details(std::move(result.details), failure);
            // A cancel arrives as a failure with this code, so there are three outcomes. If a
            // cancelled run found 12 differing files, the label shows 12, `ended` gets false and
            // nothing is reported. A real failure also gives false, but is reported and leaves the
            // label alone; success gives true and updates the label.
            const bool cancelled = failure.reason == std::errc::operation_canceled;
            // Cancelled, the count says what the partial list holds: the
            // count of the run before would tell of files no longer listed.
            if (!failure || cancelled)
                targets.label7->setCount(targets.list1->count());
            targets.ended(!failure);
            if (failure && !cancelled)
                targets.report(failure);
        },
    };
    // The patterns in force are always in view.
    if (!job->start.exclusionsShown.isEmpty()) {
        // The old function is moved into the new one's capture before the assignment replaces it,
        // so the wrapper calls the original and adds one line. The pattern text is copied, and the
        // bar's values pass through unchanged.
        run.progress = [counts = std::move(run.progress), shown = job->start.exclusionsShown] {
            RunProgress progress = counts();
            progress.text += QLatin1Char('\n') + shown;
            return progress;
        };
    }
    return run;
}

BackgroundJob copyJob(CopyRunKind kind, Path sourceFolder, std::vector<Path> names,
                      Path targetFolder, std::function<void(const Failure&, CopyCount)> report)
{
    struct Job {
        CopyRunKind kind;
        Path sourceFolder;
        std::vector<Path> names;
        Path targetFolder;
        CopyWatch watch;
        CopyResult result;
    };
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->sourceFolder = std::move(sourceFolder);
    job->names = std::move(names);
    job->targetFolder = std::move(targetFolder);
    return {
        [job] {
            job->result = RunCopies(job->kind, job->sourceFolder, job->names, job->targetFolder,
                                    job->watch);
        },
        [job] {
            const CopyWatch& watch = job->watch;
            // The byte total is read only once `sized` is set. Before that there is nothing to
            // measure against, so both bar values are 0.
            if (!watch.sized)
                return RunProgress{QStringLiteral("コピーするファイルを確かめています。"), 0, 0};
            const QLocale locale;
            const std::size_t done = watch.monitor.filesCopied;
            const std::size_t total = job->names.size();
            const std::int64_t bytes = watch.monitor.bytesCopied;
            const std::int64_t bytesTotal = watch.bytesTotal;
            QString text = QStringLiteral("ファイルをコピーしています。\n");
            // The number of files copied doubles as the index of the file in progress: with 1 of 3
            // done, `names[1]` is shown. When all 3 are done the index would lie past the end, so
            // no name is added.
            if (done < total)
                text += displayText(job->names[done]) + QLatin1Char('\n');
            text += QStringLiteral("%1 / %2 個のファイル、%3 / %4")
                        .arg(locale.toString(qulonglong(done)), locale.toString(qulonglong(total)),
                             locale.formattedDataSize(bytes), locale.formattedDataSize(bytesTotal));
            // The bar follows the bytes; with nothing but empty files, the files.
            return bytesTotal > 0 ? RunProgress{text, bytes, bytesTotal}
                                  : RunProgress{text, std::int64_t(done), std::int64_t(total)};
        },
        [job] { job->watch.monitor.cancelled = true; },
        [job, report = std::move(report)] {
            const CopyResult& result = job->result;
            // A run that copied everything, with no target that was its own source, ends without
            // calling `report`.
            if (result.failure || result.same != 0)
                report(result.failure, CopyCount{result.copied, result.total, result.same});
        },
    };
}

} // namespace kestrim
