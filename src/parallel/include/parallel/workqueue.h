#pragma once

// A queue of tasks, which may add tasks to it, taken by threads drawn from
// a ThreadSource as tasks wait: a walk over a tree, each folder's task
// adding its subfolders'.

#include "parallel/threadsource.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrim {

class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
public:
    using Task = std::function<void()>;

    /// A queue that draws up to `most` threads from `source`. Its threads
    /// hold it, so that it outlives a caller that stopped waiting for it.
    static std::shared_ptr<WorkQueue> make(ThreadSource& source, unsigned most);

    /// Queues `task`. Where it waits and no thread of the queue is free, one
    /// more is drawn from the source, up to the queue's most, where the
    /// source gives one; where it gives none, the threads the queue has (or
    /// `runHere`'s caller) take it in turn. Once cancelled, nothing more is
    /// queued.
    void post(Task task);

    /// Whether a thread was drawn from the source: false where every post
    /// found none to be had (or the queue may draw none), and only
    /// `runHere` takes its tasks.
    bool drawn() const;

    /// Takes tasks on the calling thread, as one of the queue's threads,
    /// until none waits and none runs.
    void runHere();

    /// Waits up to `timeout` until no task waits and none runs; answers
    /// whether it came to that.
    bool waitIdle(std::chrono::milliseconds timeout);

    /// Drops the tasks that wait; those running end on their own.
    void cancel();

    /// Made through `make` only: its threads take a share of it.
    WorkQueue(ThreadSource& source, unsigned most);

private:
    // Takes tasks until none waits and none runs: the loop of a drawn
    // thread and of `runHere`.
    void take(std::unique_lock<std::mutex>& lock);
    bool idle() const { return tasks_.empty() && running_ == 0; }

    ThreadSource& source_;
    const unsigned most_;
    mutable std::mutex mutex_;
    // Wakes the threads waiting for tasks, and those waiting for the queue
    // to be idle.
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    unsigned threads_ = 0;
    bool drawn_ = false;
    bool cancelled_ = false;
};

} // namespace kestrim
