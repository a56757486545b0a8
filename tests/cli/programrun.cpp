/*
 * Runs another program for a test and collects how it ended and what it wrote, in a Windows half
 * and a POSIX half with the same interface. The constructor starts the child with its output
 * redirected into outputs_; wait() blocks until it ends, gives up the handle or pid, and reads the
 * files back. A child still held at destruction is killed. ScopedVariable changes the test's own
 * environment, so it must come before the start for the child to inherit the value.
 */
#include "programrun.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kestrim::test {

#ifdef _WIN32
namespace {

// One argument as the C runtime's parser reads it back: in quotes, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument)
{
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows: a\b keeps its one, while a\"b gets 2 * 1
        // + 1 = 3, read back as one backslash and a literal quote.
        text.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, L'\\');
    return text + L"\"";
}

HANDLE inheritedFile(const Path& path)
{
    // TRUE makes the handle inheritable, without which the child could not write to it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

StartedProgram::StartedProgram(const Path& program, const std::vector<Path>& arguments, StdoutTo)
{
    std::wstring line = quoted(program.native());
    for (const Path& argument : arguments)
        line += L" " + quoted(argument.native());
    const HANDLE out = inheritedFile(outputs_ / "out");
    const HANDLE err = inheritedFile(outputs_ / "err");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command line, hence the mutable line.data(). The new
    // process group takes the child's id, which is what interrupt() addresses.
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
}

StartedProgram::~StartedProgram()
{
    // Null after wait() or a failed start. Waiting matters because termination is asynchronous,
    // and outputs_ is destroyed right after this body.
    if (process_) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
    }
}

bool StartedProgram::started() const
{
    return process_ != nullptr;
}

void StartedProgram::interrupt()
{
    ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_);
}

Finished StartedProgram::wait()
{
    Finished finished;
    // A program that never started leaves the status at -1.
    if (process_) {
        ::WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        finished.status = int(code);
        ::CloseHandle(process_);
        process_ = nullptr;
    }
    finished.out = readFile(outputs_ / "out").value_or("");
    finished.err = readFile(outputs_ / "err").value_or("");
    return finished;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value)
    : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    ::_putenv_s(name, value.c_str());
}

ScopedVariable::~ScopedVariable()
{
    ::_putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
}
#else
StartedProgram::StartedProgram(const Path& program, const std::vector<Path>& arguments,
                               StdoutTo to)
{
    const std::string out = to == StdoutTo::FullDevice ? "/dev/full" : (outputs_ / "out").native();
    const std::string err = (outputs_ / "err").native();
    std::vector<std::string> texts = {program.native()};
    for (const Path& argument : arguments)
        texts.push_back(argument.native());
    std::vector<char*> argv;
    // A second loop, once texts is complete: growing the vector moves its strings and could leave
    // earlier pointers dangling.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // A pipe whose reading end is closed before the fork: no process holds it.
    int pipeEnds[2] = {-1, -1};
    if (to == StdoutTo::ClosedPipe && ::pipe(pipeEnds) == 0)
        ::close(pipeEnds[0]);
    // A failed fork gives -1, which started() reports as false. A failed exec shows only later, as
    // status 127 from wait().
    pid_ = ::fork();
    if (pid_ == 0) {
        const int outFile = to == StdoutTo::ClosedPipe
                                ? pipeEnds[1]
                                : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFile, STDOUT_FILENO);
        ::dup2(errFile, STDERR_FILENO);
        // The system's own handling of these signals, whatever the test
        // program set for itself.
        for (const int signal : {SIGPIPE, SIGTERM, SIGHUP, SIGINT})
            ::signal(signal, SIG_DFL);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent's copy of the writing end; the child keeps its own.
    if (pipeEnds[1] >= 0)
        ::close(pipeEnds[1]);
}

StartedProgram::~StartedProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool StartedProgram::started() const
{
    return pid_ > 0;
}

void StartedProgram::interrupt()
{
    signal(SIGINT);
}

void StartedProgram::signal(int number)
{
    ::kill(pid_, number);
}

Finished StartedProgram::wait()
{
    Finished finished;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
        // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Once reaped, the pid may be reused, so the destructor must not kill it.
        pid_ = -1;
    }
    // With stdout sent to the full device or the closed pipe, no such file is created and the text
    // stays empty.
    finished.out = readFile(outputs_ / "out").value_or("");
    finished.err = readFile(outputs_ / "err").value_or("");
    return finished;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value)
    : name_(name)
{
    if (const char* old = std::getenv(name)) {
        had_ = true;
        // Copied, since changing the variable may invalidate the pointer from getenv.
        old_ = old;
    }
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable()
{
    // had_ tells a variable that was set but empty from one that was absent.
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}
#endif

Finished runProgram(const Path& program, const std::vector<Path>& arguments, StdoutTo out)
{
    // The temporary lives until the end of this statement, so its files still exist while wait()
    // reads them.
    return StartedProgram(program, arguments, out).wait();
}

} // namespace kestrim::test
