// The command line's system services on POSIX.
#include "platform.h"
#include "text.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace kestrim::cli {

std::error_code Write(Stream stream, std::string_view text)
{
    const int descriptor = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return {errno, std::generic_category()};
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        text.remove_prefix(std::size_t(written));
    }
    return {};
}

void KeepGoingOnClosedPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(Stream stream)
{
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

Language SystemLanguage()
{
    return Language::English;
}

std::string SystemReason(const std::error_code& reason)
{
    // The program never sets the C library's locale, so this is English.
    return reason.message();
}

std::string NameBytes(const Path& name)
{
    return name.native();
}

namespace {

// Ctrl+C, and the requests to end: kill's default, and the terminal gone.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kInterruptions)];
bool caught[std::size(kInterruptions)];

extern "C" void onInterrupt(int signal)
{
    const int saved = errno;
    // Once: a second one ends the program at once, as the user expects of a
    // run that does not stop.
    if (!detail::interrupt(128 + signal)) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = saved;
}

} // namespace

void AppendJsonName(std::string& json, const Path& name)
{
    std::string_view bytes = name.native();
    while (!bytes.empty()) {
        char32_t c;
        std::size_t length = DecodeUtf8(bytes, c);
        if (length == 0) {
            c = 0xDC00 + static_cast<unsigned char>(bytes[0]);
            length = 1;
        }
        AppendJsonCodePoint(json, c);
        bytes.remove_prefix(length);
    }
}

InterruptGuard::InterruptGuard()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
        ::sigaction(kInterruptions[i], nullptr, &previousActions[i]);
        // Ignored by whoever started the program (nohup, a job in the
        // background of a script): it keeps running as they meant.
        caught[i] = previousActions[i].sa_handler != SIG_IGN;
        if (caught[i])
            ::sigaction(kInterruptions[i], &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard()
{
    for (std::size_t i = 0; i < std::size(kInterruptions); ++i) {
        if (caught[i])
            ::sigaction(kInterruptions[i], &previousActions[i], nullptr);
    }
}

} // namespace kestrim::cli
