// The command line's system services on Windows.
#include "platform.h"
#include "text.h"

#include <windows.h>

#include <cstdlib>

namespace kestrim::cli {

namespace {

HANDLE handleOf(Stream stream)
{
    return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE handle)
{
    DWORD mode;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// The code point at the start of `units` and how many units it takes: a
// lone surrogate stands for itself.
std::size_t decodeUtf16(std::wstring_view units, char32_t& c)
{
    const char32_t first = units[0];
    if (first >= 0xD800 && first <= 0xDBFF && units.size() > 1 && units[1] >= 0xDC00 &&
        units[1] <= 0xDFFF) {
        c = 0x10000 + ((first - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
        return 2;
    }
    c = first;
    return 1;
}

BOOL WINAPI onControl(DWORD event)
{
    // The exit statuses of POSIX alike: SIGINT's for Ctrl+C, SIGHUP's (the
    // terminal gone) for the console closed.
    constexpr int kInterruptStatus = 128 + 2;
    constexpr int kHangUpStatus = 128 + 1;
    const bool closed = event == CTRL_CLOSE_EVENT;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closed)
        return FALSE;
    // Once: a second one goes to the system's handler, which ends the
    // program.
    if (!detail::interrupt(closed ? kHangUpStatus : kInterruptStatus))
        return FALSE;
    // The system ends the program as soon as this returns for a closed
    // console: wait for the run to stop and the program to end by itself,
    // within the seconds the system grants.
    if (closed)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

std::error_code Write(Stream stream, std::string_view text)
{
    if (text.empty())
        return {};
    const HANDLE handle = handleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const auto lastError = [] {
        const DWORD error = ::GetLastError();
        // A pipe whose reader has gone, as POSIX names it.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA)
            return std::make_error_code(std::errc::broken_pipe);
        return std::error_code(int(error), std::system_category());
    };
    if (isConsole(handle)) {
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
        std::wstring wide(std::size_t(length), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
        DWORD written;
        if (!::WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr))
            return lastError();
        return {};
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), DWORD(text.size()), &written, nullptr))
            return lastError();
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        text.remove_prefix(written);
    }
    return {};
}

void KeepGoingOnClosedPipes()
{
    // Windows has no signal for it: the write fails by itself.
}

bool IsTerminal(Stream stream)
{
    return isConsole(handleOf(stream));
}

Language SystemLanguage()
{
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::Japanese
                                                                         : Language::English;
}

std::string SystemReason(const std::error_code& reason)
{
    // The C++ runtime words the system's errors in the ANSI code page.
    std::string text = reason.message();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), length);
    return NameBytes(Path(wide));
}

std::string NameBytes(const Path& name)
{
    std::string bytes;
    std::wstring_view units = name.native();
    while (!units.empty()) {
        char32_t c;
        units.remove_prefix(decodeUtf16(units, c));
        AppendUtf8(bytes, c);
    }
    return bytes;
}

void AppendJsonName(std::string& json, const Path& name)
{
    std::wstring_view units = name.native();
    while (!units.empty()) {
        char32_t c;
        units.remove_prefix(decodeUtf16(units, c));
        AppendJsonCodePoint(json, c);
    }
}

InterruptGuard::InterruptGuard()
{
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptGuard::~InterruptGuard()
{
    ::SetConsoleCtrlHandler(onControl, FALSE);
}

} // namespace kestrim::cli
