// The command line's system services on POSIX.
#include "platform.h"
#include "text.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrim::cli {

void Write(Stream stream, std::string_view text)
{
    const int descriptor = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a closed pipe: nobody reads on
        text.remove_prefix(std::size_t(written));
    }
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

// The length of the valid UTF-8 sequence at the start of `bytes` and its code
// point, or 0 where none starts there (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, past U+10FFFF).
std::size_t decodeUtf8(std::string_view bytes, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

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
        std::size_t length = decodeUtf8(bytes, c);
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
