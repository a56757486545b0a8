#pragma once

#include "platform.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace kestrim::cli {

/// How many of how many, and what they count where it is not plain things
/// (" MiB").
struct ProgressCount {
    std::size_t done = 0;
    std::size_t total = 0;
    const char* unit = "";
};

/// While it lives, and once the run has taken half a second, one line on
/// stderr that says how far the run is ("比較中 1234 / 100000"), written
/// over in place and erased at the end; nothing when stderr is not a
/// terminal.
class ProgressLine {
public:
    /// How many of how many, read every tenth of a second on another thread.
    using Count = std::function<ProgressCount()>;

    ProgressLine(std::string what, Count count);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void start();
    void show();

    std::string what_;
    Count count_;
    std::string last_;      // the line as it was last written
    std::size_t shown_ = 0; // bytes of the longest line written
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

} // namespace kestrim::cli
