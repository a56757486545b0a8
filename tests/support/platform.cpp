/*
 * Answers platform questions for tests and smooths over differences in paths and program output,
 * using Win32 calls on Windows.
 */
#include "platform.h"

#ifdef _WIN32
#include "win32path.h"

#include <windows.h>
#endif

namespace kestrim::test {

bool underWine()
{
#ifdef _WIN32
    // ntdll is already loaded in a Windows process, so its handle is only looked up and needs no
    // release.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

void markHidden([[maybe_unused]] const Path& path)
{
#ifdef _WIN32
    const std::wstring system = SystemPath(path);
    ::SetFileAttributesW(system.c_str(), ::GetFileAttributesW(system.c_str()) | FILE_ATTRIBUTE_HIDDEN);
#endif
}

Path builtProgram(const Path& relative)
{
    // Resolves ".." in the text alone, without the disk: /b/tests with ../tool/x gives /b/tool/x.
    return (ExecutablePath().parent_path() / relative).lexically_normal();
}

std::vector<std::string> outputLines(std::string_view output)
{
    std::vector<std::string> lines;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // Without a newline `end` is npos, and `end + 1` would wrap to 0 and repeat the same text
        // for ever. "a\n" gives one line, "\n" one empty line.
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    }
    return lines;
}

} // namespace kestrim::test
