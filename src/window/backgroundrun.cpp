#include "window/backgroundrun.h"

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

// A run begins held or working, a held one gets its work or is abandoned,
// work is cancelled or abandoned (also once cancelled), and any run ends.
// Checked in every build: the tests run one with QT_NO_DEBUG, where a
// Q_ASSERT would be compiled out.
void BackgroundRun::moveTo(State next)
{
    const auto allowed = [](State from, State to) {
        switch (to) {
        case State::Idle:
            return from != State::Idle;
        case State::Held:
            return from == State::Idle;
        case State::Working:
            return from == State::Idle || from == State::Held;
        case State::Cancelling:
            return from == State::Working;
        case State::Abandoned:
            return from == State::Working || from == State::Cancelling;
        case State::HeldAbandoned:
            return from == State::Held;
        }
        return false;
    };
    if (!allowed(state_, next))
        qFatal("BackgroundRun: no move from state %d to state %d", int(state_), int(next));
    state_ = next;
}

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
    if (state_ != State::Idle && state_ != State::Held)
        return;
    job_ = std::move(job);
    if (state_ == State::Held) {
        // The run goes on as it was, its progress display too.
        moveTo(State::Working);
        watcher_.setFuture(QtConcurrent::run(&worker_, job_.work));
        updateProgress();
        return;
    }
    begin(State::Working);
    watcher_.setFuture(QtConcurrent::run(&worker_, job_.work));
}

void BackgroundRun::hold(RunProgress waiting)
{
    if (state_ != State::Idle)
        return;
    job_ = {};
    job_.progress = [waiting] { return waiting; };
    begin(State::Held);
}

void BackgroundRun::begin(State first)
{
    moveTo(first);
    busy_.emplace();
    emit runningChanged(true);
    delay_.start();
}

void BackgroundRun::cancelAndWait()
{
    if (state_ == State::Idle)
        return;
    job_.then = nullptr;
    if (job_.cancel)
        job_.cancel();
    if (!held())
        watcher_.waitForFinished();
    finish();
}

void BackgroundRun::abandon()
{
    switch (state_) {
    case State::Idle:
    case State::HeldAbandoned:
        return;
    case State::Held:
        job_.then = nullptr;
        moveTo(State::HeldAbandoned);
        // Ends once the window's close that asked for it has returned: a
        // close cannot start another while it runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (state_ == State::HeldAbandoned)
                    finish();
            },
            Qt::QueuedConnection);
        return;
    case State::Working:
        job_.then = nullptr;
        moveTo(State::Abandoned);
        if (job_.cancel)
            job_.cancel();
        break;
    case State::Cancelling:
        job_.then = nullptr;
        moveTo(State::Abandoned);
        break;
    case State::Abandoned:
        break;
    }
    delay_.stop();
    showProgress();
    updateProgress();
}

void BackgroundRun::showProgress()
{
    if (state_ == State::Idle || dialog_)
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
        if (state_ == State::Held)
            return finish();
        if (state_ != State::Working)
            return;
        moveTo(State::Cancelling);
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
    if (state_ == State::Cancelling || abandoned())
        text = QStringLiteral("中止しています…\n") + text;
    dialog_->setLabelText(text);
    const int value = now.total > 0 ? int(double(now.done) / double(now.total) * kBarSteps) : 0;
    dialog_->setValue(std::min(value, kBarSteps));
}

// Once the work has returned: from the watcher, or from cancelAndWait, after
// which the watcher's own report finds the run over.
void BackgroundRun::finish()
{
    if (state_ == State::Idle)
        return;
    const bool wasAbandoned = abandoned();
    moveTo(State::Idle);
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
    if (wasAbandoned)
        emit abandonedRunEnded();
    if (then)
        then();
}

} // namespace kestrim
