// Form1's File command that saves A's listing.

#include "window/form1.h"

#include "listing/listfolder.h"
#include "listing/listingfile.h"
#include "qtpath/nativetext.h"
#include "window/backgroundrun.h"
#include "window/pathbox.h"
#include "window/platformservices.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <atomic>
#include <memory>

namespace kestrim {

// A's folder as Text1 names it, listed with the options ticked (the
// subfolders; the contents give each file's SHA-256), and saved where the
// user says, off the window's thread with the progress display and 中止.
void Form1::saveListingOfA()
{
    if (run_->running())
        return;
    const QString documents = documentsFolder();
    const QString name = QStringLiteral("一覧-%1%2")
                             .arg(QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyyMMdd-HHmmss")),
                                  QString::fromLatin1(kListingFileEnding));
    const std::optional<Path> chosen = services_.chooseSaveFile(
        this, QStringLiteral("一覧を保存"),
        nativePath(QDir::toNativeSeparators(QDir(documents).filePath(name))),
        {QStringLiteral("保存した一覧 (*%1)").arg(QString::fromLatin1(kListingFileEnding))});
    if (!chosen || chosen->empty())
        return;
    struct Job {
        ListFolderInput input;
        Path file;
        ComparisonMonitor monitor;
        Failure failure;
        std::size_t entries = 0;
    };
    auto job = std::make_shared<Job>();
    job->input = {.folder = ui_.text1->path(),
                  .recursive = sub_->isChecked(),
                  .hashes = cnt_->isChecked()};
    job->file = *chosen;
    run_->start(
        {[job] {
             job->failure =
                 SaveFolderListing(job->input, job->file, &job->monitor, job->entries);
         },
         [job] {
             const QLocale locale;
             const ComparisonMonitor& m = job->monitor;
             // Once the files are read for their hashes, how many MiB of
             // how many.
             if (const std::int64_t total = m.bytesToCompare; total > 0) {
                 constexpr std::int64_t kMiB = std::int64_t(1) << 20;
                 const std::int64_t done = m.bytesCompared;
                 return RunProgress{
                     QStringLiteral("一覧を作成しています（ハッシュ）。\n%1 / %2 MiB")
                         .arg(locale.toString(qlonglong(done / kMiB)),
                              locale.toString(qlonglong((total + kMiB - 1) / kMiB))),
                     done, total};
             }
             const std::size_t done = m.done;
             return RunProgress{QStringLiteral("一覧を作成しています。\n%1 / %2 件")
                                    .arg(locale.toString(qulonglong(done)),
                                         locale.toString(qulonglong(m.total.load()))),
                                std::int64_t(done), std::int64_t(m.total.load())};
         },
         [job] { job->monitor.cancelled = true; },
         [this, job] {
             if (job->failure && job->failure.reason != std::errc::operation_canceled)
                 reportFailure(job->failure, std::nullopt, QStringLiteral("一覧の保存"));
         }});
}

} // namespace kestrim
