#include "backgroundrun.h"

#include <QProgressDialog>
#include <QWidget>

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
    delay_.setSingleShot(true);
    delay_.setInterval(kProgressDelayMs);
    connect(&delay_, &QTimer::timeout, this, &BackgroundRun::showProgress);
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &BackgroundRun::updateProgress);
}

BackgroundRun::~BackgroundRun()
{
    cancelAndWait();
}

void BackgroundRun::start(std::function<void()> work, std::function<RunProgress()> progress,
                          std::function<void()> cancel, std::function<void()> then)
{
    if (running())
        return;
    progress_ = std::move(progress);
    cancel_ = std::move(cancel);
    then_ = std::move(then);
    cancelling_ = false;
    busy_.emplace();
    emit runningChanged(true);
    // The end is handed back to the window's thread as a queued call, which
    // Qt drops if this object is gone by then.
    const int generation = ++generation_;
    worker_ = std::thread([this, generation, work = std::move(work)] {
        work();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == generation_)
                    finish();
            },
            Qt::QueuedConnection);
    });
    delay_.start();
}

void BackgroundRun::cancelAndWait()
{
    if (!running())
        return;
    then_ = nullptr;
    if (cancel_)
        cancel_();
    worker_.join();
    ++generation_; // the queued end of this run finds nothing to do
    finish();
}

void BackgroundRun::showProgress()
{
    if (!running() || dialog_)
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
        if (cancelling_ || !running())
            return;
        cancelling_ = true;
        if (cancel_)
            cancel_();
        updateProgress();
    });
    dialog_ = dialog;
    updateProgress();
    dialog->show();
    poll_.start();
}

void BackgroundRun::updateProgress()
{
    if (!dialog_ || !progress_)
        return;
    const RunProgress now = progress_();
    QString text = now.text;
    if (cancelling_)
        text = QStringLiteral("中止しています…\n") + text;
    dialog_->setLabelText(text);
    const int value = now.total > 0 ? int(double(now.done) / double(now.total) * kBarSteps) : 0;
    dialog_->setValue(std::min(value, kBarSteps));
}

void BackgroundRun::finish()
{
    if (worker_.joinable())
        worker_.join();
    delay_.stop();
    poll_.stop();
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    busy_.reset();
    progress_ = nullptr;
    cancel_ = nullptr;
    const std::function<void()> then = std::exchange(then_, nullptr);
    emit runningChanged(false);
    if (then)
        then();
}

} // namespace kestrim
