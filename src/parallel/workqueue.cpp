/*
 * Passes tasks from post through one first-in, first-out list to take, the loop that drawn threads
 * and runHere share. One mutex guards the list and the counts but is released while a task runs,
 * so a task may itself post. Once the list is empty and nothing runs, the loops end and waitIdle
 * returns.
 */
#include "parallel/workqueue.h"

#include <utility>

namespace kestrim {

std::shared_ptr<WorkQueue> WorkQueue::make(ThreadSource& source, unsigned most)
{
    return std::make_shared<WorkQueue>(source, most);
}

WorkQueue::WorkQueue(ThreadSource& source, unsigned most)
    : source_(source)
    , most_(most)
{
}

void WorkQueue::post(Task task)
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return;
    tasks_.push_back(std::move(task));
    if (waiting_ != 0) {
        lock.unlock();
        work_.notify_one();
        return;
    }
    if (threads_ >= most_)
        return;
    // The lock is still held, so the new thread blocks on it until threads_ is raised; its
    // decrement cannot come first.
    const bool started = source_.tryStart([queue = shared_from_this()] {
        std::unique_lock held(queue->mutex_);
        queue->take(held);
        --queue->threads_;
    });
    if (started) {
        ++threads_;
        drawn_ = true;
    }
}

bool WorkQueue::drawn() const
{
    const std::lock_guard lock(mutex_);
    return drawn_;
}

void WorkQueue::runHere()
{
    std::unique_lock lock(mutex_);
    take(lock);
}

void WorkQueue::take(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
            lock.unlock();
            task();
            // What the task holds is let go before it counts as over.
            task = nullptr;
            lock.lock();
            --running_;
            if (idle()) {
                // Takers asleep in the wait below must wake to see that nothing runs, and return.
                work_.notify_all();
                idle_.notify_all();
            }
            continue;
        }
        if (running_ == 0)
            return;
        // A task still running may queue more.
        ++waiting_;
        work_.wait(lock);
        --waiting_;
    }
}

bool WorkQueue::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return idle(); });
}

void WorkQueue::cancel()
{
    // Outlives the locked block, so the dropped tasks are destroyed with the mutex released.
    std::deque<Task> dropped;
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
        dropped.swap(tasks_);
        if (idle())
            idle_.notify_all();
    }
    work_.notify_all();
}

} // namespace kestrim
