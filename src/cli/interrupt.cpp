// What both platforms make of Ctrl+C and the requests to end, once their
// handlers have set the flags of platform.h.
#include "platform.h"

#include <atomic>

namespace kestrim::cli {

bool Interrupted()
{
    return detail::interruptedStatus.load() != 0;
}

int InterruptedStatus()
{
    return detail::interruptedStatus.load();
}

CancelOnInterrupt::CancelOnInterrupt(std::atomic<bool>& cancelled)
{
    detail::cancelTarget.store(&cancelled);
    // Ctrl+C pressed before the run had a flag to set.
    if (Interrupted())
        cancelled.store(true);
}

CancelOnInterrupt::~CancelOnInterrupt()
{
    detail::cancelTarget.store(nullptr);
}

} // namespace kestrim::cli
