// Form1's File commands on the last comparison: its details window and its
// report.

#include "window/form1.h"

#include "runjobs.h"

#include "failuretext/failuretext.h"
#include "qtpath/nativetext.h"
#include "report/report.h"
#include "window/backgroundrun.h"
#include "window/detailswindow.h"
#include "window/platformservices.h"
#include "window/resultlist.h"

#include <QDir>
#include <QLocale>

#include <atomic>
#include <ctime>

namespace kestrim {

/// What the last comparison read, beside the lists that hold its names, and
/// what it compared.
struct Form1::LastComparison {
    // Filled by the comparison. The one-sided part may be added later by withOneSidedDetails,
    // whose job writes into this same object.
    ComparisonDetails details;
    Path folderA;
    Path folderB;
    bool times = false;
    bool contents = false;
    bool subfolders = false;
    // The patterns that left files out, where there were any.
    std::vector<std::string> exclusions;
    // False when the comparison ran to its end; otherwise it carries the step, path and reason
    // that stopped() turns into text.
    Failure failure;
    // Its lists, as the window holds them.
    ResultRows::Parts parts{};

    // Built anew on each call from the pointers in `parts`, so it reflects what the window's lists
    // hold at that moment.
    ResultRows rows() const { return ResultRows(parts); }

    std::string options() const { return OptionsText(times, contents, subfolders, exclusions); }

    // Why it ended early, or nothing.
    std::string stopped() const
    {
        if (!failure)
            return {};
        // A cancel has a wording of its own, with no step or path, because nothing went wrong with
        // a file.
        if (failure.reason == std::errc::operation_canceled)
            return std::string(CancelledText(Language::Japanese));
        // Null when the program has no wording of its own for the reason; the error code's own
        // message is used then.
        const char* own = OwnReasonText(failure.reason, Language::Japanese);
        return FailedText(StepText(failure.step, Language::Japanese), Language::Japanese) + " "
            + DisplayName(failure.path) + " "
            + std::string(ReasonHeading(Language::Japanese))
            + (own ? std::string(own) : failure.reason.message());
    }
};

// Replaces the last comparison as a whole. The object is filled before `last_` takes it, and a job
// still holding the former one keeps that alive through its shared pointer.
void Form1::keepComparison(ComparisonDetails&& details, const Failure& failure,
                           const ComparisonStart& start)
{
    auto last = std::make_shared<LastComparison>();
    last->details = std::move(details);
    last->folderA = start.folderA;
    last->folderB = start.folderB;
    last->times = start.compareTimes;
    last->contents = start.contents;
    last->subfolders = start.subfolders;
    if (start.exclusions)
        last->exclusions = start.exclusions->texts();
    last->failure = failure;
    // These are pointers, not copies: four into the window's lists and one into this object's own
    // `details`. The object must therefore stay where it was allocated; a copy of it would still
    // point at the first one's details.
    last->parts = {&ui_.list1->names(), &ui_.list2[1]->names(), &ui_.list2[0]->names(),
                   &ui_.list2[2]->names(), &last->details};
    last_ = std::move(last);
    dtl_->setEnabled(true);
    sav_->setEnabled(true);
    // The details window shows the new lists at once (those of the last
    // comparison are gone), and once open, what they hold on one side alone
    // too.
    if (!detailsWindow_)
        return;
    refreshDetailsWindow();
    // A hidden window gets no extra reading here; showDetails asks for it when the window is next
    // opened.
    if (detailsWindow_->isVisible())
        withOneSidedDetails([this] { refreshDetailsWindow(); });
}

// Needs both `last_` and `detailsWindow_` to be set, as it uses them unchecked.
void Form1::refreshDetailsWindow()
{
    const LastComparison& last = *last_;
    // The three texts go in with one arg() call, so a folder name that itself contains "%2" is not
    // taken for a placeholder.
    QString title = QStringLiteral("A: %1  B: %2  (%3)")
                        .arg(displayText(last.folderA), displayText(last.folderB),
                             QString::fromStdString(last.options()));
    if (last.failure)
        title += QStringLiteral(" - 途中で終わった比較");
    detailsWindow_->showComparison(last.rows(), last.folderA, last.folderB, title);
}

// The sizes and times of the files on one side alone, which the comparison
// did not read, are read once, off the window's thread, before `then`.
void Form1::withOneSidedDetails(std::function<void()> then)
{
    // The request is dropped, not queued: while another run is under way `then` is never called.
    if (!last_ || run_->running())
        return;
    // With the details already read, `then` runs before this function returns; otherwise it runs
    // later, when the job ends. It must therefore not hold references to the caller's locals.
    if (last_->details.oneSidedRead) {
        then();
        return;
    }
    // Shared by the four functions handed to the run. The two atomics carry the cancel request to
    // the worker and its progress back.
    struct Job {
        std::shared_ptr<LastComparison> last;
        std::atomic<bool> cancelled{false};
        std::atomic<std::size_t> done{0};
    };
    auto job = std::make_shared<Job>();
    job->last = last_;
    // With 3 names only in A and 2 only in B the total is 5, and the progress text counts up as "1
    // / 5".
    const std::size_t total = last_->parts.onlyInA->size() + last_->parts.onlyInB->size();
    run_->start({[job] {
                     LastComparison& last = *job->last;
                     ReadOneSidedDetails(last.folderA, last.folderB, *last.parts.onlyInA,
                                         *last.parts.onlyInB, last.details, &job->cancelled,
                                         &job->done);
                 },
                 [job, total] {
                     const QLocale locale;
                     const std::size_t done = job->done;
                     return RunProgress{QStringLiteral("ファイルの情報を読んでいます。\n%1 / %2 "
                                                       "個のファイル")
                                            .arg(locale.toString(qulonglong(done)),
                                                 locale.toString(qulonglong(total))),
                                        std::int64_t(done), std::int64_t(total)};
                 },
                 [job] { job->cancelled = true; },
                 [job, then = std::move(then)] {
                     // If the reading ended without setting the flag, what was asked for is given
                     // up, and the next request reads again.
                     if (job->last->details.oneSidedRead)
                         then();
                 }});
}

void Form1::showDetails()
{
    if (!last_)
        return;
    withOneSidedDetails([this] {
        // Made on first use and kept afterwards, so the position is set only once and later
        // openings leave it where the user put it. The window is its parent and deletes it.
        if (!detailsWindow_) {
            detailsWindow_ = new DetailsWindow(services_, this);
            // Beside the window, where it does not cover it.
            detailsWindow_->move(frameGeometry().topRight() + QPoint(8, 0));
        }
        refreshDetailsWindow();
        detailsWindow_->show();
        detailsWindow_->raise();
        detailsWindow_->activateWindow();
    });
}

void Form1::saveResult()
{
    // Checked before the dialog as well as in withOneSidedDetails, so that the user is not asked
    // for a file name when the save would then be dropped.
    if (!last_ || run_->running())
        return;
    const QString documents = documentsFolder();
    // A comparison that stopped early says so in the name.
    const std::string name = DefaultReportName(std::time(nullptr), !last_->failure);
    // The view as char8_t marks the name's bytes as UTF-8 for Path.
    const Path suggested = JoinPath(nativePath(QDir::toNativeSeparators(documents)),
                                    Path(std::u8string_view(
                                        reinterpret_cast<const char8_t*>(name.data()), name.size())));
    const std::optional<Path> chosen = services_.chooseSaveFile(
        this, QStringLiteral("結果を保存"), suggested,
        {QStringLiteral("CSV (Excel) (*.csv)"), QStringLiteral("HTML (*.html)")});
    if (!chosen || chosen->empty())
        return;
    // Where the one-sided details had to be read first, this starts the second run from the
    // finishing function of the first, so the run must accept a new start there.
    withOneSidedDetails([this, file = *chosen] {
        struct Job {
            std::shared_ptr<LastComparison> last;
            Path file;
            ReportHeading heading;
            std::atomic<bool> cancelled{false};
            std::atomic<std::size_t> done{0};
            Failure failure;
        };
        auto job = std::make_shared<Job>();
        job->last = last_;
        job->file = file;
        // The heading's texts are made here, before the worker starts, and the time in it is that
        // of the save, not of the comparison.
        job->heading = {DisplayName(last_->folderA), DisplayName(last_->folderB),
                        last_->options(), LocalTimeText(std::time(nullptr)), last_->stopped()};
        const std::size_t total = last_->rows().size();
        run_->start({[job] {
                         // The format follows from the chosen file name; a name that yields no
                         // format is written as CSV.
                         job->failure = WriteReport(
                             job->file, ReportFormatFor(job->file).value_or(ReportFormat::Csv),
                             job->heading, job->last->rows(), &job->cancelled, &job->done);
                     },
                     [job, total] {
                         const QLocale locale;
                         const std::size_t done = job->done;
                         return RunProgress{QStringLiteral("結果を保存しています。\n%1 / %2 件")
                                                .arg(locale.toString(qulonglong(done)),
                                                     locale.toString(qulonglong(total))),
                                            std::int64_t(done), std::int64_t(total)};
                     },
                     [job] { job->cancelled = true; },
                     [this, job] {
                         // A cancelled save ends silently, since the user asked for it, and so
                         // does a successful one; other failures are shown.
                         if (job->failure
                             && job->failure.reason != std::errc::operation_canceled)
                             reportFailure(job->failure, std::nullopt,
                                           QStringLiteral("結果の保存"));
                     }});
    });
}

} // namespace kestrim
