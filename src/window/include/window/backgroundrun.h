#pragma once

#include "window/busycursor.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace kestrim {

/// What the progress display shows of a run.
struct RunProgress {
    /// What is being done, with the counts in words.
    QString text;
    /// How far the run is, as a part of `total`.
    std::int64_t done = 0;
    std::int64_t total = 0;
};

/// A piece of work for BackgroundRun, and what the window does around it.
struct BackgroundJob {
    /// Runs on the worker thread.
    std::function<void()> work;
    /// Asked on the window's thread what the progress display shows.
    std::function<RunProgress()> progress;
    /// Asks the work to end soon; called on the window's thread.
    std::function<void()> cancel;
    /// Runs on the window's thread once `work` has returned.
    std::function<void()> then;
};

/// Runs a long piece of work on a worker thread of its own while the window
/// stays alive: the busy cursor shows, and when the work has not ended after
/// half a second a progress display with 「中止」 appears over the window.
class BackgroundRun : public QObject {
    Q_OBJECT
public:
    /// How long a run goes on before its progress is shown.
    static constexpr int kProgressDelayMs = 500;
    /// How often the progress display reads the run's counts.
    static constexpr int kRefreshMs = 100;

    explicit BackgroundRun(QWidget* window);
    /// Cancels the run under way and waits for it.
    ~BackgroundRun() override;

    bool running() const { return state_ != State::Idle; }

    /// Starts `job`; one run at a time, or the one held. 「中止」 calls its
    /// `cancel`, and the work is expected to end soon after.
    void start(BackgroundJob job);

    /// Starts a run whose work is not known yet, as when it waits for what
    /// it will read: it is under way as any run is (busy cursor, progress
    /// showing `waiting` after half a second), until start() gives it its
    /// job. 「中止」, abandon() or cancelAndWait() end it with no work done.
    void hold(RunProgress waiting);
    bool held() const { return state_ == State::Held || state_ == State::HeldAbandoned; }

    /// Cancels the run under way, if any, and waits for its work to return.
    /// Its `then` does not run: the window is going away.
    void cancelAndWait();

    /// Asks the run under way, if any, to stop, and returns at once: the
    /// progress display shows at once that it is stopping, the window goes on
    /// answering, and runningChanged(false) comes once the work has returned,
    /// then abandonedRunEnded(). Its `then` does not run: the window is going
    /// away.
    void abandon();
    /// Whether the run under way has been abandoned.
    bool abandoned() const
    {
        return state_ == State::Abandoned || state_ == State::HeldAbandoned;
    }

    /// The progress display while it is shown, else null.
    QProgressDialog* progressDialog() const { return dialog_; }

signals:
    /// A run started (true) or ended (false).
    void runningChanged(bool running);
    /// A run that abandon() stopped has ended, just after runningChanged(false).
    void abandonedRunEnded();

private:
    /// Where a run is. The moves between them are few (moveTo); any other
    /// is a fault of this class.
    enum class State {
        Idle,          // no run
        Held,          // under way without its work, until start() gives it
        Working,       // the work runs
        Cancelling,    // the work runs, asked to stop by 「中止」
        Abandoned,     // the work runs, asked to stop; its `then` is dropped
        HeldAbandoned, // held, and ends once the close that asked has returned
    };
    void moveTo(State next);

    void begin(State first);
    void showProgress();
    void updateProgress();
    void finish();

    QWidget* window_;
    QThreadPool worker_;
    QFutureWatcher<void> watcher_;
    BackgroundJob job_;
    State state_ = State::Idle;
    std::optional<BusyCursor> busy_;
    QTimer delay_;
    // The counts are atomics that the work bumps many thousand times a
    // second; the display reads them at its own pace.
    QTimer refresh_;
    QPointer<QProgressDialog> dialog_;
};

} // namespace kestrim
