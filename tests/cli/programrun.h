#pragma once

#include "support/tempdir.h"

#include <string>
#include <vector>

namespace kestrim::test {

/// What a program that ran wrote, and how it ended.
struct Finished {
    /// Its exit status, or on POSIX 128 plus the signal that ended it.
    int status = -1;
    std::string out;
    std::string err;
};

/// Where a started program's stdout goes.
enum class StdoutTo {
    File, ///< a file of its own, which wait() reads back
#ifndef _WIN32
    FullDevice, ///< /dev/full, where every write fails for want of space
    ClosedPipe, ///< a pipe whose reader is gone before the program starts
#endif
};

/// A program started with `arguments`, its output going to files of its own
/// (stdout where `out` says) and its environment the test's.
class StartedProgram {
public:
    StartedProgram(const Path& program, const std::vector<Path>& arguments,
                   StdoutTo out = StdoutTo::File);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const;
    /// Ctrl+C: SIGINT on POSIX; on Windows, Ctrl+Break to the program's own
    /// process group (Ctrl+C cannot be sent to one).
    void interrupt();
#ifndef _WIN32
    /// Sends it `number`.
    void signal(int number);
#endif
    /// Waits for the end and reads what it wrote.
    Finished wait();

private:
    TempDir outputs_;
#ifdef _WIN32
    void* process_ = nullptr;
    unsigned long id_ = 0;
#else
    int pid_ = -1;
#endif
};

/// Starts `program` and waits for it.
Finished runProgram(const Path& program, const std::vector<Path>& arguments,
                    StdoutTo out = StdoutTo::File);

/// Sets an environment variable for as long as it lives (unsets it for an
/// empty value), then puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

} // namespace kestrim::test
