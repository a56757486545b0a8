#include "parallel/threadsource.h"

#include <algorithm>
#include <system_error>

namespace kestrim {

ThreadSource::ThreadSource(unsigned limit)
    : limit_(limit)
{
}

ThreadSource::~ThreadSource()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

ThreadSource& ThreadSource::shared()
{
    static ThreadSource* const source = new ThreadSource;
    return *source;
}

void ThreadSource::setLimit(unsigned limit)
{
    const std::lock_guard lock(mutex_);
    limit_ = limit;
}

unsigned ThreadSource::limit() const
{
    const std::lock_guard lock(mutex_);
    return limit_;
}

unsigned ThreadSource::threads() const
{
    const std::lock_guard lock(mutex_);
    return unsigned(threads_.size());
}

unsigned ThreadSource::peak() const
{
    const std::lock_guard lock(mutex_);
    return peak_;
}

void ThreadSource::resetPeak()
{
    const std::lock_guard lock(mutex_);
    peak_ = 0;
}

bool ThreadSource::tryStart(std::function<void()> task)
{
    std::unique_lock lock(mutex_);
    // Threads above a lowered limit stay idle.
    if (ending_ || busy_ >= limit_)
        return false;
    // Each task handed over has an idle thread of its own to take it.
    if (handed_.size() < idle_) {
        handed_.push_back(std::move(task));
        ++busy_;
        peak_ = std::max(peak_, busy_);
        lock.unlock();
        wake_.notify_one();
        return true;
    }
    if (threads_.size() >= limit_)
        return false;
    // The one place where a thread may be refused: the source then has the
    // threads it has, and the caller goes on without another.
    try {
        threads_.emplace_back([this, first = std::move(task)]() mutable { serve(std::move(first)); });
    } catch (const std::system_error&) {
        return false;
    }
    ++busy_;
    peak_ = std::max(peak_, busy_);
    return true;
}

void ThreadSource::serve(std::function<void()> task)
{
    for (;;) {
        task();
        // Let go of what the task holds before it counts as over.
        task = nullptr;
        std::unique_lock lock(mutex_);
        --busy_;
        ++idle_;
        wake_.wait(lock, [&] { return !handed_.empty() || ending_; });
        --idle_;
        if (handed_.empty())
            return;
        task = std::move(handed_.front());
        handed_.pop_front();
    }
}

} // namespace kestrim
