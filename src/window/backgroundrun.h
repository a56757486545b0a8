#pragma once

#include "busycursor.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>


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

/// Runs a long piece of work on a worker thread while the window stays
/// alive: the busy cursor shows, and when the work has not ended after half a
/// second a progress display with 「中止」 appears over the window.
class BackgroundRun : public QObject {
    Q_OBJECT
public:
    /// How long a run goes on before its progress is shown.
    static constexpr int kProgressDelayMs = 500;

    explicit BackgroundRun(QWidget* window);
    /// Cancels the run under way and waits for it.
    ~BackgroundRun() override;

    bool running() const { return worker_.joinable(); }

    /// Starts `work` on a worker thread; one run at a time. `progress` is
    /// asked on the window's thread what to show; 「中止」 calls `cancel`, also
    /// on the window's thread, and the work is expected to end soon after.
    /// `then` runs on the window's thread once `work` has returned.
    void start(std::function<void()> work, std::function<RunProgress()> progress,
               std::function<void()> cancel, std::function<void()> then);

    /// Cancels the run under way, if any, and waits for its work to return.
    /// Its `then` does not run: the window is going away.
    void cancelAndWait();

    /// The progress display while it is shown, else null.
    QProgressDialog* progressDialog() const { return dialog_; }

signals:
    /// A run started (true) or ended (false).
    void runningChanged(bool running);

private:
    void showProgress();
    void updateProgress();
    void finish();

    QWidget* window_;
    std::thread worker_;
    std::function<RunProgress()> progress_;
    std::function<void()> cancel_;
    std::function<void()> then_;
    std::optional<BusyCursor> busy_;
    QTimer delay_;
    QTimer poll_;
    QPointer<QProgressDialog> dialog_;
    bool cancelling_ = false;
    // Counts runs, so that the queued end of one run never ends another.
    int generation_ = 0;
};

} // namespace kestrim
