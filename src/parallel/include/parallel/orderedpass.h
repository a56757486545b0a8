#pragma once

// One pass over the indices 0..count-1 on several threads, whose outcome is
// that of a serial walk in index order: the indices before the first one not
// finished are all finished, and no index past the earliest stop point
// starts once that point is known.

#include "parallel/threadsource.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrim {

/// What a step answers for one index.
enum class StepAnswer : unsigned char {
    /// The index is finished.
    Done,
    /// The index goes on to the pass's second step.
    Next,
    /// The pass stops at this index: it is not finished, and no later index
    /// starts from now on.
    Stop,
};

/// The work of one step for one index. Called on any of the pass's threads,
/// for different indices at once; each index is handed to one call only.
using PassStep = std::function<StepAnswer(std::size_t index)>;

/// How many threads a pass may use, the caller's own among them, and whether
/// it starts with all of them or adds them while its steps turn out slow.
/// Every thread beside the caller's is drawn from a source, which may give
/// fewer.
struct PassThreads {
    unsigned most = 1;
    /// Start with one thread a step and add one whenever a thread's steps
    /// average over 100 µs an index over 10 ms of its time, and no more than
    /// four times the fastest average that a thread of the step has seen: a
    /// local disk answers in a few microseconds, and there threads only
    /// contend for the same processors and kernel locks; a network share or
    /// a USB disk takes a millisecond or more, and there many requests in
    /// flight are what is fast, up to where the device only queues them,
    /// each taking the longer the more wait. A step grows by at most half
    /// its threads in the time of one of its steps, so that it judges on
    /// what the threads it was given last take; where the source gives no
    /// thread, it asks again when next judged.
    bool grow = false;
    /// Where the threads come from: the process's own source when null.
    ThreadSource* source = nullptr;
};

/// What another thread may see of a pass, and how it stops it. Either may be
/// null.
struct PassWatch {
    /// Once set, no index starts; the pass stops at the first index it did
    /// not start.
    const std::atomic<bool>* cancelled = nullptr;
    /// Counts up by the indices finished, as each chunk of them (see
    /// `RunOrderedPass`) is left: in full once the pass returns.
    std::atomic<std::size_t>* done = nullptr;
};

/// Runs `first` for every index, and `second` (when given) for those that
/// `first` answered Next, on up to `threads.most` threads, and returns the
/// first index not finished: `count` when every one was. Each index runs
/// each of its steps at most once.
///
/// Indices are handed out in increasing order in small chunks, so when an
/// index stops the pass (its step answered Stop, or the pass was cancelled)
/// every earlier index has been handed out and is finished by the time the
/// pass returns; an index past the earliest stop point starts only while
/// that point is not yet known.
///
/// With two steps and more than one thread, each step has threads of its
/// own, so that each thread keeps to one kind of work (one folder, say), and
/// a chunk's second step starts only once its first step has left the
/// chunk; on one thread both steps of an index run together. When the
/// source gives no more threads, the pass goes on with those it has, the
/// caller's at least.
std::size_t RunOrderedPass(std::size_t count, PassThreads threads, PassWatch watch,
                           const PassStep& first, const PassStep& second = {});

/// Keeps, from any thread, the value given for the lowest index: the reason
/// for the earliest stop of a pass, say.
template <typename T>
class Earliest {
public:
    void offer(std::size_t index, T value)
    {
        const std::lock_guard lock(mutex_);
        if (!index_ || index < *index_) {
            index_ = index;
            value_ = std::move(value);
        }
    }

    /// The value kept, when it was given for `index`. Read once the offers
    /// are over (the pass has returned).
    const T* at(std::size_t index) const
    {
        return index_ == index ? &value_ : nullptr;
    }

private:
    std::mutex mutex_;
    std::optional<std::size_t> index_;
    T value_{};
};

} // namespace kestrim
