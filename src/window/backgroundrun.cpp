#include "backgroundrun.h"

#include <QProgressDialog>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace kestrim {

namespace {

// The bar's range; the counts themselves are in the text.
constexpr int kBarSteps = 1000;

} // namespace

BackgroundRun::BackgroundRun(QWidget* window)
    : QObject(window)
    , window_(window)
{
    worker_.setMaxThreadCount(1);
    // The end of the work comes back on the window's thread; a watcher
    // given a new run no longer reports the old one.
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &BackgroundRun::finish);
    delay_.setSingleShot(true);
    delay_.setInterval(kProgressDelayMs);
    connect(&delay_, &QTimer::timeout, this, &BackgroundRun::showProgress);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &BackgroundRun::updateProgress);
}

BackgroundRun::~BackgroundRun()
{
    cancelAndWait();
}

void BackgroundRun::start(BackgroundJob job)
{
    if (running_ && (!held_ || cancelling_))
        return;
    job_ = std::move(job);
    if (held_) {
        // The run goes on as it was, its progress display too.
        held_ = false;
        watcher_.setFuture(QtConcurrent::run(&worker_, job_.work));
        updateProgress();
        return;
    }
    begin();
    watcher_.setFuture(QtConcurrent::run(&worker_, job_.work));
}

void BackgroundRun::hold(RunProgress waiting)
{
    if (running_)
        return;
    job_ = {};
    job_.progress = [waiting] { return waiting; };
    held_ = true;
    begin();
}

void BackgroundRun::begin()
{
    running_ = true;
    cancelling_ = false;
    busy_.emplace();
    emit runningChanged(true);
    delay_.start();
}

void BackgroundRun::cancelAndWait()
{
    if (!running_)
        return;
    job_.then = nullptr;
    if (job_.cancel)
        job_.cancel();
    if (!held_)
        watcher_.waitForFinished();
    finish();
}

void BackgroundRun::abandon()
{
    if (!running_)
        return;
    job_.then = nullptr;
    if (held_) {
        cancelling_ = true;
        // Ends once the window's close that asked for it has returned: a
        // close cannot start another while it runs.
        QMetaObject::invokeMethod(this, &BackgroundRun::finish, Qt::QueuedConnection);
        return;
    }
    if (!cancelling_) {
        cancelling_ = true;
        if (job_.cancel)
            job_.cancel();
    }
    delay_.stop();
    showProgress();
    updateProgress();
}

void BackgroundRun::showProgress()
{
    if (!running_ || dialog_)
        return;
    auto* dialog = new QProgressDialog(window_);
    dialog->setObjectName(QStringLiteral("Progress"));
    dialog->setWindowTitle(window_->windowTitle());
    // The window's own font, already loaded: a first use of another
    // Japanese font would hold the window's thread while it loads.
    dialog->setFont(window_->font());
    dialog->setCancelButtonText(QStringLiteral("中止"));
    dialog->setRange(0, kBarSteps);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // The window's inputs are locked while the run goes on; the lists stay
    // readable and the window can be moved.
    dialog->setWindowModality(Qt::NonModal);
    dialog->setMinimumWidth(360);
    connect(dialog, &QProgressDialog::canceled, this, [this] {
        if (cancelling_ || !running_)
            return;
        if (held_)
            return finish();
        cancelling_ = true;
        if (job_.cancel)
            job_.cancel();
        updateProgress();
    });
    dialog_ = dialog;
    updateProgress();
    dialog->show();
    refresh_.start();
}

void BackgroundRun::updateProgress()
{
    if (!dialog_ || !job_.progress)
        return;
    const RunProgress now = job_.progress();
    QString text = now.text;
    if (cancelling_)
        text = QStringLiteral("中止しています…\n") + text;
    dialog_->setLabelText(text);
    const int value = now.total > 0 ? int(double(now.done) / double(now.total) * kBarSteps) : 0;
    dialog_->setValue(std::min(value, kBarSteps));
}

// Once the work has returned: from the watcher, or from cancelAndWait, after
// which the watcher's own report finds the run over.
void BackgroundRun::finish()
{
    if (!running_)
        return;
    running_ = false;
    held_ = false;
    delay_.stop();
    refresh_.stop();
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    busy_.reset();
    const std::function<void()> then = std::exchange(job_, {}).then;
    emit runningChanged(false);
    if (then)
        then();
}

} // namespace kestrim
