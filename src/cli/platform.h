#pragma once

// What the command line needs of the system it runs on: its streams, the
// words its user reads, the text of a native name, and Ctrl+C and the
// requests to end. One file a platform (posix.cpp, windows.cpp) defines it,
// CMake picks the one built; what both make alike of Ctrl+C and the requests
// to end is in interrupt.cpp.

#include "failuretext/failuretext.h"
#include "fs/fileservices.h"

#include <atomic>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrim::cli {

enum class Stream { Out, Err };

/// Writes `text` (UTF-8, or a name's own bytes) to `stream` as it is; on a
/// Windows console as text, through the console's own wide writing. Answers
/// why the write failed, if it did; a reader that has gone (a closed pipe) is
/// `std::errc::broken_pipe` on every platform.
std::error_code Write(Stream stream, std::string_view text);

/// Makes a write to a pipe that nobody reads any more fail as Write() says,
/// rather than end the program (on POSIX, SIGPIPE is ignored from here on).
void KeepGoingOnClosedPipes();

/// Whether `stream` is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

/// The language of the user's interface where no locale variable says it:
/// on Windows the interface's own, elsewhere English.
Language SystemLanguage();

/// The system's own wording of `reason`, as UTF-8.
std::string SystemReason(const std::error_code& reason);

/// The name's own bytes on POSIX, whatever they are; its UTF-8 on Windows,
/// a lone surrogate written as its three bytes would be (as Python's
/// os.fsencode gives them).
std::string NameBytes(const Path& name);

/// Appends `name` to `json` as the contents of a JSON string: each byte
/// that is not part of valid UTF-8 (POSIX) as the lone surrogate U+DC80 plus
/// the byte, a lone surrogate of a Windows name as itself, both escaped as
/// `\uXXXX`, which Python's os.fsencode turns back into the name.
void AppendJsonName(std::string& json, const Path& name);

/// Ctrl+C (SIGINT, or the console's Ctrl+C and Ctrl+Break) or a request to
/// end (SIGTERM; SIGHUP, the terminal gone; on Windows the console closed)
/// sets `Interrupted()` and the flag of `CancelOnInterrupt`, once; a second
/// one ends the program as the system ends it. A signal that the program was
/// started to ignore (as nohup starts it) stays ignored. Installed for as long
/// as the guard lives.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

/// Whether Ctrl+C or a request to end has come since the guard was installed.
bool Interrupted();

/// The exit status of the command that it stopped, as a shell reports a
/// program ended by that signal: 128 plus its number (130 for Ctrl+C, 143
/// for SIGTERM, 129 for SIGHUP and for a console closed on Windows); 0 while
/// none came.
int InterruptedStatus();

/// The cancel flag of the run in progress, which Ctrl+C sets: for as long
/// as it lives, and at once when Ctrl+C came before.
class CancelOnInterrupt {
public:
    explicit CancelOnInterrupt(std::atomic<bool>& cancelled);
    ~CancelOnInterrupt();
    CancelOnInterrupt(const CancelOnInterrupt&) = delete;
    CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

namespace detail {
// Shared by both platforms' handlers: what an interruption sets.
inline std::atomic<int> interruptedStatus{0};
inline std::atomic<std::atomic<bool>*> cancelTarget{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Sets the flags from a signal handler or the console's handler thread:
// lock-free operations only. Answers false, setting nothing, where an
// interruption came before.
inline bool interrupt(int status)
{
    int none = 0;
    if (!interruptedStatus.compare_exchange_strong(none, status))
        return false;
    if (std::atomic<bool>* target = cancelTarget.load())
        target->store(true);
    return true;
}
} // namespace detail

} // namespace kestrim::cli
