// The command line's system services on POSIX.
#include "platform.h"
#include "text.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

struct sigaction previousInterrupt;

extern "C" void onInterrupt(int)
{
    const int saved = errno;
    detail::interrupt();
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
    // Once: a second Ctrl+C ends the program at once, as the user expects
    // of a run that does not stop.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt);
}

InterruptGuard::~InterruptGuard()
{
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
}

} // namespace kestrim::cli
