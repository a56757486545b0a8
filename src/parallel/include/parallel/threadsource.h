#pragma once

// The threads that a run draws on. Every thread that reads or compares
// beside the thread that starts a run comes from one source, whose limit
// holds for everything the run does at once: a walk's folders, the lookups
// of each folder, the data read, the names paired.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kestrim {

class ThreadSource {
public:
    /// The most threads a source makes unless told otherwise: with the
    /// thread that starts the run, 64 in all.
    static constexpr unsigned kDefaultLimit = 63;

    explicit ThreadSource(unsigned limit = kDefaultLimit);
    /// Waits for the tasks started to end, then for the threads.
    ~ThreadSource();
    ThreadSource(const ThreadSource&) = delete;
    ThreadSource& operator=(const ThreadSource&) = delete;

    /// The process's own, which every run draws on unless given another.
    /// It is never destroyed: a thread still waiting for a request of a
    /// run let go by a cancel holds up no exit.
    static ThreadSource& shared();

    /// How many threads the source may make. Lowering it ends no thread; it
    /// makes no more until fewer than the new limit are left.
    void setLimit(unsigned limit);
    unsigned limit() const;

    /// Runs `task` on a thread of the source at once: one that is idle, or a
    /// new one while the source has fewer than its limit. False where none
    /// is to be had (the limit is reached and every thread busy, or the
    /// system gives no more: a limit on the user's processes, no room for a
    /// stack); the caller then does the work itself. A task never waits for
    /// a task that was not started, so none waits for a thread.
    [[nodiscard]] bool tryStart(std::function<void()> task);

    /// The threads the source has (busy and idle), and the most it had busy
    /// at once as it started a task, since `resetPeak` (tasks still ending
    /// then count only once it starts another).
    unsigned threads() const;
    unsigned peak() const;
    void resetPeak();

private:
    void serve(std::function<void()> task);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> handed_;
    std::vector<std::thread> threads_;
    unsigned limit_;
    unsigned idle_ = 0;
    unsigned busy_ = 0;
    unsigned peak_ = 0;
    bool ending_ = false;
};

/// Runs `first` on this thread and `second` on a thread of `source` at once,
/// or one after the other here where `source` gives none or `oneThread`
/// asks for no other; returns when both are over.
template <typename First, typename Second>
void RunBothAtOnce(ThreadSource& source, bool oneThread, First&& first, Second&& second)
{
    struct Other {
        std::mutex mutex;
        std::condition_variable over;
        bool done = false;
    } other;
    const bool started = !oneThread && source.tryStart([&] {
        second();
        const std::lock_guard lock(other.mutex);
        other.done = true;
        other.over.notify_all();
    });
    first();
    if (!started) {
        second();
        return;
    }
    std::unique_lock lock(other.mutex);
    other.over.wait(lock, [&] { return other.done; });
}

} // namespace kestrim
