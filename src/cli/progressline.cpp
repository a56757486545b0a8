#include "progressline.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace kestrim::cli {

using namespace std::chrono_literals;

ProgressLine::ProgressLine(std::string what, Count count)
    : what_(std::move(what))
    , count_(std::move(count))
{
    if (!IsTerminal(Stream::Err))
        return;
    // Where the system gives no thread for it, the run shows no progress.
    try {
        start();
    } catch (const std::system_error&) {
    }
}

void ProgressLine::start()
{
    thread_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        // A stop wakes the waits at once.
        wake_.wait_for(lock, stop, 500ms, [] { return false; });
        while (!stop.stop_requested()) {
            show();
            wake_.wait_for(lock, stop, 100ms, [] { return false; });
        }
        // Spaces over what the line showed: its bytes are at least as many
        // as the columns it took.
        if (shown_ > 0)
            Write(Stream::Err, std::string("\r").append(shown_, ' ').append("\r"));
    });
}

ProgressLine::~ProgressLine()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void ProgressLine::show()
{
    const ProgressCount count = count_();
    std::string line = what_ + " " + std::to_string(count.done) + " / "
        + std::to_string(count.total) + count.unit;
    if (line == last_)
        return;
    last_ = line;
    const std::size_t length = line.size();
    if (length < shown_)
        line += std::string(shown_ - length, ' ');
    Write(Stream::Err, "\r" + line);
    shown_ = std::max(shown_, length);
}

} // namespace kestrim::cli
