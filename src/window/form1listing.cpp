// Form1's File command that takes a saved listing for B.

#include "window/form1.h"

#include "listing/listingfile.h"
#include "qtpath/nativetext.h"
#include "window/backgroundrun.h"
#include "window/pathbox.h"
#include "window/platformservices.h"

#include <QDir>
#include <QMessageBox>

#include <atomic>
#include <memory>

namespace kestrim {

bool Form1::namesSavedListing(const Path& path) const
{
    return listingB_ && !listingFileB_.empty() && path.native() == listingFileB_.native();
}

// The listing is read off the window's thread; once read, Text2 names it
// and File2 holds its names, and 「比較実行」 compares A with it. A file
// that is not a saved listing, or is refused, is told, and B stays as it
// was.
void Form1::compareWithSavedListing()
{
    if (run_->running())
        return;
    const QString documents = documentsFolder();
    const std::optional<Path> chosen = services_.chooseOpenFile(
        this, QStringLiteral("保存した一覧と比較"), nativePath(QDir::toNativeSeparators(documents)),
        {QStringLiteral("保存した一覧 (*%1)").arg(QString::fromLatin1(kListingFileEnding)),
         QStringLiteral("すべてのファイル (*)")});
    if (!chosen || chosen->empty())
        return;
    struct Job {
        Path file;
        std::shared_ptr<SavedListing> listing = std::make_shared<SavedListing>();
        ListingProblem problem;
        // A cancel drops the listing once read: a reading cannot be cut short.
        std::atomic<bool> cancelled{false};
    };
    auto job = std::make_shared<Job>();
    job->file = *chosen;
    run_->start({[job] { *job->listing = ReadListingFile(job->file, job->problem); },
                 [] {
                     return RunProgress{QStringLiteral("保存した一覧を読み込んでいます。"), 0, 0};
                 },
                 [job] { job->cancelled = true; },
                 [this, job] {
                     if (job->cancelled)
                         return;
                     if (job->problem) {
                         QMessageBox::warning(this, windowTitle(),
                                              QString::fromStdString(ListingProblemText(
                                                  job->problem, Language::Japanese)));
                         return;
                     }
                     listingB_ = std::move(job->listing);
                     listingFileB_ = job->file;
                     // The same text again changes nothing in the box: B's
                     // listing follows it all the same.
                     if (ui_.text2->path().native() == job->file.native())
                         followFolderB();
                     else
                         ui_.text2->setPath(job->file);
                 }});
}

} // namespace kestrim
